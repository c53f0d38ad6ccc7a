// bench_ledger [--invoices N]... [--receipts N] [--runs N] [--posters N] [--per-poster N]
//              [--engine sqlite|postgresql|both] [--server URI]
//
// Enters one batch of receipts (3 lines and 2 funds lines each, one IngresarRecibo call) against
// ledgers of several sizes of open invoices, and prints the time of the batch and of one receipt.
// The receipts pay invoices spread over the whole ledger, so that a cost that grows with the
// ledger's size shows in the per-receipt figure. Then several posters at once (threads, each
// with its own session and connection) enter one receipt per batch, as desks do.
//
// Each engine's rows come side by side: SQLite in a temporary folder, PostgreSQL in databases
// made for the run on the server that --server names (or LEDGER_TEST_POSTGRES), and dropped
// afterwards; scripts/with-postgres.sh runs the bench with a throwaway server. Beside SQLite's
// batch, the same batch written straight through SQLite's C API (each invoice looked up and
// updated, every row inserted) on the same ledger: what the batch costs at the least.
#include "Administration.h"
#include "CommandLine.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "ReceiptComponent.h"
#include "SessionComponent.h"
#include "SqliteReference.h"
#include "Structures.h"
#include "com/ComError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <limits>
#include <memory>
#include <thread>

namespace {

// The reference batch in SqliteReference.cpp has the same number as a constant of its own; the two
// must agree, or it looks up customers that do not match the invoices' owners.
constexpr int customers = 1000;
constexpr ledger::Money peso = ledger::unitsPerPeso;
// Used both to fill a ledger and to log on to it, so the two sides always agree.
const QString company = QStringLiteral("Empresa de Prueba");
const QString password = QStringLiteral("clave-de-medicion");

// Invoice 7 becomes 0001-00000007. The reference batch builds the same text to find the invoices,
// so both forms must change together. Eight digits are enough for the largest ledger allowed,
// whose last index is 99,999,999.
QString invoiceNumber(qint64 i) {
    return QStringLiteral("0001-%1").arg(i, 8, 10, QLatin1Char('0'));
}

// Adds up the processor time of all threads of the process, so it can exceed the elapsed time when
// several work at once. Work done in a database server's own processes is not in it.
qint64 cpuNanos() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QString customerCode(qint64 c) {
    return QStringLiteral("C%1").arg(c, 5, 10, QLatin1Char('0'));
}

// Invoices come in groups of three of one customer; group g belongs to customer g % customers.
void createLedger(const ledger::Settings& settings, qint64 invoices) {
    // The same open mode serves both engines: the settings' databasePath names either a file or a
    // database on the server.
    ledger::Database db(settings, ledger::Database::OpenMode::CreateFile);
    ledger::WriteTransaction transaction(db);
    db.createSchema();
    ledger::Administration admin(db);
    const qint64 companyId = admin.addCompany(company);
    // Position c holds the id of customer c, which lets the invoices below find their customer by
    // arithmetic instead of a query.
    std::vector<qint64> customerIds;
    for (int c = 0; c < customers; ++c)
        customerIds.push_back(
            admin.addCustomer(companyId, customerCode(c), QStringLiteral("Cliente")));
    const QDate day(2026, 11, 1);
    // Invoices 0 to 2 go to customer 0 and 3 to 5 to customer 1; invoice 3000 is back at customer
    // 0, since 3000 / 3 = 1000 and 1000 % 1000 = 0. Each starts with its full 1000 pesos open, of
    // which a payment takes 100.
    for (qint64 i = 0; i < invoices; ++i)
        admin.addInvoice(companyId, customerIds[std::size_t((i / 3) % customers)],
                         QStringLiteral("FAC"), invoiceNumber(i), day, 1000 * peso, 1000 * peso);
    // The user that logOn names; its name there must stay the same as here.
    admin.addUser(QStringLiteral("Medidor"), password, {company});
    transaction.commit();
}

// Where one measurement's ledger lives: a file in a folder of its own, or a database of its own
// on the server, dropped when done.
class BenchLedger {
public:
    // An empty server selects the file. Otherwise the database name joins the process id and the
    // caller's number, as in bench_ledger_4711_2, so that neither two ledgers of one run nor two
    // runs on one machine collide. The name holds only letters, digits and underscores and can
    // stand unquoted in the SQL.
    BenchLedger(const QString& server, int number) {
        if (server.isEmpty()) {
            settings.databasePath = QDir(dir_.path()).filePath(QStringLiteral("bench.sqlite"));
        } else {
            server_ = ledger::DatabaseLocation::parse(server);
            name_ = QStringLiteral("bench_ledger_%1_%2")
                        .arg(QCoreApplication::applicationPid())
                        .arg(number);
            administer(QStringLiteral("CREATE DATABASE %1").arg(name_));
            settings.databasePath = server_.withDatabase(name_).display();
        }
        // Applies to both engines, so that hashing weighs as little as possible on adding the user
        // and logging on.
        settings.hashCost = ledger::HashCost::minimum();
    }
    // An empty name means a file, which goes with its temporary folder. FORCE ends connections
    // still open to the database, which would otherwise make PostgreSQL refuse the drop.
    ~BenchLedger() {
        if (!name_.isEmpty())
            administer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
    }
    // Not copyable, because each object drops its database when it ends and two copies would share
    // one.
    BenchLedger(const BenchLedger&) = delete;
    BenchLedger& operator=(const BenchLedger&) = delete;

    ledger::Settings settings;

private:
    // Runs one statement on a connection of its own to the database that the server URI names, not
    // to the bench database: PostgreSQL cannot drop the database a connection is using.
    void administer(const QString& sql) {
        const QString connection = QStringLiteral("bench-admin");
        {
            // The inner block ends the query and the database handle before removeDatabase; Qt
            // wants no object still using a connection when it is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            server_.configure(db);
            QSqlQuery query(db);
            // If the open fails the query is not tried and the connection's error is reported; if
            // the statement fails, the query's error is.
            if (!db.open() || !query.exec(sql))
                throw com::ComError(QStringLiteral("%1: %2").arg(
                    sql, (db.isOpen() ? query.lastError() : db.lastError()).text()));
        }
        QSqlDatabase::removeDatabase(connection);
    }
    QTemporaryDir dir_;
    ledger::DatabaseLocation server_;
    QString name_;
};

// The four record sets of one IngresarRecibo call. They start without rows and are tied together
// by the receipt id in the first field of each.
struct Input {
    std::shared_ptr<ado::Recordset> header = ledger::Structures::receiptHeader();
    std::shared_ptr<ado::Recordset> lines = ledger::Structures::receiptLines();
    std::shared_ptr<ado::Recordset> funds = ledger::Structures::fundsHeader();
    std::shared_ptr<ado::Recordset> fundsLines = ledger::Structures::fundsLines();
};

// Fills the fields by position, so the values must come in the order of the structure's fields.
// The new row is the last one, hence RecordCount() - 1.
void addRow(ado::Recordset& rs, std::initializer_list<ado::FieldValue> values) {
    rs.AddNew();
    const int row = rs.RecordCount() - 1;
    int field = 0;
    for (const ado::FieldValue& value : values)
        rs.setValueAt(row, field++, value);
}

// `receipts` receipts paying groups of invoices spread over the ledger; `first` shifts them, so
// that posters at once pay invoices of their own.
Input makeInput(int receipts, qint64 invoices, qint64 first = 0) {
    // With first at 0 this picks the same groups as the reference batch, so both pay the same
    // invoices. For 30000 invoices and 10000 receipts there are 10000 groups and the stride is 1;
    // for 1,000,000 invoices the stride is 33.
    Input in;
    const qint64 groups = invoices / 3;
    const qint64 stride = std::max<qint64>(1, groups / receipts);
    const ado::DateTime date{2026, 12, 1, 0, 0, 0, 0};
    for (int r = 0; r < receipts; ++r) {
        // Wraps round at the last group, so a shifted start stays within the ledger.
        const qint64 group = (first + r * stride) % groups;
        const std::int64_t id = r + 1;
        // The amounts have to be changed together: the header's 300 equals three lines of 100, the
        // funds row of 300, and its lines of 120 and 180.
        addRow(*in.header, {id, date, customerCode(group % customers), ado::Currency{300 * peso},
                            ado::FieldValue::null()});
        for (int l = 0; l < 3; ++l)
            addRow(*in.lines, {id, l + 1, QStringLiteral("FAC"), invoiceNumber(group * 3 + l),
                               ado::Currency{100 * peso}});
        addRow(*in.funds, {id, QStringLiteral("CAJA"), ado::Currency{300 * peso}});
        addRow(*in.fundsLines,
               {id, 1, QStringLiteral("EFE"), ado::FieldValue::null(), ado::FieldValue::null(),
                ado::FieldValue::null(), ado::Currency{120 * peso}});
        addRow(*in.fundsLines, {id, 2, QStringLiteral("CHQ"), QStringLiteral("Banco"),
                                QStringLiteral("12345678"), date, ado::Currency{180 * peso}});
    }
    return in;
}

// Turns a refused log-on into an exception that carries the text from LogOnUser, so callers only
// ever get a session that is logged on.
std::shared_ptr<ledger::SessionComponent> logOn(const ledger::Settings& settings) {
    auto session = std::make_shared<ledger::SessionComponent>(settings);
    QString message;
    if (session->LogOnUser(QStringLiteral("Medidor"), password, company, QStringLiteral("bench"),
                           message) != com::True)
        throw com::ComError(message);
    return session;
}

// An empty failure means that no poster raised an error.
struct PostersResult {
    double seconds = 0;
    qint64 entered = 0;
    QString failure;
};

// `posters` threads at once, each with its own session, entering `perPoster` batches of one
// receipt; they start together once every one has logged on.
PostersResult runPosters(const ledger::Settings& settings, qint64 invoices, int posters,
                         int perPoster) {
    // The two flags form the start gate: each poster raises ready and waits for go, and this
    // thread sets go only when all have reported.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<qint64> entered{0};
    // Sized before the threads start and never resized, so each poster writes to its own element
    // without a lock.
    std::vector<QString> failures(static_cast<std::size_t>(posters));
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back([&, p] {
            // Holds the whole work of the thread, because an exception that leaves a std::thread's
            // function ends the process.
            try {
                const auto session = logOn(settings);
                std::vector<Input> inputs;
                // Each poster pays invoices of its own, a whole stretch of the ledger apart.
                const qint64 first = (invoices / 3) / posters * p;
                // All inputs are built before the gate, outside the measured time. With 30000
                // invoices and 8 posters a stretch is 1250 groups: poster 3 starts at group 3750
                // and its 250 receipts take groups 3750 to 3999.
                for (int r = 0; r < perPoster; ++r)
                    inputs.push_back(makeInput(1, invoices, first + r));
                ++ready;
                while (!go)
                    std::this_thread::yield();
                // Each poster has a component of its own as well as its own session; only the
                // counters and flags are shared.
                ledger::ReceiptComponent component;
                // One call for each input, so every receipt is a batch of its own. The numbers
                // returned are summed across the threads in an atomic.
                for (Input& in : inputs) {
                    com::Variant result = com::Variant::nothing();
                    entered += component
                                   .IngresarRecibo(session, in.header, in.lines, in.funds,
                                                   in.fundsLines, com::False, com::False, result)
                                   .toInt64();
                }
            } catch (const com::ComError& error) {
                failures[std::size_t(p)] = error.description();
                // Counted as ready on failure too; otherwise a poster that could not log on would
                // leave the starting thread waiting forever. A poster that fails after the start
                // counts twice, but by then nobody reads the count.
                ++ready;
            }
        });
    while (ready < posters)
        std::this_thread::yield();
    QElapsedTimer timer;
    // Started just before the gate opens, so that no poster can work before the clock runs.
    timer.start();
    go = true;
    // The total and the failures are read only after every thread has ended.
    for (std::thread& thread : threads)
        thread.join();
    PostersResult result{timer.nsecsElapsed() / 1e9, entered, {}};
    // If several posters failed, the last one in order supplies the message; the others are not
    // reported.
    for (const QString& failure : failures)
        if (!failure.isEmpty())
            result.failure = failure;
    return result;
}

// Reads the first column of the first row through a connection of its own, opened and closed
// within the call.
qint64 scalar(const ledger::Settings& settings, const QString& sql) {
    ledger::Database db(settings, ledger::Database::OpenMode::ExistingLedger);
    QSqlQuery query(db.connection());
    if (!query.exec(sql) || !query.next())
        throw com::ComError(query.lastError().text());
    return query.value(0).toLongLong();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    bench::CommandLine commandLine(
        QStringLiteral("One batch of receipts against ledgers of several sizes, on SQLite (beside "
                       "the same batch through SQLite's C API) and PostgreSQL, then several "
                       "posters at once."));
    const QCommandLineOption invoicesOption(
        QStringLiteral("invoices"),
        QStringLiteral("Open invoices of a ledger; repeat for several (default 30000, 100000 and "
                       "1000000)."),
        QStringLiteral("n"));
    const QCommandLineOption receiptsOption(
        QStringLiteral("receipts"), QStringLiteral("Receipts in the batch (default 10000)."),
        QStringLiteral("n"));
    const QCommandLineOption runsOption(
        QStringLiteral("runs"), QStringLiteral("Batches per ledger, best kept (default 3)."),
        QStringLiteral("n"));
    const QCommandLineOption postersOption(QStringLiteral("posters"),
                                           QStringLiteral("Posters at once (default 8)."),
                                           QStringLiteral("n"));
    const QCommandLineOption perPosterOption(
        QStringLiteral("per-poster"), QStringLiteral("Receipts of each poster (default 250)."),
        QStringLiteral("n"));
    const QCommandLineOption engineOption(
        QStringLiteral("engine"),
        QStringLiteral("sqlite, postgresql or both (default both; PostgreSQL only with a "
                       "server)."),
        QStringLiteral("engine"), QStringLiteral("both"));
    const QCommandLineOption serverOption(
        QStringLiteral("server"),
        QStringLiteral("PostgreSQL server URI (default: LEDGER_TEST_POSTGRES)."),
        QStringLiteral("uri"));
    for (const QCommandLineOption& option :
         {invoicesOption, receiptsOption, runsOption, postersOption, perPosterOption, engineOption,
          serverOption})
        commandLine.addOption(option);
    commandLine.process(app);

    std::vector<qint64> sizes;
    for (const QString& value : commandLine.values(invoicesOption)) {
        const auto invoices = bench::parseCount(value, 1, 100'000'000);
        // The value is dereferenced right below, which relies on usageError not returning.
        if (!invoices)
            commandLine.usageError(QStringLiteral("--invoices: not a count: %1").arg(value));
        sizes.push_back(*invoices);
    }
    // All the upper limits fit an int, so the narrowing of the counts loses nothing.
    const int receipts = int(commandLine.count(receiptsOption, 10000, 1, 10'000'000));
    const int runs = int(commandLine.count(runsOption, 3, 1, 1000));
    const int posters = int(commandLine.count(postersOption, 8, 1, 1000));
    const int perPoster = int(commandLine.count(perPosterOption, 250, 1, 1'000'000));
    const QString engine = commandLine.value(engineOption);
    if (engine != QLatin1String("sqlite") && engine != QLatin1String("postgresql") &&
        engine != QLatin1String("both"))
        commandLine.usageError(
            QStringLiteral("--engine: not sqlite, postgresql or both: %1").arg(engine));
    // The option wins over the environment variable, even when it is given as an empty text;
    // PostgreSQL is then left out.
    const QString server = commandLine.isSet(serverOption)
                               ? commandLine.value(serverOption)
                               : qEnvironmentVariable("LEDGER_TEST_POSTGRES");
    // The engines measured, each with its server ("" for SQLite's file).
    std::vector<std::pair<QString, QString>> engines;
    // "both" passes this test and the next one and so adds both engines, SQLite first, which is
    // also the order of the rows printed.
    if (engine != QLatin1String("postgresql"))
        engines.emplace_back(QStringLiteral("sqlite"), QString());
    if (engine != QLatin1String("sqlite")) {
        if (server.isEmpty())
            out << "postgresql: not measured, no server (--server URI or LEDGER_TEST_POSTGRES; "
                   "scripts/with-postgres.sh starts one)\n";
        else
            engines.emplace_back(QStringLiteral("postgresql"), server);
    }
    if (sizes.empty())
        sizes = {30000, 100000, 1000000};

    out << "One batch of " << receipts
        << " receipts (3 lines and 2 funds lines each) in one IngresarRecibo call\n"
        << "best of " << runs << " batches; cpu = this process's processor time\n"
        << "open invoices   engine       build ledger (s)   batch (s)   cpu (s)   per receipt (us)"
           "   receipts/s   SQLite C API (s)   batch / C API\n"
        << Qt::flush;
    // Runs on through both halves of the program, so every ledger gets a number, and with it a
    // database name, of its own.
    int number = 0;
    try {
        for (qint64 invoices : sizes) {
            // Each receipt needs three invoices of its own. With 10000 receipts a ledger of 29999
            // is skipped and one of 30000 is measured. This also keeps the number of receipts
            // within the number of groups, so a batch pays no invoice twice.
            if (invoices < qint64(receipts) * 3) {
                out << invoices << ": too few invoices for " << receipts << " receipts\n";
                continue;
            }
            for (const auto& [name, where] : engines) {
                // Declared first in the turn and so destroyed last: the session below is gone
                // before the file or database is removed.
                BenchLedger place(where, ++number);
                const ledger::Settings& settings = place.settings;
                QElapsedTimer timer;
                timer.start();
                createLedger(settings, invoices);
                const double buildSeconds = timer.nsecsElapsed() / 1e9;

                // Logging on and building the input are kept out of both the build time and the
                // batch time.
                const auto session = logOn(settings);
                Input in = makeInput(receipts, invoices);

                // The best of a few batches, each paying the same invoices again: on a busy
                // machine the fastest run is the one least disturbed.
                qint64 bestWall = std::numeric_limits<qint64>::max();
                // The two minima are kept separately, so the best processor time may come from
                // another run than the best elapsed time.
                qint64 bestCpu = bestWall;
                for (int run = 0; run < runs; ++run) {
                    // Made anew for each run before the clocks are read, so that no state of an
                    // earlier batch carries over through them.
                    ledger::ReceiptComponent component;
                    com::Variant result = com::Variant::nothing();
                    const qint64 cpuBefore = cpuNanos();
                    timer.restart();
                    const com::Variant entered =
                        component.IngresarRecibo(session, in.header, in.lines, in.funds,
                                                 in.fundsLines, com::True, com::False, result);
                    bestWall = std::min(bestWall, timer.nsecsElapsed());
                    bestCpu = std::min(bestCpu, cpuNanos() - cpuBefore);
                    // A batch that entered fewer receipts would look fast, so it ends the bench
                    // instead. The message takes the field at index 3 of the first row of the
                    // result.
                    if (entered.toInt64() != receipts)
                        throw com::ComError(
                            QStringLiteral("only %1 receipts entered: %2")
                                .arg(entered.toInt64())
                                .arg(ado::toRecordset(result)->valueAt(0, 3).toText()));
                }
                // Blank columns for an engine without a reference batch, kept as wide as the
                // figures that replace them for SQLite.
                QString reference = QStringLiteral("               -               -");
                if (where.isEmpty()) {
                    double best = std::numeric_limits<double>::infinity();
                    // Runs on the same file after the component's batches. The run index goes in
                    // as the round, so that the receipt numbers of the repetitions differ.
                    for (int run = 0; run < runs; ++run)
                        best = std::min(best, bench::sqliteLookupAndUpdate(
                                                  settings.databasePath, receipts, invoices, run));
                    // The last figure is how many times longer the component took: 0.9 s against
                    // 0.3 s prints 3.00.
                    reference = QString::asprintf("%16.3f   %13.2f", best, bestWall / 1e9 / best);
                }
                // The times are in nanoseconds: a best batch of 2,000,000,000 for 10000 receipts
                // prints as 2.000 s, 200.0 us per receipt and 5000 receipts a second.
                out << QString::asprintf("%13lld   %-10s   %16.2f   %9.3f   %7.3f   %16.1f   "
                                         "%10.0f   %s\n",
                                         invoices, qPrintable(name), buildSeconds, bestWall / 1e9,
                                         bestCpu / 1e9, bestWall / 1e3 / receipts,
                                         receipts / (bestWall / 1e9), qPrintable(reference))
                    << Qt::flush;
            }
        }

        // The posters are measured on the first size only, 30000 by default.
        const qint64 invoices = sizes.front();
        out << "\n"
            << posters << " posters at once, " << perPoster
            << " receipts each, one receipt per batch (one transaction each), ledger of "
            << invoices << " open invoices\n"
            << "engine       wall (s)   receipts/s   numbers 1.." << posters * perPoster
            << " gap-free\n"
            << Qt::flush;
        for (const auto& [name, where] : engines) {
            BenchLedger place(where, ++number);
            // A ledger of its own, because the check below needs the receipt numbering to start
            // fresh and no receipts from the batches above.
            createLedger(place.settings, invoices);
            const PostersResult result = runPosters(place.settings, invoices, posters, perPoster);
            if (!result.failure.isEmpty())
                throw com::ComError(result.failure);
            const qint64 total = qint64(posters) * perPoster;
            // Together the three tests prove the numbers are 1 to total. With 8 posters of 250,
            // 2000 receipts must be entered, 2000 different numbers stored and the counter must
            // stand at 2000; a number taken but not stored would leave it at 2001.
            const bool gapFree =
                result.entered == total &&
                scalar(place.settings, QStringLiteral("SELECT COUNT(DISTINCT number) FROM "
                                                      "receipts")) == total &&
                scalar(place.settings, QStringLiteral("SELECT MAX(last_number) FROM "
                                                      "receipt_counters")) == total;
            out << QString::asprintf("%-10s   %8.2f   %10.0f   %s\n", qPrintable(name),
                                     result.seconds, result.entered / result.seconds,
                                     gapFree ? "yes" : "NO")
                << Qt::flush;
            // Checked after the row is printed, so the figures of the failing engine are still
            // seen. Returning from here also removes its ledger.
            if (!gapFree)
                return 1;
        }
    } catch (const com::ComError& error) {
        // Errors raised on this thread while measuring end up here, including those of the
        // posters, which are thrown again above. The ledger in use has already been removed as the
        // exception left its block.
        out << "failed: " << error.description() << '\n';
        return 1;
    }
    return 0;
}
