// The typed columns that hold a record set's values: every value comes back with the Kind and
// the bytes it was stored with, whatever the column's layout, through replacement, arena
// compaction, row moves, insertions, truncation and the merging of stores.
#include "ado/ColumnStore.h"
#include "ado/FieldConversion.h"
#include "ado/FreedMemory.h"

#include <QTest>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

using ado::Column;
using ado::ColumnLayout;
using ado::ColumnStore;
using ado::DataType;
using ado::FieldValue;
using Kind = ado::FieldValue::Kind;

Q_DECLARE_METATYPE(ado::FieldValue)
Q_DECLARE_METATYPE(ado::DataType)
Q_DECLARE_METATYPE(ado::ColumnLayout)

namespace {

QByteArray describe(const FieldValue& v) {
    QByteArray text = "kind " + QByteArray::number(int(v.kind()));
    if (v.kind() == Kind::Double) {
        // Bits, so that -0.0 and 0.0 read apart.
        std::uint64_t bits = 0;
        const double d = v.toDouble();
        std::memcpy(&bits, &d, sizeof bits);
        return text + " bits " + QByteArray::number(qulonglong(bits), 16);
    }
    if (!v.isNull())
        text += " \"" + ado::valueToText(v).toUtf8() + '"';
    return text;
}

// Equal, and of the same Kind; doubles compared bit for bit.
bool same(const FieldValue& a, const FieldValue& b) {
    if (a.kind() != b.kind())
        return false;
    if (a.kind() == Kind::Double) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a == b;
}

#define COMPARE_VALUE(actual, expected)                                                            \
    QVERIFY2(same((actual), (expected)),                                                           \
             QByteArray(describe(actual) + " != " + describe(expected)).constData())

ado::DateTime dateTime(int y, int mo, int d, int h, int mi, int s, std::uint32_t ns) {
    ado::DateTime t;
    t.year = std::int16_t(y);
    t.month = std::uint8_t(mo);
    t.day = std::uint8_t(d);
    t.hour = std::uint8_t(h);
    t.minute = std::uint8_t(mi);
    t.second = std::uint8_t(s);
    t.nanosecond = ns;
    return t;
}

ado::Decimal decimal(std::int64_t mantissa, int scale) {
    ado::Decimal d;
    d.mantissa = mantissa < 0 ? -__int128(mantissa) : __int128(mantissa);
    d.negative = mantissa < 0;
    d.scale = std::uint8_t(scale);
    return d;
}

// Every value of a column against a model of what it should hold.
void expectColumn(const Column& column, const std::vector<FieldValue>& model) {
    QCOMPARE(column.size(), model.size());
    std::size_t live = 0;
    for (std::size_t r = 0; r < model.size(); ++r) {
        COMPARE_VALUE(column.value(r), model[r]);
        QCOMPARE(column.kind(r), model[r].kind());
        if (model[r].kind() == Kind::Text)
            live += std::size_t(model[r].toUtf8Text().size());
        if (model[r].kind() == Kind::Binary)
            live += std::size_t(model[r].toBinary().size());
    }
    if (column.layout() == ColumnLayout::Bytes)
        QCOMPARE(column.liveBytes(), live);
}

// A column of `type` holding `values` in order.
Column columnOf(DataType type, const std::vector<FieldValue>& values) {
    Column column(ado::columnLayoutOf(type));
    column.appendNulls(values.size());
    for (std::size_t r = 0; r < values.size(); ++r)
        column.set(r, values[r]);
    return column;
}

// A store of an integer and a text column whose rows, and room for `textBytes` of text, are
// reserved in one region, as a reader on one thread reserves them; `filled` rows then hold values.
ColumnStore storeInRegion(std::size_t rows, std::size_t textBytes, std::size_t filled) {
    ColumnStore store;
    store.addColumn(DataType::adInteger);
    store.addColumn(DataType::adVarWChar);
    store.appendNullRows(1);
    store.reserveInRegion(rows, {0, textBytes});
    store.appendNullRows(filled - 1);
    for (std::size_t r = 0; r < filled; ++r) {
        store.set(r, 0, FieldValue(std::int64_t(r) * 7));
        store.set(r, 1, FieldValue(QStringLiteral("texto %1").arg(r)));
    }
    return store;
}

// Whether every page of [p, p + bytes) is in memory.
bool resident(const void* p, std::size_t bytes) {
#ifdef Q_OS_LINUX
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(p) + bytes;
    std::vector<unsigned char> in((to - from + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0)
        return false;
    return std::all_of(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; });
#else
    (void)p;
    (void)bytes;
    return true;
#endif
}

} // namespace

class TestColumnStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valuesKeepKindAndBytes_data() {
        QTest::addColumn<DataType>("type");
        QTest::addColumn<ColumnLayout>("layout");
        QTest::addColumn<FieldValue>("value");
        using L = ColumnLayout;
        const QByteArray withZeros("\0\x01\xff\0", 4);
        QTest::newRow("boolean true") << DataType::adBoolean << L::Boolean << FieldValue(true);
        QTest::newRow("boolean false") << DataType::adBoolean << L::Boolean << FieldValue(false);
        QTest::newRow("integer") << DataType::adInteger << L::Word << FieldValue(-2147483647 - 1);
        QTest::newRow("big integer minimum")
            << DataType::adBigInt << L::Word
            << FieldValue(std::numeric_limits<std::int64_t>::min());
        QTest::newRow("unsigned big maximum")
            << DataType::adUnsignedBigInt << L::Word
            << FieldValue(std::numeric_limits<std::uint64_t>::max());
        // Narrower than int: C++ promotes it, so the value is an Integer; it must stay one.
        QTest::newRow("unsigned tiny as Integer")
            << DataType::adUnsignedTinyInt << L::Word << FieldValue(std::uint8_t(200));
        QTest::newRow("unsigned tiny as Unsigned")
            << DataType::adUnsignedTinyInt << L::Word << FieldValue(std::uint64_t(200));
        QTest::newRow("unsigned small as Integer")
            << DataType::adUnsignedSmallInt << L::Word << FieldValue(std::uint16_t(65535));
        QTest::newRow("double negative zero") << DataType::adDouble << L::Word << FieldValue(-0.0);
        QTest::newRow("double tiny") << DataType::adDouble << L::Word
                                     << FieldValue(std::numeric_limits<double>::denorm_min());
        QTest::newRow("single") << DataType::adSingle << L::Word << FieldValue(double(1.5f));
        QTest::newRow("currency") << DataType::adCurrency << L::Word
                                  << FieldValue(ado::Currency{-922337203685477580LL});
        QTest::newRow("date") << DataType::adDate << L::DateTime
                              << FieldValue(dateTime(2024, 2, 29, 23, 59, 58, 0));
        QTest::newRow("timestamp with nanoseconds")
            << DataType::adDBTimeStamp << L::DateTime
            << FieldValue(dateTime(1601, 1, 1, 0, 0, 0, 999999999));
        QTest::newRow("time") << DataType::adDBTime << L::DateTime
                              << FieldValue(dateTime(1899, 12, 30, 12, 34, 56, 0));
        QTest::newRow("guid") << DataType::adGUID << L::Guid
                              << FieldValue(QUuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
        QTest::newRow("text") << DataType::adVarWChar << L::Bytes
                              << FieldValue(QStringLiteral("año € 😀 <&>'\""));
        QTest::newRow("empty text") << DataType::adVarWChar << L::Bytes << FieldValue(QString(""));
        QTest::newRow("text with NUL") << DataType::adLongVarChar << L::Bytes
                                       << FieldValue::fromValidUtf8(QByteArray("a\0b\r\n", 5));
        QTest::newRow("variant") << DataType::adVariant << L::Bytes << FieldValue("12.5");
        QTest::newRow("type without values")
            << DataType::adIUnknown << L::Bytes << FieldValue("as the file spelled it");
        QTest::newRow("binary") << DataType::adVarBinary << L::Bytes << FieldValue(withZeros);
        QTest::newRow("empty binary")
            << DataType::adLongVarBinary << L::Bytes << FieldValue(QByteArray(""));
        // A reference holds lengths below 16 MiB - 1; longer values keep their length in the
        // arena, in a block of their own.
        const int longLength = (1 << 24) - 1;
        QTest::newRow("text just short of long")
            << DataType::adLongVarWChar << L::Bytes
            << FieldValue::fromValidUtf8(QByteArray(longLength - 1, 'a'));
        QTest::newRow("text of the long length")
            << DataType::adLongVarWChar << L::Bytes
            << FieldValue::fromValidUtf8(QByteArray(longLength, 'b'));
        QTest::newRow("long binary") << DataType::adLongVarBinary << L::Bytes
                                     << FieldValue(QByteArray(longLength + 9, '\1'));
        QTest::newRow("decimal") << DataType::adDecimal << L::Generic
                                 << FieldValue(decimal(-12345, 2));
        QTest::newRow("numeric") << DataType::adNumeric << L::Generic << FieldValue(decimal(0, 4));
    }
    // A value stored in a column of its field's type comes back as it went in, also after the
    // column is appended to another, its row moved, and rows inserted before it; the rows
    // around it stay null (an empty text or binary is no null).
    void valuesKeepKindAndBytes() {
        QFETCH(DataType, type);
        QFETCH(ColumnLayout, layout);
        QFETCH(FieldValue, value);
        QCOMPARE(ado::columnLayoutOf(type), layout);
        Column column = columnOf(type, {FieldValue(), value, FieldValue()});
        QCOMPARE(column.layout(), layout);
        expectColumn(column, {FieldValue(), value, FieldValue()});
        QVERIFY(!column.isNull(1));

        Column merged = columnOf(type, {value});
        merged.append(std::move(column));
        QCOMPARE(column.size(), std::size_t(0));
        expectColumn(merged, {value, FieldValue(), value, FieldValue()});
        merged.moveRow(2, 1);
        merged.insertNulls({0, 2, 2});
        expectColumn(merged, {FieldValue(), value, value, FieldValue(), FieldValue(), FieldValue(),
                              FieldValue()});
        QCOMPARE(merged.layout(), layout);

        // Set to null, the value leaves nothing behind.
        merged.setNull(1);
        merged.set(2, FieldValue());
        for (std::size_t r = 0; r < merged.size(); ++r)
            QVERIFY(merged.isNull(r));
        if (layout == ColumnLayout::Bytes)
            QCOMPARE(merged.liveBytes(), std::size_t(0));
    }

    void mismatchedValueLosesNothing_data() {
        QTest::addColumn<DataType>("type");
        QTest::addColumn<FieldValue>("stored");
        QTest::addColumn<FieldValue>("stranger");
        QTest::newRow("integer into Booleans")
            << DataType::adBoolean << FieldValue(true) << FieldValue(7);
        QTest::newRow("decimal into integers")
            << DataType::adInteger << FieldValue(41) << FieldValue(decimal(15, 1));
        QTest::newRow("text into doubles")
            << DataType::adDouble << FieldValue(2.5) << FieldValue("x");
        QTest::newRow("guid into texts")
            << DataType::adVarWChar << FieldValue("uno") << FieldValue(QUuid::createUuid());
        QTest::newRow("text into dates")
            << DataType::adDate << FieldValue(dateTime(2000, 1, 2, 3, 4, 5, 0)) << FieldValue("");
        QTest::newRow("date into GUIDs") << DataType::adGUID << FieldValue(QUuid::createUuid())
                                         << FieldValue(dateTime(2000, 1, 2, 3, 4, 5, 0));
    }
    // A value that the column's layout cannot hold makes the column Generic, and every value
    // stays as it was, also when the column is merged with a typed one either way round.
    void mismatchedValueLosesNothing() {
        QFETCH(DataType, type);
        QFETCH(FieldValue, stored);
        QFETCH(FieldValue, stranger);
        Column column = columnOf(type, {stored, FieldValue(), stored});
        QVERIFY(column.layout() != ColumnLayout::Generic);
        column.set(1, stranger);
        QCOMPARE(column.layout(), ColumnLayout::Generic);
        expectColumn(column, {stored, stranger, stored});

        Column typed = columnOf(type, {stored, FieldValue()});
        typed.append(std::move(column));
        expectColumn(typed, {stored, FieldValue(), stored, stranger, stored});
        Column generic = columnOf(type, {stranger});
        generic.append(columnOf(type, {FieldValue(), stored}));
        expectColumn(generic, {stranger, FieldValue(), stored});
    }

    void replacedTextsKeepEveryValue_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("rounds");
        QTest::addColumn<int>("longest");
        QTest::newRow("few rows, long texts") << 3 << 400 << 3000;
        QTest::newRow("many rows, short texts") << 2000 << 20 << 12;
        QTest::newRow("empty and one-byte texts") << 500 << 200 << 1;
    }
    // Replacing texts over and over keeps every value, and the arena stays within a bound of
    // what the rows refer to: it is compacted once dead bytes outnumber live ones.
    void replacedTextsKeepEveryValue() {
        QFETCH(int, rows);
        QFETCH(int, rounds);
        QFETCH(int, longest);
        Column column(ColumnLayout::Bytes);
        column.appendNulls(std::size_t(rows));
        std::vector<FieldValue> model(static_cast<std::size_t>(rows));
        std::uint32_t seed = 12345;
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        std::size_t mostHeld = 0;
        for (int round = 0; round < rounds; ++round) {
            for (int r = 0; r < rows; ++r) {
                const std::uint32_t pick = next();
                FieldValue v;
                if (pick % 11 == 0)
                    v = FieldValue(); // a null now and then
                else if (pick % 5 == 0)
                    v = FieldValue(QByteArray(int(pick % std::uint32_t(longest + 1)), char(pick)));
                else
                    v = FieldValue(QString(int(pick % std::uint32_t(longest + 1)),
                                           QChar(u'a' + char16_t(pick % 26))));
                column.set(std::size_t(r), v);
                model[std::size_t(r)] = v;
                mostHeld = std::max(mostHeld, column.arenaBytes());
                QVERIFY(column.arenaBytes() <=
                        2 * column.liveBytes() + column.size() + 4096 + std::size_t(longest));
            }
        }
        expectColumn(column, model);
        QCOMPARE(column.layout(), ColumnLayout::Bytes);
        // Compaction happened: far fewer bytes are held than were ever written.
        QVERIFY(mostHeld < std::size_t(rounds) * std::size_t(rows) * std::size_t(longest) / 4 ||
                longest <= 1);
        column.truncate(std::size_t(rows / 2));
        model.resize(std::size_t(rows / 2));
        expectColumn(column, model);
        column.truncate(0);
        QCOMPARE(column.arenaBytes(), std::size_t(0));
    }

    // Long values among short ones survive replacement, arena compaction, merging and row
    // moves; the arena's blocks stay within reach of the references.
    void longValuesAmongShortOnes() {
        const QByteArray big = QByteArray((1 << 24) + 3, 'x') + "fin";
        std::vector<FieldValue> model{FieldValue("uno"), FieldValue::fromValidUtf8(big),
                                      FieldValue("tres"), FieldValue(big), FieldValue()};
        Column column = columnOf(DataType::adLongVarChar, model);
        expectColumn(column, model);
        // Replaced over and over: the dead bytes make it compact, long values included.
        for (int round = 0; round < 40; ++round) {
            const std::size_t r = std::size_t(round % 3 == 0 ? 0 : 2);
            model[r] = FieldValue(QString(200 + round, QChar(u'a' + char16_t(round % 26))));
            column.set(r, model[r]);
            if (round % 10 == 5) {
                model[1] = FieldValue::fromValidUtf8(big + QByteArray::number(round));
                column.set(1, model[1]);
            }
        }
        expectColumn(column, model);
        // Three long values replaced outnumber the live bytes: the arena was compacted since.
        QVERIFY(column.arenaBytes() < column.liveBytes() + 64 * 1024);
        Column merged = columnOf(DataType::adLongVarChar, {FieldValue(big), FieldValue("a")});
        merged.append(std::move(column));
        std::vector<FieldValue> expected{FieldValue(big), FieldValue("a")};
        expected.insert(expected.end(), model.begin(), model.end());
        expectColumn(merged, expected);
        merged.moveRow(3, 0);
        expected[0] = expected[3];
        expected[3] = FieldValue();
        merged.insertNulls({1});
        expected.insert(expected.begin() + 1, FieldValue());
        expectColumn(merged, expected);
        merged.truncate(3);
        expected.resize(3);
        expectColumn(merged, expected);
    }

    void keptRegionServesTheNextRead_data() {
        QTest::addColumn<int>("firstRows");
        QTest::addColumn<int>("nextRows");
        QTest::addColumn<bool>("givenBackBetween");
        QTest::addColumn<bool>("reused");
        QTest::newRow("as large again") << 100000 << 100000 << false << true;
        QTest::newRow("given back between") << 100000 << 100000 << true << false;
        QTest::newRow("larger than the kept one") << 100000 << 300000 << false << false;
        QTest::newRow("far smaller than the kept one") << 400000 << 100000 << false << false;
    }
    // A closed store's region stays in memory, pages and all, for the next read's region when
    // it fits; its bytes never show through as values; giving freed memory back frees it.
    void keptRegionServesTheNextRead() {
        QFETCH(int, firstRows);
        QFETCH(int, nextRows);
        QFETCH(bool, givenBackBetween);
        QFETCH(bool, reused);
        ado::giveBackFreedMemory();
        QCOMPARE(ado::keptRegionBytes(), std::size_t(0));
        const std::uint8_t* firstBase = nullptr;
        {
            const ColumnStore first =
                storeInRegion(std::size_t(firstRows), 1000000, std::size_t(firstRows));
            firstBase = first.column(0).kindBytes();
        }
        QVERIFY(ado::keptRegionBytes() >= std::size_t(firstRows) * 18);
        // Ended whole: no part gave its pages back on the way.
        QVERIFY(resident(firstBase, std::size_t(firstRows)));
        if (givenBackBetween) {
            ado::giveBackFreedMemory();
            QCOMPARE(ado::keptRegionBytes(), std::size_t(0));
        }

        // Half the reserved rows filled, the others appended null afterwards.
        const std::size_t filled = std::size_t(nextRows) / 2;
        ColumnStore next = storeInRegion(std::size_t(nextRows), 1000000, filled);
        // Taken when it fits, freed when it does not (the system may then hand out the same
        // addresses again).
        if (reused)
            QCOMPARE(next.column(0).kindBytes(), firstBase);
        QCOMPARE(ado::keptRegionBytes(), std::size_t(0));
        next.appendNullRows(std::size_t(nextRows) - filled);
        const std::size_t rows = std::size_t(nextRows);
        std::vector<FieldValue> numbers(rows);
        std::vector<FieldValue> texts(rows);
        for (std::size_t r = 0; r < filled; ++r) {
            numbers[r] = FieldValue(std::int64_t(r) * 7);
            texts[r] = FieldValue(QStringLiteral("texto %1").arg(r));
        }
        expectColumn(next.column(0), numbers);
        expectColumn(next.column(1), texts);

        next = ColumnStore();
        QVERIFY(ado::keptRegionBytes() > 0);
        ado::giveBackFreedMemory();
        QCOMPARE(ado::keptRegionBytes(), std::size_t(0));
    }

    void rowOperationsFollowTheModel_data() {
        QTest::addColumn<int>("seed");
        QTest::addColumn<bool>("inRegion");
        for (int seed : {1, 2, 3, 4, 5, 6})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed << false;
        // Rows and texts reserved in one region, as a reader on one thread does: some of the
        // texts and rows past what the region was made for, parts of it given up as rows move,
        // texts are replaced and columns grow, and the region closed half-way.
        for (int seed : {7, 8, 9})
            QTest::newRow(qPrintable(QStringLiteral("seed %1 in a region").arg(seed)))
                << seed << true;
    }
    // Random appends, sets, moves down, insertions, truncations and merges on a store of every
    // layout, against a plain model of the values.
    void rowOperationsFollowTheModel() {
        QFETCH(int, seed);
        QFETCH(bool, inRegion);
        const std::vector<DataType> types{DataType::adBoolean,  DataType::adInteger,
                                          DataType::adDate,     DataType::adGUID,
                                          DataType::adVarWChar, DataType::adDecimal};
        std::uint32_t state = std::uint32_t(seed);
        auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
        auto valueFor = [&](std::size_t f, std::uint32_t pick) -> FieldValue {
            if (pick % 7 == 0)
                return FieldValue();
            switch (f) {
            case 0:
                return FieldValue(pick % 2 == 0);
            case 1:
                return FieldValue(std::int64_t(pick) - 5000000);
            case 2:
                return FieldValue(
                    dateTime(1900 + int(pick % 200), 1 + int(pick % 12), 1, 0, 0, 0, pick));
            case 3:
                return FieldValue(QUuid(pick, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
            case 4:
                return FieldValue(QString(int(pick % 40), QChar(u'A' + char16_t(pick % 26))));
            default:
                return FieldValue(decimal(std::int64_t(pick), int(pick % 5)));
            }
        };
        ColumnStore store;
        for (DataType t : types)
            store.addColumn(t);
        std::vector<std::vector<FieldValue>> model(types.size());
        auto check = [&] {
            QCOMPARE(store.rowCount(), model[0].size());
            for (int f = 0; f < store.columnCount(); ++f)
                expectColumn(store.column(f), model[std::size_t(f)]);
        };
        auto fill = [&](ColumnStore& s, std::vector<std::vector<FieldValue>>& m, std::size_t n) {
            const std::size_t first = s.rowCount();
            s.appendNullRows(n);
            for (auto& col : m)
                col.resize(first + n);
            for (std::size_t r = first; r < first + n; ++r)
                for (std::size_t f = 0; f < types.size(); ++f) {
                    const FieldValue v = valueFor(f, next());
                    s.set(r, int(f), v);
                    m[f][r] = v;
                }
        };
        // Texts of the fifth column are 20 bytes long on average.
        const auto reserveInRegion = [&](ColumnStore& s, std::size_t rows) {
            std::vector<std::size_t> expected(types.size(), 0);
            expected[4] = 20 * (rows - s.rowCount());
            s.reserveInRegion(rows, expected);
        };
        // More rows than the storage holds after the first appends, so that the region is used.
        const std::size_t regionRows = store.rowCapacity() + 1200;
        if (inRegion) {
            fill(store, model, 10);
            reserveInRegion(store, regionRows);
        }
        for (int step = 0; step < 300; ++step) {
            if (inRegion && step == 100)
                fill(store, model, regionRows); // past the region: the rows move out of it
            if (inRegion && step == 200)
                store.releaseSpare(); // the region closes: what grows later is on its own
            const std::uint32_t op = next() % 6;
            const std::size_t rows = store.rowCount();
            if (op == 0 || rows == 0) {
                fill(store, model, 1 + next() % 20);
            } else if (op == 1) {
                const std::size_t r = next() % rows;
                const std::size_t f = next() % types.size();
                const FieldValue v = valueFor(f, next());
                store.set(r, int(f), v);
                model[f][r] = v;
            } else if (op == 2) {
                // Compaction: every third row dropped, the others moved down in order.
                std::size_t kept = 0;
                for (std::size_t r = 0; r < rows; ++r) {
                    if ((r + std::size_t(step)) % 3 == 0)
                        continue;
                    store.moveRow(r, kept);
                    for (auto& col : model)
                        col[kept] = col[r];
                    ++kept;
                }
                store.truncate(kept);
                for (auto& col : model)
                    col.resize(kept);
            } else if (op == 3) {
                std::vector<std::size_t> points;
                for (std::uint32_t k = next() % 5; k > 0; --k)
                    points.push_back(next() % (rows + 1));
                std::sort(points.begin(), points.end());
                store.insertNullRows(points);
                for (auto& col : model)
                    for (std::size_t j = points.size(); j-- > 0;)
                        col.insert(col.begin() + std::ptrdiff_t(points[j]), FieldValue());
            } else if (op == 4) {
                store.truncate(rows - next() % (rows + 1) / 2);
                for (auto& col : model)
                    col.resize(store.rowCount());
            } else {
                // A store read apart, as a reader's piece, appended in order.
                ColumnStore piece = store.emptyLike();
                std::vector<std::vector<FieldValue>> pieceModel(types.size());
                if (inRegion && step % 2 == 0) {
                    fill(piece, pieceModel, 1);
                    reserveInRegion(piece, piece.rowCapacity() + 100);
                }
                fill(piece, pieceModel, next() % 30);
                store.append(std::move(piece));
                QCOMPARE(piece.rowCount(), std::size_t(0));
                for (std::size_t f = 0; f < types.size(); ++f)
                    model[f].insert(model[f].end(), pieceModel[f].begin(), pieceModel[f].end());
            }
            check();
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("after step %1 (operation %2)").arg(step).arg(op)));
        }
        store.releaseSpare();
        check();
        for (int f = 0; f < store.columnCount(); ++f)
            QVERIFY(store.column(f).layout() == ado::columnLayoutOf(types[std::size_t(f)]));
    }
};

QTEST_APPLESS_MAIN(TestColumnStore)
#include "tst_column_store.moc"
