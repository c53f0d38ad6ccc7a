#include "ReadRecordset.h"
#include "SavedBytes.h"
#include "ado/RecordsetImpl.h"
#include "ado/XmlWriter.h"

#include <QTest>

#include <limits>

using namespace ado;
using testing::field;
using testing::readRecordset;
using testing::visibleIds;

namespace {

QByteArray saved(const Recordset& rs) {
    return support::saveToBytes(rs);
}

// What the workbench's load does: delete every row, then add the new ones, in one batch.
void reload(Recordset& rs, int rows, int firstId) {
    Recordset::Batch batch(rs);
    if (rs.RecordCount() > 0) {
        rs.MoveFirst();
        while (!rs.isEOF()) {
            rs.Delete(1);
            rs.MoveNext();
        }
    }
    for (int i = 0; i < rows; ++i) {
        rs.AddNew();
        rs.Fields(0).setValue(FieldValue(firstId + i));
        rs.Fields(1).setValue(FieldValue(QStringLiteral("nueva %1").arg(i)));
    }
}

void addGoneRows(Recordset& rs, int count, int firstId) {
    for (int i = 0; i < count; ++i) {
        rs.AddNew();
        rs.Fields(0).setValue(FieldValue(firstId + i));
        rs.Fields(1).setValue(FieldValue()); // gives the new row change details
        rs.Delete();
    }
}

// Five rows read from a file, with children for the shaped rows 0 and 3, then edited: row 1
// modified, row 2 deleted, row 4 modified and deleted, new rows 50 (with a null assigned) and
// 60 kept, and many new rows added and deleted around them. Never compacts by itself.
std::shared_ptr<Recordset> editedRecordset() {
    auto rs = readRecordset(5);
    Recordset::Impl& d = ado::internalsOf(*rs);
    d.compactMinimum = std::numeric_limits<std::size_t>::max();
    d.childRows = {QByteArray("<hijo a='1'/>"), {}, {}, QByteArray("<hijo a='3'/>")};
    rs->setValueAt(1, 1, FieldValue("uno cambiado"));
    rs->moveTo(2);
    rs->Delete();
    rs->setValueAt(3, 1, FieldValue("cuatro cambiado")); // physical row 4
    rs->moveTo(3);
    rs->Delete();
    addGoneRows(*rs, 40, 1000);
    rs->AddNew();
    rs->Fields(0).setValue(FieldValue(50));
    rs->Fields(1).setValue(FieldValue());
    addGoneRows(*rs, 40, 2000);
    rs->AddNew();
    rs->Fields(0).setValue(FieldValue(60));
    addGoneRows(*rs, 40, 3000);
    return rs;
}

// Where the cursor stands when the compaction runs.
enum class Place { Row, NewRowJustDeleted, ReadRowJustDeleted, LastRowJustDeleted, Eof, Bof };

void placeCursor(Recordset& rs, Place place) {
    switch (place) {
    case Place::Row:
        rs.moveTo(2); // row 3, between the deleted read rows
        break;
    case Place::NewRowJustDeleted:
        rs.moveTo(3); // new row 50, followed by gone rows and row 60
        rs.Delete();
        break;
    case Place::ReadRowJustDeleted:
        rs.moveTo(0);
        rs.Delete();
        break;
    case Place::LastRowJustDeleted:
        rs.MoveLast(); // new row 60, followed by gone rows only
        rs.Delete();
        break;
    case Place::Eof:
        rs.MoveLast();
        rs.MoveNext();
        break;
    case Place::Bof:
        rs.MoveFirst();
        rs.MovePrevious();
        break;
    }
}

// Compares everything a caller can see of two record sets.
void compareVisible(Recordset& actual, Recordset& expected) {
    QCOMPARE(actual.RecordCount(), expected.RecordCount());
    QCOMPARE(visibleIds(actual), visibleIds(expected));
    for (int i = 0; i < expected.RecordCount(); ++i) {
        QCOMPARE(actual.statusAt(i), expected.statusAt(i));
        QCOMPARE(actual.valueAt(i, 1), expected.valueAt(i, 1));
    }
    QCOMPARE(actual.currentIndex(), expected.currentIndex());
    QCOMPARE(actual.isEOF(), expected.isEOF());
    QCOMPARE(actual.isBOF(), expected.isBOF());
    if (actual.currentIndex() >= 0)
        QCOMPARE(actual.Fields(0).Value(), expected.Fields(0).Value());
    QCOMPARE(saved(actual), saved(expected));
}

} // namespace

class TestRecordsetCompact : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reloadingKeepsStorageBounded_data() {
        QTest::addColumn<int>("readRows");
        QTest::addColumn<int>("rows");
        QTest::newRow("fabricated") << 0 << 20000;
        QTest::newRow("read rows kept as deleted") << 3000 << 20000;
        QTest::newRow("small loads") << 0 << 300;
    }
    void reloadingKeepsStorageBounded() {
        QFETCH(int, readRows);
        QFETCH(int, rows);
        auto rs = readRecordset(readRows);
        const Recordset::Impl& d = ado::internalsOf(*rs);
        const std::size_t live = std::size_t(readRows + rows);
        for (int load = 1; load <= 10; ++load) {
            reload(*rs, rows, load * 100000);
            QCOMPARE(rs->RecordCount(), rows);
            QVERIFY2(d.rowCount() <= 2 * live + d.compactMinimum,
                     qPrintable(
                         QStringLiteral("load %1: %2 physical rows").arg(load).arg(d.rowCount())));
        }
        std::vector<std::int64_t> expected;
        for (int i = 0; i < rows; ++i)
            expected.push_back(1000000 + i);
        QCOMPARE(visibleIds(*rs), expected);
        QCOMPARE(rs->valueAt(rows - 1, 1), FieldValue(QStringLiteral("nueva %1").arg(rows - 1)));
        int deleted = 0;
        for (const RowState& r : d.rows)
            deleted += r.status == RowStatus::Deleted ? 1 : 0;
        QCOMPARE(deleted, readRows); // still there for the file's delete section
        QCOMPARE(rs->statusAt(0), RowStatus::New);

        // A much smaller load gives the storage back.
        reload(*rs, 10, 7);
        QCOMPARE(visibleIds(*rs), (std::vector<std::int64_t>{7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
        QVERIFY(d.rowCount() <= std::size_t(readRows) + d.compactMinimum + 10);
        QVERIFY2(d.values.rowCapacity() <= 2 * d.values.rowCount() + 256,
                 qPrintable(QString::number(d.values.rowCapacity())));
        QVERIFY(d.rows.capacity() <= 2 * d.rows.size() + 128);
    }

    void compactionKeepsWhatCallersSee_data() {
        QTest::addColumn<Place>("place");
        QTest::newRow("on a row") << Place::Row;
        QTest::newRow("new row just deleted") << Place::NewRowJustDeleted;
        QTest::newRow("read row just deleted") << Place::ReadRowJustDeleted;
        QTest::newRow("last row just deleted") << Place::LastRowJustDeleted;
        QTest::newRow("EOF") << Place::Eof;
        QTest::newRow("BOF") << Place::Bof;
    }
    void compactionKeepsWhatCallersSee() {
        QFETCH(Place, place);
        auto rs = editedRecordset();
        auto twin = editedRecordset();
        placeCursor(*rs, place);
        placeCursor(*twin, place);
        Recordset::Impl& d = ado::internalsOf(*rs);
        const bool cursorOnGone = d.cursor < d.rows.size() && d.rows[d.cursor].gone;

        d.compact();
        // Read rows 0..4 and new rows 50 and 60, minus what placeCursor deleted, plus the gone
        // row the cursor stands on.
        const std::size_t expectedRows =
            (place == Place::NewRowJustDeleted || place == Place::LastRowJustDeleted) ? 6 : 7;
        QCOMPARE(d.rowCount(), expectedRows + (cursorOnGone ? 1 : 0));
        QCOMPARE(d.goneRows, cursorOnGone ? std::size_t(1) : std::size_t(0));
        // The modified row, the modified and deleted row and the new row's assigned null.
        const std::size_t expectedChanges = place == Place::NewRowJustDeleted ? 2 : 3;
        QCOMPARE(d.changes.size(), expectedChanges);
        QCOMPARE(d.childRows.size(), std::size_t(4));
        QCOMPARE(d.childRows[3], QByteArray("<hijo a='3'/>"));
        compareVisible(*rs, *twin);

        // Moving on from there reaches the same rows as without compaction.
        for (int step = 0; step < 3; ++step) {
            if (!rs->isEOF()) {
                rs->MoveNext();
                twin->MoveNext();
                compareVisible(*rs, *twin);
            }
        }
        placeCursor(*rs, place);
        placeCursor(*twin, place);
        if (!rs->isBOF()) {
            rs->MovePrevious();
            twin->MovePrevious();
            compareVisible(*rs, *twin);
        }
        // Values and pending state stay editable on the renumbered rows.
        rs->setValueAt(0, 1, FieldValue("otra"));
        twin->setValueAt(0, 1, FieldValue("otra"));
        rs->AddNew();
        twin->AddNew();
        rs->Fields(0).setValue(FieldValue(70));
        twin->Fields(0).setValue(FieldValue(70));
        compareVisible(*rs, *twin);
    }

    // The visible index answers as counting the visible rows would, whether it is still the
    // identity or has built its tree. Steps: "v" appends a visible row, "x" an invisible one,
    // "n<k>" k visible rows, "h<k>" hides physical row k, "a<flags>" rebuilds from 1/0 flags.
    void visibleIndexAnswersAsCounting_data() {
        QTest::addColumn<QString>("steps");
        QTest::newRow("identity only") << "n37";
        QTest::newRow("empty") << "";
        QTest::newRow("first row hidden") << "n33 h0";
        QTest::newRow("last row hidden then more appended") << "n32 h31 v v x n5";
        QTest::newRow("invisible row appended to the identity") << "n16 x v";
        QTest::newRow("every row hidden") << "n5 h0 h1 h2 h3 h4";
        QTest::newRow("rebuilt with hidden rows") << "a1101110001 v x h0";
        QTest::newRow("rebuilt all visible after a tree") << "n9 h3 a111111 h5 v";
        QTest::newRow("first row of a rebuild hidden") << "a0111 v";
    }
    void visibleIndexAnswersAsCounting() {
        QFETCH(QString, steps);
        VisibleIndex index;
        std::vector<bool> shown;
        for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString rest = step.mid(1);
            switch (step.at(0).toLatin1()) {
            case 'v':
            case 'x':
                index.push(step == QLatin1String("v"));
                shown.push_back(step == QLatin1String("v"));
                break;
            case 'n':
                for (int k = rest.toInt(); k > 0; --k) {
                    index.push(true);
                    shown.push_back(true);
                }
                break;
            case 'h':
                index.hide(std::size_t(rest.toInt()));
                shown[std::size_t(rest.toInt())] = false;
                break;
            case 'a':
                shown.clear();
                for (const QChar flag : rest)
                    shown.push_back(flag == QLatin1Char('1'));
                index.assign(shown, [](bool visible) { return visible; });
                break;
            }
        }
        QCOMPARE(index.size(), shown.size());
        std::uint32_t before = 0;
        for (std::size_t row = 0; row <= shown.size(); ++row) {
            QCOMPARE(index.rank(row), before);
            if (row < shown.size() && shown[row])
                QCOMPARE(index.select(before++), row);
        }
    }

    void deleteCompactsOnceGoneRowsAreMost() {
        auto rs = readRecordset(0);
        Recordset::Impl& d = ado::internalsOf(*rs);
        reload(*rs, 3000, 0);
        rs->MoveFirst();
        // Delete every other row: the survivors keep their order and values throughout.
        while (!rs->isEOF()) {
            rs->Delete();
            rs->MoveNext();
            if (!rs->isEOF())
                rs->MoveNext();
        }
        std::vector<std::int64_t> odd;
        for (int i = 1; i < 3000; i += 2)
            odd.push_back(i);
        QCOMPARE(visibleIds(*rs), odd);
        QCOMPARE(d.rowCount(), std::size_t(3000)); // 1500 gone of 3000: not most yet
        rs->MoveFirst();
        rs->Delete();
        QCOMPARE(d.rowCount(), std::size_t(1500)); // compacted, the cursor's gone row kept
        QCOMPARE(d.goneRows, std::size_t(1));
        rs->MoveNext();
        QCOMPARE(rs->Fields(0).Value(), FieldValue(3));
        QCOMPARE(rs->currentIndex(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRecordsetCompact)
#include "tst_recordset_compact.moc"
