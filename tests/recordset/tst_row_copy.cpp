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

// The two ways rows come in: copied, and moved out of a source that is not needed afterwards.
using RowTransfer = void (*)(const std::shared_ptr<ado::Recordset>&,
                             const std::shared_ptr<ado::Recordset>&);
const std::pair<const char*, RowTransfer> Transfers[] = {{"CopyRows", recordset::CopyRows},
                                                         {"MoveRows", recordset::MoveRows}};

// A data file whose values an assignment would not keep as they are: a text longer than its
// field in the first row when `overlong`, and a fixed-length text shorter than its field.
QByteArray fileWithUnassignedValues(bool overlong) {
    return QByteArrayLiteral(
               "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\n"
               "\txmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\n"
               "\txmlns:rs='urn:schemas-microsoft-com:rowset'\n"
               "\txmlns:z='#RowsetSchema'>\n"
               "<s:Schema id='RowsetSchema'>\n"
               "\t<s:ElementType name='row' content='eltOnly' rs:updatable='true'>\n"
               "\t\t<s:AttributeType name='Codigo' rs:number='1' rs:nullable='true' "
               "rs:write='true'>\n"
               "\t\t\t<s:datatype dt:type='string' dt:maxLength='4' rs:fixedlength='true'/>\n"
               "\t\t</s:AttributeType>\n"
               "\t\t<s:AttributeType name='Nombre' rs:number='2' rs:nullable='true' "
               "rs:write='true'>\n"
               "\t\t\t<s:datatype dt:type='string' dt:maxLength='3'/>\n"
               "\t\t</s:AttributeType>\n"
               "\t\t<s:extends type='rs:rowbase'/>\n"
               "\t</s:ElementType>\n"
               "</s:Schema>\n"
               "<rs:data>\n"
               "\t<z:row Codigo='abcd' Nombre='") +
           (overlong ? QByteArrayLiteral("abcdef") : QByteArrayLiteral("abc")) +
           QByteArrayLiteral("'/>\n"
                             "\t<z:row Codigo='ab' Nombre='xy'/>\n"
                             "</rs:data>\n"
                             "</xml>\n");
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
    void fileValuesConvertedAsAssigned();
    void copiedRowsChangedAfterwards_data();
    void copiedRowsChangedAfterwards();
    void intoRowsReadFromAFile();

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

    for (const auto& [name, transfer] : Transfers) {
        auto source = makeRecordset(sourceFields, sourceRows);
        auto target = makeRecordset(targetFields, targetRows);
        const QStringList targetNames = fieldNames(*target);
        const Rows sourceBefore = rowsOf(*source);

        transfer(source, target);

        QCOMPARE(rowsOf(*target), expected);
        QCOMPARE(target->RecordCount(), int(sourceBefore.size()));
        QCOMPARE(fieldNames(*target), targetNames);
        if (transfer == recordset::MoveRows) {
            QVERIFY2(!source->isOpen(), name); // its values went into the target
        } else {
            QCOMPARE(rowsOf(*source), sourceBefore);
            QVERIFY(source->isEOF());
        }
        if (expected.isEmpty())
            QVERIFY(target->isEOF());
        else
            QCOMPARE(target->currentIndex(), expected.size() - 1);
    }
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

// Nothing of the target changes, not even a notification to its views; a source that was to
// give its rows up keeps them too.
void TestRowCopy::refused() {
    QFETCH(Fields, sourceFields);
    QFETCH(Rows, sourceRows);
    QFETCH(QString, reason);

    for (const auto& [name, transfer] : Transfers) {
        auto source = makeRecordset(sourceFields, sourceRows);
        auto target = makeRecordset(ReceiptFields, TypedRows);
        target->MoveFirst();
        int changes = 0;
        target->addObserver([&](const ado::RecordsetChange&) { ++changes; });

        try {
            transfer(source, target);
            QFAIL(qPrintable(QStringLiteral("%1 raised nothing").arg(QLatin1String(name))));
        } catch (const recordset::RowCopyError& error) {
            QCOMPARE(error.description(), reason);
        }
        QCOMPARE(rowsOf(*target), TypedRows);
        QCOMPARE(target->currentIndex(), 0);
        QCOMPARE(changes, 0);
        QVERIFY(source->isOpen());
        QCOMPARE(rowsOf(*source), sourceRows);
    }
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
    const QString enteredPath = dir_.filePath(QStringLiteral("tipeado.xml"));
    makeRecordset(ReceiptFields, fileRows)->Save(enteredPath, 1);
    QFile entered(enteredPath);
    QVERIFY(entered.open(QIODevice::ReadOnly));
    const QByteArray enteredBytes = entered.readAll();
    for (const auto& [name, transfer] : Transfers) {
        auto source = makeRecordset(ReceiptFields, fileRows);
        auto target = makeRecordset(ReceiptFields, TypedRows);
        transfer(source, target);

        const QString path = dir_.filePath(QStringLiteral("copia.xml"));
        target->Save(path, 1);
        QCOMPARE(rowsOf(*openFile(path)), fileRows);
        QFile copied(path);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QVERIFY2(copied.readAll() == enteredBytes, name);
    }
}

// A file may hold values that an assignment to the same field would not keep: a text longer
// than its field, a fixed-length text not padded. Rows from such a file are converted all the
// same when the target's fields are the file's own: refused, or padded, as typed values are.
void TestRowCopy::fileValuesConvertedAsAssigned() {
    const Fields fields{{"Codigo", DataType::adWChar, 4}, {"Nombre", DataType::adVarWChar, 3}};
    const QString path = dir_.filePath(QStringLiteral("sin-convertir.xml"));
    for (const auto& [name, transfer] : Transfers) {
        QVERIFY(writeFile(path, fileWithUnassignedValues(false)));
        auto target = makeRecordset(fields, {{"zzzz", "z"}});
        transfer(openFile(path), target);
        QCOMPARE(rowsOf(*target), (Rows{{"abcd", "abc"}, {"ab  ", "xy"}}));

        QVERIFY(writeFile(path, fileWithUnassignedValues(true)));
        const auto source = openFile(path);
        try {
            transfer(source, target);
            QFAIL(name);
        } catch (const recordset::RowCopyError& error) {
            QCOMPARE(error.description(),
                     QStringLiteral("el valor \"abcdef\" de la fila 1 no es válido para el campo "
                                    "\"Nombre\" (texto de hasta 3 caracteres)"));
        }
        QCOMPARE(rowsOf(*source), (Rows{{"abcd", "abcdef"}, {"ab", "xy"}}));
        QCOMPARE(rowsOf(*target), (Rows{{"abcd", "abc"}, {"ab  ", "xy"}}));
    }
}

// Copied rows with the same nulls are kept with their pending state in common: changing one of
// them afterwards, or deleting many so that the storage is compacted, touches no other. The
// saved file is that of the same rows typed and changed one by one. Enough rows that the copy
// works on them by stretches on several threads, with one set of nulls met only in the last;
// more fields than fit in a byte, in 32 bits, in 64.
void TestRowCopy::copiedRowsChangedAfterwards_data() {
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<Rows>("fileRows");
    for (const int extra : {0, 10, 40, 62}) {
        Fields fields = ReceiptFields;
        // One exact decimal among the first: a column of values of its own kind, not bytes.
        for (int k = 0; k < extra; ++k)
            fields.append({QStringLiteral("Extra%1").arg(k),
                           k == 3 && extra == 10 ? DataType::adDecimal : DataType::adInteger});
        // Beyond 64 fields the rows are marked one by one, with no threads.
        const int count = extra == 0 ? 40000 : extra > 61 ? 3000 : 17000;
        Rows fileRows;
        for (int i = 1; i <= count; ++i) {
            QStringList row{i == count - 1000 ? NullText : QString::number(i),
                            i % 2 ? NullText : QStringLiteral("C%1").arg(i),
                            i % 3 ? QStringLiteral("1.5") : NullText};
            for (int k = 0; k < extra; ++k)
                row.append((i + k) % 7 == 0 || (k == extra - 1 && i > count - 500)
                               ? NullText
                               : QString::number(k));
            fileRows.append(row);
        }
        QTest::newRow(qPrintable(QStringLiteral("%1 fields").arg(fields.size())))
            << fields << fileRows;
    }
}

void TestRowCopy::copiedRowsChangedAfterwards() {
    QFETCH(Fields, fields);
    QFETCH(Rows, fileRows);
    const auto change = [](ado::Recordset& rows) {
        rows.setValueAt(0, 1, ado::FieldValue(QStringLiteral("Ahora")));
        rows.setValueAt(2, 2, ado::FieldValue());
        rows.setValueAt(4, 1, ado::FieldValue(QStringLiteral("Otro")));
        rows.setValueAt(4, 1, ado::FieldValue());
        // Deleting 2000 rows from the sixth on: the storage drops them in a compaction.
        rows.moveTo(5);
        for (int i = 0; i < 2000; ++i) {
            rows.Delete();
            rows.MoveNext();
        }
        rows.setValueAt(6, 0, ado::FieldValue(7));
    };
    auto typed = makeRecordset(fields, fileRows);
    change(*typed);
    const QString typedPath = dir_.filePath(QStringLiteral("tipeadas.xml"));
    typed->Save(typedPath, 1);
    QFile typedFile(typedPath);
    QVERIFY(typedFile.open(QIODevice::ReadOnly));
    const QByteArray typedBytes = typedFile.readAll();

    for (const auto& [name, transfer] : Transfers) {
        auto target = makeRecordset(fields, fileRows.mid(0, 2)); // typed rows, replaced
        transfer(makeRecordset(fields, fileRows), target);
        change(*target);
        QCOMPARE(rowsOf(*target), rowsOf(*typed));
        const QString path = dir_.filePath(QStringLiteral("cambiadas.xml"));
        target->Save(path, 1);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY2(saved.readAll() == typedBytes, name);
    }
}

// Rows that the target read from a file stay in it as deleted rows, for the file; the copied rows
// follow them. The saved file is that of the same target emptied and typed into by hand.
void TestRowCopy::intoRowsReadFromAFile() {
    const Fields fields{{"Codigo", DataType::adWChar, 4}, {"Nombre", DataType::adVarWChar, 3}};
    const Rows copiedRows{{"uno ", "a"}, {"dos ", NullText}, {"tres", "b"}};
    const QString path = dir_.filePath(QStringLiteral("leidas.xml"));
    QVERIFY(writeFile(path, fileWithUnassignedValues(false)));
    const auto typed = openFile(path);
    typed->deleteAllRows();
    for (const QStringList& row : copiedRows) {
        typed->AddNew();
        for (int f = 0; f < row.size(); ++f)
            typed->Fields(f).setValue(row[f] == NullText ? ado::FieldValue()
                                                         : ado::FieldValue(row[f]));
    }
    const QString typedPath = dir_.filePath(QStringLiteral("leidas-tipeadas.xml"));
    typed->Save(typedPath, 1);
    QFile typedFile(typedPath);
    QVERIFY(typedFile.open(QIODevice::ReadOnly));
    const QByteArray typedBytes = typedFile.readAll();
    QVERIFY(typedBytes.contains("rs:delete"));

    for (const auto& [name, transfer] : Transfers) {
        const auto target = openFile(path);
        transfer(makeRecordset(fields, copiedRows), target);
        QCOMPARE(rowsOf(*target), copiedRows);
        const QString savedPath = dir_.filePath(QStringLiteral("leidas-copiadas.xml"));
        target->Save(savedPath, 1);
        QFile saved(savedPath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY2(saved.readAll() == typedBytes, name);
    }
}

QTEST_MAIN(TestRowCopy)
#include "tst_row_copy.moc"
