#include "LedgerFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <set>

using namespace ledgertest;

class TestLedgerConcurrency : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoProcessesGetUniqueGapFreeNumbers();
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

QTEST_GUILESS_MAIN(TestLedgerConcurrency)
#include "tst_ledger_concurrency.moc"
