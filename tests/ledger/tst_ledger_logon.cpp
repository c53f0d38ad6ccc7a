/*
 * Logs on through SessionComponent within the test process and compares the answer, the message
 * and the open session with the rows left in the ledger's tables. Most tests make a LedgerFixture,
 * hand its settings to a component and check the outcome through the fixture's own connection;
 * time passes only when they move the fixture's clock. The tests of missing or unusable databases
 * do without the fixture and point the settings at a path or server address. Those that need a
 * server password set PGPASSFILE for the whole process and clear it again, so that later tests are
 * not affected.
 */
#include "Authenticator.h"
#include "LedgerFixture.h"
#include "LedgerProvider.h"
#include "ReceiptComponent.h"
#include "SessionComponent.h"
#include "com/ComError.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace ledgertest;

// Each test has its own folder and ledger, so their order does not matter. What they can share is
// the server's password role and the environment of the process.
class TestLedgerLogon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void logons_data();
    void logons();
    void lockOutAfterFiveFailures_data();
    void lockOutAfterFiveFailures();
    void lockOutTellsNoUserFromAnother_data();
    void lockOutTellsNoUserFromAnother();
    void successResetsTheFailureCount_data();
    void successResetsTheFailureCount();
    void lockedOutAttemptsWriteNothing_data();
    void lockedOutAttemptsWriteNothing();
    void typedNamesOfAnOlderLedgerAreHashed_data();
    void typedNamesOfAnOlderLedgerAreHashed();
    void decoyIsMadeOnceAndKept_data();
    void decoyIsMadeOnceAndKept();
    void unknownNamesAreForgotten_data();
    void unknownNamesAreForgotten();
    void sessionLogKeepsClientAndNeverPassword_data();
    void sessionLogKeepsClientAndNeverPassword();
    void missingDatabaseRefusesAndCreatesNothing();
    void unusableServerRefuses_data();
    void unusableServerRefuses();
    void passwordFromThePasswordFile();
    void newLogonEndsPreviousSession_data();
    void newLogonEndsPreviousSession();
    void providerMakesBothClasses_data();
    void providerMakesBothClasses();
};

// The texts are pinned word for word, since the user sees them. Which refusal appears depends on
// the password: the specific reasons come only after a right one.
void TestLedgerLogon::logons_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("company");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");

    // One text serves for a wrong password, an unknown user and empty input, so an answer does not
    // tell whether the user exists.
    const QString wrong = ledger::Authenticator::wrongCredentials;
    for (Engine engine : engines()) {
        row(engine, "right") << "Supervisor" << password << company << true << "";
        // The user has a leading blank and a small first letter, the company a trailing blank and
        // capitals; both still match. The password gets no such leniency, as the row with
        // toUpper() shows.
        row(engine, "names regardless of case and blanks")
            << " supervisor" << password << "EMPRESA ejemplo " << true << "";
        row(engine, "wrong password") << "Supervisor"
                                      << "otra-clave" << company << false << wrong;
        row(engine, "password differs in case")
            << "Supervisor" << password.toUpper() << company << false << wrong;
        row(engine, "unknown user") << "Nadie" << password << company << false << wrong;
        row(engine, "empty texts") << ""
                                   << ""
                                   << "" << false << wrong;
        // The right password earns the true reason. The next row has the same user with a wrong
        // password and gets the common text, so a guesser does not learn that the account is
        // disabled.
        row(engine, "disabled user")
            << "Cajero" << password << company << false << "El usuario está deshabilitado.";
        row(engine, "disabled user, wrong password") << "Cajero"
                                                     << "otra-clave" << company << false << wrong;
        // The company exists but is not this user's, which is told apart from a company that does
        // not exist in the next row.
        row(engine, "company not allowed")
            << "Supervisor" << password << otherCompany << false
            << "El usuario no está habilitado para la empresa «Otra Empresa».";
        row(engine, "unknown company") << "Supervisor" << password << "Inexistente" << false
                                       << "La empresa «Inexistente» no existe.";
        // The password decides before the company does: with a wrong one, the missing company is
        // not mentioned.
        row(engine, "unknown company, wrong password") << "Supervisor"
                                                       << "otra-clave"
                                                       << "Inexistente" << false << wrong;
    }
}

void TestLedgerLogon::logons() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QFETCH(QString, user);
    // From here on, password and company are the row's values and hide the fixture's constants of
    // the same names.
    QFETCH(QString, password);
    QFETCH(QString, company);
    QFETCH(bool, accepted);
    QFETCH(QString, message);

    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    ledger::SessionComponent session(ledger.settings);
    QString logonMessage;
    const com::Boolean result =
        session.LogOnUser(user, password, company, QStringLiteral("Demo Kelmor"), logonMessage);
    QCOMPARE(result, accepted ? com::True : com::False);
    QCOMPARE(logonMessage, message);
    // A session is open exactly when the logon was accepted; a refusal leaves none behind.
    QCOMPARE(session.openSession() != nullptr, accepted);
    // Refusals are logged like acceptances, even for an unknown user or empty texts, so one row
    // with the matching flag must exist in either case.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE accepted = ?"),
                           {accepted ? 1 : 0}),
             qint64(1));
}

void TestLedgerLogon::lockOutAfterFiveFailures_data() {
    engineRows();
}

// Five failures happen at one moment of the fixture's clock, and the lock is then tried just
// before and just after its minute is over.
void TestLedgerLogon::lockOutAfterFiveFailures() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    ledger::SessionComponent session(ledger.settings);
    QString message;
    // The fifth failure is still answered as wrong credentials; the lock shows from the sixth
    // attempt on.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QCOMPARE(session.LogOnUser(QStringLiteral("Supervisor"), QStringLiteral("mal"), company,
                                   QStringLiteral("Demo Kelmor"), message),
                 com::False);
        QCOMPARE(message, ledger::Authenticator::wrongCredentials);
    }
    // Even the right password is refused for a minute.
    ledger.now = ledger.now.addSecs(59);
    QCOMPARE(session.LogOnUser(QStringLiteral("Supervisor"), password, company,
                               QStringLiteral("Demo Kelmor"), message),
             com::False);
    QCOMPARE(message, ledger::Authenticator::lockedOut);
    // Now 59 + 2 = 61 seconds have passed since the fifth failure. The refusal at 59 seconds has
    // not prolonged the lock, or this logon would fail.
    ledger.now = ledger.now.addSecs(2);
    // Still holds the lock-out's text; emptied so that the last comparison shows that an accepted
    // logon reports nothing.
    message.clear();
    QCOMPARE(session.LogOnUser(QStringLiteral("SUPERVISOR"), password, company,
                               QStringLiteral("Demo Kelmor"), message),
             com::True);
    QCOMPARE(message, QString());
}

void TestLedgerLogon::lockOutTellsNoUserFromAnother_data() {
    engineRows();
}

void TestLedgerLogon::lockOutTellsNoUserFromAnother() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    ledger::SessionComponent session(ledger.settings);
    QString message;
    // "Nadie" is no user of the ledger. Its failures must be counted and locked like those of a
    // real one, or the sixth answer would tell the two apart.
    for (const QString& user : {QStringLiteral("Supervisor"), QStringLiteral("Nadie")}) {
        for (int attempt = 0; attempt < 5; ++attempt)
            session.LogOnUser(user, QStringLiteral("mal"), company, QString(), message);
        session.LogOnUser(user, QStringLiteral("mal"), company, QString(), message);
        QCOMPARE(message, ledger::Authenticator::lockedOut);
    }
    // Another user is not affected.
    ledger.db->execute(QStringLiteral("UPDATE users SET active = 1"));
    // The fixture has this user disabled, hence the update before. The clock has not moved, so
    // both other names are still locked while this one gets in.
    QCOMPARE(session.LogOnUser(QStringLiteral("Cajero"), password, company, QString(), message),
             com::True);
}

void TestLedgerLogon::successResetsTheFailureCount_data() {
    engineRows();
}

// Each round has four failures and then a success. If the success did not clear the count, the
// first failure of the second round would be the fifth, and the right password after it would be
// refused.
void TestLedgerLogon::successResetsTheFailureCount() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    ledger::SessionComponent session(ledger.settings);
    QString message;
    for (int round = 0; round < 2; ++round) {
        for (int attempt = 0; attempt < 4; ++attempt)
            session.LogOnUser(QStringLiteral("Supervisor"), QStringLiteral("mal"), company,
                              QString(), message);
        QCOMPARE(
            session.LogOnUser(QStringLiteral("Supervisor"), password, company, QString(), message),
            com::True);
    }
}

void TestLedgerLogon::lockedOutAttemptsWriteNothing_data() {
    engineRows();
}

void TestLedgerLogon::lockedOutAttemptsWriteNothing() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    // A copy with a short wait: an attempt that did need the lock would give up after 200 ms with
    // another message, and not hang the test.
    ledger::Settings impatient = ledger.settings;
    impatient.busyTimeoutMs = 200;
    ledger::SessionComponent session(impatient);
    QString message;
    for (int attempt = 0; attempt < 5; ++attempt)
        session.LogOnUser(QStringLiteral("Supervisor"), QStringLiteral("mal"), company, QString(),
                          message);
    // Taken after the five counted failures, as the number that the locked-out attempts must leave
    // unchanged.
    const qint64 logged = ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM sessions"));

    // Another process holds the write lock (on a server, every lock but a reader's on the two
    // tables): refusing the locked-out name needs none.
    if (engine == Engine::PostgreSQL) {
        ledger.db->execute(QStringLiteral("BEGIN"));
        // PostgreSQL holds a table lock until the transaction ends, so it needs the BEGIN before
        // it and lasts until the ROLLBACK.
        ledger.db->execute(QStringLiteral("LOCK TABLE logon_failures, sessions IN EXCLUSIVE MODE"));
    } else {
        // IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would wait for the first
        // write and block nobody.
        ledger.db->execute(QStringLiteral("BEGIN IMMEDIATE"));
    }
    // The name is spelt differently from the one that failed, and the password is right: the lock
    // must be found under the normalised name, and the password must not lift it.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QCOMPARE(
            session.LogOnUser(QStringLiteral("supervisor "), password, company, QString(), message),
            com::False);
        QCOMPARE(message, ledger::Authenticator::lockedOut);
    }
    // Frees the lock; the transaction itself changed nothing, so the counts below are the
    // component's doing alone.
    ledger.db->execute(QStringLiteral("ROLLBACK"));
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM sessions")), logged);
    // Still 5 and not 25: attempts during a lock are not counted as failures.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT SUM(failures) FROM logon_failures")), qint64(5));
}

void TestLedgerLogon::typedNamesOfAnOlderLedgerAreHashed_data() {
    engineRows();
}

// Old rows are put in by hand after the ledger was made, and one ordinary logon has to convert
// them.
void TestLedgerLogon::typedNamesOfAnOlderLedgerAreHashed() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    // What a ledger from before logon keys holds: a password typed as the user name, in the
    // clear in the session log and in the refusal counts.
    ledger.db->execute(QStringLiteral(
        "INSERT INTO sessions (user_name, company_name, client_name, user_id, company_id, "
        "accepted, reason, started_at) VALUES ('clave-secreta', 'Empresa Ejemplo', '', NULL, "
        "NULL, 0, 'x', '2026-11-30T09:00:00.000Z'), ('Supervisor', 'Empresa Ejemplo', '', 1, "
        "NULL, 0, 'x', '2026-11-30T09:00:01.000Z')"));
    ledger.db->execute(QStringLiteral("INSERT INTO logon_failures (user_key, failures, "
                                      "locked_until) VALUES ('clave-secreta', 3, NULL)"));
    // The conversion must be done by the time this logon returns; nothing else is called for it.
    ledger.logOn();
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE user_name = "
                                          "'clave-secreta'")),
             qint64(0));
    // The row with the typed name is kept, not deleted: its name now starts with "#". A row
    // without a user id is the mark of a name that matched nobody.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE user_name LIKE "
                                          "'#%' AND user_id IS NULL")),
             qint64(1));
    // Names of real users stay readable: one row inserted above and one from the logon just made.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE user_name = "
                                          "'Supervisor'")),
             qint64(2));
    // The old count under the clear name is gone, and the accepted logon left none of its own.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM logon_failures")), qint64(0));
}

void TestLedgerLogon::decoyIsMadeOnceAndKept_data() {
    engineRows();
}

void TestLedgerLogon::decoyIsMadeOnceAndKept() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    // Reads the stored value afresh at each call, through the test's own connection. A missing row
    // gives an empty text, which fails the prefix check below.
    const auto decoy = [&] {
        QSqlQuery query(ledger.db->connection());
        query.exec(QStringLiteral("SELECT value FROM ledger_info WHERE name = 'logon_decoy'"));
        return query.next() ? query.value(0).toString() : QString();
    };
    QString message;
    // The component is a temporary that goes at the end of the statement. The next one starts with
    // nothing in memory, as another workstation would, and has to take the decoy from the
    // database.
    ledger::SessionComponent(ledger.settings)
        .LogOnUser(QStringLiteral("Nadie"), password, company, QString(), message);
    const QString made = decoy();
    QVERIFY2(made.startsWith(QLatin1String("$argon2id$")), qPrintable(made));
    // The next workstation reads it.
    ledger::SessionComponent(ledger.settings)
        .LogOnUser(QStringLiteral("Supervisor"), password, company, QString(), message);
    // An equal text proves that it was reused: hashing again would draw a new salt and give a
    // different one.
    QCOMPARE(decoy(), made);
    // A new hash cost gets a decoy of its own.
    ledger::Settings costlier = ledger.settings;
    costlier.hashCost.opsLimit += 1;
    ledger::SessionComponent(costlier).LogOnUser(QStringLiteral("Nadie"), password, company,
                                                 QString(), message);
    QVERIFY(decoy() != made);
    // An Argon2 hash in text form carries its time cost as "t=", so an opsLimit of 2 must show as
    // ",t=2,". This tells a decoy of the new cost from one merely made again.
    QVERIFY2(decoy().contains(QStringLiteral(",t=%1,").arg(costlier.hashCost.opsLimit)),
             qPrintable(decoy()));
}

void TestLedgerLogon::unknownNamesAreForgotten_data() {
    engineRows();
}

// Names that match no user must not pile up in the failure table. One failure each is too few to
// lock any of them.
void TestLedgerLogon::unknownNamesAreForgotten() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    ledger::SessionComponent session(ledger.settings);
    QString message;
    for (int name = 0; name < 30; ++name) {
        session.LogOnUser(QStringLiteral("nadie-%1").arg(name), QStringLiteral("mal"), company,
                          QString(), message);
        ledger.now = ledger.now.addSecs(1);
    }
    // Name n failed at second n, so 0 to 29, and the clock now stands at 30. Nothing is old enough
    // to be cleared yet.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM logon_failures")), qint64(30));
    // Once the lock-out's time has passed since a name's last refusal, the next new name
    // clears it away.
    ledger.now = ledger.now.addSecs(45);
    session.LogOnUser(QStringLiteral("otro"), QStringLiteral("mal"), company, QString(), message);
    // The clock stands at 75. Names 0 to 15 failed 60 seconds ago or more and are cleared, which
    // includes the one at exactly 60. Names 16 to 29 make 14, and "otro" is the fifteenth.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM logon_failures")), qint64(15));
}

void TestLedgerLogon::sessionLogKeepsClientAndNeverPassword_data() {
    engineRows();
}

// Leaves a wrong password, a right one and a password typed as the user name behind, then searches
// everything stored for them.
void TestLedgerLogon::sessionLogKeepsClientAndNeverPassword() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    // Texts that occur nowhere else in the ledger, so that finding one in the stored bytes can
    // only come from the logons here.
    const QString wrongPassword = QStringLiteral("clave-equivocada-única");
    const QString typedAsUser = QStringLiteral("clave-tipeada-como-usuario");
    {
        // Lives in a block of its own so that its connection is closed before the files are read.
        // SQLite folds its write-ahead log into the main file when the last connection closes.
        ledger::SessionComponent session(ledger.settings);
        QString message;
        session.LogOnUser(QStringLiteral("Supervisor"), wrongPassword, company,
                          QStringLiteral("Demo Kelmor"), message);
        QCOMPARE(session.LogOnUser(QStringLiteral("Supervisor"), password, company,
                                   QStringLiteral("Demo Kelmor"), message),
                 com::True);
        // Taken while the session is open, since openSession() gives null after LogOff().
        const qint64 id = session.openSession()->sessionId;
        QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE id = ? AND "
                                              "client_name = 'Demo Kelmor' AND ended_at IS NULL"),
                               {id}),
                 qint64(1));
        session.LogOff();
        QVERIFY(!session.openSession());
        // Two rows and not one: the refused attempt is logged with an end time as well.
        QCOMPARE(ledger.scalar(
                     QStringLiteral("SELECT COUNT(*) FROM sessions WHERE ended_at IS NOT NULL")),
                 qint64(2));
        session.LogOff(); // a second LogOff does nothing

        // A password typed into the user box names no user: it is kept only as a keyed hash.
        session.LogOnUser(typedAsUser, QString(), company, QStringLiteral("Demo Kelmor"), message);
        QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE user_name "
                                              "LIKE '#%' AND user_id IS NULL AND accepted = 0")),
                 qint64(1));
    }
    QByteArray bytes;
    // A server's files are out of the test's reach, so the rows are fetched as text; for SQLite
    // the raw files are read.
    if (engine == Engine::PostgreSQL) {
        // Everything the server keeps of the ledger, as text.
        QSqlQuery dump(ledger.db->connection());
        // Casting the whole row to text takes in every column, so a column added later to one of
        // these tables is searched too.
        QVERIFY(dump.exec(QStringLiteral(
            "SELECT CAST(s.* AS TEXT) FROM sessions s UNION ALL SELECT CAST(u.* AS TEXT) FROM "
            "users u UNION ALL SELECT CAST(f.* AS TEXT) FROM logon_failures f")));
        while (dump.next())
            bytes += dump.value(0).toString().toUtf8();
    } else {
        ledger.db.reset(); // checkpoints the log into the file
        // Goes through all files of the folder, not just the database, so that side files which
        // SQLite may leave are searched as well.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            bytes += file.readAll();
        }
    }
    // Shows that the search works at all: on empty or unreadable bytes the checks for absence
    // below would pass without proving anything.
    QVERIFY(bytes.contains("Demo Kelmor"));
    QVERIFY(!bytes.contains(password.toUtf8()));
    QVERIFY(!bytes.contains(wrongPassword.toUtf8()));
    QVERIFY(!bytes.contains(typedAsUser.toUtf8()));
    // User names match regardless of case, so a case-folded copy of the typed name would give it
    // away just as much.
    QVERIFY(!bytes.contains(typedAsUser.toCaseFolded().toUtf8()));
    QVERIFY(bytes.contains("$argon2id$"));
}

// SQLite by default creates a database that it is asked to open and does not find. A mistyped path
// must lead to a refusal and not to an empty ledger.
void TestLedgerLogon::missingDatabaseRefusesAndCreatesNothing() {
    QTemporaryDir dir;
    ledger::Settings settings;
    settings.databasePath = dir.filePath(QStringLiteral("no-existe.sqlite"));
    ledger::SessionComponent session(settings);
    QString message;
    QCOMPARE(session.LogOnUser(QStringLiteral("Supervisor"), password, company, QString(), message),
             com::False);
    // The message has to name the command that creates a ledger.
    QVERIFY2(message.contains(QStringLiteral("ledger init")), qPrintable(message));
    // Checked before the second half puts a file of its own into the folder.
    QVERIFY(QDir(dir.path()).isEmpty());

    // A file that is not a ledger is refused as well, and left as it was.
    QFile other(settings.databasePath);
    // Same path and same component, so this also covers another attempt after a failed opening.
    // The file must have content, because SQLite takes an empty one for a new database.
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("no es una base de datos");
    other.close();
    QCOMPARE(session.LogOnUser(QStringLiteral("Supervisor"), password, company, QString(), message),
             com::False);
    QVERIFY(!message.isEmpty());
    QVERIFY(other.open(QIODevice::ReadOnly));
    // Opened anew and compared whole, since a refusal must not have written so much as a header.
    QCOMPARE(other.readAll(), QByteArray("no es una base de datos"));
}

namespace {

// A role of the test server that logs on with a password (test.sh lets it in only so).
const QString passwordRole = QStringLiteral("ledger_password");
// The database role's password, not that of a ledger user; the tests need both and must not mix
// them up.
const QString serverPassword = QStringLiteral("clave-del-servidor");

// PostgreSQL has no "IF NOT EXISTS" for roles, so the block swallows the error for a duplicate.
// Roles belong to the whole server and outlast the scratch databases, so a later test finds the
// role already there.
void ensurePasswordRole() {
    ScratchDatabase::administer(QStringLiteral("DO $$ BEGIN CREATE ROLE %1 LOGIN; EXCEPTION WHEN "
                                               "duplicate_object THEN NULL; END $$")
                                    .arg(passwordRole));
    // A step of its own, so that the password is also set on a role that existed before. The
    // values go into the statement as they are and must contain no quotes.
    ScratchDatabase::administer(
        QStringLiteral("ALTER ROLE %1 PASSWORD '%2'").arg(passwordRole, serverPassword));
}

// A password file with one line for the role, in effect until the object goes.
class PasswordFile {
public:
    PasswordFile(const QTemporaryDir& dir, const QString& password) {
        const QString path = dir.filePath(QStringLiteral("pgpass"));
        QFile file(path);
        // On Unix, libpq ignores a password file that group or others may read, so the permissions
        // are part of the set-up. Without the file the test would mean nothing, hence the abort.
        if (!file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            qFatal("cannot write %s", qPrintable(path));
        // The fields are host, port, database, user and password; the stars match any server and
        // database. The file is closed, and so written out, when the constructor ends.
        file.write(QStringLiteral("*:*:*:%1:%2\n").arg(passwordRole, password).toUtf8());
        // libpq looks at this variable when it connects, so the object must exist before the
        // connection is opened.
        qputenv("PGPASSFILE", path.toLocal8Bit());
    }
    ~PasswordFile() { qunsetenv("PGPASSFILE"); }
};

// The folder of the server's socket is the host part of the test server's address.
QString socketFolder() {
    return ledger::DatabaseLocation::parse(qEnvironmentVariable("LEDGER_TEST_POSTGRES")).host;
}

} // namespace

// The folders are known only at run time, so the addresses hold placeholders. A null password file
// means none at all. The messages are parts to be found in the answer, which is why some stop
// before the folder's path.
void TestLedgerLogon::unusableServerRefuses_data() {
    QTest::addColumn<QString>("setting"); // {socket}: the test server's; {nowhere}: no server's
    QTest::addColumn<QString>("passwordFile");
    QTest::addColumn<QString>("message");
    // Three rows expect this one text: a role not let in, a wrong password and a missing password
    // file.
    const QString refused = QStringLiteral("El servidor de la base de datos del sistema rechazó "
                                           "al usuario (contraseña incorrecta o sin permiso); la "
                                           "contraseña va en ~/.pgpass");
    QTest::newRow("server down") << "postgresql:///ledger?host={nowhere}" << QString()
                                 << "No se pudo conectar con el servidor de la base de datos del "
                                    "sistema postgresql:///ledger?host=";
    QTest::newRow("no such database") << "postgresql:///no_existe?host={socket}" << QString()
                                      << "El servidor no tiene la base de datos o el usuario de "
                                         "postgresql:///no_existe";
    QTest::newRow("role not let in by the socket's peer")
        << "postgresql://nadie@/postgres?host={socket}" << QString() << refused;
    QTest::newRow("wrong password") << "postgresql://ledger_password@/postgres?host={socket}"
                                    << "otra-clave" << refused;
    QTest::newRow("no password file")
        << "postgresql://ledger_password@/postgres?host={socket}" << QString() << refused;
    // Here the connection succeeds, as the maintenance database exists, and the refusal comes from
    // what is not in it.
    QTest::newRow("a database that is no ledger")
        << "postgresql:///postgres?host={socket}" << QString()
        << "no es una base de datos del sistema; créela con «ledger init»";
}

void TestLedgerLogon::unusableServerRefuses() {
    QFETCH(QString, setting);
    QFETCH(QString, passwordFile);
    QFETCH(QString, message);
    LEDGER_REQUIRE_ENGINE(Engine::PostgreSQL);
    ensurePasswordRole();
    QTemporaryDir dir;
    // Stays empty, so there is no socket in it to connect to.
    QTemporaryDir nowhere;
    std::optional<PasswordFile> file;
    // The optional keeps the file in effect for the rows that need one. The others get a path
    // where nothing lies, so that a password file in the home folder of whoever runs the tests
    // cannot let them in.
    if (!passwordFile.isNull())
        file.emplace(dir, passwordFile);
    else
        qputenv("PGPASSFILE", dir.filePath(QStringLiteral("none")).toLocal8Bit());
    ledger::Settings settings;
    // replace() changes the text in place, so it works on a copy of the row's value.
    settings.databasePath = QString(setting)
                                .replace(QLatin1String("{socket}"), socketFolder())
                                .replace(QLatin1String("{nowhere}"), nowhere.path());
    ledger::SessionComponent session(settings);
    QString logonMessage;
    QCOMPARE(
        session.LogOnUser(QStringLiteral("Supervisor"), password, company, QString(), logonMessage),
        com::False);
    // Needed for the rows without a PasswordFile object, which have no destructor to do it. Where
    // there is one, clearing the variable twice does no harm.
    qunsetenv("PGPASSFILE");
    QVERIFY2(logonMessage.contains(message), qPrintable(logonMessage));
    // The message quotes parts of the server's address, but the role's password must not be among
    // them.
    QVERIFY(!logonMessage.contains(serverPassword));
    QVERIFY(!session.openSession());
}

// Logs on to the fixture's ledger under another database role, whose password is only in the
// password file and not in the settings.
void TestLedgerLogon::passwordFromThePasswordFile() {
    LEDGER_REQUIRE_ENGINE(Engine::PostgreSQL);
    ensurePasswordRole();
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), Engine::PostgreSQL);
    // The role does not own the tables and may not touch them without this. The grant reaches only
    // tables that exist at the moment, so it has to follow the fixture.
    ledger.db->execute(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN "
                                      "SCHEMA public TO %1")
                           .arg(passwordRole));
    // Inserting a row whose id comes from a sequence also needs the right to use that sequence.
    ledger.db->execute(
        QStringLiteral("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO %1").arg(passwordRole));
    // Only the role changes; server and database remain the fixture's, so both connections see the
    // same tables.
    ledger::DatabaseLocation location =
        ledger::DatabaseLocation::parse(ledger.settings.databasePath);
    location.user = passwordRole;
    ledger::Settings settings = ledger.settings;
    settings.databasePath = location.display();
    // The address names the role directly followed by "@", so there is no password between them.
    QVERIFY(settings.databasePath.startsWith(QStringLiteral("postgresql://ledger_password@/")));

    // Made after the fixture has connected as itself and before the component connects. Being
    // declared first, it also outlasts the component.
    const PasswordFile file(dir, serverPassword);
    ledger::SessionComponent session(settings);
    QString message;
    QCOMPARE(session.LogOnUser(QStringLiteral("Supervisor"), password, company, QString(), message),
             com::True);
    // Counted through the fixture's connection, which shows that the role's logon arrived in the
    // same database.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE accepted = 1")),
             qint64(1));
}

void TestLedgerLogon::newLogonEndsPreviousSession_data() {
    engineRows();
}

void TestLedgerLogon::newLogonEndsPreviousSession() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    ledger::SessionComponent session(ledger.settings);
    QString message;
    QCOMPARE(session.LogOnUser(QStringLiteral("Supervisor"), password, company, QString(), message),
             com::True);
    // Kept now, because the failed logon below takes the open session away.
    const qint64 first = session.openSession()->sessionId;
    // Even a refused logon ends the session before it: whoever typed a wrong password must not go
    // on working under the earlier user.
    QCOMPARE(session.LogOnUser(QStringLiteral("Supervisor"), QStringLiteral("mal"), company,
                               QString(), message),
             com::False);
    QVERIFY(!session.openSession());
    // The end is also written to the log, for exactly the row of the first session.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE id = ? AND "
                                          "ended_at IS NOT NULL"),
                           {first}),
             qint64(1));
}

void TestLedgerLogon::providerMakesBothClasses_data() {
    engineRows();
}

// Takes the way of a client that knows only class names and interfaces: create an object by its
// name, ask it for an interface, and pass the logged-on object to the receipts.
void TestLedgerLogon::providerMakesBothClasses() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    ledger::LedgerProvider provider(ledger.settings);
    // The order of the names is pinned along with their spelling.
    QCOMPARE(provider.classIds(),
             QStringList({QStringLiteral("Kelmor_GV.LogOn"), QStringLiteral("Kelmor_GV.Recibos")}));

    const auto logOnObject = provider.createObject(QStringLiteral("Kelmor_GV.LogOn"));
    // createObject() gives a general object; the interface has to be asked for before LogOnUser
    // can be called.
    const auto logOn = com::queryInterface<session::LogOn>(logOnObject);
    QString message;
    QCOMPARE(logOn->LogOnUser(QStringLiteral("Supervisor"), password, company,
                              QStringLiteral("Demo Kelmor"), message),
             com::True);

    const auto receipts = com::queryInterface<receipts::IComprobantes>(
        provider.createObject(QStringLiteral("Kelmor_GV.Recibos")));
    com::Variant structure;
    // The receipts get the logon object itself and not a session number, so it must have logged on
    // before. The structure comes back in a variant that must hold a record set.
    QCOMPARE(receipts->Make_FacEncabezado(logOn, structure), com::True);
    QVERIFY(ado::toRecordset(structure));

    // An unknown name raises an error and does not give a null object that would fail only later.
    QVERIFY_THROWS_EXCEPTION(com::ComError, provider.createObject(QStringLiteral("Otra.Clase")));
    // Asking for an interface that an object does not have gives null. The logon class must not
    // pass for the receipts class.
    QVERIFY(!logOnObject->queryInterface(receipts::IComprobantes::IID));
}

QTEST_GUILESS_MAIN(TestLedgerLogon)
#include "tst_ledger_logon.moc"
