/*
 * Checks what a table model shows and accepts over an in-memory record set, first through direct
 * calls on the model and, for the check box and the scrolling, through a real QTableView. A test
 * builds a record set, hands it over with setRecordset, changes one side and compares the other. A
 * changed value, or the end of a batch, shows at once and is compared with QCOMPARE. Deletions
 * outside a batch show on a later turn of the event loop, and refusal messages are awaited in the
 * same way, so these use QTRY_COMPARE. The slots ending in _data supply the rows for the test of
 * the same name.
 */
#include "TestRecordsets.h"
#include "ado/ValueText.h"
#include "widgets/RecordsetModel.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using testing::makeReceipts;
using widgets::RecordsetModel;

class TestRecordsetModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void underModelTester();
    void columnsAndLines();
    void shownAsOperatorReads_data();
    void shownAsOperatorReads();
    void booleanIsACheckBox();
    void noneAndEmpty();
    void nullDistinctFromEmptyText();
    void sharedChangesShow();
    void batchShowsAtItsEnd();
    void editing_data();
    void editing();
    void refusedValueKeepsOldValue();
    void nullByInvalidValue();
    void emptyEditOnNullKeepsNull();
    void readOnlyRefusesEdits();
    void millionRowsOpenAndScroll();
};

// Qt Test runs this after each test function and each data row. Hidden windows are in the list
// too, so a view that outlives its test fails here, next to the test that leaked it.
void TestRecordsetModel::cleanup() {
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// The tester listens to the model's signals and checks rows, indexes and parents again at each of
// them, reporting a break as a test failure. The body therefore mostly has to provoke changes: a
// set attached, rows deleted and added, a batch, one set replaced by another, and none.
void TestRecordsetModel::underModelTester() {
    RecordsetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto rs = makeReceipts(5);
    model.setRecordset(rs);
    rs->MoveFirst();
    rs->Delete();
    rs->AddNew();
    rs->Fields(1).setValue(QStringLiteral("nuevo"));
    // Five rows less the deleted one plus the new one make five again.
    QTRY_COMPARE(model.rowCount(), 5);
    {
        // The model catches up when the batch object leaves its scope, so the count after the
        // brace can be compared without running the event loop.
        ado::Recordset::Batch batch(*rs);
        while (rs->RecordCount() > 0) {
            rs->MoveFirst();
            rs->Delete();
        }
    }
    QCOMPARE(model.rowCount(), 0);
    // A new set is attached while the emptied one is still in place, then taken away, so both
    // kinds of change pass under the tester.
    model.setRecordset(makeReceipts(3));
    model.setRecordset(nullptr);
    QCOMPARE(model.columnCount(), 0);
}

void TestRecordsetModel::columnsAndLines() {
    RecordsetModel model;
    model.setRecordset(makeReceipts(3));
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Numero"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Cliente"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Importe"));
    // The receipts count from 1 while model rows count from 0: row 2 holds number 3, client C3 and
    // 3 times 10 as its amount.
    QCOMPARE(model.data(model.index(2, 0)).toString(), QStringLiteral("3"));
    QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("C3"));
    QCOMPARE(model.data(model.index(2, 2)).toString(), QStringLiteral("30,00"));

    // Another record set with other fields gives other columns.
    auto other = ado::Recordset::create();
    other->appendField(testing::makeField("Cuenta", ado::DataType::adVarWChar, 10));
    other->open();
    model.setRecordset(other);
    QCOMPARE(model.columnCount(), 1);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Cuenta"));
}

void TestRecordsetModel::shownAsOperatorReads_data() {
    // The data type travels as an int and is cast back to ado::DataType in the test.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("fileForm"); // the value, in the file's form; empty for null
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("checkState"); // -1: no check box

    const int right = int(Qt::AlignRight | Qt::AlignVCenter);
    const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
    // The texts go through fromUtf8 because a row such as Pérez holds characters outside ASCII.
    // Rows without a check box leave the last argument at -1.
    auto row = [](const char* name, ado::DataType type, const char* fileForm, const char* shown,
                  int alignment, int checkState = -1) {
        QTest::newRow(name) << int(type) << QString::fromUtf8(fileForm) << QString::fromUtf8(shown)
                            << alignment << checkState;
    };
    using T = ado::DataType;
    // Points group the thousands, a comma marks the decimals, and the single decimal is padded to
    // two places.
    row("currency grouped, two decimals", T::adCurrency, "1500.5", "1.500,50", right);
    row("currency millions", T::adCurrency, "-1234567.891", "-1.234.567,89", right);
    // 0.125 lies exactly between 0,12 and 0,13. Rounding half to even would give 0,12, so this row
    // pins the rule down.
    row("currency rounds half away from zero", T::adCurrency, "0.125", "0,13", right);
    // The sign goes with the digits: what rounds to zero must not read as -0,00.
    row("currency negative rounds to zero", T::adCurrency, "-0.004", "0,00", right);
    // This is the lowest 64-bit integer divided by 10000. Its magnitude has no positive 64-bit
    // counterpart, so formatting that simply negates the stored integer would overflow here.
    row("currency smallest", T::adCurrency, "-922337203685477.5808", "-922.337.203.685.477,58",
        right);
    // Unlike currency, the four decimals stay. The next row shows that the scale is no padding
    // either: -0.5 at scale 4 reads -0,5.
    row("numeric keeps its scale", T::adNumeric, "1234.5678", "1.234,5678", right);
    row("decimal below one", T::adDecimal, "-0.5", "-0,5", right);
    row("double", T::adDouble, "12345.25", "12.345,25", right);
    // With an exponent the mantissa's point still becomes a comma, but no thousands are grouped.
    row("double exponent", T::adDouble, "1.5E+20", "1,5E+20", right);
    // The nearest single to 0.1 is about 0.10000000149, and the extra digits must not show.
    row("single", T::adSingle, "0.1", "0,1", right);
    // The minus sign must not count as a digit when grouping, or the text would begin with a sign
    // and a stray point.
    row("double below one thousand", T::adDouble, "-999.5", "-999,5", right);
    row("guid", T::adGUID, "{01234567-89AB-CDEF-0123-456789ABCDEF}",
        "{01234567-89AB-CDEF-0123-456789ABCDEF}", left);
    row("integer ungrouped", T::adInteger, "1500000", "1500000", right);
    row("unsigned", T::adUnsignedTinyInt, "200", "200", right);
    // A time of midnight is left out altogether. The next rows show the seconds dropped when they
    // are zero, and the fraction .250000000 cut to ,25.
    row("date at midnight", T::adDate, "2026-12-22T00:00:00", "22/12/2026", left);
    row("date with time", T::adDate, "2026-12-22T14:30:00", "22/12/2026 14:30", left);
    row("date with seconds", T::adDBTimeStamp, "2026-01-02T03:04:05.250000000",
        "02/01/2026 03:04:05,25", left);
    row("db date", T::adDBDate, "2026-06-12", "12/06/2026", left);
    row("db time", T::adDBTime, "14:30:00", "14:30", left);
    // A boolean's state is in the check box, so its text is empty. A null one has both the
    // half-checked box and the null text.
    row("true", T::adBoolean, "True", "", left, int(Qt::Checked));
    row("false", T::adBoolean, "False", "", left, int(Qt::Unchecked));
    row("null boolean", T::adBoolean, "", "(nulo)", left, int(Qt::PartiallyChecked));
    // The alignment follows the field's type and not its value, so a null amount stays on the
    // right.
    row("null number", T::adCurrency, "", "(nulo)", right);
    row("text", T::adVarWChar, "Pérez", "Pérez", left);
}

void TestRecordsetModel::shownAsOperatorReads() {
    QFETCH(int, type);
    QFETCH(QString, fileForm);
    QFETCH(QString, shown);
    QFETCH(int, alignment);
    QFETCH(int, checkState);
    auto rs = ado::Recordset::create();
    ado::FieldInfo field = testing::makeField("Valor", ado::DataType(type), 20);
    // Set for each type alike. The numeric row needs the scale of 4 to hold 1234.5678 in full.
    field.precision = 19;
    field.scale = 4;
    rs->appendField(field);
    rs->open();
    rs->AddNew();
    // The rows for null have no file form. Their value is left as AddNew made it, which the
    // expected text shows to be null.
    if (!fileForm.isEmpty())
        rs->setValueAt(0, 0, ado::parseValueText(fileForm, rs->fieldInfo(0)));
    RecordsetModel model;
    model.setRecordset(rs);
    const QModelIndex cell = model.index(0, 0);
    QCOMPARE(model.data(cell).toString(), shown);
    QCOMPARE(model.data(cell, Qt::TextAlignmentRole).toInt(), alignment);
    const QVariant check = model.data(cell, Qt::CheckStateRole);
    // A cell without a check box answers the role with an invalid variant, mapped here to the -1
    // of the data rows. Calling toInt on it directly would give 0, the same as Qt::Unchecked.
    QCOMPARE(check.isValid() ? check.toInt() : -1, checkState);
}

void TestRecordsetModel::booleanIsACheckBox() {
    auto rs = ado::Recordset::create();
    rs->appendField(testing::makeField("Pagado", ado::DataType::adBoolean, 2));
    rs->open();
    rs->AddNew();
    rs->setValueAt(0, 0, ado::FieldValue(false));
    RecordsetModel model;
    model.setRecordset(rs);
    const QModelIndex cell = model.index(0, 0);
    // The model starts read-only. Besides withholding the flag it must refuse a direct setData,
    // since a caller need not look at the flags first.
    QVERIFY(!(model.flags(cell) & Qt::ItemIsUserCheckable));
    QVERIFY(!model.setData(cell, Qt::Checked, Qt::CheckStateRole));

    model.setEditable(true);
    QVERIFY(model.flags(cell) & Qt::ItemIsUserCheckable);
    // The box is ticked through CheckStateRole alone. Without ItemIsEditable the view opens no
    // text editor over it.
    QVERIFY(!(model.flags(cell) & Qt::ItemIsEditable));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(cell, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(rs->valueAt(0, 0), ado::FieldValue(true));
    // The display text of a boolean is empty, so the word is offered through the edit and
    // accessibility roles instead.
    QCOMPARE(model.data(cell, Qt::EditRole).toString(), QStringLiteral("Verdadero"));
    QCOMPARE(model.data(cell, Qt::AccessibleTextRole).toString(), QStringLiteral("Verdadero"));

    // Clicking the check box in a real grid ticks it off again.
    QTableView view;
    view.setModel(&model);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Where the box is drawn depends on the style, so the style is asked for its rectangle.
    // visualRect is in viewport coordinates, which is why the click goes to the viewport and not
    // to the view. The HasCheckIndicator feature must be set, or the style reserves no place for
    // the box.
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = view.visualRect(cell);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box =
        view.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &view);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box.center());
    QCOMPARE(rs->valueAt(0, 0), ado::FieldValue(false));
}

// Tells apart no record set, which has neither rows nor columns, from a set without rows, which
// still shows its three columns.
void TestRecordsetModel::noneAndEmpty() {
    RecordsetModel model;
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    model.setRecordset(makeReceipts(0));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 3);
    model.setRecordset(nullptr);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    QVERIFY(!model.headerData(0, Qt::Horizontal).isValid());
}

void TestRecordsetModel::nullDistinctFromEmptyText() {
    RecordsetModel model;
    auto rs = makeReceipts(2);
    rs->MoveFirst();
    rs->Fields(1).setValue(ado::FieldValue::null());
    rs->MoveNext();
    // A default QString is a null string to Qt, yet the field must store it as empty text and not
    // as a database null.
    rs->Fields(1).setValue(QString());
    model.setRecordset(rs);

    const QModelIndex null = model.index(0, 1);
    const QModelIndex empty = model.index(1, 1);
    // Display and edit roles differ on a null: the view shows a marker in italics and its own
    // colour, while an editor starts blank and cannot commit the marker as text.
    QCOMPARE(model.data(null).toString(), QStringLiteral("(nulo)"));
    QVERIFY(model.data(null, Qt::FontRole).value<QFont>().italic());
    QVERIFY(model.data(null, Qt::ForegroundRole).isValid());
    QCOMPARE(model.data(null, Qt::EditRole).toString(), QString());

    QCOMPARE(model.data(empty).toString(), QString());
    // Invalid variants leave the font and colour to the view's defaults.
    QVERIFY(!model.data(empty, Qt::FontRole).isValid());
    QVERIFY(!model.data(empty, Qt::ForegroundRole).isValid());
}

void TestRecordsetModel::sharedChangesShow() {
    RecordsetModel model;
    auto rs = makeReceipts(5000);
    model.setRecordset(rs);
    // Both spies start after setRecordset, so the reset it may cause is not in the counts below.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // A value set through another reference shows at once.
    std::shared_ptr<ado::Recordset> other = rs;
    // moveTo counts from 0, as the model's rows do, so record 10 is model row 10.
    other->moveTo(10);
    other->Fields(1).setValue(QStringLiteral("cambiado"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.data(model.index(10, 1)).toString(), QStringLiteral("cambiado"));

    // Thousands of deletions outside a batch cost one reset, on the next turn of the loop.
    other->MoveFirst();
    while (!other->isEOF()) {
        other->Delete();
        other->MoveNext();
    }
    QCOMPARE(other->RecordCount(), 0);
    // The event loop has not run since the deletions, so the model still reports 5000 rows and the
    // index is valid. Its data must come back invalid instead of reading past the emptied set.
    QVERIFY(!model.data(model.index(4999, 0)).isValid()); // stale line, nothing behind it
    QTRY_COMPARE(model.rowCount(), 0);
    QCOMPARE(resets.count(), 1);
}

void TestRecordsetModel::batchShowsAtItsEnd() {
    RecordsetModel model;
    auto rs = makeReceipts(1);
    model.setRecordset(rs);
    {
        ado::Recordset::Batch batch(*rs);
        for (int i = 0; i < 1000; ++i)
            rs->AddNew();
    }
    // One row and the thousand added, without a turn of the event loop.
    QCOMPARE(model.rowCount(), 1001);
}

void TestRecordsetModel::editing_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("edited"); // what an editor opened on the cell starts with
    // Column 2 takes both the operator's form, with a point for thousands, and the file's form,
    // with a point for decimals. Both give 1500.5, and an editor starts without grouping or
    // padding.
    QTest::newRow("currency with comma") << 2 << QStringLiteral("1.500,50") << "1.500,50"
                                         << "1500,5";
    QTest::newRow("currency file form") << 2 << QStringLiteral("1500.50") << "1.500,50"
                                        << "1500,5";
    QTest::newRow("integer") << 0 << QStringLiteral("77") << "77"
                             << "77";
    // Emptying a cell depends on the field: a number becomes null, while the text column below
    // keeps an empty text.
    QTest::newRow("empty integer is null") << 0 << QString() << "(nulo)"
                                           << "";
    QTest::newRow("text") << 1 << QStringLiteral("Pérez") << "Pérez"
                          << "Pérez";
    QTest::newRow("empty text") << 1 << QString() << ""
                                << "";
}

void TestRecordsetModel::editing() {
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, edited);
    RecordsetModel model;
    model.setEditable(true);
    auto rs = makeReceipts(2);
    model.setRecordset(rs);
    QVERIFY(model.flags(model.index(1, column)) & Qt::ItemIsEditable);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Rows that give QString() carry a null string, which is turned into an empty but non-null one
    // before it reaches the model.
    QVERIFY(
        model.setData(model.index(1, column), typed.isNull() ? QString(QLatin1String("")) : typed));
    // One edit, one notification of the views.
    QCOMPARE(changed.count(), 1);
    // The first argument of dataChanged is the top left index of the changed range.
    QCOMPARE(changed.first().at(0).toModelIndex(), model.index(1, column));
    QCOMPARE(model.data(model.index(1, column)).toString(), shown);
    rs->moveTo(1);
    QCOMPARE(model.data(model.index(1, column), Qt::EditRole).toString(), edited);
}

void TestRecordsetModel::refusedValueKeepsOldValue() {
    RecordsetModel model;
    model.setEditable(true);
    QStringList messages;
    model.setRefusalHandler([&](const QString& m) { messages << m; });
    auto rs = makeReceipts(2);
    model.setRecordset(rs);

    QVERIFY(!model.setData(model.index(0, 2), QStringLiteral("mucho")));
    QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("un nombre demasiado largo")));
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("10,00"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("C1"));
    // The refusal itself is immediate, as the return values show, but the handler may be called on
    // a later turn of the event loop.
    QTRY_COMPARE(messages.size(), 2);
    QVERIFY2(messages[0].contains(QLatin1String("\"mucho\"")) &&
                 messages[0].contains(QLatin1String("Importe")),
             qPrintable(messages[0]));
    QVERIFY2(messages[1].contains(QLatin1String("Cliente")), qPrintable(messages[1]));
}

void TestRecordsetModel::nullByInvalidValue() {
    RecordsetModel model;
    model.setEditable(true);
    QStringList messages;
    model.setRefusalHandler([&](const QString& m) { messages << m; });
    auto rs = makeReceipts(1);
    model.setRecordset(rs);
    // An invalid variant asks for null, as opposed to an empty text.
    QVERIFY(model.setData(model.index(0, 1), QVariant()));
    QVERIFY(rs->valueAt(0, 1).isNull());
    // Importe admits no nulls.
    QVERIFY(!model.setData(model.index(0, 2), QVariant()));
    QVERIFY(!rs->valueAt(0, 2).isNull());
    QTRY_COMPARE(messages.size(), 1);
    QVERIFY(messages[0].contains(QLatin1String("Importe")));
}

// An empty text is read by what the cell holds. Row 0 is null and stays null; row 1 holds C2 and
// becomes an empty, non-null text. The edit counts as accepted in both cases.
void TestRecordsetModel::emptyEditOnNullKeepsNull() {
    RecordsetModel model;
    model.setEditable(true);
    auto rs = makeReceipts(2);
    rs->MoveFirst();
    rs->Fields(1).setValue(ado::FieldValue::null());
    model.setRecordset(rs);

    // What a delegate commits for an editor opened on a null text cell and left untouched.
    QVERIFY(model.setData(model.index(0, 1), model.data(model.index(0, 1), Qt::EditRole)));
    QVERIFY(rs->valueAt(0, 1).isNull());
    // An empty text typed over a value still replaces it.
    QVERIFY(model.setData(model.index(1, 1), QString()));
    QVERIFY(!rs->valueAt(1, 1).isNull());
    QCOMPARE(rs->valueAt(1, 1).toText(), QString());
}

void TestRecordsetModel::readOnlyRefusesEdits() {
    RecordsetModel model;
    auto rs = makeReceipts(1);
    model.setRecordset(rs);
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    // The text is a valid number for this column, so the refusal can come only from the model
    // being read-only.
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("5")));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("1"));
}

void TestRecordsetModel::millionRowsOpenAndScroll() {
    auto rs = makeReceipts(1'000'000);
    RecordsetModel model;
    QTableView view;
    // With a fixed mode the vertical header does not measure cell contents to size its rows, which
    // would be costly over a million of them.
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.setModel(&model);
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The set arrives while the view is already on screen, so the view has to take in the million
    // rows live.
    model.setRecordset(rs);
    view.scrollToBottom();
    QCoreApplication::processEvents();
    // A point just inside the bottom left corner of the viewport. Rows run from 0 to 999999, so
    // after the scroll it must hit one of the very last.
    const QModelIndex last = view.indexAt(QPoint(5, view.viewport()->height() - 5));
    QVERIFY(last.isValid());
    QVERIFY(last.row() > 999'000);
}

QTEST_MAIN(TestRecordsetModel)
#include "tst_recordsetmodel.moc"
