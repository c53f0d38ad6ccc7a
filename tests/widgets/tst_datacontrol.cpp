#include "TestRecordsets.h"
#include "widgets/DataControl.h"
#include "widgets/RecordsetModel.h"

#include "com/ComError.h"

#include <QApplication>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using testing::makeReceipts;
using widgets::DataControl;

namespace {

// A data source with its grid in one window, as the workbench lays them out.
struct Fixture {
    QWidget window;
    QTableView* grid = new QTableView(&window);
    DataControl* source = new DataControl(&window);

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
    void barAndGridShareTheRow();
    void nullKeyInGrid();
};

void TestDataControl::cleanup() {
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestDataControl::holdsAndReplaces() {
    Fixture f(true);
    QCOMPARE(f.source->caption(), QStringLiteral("Encabezado"));
    QVERIFY(!f.source->Recordset());
    QCOMPARE(f.grid->model()->columnCount(), 0);

    auto first = makeReceipts(3);
    f.source->setRecordset(first);
    QCOMPARE(f.source->Recordset(), first);
    QCOMPARE(f.grid->model()->rowCount(), 3);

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
    closed->appendField(testing::makeField("Numero", ado::DataType::adInteger, 4));

    QVERIFY_THROWS_EXCEPTION(com::ComError, f.source->setRecordset(closed));
    QCOMPARE(f.source->Recordset(), held);
    QCOMPARE(f.source->model()->recordset(), held);
    QCOMPARE(f.grid->model()->rowCount(), 2);
    f.click("last");
    f.click("next");
    QCOMPARE(held->RecordCount(), 3);
    QTest::qWait(20); // the grid paints and the queued refreshes run

    // The grid adapter alone shows such a record set as no rows rather than raising.
    widgets::RecordsetModel model;
    model.setRecordset(closed);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 1);
}

void TestDataControl::nextOnLastRow_data() {
    QTest::addColumn<bool>("appends");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("input data source appends") << true << 4;
    QTest::newRow("result data source stays") << false << 3;
}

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
    if (appends) {
        for (int field = 0; field < rs->FieldCount(); ++field)
            QVERIFY(rs->valueAt(rowsAfter - 1, field).isNull());
    }
}

void TestDataControl::nextOnEmptyInputAppends() {
    Fixture f(true);
    auto rs = makeReceipts(0);
    f.source->setRecordset(rs);
    f.click("next");
    QCOMPARE(rs->RecordCount(), 1);
    QCOMPARE(f.grid->model()->rowCount(), 1);
}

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

void TestDataControl::barAndGridShareTheRow() {
    Fixture f(true);
    auto rs = makeReceipts(10);
    f.source->setRecordset(rs);

    // The grid's line moves the record set's cursor.
    f.grid->setCurrentIndex(f.grid->model()->index(6, 1));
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
    QApplication::setActiveWindow(&f.window);
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.grid->setFocus();
    f.grid->setCurrentIndex(f.grid->model()->index(1, 1));
    QTest::keyClick(f.grid, Qt::Key_0, Qt::ControlModifier);
    QVERIFY(rs->valueAt(1, 1).isNull());
    QCOMPARE(f.grid->model()->data(f.grid->model()->index(1, 1)).toString(),
             QStringLiteral("(nulo)"));
}

QTEST_MAIN(TestDataControl)
#include "tst_datacontrol.moc"
