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

class TestLedgerConcurrency : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoProcessesGetUniqueGapFreeNumbers();
    void parallelGuessesGetAtMostFiveChecks_data();
    void parallelGuessesGetAtMostFiveChecks();
};

void TestLedgerConcurrency::twoProcessesGetUniqueGapFreeNumbers() {
    constexpr int perProcess = 200;
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path());
    ledger.addInvoice(company, QStringLiteral("C0001"), QStringLiteral("0001-00099999"),
                      pesos(1000000));
    ledger.db.reset(); // the helpers are the only writers

    const QString helper = QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral("ledger_entry_helper"));
    QVERIFY2(QFile::exists(helper), qPrintable(helper));
    QProcess first, second;
    for (QProcess* process : {&first, &second})
        process->start(helper, {ledger.settings.databasePath, QString::number(perProcess)});
    // Both have logged on before either enters anything.
    for (QProcess* process : {&first, &second}) {
        while (!process->canReadLine())
            QVERIFY2(process->waitForReadyRead(30000), process->readAllStandardError().constData());
        QCOMPARE(process->readLine(), QByteArray("ready\n"));
    }
    for (QProcess* process : {&first, &second})
        process->write("go\n");
    for (QProcess* process : {&first, &second})
        QVERIFY(process->waitForBytesWritten(10000));
    QStringList numbers;
    QStringList firstNumbers;
    for (QProcess* process : {&first, &second}) {
        QVERIFY(process->waitForFinished(120000));
        QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
                 process->readAllStandardError().constData());
        const QStringList given = QString::fromUtf8(process->readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(given.size(), perProcess);
        if (firstNumbers.isEmpty())
            firstNumbers = given;
        numbers += given;
    }

    // The two entered at the same time: the first did not get one block of numbers.
    if (firstNumbers.last() == QStringLiteral("0001-%1").arg(perProcess, 8, 10, QLatin1Char('0')) ||
        firstNumbers.first() ==
            QStringLiteral("0001-%1").arg(perProcess + 1, 8, 10, QLatin1Char('0')))
        qWarning("the two processes did not overlap; the numbers were still checked");

    std::set<QString> unique(numbers.begin(), numbers.end());
    QCOMPARE(int(unique.size()), 2 * perProcess);
    int expected = 1;
    for (const QString& number : unique)
        QCOMPARE(number, QStringLiteral("0001-%1").arg(expected++, 8, 10, QLatin1Char('0')));

    ledger.db = std::make_unique<ledger::Database>(ledger.settings,
                                                   ledger::Database::OpenMode::ExistingLedger);
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM receipts")),
             qint64(2 * perProcess));
    QCOMPARE(ledger.openAmount(QStringLiteral("FAC"), QStringLiteral("0001-00099999")),
             pesos(1000000 - 2 * perProcess));
}

void TestLedgerConcurrency::parallelGuessesGetAtMostFiveChecks_data() {
    engineRows();
}

void TestLedgerConcurrency::parallelGuessesGetAtMostFiveChecks() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    constexpr int attempts = 20;
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    // A hash that takes a while to check, so that the attempts overlap as real ones do.
    const ledger::HashCost slow{3, 16u << 20};
    QSqlQuery rehash(ledger.db->connection());
    rehash.prepare(QStringLiteral("UPDATE users SET password_hash = ? WHERE name = 'Supervisor'"));
    rehash.bindValue(0, QString::fromLatin1(ledger::PasswordHash::hash(password, slow)));
    QVERIFY(rehash.exec());
    ledger.db.reset();

    const QString helper = QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral("ledger_logon_helper"));
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < attempts; ++i) {
        processes.push_back(std::make_unique<QProcess>());
        // Nineteen guesses and the right password, the latter somewhere in the middle.
        processes.back()->start(helper,
                                {ledger.settings.databasePath, QStringLiteral("Supervisor"),
                                 i == attempts / 2 ? password : QStringLiteral("guess-%1").arg(i)});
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
        if (answer == QLatin1String("accepted"))
            ++accepted;
        else if (answer != ledger::Authenticator::lockedOut)
            QCOMPARE(answer, ledger::Authenticator::wrongCredentials);
        if (answer != ledger::Authenticator::lockedOut)
            ++checked;
    }
    QVERIFY2(checked <= 5, qPrintable(QStringLiteral("%1 password checks").arg(checked)));
    QVERIFY(accepted <= 1);

    // The attempts refused outright left nothing in the session log.
    ledger.db = std::make_unique<ledger::Database>(ledger.settings,
                                                   ledger::Database::OpenMode::ExistingLedger);
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM sessions s JOIN users u ON "
                                          "u.id = s.user_id WHERE u.name = 'Supervisor'")),
             qint64(checked));
}

QTEST_GUILESS_MAIN(TestLedgerConcurrency)
#include "tst_ledger_concurrency.moc"
