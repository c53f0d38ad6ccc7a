#include "TestRecordsets.h"

#include "ado/Recordset.h"
#include "com/ComError.h"
#include "recordset/RowCopy.h"
#include "recordset/RowCopyError.h"
#include "widgets/RecordsetModel.h"

#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace recordset::testing;
using ado::DataType;

Q_DECLARE_METATYPE(recordset::testing::Fields)
Q_DECLARE_METATYPE(recordset::testing::Rows)

namespace {

const Fields ReceiptFields{{QStringLiteral("Numero"), DataType::adInteger},
                           {QStringLiteral("Cliente"), DataType::adVarWChar, 20},
                           {QStringLiteral("Importe"), DataType::adCurrency}};
const Rows TypedRows{{"7", "Tipeado", "1.5"}, {"8", "Otro", "2"}};

QStringList fieldNames(const ado::Recordset& recordset) {
    QStringList names;
    for (const ado::FieldInfo& field : recordset.fieldInfos())
        names.append(field.name);
    return names;
}

Fields manyFields(int count) {
    Fields fields;
    for (int i = 0; i < count; ++i)
        fields.append({QStringLiteral("C%1").arg(i), DataType::adInteger});
    return fields;
}

} // namespace

class TestRowCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void copy_data();
    void copy();
    void refused_data();
    void refused();
    void refusedWithoutRecordset();
    void fieldLimit_data();
    void fieldLimit();
    void oneRefreshOfTheGrid();
    void savedRightAfterTheCopy();

private:
    QTemporaryDir dir_;
};

void TestRowCopy::copy_data() {
    QTest::addColumn<Fields>("sourceFields");
    QTest::addColumn<Rows>("sourceRows");
    QTest::addColumn<Fields>("targetFields");
    QTest::addColumn<Rows>("targetRows");
    QTest::addColumn<Rows>("expected");

    const QString n = NullText;
    const Rows fileRows{{"1", "Acme", "10.5"}, {"2", "Beta", "20"}, {"3", "Gamma", "30.25"}};
    QTest::newRow("same fields") << ReceiptFields << fileRows << ReceiptFields << TypedRows
                                 << fileRows;
    QTest::newRow("empty source") << ReceiptFields << Rows{} << ReceiptFields << TypedRows
                                  << Rows{};
    QTest::newRow("empty target") << ReceiptFields << fileRows << ReceiptFields << Rows{}
                                  << fileRows;
    QTest::newRow("both empty") << ReceiptFields << Rows{} << ReceiptFields << Rows{} << Rows{};
    QTest::newRow("source without fields")
        << Fields{} << Rows{{}, {}} << ReceiptFields << TypedRows << Rows{{n, n, n}, {n, n, n}};
    QTest::newRow("fields in another order")
        << Fields{ReceiptFields[2], ReceiptFields[0], ReceiptFields[1]}
        << Rows{{"10.5", "1", "Acme"}, {"20", "2", "Beta"}} << ReceiptFields << TypedRows
        << Rows{{"1", "Acme", "10.5"}, {"2", "Beta", "20"}};
    QTest::newRow("names in another letter case")
        << Fields{{"NUMERO", DataType::adInteger}, {"cliente", DataType::adVarWChar, 20}}
        << Rows{{"1", "Acme"}} << ReceiptFields << TypedRows << Rows{{"1", "Acme", n}};
    QTest::newRow("target-only fields stay empty")
        << Fields{ReceiptFields[1]} << Rows{{"Acme"}, {n}} << ReceiptFields << TypedRows
        << Rows{{n, "Acme", n}, {n, n, n}};
    QTest::newRow("values converted to the target's types")
        << Fields{{"Numero", DataType::adVarWChar, 10}, {"Importe", DataType::adDouble}}
        << Rows{{"42", "10.125"}} << ReceiptFields << Rows{} << Rows{{"42", n, "10.125"}};
    QTest::newRow("fixed-length text padded once")
        << Fields{{"Codigo", DataType::adVarWChar, 5}} << Rows{{"ab"}, {"abcde"}}
        << Fields{{"Codigo", DataType::adWChar, 5}} << Rows{} << Rows{{"ab   "}, {"abcde"}};
}

void TestRowCopy::copy() {
    QFETCH(Fields, sourceFields);
    QFETCH(Rows, sourceRows);
    QFETCH(Fields, targetFields);
    QFETCH(Rows, targetRows);
    QFETCH(Rows, expected);

    auto source = makeRecordset(sourceFields, sourceRows);
    auto target = makeRecordset(targetFields, targetRows);
    const QStringList targetNames = fieldNames(*target);
    const Rows sourceBefore = rowsOf(*source);

    recordset::CopyRows(source, target);

    QCOMPARE(rowsOf(*target), expected);
    QCOMPARE(target->RecordCount(), source->RecordCount());
    QCOMPARE(fieldNames(*target), targetNames);
    QCOMPARE(rowsOf(*source), sourceBefore);
    QVERIFY(source->isEOF());
    if (expected.isEmpty())
        QVERIFY(target->isEOF());
    else
        QCOMPARE(target->currentIndex(), expected.size() - 1);
}

void TestRowCopy::refused_data() {
    QTest::addColumn<Fields>("sourceFields");
    QTest::addColumn<Rows>("sourceRows");
    QTest::addColumn<QString>("reason");

    const Fields textFields{{"Numero", DataType::adVarWChar, 10},
                            {"Cliente", DataType::adVarWChar, 80},
                            {"Importe", DataType::adVarWChar, 10}};
    QTest::newRow("field the target lacks")
        << Fields{ReceiptFields[0], {"Extra", DataType::adInteger}} << Rows{{"1", "2"}}
        << QStringLiteral("el campo \"Extra\" no existe");
    QTest::newRow("field the target lacks, no rows")
        << Fields{{"Extra", DataType::adInteger}} << Rows{}
        << QStringLiteral("el campo \"Extra\" no existe");
    QTest::newRow("text that is no number")
        << textFields << Rows{{"1", "A", "1"}, {"2", "B", "2"}, {"3", "C", "abc"}}
        << QStringLiteral("el valor \"abc\" de la fila 3 no es válido para el campo \"Importe\" "
                          "(importe con hasta 4 decimales)");
    QTest::newRow("text longer than its field")
        << textFields << Rows{{"1", "Veintiún caracteres..", "1"}}
        << QStringLiteral("el valor \"Veintiún caracteres..\" de la fila 1 no es válido para el "
                          "campo \"Cliente\" (texto de hasta 20 caracteres)");
    QTest::newRow("number out of the field's range")
        << textFields << Rows{{"1", "A", "1"}, {"3000000000", "B", "2"}}
        << QStringLiteral("el valor \"3000000000\" de la fila 2 no es válido para el campo "
                          "\"Numero\" (número entero entre -2.147.483.648 y 2.147.483.647)");
    QTest::newRow("long value cut in the message")
        << textFields << Rows{{"1", "A", "1"}, {"1", "B", "1"}, {"1", QString(70, 'x'), "1"}}
        << QStringLiteral("el valor \"%1...\" de la fila 3 no es válido para el campo \"Cliente\" "
                          "(texto de hasta 20 caracteres)")
               .arg(QString(40, 'x'));
    // A large copy is checked by several threads, each over a stretch of rows: the first value
    // in row order is named, wherever the stretches begin.
    Rows many;
    for (int i = 1; i <= 30000; ++i)
        many.append({QString::number(i), QStringLiteral("C%1").arg(i), QStringLiteral("1")});
    Rows twoBad = many;
    twoBad[20999][0] = QStringLiteral("x");
    twoBad[25000][2] = QStringLiteral("y");
    twoBad[12344][2] = QStringLiteral("abc");
    QTest::newRow("first of many refused values")
        << textFields << twoBad
        << QStringLiteral("el valor \"abc\" de la fila 12345 no es válido para el campo "
                          "\"Importe\" (importe con hasta 4 decimales)");
    Rows lastBad = many;
    lastBad[29999][1] = QString(30, 'z');
    QTest::newRow("refused value in the last row of many")
        << textFields << lastBad
        << QStringLiteral("el valor \"%1\" de la fila 30000 no es válido para el campo "
                          "\"Cliente\" (texto de hasta 20 caracteres)")
               .arg(QString(30, 'z'));
}

// Nothing of the target changes, not even a notification to its views.
void TestRowCopy::refused() {
    QFETCH(Fields, sourceFields);
    QFETCH(Rows, sourceRows);
    QFETCH(QString, reason);

    auto source = makeRecordset(sourceFields, sourceRows);
    auto target = makeRecordset(ReceiptFields, TypedRows);
    target->MoveFirst();
    int changes = 0;
    target->addObserver([&](const ado::RecordsetChange&) { ++changes; });

    try {
        recordset::CopyRows(source, target);
        QFAIL("CopyRows raised nothing");
    } catch (const recordset::RowCopyError& error) {
        QCOMPARE(error.description(), reason);
    }
    QCOMPARE(rowsOf(*target), TypedRows);
    QCOMPARE(target->currentIndex(), 0);
    QCOMPARE(changes, 0);
}

void TestRowCopy::refusedWithoutRecordset() {
    auto target = makeRecordset(ReceiptFields, TypedRows);
    auto source = makeRecordset(ReceiptFields, {{"1", "A", "1"}});
    QVERIFY_THROWS_EXCEPTION(com::ComError, recordset::CopyRows(nullptr, target));
    QCOMPARE(rowsOf(*target), TypedRows);
    QVERIFY_THROWS_EXCEPTION(com::ComError, recordset::CopyRows(source, nullptr));

    auto closed = ado::Recordset::create();
    closed->appendField(support::field(QStringLiteral("Numero"), DataType::adInteger, 0, 0));
    QVERIFY_THROWS_EXCEPTION(com::ComError, recordset::CopyRows(source, closed));
    QVERIFY_THROWS_EXCEPTION(com::ComError, recordset::CopyRows(closed, target));
    QCOMPARE(rowsOf(*target), TypedRows);
}

void TestRowCopy::fieldLimit_data() {
    QTest::addColumn<int>("fields");
    QTest::addColumn<bool>("copied");
    QTest::newRow("32767 fields") << 32767 << true;
    QTest::newRow("32768 fields") << 32768 << false;
}

// Field positions are counted in a signed 16-bit integer.
void TestRowCopy::fieldLimit() {
    QFETCH(int, fields);
    QFETCH(bool, copied);

    const Fields schema = manyFields(fields);
    auto source = makeRecordset(schema, {{"5"}});
    auto target = makeRecordset(schema, {{"9"}, {"9"}});
    try {
        recordset::CopyRows(source, target);
        QVERIFY(copied);
        QCOMPARE(target->RecordCount(), 1);
        QCOMPARE(target->valueAt(0, 0), ado::FieldValue(std::int64_t(5)));
    } catch (const recordset::RowCopyError& error) {
        QVERIFY(!copied);
        QCOMPARE(error.description(),
                 QStringLiteral("tiene %1 campos y el máximo es 32767").arg(fields));
        QCOMPARE(target->RecordCount(), 2);
    }
}

// A grid over the target is refreshed once for the whole copy, not once per row.
void TestRowCopy::oneRefreshOfTheGrid() {
    auto target = makeRecordset(ReceiptFields, TypedRows);
    Rows fileRows;
    for (int i = 1; i <= 1000; ++i)
        fileRows.append({QString::number(i), QStringLiteral("Cliente %1").arg(i), "1.25"});
    auto source = makeRecordset(ReceiptFields, fileRows);

    widgets::RecordsetModel model;
    model.setRecordset(target);
    QTableView grid;
    grid.setModel(&model);
    grid.show();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    recordset::CopyRows(source, target);
    QCoreApplication::processEvents();

    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(model.rowCount(), 1000);
    QCOMPARE(model.index(999, 1).data().toString(), QStringLiteral("Cliente 1000"));
}

// The last row added is a full row: a save right after the copy holds it. The copied rows are
// pending exactly as rows entered one by one are: the same file, an assigned null included.
void TestRowCopy::savedRightAfterTheCopy() {
    const Rows fileRows{{"1", "Acme", "10.5"}, {"2", NullText, "20"}, {"3", "Ñandú 😀", NullText}};
    auto source = makeRecordset(ReceiptFields, fileRows);
    auto target = makeRecordset(ReceiptFields, TypedRows);
    recordset::CopyRows(source, target);

    const QString path = dir_.filePath(QStringLiteral("copia.xml"));
    const QString enteredPath = dir_.filePath(QStringLiteral("tipeado.xml"));
    target->Save(path, 1);
    makeRecordset(ReceiptFields, fileRows)->Save(enteredPath, 1);
    QCOMPARE(rowsOf(*openFile(path)), fileRows);
    QFile copied(path);
    QFile entered(enteredPath);
    QVERIFY(copied.open(QIODevice::ReadOnly) && entered.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), entered.readAll());
}

QTEST_MAIN(TestRowCopy)
#include "tst_row_copy.moc"
