/*
 * Checks how the window rebuilds its four structures from the scripted component: which methods
 * are called, what each data source and structure file holds afterwards, and whether the old
 * result is emptied. The expected rows describe stages: call the four methods, place their values
 * one by one, then save the files and empty the result. A failure while calling leaves everything
 * old, and one while placing keeps the sources already replaced but touches no file. Fixture
 * supplies known earlier contents, and the script shared with the provider keeps the records of
 * each call.
 */
#include "FieldBuilders.h"
#include "ScriptedRecibos.h"

#include "ado/Recordset.h"
#include "com/ComponentRegistry.h"
#include "widgets/DataControl.h"
#include "widgets/RecordsetModel.h"
#include "window/frmRecibos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <functional>
#include <memory>

using receipts::testing::FakeSession;
using receipts::testing::makeRecordset;
using receipts::testing::RecibosScript;
using receipts::testing::ScriptedRecibosProvider;
using receipts::testing::toRecordsetDescription;

namespace {

// Entry i of FileNames, Methods and Fixture::inputs() belongs to the same structure; the checks
// index all three together, so their orders must stay aligned.
const std::array<QString, 4> FileNames{
    QStringLiteral("RecEnc_Str.xml"), QStringLiteral("RecRen_Str.xml"),
    QStringLiteral("FonEnc_Str.xml"), QStringLiteral("FonRen_Str.xml")};
const QStringList Methods{QStringLiteral("Make_FacEncabezado"), QStringLiteral("Make_FacRenglones"),
                          QStringLiteral("Make_FondosEncabezado"),
                          QStringLiteral("Make_FondosRenglones")};

// How a case prepares the component and the data folder.
using Setup = std::function<void(RecibosScript& script, const QString& dataFolder)>;

// Expected text of an error raised during a rebuild, for example "Error al instanciar
// IComprobantes (Sin permiso 2)". A method that merely returns a failing result is reported with
// another text, "Fallo el metodo ...".
QString trap(const QString& description) {
    return QStringLiteral("Error al instanciar IComprobantes (") + description + QLatin1Char(')');
}

// Raw bytes, so that a file rewritten with different content is noticed even if it still opens as
// a record set.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads a saved structure back from disk. The scripted methods name their field after the method
// and the object's number, so this name tells which object's structure was saved; a record set
// without fields gives an empty string.
QString firstFieldName(const QString& path) {
    auto recordset = ado::Recordset::create();
    recordset->Open(path, QStringLiteral("Provider=MSPersist;"), -1, -1, 256);
    return recordset->FieldCount() > 0 ? recordset->fieldInfo(0).name : QString();
}

// A window over a temporary data folder whose data sources and structure files hold earlier
// record sets, so that a test can tell what a rebuild replaced.
struct Fixture {
    // Declared before the window and therefore destroyed after it, so the folder exists for as
    // long as the window does.
    QTemporaryDir dir;
    std::unique_ptr<frmRecibos> window;
    QStringList messages;
    std::array<std::shared_ptr<ado::Recordset>, 4> oldInputs;
    std::shared_ptr<ado::Recordset> oldResult = makeRecordset(QStringLiteral("Resultado"), 2);
    std::array<QByteArray, 4> oldFiles;

    Fixture() {
        window = std::make_unique<frmRecibos>(dir.path());
        // The handler captures this, so a Fixture has to stay where it was constructed.
        window->setMessageHandler([this](const QString& text) { messages.append(text); });
        // The files must exist before Form_Load opens them. Their bytes are kept now, as the
        // reference for "old" in the file checks.
        for (std::size_t i = 0; i < 4; ++i) {
            oldInputs[i] = makeRecordset(QStringLiteral("Anterior%1").arg(i));
            oldInputs[i]->Save(dir.filePath(FileNames[i]), 1);
            oldFiles[i] = contents(dir.filePath(FileNames[i]));
        }
        window->Form_Load(); // forms DataFolder and opens the earlier structure files
        // Drops whatever loading reported, so that the tests see only messages of the rebuild.
        messages.clear();
        window->Session = std::make_shared<FakeSession>();
        // Done after Form_Load so that the data sources hold the very objects in oldInputs; the
        // tests compare pointers, not contents.
        place(oldInputs);
        window->AdodcResult->setRecordset(oldResult);
    }
    // Usable only after Form_Load has set DataFolder, which ends in a slash, so the name can be
    // appended directly.
    QString path(std::size_t i) const { return window->DataFolder + FileNames[i]; }
    std::array<widgets::DataControl*, 4> inputs() const {
        return {window->AdodcRecEnc, window->AdodcRecRen, window->AdodcFonEnc, window->AdodcFonRen};
    }
    void place(const std::array<std::shared_ptr<ado::Recordset>, 4>& recordsets) {
        for (std::size_t i = 0; i < 4; ++i)
            inputs()[i]->setRecordset(recordsets[i]);
    }
};

} // namespace

// Needed for the Setup column; this Setup also takes the data folder, so a case can prepare files
// as well as the script.
Q_DECLARE_METATYPE(Setup)

class TestStructureRebuild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Also runs when a check has ended the test early, so the next row starts with no provider
    // registered.
    void cleanup() { com::clearProviders(); }

    void rebuild_data();
    void rebuild();
    void twoRebuildsInARow();
};

void TestStructureRebuild::rebuild_data() {
    QTest::addColumn<bool>("registered");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("messages");
    // How many names from the start of Methods must have been called, in that order.
    QTest::addColumn<int>("methodsCalled");
    // Per input data source and per structure file: "old" (unchanged), "new" (the structure of
    // the method), "none" (data source only); files may also stay "dir" (a folder in the way).
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("files");
    // True once all four values are placed, even if saving them fails afterwards.
    QTest::addColumn<bool>("resultEmptied");

    const QStringList allOld{"old", "old", "old", "old"};
    const QStringList allNew{"new", "new", "new", "new"};
    const Setup nothing = [](RecibosScript&, const QString&) {};

    QTest::newRow("all four True")
        << true << nothing << QStringList() << 4 << allNew << allNew << true;

    // Three rows per method: it returns 0, returns 1, or raises. The calls stop at the failing
    // one, so a failure of method 2 means three calls, and no source or file changes.
    for (int method = 0; method < 4; ++method) {
        // 1 counts as a failure although C++ would take it as true: only com::True is accepted.
        for (const int result : {0, 1}) {
            // Captures by value, because the Setup runs long after these loop variables are gone.
            const Setup fails = [method, result](RecibosScript& script, const QString&) {
                script.structures[method].result = static_cast<com::Boolean>(result);
            };
            QTest::addRow("%s returns %d", qPrintable(Methods[method]), result)
                << true << fails
                << QStringList{QStringLiteral("Fallo el metodo ") + Methods[method]} << method + 1
                << allOld << allOld << false;
        }
        const Setup raises = [method](RecibosScript& script, const QString&) {
            script.structures[method].raise = QStringLiteral("Sin permiso %1").arg(method);
        };
        QTest::addRow("%s raises", qPrintable(Methods[method]))
            << true << raises << QStringList{trap(QStringLiteral("Sin permiso %1").arg(method))}
            << method + 1 << allOld << allOld << false;
    }

    // Another nonzero value that is not com::True, so a plain test for nonzero would wrongly pass
    // it.
    QTest::newRow("returns -2") << true << Setup([](RecibosScript& script, const QString&) {
        script.structures[1].result = -2;
    }) << QStringList{QStringLiteral("Fallo el metodo Make_FacRenglones")}
                                << 2 << allOld << allOld << false;

    QTest::newRow("no component registered")
        << false << nothing
        << QStringList{trap(QStringLiteral(
               "No hay ningún componente registrado para la clase \"Kelmor_GV.Recibos\"."))}
        << 0 << allOld << allOld << false;

    // The object is made but none of its methods can be reached; it must still be released.
    QTest::newRow("object without IComprobantes")
        << true
        << Setup([](RecibosScript& script, const QString&) { script.offersInterface = false; })
        << QStringList{trap(QStringLiteral("El objeto no admite la interfaz IComprobantes."))} << 0
        << allOld << allOld << false;

    // Placing stops at the first value that is no record set; those placed before keep theirs.
    const com::Variant scalar(std::int64_t{5});
    // All four methods are called although the third leaves a number, since its value is examined
    // only when placing starts. The first two sources are already replaced by then, but no file
    // has been saved.
    QTest::newRow("third structure is a number")
        << true << Setup([scalar](RecibosScript& script, const QString&) {
               script.structures[2].value = [scalar] { return scalar; };
           })
        << QStringList{trap(toRecordsetDescription(scalar))} << 4
        << QStringList{"new", "new", "old", "old"} << allOld << false;

    const com::Variant plainObject(std::make_shared<com::Object>());
    // Fails at the first placement, so no source changes even though all four methods succeeded.
    QTest::newRow("first structure is another object")
        << true << Setup([plainObject](RecibosScript& script, const QString&) {
               script.structures[0].value = [plainObject] { return plainObject; };
           })
        << QStringList{trap(toRecordsetDescription(plainObject))} << 4 << allOld << allOld << false;

    // A record set that was never opened is refused by its data source, which keeps what it held.
    QTest::newRow("second structure is a closed record set")
        << true << Setup([](RecibosScript& script, const QString&) {
               // Unlike makeRecordset, this never calls open(), so the value is a real record set
               // and fails only when the data source takes it.
               script.structures[1].value = [] {
                   auto closed = ado::Recordset::create();
                   closed->appendField(
                       support::field(QStringLiteral("Cerrado"), ado::DataType::adInteger, 0, 0));
                   return com::Variant(closed);
               };
           })
        << QStringList{trap(QStringLiteral("El conjunto de registros está cerrado."))} << 4
        << QStringList{"new", "old", "old", "old"} << allOld << false;

    // Empty, unlike none, is a value that cannot be taken as a record set.
    QTest::newRow("third method leaves Empty")
        << true << Setup([](RecibosScript& script, const QString&) {
               // The expected text is the one for an object that is no record set; Empty must be
               // reported the same way.
               script.structures[2].value = [] { return com::Variant(); };
           })
        << QStringList{trap(toRecordsetDescription(plainObject))} << 4
        << QStringList{"new", "new", "old", "old"} << allOld << false;

    // None is accepted: the source is cleared without a message, its file keeps the earlier
    // structure because there is nothing to save, and the rebuild goes on to the end.
    QTest::newRow("second method leaves none")
        << true << Setup([](RecibosScript& script, const QString&) {
               script.structures[1].value = [] { return com::Variant::nothing(); };
           })
        << QStringList() << 4 << QStringList{"new", "none", "new", "new"}
        << QStringList{"new", "old", "new", "new"} << true;

    // A folder where each file would go makes every save fail, even for root.
    QStringList saveFailures;
    // One message per file, in file order: a failed save must not stop the ones after it.
    for (const QString& name : FileNames)
        saveFailures << QStringLiteral("Error al grabar ") + name;
    QTest::newRow("data folder refuses the files")
        << true << Setup([](RecibosScript&, const QString& dataFolder) {
               // The earlier file has to go first, because a folder cannot be created under a name
               // that is taken.
               for (const QString& name : FileNames) {
                   QFile::remove(dataFolder + name);
                   QDir().mkpath(dataFolder + name);
               }
           })
        << saveFailures << 4 << allNew << QStringList{"dir", "dir", "dir", "dir"} << true;
}

void TestStructureRebuild::rebuild() {
    QFETCH(bool, registered);
    QFETCH(Setup, setup);
    QFETCH(QStringList, messages);
    QFETCH(int, methodsCalled);
    QFETCH(QStringList, sources);
    QFETCH(QStringList, files);
    QFETCH(bool, resultEmptied);

    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    // Checked before setup runs, because a Setup appends file names straight to this path.
    QCOMPARE(fixture.window->DataFolder, fixture.dir.path() + QLatin1Char('/'));
    auto script = std::make_shared<RecibosScript>();
    // Runs after the fixture has written and loaded the old files, so a case can remove or block
    // them without disturbing Form_Load.
    setup(*script, fixture.window->DataFolder);
    if (registered)
        com::registerProvider(std::make_shared<ScriptedRecibosProvider>(script));
    // Starts on another tab, so the check for tab 0 below proves that the click moved there, even
    // after a failure.
    fixture.window->SSTabRecibos->setCurrentIndex(3);

    fixture.window->CmdMake_Click();

    QCOMPARE(fixture.messages, messages);
    // With methodsCalled at 2 this expects exactly the first two names; at 0 it expects an empty
    // list.
    QCOMPARE(script->calls, Methods.mid(0, methodsCalled));
    for (const auto& session : script->sessions)
        QCOMPARE(session, fixture.window->Session);
    // One entry per method call, so a value left by one method and handed on to the next would
    // show up here.
    for (const bool empty : script->structureEmptyOnEntry)
        QVERIFY2(empty, "each structure argument is Empty on entry");
    QCOMPARE(script->created, registered ? 1 : 0);
    QCOMPARE(script->alive(), 0);
    QCOMPARE(fixture.window->SSTabRecibos->currentIndex(), 0);

    for (std::size_t i = 0; i < 4; ++i) {
        const std::shared_ptr<ado::Recordset> held = fixture.inputs()[i]->Recordset();
        const QString& expected = sources[int(i)];
        if (expected == QLatin1String("old"))
            QCOMPARE(held, fixture.oldInputs[i]);
        else if (expected == QLatin1String("none"))
            QVERIFY(!held);
        else // the very record set that the method left
            QCOMPARE(held, ado::toRecordset(script->structuresLeft[i]));
        // The grid shows what its data source holds.
        QCOMPARE(fixture.inputs()[i]->model()->recordset(), held);

        // Files are checked apart from the sources, because a source can be new while its file is
        // still old.
        const QString path = fixture.path(i);
        const QString& file = files[int(i)];
        if (file == QLatin1String("old"))
            QCOMPARE(contents(path), fixture.oldFiles[i]);
        else if (file == QLatin1String("dir"))
            QVERIFY(QFileInfo(path).isDir());
        else
            QCOMPARE(firstFieldName(path), Methods[int(i)] + QStringLiteral("_1"));
    }
    if (resultEmptied)
        QVERIFY(!fixture.window->AdodcResult->Recordset());
    else
        QCOMPARE(fixture.window->AdodcResult->Recordset(), fixture.oldResult);
}

// Shows that a second rebuild takes a new object and replaces everything the first one left. The
// object's number in the field names, _1 and then _2, tells the two apart.
void TestStructureRebuild::twoRebuildsInARow() {
    Fixture fixture;
    auto script = std::make_shared<RecibosScript>();
    com::registerProvider(std::make_shared<ScriptedRecibosProvider>(script));

    fixture.window->MakeStructures();
    QCOMPARE(script->created, 1);
    QCOMPARE(script->alive(), 0);
    // Holding this pointer keeps the first record set alive, so the final comparison cannot be
    // misled by a new one at the same address.
    const std::shared_ptr<ado::Recordset> first = fixture.window->AdodcRecEnc->Recordset();
    QCOMPARE(first->fieldInfo(0).name, QStringLiteral("Make_FacEncabezado_1"));

    // The first rebuild emptied the result; without a new one here, finding it empty after the
    // second would prove nothing.
    fixture.window->AdodcResult->setRecordset(makeRecordset(QStringLiteral("Resultado"), 1));
    fixture.window->MakeStructures();
    QCOMPARE(script->created, 2);
    QCOMPARE(script->alive(), 0);
    // Covers both rebuilds, since the list is not cleared between them.
    QVERIFY(fixture.messages.isEmpty());
    QVERIFY(!fixture.window->AdodcResult->Recordset());
    for (std::size_t i = 0; i < 4; ++i) {
        const QString expected = Methods[int(i)] + QStringLiteral("_2");
        QCOMPARE(fixture.inputs()[i]->Recordset()->fieldInfo(0).name, expected);
        // The file must have been overwritten as well, not only the data source.
        QCOMPARE(firstFieldName(fixture.path(i)), expected);
    }
    QVERIFY(fixture.window->AdodcRecEnc->Recordset() != first);
}

QTEST_MAIN(TestStructureRebuild)
#include "tst_structure_rebuild.moc"
