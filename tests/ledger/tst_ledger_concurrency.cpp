/*
 * Makes several helper processes work on one ledger at the same moment and then checks what they
 * printed against what the database holds. Each test builds its own ledger in a temporary folder,
 * starts the helpers on its path and waits until each has printed "ready". Only then does it send
 * "go", so that process start-up does not spread the attempts out. Two tests share runAtOnce() for
 * this and look at receipts and balances; the logon test keeps its own loop and compares answers
 * with the session log. The helpers must have ended before the tables are counted.
 */
#include "Authenticator.h"
#include "LedgerFixture.h"
#include "PasswordHash.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <set>
#include <vector>

using namespace ledgertest;

// Qt Test runs the private slots and pairs a test with the slot of the same name plus "_data", so
// the two must be renamed together. Fetched columns must match the added ones in name and type.
class TestLedgerConcurrency : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void concurrentPostersGetUniqueGapFreeNumbers_data();
    void concurrentPostersGetUniqueGapFreeNumbers();
    void anInvoiceIsNeverOverdrawn_data();
    void anInvoiceIsNeverOverdrawn();
    void parallelGuessesGetAtMostFiveChecks_data();
    void parallelGuessesGetAtMostFiveChecks();
};

namespace {

// The helper programs have to lie in the same folder as the test's own executable.
QString helperPath(const char* name) {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// Pads to eight digits, so 7 becomes "0001-00000007". Texts of equal length sort as their numbers
// do, which the sorted comparisons below rely on.
QString receiptNumber(int number) {
    return QStringLiteral("0001-%1").arg(number, 8, 10, QLatin1Char('0'));
}

// Starts one helper per argument list, lets them all go at once when each is ready, and gives
// what each printed, line by line.
std::vector<QStringList> runAtOnce(const QString& helper,
                                   const std::vector<QStringList>& argLists) {
    // A QProcess can be neither copied nor moved, hence the pointers. On an early return their
    // destructors kill the helpers that still run.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList& args : argLists) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(helper, args);
    }
    std::vector<QStringList> printed;
    for (auto& process : processes) {
        // Data may arrive in pieces, so this waits until a whole line is there. A helper silent
        // for 30 seconds ends the run with an empty result, which the callers notice by its size.
        while (!process->canReadLine())
            if (!process->waitForReadyRead(30000)) {
                qWarning("%s", process->readAllStandardError().constData());
                return {};
            }
        if (process->readLine() != QByteArray("ready\n"))
            return {};
    }
    // Nobody gets "go" before the loop above has seen the last "ready". write() only fills a
    // buffer while no event loop runs; the waits that follow push it out.
    for (auto& process : processes)
        process->write("go\n");
    for (auto& process : processes)
        process->waitForBytesWritten(10000);
    for (auto& process : processes) {
        // The exit code means something only after a normal exit, so the status is tested first.
        if (!process->waitForFinished(300000) || process->exitStatus() != QProcess::NormalExit ||
            process->exitCode() != 0) {
            qWarning("%s", process->readAllStandardError().constData());
            return {};
        }
        // "ready" was read before, so only results remain. Skipping empty parts drops the one
        // after the final line break, which would spoil the callers' counts.
        printed.push_back(QString::fromUtf8(process->readAllStandardOutput())
                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    }
    return printed;
}

} // namespace

void TestLedgerConcurrency::concurrentPostersGetUniqueGapFreeNumbers_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<int>("processes");
    QTest::addColumn<int>("perProcess");
    // The engine is already the first value of the row; these fill the other two columns, for 400
    // receipts here and 2400 in the next row.
    row(Engine::SQLite, "2 x 200") << 2 << 200;
    row(Engine::PostgreSQL, "8 x 300") << 8 << 300;
}

void TestLedgerConcurrency::concurrentPostersGetUniqueGapFreeNumbers() {
    QFETCH(Engine, engine);
    QFETCH(int, processes);
    QFETCH(int, perProcess);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    // Four invoices paid in turn, so that the posters also meet on the invoices they settle.
    const QStringList invoices = {QStringLiteral("0001-00099990"), QStringLiteral("0001-00099991"),
                                  QStringLiteral("0001-00099992"), QStringLiteral("0001-00099993")};
    // A million each is far more than the at most 2400 pesos paid in total, so no receipt is
    // refused for lack of balance.
    for (const QString& invoice : invoices)
        ledger.addInvoice(company, QStringLiteral("C0001"), invoice, pesos(1000000));

    std::vector<QStringList> argLists;
    for (int i = 0; i < processes; ++i)
        argLists.push_back(QStringList{ledger.settings.databasePath, QString::number(perProcess)} +
                           invoices);
    const std::vector<QStringList> printed = runAtOnce(helperPath("ledger_entry_helper"), argLists);
    QCOMPARE(int(printed.size()), processes);
    QStringList numbers;
    // A refusal is a printed line too, so the line count alone proves no success; the comparison
    // with the expected numbers does.
    for (const QStringList& given : printed) {
        QCOMPARE(given.size(), perProcess);
        numbers += given;
    }
    // The first did not get one block of numbers: the posters entered at the same time.
    if (printed.front().last() == receiptNumber(perProcess))
        qWarning("the processes did not overlap; the numbers were still checked");

    const int total = processes * perProcess;
    // The set drops duplicates and sorts. An unchanged size means that the numbers are unique, and
    // walking them from 1 upwards shows that none is skipped: with 2 x 200, 0001-00000001 to
    // 0001-00000400.
    std::set<QString> unique(numbers.begin(), numbers.end());
    QCOMPARE(int(unique.size()), total);
    int expected = 1;
    for (const QString& number : unique)
        QCOMPARE(number, receiptNumber(expected++));

    // No receipt exists beyond those printed, and the counter stands at the last number given out.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM receipts")), qint64(total));
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT MAX(last_number) FROM receipt_counters")),
             qint64(total));
    // Every invoice's balance is its amount less what the lines paid of it.
    QCOMPARE(ledger.scalar(QStringLiteral(
                 "SELECT COUNT(*) FROM invoices i WHERE i.open_amount <> i.amount - (SELECT "
                 "COALESCE(SUM(l.amount), 0) FROM receipt_lines l WHERE l.invoice_id = i.id)")),
             qint64(0));
    // One peso per receipt, summed over the four invoices: 2 x 200 receipts must have taken
    // exactly 400 pesos.
    qint64 paid = 0;
    for (const QString& invoice : invoices)
        paid += pesos(1000000) - ledger.openAmount(QStringLiteral("FAC"), invoice);
    QCOMPARE(paid, pesos(total));
}

void TestLedgerConcurrency::anInvoiceIsNeverOverdrawn_data() {
    engineRows();
}

// Of 24 tries for one peso each, five can succeed and 19 must be refused.
void TestLedgerConcurrency::anInvoiceIsNeverOverdrawn() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    // Eight desks try to pay 1,00 of a 5,00 invoice three times each.
    const QString invoice = QStringLiteral("0001-00099998");
    ledger.addInvoice(company, QStringLiteral("C0001"), invoice, pesos(5));
    const std::vector<QStringList> printed = runAtOnce(
        helperPath("ledger_entry_helper"),
        std::vector<QStringList>(8, {ledger.settings.databasePath, QStringLiteral("3"), invoice}));
    QCOMPARE(int(printed.size()), 8);
    QStringList entered;
    for (const QStringList& given : printed)
        for (const QString& line : given) {
            // A leading hyphen marks a refusal. Payments are whole pesos from a balance of five,
            // so the balance named in it can only be 0,00.
            if (line.startsWith(QLatin1Char('-')))
                QCOMPARE(line, QStringLiteral("-El saldo del comprobante FAC %1 (0,00) no cubre "
                                              "1,00.")
                                   .arg(invoice));
            else
                entered << line;
        }
    // Which process got which number is open, so they are sorted first. Finding exactly 1 to 5
    // also shows that refusals used up no number.
    entered.sort();
    QCOMPARE(entered, (QStringList{receiptNumber(1), receiptNumber(2), receiptNumber(3),
                                   receiptNumber(4), receiptNumber(5)}));
    QCOMPARE(ledger.openAmount(QStringLiteral("FAC"), invoice), qint64(0));
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM receipts")), qint64(5));
}

void TestLedgerConcurrency::parallelGuessesGetAtMostFiveChecks_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("rightPasswordAmong");
    for (Engine engine : engines()) {
        row(engine, "right password among the guesses") << true;
        row(engine, "guesses only") << false;
    }
}

void TestLedgerConcurrency::parallelGuessesGetAtMostFiveChecks() {
    QFETCH(Engine, engine);
    QFETCH(bool, rightPasswordAmong);
    LEDGER_REQUIRE_ENGINE(engine);
    constexpr int attempts = 20;
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    // A hash that takes a while to check, so that the attempts overlap as real ones do.
    const ledger::HashCost slow{3, 16u << 20};
    // Replaces the fixture's cheap hash before a helper starts. The password itself stays the
    // same, so the right one is still accepted.
    QSqlQuery rehash(ledger.db->connection());
    rehash.prepare(QStringLiteral("UPDATE users SET password_hash = ? WHERE name = 'Supervisor'"));
    rehash.bindValue(0, QString::fromLatin1(ledger::PasswordHash::hash(password, slow)));
    QVERIFY(rehash.exec());

    const QString helper = QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral("ledger_logon_helper"));
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < attempts; ++i) {
        // With 20 attempts the right password goes to number 10, counted from 0.
        processes.push_back(std::make_unique<QProcess>());
        // Guesses, and in one row the right password somewhere in the middle.
        processes.back()->start(helper, {ledger.settings.databasePath, QStringLiteral("Supervisor"),
                                         rightPasswordAmong && i == attempts / 2
                                             ? password
                                             : QStringLiteral("guess-%1").arg(i)});
    }
    for (auto& process : processes) {
        while (!process->canReadLine())
            QVERIFY2(process->waitForReadyRead(30000), process->readAllStandardError().constData());
        QCOMPARE(process->readLine(), QByteArray("ready\n"));
    }
    for (auto& process : processes)
        process->write("go\n");
    for (auto& process : processes)
        QVERIFY(process->waitForBytesWritten(10000));
    int checked = 0, accepted = 0;
    for (auto& process : processes) {
        QVERIFY(process->waitForFinished(60000));
        const QString answer = QString::fromUtf8(process->readAllStandardOutput()).trimmed();
        // An acceptance and a wrong-credentials answer each stand for one password check, a
        // lock-out for none. Five wrong answers and 15 lock-outs give checked = 5.
        if (answer == QLatin1String("accepted"))
            ++accepted;
        else if (answer != ledger::Authenticator::lockedOut)
            QCOMPARE(answer, ledger::Authenticator::wrongCredentials);
        if (answer != ledger::Authenticator::lockedOut)
            ++checked;
    }
    // One process at most has the right password, and the lock-out may come before its turn.
    QVERIFY(accepted <= 1);

    // The attempts refused outright left nothing in the session log.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM sessions s JOIN users u ON "
                                          "u.id = s.user_id WHERE u.name = 'Supervisor'")),
             qint64(checked));
    // At most five checks; the right password, when it comes among them, starts the count
    // again, and then five more guesses may come after it.
    const int allowed = accepted == 0 ? 5 : 10;
    // The 10 is four wrong guesses, the right password, then five more wrong ones.
    QVERIFY2(checked <= allowed, qPrintable(QStringLiteral("%1 password checks").arg(checked)));
    if (!rightPasswordAmong) {
        // Counted exactly: neither a lost count nor one too many.
        QCOMPARE(checked, 5);
        QCOMPARE(ledger.scalar(QStringLiteral("SELECT MAX(failures) FROM logon_failures")),
                 qint64(5));
    }
}

QTEST_GUILESS_MAIN(TestLedgerConcurrency)
#include "tst_ledger_concurrency.moc"
