/*
 * Prepares the ledger that a test works on, with SQLite or PostgreSQL, and fills the record sets
 * of a receipt batch. With SQLite each fixture creates a file and populates it; with PostgreSQL
 * the process populates one template database and each fixture works on a server-side copy, held
 * by a ScratchDatabase that drops it at the end. unavailable() gives the reason why an engine
 * cannot be used, which matters because a failed CREATE DATABASE ends the process. Batch writes to
 * the last row of each set, so AddNew() comes before the fields.
 */
#include "LedgerFixture.h"

#include "Administration.h"
#include "Structures.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace ledgertest {

using ledger::Administration;
using ledger::DatabaseLocation;

const std::vector<Engine>& engines() {
    static const std::vector<Engine> all = {Engine::SQLite, Engine::PostgreSQL};
    return all;
}

const char* engineName(Engine engine) {
    return engine == Engine::PostgreSQL ? "postgresql" : "sqlite";
}

// The engine is already streamed into the row, so it must be the test's first column, and the
// caller streams the values of the others.
QTestData& row(Engine engine, const char* name) {
    return QTest::addRow("%s/%s", engineName(engine), name) << engine;
}

// Undoes the naming of row(): "sqlite/two lines" gives "two lines". Later slashes are kept, so
// "sqlite/a/b" gives "a/b"; a tag without a slash, as engineRows() makes, gives an empty name.
QString rowName() {
    return QString::fromUtf8(QTest::currentDataTag()).section(QLatin1Char('/'), 1);
}

void engineRows() {
    QTest::addColumn<Engine>("engine");
    for (Engine engine : engines())
        QTest::newRow(engineName(engine)) << engine;
}

namespace {

// Returns the reason why the server cannot be used, or nothing when it can. The settings and the
// driver are checked before the connection, so that the reason given is the first cause and not a
// vague connection error.
std::optional<QString> checkServer() {
    const QString unavailableBecause = qEnvironmentVariable("LEDGER_TEST_POSTGRES_UNAVAILABLE");
    if (!unavailableBecause.isEmpty())
        return QStringLiteral("no PostgreSQL server for the tests: ") + unavailableBecause;
    if (qEnvironmentVariable("LEDGER_TEST_POSTGRES").isEmpty())
        return QStringLiteral("LEDGER_TEST_POSTGRES is not set (./test.sh starts a throwaway "
                              "server and sets it)");
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return QStringLiteral("Qt's PostgreSQL driver is missing (libqt6sql6-psql)");
    QString error;
    // A trivial query proves that the address, the logon and the server all work.
    if (!ScratchDatabase::administer(QStringLiteral("SELECT 1"), &error))
        return QStringLiteral("the PostgreSQL server for the tests does not answer: ") + error;
    return std::nullopt;
}

} // namespace

std::optional<QString> unavailable(Engine engine) {
    if (engine == Engine::SQLite)
        return std::nullopt;
    // Checked on first use and kept for the rest of the process, a refusal included, so a server
    // that comes up later goes unnoticed.
    static const std::optional<QString> why = checkServer();
    return why;
}

// Runs one statement over a connection of its own, apart from the ledgers' connections. The
// connection is made at the first call and found again by name later. No transaction is opened,
// since PostgreSQL refuses CREATE DATABASE and DROP DATABASE inside one.
bool ScratchDatabase::administer(const QString& sql, QString* error) {
    const QString name = QStringLiteral("ledger-test-admin");
    bool ok = false;
    {
        // The false keeps Qt from opening the connection here, so that a failure to open is met
        // below, where its text can be reported.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isValid()) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            DatabaseLocation::parse(qEnvironmentVariable("LEDGER_TEST_POSTGRES")).configure(db);
        }
        if (!db.isOpen() && !db.open()) {
            if (error)
                *error = db.lastError().text();
            return false;
        }
        QSqlQuery query(db);
        ok = query.exec(sql);
        if (!ok && error)
            *error = query.lastError().text();
    }
    return ok;
}

ScratchDatabase::ScratchDatabase(const QString& templateName) {
    // With the process id, the counter makes names unique among test processes running side by
    // side: the first database of process 4711 is ledger_test_4711_1. The names need no quoting in
    // SQL, being lower-case letters, digits and underscores.
    static QAtomicInteger<int> counter;
    name = QStringLiteral("ledger_test_%1_%2")
               .arg(QCoreApplication::applicationPid())
               .arg(counter.fetchAndAddRelaxed(1) + 1);
    QString error;
    // Without a template name the server makes a database with none of the ledger's tables in it.
    const QString copying =
        templateName.isEmpty() ? QString() : QStringLiteral(" TEMPLATE %1").arg(templateName);
    if (!administer(QStringLiteral("CREATE DATABASE %1%2").arg(name, copying), &error))
        qFatal("CREATE DATABASE %s failed: %s", qPrintable(name), qPrintable(error));
    // The same server and logon as in the environment variable, with only the database replaced.
    uri = DatabaseLocation::parse(qEnvironmentVariable("LEDGER_TEST_POSTGRES"))
              .withDatabase(name)
              .display();
}

ScratchDatabase::~ScratchDatabase() {
    // FORCE ends the sessions still connected, for which the server would otherwise refuse the
    // drop. A failure is not reported.
    administer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}

namespace {

// A fixed time for the template's clock, so that what is stored does not depend on the day the
// tests run.
const QDateTime fixtureTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);

// The fixture's ledger, described at the class.
void populate(ledger::Database& db) {
    ledger::WriteTransaction transaction(db);
    db.createSchema();
    Administration admin(db);
    const qint64 main = admin.addCompany(company);
    const qint64 other = admin.addCompany(otherCompany);
    const qint64 c1 = admin.addCustomer(main, QStringLiteral("C0001"), QStringLiteral("Uno"));
    const qint64 c2 = admin.addCustomer(main, QStringLiteral("C0002"), QStringLiteral("Dos"));
    // The other company repeats the customer code C0001 and, below, the invoice number
    // 0001-00000101, but with 700 instead of 1000. A lookup that forgets the company shows up by
    // the wrong amount.
    const qint64 o1 = admin.addCustomer(other, QStringLiteral("C0001"), QStringLiteral("Ajeno"));
    const QDate day(2026, 11, 1);
    admin.addInvoice(main, c1, QStringLiteral("FAC"), QStringLiteral("0001-00000101"), day,
                     pesos(1000), pesos(1000));
    admin.addInvoice(main, c1, QStringLiteral("FAC"), QStringLiteral("0001-00000102"), day,
                     pesos(500), pesos(500));
    admin.addInvoice(main, c1, QStringLiteral("NDB"), QStringLiteral("0001-00000003"), day,
                     pesos(80), pesos(80));
    admin.addInvoice(main, c2, QStringLiteral("FAC"), QStringLiteral("0001-00000201"), day,
                     pesos(300), pesos(300));
    admin.addInvoice(other, o1, QStringLiteral("FAC"), QStringLiteral("0001-00000101"), day,
                     pesos(700), pesos(700));
    admin.addUser(QStringLiteral("Supervisor"), password, {company});
    admin.addUser(QStringLiteral("Cajero"), password, {company});
    // Cajero has the same password and company as Supervisor and differs only in being inactive.
    admin.setActive(QStringLiteral("Cajero"), false);
    transaction.commit();
}

// The fixture's ledger on the test server, made once per process and copied by the server for
// each fixture, which is much cheaper than making it again; dropped when the process ends.
QString serverTemplate() {
    static QString name;
    if (!name.isEmpty())
        return name;
    const ScratchDatabase* made = new ScratchDatabase(); // dropped by the routine below
    ledger::Settings settings;
    settings.databasePath = made->uri;
    settings.hashCost = ledger::HashCost::minimum();
    settings.clock = [] { return fixtureTime; };
    {
        // The block ends this connection before the first copy is made: PostgreSQL refuses to copy
        // a template while another session is connected to it.
        ledger::Database db(settings, ledger::Database::OpenMode::CreateFile);
        populate(db);
    }
    name = made->name;
    // A post routine is a plain function pointer and its lambda can capture nothing, so the
    // pointer is passed through a static.
    static const ScratchDatabase* kept = made;
    // Runs when the application object is destroyed, while administer() can still use Qt's SQL
    // connections. A static object's destructor would come later, after main() has returned.
    qAddPostRoutine([] { delete kept; });
    return name;
}

} // namespace

// The settings are filled in before the Database is made from them. The PostgreSQL copy already
// holds the schema and the rows and is opened as an existing ledger; the SQLite file starts empty
// and is populated here.
LedgerFixture::LedgerFixture(const QString& folder, Engine engine)
    : engine(engine) {
    settings.hashCost = ledger::HashCost::minimum();
    // Reads the fixture's time at each call, so a test moves the clock by assigning to it. The
    // function holds this fixture's address and must not be called once the fixture is gone.
    settings.clock = [this] { return now; };
    if (engine == Engine::PostgreSQL) {
        scratch = std::make_unique<ScratchDatabase>(serverTemplate());
        settings.databasePath = scratch->uri;
        db = std::make_unique<ledger::Database>(settings,
                                                ledger::Database::OpenMode::ExistingLedger);
    } else {
        settings.databasePath = QDir(folder).filePath(QStringLiteral("ledger.sqlite"));
        db = std::make_unique<ledger::Database>(settings, ledger::Database::OpenMode::CreateFile);
        populate(*db);
    }
}

void LedgerFixture::addInvoice(const QString& companyName, const QString& customer,
                               const QString& number, ledger::Money amount) {
    ledger::WriteTransaction transaction(*db);
    Administration admin(*db);
    // Company and customer must already exist, since both ids are used without asking whether they
    // were found.
    const qint64 companyId = *admin.companyId(companyName);
    admin.addInvoice(companyId, *admin.customerId(companyId, customer), QStringLiteral("FAC"),
                     number, QDate(2026, 11, 2), amount, amount);
    transaction.commit();
}

// Makes a separate session from the fixture's settings, so it works on the same ledger and clock.
// A refused logon ends the process, so tests of refusals have to call LogOnUser themselves.
std::shared_ptr<ledger::SessionComponent> LedgerFixture::logOn(const QString& user) {
    auto session = std::make_shared<ledger::SessionComponent>(settings);
    QString message;
    const com::Boolean accepted =
        session->LogOnUser(user, password, company, QStringLiteral("Demo Kelmor"), message);
    if (accepted != com::True)
        qFatal("logon refused: %s", qPrintable(message));
    return session;
}

// The company is part of the search because two companies share an invoice number: FAC
// 0001-00000101 starts at 1000 in one and 700 in the other. An invoice that is not found ends the
// process in scalar().
ledger::Money LedgerFixture::openAmount(const QString& kind, const QString& number,
                                        const QString& companyName) {
    return scalar(QStringLiteral("SELECT i.open_amount FROM invoices i JOIN companies c"
                                 " ON c.id = i.company_id WHERE c.name = ? AND i.kind = ?"
                                 " AND i.number = ?"),
                  {companyName, kind, number});
}

// Makes the database reject funds of one account with "disco lleno", so that a test can have a
// batch fail after part of it has been written. Rows of other accounts still go in.
void LedgerFixture::refuseFundsAccount(const QString& account) {
    // The account is the test's own constant; a parameter cannot go into a trigger's body.
    if (engine == Engine::PostgreSQL) {
        // A PostgreSQL trigger can only call a function, so the function comes first and compares
        // the account itself. RETURN NEW lets the other rows through.
        db->execute(QStringLiteral("CREATE FUNCTION refuse_account() RETURNS trigger LANGUAGE "
                                   "plpgsql AS $$ BEGIN IF NEW.account = '%1' THEN RAISE "
                                   "EXCEPTION 'disco lleno'; END IF; RETURN NEW; END $$")
                        .arg(account));
        db->execute(QStringLiteral("CREATE TRIGGER refuse_account BEFORE INSERT ON receipt_funds "
                                   "FOR EACH ROW EXECUTE FUNCTION refuse_account()"));
    } else {
        // SQLite takes the condition in the trigger itself; ABORT undoes the failing statement and
        // leaves the transaction open.
        db->execute(QStringLiteral("CREATE TRIGGER refuse_account BEFORE INSERT ON receipt_funds "
                                   "WHEN NEW.account = '%1' BEGIN SELECT RAISE(ABORT, 'disco "
                                   "lleno'); END")
                        .arg(account));
    }
}

// Call it only after refuseFundsAccount(), since dropping a trigger that does not exist is an
// error. PostgreSQL needs the table's name as well.
void LedgerFixture::allowAllFunds() {
    if (engine == Engine::PostgreSQL)
        db->execute(QStringLiteral("DROP TRIGGER refuse_account ON receipt_funds"));
    else
        db->execute(QStringLiteral("DROP TRIGGER refuse_account"));
}

// Binds the values to the question marks in order and returns the first column of the first row. A
// failed query or an empty result ends the process, while a NULL reads as 0.
qint64 LedgerFixture::scalar(const QString& sql, const QVariantList& values) {
    QSqlQuery query(db->connection());
    query.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec() || !query.next())
        qFatal("query failed: %s", qPrintable(sql));
    return query.value(0).toLongLong();
}

Batch::Batch()
    : header(ledger::Structures::receiptHeader())
    , lines(ledger::Structures::receiptLines())
    , funds(ledger::Structures::fundsHeader())
    , fundsLines(ledger::Structures::fundsLines()) {}

// Writes to the last row, so AddNew() must have come first: with three rows the index is 2.
void Batch::set(ado::Recordset& rs, const char* field, const ado::FieldValue& value) {
    rs.setValueAt(rs.RecordCount() - 1, rs.fieldIndex(QString::fromLatin1(field)), value);
}

// The id goes into IdRecibo here and in the other three sets, which is what ties the rows of one
// receipt together.
void Batch::receipt(qint64 id, const QString& customer, ledger::Money amount) {
    header->AddNew();
    set(*header, "IdRecibo", std::int64_t(id));
    set(*header, "Fecha", ado::DateTime{2026, 12, 1, 0, 0, 0, 0});
    set(*header, "Cliente", customer);
    set(*header, "Importe", ado::Currency{amount});
}

void Batch::line(qint64 id, int lineNo, const QString& kind, const QString& number,
                 ledger::Money amount) {
    lines->AddNew();
    set(*lines, "IdRecibo", std::int64_t(id));
    set(*lines, "Renglon", lineNo);
    set(*lines, "TipoComprobante", kind);
    set(*lines, "NroComprobante", number);
    set(*lines, "Importe", ado::Currency{amount});
}

void Batch::fundsHeader(qint64 id, const QString& account, ledger::Money amount) {
    funds->AddNew();
    set(*funds, "IdRecibo", std::int64_t(id));
    set(*funds, "Cuenta", account);
    set(*funds, "Importe", ado::Currency{amount});
}

void Batch::fundsLine(qint64 id, int lineNo, const QString& kind, ledger::Money amount) {
    fundsLines->AddNew();
    set(*fundsLines, "IdRecibo", std::int64_t(id));
    set(*fundsLines, "Renglon", lineNo);
    set(*fundsLines, "TipoValor", kind);
    set(*fundsLines, "Importe", ado::Currency{amount});
}

// fundsLine() has just added the row, so these fields land on that same last row. Nothing may be
// added to the set in between.
void Batch::cheque(qint64 id, int lineNo, ledger::Money amount) {
    fundsLine(id, lineNo, QStringLiteral("CHQ"), amount);
    set(*fundsLines, "Banco", QStringLiteral("Banco Nación"));
    set(*fundsLines, "NroValor", QStringLiteral("00012345"));
    set(*fundsLines, "FechaValor", ado::DateTime{2026, 12, 15, 0, 0, 0, 0});
}

// The same amount goes into all four sets, so the receipt, its lines and its funds agree. The
// customer is always C0001, so the number should be that of one of its FAC invoices.
void Batch::simple(qint64 id, const QString& number, ledger::Money amount) {
    receipt(id, QStringLiteral("C0001"), amount);
    line(id, 1, QStringLiteral("FAC"), number, amount);
    fundsHeader(id, QStringLiteral("CAJA"), amount);
    fundsLine(id, 1, QStringLiteral("EFE"), amount);
}

// Turns each row's first four fields into one line to compare as text: a null, the integer 3 and
// the texts "a" and "b" give "<null>|3|a|b".
QStringList resultRows(const std::shared_ptr<ado::Recordset>& result) {
    QStringList rows;
    for (int row = 0; row < result->RecordCount(); ++row) {
        QStringList cells;
        for (int field = 0; field < 4; ++field) {
            const ado::FieldValue value = result->valueAt(row, field);
            // Null is tested before the kind, and its mark keeps it apart from an empty text.
            if (value.isNull())
                cells << QStringLiteral("<null>");
            else if (value.kind() == ado::FieldValue::Kind::Integer)
                cells << QString::number(value.toInt64());
            else
                cells << value.toText();
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace ledgertest
