/*
 * Exercises the editable grid as an operator would: moving by keys, editing, refusing and
 * correcting values, copying and pasting blocks, undoing and using the menu. Most tests build a
 * Fixture, act on whichever widget has the focus through pressKeys, typeInto and leave, let the
 * event loop and the model catch up, and then compare the rows as text. Messages for the operator
 * gather in the fixture instead of opening boxes. Where row states matter as well as values, the
 * comparison is made on the saved bytes. Cells are given as QPoint, column first and row second.
 */
#include "SavedBytes.h"
#include "TestRecordsets.h"
#include "ado/FieldConversion.h"
#include "ado/RecordsetImpl.h"
#include "widgets/BlockPaste.h"
#include "widgets/DataControl.h"
#include "widgets/GridView.h"
#include "widgets/RecordsetModel.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

using testing::makeField;
using widgets::DataControl;
using widgets::GridView;

namespace {

// Numero (integer), Cliente (text, 20), Fecha (date), Importe (currency, no nulls); rows as read
// from a file, unmodified: row i holds i + 1, "C<i + 1>", null and (i + 1) * 10.
std::shared_ptr<ado::Recordset> receiptLines(int rows) {
    auto rs = ado::Recordset::create();
    rs->appendField(makeField("Numero", ado::DataType::adInteger, 4, true));
    rs->appendField(makeField("Cliente", ado::DataType::adVarWChar, 20, true));
    rs->appendField(makeField("Fecha", ado::DataType::adDate, 8, true));
    rs->appendField(makeField("Importe", ado::DataType::adCurrency, 8, false));
    // The rows are written through the internals rather than with AddNew, which would leave them
    // marked as new. Tests of undo and of saved bytes need rows that start out unmodified.
    ado::Recordset::Impl& d = ado::internalsOf(*rs);
    for (int i = 0; i < rows; ++i) {
        const std::size_t r = d.appendRow(ado::RowStatus::Unmodified);
        d.setValue(r, 0, ado::FieldValue(i + 1));
        d.setValue(r, 1, ado::FieldValue(QStringLiteral("C%1").arg(i + 1)));
        // Fecha, field 2, is skipped and so stays null. The currency counts ten-thousandths:
        // 100000 is 10.
        d.setValue(r, 3, ado::FieldValue(ado::Currency{(i + 1) * 100000LL}));
    }
    rs->open();
    return rs;
}

// The record set's rows, one line each, fields separated by '|', null as "~".
QString dump(ado::Recordset& rs) {
    QStringList lines;
    for (int row = 0; row < rs.RecordCount(); ++row) {
        QStringList fields;
        for (int f = 0; f < rs.FieldCount(); ++f) {
            // Read by row number and not through the cursor, since several tests check the cursor
            // after calling this.
            const ado::FieldValue v = rs.valueAt(row, f);
            // Null and empty text stay apart: a row with empty text reads "5||~|20". Decimals come
            // with a point, so "12,5" typed in the grid reads back as 12.5.
            fields << (v.isNull() ? QStringLiteral("~") : ado::valueToText(v));
        }
        lines << fields.join(QLatin1Char('|'));
    }
    return lines.join(QLatin1Char('\n'));
}

QByteArray savedBytes(const ado::Recordset& rs) {
    return support::saveToBytes(rs);
}

// A grid and its data source in a window, between two other controls of the focus order.
struct Fixture {
    // The order of these members matters. The window comes first as the parent of the rest, and
    // Qt's focus order follows creation, which puts the grid after `before` and ahead of `after`.
    QWidget window;
    QLineEdit* before = new QLineEdit(&window);
    GridView* grid = new GridView(&window);
    DataControl* source = new DataControl(&window);
    QLineEdit* after = new QLineEdit(&window);
    // The record set placed by the constructor. It does not follow a later setRecordset on the
    // data source.
    std::shared_ptr<ado::Recordset> rs;
    QStringList messages;

    // With `input` false the grid is a result grid: it is not made editable, "next" does not
    // append, and no message handler is set.
    explicit Fixture(int rows, bool input = true) {
        before->setObjectName(QStringLiteral("before"));
        after->setObjectName(QStringLiteral("after"));
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(grid);
        layout->addWidget(source);
        layout->addWidget(after);
        source->bindGrid(grid);
        source->setAppendsOnNext(input);
        if (input)
            source->setEditable(true, [this](const QString& m) { messages << m; });
        rs = receiptLines(rows);
        source->setRecordset(rs);
        window.resize(500, 300);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The key helpers send to the widget that has the focus, so the grid must have it before a
        // test begins.
        grid->setFocus();
    }

    void at(int row, int column) {
        // Replaces the selection with this one cell, so a block left from before does not widen
        // the next operation.
        grid->selectionModel()->setCurrentIndex(grid->model()->index(row, column),
                                                QItemSelectionModel::ClearAndSelect);
    }
    void select(int top, int left, int bottom, int right) {
        // Selecting a block does not move the current cell, so it is first put on the block's top
        // left corner.
        at(top, left);
        grid->selectionModel()->select(
            QItemSelection(grid->model()->index(top, left), grid->model()->index(bottom, right)),
            QItemSelectionModel::ClearAndSelect);
    }
    QPoint current() const {
        const QModelIndex index = grid->currentIndex();
        // A grid without a current cell gives (-1, -1), the same pair that the tables use for "no
        // start cell".
        return index.isValid() ? QPoint(index.column(), index.row()) : QPoint(-1, -1);
    }
    void clickBar(const char* button) {
        QTest::mouseClick(source->findChild<QToolButton*>(QLatin1String(button)), Qt::LeftButton);
    }
    void settle() {
        // Queued work runs first and may leave changes waiting in the model; the flush then
        // applies them, so that the checks see the final rows.
        QCoreApplication::processEvents();
        grid->recordsetModel()->flush();
    }
};

// Presses the keys of a sequence such as "Tab S-Tab C-Enter type:12 F2 Esc" on whichever widget
// has the focus, as the operator would.
void pressKeys(const QString& sequence) {
    for (const QString& token : sequence.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token.startsWith(QLatin1String("type:"))) {
            // Each character to whichever widget has the focus: the first opens the editor.
            for (const QChar c : token.mid(5)) {
                QVERIFY(QApplication::focusWidget());
                QTest::keyClicks(QApplication::focusWidget(), QString(c));
            }
            continue;
        }
        QWidget* target = QApplication::focusWidget();
        QVERIFY2(target, qPrintable(QStringLiteral("no focus before ") + token));
        Qt::KeyboardModifiers modifiers;
        QString name = token;
        // Strips one modifier at a time: "C-S-Tab" gives Ctrl and leaves "S-Tab", then gives Shift
        // and leaves "Tab". The length test keeps a one-letter name such as "Z" out of the loop.
        while (name.size() > 2 && name.at(1) == QLatin1Char('-')) {
            modifiers |= name.at(0) == QLatin1Char('C') ? Qt::ControlModifier : Qt::ShiftModifier;
            name = name.mid(2);
        }
        static const QHash<QString, Qt::Key> keys{
            {"Tab", Qt::Key_Tab},    {"Enter", Qt::Key_Return},
            {"Down", Qt::Key_Down},  {"Up", Qt::Key_Up},
            {"F2", Qt::Key_F2},      {"Esc", Qt::Key_Escape},
            {"Del", Qt::Key_Delete}, {"Semi", Qt::Key_Semicolon},
            {"Z", Qt::Key_Z},        {"Y", Qt::Key_Y},
            {"V", Qt::Key_V},        {"C", Qt::Key_C}};
        QVERIFY2(keys.contains(name), qPrintable(token));
        Qt::Key key = keys.value(name);
        // Qt reports Shift+Tab as a key of its own, Backtab, so a plain Tab with Shift would not
        // be what a keyboard sends.
        if (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier))
            key = Qt::Key_Backtab;
        QTest::keyClick(target, key, modifiers);
        // Lets queued work, such as a change of focus, finish before the next token looks for its
        // target.
        QCoreApplication::processEvents();
    }
}

// Types `text` over the cell as the operator does (the first key opens its editor); an empty
// text empties the cell's editor instead.
void typeInto(Fixture& f, int row, int column, const QString& text) {
    f.at(row, column);
    f.grid->setFocus();
    if (!text.isEmpty()) {
        // The editor is left open on purpose: how it is left is what the callers test.
        pressKeys(QStringLiteral("type:") + text);
        return;
    }
    // Typing nothing would not open an editor, so F2 opens it on the old value, which is then
    // selected and erased.
    pressKeys(QStringLiteral("F2"));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
}

// Leaves the open editor: by keys, by a click on another cell ("click:<column>,<row>"), on the
// control after the grid ("click:after"), on a column's header ("header:<column>") or on a button
// of the navigation bar ("bar:next"), or
// by the commit that the window's commands run first ("commit"). False when that commit refused.
bool leave(Fixture& f, const QString& how) {
    bool accepted = true;
    if (how.startsWith(QLatin1String("click:"))) {
        const QString where = how.mid(6);
        if (where == QLatin1String("after")) {
            QTest::mouseClick(f.after, Qt::LeftButton);
        } else {
            // The text gives the column first and the row second, while the model wants the row
            // first: "click:2,0" is row 0, column 2.
            const QModelIndex cell = f.grid->model()->index(where.section(',', 1).toInt(),
                                                            where.section(',', 0, 0).toInt());
            QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {},
                              f.grid->visualRect(cell).center());
        }
    } else if (how.startsWith(QLatin1String("header:"))) {
        QHeaderView* header = f.grid->horizontalHeader();
        const int section = how.mid(7).toInt();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    } else if (how.startsWith(QLatin1String("bar:"))) {
        f.clickBar(qPrintable(how.mid(4)));
    } else if (how == QLatin1String("Tab, a key at once")) {
        // Before the refusal is told: the key must not open another editor over the cell.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // No events are processed between the two keys, unlike in pressKeys, so the second arrives
        // before any queued work.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    } else if (how == QLatin1String("commit")) {
        // The one way of leaving that reports its result. The others return true even when the
        // value is refused.
        accepted = f.grid->commitEditor();
    } else {
        pressKeys(how);
    }
    // Runs what the leaving queued, so that the caller sees the outcome.
    QCoreApplication::processEvents();
    return accepted;
}

// The grid's cell editor that has the focus, if any.
QLineEdit* openEditor(Fixture& f) {
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // The fixture's own line edits can have the focus too; only one inside the grid counts as a
    // cell editor.
    return editor && f.grid->isAncestorOf(editor) ? editor : nullptr;
}

} // namespace

class TestGridView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        // The clipboard is shared by the whole process, so text left in it could reach the next
        // test's paste.
        QGuiApplication::clipboard()->clear();
    }

    void keySequences_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QPoint>("start"); // column, row
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("expectedRows");
        QTest::addColumn<QPoint>("expectedCell");
        QTest::addColumn<QString>("focus"); // object name of the focused control
        QTest::addColumn<QString>("contents");

        // Two rows as they start, for the sequences that must change no value.
        const QString two = "1|C1|~|10\n2|C2|~|20";
        QTest::newRow("Tab moves right")
            << 2 << QPoint(0, 0) << "Tab" << 2 << QPoint(1, 0) << "grid" << two;
        // Importe, column 3, is the last, so Tab goes on to the first column of the next row.
        QTest::newRow("Tab wraps to the next row")
            << 2 << QPoint(3, 0) << "Tab" << 2 << QPoint(0, 1) << "grid" << two;
        QTest::newRow("Shift+Tab wraps to the previous row")
            << 2 << QPoint(0, 1) << "S-Tab" << 2 << QPoint(3, 0) << "grid" << two;
        QTest::newRow("Shift+Tab from the first cell leaves")
            << 2 << QPoint(0, 0) << "S-Tab" << 2 << QPoint(0, 0) << "before" << two;
        // The appended row is null in all four fields, Importe included, and the cursor goes to
        // its first cell.
        QTest::newRow("Tab from the last cell appends")
            << 2 << QPoint(3, 1) << "Tab" << 3 << QPoint(0, 2) << "grid" << two + "\n~|~|~|~";
        QTest::newRow("Tab while editing commits and appends")
            << 1 << QPoint(3, 0) << "type:15 Tab" << 2 << QPoint(0, 1) << "grid"
            << "1|C1|~|15\n~|~|~|~";
        QTest::newRow("Shift+Tab while editing commits and moves back")
            << 2 << QPoint(0, 1) << "type:8 S-Tab" << 2 << QPoint(3, 0) << "grid"
            << "1|C1|~|10\n8|C2|~|20";
        QTest::newRow("Enter commits and moves down")
            << 2 << QPoint(1, 0) << "type:Ana Enter" << 2 << QPoint(1, 1) << "grid"
            << "1|Ana|~|10\n2|C2|~|20";
        QTest::newRow("Enter moves down without editing")
            << 2 << QPoint(2, 0) << "Enter" << 2 << QPoint(2, 1) << "grid" << two;
        QTest::newRow("Enter on the last row stays")
            << 2 << QPoint(0, 1) << "type:7 Enter" << 2 << QPoint(0, 1) << "grid"
            << "1|C1|~|10\n7|C2|~|20";
        QTest::newRow("Down on the last row stays")
            << 2 << QPoint(0, 1) << "Down Down" << 2 << QPoint(0, 1) << "grid" << two;
        // Starts with no current cell at all; the appended row gives it one, in the first column.
        QTest::newRow("Ctrl+Enter appends in an empty grid")
            << 0 << QPoint(-1, -1) << "C-Enter" << 1 << QPoint(0, 0) << "grid"
            << "~|~|~|~";
        // The second Tab in a row passes over Fecha, which stays null. The decimal comma is read
        // as the operator writes it, and the last Tab appends the next row.
        QTest::newRow("a receipt typed from an empty grid")
            << 0 << QPoint(-1, -1) << "C-Enter type:5 Tab type:Luis Tab Tab type:12,5 Tab" << 2
            << QPoint(0, 1) << "grid"
            << "5|Luis|~|12.5\n~|~|~|~";
        QTest::newRow("Ctrl+Enter while editing commits and appends")
            << 1 << QPoint(1, 0) << "type:Eva C-Enter" << 2 << QPoint(0, 1) << "grid"
            << "1|Eva|~|10\n~|~|~|~";
        QTest::newRow("Ctrl+Tab leaves forwards")
            << 2 << QPoint(1, 0) << "C-Tab" << 2 << QPoint(1, 0) << "after" << two;
        QTest::newRow("Ctrl+Shift+Tab leaves backwards")
            << 2 << QPoint(1, 1) << "C-S-Tab" << 2 << QPoint(1, 1) << "before" << two;
        QTest::newRow("Ctrl+Tab while editing commits and leaves")
            << 2 << QPoint(0, 0) << "type:9 C-Tab" << 2 << QPoint(0, 0) << "after"
            << "9|C1|~|10\n2|C2|~|20";
        QTest::newRow("typing replaces")
            << 1 << QPoint(1, 0) << "type:Zoe Enter" << 1 << QPoint(1, 0) << "grid"
            << "1|Zoe|~|10";
        QTest::newRow("F2 edits the value")
            << 1 << QPoint(1, 0) << "F2 type:x Enter" << 1 << QPoint(1, 0) << "grid"
            << "1|C1x|~|10";
        QTest::newRow("Escape drops the edit")
            << 1 << QPoint(1, 0) << "type:Zoe Esc" << 1 << QPoint(1, 0) << "grid"
            << "1|C1|~|10";
        QTest::newRow("Supr sets null") << 2 << QPoint(1, 1) << "Del" << 2 << QPoint(1, 1) << "grid"
                                        << "1|C1|~|10\n2|~|~|20";
        // The row after the deleted one moves up, so the same cell now stands on the row numbered
        // 3.
        QTest::newRow("Ctrl+Supr deletes the row")
            << 3 << QPoint(2, 1) << "C-Del" << 2 << QPoint(2, 1) << "grid"
            << "1|C1|~|10\n3|C3|~|30";
        // No row is left to move up, so the cell goes back to the new last row and keeps its
        // column.
        QTest::newRow("Ctrl+Supr on the last row")
            << 2 << QPoint(0, 1) << "C-Del" << 1 << QPoint(0, 0) << "grid"
            << "1|C1|~|10";
        // Undo, redo, undo, redo by the other key and undo again: five steps that end on the value
        // before the edit.
        QTest::newRow("undo and redo by keys")
            << 1 << QPoint(0, 0) << "type:4 Enter C-Z C-Y C-Z C-S-Z C-Z" << 1 << QPoint(0, 0)
            << "grid"
            << "1|C1|~|10";
    }

    void keySequences() {
        QFETCH(int, rows);
        QFETCH(QPoint, start);
        QFETCH(QString, keys);
        QFETCH(int, expectedRows);
        QFETCH(QPoint, expectedCell);
        QFETCH(QString, focus);
        QFETCH(QString, contents);
        Fixture f(rows);
        f.grid->setObjectName(QStringLiteral("grid"));
        // A negative column means that the test starts without a current cell.
        if (start.x() >= 0)
            f.at(start.y(), start.x());
        f.grid->setFocus();
        pressKeys(keys);
        f.settle();
        QCOMPARE(f.rs->RecordCount(), expectedRows);
        QCOMPARE(dump(*f.rs), contents);
        QCOMPARE(f.current(), expectedCell);
        // The navigation bar shares the row.
        QCOMPARE(f.rs->currentIndex(), expectedCell.y());
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join('\n')));
    }

    // A refused value keeps the cell whichever way the operator leaves its editor: nothing moves
    // or is appended, the operator is told once, and then the cell's editor is open again with
    // exactly the text typed, the caret after it. Escape then drops that edit, as any other.
    void refusedValueComesBackInItsEditor_data() {
        QTest::addColumn<QString>("how"); // keys, "click:<column>,<row>", "click:after", "commit"
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("field"); // named by the message

        // Each way of leaving meets the same wrong text in Importe, "12,5x". The rows after the
        // loop vary the field and the reason for the refusal instead.
        for (const char* how :
             {"Tab", "S-Tab", "Enter", "C-Enter", "C-Tab", "C-S-Tab", "click:1,1", "click:2,0",
              "click:after", "bar:next", "commit", "Tab, a key at once", "header:1"})
            QTest::newRow(how) << how << 3 << "12,5x"
                               << "Importe";
        // Well formed but too big: a 32-bit integer ends at 2147483647.
        QTest::newRow("out of range, Tab") << "Tab" << 0 << "99999999999"
                                           << "Numero";
        QTest::newRow("no such date, Enter") << "Enter" << 2 << "31/02/2026"
                                             << "Fecha";
        // An empty editor in Importe means null, which the field does not take, so an empty text
        // is refused and must come back empty.
        QTest::newRow("emptied where no null goes, Tab") << "Tab" << 3 << ""
                                                         << "Importe";
        QTest::newRow("emptied where no null goes, click") << "click:0,1" << 3 << ""
                                                           << "Importe";
    }

    void refusedValueComesBackInItsEditor() {
        QFETCH(QString, how);
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QString, field);
        Fixture f(2);
        f.grid->setObjectName("grid");
        const QString before = dump(*f.rs);
        typeInto(f, 0, column, typed);
        // Created after typeInto, whose own move to the cell would otherwise be counted.
        QSignalSpy moves(f.grid->selectionModel(), &QItemSelectionModel::currentChanged);
        // The editor is left first, whatever the case; then "commit" must have returned false. The
        // other ways have no result to check here.
        QVERIFY(!leave(f, how) || how != QLatin1String("commit"));

        // The refusal is told on a later turn of the event loop, so it is waited for.
        QTRY_COMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.front().contains('"' + field + '"'), qPrintable(f.messages.front()));
        QLineEdit* editor = openEditor(f);
        QVERIFY(editor);
        QCOMPARE(editor->text(), typed);
        QCOMPARE(editor->cursorPosition(), typed.size());
        QVERIFY(!editor->hasSelectedText());
        // The editor must be the one that the grid has placed on the refused cell, and not another
        // over a neighbour.
        QCOMPARE(f.grid->indexWidget(f.grid->model()->index(0, column)), editor);
        QCOMPARE(f.current(), QPoint(column, 0));
        QCOMPARE(moves.count(), 0); // not even for a moment, taking the row cursor along
        QCOMPARE(f.rs->currentIndex(), 0);
        QCOMPARE(dump(*f.rs), before);
        // A refused value must leave no undo step, or an undo would seem to do nothing.
        QCOMPARE(f.grid->history()->count(), 0);

        // Told once: nothing commits it again behind the operator's back.
        QTest::qWait(20);
        QCOMPARE(f.messages.size(), 1);
        QTest::keyClick(editor, Qt::Key_Escape);
        f.settle();
        QVERIFY(!openEditor(f));
        QCOMPARE(QApplication::focusWidget(), f.grid);
        QCOMPARE(f.current(), QPoint(column, 0));
        QCOMPARE(dump(*f.rs), before);
        QCOMPARE(f.messages.size(), 1);
        QCOMPARE(f.grid->history()->count(), 0);
    }

    // Corrected in the editor that came back, the value goes in once and the way of leaving does
    // what it always does.
    void correctedValueCommitsOnce_data() {
        // The same way of leaving is used twice: first with the wrong text, when it must go
        // nowhere, then with the right one. The expected cell and focus are those after the
        // second.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("expectedRows");
        QTest::addColumn<QPoint>("expectedCell");
        QTest::addColumn<QString>("focus");
        QTest::newRow("Tab") << "Tab" << 2 << QPoint(0, 1) << "grid";
        QTest::newRow("Shift+Tab") << "S-Tab" << 2 << QPoint(2, 0) << "grid";
        QTest::newRow("Enter") << "Enter" << 2 << QPoint(3, 1) << "grid";
        QTest::newRow("Ctrl+Intro") << "C-Enter" << 3 << QPoint(0, 2) << "grid";
        QTest::newRow("Ctrl+Tab") << "C-Tab" << 2 << QPoint(3, 0) << "after";
        QTest::newRow("Ctrl+Shift+Tab") << "C-S-Tab" << 2 << QPoint(3, 0) << "before";
        QTest::newRow("click another row") << "click:1,1" << 2 << QPoint(1, 1) << "grid";
        QTest::newRow("click another control") << "click:after" << 2 << QPoint(3, 0) << "after";
        // A click on the bar moves to the next row in the same column and leaves the focus on the
        // button, not on the grid.
        QTest::newRow("bar's next") << "bar:next" << 2 << QPoint(3, 1) << "next";
        QTest::newRow("commit") << "commit" << 2 << QPoint(3, 0) << "grid";
    }

    void correctedValueCommitsOnce() {
        QFETCH(QString, how);
        QFETCH(int, expectedRows);
        QFETCH(QPoint, expectedCell);
        QFETCH(QString, focus);
        Fixture f(2);
        f.grid->setObjectName("grid");
        typeInto(f, 0, 3, "12,5x");
        leave(f, how);
        QTRY_VERIFY(openEditor(f));
        QLineEdit* editor = openEditor(f);
        // Works because the caret comes back after the text: one Backspace takes away the "x".
        QTest::keyClick(editor, Qt::Key_Backspace);
        QCOMPARE(editor->text(), QStringLiteral("12,5"));
        QVERIFY(leave(f, how));
        f.settle();

        // Only the first row is compared, since Ctrl+Enter also appends one.
        QCOMPARE(dump(*f.rs).section('\n', 0, 0), QStringLiteral("1|C1|~|12.5"));
        QCOMPARE(f.rs->RecordCount(), expectedRows);
        QCOMPARE(f.current(), expectedCell);
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QCOMPARE(f.messages.size(), 1);
        // One step for the typed value (and one for an appended row): it went in once.
        QCOMPARE(f.grid->history()->count(), expectedRows == 3 ? 2 : 1);
        QTest::qWait(20);
        QCOMPARE(f.messages.size(), 1);
        QVERIFY(!openEditor(f));
    }

    // Each attempt to leave with a wrong value is told once, and each time the editor comes back
    // with the text as it now stands; typing goes on after it.
    void refusedAgainComesBackAgain() {
        Fixture f(2);
        typeInto(f, 0, 3, "12,5x");
        leave(f, "Tab");
        QTRY_VERIFY(openEditor(f));
        // The key is added at the caret, which makes "12,5xy". The second refusal must bring back
        // this text and not the first.
        QTest::keyClicks(openEditor(f), "y");
        leave(f, "Enter");
        QTRY_COMPARE(f.messages.size(), 2);
        QTRY_VERIFY(openEditor(f));
        QCOMPARE(openEditor(f)->text(), QStringLiteral("12,5xy"));
        QTest::keyClick(openEditor(f), Qt::Key_Backspace);
        QTest::keyClick(openEditor(f), Qt::Key_Backspace);
        leave(f, "Enter");
        f.settle();
        QCOMPARE(dump(*f.rs), QStringLiteral("1|C1|~|12.5\n2|C2|~|20"));
        QCOMPARE(f.current(), QPoint(3, 1));
        // Still two: the third attempt, with "12,5", is accepted without a word.
        QCOMPARE(f.messages.size(), 2);
        QCOMPARE(f.grid->history()->count(), 1);
    }

    // Tab from the last cell appends as the bar's next button does: the same AddNew, a new row.
    void tabAppendsAsTheBarDoes() {
        Fixture byTab(1);
        Fixture byBar(1);
        byTab.at(0, 3);
        // The key goes straight to this grid and not to the widget with the focus, because the
        // window made second has become the active one.
        QTest::keyClick(byTab.grid, Qt::Key_Tab);
        byBar.at(0, 0);
        byBar.clickBar("next");
        byTab.settle();
        byBar.settle();
        // The bytes hold more than the values shown, so a row appended with another state would
        // make them differ.
        QCOMPARE(savedBytes(*byTab.rs), savedBytes(*byBar.rs));
        QCOMPARE(byTab.rs->statusAt(1), ado::RowStatus::New);
        // Both are steps of the history.
        QCOMPARE(byBar.grid->history()->count(), 1);
        byBar.grid->undo();
        QCOMPARE(byBar.rs->RecordCount(), 1);
    }

    void todaysDate() {
        Fixture f(1);
        f.at(0, 2);
        // Outside an editor, Ctrl+; stores a date value in the cell at once; the test checks its
        // kind as well as its day.
        pressKeys("C-Semi");
        const ado::FieldValue value = f.rs->valueAt(0, 2);
        QCOMPARE(value.kind(), ado::FieldValue::Kind::DateTime);
        const QDate today = QDate::currentDate();
        QCOMPARE(value.toDateTime().year, today.year());
        QCOMPARE(int(value.toDateTime().month), today.month());
        QCOMPARE(int(value.toDateTime().day), today.day());
        // Not a date field: nothing changes.
        f.at(0, 1);
        pressKeys("C-Semi");
        QCOMPARE(f.rs->valueAt(0, 1), ado::FieldValue("C1"));
        // While editing it goes into the editor.
        f.at(0, 2);
        pressKeys("F2");
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        // Emptied first, so that the text compared below is the key's doing alone.
        editor->clear();
        pressKeys("C-Semi");
        QCOMPARE(editor->text(), today.toString("dd/MM/yyyy"));
        pressKeys("Esc");
    }

    void nullRefusedWhereTheFieldAdmitsNone() {
        Fixture f(2);
        // The block covers Fecha, which takes nulls, and Importe, which does not. One refusal
        // drops the whole operation: one message, no value changed and no undo step.
        f.select(0, 2, 1, 3);
        pressKeys("Del");
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.front().contains("\"Importe\""), qPrintable(f.messages.front()));
        QCOMPARE(dump(*f.rs), QString("1|C1|~|10\n2|C2|~|20"));
        QCOMPARE(f.grid->history()->count(), 0);
    }

    void deletesTheSelectedRows() {
        Fixture f(5);
        // Only two columns are selected, but the rows they touch, 1 to 3, go whole and in a single
        // undo step. The current cell keeps its place, now on the row numbered 5.
        f.select(1, 1, 3, 2);
        pressKeys("C-Del");
        f.settle();
        QCOMPARE(dump(*f.rs), QString("1|C1|~|10\n5|C5|~|50"));
        QCOMPARE(f.grid->history()->count(), 1);
        QCOMPARE(f.current(), QPoint(1, 1));
    }

    void copiesTheBlockAsShown() {
        Fixture f(3);
        // A tab inside a value would look like the end of a field, so the copy has to put that
        // value in quotes.
        f.rs->setValueAt(1, 1, ado::FieldValue("con\ttab"));
        f.select(0, 1, 2, 3);
        QTest::keyClick(f.grid, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime);
        const auto* model = f.grid->model();
        auto shown = [&](int row, int column) {
            return model->data(model->index(row, column)).toString();
        };
        // Nulls are empty fields; the rest in the grid's own form.
        const QString expected = QStringList{"C1", "", shown(0, 3)}.join('\t') + "\r\n" +
                                 QStringList{"\"con\ttab\"", "", shown(1, 3)}.join('\t') + "\r\n" +
                                 QStringList{"C3", "", shown(2, 3)}.join('\t') + "\r\n";
        QCOMPARE(mime->text(), expected);
        QVERIFY(mime->hasHtml());
        QVERIFY2(mime->html().contains("<tr><td>C1</td><td></td><td>" + shown(0, 3) + "</td></tr>"),
                 qPrintable(mime->html()));

        // What the grid copies, it pastes back: here over the first row and one appended.
        f.at(2, 1);
        QTest::keyClick(f.grid, Qt::Key_V, Qt::ControlModifier);
        f.settle();
        QCOMPARE(dump(*f.rs), QString("1|C1|~|10\n2|con\ttab|~|20\n3|C1|~|10\n~|con\ttab|~|20\n"
                                      "~|C3|~|30"));
        QVERIFY(f.messages.isEmpty());
    }

    void readOnlyGridCopiesOnly() {
        Fixture f(2, false);
        f.at(0, 0);
        // Text that would be easy to see in the rows if a paste got through.
        QGuiApplication::clipboard()->setText("9\t9");
        pressKeys("Del C-Del C-Enter type:5");
        QTest::keyClick(f.grid, Qt::Key_V, Qt::ControlModifier);
        f.settle();
        QCOMPARE(dump(*f.rs), QString("1|C1|~|10\n2|C2|~|20"));
        QTest::keyClick(f.grid, Qt::Key_C, Qt::ControlModifier);
        // A single cell is copied as a line too, with its line end.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("1\r\n"));
        // Shift+arrows and Ctrl+A extend the block that is copied.
        QTest::keyClick(f.grid, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(f.grid, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(f.grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("1\tC1\r\n2\tC2\r\n"));
        QTest::keyClick(f.grid, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f.grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text().count("\r\n"), 2);
        // Three tabs in a line, so all four columns were copied.
        QCOMPARE(QGuiApplication::clipboard()->text().section("\r\n", 0, 0).count('\t'), 3);
        // Tab does not wrap forever: from the last cell it leaves the grid.
        f.at(1, 3);
        pressKeys("Tab");
        QCOMPARE(QApplication::focusWidget(), f.after);
    }

    // Each kind of change undone leaves the record set, pending row states included, and the
    // saved file as before it; redone, as after it.
    void undoRedo_data() {
        QTest::addColumn<QString>("change");
        // Each name picks a branch in undoRedo, which also sets how many undo steps the change
        // must make.
        QTest::newRow("typed value") << "type";
        QTest::newRow("null") << "null";
        QTest::newRow("paste over rows and appending") << "paste";
        QTest::newRow("appended row") << "append";
        QTest::newRow("row appended by the bar") << "bar";
        QTest::newRow("deleted rows") << "delete";
        QTest::newRow("today's date") << "today";
        QTest::newRow("several steps") << "steps";
    }

    void undoRedo() {
        QFETCH(QString, change);
        Fixture f(3);
        QTemporaryDir dir;
        // Writes a real file and returns its bytes, so states that the values do not show are
        // compared too. A file that cannot be opened gives an empty array.
        auto saved = [&](const char* name) {
            const QString path = dir.filePath(QLatin1String(name));
            f.rs->Save(path);
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray original = saved("before.xml");
        const QString originalRows = dump(*f.rs);
        int steps = 1;
        if (change == "type") {
            f.at(1, 1);
            pressKeys("type:Nuevo Enter");
        } else if (change == "null") {
            f.select(0, 0, 2, 2);
            pressKeys("Del");
        } else if (change == "paste") {
            // Four lines from row 1 of three rows: two go over existing rows and two are appended,
            // all of it one step.
            QGuiApplication::clipboard()->setText("7\tG\n8\tH\n9\tI\n10\tJ\n");
            f.at(1, 0);
            pressKeys("C-V");
        } else if (change == "append") {
            pressKeys("C-Enter type:4 Tab type:D Enter");
            // The appended row, the 4 and the D are a step each.
            steps = 3;
        } else if (change == "bar") {
            f.at(2, 1);
            f.clickBar("next");
            // The click took the focus away, and the undo keys below go to the widget that has it.
            f.grid->setFocus();
        } else if (change == "delete") {
            f.select(0, 0, 1, 3);
            pressKeys("C-Del");
        } else if (change == "today") {
            f.at(2, 2);
            pressKeys("C-Semi");
        } else if (change == "steps") {
            f.at(0, 1);
            // Enter commits "Uno" and moves down to row 1, which Ctrl+Supr deletes; Ctrl+Enter
            // then appends a row. That makes three steps.
            pressKeys("type:Uno Enter C-Del C-Enter");
            steps = 3;
        }
        f.settle();
        QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join('\n')));
        QCOMPARE(f.grid->history()->count(), steps);
        const QByteArray changed = saved("changed.xml");
        const QString changedRows = dump(*f.rs);
        // Had the change done nothing, the comparisons after the undo would pass without proving
        // anything.
        QVERIFY(changed != original);

        for (int i = 0; i < steps; ++i)
            pressKeys("C-Z");
        f.settle();
        QCOMPARE(dump(*f.rs), originalRows);
        QCOMPARE(saved("undone.xml"), original);
        for (int i = 0; i < steps; ++i)
            pressKeys(i % 2 ? "C-S-Z" : "C-Y");
        f.settle();
        QCOMPARE(dump(*f.rs), changedRows);
        QCOMPARE(saved("redone.xml"), changed);
        // The second round of undo goes through the method instead of the keys, and shows that a
        // redone step can be undone again.
        for (int i = 0; i < steps; ++i)
            f.grid->undo();
        f.settle();
        QCOMPARE(saved("undone again.xml"), original);
        QCOMPARE(f.grid->model()->rowCount(), 3);
    }

    void historyEndsWhenTheRowsChangeElsewhere() {
        Fixture f(2);
        f.at(0, 1);
        pressKeys("type:A Enter");
        QCOMPARE(f.grid->history()->count(), 1);
        // Another record set placed in the data source.
        f.source->setRecordset(receiptLines(2));
        // The steps belong to rows that are no longer shown, so none of them may be carried over
        // to the new ones.
        QCOMPARE(f.grid->history()->count(), 0);
        f.at(0, 1);
        pressKeys("type:B Enter C-Enter");
        QCOMPARE(f.grid->history()->count(), 2);
        // Rows replaced in place, as the load command does.
        auto rs = f.source->Recordset();
        rs->MoveFirst();
        // Deletes behind the grid's back. Of the three rows two remain, and Ctrl+Z must not bring
        // the third back, since the history is empty by then.
        rs->Delete();
        QCOMPARE(f.grid->history()->count(), 0);
        pressKeys("C-Z");
        QCOMPARE(rs->RecordCount(), 2);
        // Moving the cursor from elsewhere is no change.
        pressKeys("C-Enter");
        rs->MoveFirst();
        QCOMPARE(f.grid->history()->count(), 1);
    }

    void contextMenu_data() {
        QTest::addColumn<bool>("input");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("active");
        // Rehacer is missing from the active ones because the test makes one edit and undoes
        // nothing before it opens the menu.
        QTest::newRow("input grid")
            << true << true << QStringList{"Copiar",         "Pegar",           "Agregar fila",
                                           "Eliminar filas", "Establecer nulo", "Deshacer"};
        QTest::newRow("result grid") << false << true << QStringList{"Copiar"};
        QTest::newRow("disabled work area") << true << false << QStringList{};
    }

    void contextMenu() {
        QFETCH(bool, input);
        QFETCH(bool, enabled);
        QFETCH(QStringList, active);
        Fixture f(2, input);
        f.at(0, 1);
        // One edit, so that Deshacer has something to undo.
        if (input)
            pressKeys("type:A Enter");
        // Gives Pegar something to paste.
        QGuiApplication::clipboard()->setText("x");
        f.grid->setEnabled(enabled);
        // Declared after the fixture and so destroyed before it: the menu leaves its parent window
        // while that window still exists.
        std::unique_ptr<QMenu> menu(f.grid->createContextMenu(&f.window));
        QStringList texts;
        QStringList keys;
        QStringList on;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            // The label and its shortcut share one text with a tab between them, and each action
            // must have both.
            const QStringList parts = action->text().split('\t');
            QCOMPARE(parts.size(), 2);
            texts << parts[0];
            keys << parts[1];
            if (action->isEnabled())
                on << parts[0];
        }
        QCOMPARE(texts, (QStringList{"Copiar", "Pegar", "Agregar fila", "Eliminar filas",
                                     "Establecer nulo", "Deshacer", "Rehacer"}));
        QCOMPARE(keys, (QStringList{"Ctrl+C", "Ctrl+V", "Ctrl+Intro", "Ctrl+Supr", "Supr", "Ctrl+Z",
                                    "Ctrl+Y"}));
        QCOMPARE(on, active);
        if (!input || !enabled)
            return;
        // The menu's actions are the grid's operations.
        menu->actions().at(menu->actions().size() - 2)->trigger(); // Deshacer
        QCOMPARE(f.rs->valueAt(0, 1), ado::FieldValue("C1"));
    }

    // A large block is read in parts at once; the refusal reported is still the first one.
    void largeBlockReportsItsFirstRefusal() {
        auto rs = receiptLines(0);
        widgets::TextBlock block;
        for (int i = 0; i < 30000; ++i)
            block.append({QString::number(i), "C", "22/12/2026", "1,5"});
        // The block is good as it stands, so the refusal found below comes from the three values
        // spoiled next.
        QCOMPARE(widgets::planPaste(*rs, block, 0, 0).lineCount, 30000);
        block[25000][3] = "mucho";
        // Spoiled second but first in the block. Rows are counted from 1 in the message, so index
        // 17000 is "fila 17001".
        block[17000][2] = "32/12/2026";
        block[29999][0] = "x";
        const widgets::PastePlan plan = widgets::planPaste(*rs, block, 0, 0);
        QVERIFY2(plan.refusal.contains("fila 17001") && plan.refusal.contains("\"Fecha\""),
                 qPrintable(plan.refusal));
        // A refused plan covers no lines at all, not even the 17000 good ones before the refusal.
        QCOMPARE(plan.lineCount, 0);
    }

    void paste_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QPoint>("start"); // column, row
        QTest::addColumn<QString>("contents");
        // An empty list means that the paste must succeed; otherwise each fragment has to appear
        // in the single message.
        QTest::addColumn<QStringList>("message"); // fragments of the one message, if any

        const QString two = "1|C1|~|10\n2|C2|~|20";
        QTest::newRow("one value")
            << "77" << QPoint(0, 1) << "1|C1|~|10\n77|C2|~|20" << QStringList{};
        // Days come first, the point separates thousands and the comma decimals: "1.500,50" is
        // stored as 1500.5. A date may carry a time.
        QTest::newRow("block in Spanish forms")
            << "Ana\t22/12/2026\t1.500,50\r\nBeto\t01/02/2027 10:30\t-3\r\n"
            << QPoint(1, 0) << "1|Ana|2026-12-22|1500.5\n2|Beto|2027-02-01T10:30:00|-3"
            << QStringList{};
        // The 8 replaces the value in the last row; the 9 and the 10 each need a new row, whose
        // other fields stay null.
        QTest::newRow("longer than the rows appends")
            << "8\n9\n10" << QPoint(0, 1) << "1|C1|~|10\n8|C2|~|20\n9|~|~|~\n10|~|~|~"
            << QStringList{};
        // The same empty field gives two results: over "C2" it stores an empty text, while in the
        // appended row, where the value is null, it stays null.
        QTest::newRow("empty text over a value, empty over a null stays null")
            << "5\t\n6\t" << QPoint(0, 1) << "1|C1|~|10\n5||~|20\n6|~|~|~" << QStringList{};
        QTest::newRow("fewer columns leave the others")
            << "Zoe" << QPoint(1, 0) << "1|Zoe|~|10\n2|C2|~|20" << QStringList{};
        // A first line of field names is matched without regard to case and decides the columns.
        // The start cell's column is then ignored, but its row still counts.
        QTest::newRow("header, columns reordered")
            << "importe\tNUMERO\n5\t50\n6\t60\n7\t70" << QPoint(2, 0)
            << "50|C1|~|5\n60|C2|~|6\n70|~|~|7" << QStringList{};
        // A header needs lines below it, so one line alone is pasted as it is, even when it names
        // a field.
        QTest::newRow("a single line of field names is data")
            << "Importe" << QPoint(1, 0) << "1|Importe|~|10\n2|C2|~|20" << QStringList{};
        QTest::newRow("header names twice")
            << "Numero\tnumero\n1\t2" << QPoint(0, 0) << two << QStringList{"dos veces", "Numero"};
        QTest::newRow("header with a longer line")
            << "Numero\n1\t2" << QPoint(0, 0) << two << QStringList{"encabezado"};
        QTest::newRow("quoted field with line breaks")
            << "\"dos\r\nlíneas\"\t\"22/12/2026\"\n"
            << QPoint(1, 1) << "1|C1|~|10\n2|dos\r\nlíneas|2026-12-22|20" << QStringList{};
        QTest::newRow("refused value names row, field and value")
            << "3\t\t\t10\n4\t\t\tdiez" << QPoint(0, 0) << two
            << QStringList{"No se ha pegado nada", "fila 2", "\"Importe\"", "\"diez\""};
        // The line that fails would have been an appended row; neither that row nor the good
        // values before it may stay.
        QTest::newRow("refused in an appended row")
            << "1\n2\nx" << QPoint(0, 0) << two << QStringList{"fila 3", "\"Numero\"", "\"x\""};
        // Twenty-one characters for a field of 20: refused, not cut.
        QTest::newRow("too long for the field")
            << "123456789012345678901" << QPoint(1, 0) << two << QStringList{"\"Cliente\""};
        QTest::newRow("empty in a field without nulls")
            << "1\t\t\t" << QPoint(0, 0) << two << QStringList{"fila 1", "\"Importe\""};
        // From Fecha on only two columns are left for the three pasted.
        QTest::newRow("wider than the grid") << "1\t2\t3" << QPoint(2, 0) << two
                                             << QStringList{"3 columnas", "\"Fecha\"", "tiene 2"};
    }

    void paste() {
        QFETCH(QString, clipboard);
        QFETCH(QPoint, start);
        QFETCH(QString, contents);
        QFETCH(QStringList, message);
        Fixture f(2);
        f.at(start.y(), start.x());
        // Taken as saved bytes, so that the row states are compared as well as the values.
        const QByteArray before = savedBytes(*f.rs);
        QGuiApplication::clipboard()->setText(clipboard);
        QTest::keyClick(f.grid, Qt::Key_V, Qt::ControlModifier);
        f.settle();
        QCOMPARE(dump(*f.rs), contents);
        if (message.isEmpty()) {
            QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join('\n')));
            QCOMPARE(f.grid->history()->count(), 1);
            // One step: one undo gives back the rows as they were.
            f.grid->undo();
            QCOMPARE(savedBytes(*f.rs), before);
            return;
        }
        QCOMPARE(f.messages.size(), 1);
        for (const QString& fragment : message)
            QVERIFY2(f.messages.front().contains(fragment), qPrintable(f.messages.front()));
        // A refused paste is all or nothing: one bad value leaves the record set as it was and
        // adds no step to the history.
        QCOMPARE(savedBytes(*f.rs), before);
        QCOMPARE(f.grid->history()->count(), 0);
    }
};

QTEST_MAIN(TestGridView)
#include "tst_gridview.moc"
