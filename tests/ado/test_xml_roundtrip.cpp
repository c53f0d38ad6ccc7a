// Reading and writing ADO's XML persistence format against the files of the real implementation,
// broken files, and saves that fail part-way.
#include "FieldBuilders.h"
#include "SavedBytes.h"
#include "ado/BackgroundSync.h"
#include "ado/FileBytes.h"
#include "ado/Recordset.h"
#include "ado/RecordsetImpl.h"
#include "ado/RecordsetXml.h"
#include "ado/ValueText.h"
#include "ado/WorkerPool.h"
#include "ado/WorkerThreads.h"
#include "ado/XmlReader.h"
#include "ado/XmlWriter.h"
#include "com/ComError.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <latch>

#include <dlfcn.h>
#include <unistd.h>

using ado::Recordset;

namespace {

// While set, every fdatasync of this process fails as a failing disk's does.
std::atomic<bool> failingDisk{false};

} // namespace

// The C library's fdatasync, or a disk's failure while failingDisk is set. Defined here, it
// stands for the C library's in every caller of the process: the record set's writer and Qt's.
extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
    if (failingDisk.load()) {
        errno = EIO;
        return -1;
    }
    using Sync = int (*)(int);
    static const auto real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
    return real(fd);
}

namespace {

// The shared corpus of record-set files, by default ../shared/interop beside the checkout;
// WORKBENCH_INTEROP_DIR names another place.
QString corpusDir() {
    return qEnvironmentVariable("WORKBENCH_INTEROP_DIR", QStringLiteral(WORKBENCH_INTEROP_DIR)) +
           QStringLiteral("/ado");
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Where two byte strings first differ, as "line L: expected ... got ...".
QString firstDifference(const QByteArray& expected, const QByteArray& actual) {
    qsizetype i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    const qsizetype line = expected.left(i).count('\n') + 1;
    const qsizetype from = qMax<qsizetype>(0, i - 40);
    return QStringLiteral("offset %1, line %2:\n  expected: %3\n  got:      %4")
        .arg(i)
        .arg(line)
        .arg(QString::fromUtf8(expected.mid(from, 120).toPercentEncoding(" '=<>/:{}.-_")),
             QString::fromUtf8(actual.mid(from, 120).toPercentEncoding(" '=<>/:{}.-_")));
}

ado::FieldInfo makeField(const QString& name, ado::DataType type, std::int64_t size,
                         std::uint32_t attributes = 0) {
    return support::field(name, type, size, attributes);
}

std::shared_ptr<Recordset> openFile(const QString& path) {
    auto rs = Recordset::create();
    rs->Open(path, QStringLiteral("Provider=MSPersist;"), -1, -1, 256);
    return rs;
}

using support::saveToBytes;

// A record set of many rows as a file leaves them, then changed as an operator would: rows
// modified, deleted and added around the places where a large save splits its rows into pieces.
std::shared_ptr<Recordset> largeChangedRecordset(int rows) {
    auto rs = Recordset::create();
    rs->appendField(makeField(QStringLiteral("ID"), ado::DataType::adInteger, 4));
    rs->appendField(makeField(QStringLiteral("Nombre y apellido"), ado::DataType::adVarWChar, 200,
                              ado::adFldIsNullable));
    rs->appendField(
        makeField(QStringLiteral("Datos"), ado::DataType::adVarBinary, 200, ado::adFldIsNullable));
    Recordset::Impl& d = ado::internalsOf(*rs);
    for (int r = 0; r < rows; ++r) {
        const std::size_t row = d.appendRow(ado::RowStatus::Unmodified);
        d.setValue(row, 0, ado::FieldValue(r));
        if (r % 7 != 0)
            d.setValue(row, 1,
                       ado::FieldValue(QStringLiteral("fila %1 'ñ' & <%2>")
                                           .arg(r)
                                           .arg(QString(r % 90, QLatin1Char('x')))));
        if (r % 5 == 0)
            d.setValue(row, 2, ado::FieldValue(QByteArray(r % 120, char(r))));
    }
    rs->open();
    for (int r : {0, 4095, 4096, 4097, 8191, 8192, 9000}) {
        rs->moveTo(r);
        rs->Fields(1).setValue(QStringLiteral("cambiada %1").arg(r));
    }
    for (int r : {8190, 4094, 4093, 100}) {
        rs->moveTo(r);
        rs->Delete(1);
    }
    for (int i = 0; i < 5000; ++i) { // a run of new rows across a piece's end
        rs->AddNew();
        rs->Fields(0).setValue(rows + i);
        if (i % 3 == 0)
            rs->Fields(1).setValue(ado::FieldValue());
    }
    return rs;
}

// A file whose rs:data holds `data` (up to and with its end tag), over two fields: ID (an integer)
// and Nombre (a text).
QByteArray fileWithData(const QByteArray& data) {
    Recordset rs;
    rs.appendField(makeField(QStringLiteral("ID"), ado::DataType::adInteger, 4));
    rs.appendField(
        makeField(QStringLiteral("Nombre"), ado::DataType::adVarWChar, 4000, ado::adFldIsNullable));
    rs.open();
    const QByteArray file = saveToBytes(rs);
    const qsizetype at = file.indexOf("<rs:data>") + qsizetype(sizeof "<rs:data>") - 1;
    const QByteArray dataEnd = "\r\n</rs:data>";
    return file.left(at) + data + file.mid(file.indexOf(dataEnd) + dataEnd.size());
}

// Rows from `first` to `last`, at the given depth, each a line of its own.
QByteArray rowLines(int first, int last, int depth = 1) {
    QByteArray lines;
    const QByteArray indent(depth, '\t');
    for (int i = first; i <= last; ++i)
        lines += "\r\n" + indent + "<z:row ID='" + QByteArray::number(i) + "' Nombre='fila " +
                 QByteArray::number(i) + " &#x26; m\xc3\xa1s'/>";
    return lines;
}

// What reading gives: the error's description, or the record set saved again.
// Runs `work` on a system that refuses to start threads: the calling thread does all of it.
template <class Work> void withoutThreads(const Work& work) {
    struct Allow {
        ~Allow() { ado::refuseThreadStarts(false); }
    } allow;
    ado::refuseThreadStarts(true);
    work();
}

QByteArray readOutcome(const QByteArray& file) {
    Recordset rs;
    try {
        ado::readXml(file, rs);
    } catch (const com::ComError& e) {
        return "error: " + e.description().toUtf8();
    }
    return saveToBytes(rs);
}

// The file read, then edited and saved: texts replaced (so that the texts' storage is compacted),
// many rows added (so that the storage grows), rows deleted.
QByteArray editedOutcome(const QByteArray& file) {
    Recordset rs;
    ado::readXml(file, rs);
    const int rows = rs.RecordCount();
    for (int r = 0; r < rows; r += 2)
        rs.setValueAt(r, 1, ado::FieldValue(QStringLiteral("cambiada %1 ").arg(r).repeated(3)));
    for (int i = 0; i < 2 * rows + 100; ++i) {
        rs.AddNew();
        rs.Fields(0).setValue(ado::FieldValue(100000 + i));
        rs.Fields(1).setValue(ado::FieldValue(QStringLiteral("nueva %1").arg(i)));
    }
    for (int r = rows / 3; r < rows / 2; ++r) {
        rs.moveTo(rows / 3);
        rs.Delete();
    }
    return saveToBytes(rs);
}

// A device that passes `limit` bytes on to `target` (when there is one) and then refuses every
// write.
class FailingDevice : public QIODevice {
public:
    explicit FailingDevice(qint64 limit, QIODevice* target = nullptr)
        : limit_(limit)
        , target_(target) {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        if (written_ >= limit_)
            return -1;
        const qint64 n = qMin(len, limit_ - written_);
        if (target_ && target_->write(data, n) != n)
            return -1;
        written_ += n;
        return n;
    }

private:
    qint64 limit_;
    QIODevice* target_;
    qint64 written_ = 0;
};

} // namespace

class TestXmlRoundtrip : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void brokenFiles_data();
    void brokenFiles();
    void plainValuesReadAsParsed_data();
    void plainValuesReadAsParsed();
    void failedSaveAfterAnyByteKeepsOldFile();
    void failedSaveKeepsOldFile();
    void failedSyncKeepsOldFile_data();
    void failedSyncKeepsOldFile();
    void saveRefusesDirectory();
    void openErrors();
    void fileShrinkingWhileReadGivesZeros();
    void fileWrittenWhileReadIsDamaged_data();
    void fileWrittenWhileReadIsDamaged();
    void prefixesBoundByUri();
    void pendingStateSurvivesReopen();
    void savedInPiecesAsInOne();
    void fileSavedAsInMemory_data();
    void fileSavedAsInMemory();
    void readInPiecesAsInOne_data();
    void readInPiecesAsInOne();
    void openGivesBackPagesItRead_data();
    void openGivesBackPagesItRead();
    void forcedNullsSharedUntilChanged_data();
    void forcedNullsSharedUntilChanged();
    void failedSaveInPiecesKeepsOldFile();
    void syncWhileWritingReportsFailure();
    void largeWriteToFileWithoutSync();
    void largeFileReplacedOrKept();
    void fileWrittenBehindTheFormatting();
};

void TestXmlRoundtrip::roundTrip_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected"); // empty: only opened
    QTest::addColumn<bool>("lineEndsNormalised");
    if (!QDir(corpusDir()).exists()) {
        // One row, so that the missing corpus is reported rather than passed over in silence.
        QTest::newRow("corpus") << QString() << QString() << false;
        return;
    }
    QDirIterator it(corpusDir(), {QStringLiteral("*.xml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    QStringList inputs;
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String(".roundtrip.xml")))
            inputs << path;
    }
    inputs.sort();
    for (const QString& path : inputs) {
        const QString rel = QDir(corpusDir()).relativeFilePath(path);
        QString pair = path;
        pair.replace(QLatin1String(".xml"), QLatin1String(".roundtrip.xml"));
        // Hierarchical files were committed with LF line ends: they compare with line ends
        // normalised.
        const bool shaped = rel.startsWith(QLatin1String("shape/"));
        QString expected;
        if (QFile::exists(pair))
            expected = pair;
        else if (rel.startsWith(QLatin1String("generated/")))
            expected = path;
        QTest::newRow(qPrintable(rel)) << path << expected << shaped;
    }
}

void TestXmlRoundtrip::roundTrip() {
    if (!QDir(corpusDir()).exists()) {
        const QString missing =
            QStringLiteral("The interop corpus %1 is not present").arg(corpusDir());
        // A CI run must not pass with the corpus quietly left out.
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL(qPrintable(missing + QStringLiteral("; CI=true needs it.")));
        QSKIP(qPrintable(missing + QLatin1Char('.')));
    }
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QFETCH(bool, lineEndsNormalised);
    const bool handWritten =
        QFileInfo(input).fileName().startsWith(QLatin1String("doc_")) && expected.isEmpty();
    std::shared_ptr<Recordset> rs;
    try {
        rs = openFile(input);
    } catch (const com::ComError& e) {
        if (handWritten)
            QSKIP(qPrintable(QStringLiteral("hand-written input refused: ") + e.description()));
        QFAIL(qPrintable(e.description()));
    }
    QVERIFY(rs->isOpen());
    if (expected.isEmpty())
        return;
    QByteArray want = readAll(expected);
    QByteArray got = saveToBytes(*rs);
    // In a COMPUTE shape the real writer dropped rs:calculation from the computed columns of
    // the top level on re-save; other shapes keep it, and one file does not show the rule.
    QEXPECT_FAIL("shape/customer_lines_compute_shape.xml",
                 "rs:calculation dropped by the real writer", Abort);
    if (lineEndsNormalised) {
        want.replace("\r\n", "\n");
        got.replace("\r\n", "\n");
    }
    // Hand-written inputs with a fixed-length text shorter than its size: the real writer padded
    // them with whatever its buffer held (NUL and stray bytes), which no writer can reproduce.
    QEXPECT_FAIL("fuzz/doc_base64_type_fallback.xml", "padded with stray bytes by the real writer",
                 Abort);
    QEXPECT_FAIL("fuzz/doc_datetime_tz_fallback.xml", "padded with stray bytes by the real writer",
                 Abort);
    if (got != want)
        QFAIL(qPrintable(firstDifference(want, got)));
    // A file that the writer wrote reads back to the same bytes.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.xml"));
    rs->Save(copy, 1);
    QByteArray again = saveToBytes(*openFile(copy));
    if (lineEndsNormalised)
        again.replace("\r\n", "\n");
    QCOMPARE(again, want);
}

void TestXmlRoundtrip::brokenFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expectedError");

    const QByteArray head = "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\r\n"
                            "\txmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\r\n"
                            "\txmlns:rs='urn:schemas-microsoft-com:rowset'\r\n"
                            "\txmlns:z='#RowsetSchema'>\r\n";
    const QByteArray schema =
        "<s:Schema id='RowsetSchema'>\r\n"
        "\t<s:ElementType name='row' content='eltOnly'>\r\n"
        "\t\t<s:AttributeType name='ID' rs:number='1'>\r\n"
        "\t\t\t<s:datatype dt:type='int' dt:maxLength='4' rs:maybenull='false'/>\r\n"
        "\t\t</s:AttributeType>\r\n"
        "\t\t<s:AttributeType name='G' rs:number='2' rs:nullable='true'>\r\n"
        "\t\t\t<s:datatype dt:type='uuid' dt:maxLength='16'/>\r\n"
        "\t\t</s:AttributeType>\r\n"
        "\t\t<s:extends type='rs:rowbase'/>\r\n"
        "\t</s:ElementType>\r\n"
        "</s:Schema>\r\n";
    auto withData = [&](const QByteArray& rows) {
        return head + schema + "<rs:data>\r\n" + rows + "</rs:data>\r\n</xml>";
    };

    QTest::newRow("empty") << QByteArray() << QStringLiteral("vacío");
    QTest::newRow("not xml") << QByteArray("hello") << QStringLiteral("línea 1, columna 1");
    QTest::newRow("wrong root") << QByteArray("<root/>") << QStringLiteral("<xml>");
    QTest::newRow("root only") << QByteArray("<xml/>") << QStringLiteral("s:Schema");
    QTest::newRow("no schema") << head + "<rs:data/>\r\n</xml>"
                               << QStringLiteral("antes del esquema");
    QTest::newRow("doctype") << "<!DOCTYPE xml [<!ENTITY e SYSTEM 'file:///etc/passwd'>]>" + head +
                                    schema + "</xml>"
                             << QStringLiteral("DOCTYPE");
    QTest::newRow("truncated") << (head + schema).left(300) << QStringLiteral("línea");
    QTest::newRow("unclosed value")
        << withData("\t<z:row ID='1/>\r\n") << QStringLiteral("sin cerrar");
    QTest::newRow("bad integer") << withData("\t<z:row ID='x1'/>\r\n")
                                 << QStringLiteral("\"x1\" no es válido para el campo \"ID\"");
    QTest::newRow("integer out of range")
        << withData("\t<z:row ID='2147483648'/>\r\n") << QStringLiteral("línea 17, columna 9");
    QTest::newRow("unbraced guid")
        << withData("\t<z:row ID='1' G='01234567-89AB-CDEF-0123-456789ABCDEF'/>\r\n")
        << QStringLiteral("campo \"G\"");
    const QByteArray binarySchema =
        "<s:Schema id='RowsetSchema'>\r\n"
        "\t<s:ElementType name='row' content='eltOnly'>\r\n"
        "\t\t<s:AttributeType name='B' rs:number='1' rs:nullable='true'>\r\n"
        "\t\t\t<s:datatype dt:type='bin.hex' dt:maxLength='20'/>\r\n"
        "\t\t</s:AttributeType>\r\n"
        "\t</s:ElementType>\r\n"
        "</s:Schema>\r\n<rs:data>\r\n";
    QTest::newRow("bad binary")
        << head + binarySchema + "\t<z:row B='0a0g'/>\r\n</rs:data></xml>"
        << QStringLiteral("\"0a0g\" no es válido para el campo \"B\" (datos binarios de hasta 20 "
                          "bytes en pares de dígitos hexadecimales), en línea 13, columna 9");
    QTest::newRow("odd binary") << head + binarySchema +
                                       "\t<z:row B='0a0'/>\r\n\t<z:row B='0a'/>\r\n</rs:data></xml>"
                                << QStringLiteral("\"0a0\" no es válido para el campo \"B\"");
    // Faults around an attribute's '=': each at its own column.
    QTest::newRow("no equals after name")
        << withData("\t<z:row ID '1'/>\r\n")
        << QStringLiteral("falta '=' tras el atributo (línea 17, columna 12)");
    QTest::newRow("no quote after spaced equals")
        << withData("\t<z:row ID = 1/>\r\n")
        << QStringLiteral("falta la comilla del valor del atributo (línea 17, columna 14)");
    QTest::newRow("input ends after equals")
        << QByteArray(head + schema + "<rs:data>\r\n\t<z:row ID=")
        << QStringLiteral("falta la comilla del valor del atributo (línea 17, columna 12)");
    QTest::newRow("bad reference")
        << withData("\t<z:row ID='&#xZZ;'/>\r\n") << QStringLiteral("referencia");
    QTest::newRow("unknown entity")
        << withData("\t<z:row ID='&ext;'/>\r\n") << QStringLiteral("entidad");
    QTest::newRow("forcenull not nullable")
        << withData("\t<rs:insert>\r\n\t\t<z:row rs:forcenull='ID'/>\r\n\t</rs:insert>\r\n")
        << QStringLiteral("no admite nulos");
    QTest::newRow("unknown rs element")
        << withData("\t<rs:bogus/>\r\n") << QStringLiteral("rs:bogus");
    QTest::newRow("mismatched end tag")
        << withData("\t<rs:insert>\r\n\t</rs:delete>\r\n") << QStringLiteral("</rs:delete>");
    QTest::newRow("two schemas") << head + schema + schema + "</xml>"
                                 << QStringLiteral("más de un esquema");
    QTest::newRow("duplicate column")
        << head + "<s:Schema id='RowsetSchema'><s:ElementType name='row'>"
                  "<s:AttributeType name='A'/><s:AttributeType name='a'/>"
                  "</s:ElementType></s:Schema></xml>"
        << QStringLiteral("dos veces");
    QTest::newRow("odd utf16") << QByteArray("\xff\xfe<\0x", 5) << QStringLiteral("UTF-16");
    QTest::newRow("deep nesting") << head + schema + "<rs:data>" +
                                         QByteArray(300 * 3, 'x').replace("xxx", "<a>") +
                                         "</rs:data></xml>"
                                  << QStringLiteral("anidados");
    QTest::newRow("text after root")
        << withData("") + "<xml/>" << QStringLiteral("tras el elemento raíz");
}

void TestXmlRoundtrip::brokenFiles() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expectedError);
    Recordset rs;
    try {
        ado::readXml(content, rs);
        QFAIL("the broken file was accepted");
    } catch (const com::ComError& e) {
        QVERIFY2(e.description().contains(expectedError), qPrintable(e.description()));
    }
    QVERIFY(!rs.isOpen());
}

void TestXmlRoundtrip::plainValuesReadAsParsed_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<std::int64_t>("size");
    QTest::addColumn<QString>("text");
    auto row = [](const char* name, ado::DataType type, std::int64_t size, const char* text) {
        QTest::newRow(name) << int(type) << size << QString::fromUtf8(text);
    };
    using ado::DataType;
    row("tinyint", DataType::adTinyInt, 1, "-128");
    row("unsigned tinyint", DataType::adUnsignedTinyInt, 1, "255");
    row("unsigned smallint", DataType::adUnsignedSmallInt, 2, "65535");
    row("unsigned bigint", DataType::adUnsignedBigInt, 8, "18446744073709551615");
    row("bigint", DataType::adBigInt, 8, "-9223372036854775808");
    row("single", DataType::adSingle, 4, "0.1");
    row("double", DataType::adDouble, 8, "433.50840585044125");
    row("currency", DataType::adCurrency, 8, "-23721789.7178");
    row("boolean", DataType::adBoolean, 2, "True");
    row("date", DataType::adDate, 8, "2012-01-07T13:33:04");
    row("dbdate", DataType::adDBDate, 6, "2012-01-07");
    row("dbtime", DataType::adDBTime, 6, "13:33:04");
    row("timestamp", DataType::adDBTimeStamp, 16, "2012-01-07T13:33:04.5");
    row("filetime", DataType::adFileTime, 8, "1601-01-01T00:00:00");
    row("guid", DataType::adGUID, 16, "{05C2C2B5-E6FE-90F2-784C-8077210B94DE}");
}

void TestXmlRoundtrip::plainValuesReadAsParsed() {
    // A value of each plain type read from a file into its column gives back the value, of the
    // same kind, that the value text parse gives.
    QFETCH(int, type);
    QFETCH(std::int64_t, size);
    QFETCH(QString, text);
    Recordset schema;
    const ado::FieldInfo field =
        makeField(QStringLiteral("V"), ado::DataType(type), size, ado::adFldIsNullable);
    schema.appendField(field);
    schema.open();
    const QByteArray empty = saveToBytes(schema);
    const qsizetype at = empty.indexOf("<rs:data>") + qsizetype(sizeof "<rs:data>") - 1;
    const QByteArray rows = "\r\n\t<z:row V='" + text.toUtf8() + "'/>\r\n\t<z:row/>";
    const QByteArray dataEnd = "\r\n</rs:data>";
    const QByteArray file = empty.left(at) + rows + empty.mid(empty.indexOf(dataEnd));
    Recordset rs;
    ado::readXml(file, rs);
    QCOMPARE(rs.RecordCount(), 2);
    const ado::FieldValue expected = ado::parseValueText(text, field);
    QCOMPARE(int(rs.valueAt(0, 0).kind()), int(expected.kind()));
    QVERIFY(rs.valueAt(0, 0) == expected);
    QVERIFY(rs.valueAt(1, 0).isNull());
}

void TestXmlRoundtrip::failedSaveAfterAnyByteKeepsOldFile() {
    // A save that fails after any number of bytes raises and leaves the earlier file whole, with
    // no stray file beside it; once every byte gets through, the file is replaced.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    auto rs = Recordset::create();
    rs->appendField(makeField(QStringLiteral("ID"), ado::DataType::adInteger, 4));
    rs->appendField(makeField(QStringLiteral("Bin"), ado::DataType::adLongVarBinary, 2000,
                              ado::adFldIsNullable | ado::adFldLong));
    rs->open();
    rs->Save(path, 1);
    const QByteArray before = readAll(path);
    for (int i = 0; i < 3; ++i) {
        rs->AddNew();
        rs->Fields(0).setValue(i);
        rs->Fields(1).setValue(QByteArray(90, char(i)));
    }
    const QByteArray full = saveToBytes(*rs);
    for (qint64 n = 0; n < full.size(); ++n) {
        try {
            ado::saveXmlFile(ado::internalsOf(*rs), path, [n](QIODevice& file) {
                return std::make_unique<FailingDevice>(n, &file);
            });
            QFAIL(qPrintable(QStringLiteral("a save cut after %1 bytes succeeded").arg(n)));
        } catch (const com::ComError& e) {
            QVERIFY(e.description().contains(path));
        }
        QCOMPARE(readAll(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("data.xml")});
    }
    ado::saveXmlFile(ado::internalsOf(*rs), path, [&full](QIODevice& file) {
        return std::make_unique<FailingDevice>(full.size(), &file);
    });
    QCOMPARE(readAll(path), full);
}

void TestXmlRoundtrip::failedSaveKeepsOldFile() {
    // A value that cannot be written stops the save part-way: the earlier file stays whole.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    auto good = Recordset::create();
    good->appendField(makeField(QStringLiteral("ID"), ado::DataType::adInteger, 4));
    good->open();
    good->AddNew();
    good->Fields(0).setValue(7);
    good->Save(path, 1);
    const QByteArray before = readAll(path);

    auto bad = Recordset::create();
    bad->appendField(makeField(QStringLiteral("ID"), ado::DataType::adInteger, 4));
    bad->appendField(makeField(QStringLiteral("X"), ado::DataType::adIDispatch, 4));
    bad->open();
    QVERIFY_THROWS_EXCEPTION(com::ComError, bad->Save(path, 1));
    QCOMPARE(readAll(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("data.xml")});
}

void TestXmlRoundtrip::failedSyncKeepsOldFile_data() {
    QTest::addColumn<bool>("large");
    QTest::newRow("small save: only the last sync") << false;
    QTest::newRow("large save: synced while written") << true;
}

void TestXmlRoundtrip::failedSyncKeepsOldFile() {
    // A disk that fails to take the file's bytes fails the save, however small, and the earlier
    // file stays whole.
    QFETCH(bool, large);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    std::shared_ptr<Recordset> rs;
    if (large) {
        rs = largeChangedRecordset(16 * 4096);
    } else {
        rs = Recordset::create();
        rs->appendField(makeField(QStringLiteral("ID"), ado::DataType::adInteger, 4));
        rs->open();
    }
    rs->Save(path, 1);
    const QByteArray before = readAll(path);
    QCOMPARE(before.size() > 4 << 20, large);
    rs->AddNew();
    rs->Fields(0).setValue(7);
    failingDisk = true;
    bool failed = false;
    try {
        rs->Save(path, 1);
    } catch (const com::ComError& e) {
        failed = e.description().contains(path);
    }
    failingDisk = false;
    QVERIFY(failed);
    QCOMPARE(readAll(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("data.xml")});
}

void TestXmlRoundtrip::saveRefusesDirectory() {
    QTemporaryDir dir;
    auto rs = Recordset::create();
    rs->appendField(makeField(QStringLiteral("ID"), ado::DataType::adInteger, 4));
    rs->open();
    try {
        rs->Save(dir.path(), 1);
        QFAIL("saved over a directory");
    } catch (const com::ComError& e) {
        QVERIFY(e.description().contains(QStringLiteral("carpeta")));
    }
    QVERIFY(QFileInfo(dir.path()).isDir());
}

void TestXmlRoundtrip::openErrors() {
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.xml"));
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<xml>\n  <s:Schema");
    f.close();
    struct Case {
        QString path;
        QString connection;
        QString expected;
    };
    const QString empty = dir.filePath(QStringLiteral("empty.xml"));
    QFile e(empty);
    QVERIFY(e.open(QIODevice::WriteOnly));
    e.close();
    const Case cases[] = {
        {empty, QStringLiteral("Provider=MSPersist;"), QStringLiteral("está vacío")},
        {dir.filePath(QStringLiteral("missing.xml")), QStringLiteral("Provider=MSPersist;"),
         QStringLiteral("No se puede abrir el archivo")},
        {dir.path(), QStringLiteral("Provider=MSPersist;"), QStringLiteral("carpeta")},
        {broken, QStringLiteral("Provider=SQLOLEDB;"), QStringLiteral("Provider=SQLOLEDB;")},
        {broken, QStringLiteral("Provider=MSPersist;"), QStringLiteral("línea 2, columna 3")},
    };
    for (const Case& c : cases) {
        auto rs = Recordset::create();
        try {
            rs->Open(c.path, c.connection, -1, -1, 256);
            QFAIL(qPrintable(c.path));
        } catch (const com::ComError& e) {
            QVERIFY2(e.description().contains(c.expected), qPrintable(e.description()));
        }
        QVERIFY(!rs->isOpen());
    }
}

void TestXmlRoundtrip::fileShrinkingWhileReadGivesZeros() {
    // A file that another program cuts short while it is being read must not stop the process:
    // the bytes past its new end read as zeros and the read is known to be damaged.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shrinks.xml"));
    const QByteArray content(3 * 65536, 'x'); // several pages of any size the system uses
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
    f.close();
    const ado::FileBytes file(path);
    QCOMPARE(file.bytes().size(), content.size());
    QVERIFY(!file.damaged());
    QCOMPARE(file.bytes()[0], 'x');
    QVERIFY(QFile::resize(path, 100));
    const volatile char* last = file.bytes().data() + content.size() - 1;
    QCOMPARE(*last, '\0');
    QVERIFY(file.damaged());
    QCOMPARE(file.bytes()[99], 'x');
    QVERIFY(file.damagedMessage().contains(path));
}

void TestXmlRoundtrip::fileWrittenWhileReadIsDamaged_data() {
    QTest::addColumn<bool>("append");
    QTest::newRow("rewritten in place, same size") << false;
    QTest::newRow("grown") << true;
}

void TestXmlRoundtrip::fileWrittenWhileReadIsDamaged() {
    // Another program writing the file while it is being read: what the read saw may be a mix of
    // old and new bytes, or only the start of the file, and the read is known to be damaged.
    QFETCH(bool, append);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.xml"));
    const QByteArray content(3 * 65536, 'x');
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
    QVERIFY(f.flush());
    // Written long ago, so that the change below has a later time whatever the clock's grain.
    QVERIFY(f.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4)),
                          QFileDevice::FileModificationTime));
    f.close();
    const ado::FileBytes file(path);
    QCOMPARE(file.bytes().size(), content.size());
    QVERIFY(!file.damaged());
    QVERIFY(f.open(append ? QIODevice::Append : QIODevice::ReadWrite));
    const QByteArray other(append ? 100 : content.size(), 'y');
    QCOMPARE(f.write(other), other.size());
    f.close();
    QVERIFY(file.damaged());
    QVERIFY(file.damagedMessage().contains(path));
    QVERIFY2(file.damagedMessage().contains(QStringLiteral("cambió")),
             qPrintable(file.damagedMessage()));
}

void TestXmlRoundtrip::prefixesBoundByUri() {
    // Prefixes are the file's choice: elements and attributes are known by their namespace.
    const QByteArray file = "<xml xmlns:a=\"uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882\"\n"
                            " xmlns:b=\"uuid:C2F41010-65B3-11d1-A29F-00AA00C14882\"\n"
                            " xmlns:r=\"urn:schemas-microsoft-com:rowset\"\n"
                            " xmlns:row=\"#RowsetSchema\">\n"
                            "<a:Schema id=\"RowsetSchema\"><a:ElementType name=\"row\">\n"
                            "<a:AttributeType name=\"c0\" r:name=\"Monto total\" r:number=\"1\">"
                            "<a:datatype b:type=\"number\" r:dbtype=\"currency\"/>"
                            "</a:AttributeType></a:ElementType></a:Schema>\n"
                            "<r:data><row:row c0=\"12.50\"/><z:row c0=\"1\"/></r:data></xml>";
    Recordset rs;
    ado::readXml(file, rs);
    QCOMPARE(rs.FieldCount(), 1);
    QCOMPARE(rs.fieldInfo(0).name, QStringLiteral("Monto total"));
    QCOMPARE(rs.fieldInfo(0).type, ado::DataType::adCurrency);
    QCOMPARE(rs.RecordCount(), 1); // z: is not bound here: that row is no row
    QCOMPARE(rs.valueAt(0, 0).toCurrency().units, std::int64_t(125000));
    QVERIFY(saveToBytes(rs).contains("rs:dbtype='currency'"));
}

void TestXmlRoundtrip::pendingStateSurvivesReopen() {
    // Deleted, changed and added rows are written as pending changes and read back as such.
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.xml"));
    const QString second = dir.filePath(QStringLiteral("b.xml"));
    auto rs = Recordset::create();
    const ado::FieldInfo id = makeField(QStringLiteral("ID"), ado::DataType::adInteger, 4);
    const ado::FieldInfo name = makeField(QStringLiteral("Nombre y apellido"),
                                          ado::DataType::adVarWChar, 40, ado::adFldIsNullable);
    rs->appendField(id);
    rs->appendField(name);
    rs->open();
    for (int i = 1; i <= 3; ++i) {
        rs->AddNew();
        rs->Fields(0).setValue(i);
        rs->Fields(1).setValue(QStringLiteral("n%1 'x' & <y>\r\n\t\x01").arg(i));
    }
    rs->Save(first, 1);
    auto reopened = openFile(first);
    QCOMPARE(reopened->RecordCount(), 3);
    QCOMPARE(reopened->statusAt(0), ado::RowStatus::New);
    QCOMPARE(reopened->valueAt(2, 1).toText(), QStringLiteral("n3 'x' & <y>\r\n\t\x01"));
    reopened->Save(second, 1);
    const QByteArray a = readAll(first), b = readAll(second);
    QVERIFY2(a == b, qPrintable(firstDifference(a, b)));
}

void TestXmlRoundtrip::savedInPiecesAsInOne() {
    // A large save formats its rows in pieces on several threads: the bytes are those of a save
    // by one thread, and they read back into the same record set.
    auto rs = largeChangedRecordset(3 * 4096 + 500);
    ado::setWorkerThreads(1);
    const QByteArray alone = saveToBytes(*rs);
    ado::setWorkerThreads(4);
    const QByteArray inPieces = saveToBytes(*rs);
    // Saves at once from tasks on several threads, which the saves use themselves.
    std::vector<QByteArray> fromTasks(4);
    ado::runTasks(fromTasks.size(), 4, [&](std::size_t k) { fromTasks[k] = saveToBytes(*rs); });
    // And where no thread can be started: this thread formats every piece.
    QByteArray alone2;
    withoutThreads([&] { alone2 = saveToBytes(*rs); });
    fromTasks.push_back(alone2);
    ado::setWorkerThreads(0);
    QVERIFY2(alone == inPieces, qPrintable(firstDifference(alone, inPieces)));
    for (const QByteArray& saved : fromTasks)
        QVERIFY2(alone == saved, qPrintable(firstDifference(alone, saved)));
    QVERIFY(alone.contains("<rs:delete>") && alone.contains("<rs:update>"));
    Recordset reopened;
    ado::readXml(inPieces, reopened);
    const QByteArray again = saveToBytes(reopened);
    QVERIFY2(again == inPieces, qPrintable(firstDifference(inPieces, again)));
}

void TestXmlRoundtrip::readInPiecesAsInOne_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("fails");
    const QByteArray end = "\r\n</rs:data>";
    QTest::newRow("plain rows") << rowLines(1, 3000) + end << false;
    QTest::newRow("new rows with assigned nulls")
        << "\r\n\t<rs:insert>" + rowLines(1, 1500, 2) +
               "\r\n\t\t<z:row ID='0' rs:forcenull='Nombre'/>" + rowLines(1501, 3000, 2) +
               "\r\n\t</rs:insert>" + end
        << false;
    QTest::newRow("plain, new, changed, deleted and plain again")
        << rowLines(1, 1000) + "\r\n\t<rs:insert>" + rowLines(1001, 2000, 2) +
               "\r\n\t</rs:insert>\r\n\t<rs:update>\r\n\t\t<rs:original>" + rowLines(7, 7, 3) +
               "\r\n\t\t</rs:original>" + rowLines(8, 8, 2) + "\r\n\t</rs:update>" +
               rowLines(2001, 3000) + "\r\n\t<rs:delete>" + rowLines(9, 9, 2) +
               "\r\n\t</rs:delete>" + end
        << false;
    QTest::newRow("rows with child rows")
        << rowLines(1, 1500) + "\r\n\t<z:row ID='0'><Hijo A='1'/></z:row>" + rowLines(1501, 3000) +
               end
        << false;
    QTest::newRow("comments between rows")
        << rowLines(1, 1500) + "\r\n<!-- " + rowLines(1, 200) + " -->" + rowLines(1501, 3000) + end
        << false;
    // A value that holds line breaks and what looks like rows: pieces split there are not taken.
    QTest::newRow("rows inside a value")
        << rowLines(1, 500) + "\r\n\t<z:row ID='0' Nombre='" +
               rowLines(1, 2000).replace('\'', '"') + "'/>" + rowLines(501, 1000) + end
        << false;
    // Past a few MiB one thread estimates the rows from stretches of the file: a long value makes
    // the estimate miss, and the storage grows as it would for rows added one by one.
    QTest::newRow("large file with one long value")
        << rowLines(1, 20000) + "\r\n\t<z:row ID='0' Nombre='" + QByteArray(6 << 20, 'x') + "'/>" +
               rowLines(20001, 40000) + end
        << false;
    // One thread reserves room for a large file's texts from the first rows' texts: here the
    // rows after them hold far more, or far less.
    const auto longRows = [](int first, int last, int length) {
        QByteArray lines;
        for (int i = first; i <= last; ++i)
            lines += "\r\n\t<z:row ID='" + QByteArray::number(i) + "' Nombre='" +
                     QByteArray(length + i % 7, char('a' + i % 26)) + "'/>";
        return lines;
    };
    QTest::newRow("texts longer after the first rows")
        << longRows(1, 64, 700) + longRows(65, 3000, 1500) + end << false;
    QTest::newRow("texts shorter after the first rows")
        << longRows(1, 64, 3000) + longRows(65, 3000, 700) + end << false;
    const QByteArray bad = "\r\n\t<z:row ID='x1' Nombre='mal'/>";
    QTest::newRow("bad value early") << rowLines(1, 10) + bad + rowLines(11, 3000) + end << true;
    QTest::newRow("bad value late") << rowLines(1, 2990) + bad + rowLines(2991, 3000) + end << true;
    QTest::newRow("the first of two bad values")
        << rowLines(1, 1000) + bad + rowLines(1001, 2500) +
               "\r\n\t<z:row ID='99999999999' Nombre='otro'/>" + rowLines(2501, 3000) + end
        << true;
    QTest::newRow("bad value among new rows")
        << "\r\n\t<rs:insert>" + rowLines(1, 2000, 2) + bad + rowLines(2001, 3000, 2) +
               "\r\n\t</rs:insert>" + end
        << true;
    QTest::newRow("unclosed tag late")
        << rowLines(1, 2500) + "\r\n\t<z:row ID='1' Nombre='x'" + rowLines(2501, 3000) + end
        << true;
    QTest::newRow("text between rows")
        << rowLines(1, 2000) + "\r\n\ttexto" + rowLines(2001, 3000) + end << true;
    QTest::newRow("rs:data not closed") << rowLines(1, 3000) << true;
}

void TestXmlRoundtrip::readInPiecesAsInOne() {
    // Several threads read a large file's rows in pieces: the record set, or the first error in
    // the file with its line and column, is what one thread reads. Small pieces make these small
    // files split into many.
    QFETCH(QByteArray, data);
    QFETCH(bool, fails);
    const QByteArray file = fileWithData(data);
    ado::setWorkerThreads(1);
    // One thread reserves even these small files' storage in one region, as a large file's.
    ado::setSmallestStorageRegion(2);
    const QByteArray alone = readOutcome(file);
    ado::setSmallestStorageRegion(0);
    ado::setWorkerThreads(4);
    ado::setSmallestReadPiece(4096);
    const QByteArray inPieces = readOutcome(file);
    // Reads at once from tasks on several threads, which the reads use themselves.
    std::vector<QByteArray> fromTasks(3);
    ado::runTasks(fromTasks.size(), 3, [&](std::size_t k) { fromTasks[k] = readOutcome(file); });
    // And where no thread can be started: this thread reads every piece.
    QByteArray alone2;
    withoutThreads([&] { alone2 = readOutcome(file); });
    fromTasks.push_back(alone2);
    ado::setSmallestReadPiece(0);
    ado::setWorkerThreads(0);
    QCOMPARE(alone.startsWith("error: "), fails);
    if (fails)
        QVERIFY2(alone.contains("línea"), alone.constData());
    QVERIFY2(alone == inPieces, qPrintable(firstDifference(alone, inPieces)));
    for (const QByteArray& read : fromTasks)
        QVERIFY2(alone == read, qPrintable(firstDifference(alone, read)));
    if (fails)
        return;
    // What was read then changes in the same way.
    ado::setWorkerThreads(1);
    ado::setSmallestStorageRegion(2);
    const QByteArray editedAlone = editedOutcome(file);
    ado::setSmallestStorageRegion(0);
    ado::setWorkerThreads(4);
    ado::setSmallestReadPiece(4096);
    const QByteArray editedInPieces = editedOutcome(file);
    ado::setSmallestReadPiece(0);
    ado::setWorkerThreads(0);
    QVERIFY2(editedAlone == editedInPieces,
             qPrintable(firstDifference(editedAlone, editedInPieces)));
}

void TestXmlRoundtrip::openGivesBackPagesItRead_data() {
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread, past a few megabytes") << 1;
    QTest::newRow("in pieces") << 4;
}

void TestXmlRoundtrip::openGivesBackPagesItRead() {
    // An open gives back the mapped file's pages of the rows it has read; whatever reads them
    // again gets the same bytes, and the record set is what reading the bytes in memory gives.
    QFETCH(int, threads);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.xml"));
    const QByteArray file = fileWithData(rowLines(1, 120000) + "\r\n</rs:data>");
    QVERIFY(file.size() > 5 * 1024 * 1024);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(file), file.size());
    f.close();
    const QByteArray inMemory = readOutcome(file);
    QVERIFY(!inMemory.startsWith("error: "));

    ado::setWorkerThreads(unsigned(threads));
    ado::setSmallestReadPiece(threads > 1 ? 65536 : 0);
    auto opened = Recordset::create();
    opened->Open(path, QStringLiteral("Provider=MSPersist;"), -1, -1, 256);
    ado::setSmallestReadPiece(0);
    ado::setWorkerThreads(0);
    const QByteArray resaved = saveToBytes(*opened);
    QVERIFY2(resaved == inMemory, qPrintable(firstDifference(inMemory, resaved)));

    // Mapped or read into memory (a file of the system's that is not mapped), the bytes stay.
    for (const QString& source : {path, QStringLiteral("/proc/self/maps")}) {
        const ado::FileBytes bytes(source);
        const QByteArray before = bytes.bytes().toByteArray();
        bytes.passed(bytes.bytes().data(), bytes.bytes().data() + bytes.bytes().size());
        QVERIFY2(bytes.bytes() == before, qPrintable(source));
    }
}

void TestXmlRoundtrip::forcedNullsSharedUntilChanged_data() {
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread") << 1;
    QTest::newRow("in pieces") << 4;
}

void TestXmlRoundtrip::forcedNullsSharedUntilChanged() {
    // New rows whose rs:forcenull lists the same columns share one entry of change details, so
    // that a large file of them costs no entry per row; changing one row changes that row only.
    QFETCH(int, threads);
    auto forcedRow = [](int id) {
        return "\r\n\t\t<z:row ID='" + QByteArray::number(id) + "' rs:forcenull='Nombre'/>";
    };
    QByteArray rows;
    for (int i = 1; i <= 3000; ++i)
        rows += i % 3 == 0 ? rowLines(i, i, 2) : forcedRow(i);
    const QByteArray file =
        fileWithData("\r\n\t<rs:insert>" + rows + "\r\n\t</rs:insert>\r\n</rs:data>");
    ado::setWorkerThreads(threads);
    ado::setSmallestReadPiece(threads > 1 ? 4096 : 0);
    Recordset rs;
    ado::readXml(file, rs);
    ado::setSmallestReadPiece(0);
    ado::setWorkerThreads(0);
    QVERIFY(ado::internalsOf(rs).changes.size() <= 1);
    QVERIFY2(saveToBytes(rs) == file, qPrintable(firstDifference(file, saveToBytes(rs))));

    rs.setValueAt(4, 1, ado::FieldValue(QStringLiteral("cinco"))); // ID 5
    rs.setValueAt(6, 1, ado::FieldValue());                        // ID 7: assigned again
    QByteArray expected = file;
    expected.replace(forcedRow(5), "\r\n\t\t<z:row ID='5' Nombre='cinco'/>");
    const QByteArray saved = saveToBytes(rs);
    QVERIFY2(saved == expected, qPrintable(firstDifference(expected, saved)));
}

void TestXmlRoundtrip::fileSavedAsInMemory_data() {
    QTest::addColumn<int>("rows");
    QTest::newRow("small file: one thread formats, another writes") << 3 * 4096 + 500;
    QTest::newRow("large file: pieces handed to the writing thread") << 16 * 4096;
}

void TestXmlRoundtrip::fileSavedAsInMemory() {
    // A save to a file with several threads gives the bytes that one thread writes into memory,
    // whether the file is small enough for one thread or formatted in pieces.
    QFETCH(int, rows);
    auto rs = largeChangedRecordset(rows);
    ado::setWorkerThreads(1);
    const QByteArray inMemory = saveToBytes(*rs);
    ado::setWorkerThreads(4);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    rs->Save(path, 1);
    ado::setWorkerThreads(0);
    const QByteArray saved = readAll(path);
    QVERIFY2(saved == inMemory, qPrintable(firstDifference(inMemory, saved)));
}

void TestXmlRoundtrip::failedSaveInPiecesKeepsOldFile() {
    // A device that fails while pieces are still being formatted stops the save on every
    // thread; the earlier file stays whole.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    auto rs = largeChangedRecordset(3 * 4096);
    ado::setWorkerThreads(4);
    rs->Save(path, 1);
    const QByteArray before = readAll(path);
    rs->AddNew();
    for (const qint64 limit : {qint64(0), qint64(100000), before.size() / 2}) {
        QVERIFY_THROWS_EXCEPTION(com::ComError,
                                 ado::saveXmlFile(ado::internalsOf(*rs), path, [&](QIODevice& f) {
                                     return std::make_unique<FailingDevice>(limit, &f);
                                 }));
        QCOMPARE(readAll(path), before);
    }
    ado::setWorkerThreads(0);
}

void TestXmlRoundtrip::syncWhileWritingReportsFailure() {
    // A large save syncs the file's data while it writes more. A sync that fails is reported by
    // finish(): the file's own sync afterwards may not see that failure again.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("data.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    {
        ado::BackgroundSync sync(file.handle(), 4, 4);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(file.write("bytes"), qint64(5));
            QVERIFY(file.flush());
            sync.written(5);
        }
        QCOMPARE(sync.finish(), 0);
    }
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    ado::BackgroundSync sync(ends[1], 4, 4); // a pipe has no data to sync
    sync.written(4);
    QCOMPARE(sync.finish(), EINVAL);
    ::close(ends[0]);
    ::close(ends[1]);
}

void TestXmlRoundtrip::largeWriteToFileWithoutSync() {
    // A file that has no data to sync (a device, a pipe) takes a large record set as it takes a
    // small one: syncing while writing is for files on a disk.
    auto rs = largeChangedRecordset(16 * 4096);
    const QByteArray bytes = ado::writeXml(*rs);
    QVERIFY(bytes.size() > 4 << 20);
    QFile sink(QStringLiteral("/dev/null"));
    QVERIFY(sink.open(QIODevice::WriteOnly));
    try {
        ado::writeXml(*rs, sink);
    } catch (const com::ComError& e) {
        QFAIL(qPrintable(e.description()));
    }
}

void TestXmlRoundtrip::largeFileReplacedOrKept() {
    // A large file that a save replaces is held open across the rename and let go afterwards:
    // a save replaces it with its own bytes, a failed one leaves it whole.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    QByteArray large(2 << 20, 'x');
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(large) == large.size());
    file.close();
    auto rs = Recordset::create();
    rs->appendField(makeField(QStringLiteral("ID"), ado::DataType::adInteger, 4));
    rs->open();
    rs->AddNew();
    rs->Fields(0).setValue(7);
    QVERIFY_THROWS_EXCEPTION(com::ComError,
                             ado::saveXmlFile(ado::internalsOf(*rs), path, [](QIODevice& f) {
                                 return std::make_unique<FailingDevice>(100, &f);
                             }));
    QCOMPARE(readAll(path), large);
    rs->Save(path, 1);
    QCOMPARE(readAll(path), saveToBytes(*rs));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("data.xml")});
}

void TestXmlRoundtrip::fileWrittenBehindTheFormatting() {
    // A file's bytes are written by a thread of their own while one thread formats the next
    // ones: the file holds the bytes written into memory, and a device that refuses them fails
    // the save, whether the refusal comes at the first bytes or after many.
    auto rs = largeChangedRecordset(3 * 4096 + 500);
    ado::setWorkerThreads(1);
    const QByteArray inMemory = saveToBytes(*rs);
    QVERIFY(inMemory.size() > 3 << 18); // several of the writer's buffers
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    rs->Save(path, 1);
    QCOMPARE(readAll(path), inMemory);
    auto small = Recordset::create();
    small->appendField(makeField(QStringLiteral("ID"), ado::DataType::adInteger, 4));
    small->open();
    for (const Recordset* which : {rs.get(), small.get()}) {
        QFile full(QStringLiteral("/dev/full"));
        if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            QSKIP("no /dev/full here");
        QVERIFY_THROWS_EXCEPTION(com::ComError, ado::writeXml(*which, full));
    }
    ado::setWorkerThreads(0);
}

QTEST_GUILESS_MAIN(TestXmlRoundtrip)
#include "test_xml_roundtrip.moc"
