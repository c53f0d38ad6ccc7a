/*
 * Checks the text forms in which a block of cells is exchanged with other programs: reading
 * tab-separated text, writing it, and writing an HTML table. A TextBlock is a list of lines, each
 * a list of fields, and lines may differ in length. The parser is tested row by row, and the
 * writer by feeding its output back to the parser.
 */
#include "widgets/TabSeparatedText.h"

#include <QTest>

using widgets::TextBlock;

class TestTabSeparated : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextBlock>("expected");
        // Empty text has no lines at all, while a lone break further down gives one line with one
        // empty field.
        QTest::newRow("empty") << "" << TextBlock{};
        QTest::newRow("one cell") << "12" << TextBlock{{"12"}};
        QTest::newRow("spreadsheet's trailing break") << "a\tb\r\nc\td\r\n"
                                                      << TextBlock{{"a", "b"}, {"c", "d"}};
        // A final break ends its line and starts no new one, so of the two breaks here the second
        // still yields an empty line.
        QTest::newRow("only one break dropped") << "a\n\n" << TextBlock{{"a"}, {""}};
        QTest::newRow("one empty cell") << "\n" << TextBlock{{""}};
        QTest::newRow("LF and lone CR") << "a\nb\rc" << TextBlock{{"a"}, {"b"}, {"c"}};
        QTest::newRow("empty fields kept") << "\t\tx\t" << TextBlock{{"", "", "x", ""}};
        QTest::newRow("ragged lines") << "a\tb\tc\nd" << TextBlock{{"a", "b", "c"}, {"d"}};
        QTest::newRow("quoted with tab and breaks") << "\"uno\tdos\r\ntres\"\tx\r\n"
                                                    << TextBlock{{"uno\tdos\r\ntres", "x"}};
        QTest::newRow("doubled quotes") << "\"dijo \"\"sí\"\"\"" << TextBlock{{"dijo \"sí\""}};
        QTest::newRow("text after closing quote") << "\"a\"b\tc" << TextBlock{{"ab", "c"}};
        QTest::newRow("quote inside a plain field")
            << "12\" pulgadas\tx" << TextBlock{{"12\" pulgadas", "x"}};
        // Without a closing quote the opening one is an ordinary character, and the tab and break
        // after it separate as usual.
        QTest::newRow("quote left open is plain")
            << "\"abierta\tb\nc" << TextBlock{{"\"abierta", "b"}, {"c"}};
        QTest::newRow("spaces kept") << " 1.500,50 \t" << TextBlock{{" 1.500,50 ", ""}};
    }

    void parse() {
        QFETCH(QString, text);
        QFETCH(TextBlock, expected);
        QCOMPARE(widgets::parseTabSeparated(text), expected);
    }

    // What the grid writes, the parser reads back field for field.
    void formatReadsBack() {
        const TextBlock block{{"a", "", "tab\there", "\"quoted\""},
                              {"line\nbreak", "cr\r\nlf", "12\" x", "último"}};
        const QString text = widgets::formatTabSeparated(block);
        QVERIFY(text.endsWith("\r\n"));
        // An empty field is written as nothing, one with a tab is quoted, and quotes inside a
        // quoted field are doubled.
        QVERIFY(text.startsWith("a\t\t\"tab\there\"\t\"\"\"quoted\"\"\"\r\n"));
        QCOMPARE(widgets::parseTabSeparated(text), block);
    }

    void htmlTable() {
        // Markup characters are escaped and a line break inside a cell becomes a br element.
        const QString html = widgets::formatHtmlTable({{"<b>", "a&b"}, {"uno\ndos", ""}});
        QVERIFY2(html.contains("<tr><td>&lt;b&gt;</td><td>a&amp;b</td></tr>"), qPrintable(html));
        QVERIFY2(html.contains("<tr><td>uno<br>dos</td><td></td></tr>"), qPrintable(html));
        QVERIFY(html.startsWith("<html><body><table>"));
    }
};

QTEST_GUILESS_MAIN(TestTabSeparated)
#include "tst_tabseparated.moc"
