// Texts are held as UTF-8: what a value holds and gives back, what the XML reader makes of escaped
// and malformed bytes, and what the writer writes for them, padding of fixed-length texts included.
#include "FieldBuilders.h"
#include "SavedBytes.h"
#include "ado/Recordset.h"
#include "ado/RecordsetImpl.h"
#include "ado/XmlWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using ado::FieldValue;
using ado::Recordset;

namespace {

using support::saveToBytes;

// A saved record set with one text field and one row whose value is `placeholder`, so that a
// test can put any bytes in its place.
QByteArray fileWithText(ado::DataType type, std::int64_t size, std::uint32_t attributes,
                        const QString& placeholder) {
    auto rs = Recordset::create();
    rs->appendField(
        support::field(QStringLiteral("Texto"), type, size, attributes | ado::adFldIsNullable));
    rs->open();
    rs->AddNew();
    rs->Fields(0).setValue(placeholder);
    return saveToBytes(*rs);
}

std::shared_ptr<Recordset> openBytes(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("t.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return nullptr;
    file.close();
    auto rs = Recordset::create();
    rs->Open(path, QStringLiteral("Provider=MSPersist;"), -1, -1, 256);
    return rs;
}

QByteArray repeated(const char* piece, int times) {
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out.append(piece);
    return out;
}

} // namespace

class TestUtf8Texts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void heldValue_data();
    void heldValue();
    void textIsNotBinary();
    void readAndWritten_data();
    void readAndWritten();
    void fixedLengthPadding_data();
    void fixedLengthPadding();
    void markupEscapedAtEveryPlace();
};

void TestUtf8Texts::heldValue_data() {
    QTest::addColumn<FieldValue>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    const QString accents = QString::fromUtf8("Pérez Muñoz 😀");
    QTest::newRow("from QString") << FieldValue(accents) << accents.toUtf8() << accents;
    QTest::newRow("from const char*") << FieldValue("Pérez Muñoz 😀") << accents.toUtf8() << accents;
    QTest::newRow("empty") << FieldValue(QString()) << QByteArray() << QString();
    // Malformed UTF-8 and a lone surrogate both become U+FFFD, so that what is held is always
    // well formed and writes back as it reads.
    QTest::newRow("malformed bytes")
        << FieldValue("a\xff\xc3z") << QByteArray("a\xef\xbf\xbd\xef\xbf\xbdz")
        << QString::fromUtf8("a\xef\xbf\xbd\xef\xbf\xbdz");
    QTest::newRow("lone surrogate")
        << FieldValue(QString(QChar(0xD800)) + QLatin1Char('x')) << QByteArray("\xef\xbf\xbdx")
        << QString::fromUtf8("\xef\xbf\xbdx");
}

void TestUtf8Texts::heldValue() {
    QFETCH(FieldValue, value);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(value.kind(), FieldValue::Kind::Text);
    QCOMPARE(value.toUtf8Text(), bytes);
    QCOMPARE(value.toText(), text);
    QVERIFY(value == FieldValue(text));
    QVERIFY(value == FieldValue::fromValidUtf8(bytes));
    QVERIFY(!(value == FieldValue(text + QLatin1Char('.'))));
}

void TestUtf8Texts::textIsNotBinary() {
    // Same bytes, different kinds: never equal. An empty text is not a null.
    QVERIFY(!(FieldValue(QStringLiteral("abc")) == FieldValue(QByteArray("abc"))));
    QVERIFY(!(FieldValue(QString()) == FieldValue::null()));
    QVERIFY(FieldValue(QString()) == FieldValue(QStringLiteral("")));
    static_assert(sizeof(FieldValue) <= 32);
}

void TestUtf8Texts::readAndWritten_data() {
    QTest::addColumn<QByteArray>("raw");       // the attribute value in the file
    QTest::addColumn<QByteArray>("held");      // the UTF-8 that the value holds
    QTest::addColumn<QByteArray>("rewritten"); // the attribute value when saved again

    QTest::newRow("ascii") << QByteArray("Hola") << QByteArray("Hola") << QByteArray("Hola");
    QTest::newRow("named references")
        << QByteArray("a&amp;b&lt;c&gt;d&apos;e&quot;f") << QByteArray("a&b<c>d'e\"f")
        << QByteArray("a&#x26;b&#x3c;c&#x3e;d&#x27;e&#x22;f");
    QTest::newRow("character references") << QByteArray("&#233;&#x1F600;&#xd;&#10;&#x20AC;")
                                          << QByteArray("\xc3\xa9\xf0\x9f\x98\x80\r\n\xe2\x82\xac")
                                          << QByteArray("\xc3\xa9\xf0\x9f\x98\x80\r\n\xe2\x82\xac");
    // Long enough for the sixteen-byte paths, with a multibyte character and markup after them.
    const QByteArray longText = repeated("abcdefghijklmnop", 3) + "\xc3\xb1" +
                                repeated("0123456789ABCDEF", 2) + "&amp;" + "\xf0\x9f\x98\x80";
    QTest::newRow("long mixed") << longText << QByteArray(longText).replace("&amp;", "&")
                                << QByteArray(longText).replace("&amp;", "&#x26;");
    // What needs a look standing across a sixteen-byte boundary: sequences of two, three and
    // four bytes, a reference, a malformed byte and a cut sequence, each with text after it.
    const QByteArray tail = repeated("z", 20);
    QTest::newRow("2-byte across 16") << QByteArray(repeated("a", 15) + "\xc3\xb1" + tail)
                                      << QByteArray(repeated("a", 15) + "\xc3\xb1" + tail)
                                      << QByteArray(repeated("a", 15) + "\xc3\xb1" + tail);
    QTest::newRow("3-byte across 16") << QByteArray(repeated("a", 14) + "\xe2\x82\xac" + tail)
                                      << QByteArray(repeated("a", 14) + "\xe2\x82\xac" + tail)
                                      << QByteArray(repeated("a", 14) + "\xe2\x82\xac" + tail);
    QTest::newRow("4-byte across 16") << QByteArray(repeated("a", 13) + "\xf0\x9f\x98\x80" + tail)
                                      << QByteArray(repeated("a", 13) + "\xf0\x9f\x98\x80" + tail)
                                      << QByteArray(repeated("a", 13) + "\xf0\x9f\x98\x80" + tail);
    QTest::newRow("reference across 16") << QByteArray(repeated("a", 13) + "&#x22;" + tail)
                                         << QByteArray(repeated("a", 13) + "\"" + tail)
                                         << QByteArray(repeated("a", 13) + "&#x22;" + tail);
    QTest::newRow("malformed at 15") << QByteArray(repeated("a", 15) + "\xff" + tail)
                                     << QByteArray(repeated("a", 15) + "\xef\xbf\xbd" + tail)
                                     << QByteArray(repeated("a", 15) + "\xef\xbf\xbd" + tail);
    QTest::newRow("cut sequence at 15")
        << QByteArray(repeated("a", 15) + "\xe2\x82" + tail)
        << QByteArray(repeated("a", 15) + "\xef\xbf\xbd\xef\xbf\xbd" + tail)
        << QByteArray(repeated("a", 15) + "\xef\xbf\xbd\xef\xbf\xbd" + tail);
    // Two-byte sequences among references in the same sixteen bytes, a lone continuation and
    // a lead without its continuation after them.
    QTest::newRow("accents and references")
        << QByteArray("\xc3\xb1\xc3\xa9&#xE9;a\xc3\xb1&#x26;amp;\xc3\xb1\xc3\xb1\xc3\xb1&#9;z" +
                      tail)
        << QByteArray("\xc3\xb1\xc3\xa9\xc3\xa9"
                      "a\xc3\xb1&amp;\xc3\xb1\xc3\xb1\xc3\xb1\tz" +
                      tail)
        << QByteArray("\xc3\xb1\xc3\xa9\xc3\xa9"
                      "a\xc3\xb1&#x26;amp;\xc3\xb1\xc3\xb1\xc3\xb1\tz" +
                      tail);
    QTest::newRow("stray continuation after accents")
        << QByteArray("a\xc3\xa9\x80" + tail) << QByteArray("a\xc3\xa9\xef\xbf\xbd" + tail)
        << QByteArray("a\xc3\xa9\xef\xbf\xbd" + tail);
    QTest::newRow("lead without continuation")
        << QByteArray("a\xc3\xa9\xc3\xc3\xa9" + tail)
        << QByteArray("a\xc3\xa9\xef\xbf\xbd\xc3\xa9" + tail)
        << QByteArray("a\xc3\xa9\xef\xbf\xbd\xc3\xa9" + tail);
    // Well-formed texts with references in several blocks, and a sequence that the text's end
    // cuts where the block's last bytes stand.
    QTest::newRow("references in several blocks")
        << QByteArray(repeated("a", 15) + "&#x26;" + repeated("b", 10) + "&lt;\xe6\x97\xa5&#233;" +
                      tail)
        << QByteArray(repeated("a", 15) + "&" + repeated("b", 10) + "<\xe6\x97\xa5\xc3\xa9" + tail)
        << QByteArray(repeated("a", 15) + "&#x26;" + repeated("b", 10) +
                      "&#x3c;\xe6\x97\xa5\xc3\xa9" + tail);
    QTest::newRow("sequence cut at the end of 16")
        << QByteArray(repeated("a", 14) + "\xe2\x82")
        << QByteArray(repeated("a", 14) + "\xef\xbf\xbd\xef\xbf\xbd")
        << QByteArray(repeated("a", 14) + "\xef\xbf\xbd\xef\xbf\xbd");
    // The second bytes that the leads E0, ED, F0 and F4 take, just inside and just outside.
    const QByteArray fffd3("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    const QByteArray edgesInside("\xe0\xa0\x80\xed\x9f\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf");
    QTest::newRow("second bytes of E0 ED F0 F4")
        << QByteArray(edgesInside + "\xe0\x9f\xbf" + "\xed\xa0\x80" + "\xf0\x8f\xbf\xbf" +
                      "\xf4\x90\x80\x80" + tail)
        << QByteArray(edgesInside + fffd3 + fffd3 + fffd3 + "\xef\xbf\xbd" + fffd3 +
                      "\xef\xbf\xbd" + tail)
        << QByteArray(edgesInside + fffd3 + fffd3 + fffd3 + "\xef\xbf\xbd" + fffd3 +
                      "\xef\xbf\xbd" + tail);
    // The same across the halves of 32 bytes and across 32-byte blocks: a sequence, a refused
    // second byte and a reference standing on either boundary, and a sequence that the text's
    // end cuts in the last bytes of 32.
    QTest::newRow("across 16 and 32 bytes")
        << QByteArray(repeated("a", 15) + "\xc3\xb1" + repeated("b", 13) + "\xe2\x82\xac" +
                      repeated("c", 13) + "&#x3e;" + repeated("d", 8) + "&#x22;&#x26;" + tail)
        << QByteArray(repeated("a", 15) + "\xc3\xb1" + repeated("b", 13) + "\xe2\x82\xac" +
                      repeated("c", 13) + ">" + repeated("d", 8) + "\"&" + tail)
        << QByteArray(repeated("a", 15) + "\xc3\xb1" + repeated("b", 13) + "\xe2\x82\xac" +
                      repeated("c", 13) + "&#x3e;" + repeated("d", 8) + "&#x22;&#x26;" + tail);
    QTest::newRow("refused second bytes across 16 and 32")
        << QByteArray(repeated("a", 15) + "\xed\xa0\x80" + repeated("b", 13) + "\xe0\x9f\xbf" +
                      tail)
        << QByteArray(repeated("a", 15) + fffd3 + repeated("b", 13) + fffd3 + tail)
        << QByteArray(repeated("a", 15) + fffd3 + repeated("b", 13) + fffd3 + tail);
    QTest::newRow("sequence cut at the end of 32")
        << QByteArray(repeated("a", 29) + "\xf0\x9f\x98") << QByteArray(repeated("a", 29) + fffd3)
        << QByteArray(repeated("a", 29) + fffd3);
    // References taken from the list of a text's '&'s: five in one block, a stretch of more than
    // 64 bytes between two, a text that ends with one; references of other forms among them; and
    // a text too long for the list.
    const QByteArray markup("&#x22;&#x3e;&#x26;&#x3c;&#x27;");
    const QByteArray stretch = repeated("0123456789\xc3\xb1", 7);
    QTest::newRow("five references in a block, a long stretch, one at the end")
        << QByteArray(markup + "x" + stretch + "&#x22;") << QByteArray("\">&<'x" + stretch + "\"")
        << QByteArray(markup + "x" + stretch + "&#x22;");
    QTest::newRow("listed references and other forms")
        << QByteArray("&#x22;a&#xE9;b&amp;c&#x22;&#9;" + tail + "&#x3e;")
        << QByteArray("\"a\xc3\xa9"
                      "b&c\"\t" +
                      tail + ">")
        << QByteArray("&#x22;a\xc3\xa9"
                      "b&#x26;c&#x22;\t" +
                      tail + "&#x3e;");
    QTest::newRow("references in a text too long for the list")
        << QByteArray("&#x22;" + repeated("ab\xc3\xb1", 130) + "&#x3c;")
        << QByteArray("\"" + repeated("ab\xc3\xb1", 130) + "<")
        << QByteArray("&#x22;" + repeated("ab\xc3\xb1", 130) + "&#x3c;");
    // The closing quote just inside and just past the first sixteen bytes, and the other kind
    // of quote inside the value.
    QTest::newRow("15 bytes") << repeated("b", 15) << repeated("b", 15) << repeated("b", 15);
    QTest::newRow("16 bytes") << repeated("b", 16) << repeated("b", 16) << repeated("b", 16);
    QTest::newRow("17 bytes") << repeated("b", 17) << repeated("b", 17) << repeated("b", 17);
    QTest::newRow("other quote inside")
        << QByteArray(repeated("c", 20) + "\"x\"") << QByteArray(repeated("c", 20) + "\"x\"")
        << QByteArray(repeated("c", 20) + "&#x22;x&#x22;");
    // Every malformed byte becomes U+FFFD: an overlong form, a surrogate, a lone continuation,
    // a cut sequence at the end.
    const QByteArray fffd("\xef\xbf\xbd");
    QTest::newRow("malformed") << QByteArray("a\xc0\xaf"
                                             "b\xed\xa0\x80"
                                             "c\x80"
                                             "d\xe2\x82")
                               << QByteArray("a" + fffd + fffd + "b" + fffd + fffd + fffd + "c" +
                                             fffd + "d" + fffd + fffd)
                               << QByteArray("a" + fffd + fffd + "b" + fffd + fffd + fffd + "c" +
                                             fffd + "d" + fffd + fffd);
    // Many malformed bytes make a text three times longer than the bytes it came from.
    const QByteArray many = repeated("\xff", 40);
    const QByteArray manyHeld = repeated("\xef\xbf\xbd", 40);
    QTest::newRow("many malformed after ascii")
        << QByteArray(repeated("x", 20) + many) << QByteArray(repeated("x", 20) + manyHeld)
        << QByteArray(repeated("x", 20) + manyHeld);
}

void TestUtf8Texts::readAndWritten() {
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, rewritten);
    const QString placeholder = QStringLiteral("PLACEHOLDER");
    const QByteArray file =
        fileWithText(ado::DataType::adLongVarWChar, 0xFFFFFFFFll, ado::adFldLong, placeholder);
    QVERIFY(file.contains("Texto='PLACEHOLDER'"));
    QTemporaryDir dir;
    // As saved, the text stands a few bytes before the file's end; with white space after the
    // root element it has the room past it that the decoder's widest blocks load.
    for (const QByteArray& after : {QByteArray(), QByteArray(100, '\n')}) {
        auto rs = openBytes(dir, QByteArray(file).replace("PLACEHOLDER", raw) + after);
        QVERIFY(rs);
        QCOMPARE(rs->RecordCount(), 1);
        const FieldValue value = rs->valueAt(0, 0);
        QCOMPARE(value.kind(), FieldValue::Kind::Text);
        QCOMPARE(value.toUtf8Text(), held);
        QCOMPARE(value.toText(), QString::fromUtf8(held));
        const QByteArray saved = saveToBytes(*rs);
        QCOMPARE(saved, QByteArray(file).replace("PLACEHOLDER", rewritten));
    }
}

void TestUtf8Texts::fixedLengthPadding_data() {
    QTest::addColumn<ado::DataType>("type");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("padding");

    // The defined size is 12. A wide text counts UTF-16 units (two for a character beyond the
    // BMP); a narrow one counts one for ASCII and two for every other unit.
    const QByteArray mixed("a\xc3\xb1\xe2\x82\xac\xf0\x9f\x98\x80"); // a ñ € 😀
    QTest::newRow("wide ascii") << ado::DataType::adWChar << QByteArray("abc") << 9;
    QTest::newRow("wide mixed") << ado::DataType::adWChar << mixed << 7;
    QTest::newRow("narrow ascii") << ado::DataType::adChar << QByteArray("abc") << 9;
    QTest::newRow("narrow mixed") << ado::DataType::adChar << mixed << 3;
    QTest::newRow("narrow too wide")
        << ado::DataType::adChar
        << QByteArray("\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1") << 0;
}

void TestUtf8Texts::fixedLengthPadding() {
    QFETCH(ado::DataType, type);
    QFETCH(QByteArray, raw);
    QFETCH(int, padding);
    const QByteArray file = fileWithText(type, 12, ado::adFldFixed, QStringLiteral("PLACEHOLDER"));
    // The placeholder itself was padded to the defined size when it was assigned.
    QVERIFY(file.contains("Texto='PLACEHOLDER '"));
    QTemporaryDir dir;
    auto rs = openBytes(dir, QByteArray(file).replace("PLACEHOLDER ", raw));
    QVERIFY(rs);
    QCOMPARE(rs->valueAt(0, 0).toUtf8Text(), raw);
    const QByteArray saved = saveToBytes(*rs);
    QCOMPARE(saved, QByteArray(file).replace("PLACEHOLDER ", raw + QByteArray(padding, ' ')));
}

void TestUtf8Texts::markupEscapedAtEveryPlace() {
    // The writer scans texts sixteen bytes at a time and a long text in stretches of 64 KiB:
    // markup is escaped wherever it falls against those bounds, and nothing else changes.
    const auto escaped = [](QByteArray text) {
        return text.replace('&', "&#x26;")
            .replace('\'', "&#x27;")
            .replace('"', "&#x22;")
            .replace('<', "&#x3c;")
            .replace('>', "&#x3e;");
    };
    const QByteArray markup("'\"&<>");
    QList<QByteArray> texts;
    for (int length = 1; length <= 50; ++length) {
        for (int at = 0; at < length; ++at) {
            QByteArray text(length, 'a');
            text[at] = markup[(length + at) % markup.size()];
            texts << text;
        }
        QByteArray dense(length, '>'); // markup with a plain byte now and then
        for (int i = 0; i < length; i += 3)
            dense[i] = 'b';
        texts << dense;
    }
    for (int at : {65535, 65536, 65537, 131071}) {
        QByteArray text(131072 + 7, 'z');
        text[at] = '&';
        text[at - 17] = '<';
        texts << text;
    }
    auto rs = Recordset::create();
    rs->appendField(support::field(QStringLiteral("Texto"), ado::DataType::adLongVarWChar,
                                   0xFFFFFFFFll, ado::adFldLong));
    rs->open();
    for (const QByteArray& text : texts) {
        rs->AddNew();
        rs->Fields(0).setValue(FieldValue::fromValidUtf8(text));
    }
    const QByteArray saved = saveToBytes(*rs);
    qsizetype from = 0;
    for (const QByteArray& text : texts) {
        const QByteArray attribute = "Texto='" + escaped(text) + "'";
        const qsizetype at = saved.indexOf(attribute, from);
        QVERIFY2(at >= 0, text.left(60).constData());
        from = at + attribute.size();
    }
}

QTEST_GUILESS_MAIN(TestUtf8Texts)
#include "tst_utf8_texts.moc"
