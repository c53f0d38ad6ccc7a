/*
 * Checks an in-memory ADO-style record set through its public calls and, where those can't show
 * enough, through the storage behind internalsOf. Test slots build their own record set, with
 * readRecordset(n) for rows that count as read or with create, appendField and open for a new
 * schema, so no state passes from one test to the next. Where a whole state matters, tests compare
 * the saved bytes, since these also carry pending changes that visible values hide. Slots ending
 * in _data fill the table from which the slot of the same name fetches its arguments. Storage
 * indexes and visible positions differ once a row is deleted, and many checks depend on which of
 * the two is meant.
 */
#include "ReadRecordset.h"
#include "SavedBytes.h"
#include "ado/FieldConversion.h"
#include "ado/RecordsetImpl.h"
#include "com/Variant.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstddef>
#include <type_traits>

using namespace ado;
using testing::field;
using testing::readRecordset;
using testing::visibleIds;

namespace {

QByteArray savedBytes(const Recordset& rs) {
    return support::saveToBytes(rs);
}

// Rows 0 to 7 in every pending state: 0, 2, 5 as read; 1 and 4 modified; 3 deleted (hidden,
// written to rs:delete); 8 and 9 appended, 9 with an assigned null. Visible: ids 0 1 2 4 5 6 7 8 9.
std::shared_ptr<Recordset> rowsInEveryState() {
    // The positional writes come before the deletion, while position and id are still equal. After
    // it, positions from 3 on are one below the id up to position 8: position 3 is id 4, position
    // 7 is id 8, position 8 is id 9.
    auto rs = readRecordset(8);
    rs->setValueAt(1, 1, FieldValue("cambiada"));
    // Writing 40 and then 4 leaves the value that was read but a row that counts as modified, so a
    // test on this row can't pass by comparing values alone.
    rs->setValueAt(4, 0, FieldValue(40));
    rs->setValueAt(4, 0, FieldValue(4));
    // Delete acts on the cursor row, so the cursor has to be on row 3 first.
    rs->moveTo(3);
    rs->Delete();
    rs->AddNew();
    rs->Fields(0).setValue(FieldValue(8));
    rs->AddNew();
    rs->Fields(0).setValue(FieldValue(9));
    // Row 8 also has a null here, but one that was never assigned. The two must stay
    // distinguishable in the pending state.
    rs->Fields(1).setValue(FieldValue());
    return rs;
}

// Runs the action and wants a ComError whose description contains the fragment; an exception of
// another type passes through to the caller. The check macros return from this helper only, so
// after a failure here the calling test is marked as failed but still runs its next lines.
void expectError(const std::function<void()>& action, const QString& fragment) {
    try {
        action();
    } catch (const com::ComError& e) {
        QVERIFY2(e.description().contains(fragment), qPrintable(e.description()));
        return;
    }
    // Reached only when the action returned normally, because the handler above leaves the
    // function.
    QFAIL(qPrintable(QStringLiteral("no error raised, expected one with: ") + fragment));
}

} // namespace

class TestRecordset : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The schema is open to change until open() and fixed from then on. Names are unique without
    // regard to case, and a refused field leaves the count as it was, at 2.
    void schemaAndFieldsByName() {
        auto rs = Recordset::create();
        rs->appendField(field("Importe", DataType::adCurrency, 8));
        rs->appendField(field("Cliente", DataType::adVarWChar, 10));
        expectError([&] { rs->appendField(field("IMPORTE", DataType::adInteger)); }, "IMPORTE");
        QCOMPARE(rs->FieldCount(), 2);
        rs->open();
        QVERIFY(rs->isOpen());
        expectError([&] { rs->appendField(field("Otro", DataType::adInteger)); }, "abierto");
        expectError([&] { rs->open(); }, "abierto");

        QCOMPARE(rs->Fields("cLiEnTe").index(), 1);
        QCOMPARE(rs->Fields(0).Name(), QStringLiteral("Importe"));
        QCOMPARE(rs->Fields(0).Type(), DataType::adCurrency);
        // An unknown name is an ordinary answer for fieldIndex, -1, but an error for Fields, which
        // has no field to hand out.
        QCOMPARE(rs->fieldIndex("nada"), -1);
        expectError([&] { rs->Fields("Nada"); }, "\"Nada\"");
        // With two fields the valid indexes are 0 and 1, so 2 is the first one past the end and -1
        // the first one before the start.
        expectError([&] { rs->Fields(2); }, "2");
        expectError([&] { rs->Fields(-1); }, "-1");
        // A fabricated record set is saved as updatable.
        QCOMPARE(ado::internalsOf(*rs).rowElementAttributes.size(), 1);
        QCOMPARE(ado::internalsOf(*rs).rowElementAttributes.front().first,
                 QByteArray("rs:updatable"));
    }

    void fieldsByNameIgnoreCase_data() {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("asked");
        QTest::newRow("ascii") << "NroRecibo"
                               << "nrorecibo";
        QTest::newRow("accented") << "AñoFiscal"
                                  << "AÑOFISCAL";
        QTest::newRow("greek") << "Σύνολο"
                               << "σύνολο";
        // A name of 201 characters in which each one differs in case from the name asked for, so a
        // comparison that stops early or handles only short names is caught.
        QTest::newRow("long name") << QString(200, 'a') + "Z" << QString(200, 'A') + "z";
        // The second letter takes four UTF-8 bytes and therefore two UTF-16 units in a QString.
        // Folding case unit by unit would leave the pair unequal; it has to be done on the whole
        // character.
        QTest::newRow("outside the basic plane")
            << QString::fromUtf8("F\xF0\x90\x90\x80") << QString::fromUtf8("f\xF0\x90\x90\xA8");
    }
    void fieldsByNameIgnoreCase() {
        QFETCH(QString, declared);
        QFETCH(QString, asked);
        auto rs = Recordset::create();
        // This field takes index 0, so the expected 1 below can't come from a default of zero or
        // from a lookup that returns the first field.
        rs->appendField(field("Otro", DataType::adInteger));
        rs->appendField(field(declared, DataType::adInteger));
        QCOMPARE(rs->fieldIndex(declared), 1);
        QCOMPARE(rs->fieldIndex(asked), 1);
        // One more character at the end must break the match: a common prefix isn't enough.
        QCOMPARE(rs->fieldIndex(asked + "x"), -1);
        // The duplicate check has to fold case just as the lookup does, or a field could be added
        // that a lookup by name can't tell from the first. The message quotes the name as given in
        // the refused call.
        expectError([&] { rs->appendField(field(asked, DataType::adInteger)); }, asked);
    }

    // BOF and EOF are places of their own, one step outside the rows. A move may step onto them, a
    // further move the same way raises, and a move back lands on the nearest row. On an empty set
    // both hold at once.
    void emptyRecordsetAndMoves() {
        auto rs = readRecordset(0);
        QCOMPARE(rs->RecordCount(), 0);
        QVERIFY(rs->isEOF());
        QVERIFY(rs->isBOF());
        QCOMPARE(rs->currentIndex(), -1);
        // MoveFirst and MoveLast complain that the set is empty, while MoveNext complains that it
        // is already past the last row, which is also true here.
        expectError([&] { rs->MoveFirst(); }, "vacío");
        expectError([&] { rs->MoveLast(); }, "vacío");
        expectError([&] { rs->MoveNext(); }, "última");
        expectError([&] { rs->Delete(); }, "No hay fila actual");
        expectError([&] { rs->Fields(0).Value(); }, "No hay fila actual");

        auto rs3 = readRecordset(3);
        QVERIFY(!rs3->isEOF() && !rs3->isBOF());
        QCOMPARE(rs3->currentIndex(), 0);
        rs3->MoveLast();
        QCOMPARE(rs3->Fields("id").Value(), FieldValue(2));
        // From row 2, the last of three, this step is allowed and reaches EOF; only the next
        // MoveNext raises. MovePrevious then returns to row 2, not to row 1.
        rs3->MoveNext();
        QVERIFY(rs3->isEOF());
        expectError([&] { rs3->MoveNext(); }, "última");
        rs3->MovePrevious();
        QCOMPARE(rs3->currentIndex(), 2);
        rs3->MoveFirst();
        rs3->MovePrevious();
        QVERIFY(rs3->isBOF() && !rs3->isEOF());
        expectError([&] { rs3->MovePrevious(); }, "primera");
        rs3->MoveNext();
        QCOMPARE(rs3->currentIndex(), 0);
    }

    // A record set with fields but no open() call still has no rows to count, add, visit or read,
    // so each of these raises instead of answering with zero or null.
    void closedRecordsetRaises() {
        auto rs = Recordset::create();
        rs->appendField(field("Id", DataType::adInteger));
        expectError([&] { rs->RecordCount(); }, "cerrado");
        expectError([&] { rs->AddNew(); }, "cerrado");
        expectError([&] { rs->MoveFirst(); }, "cerrado");
        expectError([&] { rs->Fields(0).Value(); }, "cerrado");
    }

    // AddNew puts the row in place at once and moves the cursor to it; no separate call is needed
    // to confirm it. The values set afterwards go straight into that row.
    void addNewAppendsRowOfNulls() {
        auto rs = readRecordset(2);
        rs->AddNew();
        QCOMPARE(rs->RecordCount(), 3);
        QCOMPARE(rs->currentIndex(), 2);
        QVERIFY(rs->Fields(0).Value().isNull());
        QVERIFY(rs->Fields(1).Value().isNull());
        QCOMPARE(rs->statusAt(2), RowStatus::New);
        rs->Fields(0).setValue(FieldValue(7));
        // A second AddNew must leave the row before it alone: position 2 keeps its 7 and the new
        // row becomes position 3.
        rs->AddNew();
        QCOMPARE(rs->valueAt(2, 0), FieldValue(7));
        QCOMPARE(rs->RecordCount(), 4);
        QCOMPARE(rs->currentIndex(), 3);
    }

    // Deleting doesn't move the cursor. It stays on the deleted row, where reading, writing and
    // deleting again raise, until a move takes it to the visible neighbour on that side: from
    // deleted row 1, next is id 2 and, from there, previous is id 0.
    void deleteKeepsCursorPlace() {
        auto rs = readRecordset(4);
        rs->moveTo(1);
        rs->Delete(1);
        QCOMPARE(rs->RecordCount(), 3);
        QVERIFY(!rs->isEOF());
        QCOMPARE(rs->currentIndex(), -1); // on the deleted row
        expectError([&] { rs->Fields(0).Value(); }, "eliminado");
        expectError([&] { rs->Fields(0).setValue(FieldValue(1)); }, "eliminado");
        expectError([&] { rs->Delete(); }, "eliminado");
        rs->MoveNext();
        QCOMPARE(rs->Fields(0).Value(), FieldValue(2));
        rs->MovePrevious();
        QCOMPARE(rs->Fields(0).Value(), FieldValue(0));
        QCOMPARE(visibleIds(*rs), (std::vector<std::int64_t>{0, 2, 3}));
        // The deleted row stays in the storage, for the file's deleted rows.
        QCOMPARE(ado::internalsOf(*rs).rows[1].status, RowStatus::Deleted);
        QVERIFY(!ado::internalsOf(*rs).rows[1].gone);
        // The cursor is on a live row by now, so these errors can only concern the argument: 1,
        // the current row, is the one count accepted.
        expectError([&] { rs->Delete(0); }, "Delete 1");
        expectError([&] { rs->Delete(2); }, "Delete 1");
    }

    void deleteWhileIterating_data() {
        QTest::addColumn<int>("readRows");
        QTest::addColumn<int>("newRows");
        QTest::newRow("read rows") << 5 << 0;
        QTest::newRow("new rows") << 0 << 5;
        QTest::newRow("mixed") << 3 << 4;
        QTest::newRow("one row") << 1 << 0;
    }
    // The usual loop of Delete followed by MoveNext has to visit each row exactly once. If Delete
    // itself moved on, MoveNext would skip every second row and the count below would fall short.
    void deleteWhileIterating() {
        QFETCH(int, readRows);
        QFETCH(int, newRows);
        auto rs = readRecordset(readRows);
        for (int i = 0; i < newRows; ++i) {
            rs->AddNew();
            rs->Fields(0).setValue(FieldValue(100 + i));
        }
        rs->MoveFirst();
        int deleted = 0;
        while (!rs->isEOF()) {
            rs->Delete(1);
            ++deleted;
            rs->MoveNext();
        }
        QCOMPARE(deleted, readRows + newRows);
        QCOMPARE(rs->RecordCount(), 0);
        QVERIFY(rs->isEOF() && rs->isBOF());
        expectError([&] { rs->MoveFirst(); }, "vacío");
        // Deleted new rows vanish; deleted read rows are kept as Deleted.
        int kept = 0;
        // Looks at the storage, where rows remain after they stop being visible. For the mixed
        // case, 3 read and 4 new rows, three must be kept and the four new ones marked as gone, as
        // there is nothing in the source to delete for them.
        for (const RowState& r : ado::internalsOf(*rs).rows) {
            QVERIFY(!r.visible());
            kept += r.gone ? 0 : 1;
            QVERIFY(r.gone == (r.status == RowStatus::New));
        }
        QCOMPARE(kept, readRows);
        // And the set takes new rows again.
        rs->AddNew();
        // The new row is position 0 even when deleted rows are stored before it, since positions
        // count visible rows only.
        QCOMPARE(rs->RecordCount(), 1);
        QCOMPARE(rs->currentIndex(), 0);
    }

    // Guards the cost of Delete, MoveNext and positional access on a large set. If each deletion
    // scanned the rows, a million of them would need up to 10^12 row visits, and the test would in
    // practice not finish.
    void deleteEveryRowOfAMillionStaysLinear() {
        auto rs = readRecordset(0);
        {
            // Holds notifications back while the rows are added; its end of scope closes the batch
            // before the counting starts.
            Recordset::Batch batch(*rs);
            for (int i = 0; i < 1000000; ++i)
                rs->AddNew();
        }
        QCOMPARE(rs->RecordCount(), 1000000);
        rs->moveTo(500000);
        QCOMPARE(rs->currentIndex(), 500000);
        rs->MoveFirst();
        while (!rs->isEOF()) {
            rs->Delete();
            rs->MoveNext();
        }
        QCOMPARE(rs->RecordCount(), 0);
    }

    // Deleting every row at once leaves what deleting them one by one leaves: new rows vanish,
    // read and changed rows stay as deleted with their originals, the cursor is past the end.
    void deleteAllRowsAsOneByOne_data() {
        QTest::addColumn<int>("readRows");
        QTest::addColumn<int>("newRows");
        QTest::newRow("read and changed rows") << 5 << 0;
        QTest::newRow("new rows") << 0 << 4;
        QTest::newRow("both, many") << 3000 << 3000;
        QTest::newRow("none") << 0 << 0;
    }
    void deleteAllRowsAsOneByOne() {
        QFETCH(int, readRows);
        QFETCH(int, newRows);
        // Builds the same starting state twice, once for each way of deleting, so that their
        // results can be compared byte for byte.
        const auto prepare = [&] {
            auto rs = readRecordset(readRows);
            // Position 1 exists only from two rows on. The changed row is there to prove that its
            // original values survive the deletion.
            if (readRows > 1) {
                rs->moveTo(1);
                rs->Fields(1).setValue(QStringLiteral("cambiada"));
            }
            for (int i = 0; i < newRows; ++i) {
                rs->AddNew();
                // Starts at 100000 to keep the new ids clear of the read ones, which go up to 2999
                // in the largest case.
                rs->Fields(0).setValue(100000 + i);
            }
            return rs;
        };
        auto oneByOne = prepare();
        // MoveFirst raises on an empty set, so the case without rows has to skip the loop.
        if (oneByOne->RecordCount() > 0) {
            oneByOne->MoveFirst();
            while (!oneByOne->isEOF()) {
                oneByOne->Delete();
                oneByOne->MoveNext();
            }
        }
        auto atOnce = prepare();
        int notified = 0;
        atOnce->addObserver([&](const ado::RecordsetChange&) { ++notified; });
        atOnce->deleteAllRows();
        QCOMPARE(atOnce->RecordCount(), 0);
        QVERIFY(atOnce->isEOF());
        // One notification stands for the whole deletion, whatever the number of rows. An empty
        // set changes nothing and therefore tells nothing.
        QCOMPARE(notified, readRows + newRows > 0 ? 1 : 0);
        QCOMPARE(support::saveToBytes(*atOnce), support::saveToBytes(*oneByOne));
        // A new row on both sides shows that the counts and the cursor behind the rows were left
        // usable too, not just the rows themselves.
        atOnce->AddNew();
        oneByOne->AddNew();
        QCOMPARE(atOnce->RecordCount(), 1);
        QCOMPARE(support::saveToBytes(*atOnce), support::saveToBytes(*oneByOne));
    }

    // Rows appended with their converted values at once leave what AddNew and setValue of the
    // listed fields leave, assigned nulls included, on small and on large blocks (moved into
    // their columns by several threads), in any order of fields, after rows that vanished.
    void convertedRowsAsTyped_data() {
        QTest::addColumn<int>("readRows");
        QTest::addColumn<int>("rows");
        QTest::addColumn<std::vector<int>>("fields");
        QTest::addColumn<bool>("vanishedFirst");
        QTest::newRow("few, every field") << 3 << 10 << std::vector<int>{0, 1} << false;
        QTest::newRow("many, every field") << 3 << 40000 << std::vector<int>{0, 1} << false;
        QTest::newRow("many, fields reversed") << 0 << 40000 << std::vector<int>{1, 0} << false;
        QTest::newRow("many, one field") << 2 << 70000 << std::vector<int>{1} << false;
        // Field 1 is listed twice, so the later value has to win. In row 3 the first is null and
        // "v3-2" replaces it; in row 1 the text "v1-0" comes first and an assigned null replaces
        // it.
        QTest::newRow("many, a field twice") << 0 << 40000 << std::vector<int>{1, 0, 1} << false;
        QTest::newRow("after vanished rows") << 0 << 40000 << std::vector<int>{0, 1} << true;
    }
    void convertedRowsAsTyped() {
        QFETCH(int, readRows);
        QFETCH(int, rows);
        QFETCH(std::vector<int>, fields);
        QFETCH(bool, vanishedFirst);
        // Id (adInteger) takes numbers, Nombre (adVarWChar(20)) texts.
        const auto valueOf = [&](int r, std::size_t i) {
            if ((r + int(i)) % 7 == 3)
                return FieldValue();
            return fields[i] == 0 ? FieldValue(r * 10 + int(i))
                                  : FieldValue(QStringLiteral("v%1-%2").arg(r).arg(i));
        };
        const auto prepare = [&] {
            auto rs = readRecordset(readRows);
            // A new row that is deleted again vanishes from view but can still take a place in the
            // storage, so appending must not take the visible count for the storage index.
            if (vanishedFirst) {
                rs->AddNew();
                rs->Delete();
            }
            return rs;
        };
        auto typed = prepare();
        auto atOnce = prepare();
        std::vector<FieldValue> values;
        for (int r = 0; r < rows; ++r) {
            typed->AddNew();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                // Conversion comes first because appendConvertedRows expects values that already
                // have the field's type. Both record sets get the very same converted value.
                const FieldValue v = convertToField(valueOf(r, i), typed->fieldInfo(fields[i]));
                typed->Fields(fields[i]).setValue(v);
                // The list runs row by row: the value for row r and list position i is at r *
                // fields.size() + i. The append below relies on this order.
                values.push_back(v);
            }
        }
        atOnce->appendConvertedRows(std::size_t(rows), values, fields);
        QCOMPARE(atOnce->RecordCount(), typed->RecordCount());
        // The cursor must end on the last appended row, as it does after the last AddNew.
        QCOMPARE(atOnce->currentIndex(), typed->currentIndex());
        QCOMPARE(support::saveToBytes(*atOnce), support::saveToBytes(*typed));
    }

    // Random AddNew, Delete, moves and positional reads against a plain list of the visible ids;
    // with many deletes and a low threshold the storage is compacted again and again meanwhile.
    void randomOperationsMatchAPlainList_data() {
        QTest::addColumn<int>("compactMinimum");
        QTest::addColumn<int>("operations"); // above 6: the extra ones delete
        // A minimum of -1 means that the configured threshold is left alone. With 6 operations
        // each kind is equally likely.
        QTest::newRow("as configured") << -1 << 6;
        // Of 9 operations, 1, 6, 7 and 8 delete and only one adds, so rows vanish about as fast as
        // they come and the low threshold is reached over and over.
        QTest::newRow("compacting often") << 1 << 9;
    }
    // Runs each step on the record set and on the list, then compares count, cursor, current value
    // and EOF. A step that would raise in the present state is skipped on both sides, so an error
    // here is a real difference.
    void randomOperationsMatchAPlainList() {
        QFETCH(int, compactMinimum);
        QFETCH(int, operations);
        auto rs = readRecordset(50);
        if (compactMinimum >= 0)
            ado::internalsOf(*rs).compactMinimum = std::size_t(compactMinimum);
        std::size_t added = 0;
        std::vector<std::int64_t> model(50);
        for (int i = 0; i < 50; ++i)
            model[std::size_t(i)] = i;
        int current = 0; // index into model; model.size() is EOF, -1 BOF
        bool onDeleted = false;
        std::int64_t nextId = 1000;
        std::uint32_t seed = 12345;
        auto random = [&](std::uint32_t n) {
            // A fixed seed makes each run repeat the same steps, so a failure can be reproduced.
            // The low eight bits are dropped because they repeat with a short period in this kind
            // of generator.
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        for (int step = 0; step < 20000; ++step) {
            const int count = int(model.size());
            const std::uint32_t operation = random(std::uint32_t(operations));
            switch (operation >= 6 ? 1 : operation) {
            case 0:
                ++added;
                rs->AddNew();
                rs->Fields(0).setValue(FieldValue(nextId));
                model.push_back(nextId++);
                current = int(model.size()) - 1;
                onDeleted = false;
                break;
            case 1:
                if (current >= 0 && current < count && !onDeleted) {
                    rs->Delete();
                    model.erase(model.begin() + current);
                    onDeleted = true; // the next visible row now sits at `current`
                }
                break;
            case 2:
                // Skipped at EOF, where MoveNext raises, and before the start of an empty list. It
                // is also skipped when the last row was just deleted, as `current` then equals the
                // count.
                if (current < count && !(current < 0 && count == 0)) {
                    rs->MoveNext();
                    // After a deletion the next row has already slid into `current`, so the index
                    // stays. With ids 0, 1, 2 and 1 deleted at index 1, MoveNext reaches id 2,
                    // which is now at index 1.
                    if (!onDeleted)
                        ++current;
                    onDeleted = false;
                }
                break;
            case 3:
                if (current >= 0 && !(count == 0 && current == 0)) {
                    rs->MovePrevious();
                    // Going back needs no such exception: the row before `current` is the same
                    // whether or not the row at `current` was deleted.
                    --current;
                    onDeleted = false;
                }
                break;
            case 4:
                if (count > 0) {
                    const int row = int(random(std::uint32_t(count)));
                    // Reading by position must not move the cursor; the checks after the switch
                    // would notice, since `current` changes only when moveTo follows.
                    QCOMPARE(rs->valueAt(row, 0).toInt64(), model[std::size_t(row)]);
                    if (random(4) == 0) {
                        rs->moveTo(row);
                        current = row;
                        onDeleted = false;
                    }
                }
                break;
            default:
                if (count > 0 && random(2) == 0) {
                    rs->MoveFirst();
                    current = 0;
                    onDeleted = false;
                } else if (count > 0) {
                    rs->MoveLast();
                    current = count - 1;
                    onDeleted = false;
                }
                break;
            }
            QCOMPARE(rs->RecordCount(), int(model.size()));
            const int size = int(model.size());
            if (!onDeleted && current >= 0 && current < size) {
                QCOMPARE(rs->currentIndex(), current);
                QCOMPARE(rs->Fields(0).Value().toInt64(), model[std::size_t(current)]);
            }
            // A cursor on a deleted row isn't at EOF, even if that row was the last one. Without a
            // deleted row under it, the cursor of an empty set is.
            QCOMPARE(rs->isEOF(), !onDeleted && (current >= size || size == 0));
        }
        QCOMPARE(visibleIds(*rs), model);
        // Proves that compaction really ran. One step in nine adds, so about 2222 of 20000;
        // without compaction the storage would hold those and the first 50 rows, while the limit
        // is about 50 + 1111.
        if (compactMinimum >= 0)
            QVERIFY2(ado::internalsOf(*rs).rowCount() < 50 + added / 2,
                     qPrintable(QStringLiteral("%1 physical rows after %2 added")
                                    .arg(ado::internalsOf(*rs).rowCount())
                                    .arg(added)));
    }

    void positionalAccessSkipsDeletedRows() {
        auto rs = readRecordset(6);
        // Searches by id from the start each time because positions shift with every deletion.
        for (int id : {0, 3, 5}) {
            rs->MoveFirst();
            while (rs->Fields(0).Value() != FieldValue(id))
                rs->MoveNext();
            rs->Delete();
        }
        QCOMPARE(visibleIds(*rs), (std::vector<std::int64_t>{1, 2, 4}));
        // Of ids 1, 2 and 4, position 2 is id 4, which is storage row 4. The check on the storage
        // shows that the write didn't land on storage row 2.
        rs->setValueAt(2, 1, FieldValue("cuatro"));
        QCOMPARE(rs->statusAt(2), RowStatus::Modified);
        QCOMPARE(ado::internalsOf(*rs).rows[4].status, RowStatus::Modified);
        // Six rows are stored but three are visible, so position 3 is already out of range. The
        // same holds for field 2 of two.
        expectError([&] { rs->valueAt(3, 0); }, "3");
        expectError([&] { rs->valueAt(0, 2); }, "2");
        rs->MoveLast();
        QCOMPARE(rs->Fields(0).Value(), FieldValue(4));
    }

    // Follows the change record of a row. A read row gets one on its first assignment, with the
    // originals of all its fields and a mark for each assigned field. findChange takes a storage
    // index, while statusAt takes a visible position.
    void settingValuesKeepsPendingState() {
        auto rs = readRecordset(2);
        Recordset::Impl& d = ado::internalsOf(*rs);
        rs->MoveFirst();
        rs->Fields("Id").setValue(FieldValue(0)); // its own value still counts as assigned
        QCOMPARE(rs->statusAt(0), RowStatus::Modified);
        const RowChange* change = d.findChange(0);
        QVERIFY(change);
        QVERIFY(change->isAssigned(0));
        QVERIFY(!change->isAssigned(1));
        rs->Fields("Nombre").setValue(FieldValue());
        // The pointer from before still serves here: a further assignment to the same row must
        // extend its record in place, not replace it.
        QVERIFY(change->isAssigned(1));
        QCOMPARE(change->original.size(), std::size_t(2));
        QCOMPARE(change->original[1], FieldValue("fila 0"));
        rs->Fields("Nombre").setValue(FieldValue("otra"));
        QCOMPARE(change->original[1], FieldValue("fila 0")); // originals taken only once
        QVERIFY(rs->Fields(1).Value() == FieldValue("otra"));

        // A deleted modified row keeps its originals.
        rs->Delete();
        QCOMPARE(d.rows[0].status, RowStatus::Deleted);
        QCOMPARE(d.findChange(0)->original[1], FieldValue("fila 0"));

        // A new row records its assigned nulls only.
        rs->AddNew();
        rs->Fields(0).setValue(FieldValue(5));
        // Storage index 2 is the new row, after the deleted row 0 and the untouched row 1. A plain
        // value needs no record in a new row; only an assigned null does, to tell it from a field
        // never set. The same row is visible position 1 below.
        QVERIFY(!d.findChange(2));
        rs->Fields(1).setValue(FieldValue());
        QVERIFY(d.findChange(2)->isAssigned(1));
        QVERIFY(!d.findChange(2)->isAssigned(0));
        QCOMPARE(rs->statusAt(1), RowStatus::New);
    }

    void failedConversionLeavesRowUnchanged() {
        auto rs = Recordset::create();
        rs->appendField(field("Importe", DataType::adCurrency, 8));
        rs->open();
        rs->AddNew();
        rs->Fields(0).setValue(FieldValue(12));
        // Written out instead of using expectError because two fragments must appear in one
        // message: the refused value and the field name as declared, not as asked for.
        try {
            rs->Fields("importe").setValue(FieldValue("abc"));
            QFAIL("no error");
        } catch (const com::ComError& e) {
            QVERIFY2(e.description().contains("\"abc\"") && e.description().contains("\"Importe\""),
                     qPrintable(e.description()));
        }
        // Currency counts ten-thousandths, so the 12 set earlier is stored as 120000. The refused
        // text must leave both this value and the pending state untouched.
        QCOMPARE(rs->Fields(0).Value(), FieldValue(Currency{120000}));
        QVERIFY(!ado::internalsOf(*rs).findChange(0));
    }

    // Deleting rows and putting them back leaves every pending state, and the saved bytes, as
    // they were; also when the vanished new rows were compacted away in between and when a
    // later deletion is undone first.
    void deletedRowsComeBackAsTheyWere_data() {
        // The numbers are visible positions, and those in the second list count after the first
        // deletion. In rowsInEveryState, positions 7 and 8 are the new rows with ids 8 and 9.
        QTest::addColumn<QList<int>>("first");
        QTest::addColumn<QList<int>>("second");
        QTest::addColumn<bool>("compact");
        QTest::newRow("one read row") << QList<int>{0} << QList<int>{} << false;
        QTest::newRow("modified and new") << QList<int>{1, 8} << QList<int>{} << false;
        QTest::newRow("every row")
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8} << QList<int>{} << false;
        QTest::newRow("new rows compacted")
            << QList<int>{8, 7, 2} << QList<int>{} << true; // unsorted on purpose
        // Deleting positions 2 and 7 removes ids 2 and 8 and leaves 0 1 4 5 6 7 9, so positions 0
        // and 6 of the second step are ids 0 and 9.
        QTest::newRow("two steps") << QList<int>{2, 7} << QList<int>{0, 6} << false;
        QTest::newRow("two steps compacted") << QList<int>{6, 7} << QList<int>{5, 6} << true;
    }

    void deletedRowsComeBackAsTheyWere() {
        QFETCH(QList<int>, first);
        QFETCH(QList<int>, second);
        QFETCH(bool, compact);
        auto rs = rowsInEveryState();
        // Set before any deletion, so that the storage may be compacted between deleting and
        // restoring. The receipt must then still find the places of its rows.
        if (compact)
            internalsOf(*rs).compactMinimum = 1;
        const QByteArray before = savedBytes(*rs);
        const std::vector<std::int64_t> ids = visibleIds(*rs);

        int resets = 0;
        rs->addObserver([&](const RecordsetChange& c) {
            resets += c.kind == RecordsetChange::Kind::Reset ? 1 : 0;
        });
        // All positions are taken as they stood before the call, so the order in the list doesn't
        // matter and earlier deletions don't shift later ones. Observers get a single Reset for
        // the lot.
        const DeletedRows one = rs->deleteRows({first.begin(), first.end()});
        QCOMPARE(resets, 1);
        QCOMPARE(rs->RecordCount(), int(ids.size() - std::size_t(first.size())));
        const QByteArray between = savedBytes(*rs);
        const DeletedRows two = rs->deleteRows({second.begin(), second.end()});
        if (!second.isEmpty()) {
            // The later deletion is undone first because its receipt describes the rows as the
            // first deletion left them.
            rs->restoreDeletedRows(two);
            QCOMPARE(savedBytes(*rs), between);
        }
        rs->restoreDeletedRows(one);
        QCOMPARE(visibleIds(*rs), ids);
        // The cursor ends on the topmost row that came back, for {8, 7, 2} on position 2.
        QCOMPARE(rs->currentIndex(), *std::min_element(first.begin(), first.end()));
        QCOMPARE(savedBytes(*rs), before);
        QCOMPARE(rs->statusAt(1), RowStatus::Modified);
        QCOMPARE(rs->statusAt(8), RowStatus::New);
    }

    // Random deletions, appends and values, each undone in reverse order, give back every
    // earlier state byte for byte, also with compaction running in between.
    void randomStepsUndoneInOrder_data() {
        QTest::addColumn<quint32>("seed");
        QTest::newRow("1") << 1u;
        QTest::newRow("2") << 2u;
        QTest::newRow("3") << 3u;
    }

    void randomStepsUndoneInOrder() {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        auto rs = rowsInEveryState();
        internalsOf(*rs).compactMinimum = 2;
        // What is needed to undo one step, with the saved state before it. Only the members of the
        // step's own kind are filled; the defaults of the others tell the undo loop to pass over
        // them.
        struct Step {
            QByteArray before;
            DeletedRows deleted;
            int appended = 0;
            int valueRow = -1;
            RowImage valueImage;
        };
        std::vector<Step> steps;
        for (int i = 0; i < 60; ++i) {
            Step step;
            step.before = savedBytes(*rs);
            const int count = rs->RecordCount();
            // An empty set has no row to delete or change, so the step has to append.
            const int kind = count == 0 ? 1 : int(random.bounded(3));
            if (kind == 0) {
                std::vector<int> rows;
                // Picks one to three positions, which may repeat. A position listed twice has to
                // count as one deletion, or the restored state would differ.
                for (int n = int(random.bounded(1, 4)); n > 0; --n)
                    rows.push_back(int(random.bounded(count)));
                step.deleted = rs->deleteRows(rows);
            } else if (kind == 1) {
                step.appended = int(random.bounded(1, 3));
                for (int n = 0; n < step.appended; ++n) {
                    rs->AddNew();
                    rs->Fields(0).setValue(FieldValue(1000 + i));
                }
            } else {
                step.valueRow = int(random.bounded(count));
                // The image has to be taken before the write, as it carries the values and the
                // pending state to go back to.
                step.valueImage = rs->rowImage(step.valueRow);
                rs->setValueAt(step.valueRow, 1, FieldValue(QStringLiteral("paso %1").arg(i)));
            }
            steps.push_back(std::move(step));
        }
        // Goes from the last step to the first. Stored positions are only valid once everything
        // done after that step has been undone.
        while (!steps.empty()) {
            Step& step = steps.back();
            if (!step.deleted.rows.empty() || !step.deleted.places.empty())
                rs->restoreDeletedRows(step.deleted);
            // Appended rows are the last visible ones at this point, and deleting a new row makes
            // it vanish, so this leaves no trace in the saved bytes.
            for (int n = 0; n < step.appended; ++n) {
                rs->MoveLast();
                rs->Delete();
            }
            if (step.valueRow >= 0)
                rs->restoreRow(step.valueRow, step.valueImage);
            QCOMPARE(savedBytes(*rs), step.before);
            steps.pop_back();
        }
    }

    // Both calls are all or nothing: they refuse before changing anything, so the count or the
    // saved bytes stay the same after the error.
    void deletedRowsRefuseARecordsetThatDiffers() {
        auto rs = rowsInEveryState();
        // Nine rows are visible, so position 9 is one too many. Position 0 is valid, yet it must
        // not be deleted either.
        expectError([&] { rs->deleteRows({0, 9}); }, "9");
        QCOMPARE(rs->RecordCount(), 9);
        const DeletedRows deleted = rs->deleteRows({0, 2});
        rs->restoreDeletedRows(deleted);
        const QByteArray after = savedBytes(*rs);
        // Put back twice: the rows are no longer deleted.
        expectError([&] { rs->restoreDeletedRows(deleted); }, "donde estaban");
        QCOMPARE(savedBytes(*rs), after);
    }

    void rowImagePutsValuesAndStateBack() {
        auto rs = rowsInEveryState();
        const QByteArray before = savedBytes(*rs);
        // All images are taken before the first write, from read, modified and new rows alike.
        std::vector<RowImage> images;
        for (int row = 0; row < rs->RecordCount(); ++row)
            images.push_back(rs->rowImage(row));
        for (int row = 0; row < rs->RecordCount(); ++row) {
            // Assigns a null and then a new id, so that both fields of each row are marked and
            // unmodified rows become modified. Restoring has to take back these marks as well as
            // the values.
            rs->setValueAt(row, 1, FieldValue());
            rs->setValueAt(row, 0, FieldValue(100 + row));
        }
        // Makes sure the writes did reach the saved bytes; otherwise the comparison after
        // restoring would prove nothing.
        QVERIFY(savedBytes(*rs) != before);
        for (int row = 0; row < rs->RecordCount(); ++row)
            rs->restoreRow(row, images[std::size_t(row)]);
        QCOMPARE(savedBytes(*rs), before);
        QCOMPARE(rs->statusAt(0), RowStatus::Unmodified);
        QVERIFY(!internalsOf(*rs).findChange(0)); // the first row is also the first stored
    }

    // Outside a batch each operation tells once, with the visible position it concerns. Delete at
    // row 1 reports 1, and AddNew then reports 2, the last of the three rows left; neither sends a
    // second notification for the cursor.
    void observersAndBatches() {
        auto rs = readRecordset(3);
        std::vector<RecordsetChange> seen;
        const auto id = rs->addObserver([&](const RecordsetChange& c) { seen.push_back(c); });
        rs->MoveNext();
        rs->Fields(1).setValue(FieldValue("x"));
        rs->Delete();
        rs->AddNew();
        QCOMPARE(seen.size(), std::size_t(4));
        QCOMPARE(seen[0].kind, RecordsetChange::Kind::Cursor);
        QCOMPARE(seen[0].row, 1);
        QCOMPARE(seen[1].kind, RecordsetChange::Kind::Value);
        QCOMPARE(seen[1].row, 1);
        QCOMPARE(seen[1].field, 1);
        QCOMPARE(seen[2].kind, RecordsetChange::Kind::Rows);
        QCOMPARE(seen[2].row, 1);
        QCOMPARE(seen[3].kind, RecordsetChange::Kind::Rows);
        QCOMPARE(seen[3].row, 2);

        seen.clear();
        {
            Recordset::Batch outer(*rs);
            rs->AddNew();
            {
                // Batches nest. The end of the inner one must stay silent, and only the outermost
                // end tells, with one Reset in place of the four changes made inside.
                Recordset::Batch inner(*rs);
                rs->Fields(0).setValue(FieldValue(9));
                rs->MoveFirst();
            }
            QVERIFY(seen.empty());
            rs->Delete();
        }
        QCOMPARE(seen.size(), std::size_t(1));
        QCOMPARE(seen[0].kind, RecordsetChange::Kind::Reset);
        {
            Recordset::Batch quiet(*rs); // nothing changed: nothing to tell
        }
        QCOMPARE(seen.size(), std::size_t(1));

        // Observers may remove themselves and others, and add new ones, while being told.
        int calls = 0;
        // Declared ahead of the first observer, whose lambda captures it by reference and reads
        // the id that is filled in later.
        Recordset::ObserverId second = 0;
        const auto first = rs->addObserver([&](const RecordsetChange&) {
            ++calls;
            rs->removeObserver(second);
            rs->addObserver([&](const RecordsetChange&) { calls += 100; });
        });
        second = rs->addObserver([&](const RecordsetChange&) { calls += 10; });
        rs->removeObserver(id);
        // The first observer adds 1 and removes the second before its turn, so its 10 never
        // counts. The one added meanwhile isn't called in this round, which gives 1.
        rs->MoveLast();
        QCOMPARE(calls, 1);
        rs->removeObserver(first);
        // Only the observer added during the last round is left, so its 100 brings the total to
        // 101.
        rs->MoveFirst();
        QCOMPARE(calls, 101);
    }

    // Covers access by name and the way through a Variant. The record set comes back as the same
    // object, an empty Variant and Nothing give a null pointer without an error, and a number or
    // an object of another class raises.
    void propertyAndVariant() {
        auto rs = readRecordset(3);
        QCOMPARE(rs->property("RecordCount"), com::Variant(std::int64_t(3)));
        expectError([&] { rs->property("Nada"); }, "Nada");
        QCOMPARE(toRecordset(com::Variant(rs)), rs);
        QVERIFY(!toRecordset(com::Variant()));
        QVERIFY(!toRecordset(com::Variant::nothing()));
        expectError([&] { toRecordset(com::Variant(std::int64_t(1))); }, "conjunto de registros");
        expectError([&] { toRecordset(com::Variant(std::make_shared<com::Object>())); },
                    "conjunto de registros");
    }

    // No file is prepared at the path, so the errors have to come from the checks of the arguments
    // and of the open or closed state.
    void openAndSaveArguments() {
        auto rs = readRecordset(1);
        expectError([&] { rs->Save("/tmp/x.xml", 0); }, "XML");
        auto closed = Recordset::create();
        expectError([&] { closed->Open("/tmp/x.xml", "Provider=SQLOLEDB;"); }, "MSPersist");
        expectError([&] { closed->Save("/tmp/x.xml"); }, "cerrado");
        expectError([&] { rs->Open("/tmp/x.xml", "Provider=MSPersist;"); }, "abierto");
    }

    // Each C++ type that makes a value makes one of one kind, with no ambiguity between the
    // integer types; no pointer but a UTF-8 text makes a value (one would become a Boolean).
    void valueKindsFromCppTypes_data() {
        QTest::addColumn<FieldValue>("value");
        QTest::addColumn<FieldValue::Kind>("kind");
        QTest::addColumn<FieldValue>("same");
        using K = FieldValue::Kind;
        QTest::newRow("bool") << FieldValue(true) << K::Boolean << FieldValue(true);
        QTest::newRow("int") << FieldValue(-7) << K::Integer << FieldValue(std::int64_t(-7));
        QTest::newRow("qint64") << FieldValue(qint64(-7)) << K::Integer
                                << FieldValue(std::int64_t(-7));
        QTest::newRow("long") << FieldValue(-7L) << K::Integer << FieldValue(std::int64_t(-7));
        QTest::newRow("short") << FieldValue(short(-7)) << K::Integer
                               << FieldValue(std::int64_t(-7));
        QTest::newRow("unsigned char")
            << FieldValue(std::uint8_t(200)) << K::Integer << FieldValue(std::int64_t(200));
        // The small unsigned types fit into a signed 64-bit integer and become Integer; from
        // unsigned int on, the kind is Unsigned.
        QTest::newRow("unsigned short")
            << FieldValue(std::uint16_t(65535)) << K::Integer << FieldValue(std::int64_t(65535));
        // 4000000000 is above 2147483647, so passing through a signed 32-bit integer would turn it
        // negative.
        QTest::newRow("unsigned") << FieldValue(4000000000u) << K::Unsigned
                                  << FieldValue(std::uint64_t(4000000000u));
        // 2^63 is one more than the largest signed 64-bit integer, so this value survives only in
        // the Unsigned kind.
        QTest::newRow("quint64") << FieldValue(quint64(1) << 63) << K::Unsigned
                                 << FieldValue(std::uint64_t(1) << 63);
        QTest::newRow("float") << FieldValue(1.5f) << K::Double << FieldValue(1.5);
        QTest::newRow("UTF-8 text")
            << FieldValue("año") << K::Text << FieldValue(QStringLiteral("año"));
    }
    void valueKindsFromCppTypes() {
        // These are checked when the test is compiled: a constructor that accepted such a pointer
        // would stop the build. A null value is made with FieldValue() and not from nullptr.
        static_assert(!std::is_constructible_v<FieldValue, const QChar*>);
        static_assert(!std::is_constructible_v<FieldValue, const ushort*>);
        static_assert(!std::is_constructible_v<FieldValue, const void*>);
        static_assert(!std::is_constructible_v<FieldValue, std::nullptr_t>);
        QFETCH(FieldValue, value);
        QFETCH(FieldValue::Kind, kind);
        QFETCH(FieldValue, same);
        QCOMPARE(value.kind(), kind);
        QVERIFY(value == same);
    }

    // Tries each code from 0 to 299 and skips those without a name, so new types in that range are
    // covered without a list here. A name must lead back to its own code, which also rules out two
    // codes sharing one name.
    void dataTypeNames() {
        for (int code = 0; code < 300; ++code) {
            const QString name = dataTypeName(DataType(code));
            if (name.isEmpty())
                continue;
            QVERIFY(name.startsWith("ad"));
            QCOMPARE(dataTypeFromName(name), std::optional<DataType>(DataType(code)));
        }
        QCOMPARE(dataTypeName(DataType::adVarWChar), QStringLiteral("adVarWChar"));
        QCOMPARE(dataTypeFromName("adUnsignedBigInt"), std::optional(DataType::adUnsignedBigInt));
        QVERIFY(!dataTypeFromName("adNothing"));
        QVERIFY(dataTypeName(DataType(1)).isEmpty());
    }
};

// Runs the slots without a GUI application, so no display is needed. The moc output is included
// after the class because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(TestRecordset)
#include "tst_recordset.moc"
