/*
 * Runs the save, load and result-save commands of the receipts window against a temporary data
 * folder, then compares rows, files, messages and the selected tab page. Each test builds its own
 * Fixture, which creates the window, fills its four input data sources with typed rows and records
 * the messages. Expected data lies in parallel arrays, where one index stands for the same pair of
 * data source and data file throughout. The load test is driven by a table whose setup functions
 * disturb the first pair, while the other three act as controls.
 */
#include "ResultComponent.h"
#include "TestRecordsets.h"

#include "ado/Recordset.h"
#include "com/ComponentRegistry.h"
#include "widgets/DataControl.h"
#include "widgets/RecordsetModel.h"
#include "window/frmRecibos.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <functional>
#include <memory>

using namespace recordset::testing;
using ado::DataType;

namespace {

// The index is shared with Structures, TypedRows, FileRows and Fixture::inputs(), so a change of
// order here has to be made in all of them.
const std::array<QString, 4> FileNames{QStringLiteral("RecEnc.xml"), QStringLiteral("RecRen.xml"),
                                       QStringLiteral("FonEnc.xml"), QStringLiteral("FonRen.xml")};

// The structures of the four input data sources: receipt header and lines, funds header and lines.
const std::array<Fields, 4> Structures{{
    {{"Numero", DataType::adInteger},
     {"Cliente", DataType::adVarWChar, 20},
     {"Importe", DataType::adCurrency}},
    {{"Numero", DataType::adInteger},
     {"Renglon", DataType::adInteger},
     {"Factura", DataType::adVarWChar, 13}},
    {{"Numero", DataType::adInteger}, {"Total", DataType::adCurrency}},
    {{"Numero", DataType::adInteger},
     {"Valor", DataType::adVarWChar, 10},
     {"Importe", DataType::adCurrency}},
}};

// What the operator typed before a load, and what the data files hold.
const std::array<Rows, 4> TypedRows{{
    {{"7", "Tipeado", "1.5"}, {"8", "Otro", "2"}},
    {{"7", "1", "A-0001-007"}},
    {{"7", "1.5"}},
    {{"7", "EFE", "1.5"}, {"7", "CHQ", NullText}},
}};
// Each pair differs from TypedRows in its row count too (3, 3, 2 and 1 against 2, 1, 1 and 2), so
// a load that did nothing, or appended instead of replacing, cannot pass.
const std::array<Rows, 4> FileRows{{
    {{"1", "Acme", "10.5"}, {"2", "Beta", "20"}, {"3", "Gamma", "30.25"}},
    {{"1", "1", "A-0001-001"}, {"1", "2", "A-0001-002"}, {"2", "1", NullText}},
    {{"1", "10.5"}, {"2", "20"}},
    {{"1", "EFE", "10.5"}},
}};

// A window over a temporary data folder whose four input data sources hold their structures
// with rows typed by the operator. Messages are recorded in order.
struct Fixture {
    // Declared before the window so that it is destroyed after it: the folder outlives the window
    // that works in it.
    QTemporaryDir dir;
    std::unique_ptr<frmRecibos> window;
    QStringList messages;
    // Kept beside the window so that a test can tell whether a data source still holds the very
    // same object, not just equal rows.
    std::array<std::shared_ptr<ado::Recordset>, 4> targets;

    Fixture() {
        window = std::make_unique<frmRecibos>(dir.path());
        window->DataFolder = dir.path() + QLatin1Char('/'); // as the load handler forms it
        // The handler captures this, so a Fixture has to stay where it was built; the tests use it
        // as a local variable.
        window->setMessageHandler([this](const QString& text) { messages.append(text); });
        for (std::size_t i = 0; i < 4; ++i) {
            targets[i] = makeRecordset(Structures[i], TypedRows[i]);
            inputs()[i]->setRecordset(targets[i]);
        }
    }
    // Same order as FileNames: receipt header, receipt lines, funds header, funds lines.
    std::array<widgets::DataControl*, 4> inputs() const {
        return {window->AdodcRecEnc, window->AdodcRecRen, window->AdodcFonEnc, window->AdodcFonRen};
    }
    // Plain concatenation, which relies on the slash that the constructor puts at the end of
    // DataFolder.
    QString path(const QString& fileName) const { return window->DataFolder + fileName; }
    QString path(std::size_t pair) const { return path(FileNames[pair]); }
    // Saves a throwaway record set, leaving the window's own untouched. The fields are a parameter
    // so that a case can write a file whose structure differs from its target's.
    void writeDataFile(std::size_t pair, const Fields& fields, const Rows& rows) const {
        makeRecordset(fields, rows)->Save(path(pair), 1);
    }
    void writeDataFiles() const {
        for (std::size_t i = 0; i < 4; ++i)
            writeDataFile(i, Structures[i], FileRows[i]);
    }
    // Dereferences the held record set, so it must not be called for a data source that holds
    // none.
    Rows rowsIn(std::size_t pair) const { return rowsOf(*inputs()[pair]->Recordset()); }
    // The messages with the data folder written as "{dir}".
    QStringList recordedMessages() const {
        // Works on a copy. The temporary folder has another name on each run, so the replacement
        // is what lets expected messages be fixed texts; the slash goes with it, giving
        // "{dir}RecEnc.xml".
        QStringList texts = messages;
        texts.replaceInStrings(window->DataFolder, QStringLiteral("{dir}"));
        return texts;
    }
};

// How a load case prepares the receipt header's pair, after good data files were written for all.
using Setup = std::function<void(Fixture&)>;

} // namespace

// Needed for addColumn and QFETCH, which pass these types through QVariant.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(recordset::testing::Rows)

class TestDataCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, even a failed one, so a
    // registered ResultComponentProvider does not reach the next test.
    void cleanup() { com::clearProviders(); }

    void saveAndLoadBack();
    void load_data();
    void load();
    void loadRefreshesEachGridOnce();
    void saveFailures();
    void noResultToSave_data();
    void noResultToSave();
    void resultKeptByAnEntryWithoutRows();
    void resultSavedTwice();
};

// Saving and loading back leaves the same rows in the same order, in the very record sets.
void TestDataCommands::saveAndLoadBack() {
    Fixture f;
    for (std::size_t i = 0; i < 4; ++i)
        f.inputs()[i]->setRecordset(makeRecordset(Structures[i], FileRows[i]));
    // Taken before the commands run, to check by identity afterwards that the load refilled these
    // objects instead of putting new ones in their place.
    const std::array<std::shared_ptr<ado::Recordset>, 4> held{
        f.inputs()[0]->Recordset(), f.inputs()[1]->Recordset(), f.inputs()[2]->Recordset(),
        f.inputs()[3]->Recordset()};
    // Any page but 0, so that the return to page 0 is seen to come from the command.
    f.window->SSTabRecibos->setCurrentIndex(2);

    f.window->CmdSaveData_Click();
    QCOMPARE(f.messages, QStringList{});
    QCOMPARE(f.window->SSTabRecibos->currentIndex(), 0);
    for (std::size_t i = 0; i < 4; ++i)
        QCOMPARE(rowsOf(*openFile(f.path(i))), FileRows[i]);

    // The operator goes on typing and then loads the saved data.
    held[0]->AddNew();
    // The header now has a fourth row and the lines lose their first, so the load must both drop a
    // row and bring one back.
    held[0]->Fields(QStringLiteral("Cliente")).setValue(QStringLiteral("Nuevo"));
    held[1]->MoveFirst();
    held[1]->Delete(1);
    f.window->SSTabRecibos->setCurrentIndex(3);

    f.window->CmdLoadData_Click();
    QCOMPARE(f.messages, QStringList{});
    QCOMPARE(f.window->SSTabRecibos->currentIndex(), 0);
    for (std::size_t i = 0; i < 4; ++i) {
        QCOMPARE(f.inputs()[i]->Recordset(), held[i]);
        QCOMPARE(f.rowsIn(i), FileRows[i]);
    }
}

// Each row's setup touches pair 0 alone. A refused file is expected to leave the typed rows whole;
// an accepted one replaces them all.
void TestDataCommands::load_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("noneHeld");      // the receipt header's data source holds none
    QTest::addColumn<Rows>("receiptHeader"); // its rows after the load
    QTest::addColumn<QStringList>("messages");

    const Rows typed = TypedRows[0];
    const Rows file = FileRows[0];
    const QString n = NullText;
    const QString mismatch =
        QStringLiteral("El archivo \"RecEnc.xml\" no coincide con la estructura: ");

    QTest::newRow("good data file") << Setup([](Fixture&) {}) << false << file << QStringList{};
    QTest::newRow("empty data file")
        << Setup([](Fixture& f) { f.writeDataFile(0, Structures[0], {}); }) << false << Rows{}
        << QStringList{};
    QTest::newRow("empty target") << Setup([](Fixture& f) {
        f.inputs()[0]->setRecordset(makeRecordset(Structures[0]));
    }) << false << file << QStringList{};
    // Fields are paired by name without regard to case, not by position: the file row 10.5, Acme,
    // 1 arrives as 1, Acme, 10.5.
    QTest::newRow("fields in another order and letter case") << Setup([](Fixture& f) {
        f.writeDataFile(0,
                        {{"IMPORTE", DataType::adCurrency},
                         {"cliente", DataType::adVarWChar, 20},
                         {"Numero", DataType::adInteger}},
                        {{"10.5", "Acme", "1"}, {"20", "Beta", "2"}});
    }) << false << Rows{{"1", "Acme", "10.5"}, {"2", "Beta", "20"}}
                                                             << QStringList{};
    // A target field that the file lacks is no error; it becomes null in each loaded row.
    QTest::newRow("data file with fewer fields") << Setup([](Fixture& f) {
        f.writeDataFile(0, {{"Cliente", DataType::adVarWChar, 20}}, {{"Acme"}});
    }) << false << Rows{{n, "Acme", n}} << QStringList{};
    // Two rows without any value still count as rows, so the target ends with two rows of nulls.
    QTest::newRow("data file without fields") << Setup([](Fixture& f) {
        f.writeDataFile(0, {}, {{}, {}});
    }) << false << Rows{{n, n, n}, {n, n, n}} << QStringList{};
    // One unknown field refuses the whole file, although the other three match the target exactly.
    QTest::newRow("data file with an extra field") << Setup([](Fixture& f) {
        Fields fields = Structures[0];
        fields.append({"Extra", DataType::adInteger});
        f.writeDataFile(0, fields, {{"1", "Acme", "10.5", "5"}});
    }) << false << typed << QStringList{mismatch + "el campo \"Extra\" no existe."};
    QTest::newRow("value that does not fit its field")
        << Setup([](Fixture& f) {
               // Importe is text in the file, so "10.5" and "20" would convert and only the third
               // row fails. The typed rows must survive all the same: nothing is replaced unless
               // every row fits. Rows are counted from 1 in the message.
               f.writeDataFile(0,
                               {{"Numero", DataType::adInteger},
                                {"Cliente", DataType::adVarWChar, 20},
                                {"Importe", DataType::adVarWChar, 10}},
                               {{"1", "Acme", "10.5"}, {"2", "Beta", "20"}, {"3", "Gamma", "abc"}});
           })
        << false << typed
        << QStringList{mismatch +
                       "el valor \"abc\" de la fila 3 no es válido para el campo \"Importe\" "
                       "(importe con hasta 4 decimales)."};
    QTest::newRow("text longer than its field")
        << Setup([](Fixture& f) {
               // The file's field allows 40 characters and the target's 20, so the text of 31 can
               // be saved but not loaded.
               f.writeDataFile(0, {{"Cliente", DataType::adVarWChar, 40}},
                               {{"Acme"}, {"Un nombre de cliente larguísimo"}});
           })
        << false << typed
        << QStringList{mismatch + "el valor \"Un nombre de cliente larguísimo\" de la fila 2 no "
                                  "es válido para el campo \"Cliente\" (texto de hasta 20 "
                                  "caracteres)."};
    QTest::newRow("missing data file")
        << Setup([](Fixture& f) { QVERIFY(QFile::remove(f.path(std::size_t(0)))); }) << false
        << typed << QStringList{"No existe {dir}RecEnc.xml"};
    // A folder of that name is reported like a missing file, not as a failed load.
    QTest::newRow("folder in the data file's place") << Setup([](Fixture& f) {
        QVERIFY(QFile::remove(f.path(std::size_t(0))));
        QVERIFY(QDir(f.dir.path()).mkdir(FileNames[0]));
    }) << false << typed << QStringList{"No existe {dir}RecEnc.xml"};
    // Overwrites the good file with text that cannot be parsed. The file exists, so the message is
    // the load error and not the missing-file one.
    QTest::newRow("unreadable data file") << Setup([](Fixture& f) {
        QVERIFY(writeFile(f.path(std::size_t(0)), "<xml>no es un conjunto de registros"));
    }) << false << typed << QStringList{"Error al cargar {dir}RecEnc.xml"};
    QTest::newRow("data source holding none")
        << Setup([](Fixture& f) { f.inputs()[0]->setRecordset(nullptr); }) << true << Rows{}
        << QStringList{};
    // The data file is opened first, so that a missing one is reported all the same.
    QTest::newRow("data source holding none, no data file") << Setup([](Fixture& f) {
        f.inputs()[0]->setRecordset(nullptr);
        QVERIFY(QFile::remove(f.path(std::size_t(0))));
    }) << true << Rows{} << QStringList{"No existe {dir}RecEnc.xml"};
}

// Whatever happens to the receipt header's pair, the other three are loaded and page 0 shown.
void TestDataCommands::load() {
    QFETCH(Setup, setup);
    QFETCH(bool, noneHeld);
    QFETCH(Rows, receiptHeader);
    QFETCH(QStringList, messages);

    Fixture f;
    f.writeDataFiles();
    // Runs after the good files are written, so a setup can remove or overwrite one of them.
    setup(f);
    // A QVERIFY that fails inside a setup returns from that lambda alone, so the failure has to be
    // checked here to stop the test.
    if (QTest::currentTestFailed())
        return;
    // Read after the setup, which may have replaced or cleared the data source; f.targets[0] could
    // be out of date by now.
    const std::shared_ptr<ado::Recordset> header = f.inputs()[0]->Recordset();
    f.window->SSTabRecibos->setCurrentIndex(1);

    f.window->CmdLoadData_Click();

    QCOMPARE(f.recordedMessages(), messages);
    QCOMPARE(f.window->SSTabRecibos->currentIndex(), 0);
    QCOMPARE(f.inputs()[0]->Recordset(), header);
    if (noneHeld)
        QVERIFY(!header);
    else
        QCOMPARE(rowsOf(*header), receiptHeader);
    // The other pairs come after the disturbed one, so these checks show that a failure there does
    // not end the loop over the files.
    for (std::size_t i = 1; i < 4; ++i) {
        QCOMPARE(f.inputs()[i]->Recordset(), f.targets[i]);
        QCOMPARE(f.rowsIn(i), FileRows[i]);
    }
}

// Counts model resets during one load: each grid should be redrawn once, however many rows are
// replaced.
void TestDataCommands::loadRefreshesEachGridOnce() {
    Fixture f;
    f.writeDataFiles();
    // QSignalSpy is a QObject and cannot be copied or moved, hence the pointers. The spies are
    // attached after the Fixture has set its record sets, so those resets are not counted.
    std::vector<std::unique_ptr<QSignalSpy>> resets;
    for (widgets::DataControl* input : f.inputs())
        resets.push_back(
            std::make_unique<QSignalSpy>(input->model(), &QAbstractItemModel::modelReset));

    f.window->CmdLoadData_Click();
    // Delivers refreshes that are queued instead of sent at once; without it a late one would be
    // missed by the count.
    QCoreApplication::processEvents();

    for (std::size_t i = 0; i < 4; ++i) {
        QCOMPARE(resets[i]->count(), 1);
        QCOMPARE(f.inputs()[i]->model()->rowCount(), FileRows[i].size());
    }
}

// A failed file is reported and the command goes on; a data source holding none is passed over.
void TestDataCommands::saveFailures() {
    Fixture f;
    // A folder with the data file's name makes the save of the second pair fail.
    QVERIFY(QDir(f.dir.path()).mkdir(FileNames[1]));
    f.inputs()[2]->setRecordset(nullptr);
    f.window->SSTabRecibos->setCurrentIndex(3);

    f.window->CmdSaveData_Click();

    // One message for two pairs without a file: the empty data source is silent. The save error
    // gives the bare file name, where the load messages give the full path.
    QCOMPARE(f.messages, QStringList{QStringLiteral("Error al grabar RecRen.xml")});
    QCOMPARE(f.window->SSTabRecibos->currentIndex(), 0);
    QCOMPARE(rowsOf(*openFile(f.path(std::size_t(0)))), TypedRows[0]);
    QVERIFY(QFileInfo(f.path(std::size_t(1))).isDir());
    QVERIFY(!QFileInfo::exists(f.path(std::size_t(2))));
    // The last pair comes after both the failed and the skipped one, so its file proves that the
    // command went on. Its null amount must survive the save too.
    QCOMPARE(rowsOf(*openFile(f.path(std::size_t(3)))), TypedRows[3]);
}

void TestDataCommands::noResultToSave_data() {
    QTest::addColumn<bool>("rebuild");
    QTest::newRow("before any receipt") << false;
    QTest::newRow("after a structure rebuild") << true;
}

// Without a result the command reports it, writes no file and stays on the current page.
void TestDataCommands::noResultToSave() {
    QFETCH(bool, rebuild);

    Fixture f;
    if (rebuild) {
        auto provider = std::make_shared<ResultComponentProvider>();
        com::registerProvider(provider);
        // A result is put in first, so that finding none afterwards shows that MakeStructures
        // cleared it.
        f.window->AdodcResult->setRecordset(makeRecordset(Structures[0], FileRows[0]));
        f.window->MakeStructures();
        QVERIFY(!f.window->AdodcResult->Recordset());
    }
    // Drops anything the setup reported, leaving just the message of the command under test.
    f.messages.clear();
    f.window->SSTabRecibos->setCurrentIndex(2);

    f.window->Command1_Click();

    QCOMPARE(f.messages, QStringList{QStringLiteral("No hay resultados")});
    QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("Result.xml"))));
    QCOMPARE(f.window->SSTabRecibos->currentIndex(), 2);
}

// An entry whose result is none or has no rows leaves the earlier result, which is then saved.
void TestDataCommands::resultKeptByAnEntryWithoutRows() {
    Fixture f;
    auto provider = std::make_shared<ResultComponentProvider>();
    com::registerProvider(provider);
    const Rows resultRows{{"1", "Acme", "10.5"}, {"2", "Beta", "20"}};
    const auto first = makeRecordset(Structures[0], resultRows);
    *provider->nextResult = com::Variant(first);
    f.window->EnterReceipt(com::False, com::False);
    // Compared as pointers: the data source holds the component's own record set, not a copy of
    // its rows.
    QCOMPARE(f.window->AdodcResult->Recordset(), first);

    *provider->nextResult = com::Variant(makeRecordset(Structures[0]));
    // The provider stays registered; assigning through the shared pointer is enough to change what
    // this entry returns.
    f.window->EnterReceipt(com::False, com::False);
    *provider->nextResult = com::Variant::nothing();
    f.window->EnterReceipt(com::False, com::False);
    QCOMPARE(f.window->AdodcResult->Recordset(), first);
    QCOMPARE(f.messages, QStringList{});
    f.window->SSTabRecibos->setCurrentIndex(1);

    f.window->Command1_Click();

    QCOMPARE(f.messages, QStringList{});
    QCOMPARE(rowsOf(*openFile(f.path(QStringLiteral("Result.xml")))), resultRows);
    // The page stays at 1: saving the result does not go back to page 0 as saving and loading the
    // data files do.
    QCOMPARE(f.window->SSTabRecibos->currentIndex(), 1);
}

// The second save replaces the first: one file holding the result as it stood then.
void TestDataCommands::resultSavedTwice() {
    Fixture f;
    const auto result = makeRecordset(Structures[0], {{"1", "Acme", "10.5"}});
    // Set directly, so no component has to be registered for this test.
    f.window->AdodcResult->setRecordset(result);
    f.window->SSTabRecibos->setCurrentIndex(4);

    f.window->Command1_Click();
    // Importe is left unassigned in the new row and is therefore expected as a null in the file.
    // The save follows with no further step to complete the row.
    result->AddNew();
    result->Fields(0).setValue(2);
    result->Fields(1).setValue(QStringLiteral("Beta"));
    f.window->Command1_Click();

    QCOMPARE(f.messages, QStringList{});
    QCOMPARE(rowsOf(*openFile(f.path(QStringLiteral("Result.xml")))),
             (Rows{{"1", "Acme", "10.5"}, {"2", "Beta", NullText}}));
    // Hidden and system files are listed as well, so a temporary or backup file left by either
    // save would show up.
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("Result.xml")});
    QCOMPARE(f.window->SSTabRecibos->currentIndex(), 4);
    QCOMPARE(f.window->AdodcResult->Recordset(), result);
}

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included after it for
// the test to link.
QTEST_MAIN(TestDataCommands)
#include "tst_data_commands.moc"
