#include "Authenticator.h"
#include "DemoLedger.h"
#include "LedgerFixture.h"
#include "ReceiptComponent.h"
#include "SessionComponent.h"
#include "process/CoreDumps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

using namespace ledgertest;

namespace {

struct Run {
    int code = -1;
    QString out, err;
};

Run runTool(const QStringList& args, const QByteArray& input = {},
            const QString& environmentDatabase = {}, const QStringList& moreEnvironment = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LEDGER_DATABASE"));
    if (!environmentDatabase.isEmpty())
        environment.insert(QStringLiteral("LEDGER_DATABASE"), environmentDatabase);
    for (const QString& assignment : moreEnvironment)
        environment.insert(assignment.section(QLatin1Char('='), 0, 0),
                           assignment.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(LEDGER_TOOL), args);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

com::Boolean logOn(const QString& path, const QString& user, const QString& password,
                   QString* message = nullptr) {
    ledger::Settings settings;
    settings.databasePath = path;
    ledger::SessionComponent session(settings);
    QString text;
    const com::Boolean result =
        session.LogOnUser(user, password, ledger::DemoLedger::company, QString(), text);
    if (message)
        *message = text;
    return result;
}

// The ledger that a test hands to the tool: a file in the test's folder, or a database of its
// own on the test server.
struct ToolLedger {
    ToolLedger(Engine engine, const QTemporaryDir& dir) {
        if (engine == Engine::PostgreSQL) {
            scratch = std::make_unique<ScratchDatabase>();
            database = scratch->uri;
        } else {
            database = dir.filePath(QStringLiteral("ledger.sqlite"));
        }
    }
    std::unique_ptr<ScratchDatabase> scratch;
    QString database;
    QStringList option() const { return {QStringLiteral("--database"), database}; }
};

} // namespace

class TestLedgerTool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void commandLines_data();
    void commandLines();
    void initDemoWithPasswordFromInput_data();
    void initDemoWithPasswordFromInput();
    void initDemoWithGeneratedPassword();
    void initMakesTheDefaultFolder();
    void initRefusals_data();
    void initRefusals();
    void initRefusesAServerDatabaseWithOtherTables();
    void users_data();
    void users();
    void listings_data();
    void listings();
    void copyToAServer();
    void whichLedger_data();
    void whichLedger();
    void noCoreDumps_data();
    void noCoreDumps();
    void disablingCoreDumps();
    void listingOfADamagedLedgerFails();
    void initCutShortLeavesNoHalfLedger();
    void checkTellsAnIncompleteLedger_data();
    void checkTellsAnIncompleteLedger();
    void interruptAtHiddenPrompt_data();
    void interruptAtHiddenPrompt();

private:
    QTemporaryDir shared_;
    QString demo_;
};

void TestLedgerTool::initTestCase() {
    demo_ = shared_.filePath(QStringLiteral("demo.sqlite"));
    const Run run = runTool({QStringLiteral("--database"), demo_, QStringLiteral("init"),
                             QStringLiteral("--demo"), QStringLiteral("--password-stdin")},
                            "clave del supervisor\n");
    QVERIFY2(run.code == 0, qPrintable(run.err));
}

// Command lines with their exit codes and the first lines they print; "DEMO" stands for the
// path of a demo ledger.
void TestLedgerTool::commandLines_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outStart");
    QTest::addColumn<QString>("errorStart");
    const QString usage = QStringLiteral("Uso: ledger [OPCIONES] ORDEN [ARGUMENTOS]\n");
    QTest::newRow("help") << QStringList{"--help"} << 0 << usage << QString();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << QString();
    QTest::newRow("help word") << QStringList{"help"} << 0 << usage << QString();
    QTest::newRow("command help") << QStringList{"customers", "--help"} << 0
                                  << "Uso: ledger customers\n"
                                  << QString();
    QTest::newRow("subcommand help")
        << QStringList{"help", "user", "add"} << 0
        << "Uso: ledger user add NOMBRE --company EMPRESA..." << QString();
    QTest::newRow("version") << QStringList{"--version"} << 0 << "ledger " WORKBENCH_VERSION "\n"
                             << QString();
    QTest::newRow("no command") << QStringList{} << 2 << QString()
                                << "ledger: Falta la orden.\n\n" + usage;
    QTest::newRow("unknown command") << QStringList{"clientes"} << 2 << QString()
                                     << "ledger: Orden desconocida: clientes\n\n" + usage;
    QTest::newRow("unknown user command")
        << QStringList{"user", "rename", "Cajera"} << 2 << QString()
        << "ledger: Orden desconocida: user rename\n";
    QTest::newRow("missing argument") << QStringList{"company", "add"} << 2 << QString()
                                      << "ledger: Falta NOMBRE.\n\nUso: ledger company add NOMBRE";
    QTest::newRow("missing option value") << QStringList{"receipts", "--number"} << 2 << QString()
                                          << "ledger: Falta el valor de --number\n";
    QTest::newRow("missing required option")
        << QStringList{"user", "add", "Cajera", "--password-stdin"} << 2 << QString()
        << "ledger: Indique al menos una empresa con --company.\n";
    QTest::newRow("unknown option") << QStringList{"invoices", "--abiertas"} << 2 << QString()
                                    << "ledger: Opción desconocida: --abiertas\n";
    QTest::newRow("unexpected argument") << QStringList{"customers", "C0001"} << 2 << QString()
                                         << "ledger: Argumento inesperado: C0001\n";
    QTest::newRow("password options together")
        << QStringList{"--database",
                       "DEMO",
                       "user",
                       "passwd",
                       "Supervisor",
                       "--password-stdin",
                       "--generate-password"}
        << 2 << QString() << "ledger: --password-stdin y --generate-password se excluyen.\n";
    QTest::newRow("--opt=value") << QStringList{"--database=DEMO", "invoices", "--open"} << 0
                                 << "Empresa " << QString();
    QTest::newRow("--opt value") << QStringList{"--database", "DEMO", "customers"} << 0
                                 << "Empresa " << QString();
    QTest::newRow("option after the command")
        << QStringList{"receipts", "--database=DEMO", "--number=7"} << 1 << QString()
        << "ledger: No hay un recibo con el número 7.\n";
}

void TestLedgerTool::commandLines() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, outStart);
    QFETCH(QString, errorStart);
    args.replaceInStrings(QStringLiteral("DEMO"), demo_);
    const Run run = runTool(args);
    QCOMPARE(run.code, exitCode);
    QVERIFY2(run.out.startsWith(outStart), qPrintable(run.out));
    QVERIFY2(run.err.startsWith(errorStart), qPrintable(run.err));
    if (outStart.isEmpty())
        QVERIFY(run.out.isEmpty());
    if (errorStart.isEmpty())
        QVERIFY(run.err.isEmpty());
    if (exitCode == 1)
        for (const QString& line : run.err.trimmed().split(QLatin1Char('\n')))
            QVERIFY2(line.startsWith(QLatin1String("ledger: ")), qPrintable(line));
}

void TestLedgerTool::initDemoWithPasswordFromInput_data() {
    engineRows();
}

void TestLedgerTool::initDemoWithPasswordFromInput() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    const ToolLedger ledger(engine, dir);
    const QString& path = ledger.database;
    const Run run =
        runTool(ledger.option() + QStringList{QStringLiteral("init"), QStringLiteral("--demo"),
                                              QStringLiteral("--password-stdin")},
                "clave del supervisor\n");
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QVERIFY(!run.out.contains(QStringLiteral("clave del supervisor")));
    if (engine == Engine::SQLite)
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(logOn(path, QStringLiteral("Supervisor"), QStringLiteral("clave del supervisor")),
             com::True);
    QCOMPARE(logOn(path, QStringLiteral("Supervisor"), QStringLiteral("otra")), com::False);

    // A second init leaves the ledger alone.
    const Run again =
        runTool(ledger.option() + QStringList{QStringLiteral("init"), QStringLiteral("--demo"),
                                              QStringLiteral("--password-stdin")},
                "otra clave cualquiera\n");
    QCOMPARE(again.code, 1);
    QVERIFY2(again.err.contains(engine == Engine::SQLite ? QStringLiteral("ya existe")
                                                         : QStringLiteral("ya tiene el esquema")),
             qPrintable(again.err));
    QCOMPARE(logOn(path, QStringLiteral("Supervisor"), QStringLiteral("clave del supervisor")),
             com::True);
}

void TestLedgerTool::initMakesTheDefaultFolder() {
    // The first run on a fresh account: nothing set, and no cobranzas folder in the data home.
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const Run run = runTool(
        {QStringLiteral("init"), QStringLiteral("--demo"), QStringLiteral("--password-stdin")},
        "clave del supervisor\n", {},
        {QStringLiteral("XDG_DATA_HOME=") + data,
         QStringLiteral("XDG_CONFIG_HOME=") + dir.filePath(QStringLiteral("config"))});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(logOn(data + QStringLiteral("/cobranzas/ledger.sqlite"), QStringLiteral("Supervisor"),
                   QStringLiteral("clave del supervisor")),
             com::True);
}

void TestLedgerTool::initDemoWithGeneratedPassword() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("demo.sqlite"));
    // The database named by the environment when no --database is given.
    const Run run = runTool(
        {QStringLiteral("init"), QStringLiteral("--demo"), QStringLiteral("--generate-password")},
        {}, path);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const auto match = QRegularExpression(QStringLiteral(": (\\S{16})\\n")).match(run.out);
    QVERIFY2(match.hasMatch(), qPrintable(run.out));
    QCOMPARE(logOn(path, QStringLiteral("Supervisor"), match.captured(1)), com::True);
}

void TestLedgerTool::initRefusals_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("exitCode");
    for (Engine engine : engines()) {
        row(engine, "short password") << QStringList{"--demo", "--password-stdin"}
                                      << QByteArray("corta\n") << "al menos 8 caracteres" << 1;
        row(engine, "no password on input")
            << QStringList{"--demo", "--password-stdin"} << QByteArray() << "No se recibió" << 1;
        row(engine, "no terminal to ask")
            << QStringList{"--demo"} << QByteArray("secreto-largo\n") << "--password-stdin" << 1;
        row(engine, "password without demo")
            << QStringList{"--password-stdin"} << QByteArray("secreto-largo\n") << "--demo" << 2;
    }
}

void TestLedgerTool::initRefusals() {
    QFETCH(Engine, engine);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QString, error);
    QFETCH(int, exitCode);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    const ToolLedger ledger(engine, dir);
    const Run run = runTool(ledger.option() + QStringList{QStringLiteral("init")} + args, input);
    QCOMPARE(run.code, exitCode);
    QVERIFY2(run.err.contains(error), qPrintable(run.err));
    QVERIFY(QDir(dir.path()).isEmpty());
    // Nothing was created on the server either.
    const Run look = runTool(ledger.option() + QStringList{QStringLiteral("customers")});
    QCOMPARE(look.code, 1);
}

void TestLedgerTool::initRefusesAServerDatabaseWithOtherTables() {
    LEDGER_REQUIRE_ENGINE(Engine::PostgreSQL);
    QTemporaryDir dir;
    const ToolLedger ledger(Engine::PostgreSQL, dir);
    {
        ledger::Settings settings;
        settings.databasePath = ledger.database;
        ledger::Database db(settings, ledger::Database::OpenMode::CreateFile);
        db.execute(QStringLiteral("CREATE TABLE pedidos (id INTEGER PRIMARY KEY)"));
    }
    const Run run =
        runTool(ledger.option() + QStringList{QStringLiteral("init"), QStringLiteral("--demo"),
                                              QStringLiteral("--password-stdin")},
                "supervisor-1\n");
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("ya tiene otras tablas (pedidos)")),
             qPrintable(run.err));
    ledger::Settings settings;
    settings.databasePath = ledger.database;
    ledger::Database db(settings, ledger::Database::OpenMode::CreateFile);
    QCOMPARE(db.tableNames(), QStringList{QStringLiteral("pedidos")});
}

void TestLedgerTool::users_data() {
    engineRows();
}

void TestLedgerTool::users() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    const ToolLedger ledger(engine, dir);
    const QString& path = ledger.database;
    const QStringList db = ledger.option();
    QCOMPARE(runTool(db + QStringList{"init", "--demo", "--password-stdin"}, "supervisor-1\n").code,
             0);
    QCOMPARE(runTool(db + QStringList{"check"}).code, 0);
    QCOMPARE(
        runTool(db + QStringList{"company", "add", "Sucursal Norte", "--point-of-sale", "0002"})
            .code,
        0);
    const Run twice = runTool(db + QStringList{"company", "add", "sucursal norte"});
    QCOMPARE(twice.code, 1);
    QVERIFY2(twice.err.contains(QStringLiteral("ya existe")), qPrintable(twice.err));
    QCOMPARE(runTool(db + QStringList{"user", "add", "Cajera", "--company", "Empresa Ejemplo",
                                      "--company", "Sucursal Norte", "--password-stdin"},
                     "cajera-clave\n")
                 .code,
             0);
    QCOMPARE(logOn(path, QStringLiteral("cajera"), QStringLiteral("cajera-clave")), com::True);

    const Run unknownCompany = runTool(
        db + QStringList{"user", "add", "Otro", "--company", "No Existe", "--password-stdin"},
        "otro-clave-1\n");
    QCOMPARE(unknownCompany.code, 1);
    QVERIFY(unknownCompany.err.contains(QStringLiteral("«No Existe» no existe")));

    QCOMPARE(runTool(db + QStringList{"user", "disable", "Cajera"}).code, 0);
    QString message;
    QCOMPARE(logOn(path, QStringLiteral("Cajera"), QStringLiteral("cajera-clave"), &message),
             com::False);
    QCOMPARE(message, QStringLiteral("El usuario está deshabilitado."));
    QCOMPARE(runTool(db + QStringList{"user", "enable", "Cajera"}).code, 0);
    // Locked out by guesses; a new password lifts the lock-out.
    for (int attempt = 0; attempt < 6; ++attempt)
        logOn(path, QStringLiteral("Cajera"), QStringLiteral("adivinanza"), &message);
    QCOMPARE(message, ledger::Authenticator::lockedOut);
    QCOMPARE(
        runTool(db + QStringList{"user", "passwd", "Cajera", "--password-stdin"}, "nueva-clave\n")
            .code,
        0);
    QCOMPARE(logOn(path, QStringLiteral("Cajera"), QStringLiteral("cajera-clave")), com::False);
    QCOMPARE(logOn(path, QStringLiteral("Cajera"), QStringLiteral("nueva-clave")), com::True);
}

void TestLedgerTool::listings_data() {
    engineRows();
}

void TestLedgerTool::listings() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    const ToolLedger ledger(engine, dir);
    const QString& path = ledger.database;
    const QStringList db = ledger.option();
    QCOMPARE(runTool(db + QStringList{"init", "--demo", "--password-stdin"}, "supervisor-1\n").code,
             0);

    // The walk-through of the first receipt: C0001 pays FAC 0001-00000101 in cash.
    {
        ledger::Settings settings;
        settings.databasePath = path;
        auto session = std::make_shared<ledger::SessionComponent>(settings);
        QString message;
        QCOMPARE(session->LogOnUser(QStringLiteral("Supervisor"), QStringLiteral("supervisor-1"),
                                    ledger::DemoLedger::company, QStringLiteral("Demo Kelmor"),
                                    message),
                 com::True);
        Batch batch;
        batch.simple(1, QStringLiteral("0001-00000101"), pesos(1500));
        com::Variant result = com::Variant::nothing();
        ledger::ReceiptComponent().IngresarRecibo(session, batch.header, batch.lines, batch.funds,
                                                  batch.fundsLines, com::True, com::False, result);
        QCOMPARE(resultRows(ado::toRecordset(result)),
                 QStringList{QStringLiteral(
                     "1|0001-00000001|Ingresado|Recibo ingresado. En cola de exportación.")});
    }

    const Run open = runTool(db + QStringList{"invoices", "--open"});
    QCOMPARE(open.code, 0);
    QVERIFY(!open.out.contains(QStringLiteral("0001-00000101")));
    QVERIFY(open.out.contains(QStringLiteral("0001-00000108")));
    const Run all = runTool(db + QStringList{"invoices"});
    QVERIFY(
        all.out.contains(QRegularExpression(QStringLiteral("0001-00000101 .*1\\.500,00 +0,00"))));

    const Run receipt = runTool(db + QStringList{"receipts", "--number", "1"});
    QVERIFY2(receipt.code == 0, qPrintable(receipt.err));
    QVERIFY(receipt.out.contains(QStringLiteral("0001-00000001")));
    QVERIFY(receipt.out.contains(QStringLiteral("Demo Kelmor")));
    QVERIFY(receipt.out.contains(QStringLiteral("EFE")));
    QCOMPARE(runTool(db + QStringList{"receipts", "--number", "2"}).code, 1);

    const Run exports = runTool(db + QStringList{"exports"});
    QVERIFY(exports.out.contains(QStringLiteral("0001-00000001")));
    QVERIFY(exports.out.contains(QStringLiteral("pendiente")));
    const Run customers = runTool(db + QStringList{"customers"});
    QVERIFY(customers.out.contains(QRegularExpression(QStringLiteral("C0001 .* 865,50"))));

    const Run missing = runTool({QStringLiteral("--database"), dir.filePath(QStringLiteral("x")),
                                 QStringLiteral("customers")});
    QCOMPARE(missing.code, 1);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x"))));
}

namespace {

// Enters C0001's payment of `amount` of FAC 0001-00000101 through the components.
QStringList enterReceipt(const QString& database, const QString& supervisorPassword,
                         ledger::Money amount) {
    ledger::Settings settings;
    settings.databasePath = database;
    auto session = std::make_shared<ledger::SessionComponent>(settings);
    QString message;
    if (session->LogOnUser(QStringLiteral("Supervisor"), supervisorPassword,
                           ledger::DemoLedger::company, QStringLiteral("Demo Kelmor"),
                           message) != com::True)
        return {message};
    Batch batch;
    batch.simple(1, QStringLiteral("0001-00000101"), amount);
    com::Variant result = com::Variant::nothing();
    ledger::ReceiptComponent().IngresarRecibo(session, batch.header, batch.lines, batch.funds,
                                              batch.fundsLines, com::True, com::False, result);
    return resultRows(ado::toRecordset(result));
}

} // namespace

void TestLedgerTool::copyToAServer() {
    LEDGER_REQUIRE_ENGINE(Engine::PostgreSQL);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ledger.sqlite"));
    const QStringList db{QStringLiteral("--database"), file};
    QCOMPARE(runTool(db + QStringList{"init", "--demo", "--password-stdin"}, "supervisor-1\n").code,
             0);
    QCOMPARE(enterReceipt(file, QStringLiteral("supervisor-1"), pesos(1000)),
             QStringList{QStringLiteral(
                 "1|0001-00000001|Ingresado|Recibo ingresado. En cola de exportación.")});

    const ToolLedger server(Engine::PostgreSQL, dir);
    const Run copy =
        runTool(db + QStringList{QStringLiteral("copy"), QStringLiteral("--to"), server.database});
    QVERIFY2(copy.code == 0, qPrintable(copy.err));
    QVERIFY2(copy.out.contains(QRegularExpression(QStringLiteral("\nreceipts +1\n"))),
             qPrintable(copy.out));
    QVERIFY(copy.out.contains(QRegularExpression(QStringLiteral("\ninvoices +9\n"))));
    QVERIFY(copy.out.contains(QRegularExpression(QStringLiteral("\nusers +1\n"))));

    // The server's ledger is the same one: the same password, listings, and numbers and row
    // ids that go on from the copied ones.
    const Run receipts = runTool(server.option() + QStringList{"receipts", "--number", "1"});
    QVERIFY2(receipts.code == 0, qPrintable(receipts.err));
    QVERIFY(receipts.out.contains(QStringLiteral("Demo Kelmor")));
    QCOMPARE(runTool(server.option() + QStringList{"customers"}).out,
             runTool(db + QStringList{"customers"}).out);
    QCOMPARE(enterReceipt(server.database, QStringLiteral("supervisor-1"), pesos(500)),
             QStringList{QStringLiteral(
                 "1|0001-00000002|Ingresado|Recibo ingresado. En cola de exportación.")});
    const Run exports = runTool(server.option() + QStringList{"exports"});
    QVERIFY(exports.out.contains(QStringLiteral("0001-00000002")));

    // A database that is not empty any more is not copied into, and keeps what it has.
    const Run again =
        runTool(db + QStringList{QStringLiteral("copy"), QStringLiteral("--to"), server.database});
    QCOMPARE(again.code, 1);
    QVERIFY2(again.err.contains(QStringLiteral("ya tiene el esquema")), qPrintable(again.err));
    QVERIFY(runTool(server.option() + QStringList{"receipts"})
                .out.contains(QStringLiteral("0001-00000002")));
    const Run noTarget = runTool(db + QStringList{QStringLiteral("copy")});
    QCOMPARE(noTarget.code, 2);

    // A row that the server refuses part way (SQLite keeps a name longer than its column, the
    // server does not) leaves the new database as empty as it was.
    {
        ledger::Settings settings;
        settings.databasePath = file;
        ledger::Database source(settings, ledger::Database::OpenMode::ExistingLedger);
        source.execute(QStringLiteral("UPDATE customers SET name = '%1' WHERE code = 'C0005'")
                           .arg(QString(81, QLatin1Char('x'))));
    }
    const ToolLedger fresh(Engine::PostgreSQL, dir);
    const Run refused =
        runTool(db + QStringList{QStringLiteral("copy"), QStringLiteral("--to"), fresh.database});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("No se pudo copiar las filas")),
             qPrintable(refused.err));
    ledger::Settings settings;
    settings.databasePath = fresh.database;
    ledger::Database target(settings, ledger::Database::OpenMode::CreateFile);
    QCOMPARE(target.tableNames(), QStringList());
}

void TestLedgerTool::whichLedger_data() {
    QTest::addColumn<QString>("environment"); // LEDGER_DATABASE
    QTest::addColumn<QString>("config");      // what ledger.conf holds; none when null
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("output"); // "{data}" and "{config}" stand for the XDG folders
    const QString uri = QStringLiteral("postgresql://cobranzas@db.example:5433/ledger");
    const QString noPassword = QStringLiteral("no debe llevar la contraseña");
    QTest::newRow("default") << "" << QString() << QStringList() << 0
                             << "{data}/cobranzas/ledger.sqlite";
    QTest::newRow("config file") << ""
                                 << "# the shared ledger\ndatabase = /srv/ledger.sqlite\n"
                                 << QStringList() << 0 << "/srv/ledger.sqlite";
    QTest::newRow("config file, relative path")
        << ""
        << "database=mio.sqlite" << QStringList() << 0 << "{config}/cobranzas/mio.sqlite";
    QTest::newRow("config file, server") << ""
                                         << "database=" + uri << QStringList() << 0 << uri;
    QTest::newRow("config file without the setting")
        << ""
        << "otra=cosa\n"
        << QStringList() << 0 << "{data}/cobranzas/ledger.sqlite";
    QTest::newRow("environment over config file")
        << "/tmp/ambiente.sqlite"
        << "database=" + uri << QStringList() << 0 << "/tmp/ambiente.sqlite";
    QTest::newRow("option over environment")
        << uri << QString() << QStringList{"--database", "/tmp/opcion.sqlite"} << 0
        << "/tmp/opcion.sqlite";
    QTest::newRow("socket folder")
        << "postgresql:///ledger?host=/run/postgresql" << QString() << QStringList() << 0
        << "postgresql:///ledger?host=/run/postgresql";
    QTest::newRow("password in the URI") << "postgresql://cobranzas:secreto@db.example/ledger"
                                         << QString() << QStringList() << 1 << noPassword;
    QTest::newRow("password as a parameter") << "postgresql://db.example/ledger?password=secreto"
                                             << QString() << QStringList() << 1 << noPassword;
    QTest::newRow("password in a URI that is not valid")
        << "postgresql://cobranzas:secreto@db example/ledger" << QString() << QStringList() << 1
        << "postgresql://cobranzas:…@db example/ledger";
    QTest::newRow("no database name")
        << "postgresql://db.example" << QString() << QStringList() << 1 << "falta el nombre";
    QTest::newRow("unknown parameter")
        << "postgresql://db.example/ledger?options=-csearch_path%3Dotro" << QString()
        << QStringList() << 1 << "no se admite el parámetro options";
    QTest::newRow("another kind of server")
        << "mysql://db.example/ledger" << QString() << QStringList() << 1 << "postgresql://";
}

void TestLedgerTool::whichLedger() {
    QFETCH(QString, environment);
    QFETCH(QString, config);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, output);
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString configHome = dir.filePath(QStringLiteral("config"));
    if (!config.isNull()) {
        QVERIFY(QDir().mkpath(configHome + QStringLiteral("/cobranzas")));
        QFile file(configHome + QStringLiteral("/cobranzas/ledger.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config.toUtf8());
    }
    const Run run = runTool(
        args + QStringList{QStringLiteral("where")}, {}, environment,
        {QStringLiteral("XDG_DATA_HOME=") + data, QStringLiteral("XDG_CONFIG_HOME=") + configHome});
    QCOMPARE(run.code, code);
    output.replace(QLatin1String("{data}"), data).replace(QLatin1String("{config}"), configHome);
    if (code == 0) {
        QCOMPARE(run.out, output + QLatin1Char('\n'));
    } else {
        QVERIFY2(run.err.contains(output), qPrintable(run.err));
        QVERIFY(!run.err.contains(QStringLiteral("secreto")));
    }
}

void TestLedgerTool::noCoreDumps_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    // Each waits: the tool for a password on its input, the workbench in its first message or
    // its window.
    QTest::newRow("ledger tool") << QStringLiteral(LEDGER_TOOL)
                                 << QStringList{"--database", "ledger.sqlite", "init", "--demo",
                                                "--password-stdin"};
    QTest::newRow("workbench") << QStringLiteral(WORKBENCH_PROGRAM) << QStringList{};
}

void TestLedgerTool::noCoreDumps() {
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    // Started with core files allowed.
    QTemporaryDir dir;
    QProcess tool;
    tool.setWorkingDirectory(dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LEDGER_DATABASE"), dir.filePath(QStringLiteral("x")));
    tool.setProcessEnvironment(environment);
    tool.setChildProcessModifier([] {
        const rlimit allowed{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &allowed);
    });
    tool.start(program, args);
    QVERIFY(tool.waitForStarted());
    QFile limits(QStringLiteral("/proc/%1/limits").arg(tool.processId()));
    const QRegularExpression noCore(QStringLiteral("Max core file size +0 +0 "));
    bool disabled = false;
    for (int attempt = 0; attempt < 200 && !disabled; ++attempt) {
        QTest::qWait(20);
        QVERIFY(limits.open(QIODevice::ReadOnly));
        disabled = noCore.match(QString::fromLatin1(limits.readAll())).hasMatch();
        limits.close();
    }
    tool.kill();
    tool.waitForFinished();
    QVERIFY2(disabled, "the program still allows core files");
}

void TestLedgerTool::disablingCoreDumps() {
    // What the tool and the workbench call first: no core, and no reading of the process by
    // another of the same user.
    const pid_t child = fork();
    if (child == 0) {
        process::disableCoreDumps();
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        _exit(prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 && core.rlim_max == 0 ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestLedgerTool::interruptAtHiddenPrompt_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("closed terminal") << int(SIGHUP);
    QTest::newRow("kill") << int(SIGTERM);
}

// A signal that ends the tool while it waits for a hidden password puts the terminal's echo back.
void TestLedgerTool::interruptAtHiddenPrompt() {
    QFETCH(int, signal);
    int master = -1;
    int terminal = -1;
    QCOMPARE(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    const auto closeBoth = qScopeGuard([&] {
        ::close(master);
        ::close(terminal);
    });
    QTemporaryDir dir;
    QProcess tool;
    tool.setChildProcessModifier([terminal] { dup2(terminal, STDIN_FILENO); });
    tool.start(QStringLiteral(LEDGER_TOOL),
               {QStringLiteral("--database"), dir.filePath(QStringLiteral("ledger.sqlite")),
                QStringLiteral("init"), QStringLiteral("--demo")});
    QVERIFY(tool.waitForStarted());
    termios settings{};
    // Echo off: the tool waits at the hidden prompt.
    QTRY_VERIFY(tcgetattr(terminal, &settings) == 0 && !(settings.c_lflag & ECHO));

    ::kill(pid_t(tool.processId()), signal);
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
    QCOMPARE(tcgetattr(terminal, &settings), 0);
    QVERIFY(settings.c_lflag & ECHO);
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestLedgerTool::listingOfADamagedLedgerFails() {
    QTemporaryDir dir;
    QString path;
    {
        LedgerFixture ledger(dir.path());
        path = ledger.settings.databasePath;
        for (const char* sql :
             {"INSERT INTO sessions (id, user_name, company_name, client_name, accepted, "
              "started_at) VALUES (1, 'Supervisor', 'Empresa Ejemplo', '', 1, 'ayer')",
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
              "INSERT INTO receipts (id, company_id, number, customer_id, receipt_date, amount, "
              "on_account, session_id, posted_at) SELECT i, 1, printf('0001-%08d', i), 1, "
              "'2026-12-01T00:00:00', 10000, 0, 1, 'ayer' FROM n",
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
              "INSERT INTO export_queue (receipt_id, queued_at) SELECT i, 'ayer' FROM n"})
            ledger.db->execute(QString::fromLatin1(sql));
    } // closing the last connection writes the log into the file

    const QStringList exports{QStringLiteral("--database"), path, QStringLiteral("exports")};
    const Run whole = runTool(exports);
    QCOMPARE(whole.code, 0);
    QCOMPARE(whole.out.count(QStringLiteral("pendiente")), 3000);

    // Damage the queue's pages after its first few, so that the listing meets one part way.
    QList<qint64> leaves;
    {
        ledger::Settings settings;
        settings.databasePath = path;
        ledger::Database db(settings, ledger::Database::OpenMode::ExistingLedger);
        QSqlQuery query(db.connection());
        QVERIFY(query.exec(QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'export_queue' "
                                          "AND pagetype = 'leaf' ORDER BY pageno")));
        while (query.next())
            leaves.append(query.value(0).toLongLong());
    }
    QVERIFY(leaves.size() > 6);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    constexpr qint64 page = 4096;
    for (qint64 at : leaves.mid(leaves.size() / 2)) {
        QVERIFY(file.seek((at - 1) * page));
        file.write(QByteArray(page, '\xff'));
    }
    file.close();

    const Run damaged = runTool(exports);
    QCOMPARE(damaged.code, 1);
    QVERIFY2(damaged.err.contains(QStringLiteral("No se pudo leer la base de datos")),
             qPrintable(damaged.err));
    QVERIFY2(!damaged.out.contains(QStringLiteral("pendiente")), qPrintable(damaged.out.left(200)));
}

void TestLedgerTool::initCutShortLeavesNoHalfLedger() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ledger.sqlite"));
    const QStringList init{QStringLiteral("--database"), path, QStringLiteral("init"),
                           QStringLiteral("--demo"), QStringLiteral("--password-stdin")};
    // Killed as soon as it has written its first file: the Supervisor's hash, made with the
    // production cost, is still to come.
    QProcess tool;
    tool.start(QStringLiteral(LEDGER_TOOL), init);
    tool.write("clave del supervisor\n");
    QVERIFY(tool.waitForBytesWritten(10000));
    QElapsedTimer waited;
    waited.start();
    while (QDir(dir.path()).isEmpty(QDir::Files | QDir::Hidden) && waited.elapsed() < 20000)
        QThread::usleep(200);
    tool.kill();
    tool.waitForFinished();
    if (tool.exitStatus() == QProcess::NormalExit)
        qWarning("the tool finished before it could be killed");

    // Either no ledger at all, which init then makes, or a complete one.
    if (QFile::exists(path)) {
        QCOMPARE(logOn(path, QStringLiteral("Supervisor"), QStringLiteral("clave del supervisor")),
                 com::True);
    } else {
        const Run again = runTool(init, "clave del supervisor\n");
        QVERIFY2(again.code == 0, qPrintable(again.err));
        QCOMPARE(logOn(path, QStringLiteral("Supervisor"), QStringLiteral("clave del supervisor")),
                 com::True);
    }
}

void TestLedgerTool::checkTellsAnIncompleteLedger_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("complete") << "complete" << 0 << "está completa";
    QTest::newRow("missing") << "missing" << 3 << "No existe la base";
    QTest::newRow("empty file") << "empty" << 3 << "no es una base completa";
    QTest::newRow("database without the schema") << "bare" << 3 << "no es una base completa";
    QTest::newRow("not a database") << "text" << 3 << "no es una base completa";
}

void TestLedgerTool::checkTellsAnIncompleteLedger() {
    QFETCH(QString, kind);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("ledger.sqlite"));
    QFile file(path);
    if (kind == QLatin1String("complete")) {
        path = demo_;
    } else if (kind == QLatin1String("empty") || kind == QLatin1String("text")) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("text"))
            file.write(QByteArray(4096, 'x'));
        file.close();
    } else if (kind == QLatin1String("bare")) {
        // What an init cut short left behind before: a database with no table of the ledger.
        ledger::Settings settings;
        settings.databasePath = path;
        ledger::Database(settings, ledger::Database::OpenMode::CreateFile)
            .execute(QStringLiteral("CREATE TABLE t (x INTEGER)"));
    }
    QByteArray before;
    if (kind != QLatin1String("complete") && file.exists()) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        before = file.readAll();
        file.close();
    }
    const Run run = runTool({QStringLiteral("--database"), path, QStringLiteral("check")});
    QCOMPARE(run.code, exitCode);
    QVERIFY2((run.out + run.err).contains(said), qPrintable(run.out + run.err));
    if (!before.isEmpty()) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
}

QTEST_GUILESS_MAIN(TestLedgerTool)
#include "tst_ledger_tool.moc"
