// The workbench program before its window: --help and --version need no display, and a start
// without any display ends with one line and exit code 1.
#include <QProcess>
#include <QTest>

// Each data row launches the real workbench binary as a child process and checks its exit code,
// standard output and standard error.
class TestWorkbenchStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startWithoutDisplay_data();
    void startWithoutDisplay();
};

void TestWorkbenchStart::startWithoutDisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("outStart");
    QTest::addColumn<QByteArray>("errorStart");
    QTest::newRow("help") << QStringList{"--help"} << QString() << 0 << QByteArray("Uso: workbench")
                          << QByteArray();
    QTest::newRow("-h") << QStringList{"-h"} << QString() << 0 << QByteArray("Uso: workbench")
                        << QByteArray();
    // The expected start holds the version's whole line, newline included, so a longer version
    // string fails.
    QTest::newRow("version") << QStringList{"--version"} << QString() << 0
                             << QByteArray("workbench " WORKBENCH_VERSION "\n") << QByteArray();
    QTest::newRow("no display") << QStringList{} << QString() << 1 << QByteArray()
                                << QByteArray("workbench: no se puede abrir la pantalla gráfica "
                                              "(no hay WAYLAND_DISPLAY ni DISPLAY)");
    // The message echoes both variables: WAYLAND_DISPLAY is removed for every row, so it appears
    // empty between the quotes.
    QTest::newRow("display that is not there")
        << QStringList{} << ":97" << 1 << QByteArray()
        << QByteArray("workbench: no se puede abrir la pantalla gráfica (WAYLAND_DISPLAY=«», "
                      "DISPLAY=«:97»)");
}

void TestWorkbenchStart::startWithoutDisplay() {
    QFETCH(QStringList, args);
    QFETCH(QString, display);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, outStart);
    QFETCH(QByteArray, errorStart);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The developer's own session must not leak in: an inherited display or
    // QT_QPA_PLATFORM=offscreen could let the program start, and the failing rows would not fail.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    // An empty column leaves DISPLAY unset rather than set to an empty string.
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess workbench;
    workbench.setProcessEnvironment(environment);
    workbench.start(QStringLiteral(WORKBENCH_PATH), args);
    // False if the program could not be started or still runs after 30 seconds.
    QVERIFY(workbench.waitForFinished(30000));
    const QByteArray out = workbench.readAllStandardOutput();
    const QByteArray err = workbench.readAllStandardError();
    // Comes before the exit code, which means nothing after a crash.
    QCOMPARE(workbench.exitStatus(), QProcess::NormalExit);
    QCOMPARE(workbench.exitCode(), exitCode);
    QVERIFY2(out.startsWith(outStart), out.constData());
    QVERIFY2(err.startsWith(errorStart), err.constData());
    // Every output starts with an empty prefix, so the check above proves nothing for these rows;
    // standard output must really be empty.
    if (outStart.isEmpty())
        QVERIFY(out.isEmpty());
    // One line, nothing of Qt's own listing.
    QCOMPARE(err.count('\n'), err.isEmpty() ? 0 : 1);
}

// Runs without a GUI application, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestWorkbenchStart)
#include "tst_workbench_start.moc"
