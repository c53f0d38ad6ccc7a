/*
 * Drives a data source and its bound grid through real clicks, keys and paints, and checks that
 * the two and the record set behind them agree. Most tests build a Fixture, place a record set in
 * its data source, act on the bar or the grid, and then compare the row cursor, the row count or
 * the column widths. Column fitting happens when a record set is placed, so the fit options are
 * set before that. Effects that arrive on a later turn of the event loop are polled with the QTRY
 * macros rather than compared at once.
 */
#include "TestRecordsets.h"
#include "widgets/DataControl.h"
#include "widgets/RecordsetDelegate.h"
#include "widgets/RecordsetModel.h"

#include "com/ComError.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

using testing::makeReceipts;
using widgets::DataControl;

namespace {

// A data source with its grid in one window, as the workbench lays them out.
struct Fixture {
    // Declared first because the pointers below take it as their parent while they are
    // initialised. It owns both widgets, so destroying the fixture destroys them too.
    QWidget window;
    QTableView* grid = new QTableView(&window);
    DataControl* source = new DataControl(&window);

    // The grid is bound before a test places its record set, so the grid's model already exists,
    // with no columns, while the data source is still empty.
    explicit Fixture(bool appends) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(grid);
        layout->addWidget(source);
        source->bindGrid(grid);
        source->setAppendsOnNext(appends);
        source->setCaption(QStringLiteral("Encabezado"));
        window.resize(400, 300);
        window.show();
    }
    // Finds the button by its object name: "first", "previous", "next" or "last". A misspelled
    // name would hand a null widget to the click.
    void click(const char* button) {
        QTest::mouseClick(source->findChild<QToolButton*>(QLatin1String(button)), Qt::LeftButton);
    }
};

} // namespace

class TestDataControl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void holdsAndReplaces();
    void refusesClosedRecordset();
    void nextOnLastRow_data();
    void nextOnLastRow();
    void nextOnEmptyInputAppends();
    void previousStaysOnFirst();
    void failedMoveIsTold();
    void barAndGridShareTheRow();
    void nullKeyInGrid();
    void editorStopsAtFieldSize_data();
    void editorStopsAtFieldSize();
    void cutTextShowsInTooltip();
    void columnsFitContentsWithinMaximum();
    void fittedAsTheStyleMeasuresEachCell_data();
    void fittedAsTheStyleMeasuresEachCell();
    void wrappedColumnsShowALongMessage();
    void emptyStructureHasRoomForValues();
    void barButtonsLookDisabledAndStaySharp();
};

// Runs after each test function and each data row. The fixtures live on the stack, so a top-level
// widget found here has outlived its test.
void TestDataControl::cleanup() {
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestDataControl::holdsAndReplaces() {
    Fixture f(true);
    QCOMPARE(f.source->caption(), QStringLiteral("Encabezado"));
    // Before a record set is placed there is none to return, yet the grid has a model, which
    // reports no columns.
    QVERIFY(!f.source->Recordset());
    QCOMPARE(f.grid->model()->columnCount(), 0);

    auto first = makeReceipts(3);
    f.source->setRecordset(first);
    QCOMPARE(f.source->Recordset(), first);
    QCOMPARE(f.grid->model()->rowCount(), 3);

    // Null is accepted as "no record set": the grid goes back to no rows and no columns, while the
    // rows in `first` stay as they were.
    f.source->setRecordset(nullptr);
    QCOMPARE(first.use_count(), 1); // the data source dropped its references, ours is unaffected
    QCOMPARE(first->RecordCount(), 3);
    QCOMPARE(f.grid->model()->rowCount(), 0);
    QCOMPARE(f.grid->model()->columnCount(), 0);
}

// A record set that was never opened raises on every row count: it is refused whole, and the
// data source and its grid go on showing what they held.
void TestDataControl::refusesClosedRecordset() {
    Fixture f(true);
    auto held = makeReceipts(2);
    f.source->setRecordset(held);
    auto closed = ado::Recordset::create();
    // It has a field but open() is not called, which is the state that the data source must
    // refuse.
    closed->appendField(testing::makeField("Numero", ado::DataType::adInteger, 4));

    QVERIFY_THROWS_EXCEPTION(com::ComError, f.source->setRecordset(closed));
    // The data source and its model are checked apart, since a refusal halfway could leave one on
    // the new record set and the other on the old.
    QCOMPARE(f.source->Recordset(), held);
    QCOMPARE(f.source->model()->recordset(), held);
    QCOMPARE(f.grid->model()->rowCount(), 2);
    // The bar must still work on the record set that was kept: "last" goes to its second row and
    // "next" appends a third.
    f.click("last");
    f.click("next");
    QCOMPARE(held->RecordCount(), 3);
    QTest::qWait(20); // the grid paints and the queued refreshes run

    // The grid adapter alone shows such a record set as no rows rather than raising.
    widgets::RecordsetModel model;
    model.setRecordset(closed);
    QCOMPARE(model.rowCount(), 0);
    // The one field appended above still shows as a column, although the rows count as none.
    QCOMPARE(model.columnCount(), 1);
}

void TestDataControl::nextOnLastRow_data() {
    QTest::addColumn<bool>("appends");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("input data source appends") << true << 4;
    QTest::newRow("result data source stays") << false << 3;
}

// With three rows "last" lands on index 2. An appending data source then goes to index 3 of 4
// rows; the other stays on index 2 of 3. The record set, the model and the grid's current cell
// must all tell the same story.
void TestDataControl::nextOnLastRow() {
    QFETCH(bool, appends);
    QFETCH(int, rowsAfter);
    Fixture f(appends);
    auto rs = makeReceipts(3);
    f.source->setRecordset(rs);
    f.click("last");
    QCOMPARE(rs->currentIndex(), 2);
    f.click("next");
    QCOMPARE(rs->RecordCount(), rowsAfter);
    QCOMPARE(rs->currentIndex(), rowsAfter - 1);
    QCOMPARE(f.grid->model()->rowCount(), rowsAfter);
    QCOMPARE(f.grid->currentIndex().row(), rowsAfter - 1);
    // The appended row starts with null in each field, Importe included, although that field is
    // built as one that takes no nulls.
    if (appends) {
        for (int field = 0; field < rs->FieldCount(); ++field)
            QVERIFY(rs->valueAt(rowsAfter - 1, field).isNull());
    }
}

// With no row to stand on, "next" still appends when the data source allows it, so an empty input
// can be started from the bar.
void TestDataControl::nextOnEmptyInputAppends() {
    Fixture f(true);
    auto rs = makeReceipts(0);
    f.source->setRecordset(rs);
    f.click("next");
    QCOMPARE(rs->RecordCount(), 1);
    QCOMPARE(f.grid->model()->rowCount(), 1);
}

// On the first row "previous" neither moves nor adds a row. The step forwards and back afterwards
// shows that the cursor was left usable and not before the first row.
void TestDataControl::previousStaysOnFirst() {
    Fixture f(true);
    auto rs = makeReceipts(3);
    f.source->setRecordset(rs);
    f.click("first");
    f.click("previous");
    QCOMPARE(rs->currentIndex(), 0);
    QCOMPARE(rs->RecordCount(), 3);
    f.click("next");
    QCOMPARE(rs->currentIndex(), 1);
    f.click("previous");
    QCOMPARE(rs->currentIndex(), 0);
}

// A move that fails (here another view of the record set refuses it) is told through the data
// source's handler, not passed over without a word.
void TestDataControl::failedMoveIsTold() {
    Fixture f(true);
    auto rs = makeReceipts(3);
    f.source->setRecordset(rs);
    QStringList told;
    // The handler given with setEditable is where the data source reports its messages; here they
    // are collected in `told`.
    f.source->setEditable(true, [&told](const QString& message) { told.append(message); });
    // Added after the record set is placed, so that it cannot disturb the placing. It raises on
    // cursor changes alone and lets other kinds of change through.
    rs->addObserver([](const ado::RecordsetChange& change) {
        if (change.kind == ado::RecordsetChange::Kind::Cursor)
            throw com::ComError(QStringLiteral("la otra vista no puede moverse"));
    });
    f.click("last");
    // The message is the data source's own opening followed by the text of the exception, and it
    // comes exactly once.
    QCOMPARE(told, QStringList{QStringLiteral(
                       "No se pudo cambiar de registro: la otra vista no puede moverse")});
}

void TestDataControl::barAndGridShareTheRow() {
    Fixture f(true);
    auto rs = makeReceipts(10);
    f.source->setRecordset(rs);

    // The grid's line moves the record set's cursor.
    f.grid->setCurrentIndex(f.grid->model()->index(6, 1));
    // Row 6 counts from zero, so its client is "C7".
    QCOMPARE(rs->currentIndex(), 6);
    QCOMPARE(rs->Fields(1).Value().toText(), QStringLiteral("C7"));

    // The bar moves the grid's line.
    f.click("next");
    QCOMPARE(f.grid->currentIndex().row(), 7);

    // So does a move made by a procedure through its own reference, on the next turn.
    rs->MoveFirst();
    QTRY_COMPARE(f.grid->currentIndex().row(), 0);
}

void TestDataControl::nullKeyInGrid() {
    Fixture f(true);
    f.source->setEditable(true);
    auto rs = makeReceipts(2);
    f.source->setRecordset(rs);
    // Key presses depend on the focus, and the focus on an active window, so the test waits for
    // the activation before it sends Ctrl+0.
    QApplication::setActiveWindow(&f.window);
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.grid->setFocus();
    f.grid->setCurrentIndex(f.grid->model()->index(1, 1));
    QTest::keyClick(f.grid, Qt::Key_0, Qt::ControlModifier);
    // The stored value must be a true null. The "(nulo)" checked next is only how the grid
    // displays it.
    QVERIFY(rs->valueAt(1, 1).isNull());
    QCOMPARE(f.grid->model()->data(f.grid->model()->index(1, 1)).toString(),
             QStringLiteral("(nulo)"));
}

namespace {

// The cursor is left on the one row added, so a caller can go on with AddNew to add more.
std::shared_ptr<ado::Recordset> oneText(const char* name, ado::DataType type, std::int64_t size,
                                        const QString& value) {
    auto rs = ado::Recordset::create();
    rs->appendField(testing::makeField(name, type, size));
    rs->open();
    rs->AddNew();
    rs->Fields(0).setValue(value);
    return rs;
}

// The option with which the grid lays out a cell, as its delegate sees it.
QStyleOptionViewItem cellOption(QTableView* grid, const QModelIndex& cell) {
    // textFits measures with this option, so it has to match what the grid uses: its font and the
    // cell's own rectangle. Without the wrap feature, a wrapped text would be measured as one line
    // and seem not to fit.
    QStyleOptionViewItem option;
    option.initFrom(grid->viewport());
    option.font = grid->font();
    option.rect = grid->visualRect(cell);
    if (grid->wordWrap())
        option.features |= QStyleOptionViewItem::WrapText;
    return option;
}

} // namespace

void TestDataControl::editorStopsAtFieldSize_data() {
    // The columns are the field's type and size, the text typed, the text then pasted, what the
    // editor must hold at the end and the tooltip expected. A notice that starts with "*" is a
    // wildcard pattern; an empty one means that no tooltip may show.
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("notice");
    const QString pair =
        QString::fromUtf8("\U0001F600"); // two UTF-16 units, as the record set counts
    const QString none;
    QTest::newRow("bounded text") << int(ado::DataType::adVarWChar) << 5ll
                                  << QStringLiteral("abcdefgh") << none << QStringLiteral("abcde")
                                  << QStringLiteral("El texto no cabe en el campo \"Campo\" "
                                                    "(texto de hasta 5 caracteres); se deja como "
                                                    "estaba.");
    QTest::newRow("fixed text") << int(ado::DataType::adWChar) << 3ll << QStringLiteral("abcd")
                                << none << QStringLiteral("abc") << QStringLiteral("*hasta 3*");
    // Each pair takes two units, so a field of 3 holds one pair and has a single unit left. The
    // second pair is refused whole rather than split.
    QTest::newRow("surrogate pair counts two")
        << int(ado::DataType::adVarWChar) << 3ll << (pair + pair) << none << pair
        << QStringLiteral("*hasta 3*");
    // Two characters are there and twenty are pasted: 22 do not fit in 10, so the paste leaves the
    // editor as it was.
    QTest::newRow("paste too long is not cut")
        << int(ado::DataType::adVarWChar) << 10ll << QStringLiteral("C0")
        << QStringLiteral("C0001-SUCURSAL-NORTE") << QStringLiteral("C0")
        << QStringLiteral("El texto no cabe en el campo \"Campo\" (texto de hasta 10 "
                          "caracteres); se deja como estaba.");
    // The test selects the "b" of "abc" before pasting. Two characters remain beside the six
    // pasted, which makes 8 against a limit of 5, and the selected one must survive the refusal.
    QTest::newRow("paste over a selection too long")
        << int(ado::DataType::adVarWChar) << 5ll << QStringLiteral("abc")
        << QStringLiteral("123456") << QStringLiteral("abc") << QStringLiteral("*hasta 5*");
    // Three letters and a pair are 5 units. Cutting at 4 would leave half a pair, so nothing goes
    // in.
    QTest::newRow("paste is not cut inside a pair")
        << int(ado::DataType::adVarWChar) << 4ll << none << (QStringLiteral("abc") + pair) << none
        << QStringLiteral("*hasta 4*");
    // The limit itself is allowed: 2 characters plus 8 make exactly 10.
    QTest::newRow("paste that fills the field goes in")
        << int(ado::DataType::adVarWChar) << 10ll << QStringLiteral("C0")
        << QStringLiteral("001-NORT") << QStringLiteral("C0001-NORT") << none;
    QTest::newRow("long text is not limited")
        << int(ado::DataType::adLongVarWChar) << 5ll << QStringLiteral("abcdefgh") << none
        << QStringLiteral("abcdefgh") << none;
    // The size of a number is no count of characters: six digits go into a field of size 4.
    QTest::newRow("number is not limited")
        << int(ado::DataType::adInteger) << 4ll << QStringLiteral("123456") << none
        << QStringLiteral("123456") << none;
}

void TestDataControl::editorStopsAtFieldSize() {
    QFETCH(int, type);
    QFETCH(qint64, size);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    QFETCH(QString, notice);
    Fixture f(true);
    QStringList refusals;
    f.source->setEditable(true, [&](const QString& m) { refusals << m; });
    auto rs = ado::Recordset::create();
    rs->appendField(testing::makeField("Campo", ado::DataType(type), size));
    rs->open();
    rs->AddNew();
    f.source->setRecordset(rs);
    QApplication::setActiveWindow(&f.window);
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    // A tooltip left by the previous data row would otherwise be taken for this row's notice.
    QToolTip::hideText();
    const QModelIndex cell = f.grid->model()->index(0, 0);
    f.grid->setFocus();
    f.grid->setCurrentIndex(cell);
    // Opening the editor gives it the focus, which is how the next line gets hold of it.
    f.grid->edit(cell);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    // Typed one character at a time, as the keyboard gives them.
    for (qsizetype i = 0; i < typed.size(); ++i) {
        // The two halves of a surrogate pair go in one key event. For two pairs, i = 0 sends units
        // 0 and 1, the last line of the loop makes i 1, the increment makes it 2, and units 2 and
        // 3 follow.
        const qsizetype n = typed.at(i).isHighSurrogate() ? 2 : 1;
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed.mid(i, n));
        QApplication::sendEvent(editor, &key);
        i += n - 1;
    }
    if (!pasted.isEmpty()) {
        if (QTest::currentDataTag() == QByteArray("paste over a selection too long"))
            editor->setSelection(1, 1);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keySequence(editor, QKeySequence::Paste);
    }
    QCOMPARE(editor->text(), kept);
    if (notice.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QTRY_VERIFY(QToolTip::isVisible());
        if (notice.startsWith(QLatin1Char('*')))
            QVERIFY2(
                QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                       notice, QRegularExpression::UnanchoredWildcardConversion))
                    .match(QToolTip::text())
                    .hasMatch(),
                qPrintable(QToolTip::text()));
        else
            QCOMPARE(QToolTip::text(), notice);
    }
    // Nothing was kept, so there is no value to commit, and the steps below wait for one.
    if (kept.isEmpty())
        return;
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!rs->valueAt(0, 0).isNull());
    // Text is trimmed before it is compared, so that padding in a fixed-length field does not
    // count. A number is compared through the grid's edit form.
    QCOMPARE(rs->valueAt(0, 0).kind() == ado::FieldValue::Kind::Text
                 ? rs->valueAt(0, 0).toText().trimmed()
                 : f.grid->model()->data(cell, Qt::EditRole).toString(),
             kept);
    // Gives a late refusal the time to arrive: text that the editor let in must not be refused on
    // commit.
    QTest::qWait(10);
    QCOMPARE(refusals, QStringList());
}

void TestDataControl::cutTextShowsInTooltip() {
    Fixture f(true);
    const QString longText = QStringLiteral("Observación bastante larga que no cabe en la celda");
    auto rs = oneText("Observaciones", ado::DataType::adVarWChar, 120, longText);
    rs->AddNew();
    rs->Fields(0).setValue(QStringLiteral("corta"));
    f.source->setRecordset(rs);
    // Done after the record set is placed, since placing it creates the column and fits its width.
    // At 60 pixels the long text is cut and "corta" is not.
    f.grid->horizontalHeader()->resizeSection(0, 60);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    auto* delegate = qobject_cast<QStyledItemDelegate*>(f.grid->itemDelegate());
    QVERIFY(delegate);

    const QModelIndex cut = f.grid->model()->index(0, 0);
    const QRect rect = f.grid->visualRect(cut);
    // The event carries the position twice, in the viewport's coordinates and on the screen, and
    // goes to the viewport because that is where the cells are.
    QHelpEvent help(QEvent::ToolTip, rect.center(), f.grid->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(f.grid->viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), longText);

    const QModelIndex whole = f.grid->model()->index(1, 0);
    const QRect shortRect = f.grid->visualRect(whole);
    QHelpEvent none(QEvent::ToolTip, shortRect.center(),
                    f.grid->viewport()->mapToGlobal(shortRect.center()));
    QApplication::sendEvent(f.grid->viewport(), &none);
    // Either outcome will do: a tooltip without text, or one that is no longer visible.
    QTRY_VERIFY(QToolTip::text().isEmpty() || !QToolTip::isVisible());
}

void TestDataControl::columnsFitContentsWithinMaximum() {
    Fixture f(true);
    f.source->setColumnFit({.maximumWidth = 150, .wrapToView = false});
    auto rs = makeReceipts(3);
    // makeReceipts leaves the cursor on the last row it added; the wide text is meant for the
    // first.
    rs->MoveFirst();
    rs->Fields(1).setValue(QString(20, QLatin1Char('W')));
    f.source->setRecordset(rs);
    QHeaderView* header = f.grid->horizontalHeader();
    // "Numero" is wider than its numbers, so the header sets its width; "Cliente" stops at the
    // maximum; all of "Importe" shows.
    QCOMPARE(header->sectionSize(0), header->sectionSizeHint(0));
    QCOMPARE(header->sectionSize(1), 150);
    auto* delegate = qobject_cast<widgets::RecordsetDelegate*>(f.grid->itemDelegate());
    QVERIFY(delegate);
    // Row 2 holds 30, the last of the three amounts.
    const QModelIndex amount = f.grid->model()->index(2, 2);
    QVERIFY(delegate->textFits(cellOption(f.grid, amount), amount));

    // Rows replaced in a batch, as the load command does, widen a column that needs it and keep
    // the width that the operator gave another.
    header->resizeSection(1, 40);
    header->resizeSection(2, 200);
    {
        // The inner braces end the batch before the widths are checked.
        ado::Recordset::Batch batch(*rs);
        rs->MoveFirst();
        rs->Fields(0).setValue(1234567890);
    }
    QVERIFY(header->sectionSize(0) > header->sectionSizeHint(0));
    QCOMPARE(header->sectionSize(1), 150);
    QCOMPARE(header->sectionSize(2), 200);
    // Another record set placed is sized afresh.
    f.source->setRecordset(makeReceipts(1));
    QVERIFY(header->sectionSize(2) < 200);
}

// A grid measures alike cells once while it fits its columns: the widths (and the heights of
// wrapped lines) are those that measuring every cell through the style gives.
void TestDataControl::fittedAsTheStyleMeasuresEachCell_data() {
    QTest::addColumn<bool>("wrapped");
    QTest::newRow("one line a cell") << false;
    QTest::newRow("wrapped to the view") << true;
}

void TestDataControl::fittedAsTheStyleMeasuresEachCell() {
    QFETCH(bool, wrapped);
    // Repeated values, nulls beside a text that reads like one (another font, the same text),
    // check boxes, a long text that wraps; more rows than the fit measures.
    auto rs = ado::Recordset::create();
    rs->appendField(testing::makeField("Numero", ado::DataType::adInteger, 4));
    rs->appendField(testing::makeField("Nombre", ado::DataType::adVarWChar, 80));
    rs->appendField(testing::makeField("Activo", ado::DataType::adBoolean, 2));
    rs->open();
    const QString names[] = {QStringLiteral("(nulo)"), QStringLiteral("Ana"), QString(),
                             QStringLiteral("Ana María López de la Vega, cobradora del turno "
                                            "de la tarde"),
                             QStringLiteral("WWW")};
    for (int i = 0; i < 300; ++i) {
        rs->AddNew();
        // Every seventh row has a value of its own, up to 294000 at row 294, and the others repeat
        // 1 to 6. That mixes cells that can share one measurement with cells that cannot.
        rs->Fields(0).setValue(i % 7 == 0 ? 1000 * i : i % 7);
        // The null QString in the list means "leave the field null", so rows 2, 7 and so on show a
        // real null beside the rows whose text is "(nulo)".
        if (!names[i % 5].isNull())
            rs->Fields(1).setValue(names[i % 5]);
        // The check box takes all three states: true, false and, where the row leaves a remainder
        // of 2, null.
        if (i % 3 != 2)
            rs->Fields(2).setValue(i % 3 == 0);
    }
    const widgets::ColumnFit fit{
        .maximumWidth = 400, .wrapToView = wrapped, .roomForTypicalValues = false};
    Fixture measuredOnce(false);
    Fixture measuredEach(false);
    // The plain Qt delegate gives the reference widths and heights. It must be in place before the
    // record set, because the columns are fitted then; the grid is its parent and deletes it.
    measuredEach.grid->setItemDelegate(new QStyledItemDelegate(measuredEach.grid));
    for (Fixture* f : {&measuredOnce, &measuredEach}) {
        f->source->setColumnFit(fit);
        f->source->setRecordset(rs);
    }
    QHeaderView* once = measuredOnce.grid->horizontalHeader();
    QHeaderView* each = measuredEach.grid->horizontalHeader();
    for (int c = 0; c < 3; ++c)
        QCOMPARE(once->sectionSize(c), each->sectionSize(c));
    // The names must have set this width. If the header had, equal widths in both grids would
    // prove little.
    QVERIFY(once->sectionSize(1) > once->sectionSizeHint(1));
    for (int r = 0; r < 10; ++r)
        QCOMPARE(measuredOnce.grid->rowHeight(r), measuredEach.grid->rowHeight(r));
    // Row 3 holds the long name and row 1 holds "Ana", so the heights differ only if the text
    // really wrapped.
    if (wrapped)
        QVERIFY(measuredOnce.grid->rowHeight(3) > measuredOnce.grid->rowHeight(1));
}

void TestDataControl::wrappedColumnsShowALongMessage() {
    Fixture f(false);
    f.window.resize(500, 300);
    // The maximum is wider than the window, so the limit alone would let the columns run past the
    // view. Only the wrapping can keep them inside it.
    f.source->setColumnFit({.maximumWidth = 650, .wrapToView = true});
    auto rs = ado::Recordset::create();
    rs->appendField(testing::makeField("IdRecibo", ado::DataType::adInteger, 4));
    rs->appendField(testing::makeField("Estado", ado::DataType::adVarWChar, 20));
    rs->appendField(testing::makeField("Mensaje", ado::DataType::adVarWChar, 255));
    rs->open();
    rs->AddNew();
    rs->Fields(0).setValue(1);
    rs->Fields(1).setValue(QStringLiteral("Rechazado"));
    rs->Fields(2).setValue(QStringLiteral("Los valores suman 1.000,00 y el encabezado de fondos "
                                          "1.500,00; revise los renglones de fondos del recibo."));
    f.source->setRecordset(rs);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QHeaderView* header = f.grid->horizontalHeader();
    QVERIFY2(header->length() <= f.grid->viewport()->width(),
             qPrintable(
                 QStringLiteral("%1 > %2").arg(header->length()).arg(f.grid->viewport()->width())));
    auto* delegate = qobject_cast<widgets::RecordsetDelegate*>(f.grid->itemDelegate());
    QVERIFY(delegate);
    for (int c = 0; c < 3; ++c) {
        const QModelIndex cell = f.grid->model()->index(0, c);
        QVERIFY2(delegate->textFits(cellOption(f.grid, cell), cell),
                 qPrintable(QString::number(c)));
    }
    // More than two lines of text high, so the message was wrapped and not merely given a wide
    // column.
    QVERIFY(f.grid->rowHeight(0) > f.grid->fontMetrics().height() * 2);
}

// An input structure without rows gets columns wide enough for what the operator will type into
// them, not only for their headers.
void TestDataControl::emptyStructureHasRoomForValues() {
    Fixture f(true);
    auto rs = ado::Recordset::create();
    // The names are two or three letters long, so a column as wide as its header could not show
    // the values written below.
    rs->appendField(testing::makeField("Fe", ado::DataType::adDate, 8));
    rs->appendField(testing::makeField("Imp", ado::DataType::adCurrency, 8));
    rs->appendField(testing::makeField("Cta", ado::DataType::adVarWChar, 10));
    rs->open();
    // Placed while it has no rows: the widths are settled before a value exists to be measured.
    f.source->setRecordset(rs);
    f.click("next"); // the operator's first row
    rs->Fields(0).setValue(ado::DateTime{2026, 12, 22, 14, 30, 0, 0});
    // Shown as 1234567.89 in plain digits, since Currency counts ten-thousandths. The text in the
    // next field fills its 10 characters exactly.
    rs->Fields(1).setValue(ado::Currency{12345678900LL});
    rs->Fields(2).setValue(QStringLiteral("CAJA CHICA"));
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    auto* delegate = qobject_cast<widgets::RecordsetDelegate*>(f.grid->itemDelegate());
    QVERIFY(delegate);
    for (int c = 0; c < 3; ++c) {
        const QModelIndex cell = f.grid->model()->index(0, c);
        QVERIFY2(delegate->textFits(cellOption(f.grid, cell), cell),
                 qPrintable(cell.data().toString()));
    }
}

void TestDataControl::barButtonsLookDisabledAndStaySharp() {
    Fixture f(true);
    for (const char* name : {"first", "previous", "next", "last"}) {
        const QIcon icon = f.source->findChild<QToolButton*>(QLatin1String(name))->icon();
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage normal = icon.pixmap(QSize(12, 12), ratio, QIcon::Normal).toImage();
            const QImage disabled = icon.pixmap(QSize(12, 12), ratio, QIcon::Disabled).toImage();
            // Drawn for the ratio rather than scaled up from a small picture.
            QCOMPARE(normal.size(), QSize(12, 12) * ratio);
            QCOMPARE(disabled.size(), QSize(12, 12) * ratio);
            // The middle pixel is taken as part of the drawn shape: (6, 6) at a ratio of 1, (12,
            // 12) at 2.
            const QPoint middle(int(6 * ratio), int(6 * ratio));
            const QColor ink = f.source->palette().color(QPalette::Disabled, QPalette::ButtonText);
            // The disabled picture must use the palette's own disabled colour, and the normal one
            // a different colour.
            QCOMPARE(disabled.pixelColor(middle).rgb(), ink.rgb());
            QVERIFY(normal.pixelColor(middle).rgb() != ink.rgb());
        }
    }
}

QTEST_MAIN(TestDataControl)
#include "tst_datacontrol.moc"
