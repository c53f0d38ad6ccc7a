// The rsxml tool: its three commands, their output and exit codes, on small files.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A record set with a name that needs escaping, text that needs quoting in CSV, a null, an empty
// text, and a deleted row that is not counted.
const char fixture[] = "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\r\n"
                       "\txmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\r\n"
                       "\txmlns:rs='urn:schemas-microsoft-com:rowset'\r\n"
                       "\txmlns:z='#RowsetSchema'>\r\n"
                       "<s:Schema id='RowsetSchema'>\r\n"
                       "\t<s:ElementType name='row' content='eltOnly' rs:updatable='true'>\r\n"
                       "\t\t<s:AttributeType name='ID' rs:number='1' rs:write='true'>\r\n"
                       "\t\t\t<s:datatype dt:type='int' dt:maxLength='4' rs:precision='0' "
                       "rs:fixedlength='true' rs:maybenull='false'/>\r\n"
                       "\t\t</s:AttributeType>\r\n"
                       "\t\t<s:AttributeType name='c1' rs:name='Tab\tand \\ name' rs:number='2' "
                       "rs:nullable='true' rs:write='true'>\r\n"
                       "\t\t\t<s:datatype dt:type='string' dt:maxLength='40' rs:precision='0' "
                       "rs:maybenull='false'/>\r\n"
                       "\t\t</s:AttributeType>\r\n"
                       "\t\t<s:AttributeType name='Importe' rs:number='3' rs:nullable='true' "
                       "rs:write='true'>\r\n"
                       "\t\t\t<s:datatype dt:type='number' rs:dbtype='currency' dt:maxLength='8' "
                       "rs:precision='0' rs:fixedlength='true'\r\n"
                       "\t\t\t rs:maybenull='false'/>\r\n"
                       "\t\t</s:AttributeType>\r\n"
                       "\t\t<s:extends type='rs:rowbase'/>\r\n"
                       "\t</s:ElementType>\r\n"
                       "</s:Schema>\r\n"
                       "<rs:data>\r\n"
                       "\t<z:row ID='1' c1='say &#x22;hi&#x22;, bye' Importe='12.5'/>\r\n"
                       "\t<z:row ID='2' c1=''/>\r\n"
                       "\t<z:row ID='3' c1='two\r\nlines' Importe='-0.0001'/>\r\n"
                       "\t<rs:delete>\r\n"
                       "\t\t<z:row ID='4'/>\r\n"
                       "\t</rs:delete>\r\n"
                       "</rs:data>\r\n"
                       "</xml>";

// What one run of the tool left behind. exitCode is -1 when the process crashed, a value that no
// test here expects, so a crash cannot pass for a result.
struct Result {
    int exitCode;
    QByteArray out;
    QByteArray err;
};

// Starts a new process for each call, so runs share nothing but the files in the test's folder.
// RSXML_PATH has to be a string literal, because QStringLiteral builds the string at compile time.
Result rsxml(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral(RSXML_PATH), arguments);
    // Blocks for up to 30 seconds and needs no event loop; QProcess collects both output streams
    // meanwhile, to be read below.
    p.waitForFinished(30000);
    // QProcess gives a meaningful exit code only after a normal exit, hence the check before it is
    // read.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

} // namespace

class TestRsxml : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls a slot of this name before each test function and before each row of a table,
    // so every run starts from a freshly written fixture.
    void init();
    void info();
    void csv();
    void resave();
    void commandLines_data();
    void commandLines();

private:
    // One folder serves the whole run and goes away with the test object. Files such as out.xml
    // therefore stay there between test functions.
    QTemporaryDir dir_;
    QString file_;
};

void TestRsxml::init() {
    file_ = dir_.filePath(QStringLiteral("fixture.xml"));
    QFile f(file_);
    // Opened without QIODevice::Text, so that the CR LF pairs reach the disk as they stand on
    // every platform; resave() compares bytes.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // sizeof counts the terminating zero of the literal, which must not get into the file. QFile
    // flushes and closes when it goes out of scope, before the tool reads it.
    f.write(fixture, sizeof fixture - 1);
}

void TestRsxml::info() {
    const Result r = rsxml({QStringLiteral("info"), file_});
    QCOMPARE(r.exitCode, 0);
    // One line per field with name, type and length, then the row count. The name's tab comes out
    // as \t and its backslash doubled, so a line still splits at its tabs. Four z:row elements are
    // in the fixture, but the one inside rs:delete is left out, which gives 3.
    QCOMPARE(r.out, QByteArray("ID\tadInteger\t4\n"
                               "Tab\\tand \\\\ name\tadVarWChar\t40\n"
                               "Importe\tadCurrency\t8\n"
                               "rows: 3\n"));
    QVERIFY(r.err.isEmpty());
}

void TestRsxml::csv() {
    const Result r = rsxml({QStringLiteral("csv"), file_});
    QCOMPARE(r.exitCode, 0);
    // The tab in the header needs no quotes, as only a comma separates fields. In row 1 the
    // decoded quotes are doubled. In row 2 the empty text is written as "" while the missing
    // Importe leaves nothing after the comma, which keeps empty and null apart. Row 3 keeps its CR
    // LF inside quotes.
    QCOMPARE(r.out, QByteArray("ID,Tab\tand \\ name,Importe\r\n"
                               "1,\"say \"\"hi\"\", bye\",12.5\r\n"
                               "2,\"\",\r\n"
                               "3,\"two\r\nlines\",-0.0001\r\n"));
}

void TestRsxml::resave() {
    const QString out = dir_.filePath(QStringLiteral("out.xml"));
    const Result r = rsxml({QStringLiteral("resave"), file_, out});
    QCOMPARE(r.exitCode, 0);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Equality to the byte also covers what a reader could easily lose: the deleted row, the
    // &#x22; escapes, the line break inside a tag and the missing line end after the last tag.
    QCOMPARE(f.readAll(), QByteArray(fixture, sizeof fixture - 1));
}

// Each row gives the start of both streams. An empty start is stricter than it looks:
// commandLines() then wants that stream to be empty.
void TestRsxml::commandLines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("outStart");
    QTest::addColumn<QByteArray>("errorStart");
    const QByteArray usage("Uso: rsxml [OPCIONES] ORDEN [ARGUMENTOS]\n");
    QTest::newRow("help") << QStringList{"--help"} << 0 << usage << QByteArray();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << QByteArray();
    QTest::newRow("help word") << QStringList{"help"} << 0 << usage << QByteArray();
    QTest::newRow("command help") << QStringList{"resave", "--help"} << 0
                                  << QByteArray("Uso: rsxml resave ENTRADA SALIDA\n")
                                  << QByteArray();
    QTest::newRow("help on a command") << QStringList{"help", "csv"} << 0
                                       << QByteArray("Uso: rsxml csv ARCHIVO\n") << QByteArray();
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << QByteArray("rsxml " WORKBENCH_VERSION "\n") << QByteArray();
    // Errors in the command line itself end with 2 and leave standard output empty; the two rows
    // about files at the end of the table expect 1.
    QTest::newRow("no arguments") << QStringList{} << 2 << QByteArray()
                                  << QByteArray("rsxml: Falta la orden.\n\n" + usage);
    QTest::newRow("unknown command") << QStringList{"dump", "x"} << 2 << QByteArray()
                                     << QByteArray("rsxml: Orden desconocida: dump\n\n" + usage);
    QTest::newRow("resave without output")
        << QStringList{"resave", "x"} << 2 << QByteArray()
        << QByteArray("rsxml: Falta SALIDA.\n\nUso: rsxml resave ENTRADA SALIDA\n");
    // No file x is created for these rows. Code 2 instead of 1 shows that the arguments are judged
    // before a file is opened.
    QTest::newRow("one argument too many") << QStringList{"info", "x", "y"} << 2 << QByteArray()
                                           << QByteArray("rsxml: Argumento inesperado: y\n");
    QTest::newRow("unknown option") << QStringList{"info", "--raw", "x"} << 2 << QByteArray()
                                    << QByteArray("rsxml: Opción desconocida: --raw\n");
    QTest::newRow("value on a switch") << QStringList{"--version=1"} << 2 << QByteArray()
                                       << QByteArray("rsxml: --version no lleva valor\n");
    QTest::newRow("missing file") << QStringList{"info", "/nonexistent/file.xml"} << 1
                                  << QByteArray()
                                  << QByteArray("rsxml: No se puede abrir el archivo");
    // This file can be opened, so the failure has to come from reading its content.
    QTest::newRow("not a record set")
        << QStringList{"csv", WORKBENCH_SOURCE_DIR "/README.md"} << 1 << QByteArray()
        << QByteArray("rsxml: El archivo no es un record set XML válido");
}

void TestRsxml::commandLines() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, outStart);
    QFETCH(QByteArray, errorStart);
    const Result r = rsxml(arguments);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.out.startsWith(outStart), r.out.constData());
    QVERIFY2(r.err.startsWith(errorStart), r.err.constData());
    // Every text starts with an empty one, so the comparisons above prove nothing for an empty
    // start; these checks do.
    if (outStart.isEmpty())
        QVERIFY(r.out.isEmpty());
    if (errorStart.isEmpty())
        QVERIFY(r.err.isEmpty());
    // A failure is told in lines that all name the tool.
    if (exitCode == 1)
        for (const QByteArray& line : r.err.trimmed().split('\n'))
            QVERIFY2(line.startsWith("rsxml: "), line.constData());
}

// Creates a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestRsxml)
#include "test_rsxml.moc"
