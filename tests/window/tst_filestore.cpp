/*
 * Tests how the main window loads, saves and shows its data files, using a temporary folder as the
 * program's folder. A Workbench owns that folder and the window, and records the window's
 * messages, which most checks compare word for word. Tests of the files call Form_Load first,
 * since it settles the data folder; it also reports missing structure files, so they clear the
 * messages before the step under test. Tests of the grids place record sets straight into the data
 * controls. Some tests change process-wide state, such as the file size limit, the signal handling
 * or the environment, and put it back before they end.
 */
#include "FieldBuilders.h"
#include "process/FileSizeLimit.h"
#include "widgets/DataControl.h"
#include "window/DataFolder.h"
#include "window/LongWork.h"
#include "window/frmRecibos.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The order matters: entry i belongs to the data control and the grid that Workbench::input(i) and
// inputGrid(i) return.
const QStringList StructureFiles{"RecEnc_Str.xml", "RecRen_Str.xml", "FonEnc_Str.xml",
                                 "FonRen_Str.xml"};

// Fields built here can be updated and hold nulls, so tests may fill them in freely.
ado::FieldInfo makeField(const char* name, ado::DataType type, std::int64_t size) {
    return support::field(QString::fromLatin1(name), type, size,
                          ado::adFldUpdatable | ado::adFldIsNullable);
}

// A record set with `fields` text fields named <prefix>1.. and `rows` rows.
std::shared_ptr<ado::Recordset> makeRecordset(const char* prefix, int fields, int rows) {
    // Field names count from 1 but the values from 0: prefix Nuevo with 1 field and 2 rows gives
    // field Nuevo1 with the values v0.0 and v1.0.
    auto rs = ado::Recordset::create();
    for (int i = 1; i <= fields; ++i)
        rs->appendField(makeField(qPrintable(QStringLiteral("%1%2").arg(prefix).arg(i)),
                                  ado::DataType::adVarWChar, 40));
    rs->open();
    for (int r = 0; r < rows; ++r) {
        rs->AddNew();
        for (int i = 0; i < fields; ++i)
            rs->Fields(i).setValue(QStringLiteral("v%1.%2").arg(r).arg(i));
    }
    return rs;
}

// A file that cannot be opened reads as empty, so a caller that needs the file to exist must check
// for content separately.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The window on a temporary program folder, its messages recorded with whether the window was
// visible when each was shown.
struct Workbench {
    // Declared before the window so that it is destroyed after it: the folder stays on disk for as
    // long as the window lives.
    QTemporaryDir dir;
    std::unique_ptr<frmRecibos> window;
    QStringList messages;
    bool messageWhileVisible = false;

    // The program's folder is the temporary folder unless another is named.
    explicit Workbench(const QString& programFolder = {}) {
        window = std::make_unique<frmRecibos>(programFolder.isEmpty() ? dir.path() : programFolder);
        // The handler keeps a pointer to this object, so a Workbench must stay where it was built.
        window->setMessageHandler([this](const QString& text) {
            messages << text;
            messageWhileVisible = messageWhileVisible || window->isVisible();
        });
    }
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // Writes a record set with fields but no rows, straight to disk without the window. The first
    // six characters of the file name become the field prefix: RecEnc_Str.xml gives RecEnc1,
    // RecEnc2 and so on.
    void writeStructure(const QString& name, int fields) {
        makeRecordset(qPrintable(name.left(6)), fields, 0)->Save(path(name), 1);
    }
    widgets::DataControl* input(int i) const {
        widgets::DataControl* sources[] = {window->AdodcRecEnc, window->AdodcRecRen,
                                           window->AdodcFonEnc, window->AdodcFonRen};
        return sources[i];
    }
    QTableView* inputGrid(int i) const {
        QTableView* grids[] = {window->DGrRecEnc, window->DGrRecRen, window->DGrFonEnc,
                               window->DGrFonRen};
        return grids[i];
    }
};

} // namespace

class TestFileStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void startUp_data();
    void startUp();
    void structureFileWithoutRecordset_data();
    void structureFileWithoutRecordset();
    void readOnlyProgramFolder_data();
    void readOnlyProgramFolder();
    void folderInPlaceOfFile();
    void saveOverExistingFile();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void saveReplacesALink_data();
    void saveReplacesALink();
    void saveOfNoneDoesNothing();
    void placingNoneAndEmpty();
    void sharedReferenceChangesShow();
    void nextOnLastRow();
    void refusedValueInCell();
    void largeFilesShowProgress();
    void busyCursorWhileACommandRuns();
};

void TestFileStore::cleanup() {
    // Waits instead of checking once, so that widgets due for deletion on a later turn of the
    // event loop have time to go.
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestFileStore::startUp_data() {
    // Element i tells whether structure file i exists when the window starts.
    QTest::addColumn<QList<bool>>("present");
    QTest::newRow("all") << QList<bool>{true, true, true, true};
    QTest::newRow("some") << QList<bool>{false, true, false, true};
    QTest::newRow("none") << QList<bool>{false, false, false, false};
}

void TestFileStore::startUp() {
    QFETCH(QList<bool>, present);
    Workbench w;
    QStringList expected;
    for (int i = 0; i < 4; ++i) {
        // File i gets i + 2 fields, so the four files have 2, 3, 4 and 5 columns, and a file that
        // landed in the wrong grid would show by its column count.
        if (present[i])
            w.writeStructure(StructureFiles[i], i + 2);
        else
            expected << QStringLiteral("No existe ") + w.path(StructureFiles[i]);
    }
    // Leaves the first tab beforehand, so that the check for index 0 below proves that Form_Load
    // goes back to it.
    w.window->SSTabRecibos->setCurrentIndex(3);

    w.window->Form_Load();
    QCOMPARE(w.window->DataFolder, w.dir.path() + QLatin1Char('/'));
    // One message for each missing file, in the order of the list, and below, all of them before
    // the window is visible.
    QCOMPARE(w.messages, expected);
    QVERIFY(!w.messageWhileVisible);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(bool(w.input(i)->Recordset()), present[i]);
        QCOMPARE(w.inputGrid(i)->model()->columnCount(), present[i] ? i + 2 : 0);
        QCOMPARE(w.inputGrid(i)->model()->rowCount(), 0);
    }
    QVERIFY(!w.window->AdodcResult->Recordset());
    QCOMPARE(w.window->DGrResult->model()->columnCount(), 0);
    QCOMPARE(w.window->SSTabRecibos->currentIndex(), 0);
    // State after start-up: there is no session yet, Frame2 is disabled, and the two buttons can
    // be used.
    QVERIFY(!w.window->Frame2->isEnabled());
    QVERIFY(w.window->Command1->isEnabled());
    QVERIFY(w.window->CmdCancelar->isEnabled());
    QVERIFY(!w.window->Session);

    w.window->show();
    // A widget gets the keyboard focus only in an active window, so the focus check has to wait
    // for activation.
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    QTRY_COMPARE(QApplication::focusWidget(), w.window->TxtUser);

    // The load's status: True exactly when all four opened.
    w.messages.clear();
    // Loading again repeats the same messages, and the result is false as soon as one file is
    // missing.
    QCOMPARE(w.window->LoadStructures(), !present.contains(false));
    QCOMPARE(w.messages, expected);
}

void TestFileStore::structureFileWithoutRecordset_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("plain text") << QByteArray("esto no es un record set\r\n");
    QTest::newRow("other xml") << QByteArray("<?xml version=\"1.0\"?><lista><a/></lista>");
    // Starts as a saved record set does but ends in the middle of a tag.
    QTest::newRow("cut short") << QByteArray(
        "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\r\n\txmlns:dt=");
}

void TestFileStore::structureFileWithoutRecordset() {
    QFETCH(QByteArray, bytes);
    Workbench w;
    // The other three files are good, which shows that one unreadable file neither stops their
    // loading nor adds further messages.
    for (int i = 1; i < 4; ++i)
        w.writeStructure(StructureFiles[i], 2);
    QFile file(w.path(StructureFiles[0]));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    w.window->Form_Load();
    // A file that exists but cannot be read gets a different message from a missing one.
    QCOMPARE(w.messages,
             QStringList{QStringLiteral("Error al cargar ") + w.path("RecEnc_Str.xml")});
    QVERIFY(!w.window->AdodcRecEnc->Recordset());
    QCOMPARE(w.window->DGrRecEnc->model()->columnCount(), 0);
    QVERIFY(w.window->AdodcRecRen->Recordset());
    QVERIFY(!w.window->LoadStructures());
}

void TestFileStore::readOnlyProgramFolder_data() {
    // Only /proc is a real path here. The words chmod and marked tell the test to prepare a
    // temporary folder in that way.
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<QString>("dataHome");
    // No one, root included, can create a file in /proc.
    QTest::newRow("folder that takes no files") << "/proc"
                                                << "share";
    // Several levels of the data home are missing, so the window has to create the whole path.
    QTest::newRow("data home not made yet") << "/proc"
                                            << "not/made/yet";
    QTest::newRow("write-protected folder") << "chmod"
                                            << "share";
    // Root can write into /usr: the installed copy's marker decides.
    QTest::newRow("installed copy, folder writable") << "marked"
                                                     << "share";
}

// An installed program's folder takes no files: the data files live in the user's data folder.
void TestFileStore::readOnlyProgramFolder() {
    QFETCH(QString, programFolder);
    QFETCH(QString, dataHome);
    QTemporaryDir home;
    QTemporaryDir program;
    if (programFolder == QLatin1String("chmod")) {
        if (geteuid() == 0)
            QSKIP("root writes into a write-protected folder; the /proc rows cover it");
        programFolder = program.path();
        // Read and enter, but no write: files in the folder can be opened and none created.
        QFile::setPermissions(programFolder, QFile::ReadOwner | QFile::ExeOwner);
    } else if (programFolder == QLatin1String("marked")) {
        programFolder = program.path();
        // The marker stays empty; that it exists is enough.
        QFile marker(program.filePath(QLatin1String(window::installedCopyMarker)));
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    // Must be set before the window is built and loaded, as the data folder is worked out from it.
    qputenv("XDG_DATA_HOME", home.filePath(dataHome).toUtf8());
    // Runs on each way out, including the early return of a failed check, so later tests do not
    // inherit the changed environment. It is declared after the two temporary folders and so runs
    // before they are removed, which needs the write permission back.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", savedHome);
        QFile::setPermissions(program.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    const QString dataFolder = home.filePath(dataHome) + QStringLiteral("/cobranzas/");

    {
        // The inner scope destroys the first window before the second is made, as in two separate
        // runs of the program.
        Workbench w(programFolder);
        w.window->Form_Load();
        QCOMPARE(w.window->DataFolder, dataFolder);
        QVERIFY(QFileInfo(dataFolder).isDir());
        QStringList expected;
        for (const QString& name : StructureFiles)
            expected << QStringLiteral("No existe ") + dataFolder + name;
        QCOMPARE(w.messages, expected);

        w.messages.clear();
        w.window->SaveRecordsetFile(makeRecordset("RecEnc", 2, 0), StructureFiles[0]);
        // The save is silent when it succeeds, and the file must then be in the user's folder.
        QCOMPARE(w.messages, QStringList());
    }
    QVERIFY(QFileInfo::exists(dataFolder + StructureFiles[0]));

    // The next start finds what the first one saved.
    Workbench again(programFolder);
    again.window->Form_Load();
    // Of the four structure files only the saved one exists now, which leaves three messages.
    QCOMPARE(again.messages.size(), 3);
    QVERIFY(again.input(0)->Recordset());
}

void TestFileStore::folderInPlaceOfFile() {
    Workbench w;
    w.window->Form_Load();
    w.messages.clear();
    // A folder that bears a data file's name counts as a missing file when opened. When saved
    // over, it gives an error and stays in place.
    QVERIFY(QDir(w.dir.path()).mkdir(QStringLiteral("RecEnc_Str.xml")));
    QVERIFY(QDir(w.dir.path()).mkdir(QStringLiteral("RecEnc.xml")));

    QVERIFY(!w.window->OpenRecordsetFile(QStringLiteral("RecEnc_Str.xml")));
    QCOMPARE(w.messages, QStringList{QStringLiteral("No existe ") + w.path("RecEnc_Str.xml")});

    w.messages.clear();
    w.window->SaveRecordsetFile(makeRecordset("F", 2, 1), QStringLiteral("RecEnc.xml"));
    QCOMPARE(w.messages, QStringList{QStringLiteral("Error al grabar RecEnc.xml")});
    QVERIFY(QFileInfo(w.path("RecEnc.xml")).isDir());
}

void TestFileStore::saveOverExistingFile() {
    Workbench w;
    w.window->Form_Load();
    w.messages.clear();
    w.window->SaveRecordsetFile(makeRecordset("Viejo", 3, 5), QStringLiteral("RecEnc.xml"));
    // The second set is smaller in both fields and rows, so remains of the first would show in the
    // counts below.
    w.window->SaveRecordsetFile(makeRecordset("Nuevo", 1, 2), QStringLiteral("RecEnc.xml"));
    QCOMPARE(w.messages, QStringList());

    const auto reopened = w.window->OpenRecordsetFile(QStringLiteral("RecEnc.xml"));
    QVERIFY(reopened);
    QCOMPARE(reopened->FieldCount(), 1);
    QCOMPARE(reopened->fieldInfo(0).name, QStringLiteral("Nuevo1"));
    QCOMPARE(reopened->RecordCount(), 2);
    // Nothing left beside the file.
    QStringList others = QDir(w.dir.path()).entryList(QDir::Files | QDir::Hidden);
    others.removeAll(QStringLiteral("RecEnc.xml"));
    QCOMPARE(others, QStringList());
}

void TestFileStore::failedSaveKeepsOldFile_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("write-protected folder") << "chmod";
    QTest::newRow("file size limit") << "rlimit";
}

void TestFileStore::failedSaveKeepsOldFile() {
    QFETCH(QString, how);
    Workbench w;
    w.window->Form_Load();
    w.messages.clear();
    w.window->SaveRecordsetFile(makeRecordset("Viejo", 3, 5), QStringLiteral("RecEnc.xml"));
    const QByteArray old = contents(w.path("RecEnc.xml"));
    // The helper returns empty bytes on failure, so without this check the later comparison could
    // pass on two unreadable files.
    QVERIFY(!old.isEmpty());
    // 8000 values of at least four characters each, far beyond the 4096 bytes that the size limit
    // allows.
    const auto big = makeRecordset("Nuevo", 4, 2000);

    if (how == QLatin1String("chmod")) {
        if (geteuid() == 0)
            QSKIP("root writes into a write-protected folder; the file size limit row covers it");
        QFile::setPermissions(w.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        w.window->SaveRecordsetFile(big, QStringLiteral("RecEnc.xml"));
        // Restored before anything is compared, because a failed comparison returns at once and
        // the temporary folder could not be emptied.
        QFile::setPermissions(w.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        // Writes past the limit fail (EFBIG) for root too; the signal that they raise is ignored.
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        // Just the soft limit is lowered. The hard one stays, so the process may raise the limit
        // again afterwards.
        small.rlim_cur = 4096;
        // As the workbench's start-up sets it.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_DFL);
        process::ignoreFileSizeSignal();
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        w.window->SaveRecordsetFile(big, QStringLiteral("RecEnc.xml"));
        // The limit applies to the whole process, so it is lifted before the checks, which may
        // return early and would leave it to the tests that follow.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    QCOMPARE(w.messages, QStringList{QStringLiteral("Error al grabar RecEnc.xml")});
    // The old file must survive byte for byte, and nothing half-written may remain beside it.
    QCOMPARE(contents(w.path("RecEnc.xml")), old);
    QStringList others = QDir(w.dir.path()).entryList(QDir::Files | QDir::Hidden);
    others.removeAll(QStringLiteral("RecEnc.xml"));
    QCOMPARE(others, QStringList());
}

// A data file that is a symbolic link: the save replaces the link by the new file in the data
// folder and never writes where the link points.
void TestFileStore::saveReplacesALink_data() {
    QTest::addColumn<QString>("target"); // where the link points: "outside", "inside", "nowhere"
    QTest::addColumn<bool>("sizeLimit"); // the save fails on the file-size limit
    // Each of the three targets is tried with a save that succeeds and one that fails, six rows in
    // all.
    for (const char* target : {"outside", "inside", "nowhere"}) {
        QTest::addRow("link to a file %s", target) << target << false;
        QTest::addRow("link to a file %s, save fails", target) << target << true;
    }
}

void TestFileStore::saveReplacesALink() {
    QFETCH(QString, target);
    QFETCH(bool, sizeLimit);
    Workbench w;
    w.window->Form_Load();
    w.messages.clear();
    QTemporaryDir elsewhere;
    // The target is in the data folder itself for "inside" and in another folder otherwise. For
    // "nowhere" the path is never created, so the link dangles.
    const QString pointedAt = target == QLatin1String("inside")
                                  ? w.path(QStringLiteral("Copia.xml"))
                                  : elsewhere.filePath(QStringLiteral("ajeno.xml"));
    // A known content that no record set would have, compared at the end to prove that the target
    // was not written.
    const QByteArray foreign("no es del workbench");
    if (target != QLatin1String("nowhere")) {
        QFile file(pointedAt);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(foreign);
    }
    const QString link = w.path(QStringLiteral("RecEnc.xml"));
    // The first argument is what the link points at, the second the link itself. The target need
    // not exist.
    QVERIFY(QFile::link(pointedAt, link));
    // 2000 rows exceed the size limit of 4096 bytes and make the save fail; 2 rows are enough for
    // one that succeeds.
    const auto recordset = makeRecordset("Nuevo", 4, sizeLimit ? 2000 : 2);

    if (sizeLimit) {
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 4096;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_DFL);
        process::ignoreFileSizeSignal();
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        w.window->SaveRecordsetFile(recordset, QStringLiteral("RecEnc.xml"));
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(w.messages, QStringList{QStringLiteral("Error al grabar RecEnc.xml")});
        QVERIFY(QFileInfo(link).isSymLink()); // left as it was
    } else {
        w.window->SaveRecordsetFile(recordset, QStringLiteral("RecEnc.xml"));
        QCOMPARE(w.messages, QStringList());
        // The name now belongs to a regular file, and reading it back gives the two new rows.
        QVERIFY(!QFileInfo(link).isSymLink());
        const auto reopened = w.window->OpenRecordsetFile(QStringLiteral("RecEnc.xml"));
        QVERIFY(reopened);
        QCOMPARE(reopened->RecordCount(), 2);
        // The mode of any new file, not the owner-only mode of a temporary one.
        const mode_t mask = umask(0);
        umask(mask);
        // With a mask of 022 the bit for reading by others is clear, so the new file must be
        // readable by them; with 077 it must not be.
        QCOMPARE(bool(QFileInfo(link).permissions() & QFile::ReadOther), !(mask & S_IROTH));
    }
    // What the link pointed at is untouched, and nothing was made where it pointed.
    if (target == QLatin1String("nowhere"))
        QVERIFY(!QFileInfo::exists(pointedAt));
    else
        QCOMPARE(contents(pointedAt), foreign);
    // Qt lists links to missing files only with the System filter, so without it a stray dangling
    // link would go unseen.
    QStringList others = QDir(w.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    others.removeAll(QStringLiteral("RecEnc.xml"));
    // Present only in the rows where the link points inside the data folder.
    others.removeAll(QStringLiteral("Copia.xml"));
    QCOMPARE(others, QStringList());
}

// Saving no record set must neither overwrite a file that exists nor create one that does not, and
// it gives no message.
void TestFileStore::saveOfNoneDoesNothing() {
    Workbench w;
    w.window->Form_Load();
    w.messages.clear();
    w.window->SaveRecordsetFile(makeRecordset("A", 1, 1), QStringLiteral("Result.xml"));
    const QByteArray before = contents(w.path("Result.xml"));
    w.window->SaveRecordsetFile(nullptr, QStringLiteral("Result.xml"));
    w.window->SaveRecordsetFile(nullptr, QStringLiteral("RecRen.xml"));
    QCOMPARE(w.messages, QStringList());
    QCOMPARE(contents(w.path("Result.xml")), before);
    QVERIFY(!QFileInfo::exists(w.path("RecRen.xml")));
}

// The grid follows its data control through three states: a set with rows, a set with columns but
// no rows, and none, which takes the columns away too.
void TestFileStore::placingNoneAndEmpty() {
    Workbench w;
    w.window->AdodcFonEnc->setRecordset(makeRecordset("C", 3, 4));
    QCOMPARE(w.window->DGrFonEnc->model()->rowCount(), 4);
    w.window->AdodcFonEnc->setRecordset(makeRecordset("C", 2, 0));
    QCOMPARE(w.window->DGrFonEnc->model()->columnCount(), 2);
    QCOMPARE(w.window->DGrFonEnc->model()->rowCount(), 0);
    w.window->AdodcFonEnc->setRecordset(nullptr);
    QCOMPARE(w.window->DGrFonEnc->model()->columnCount(), 0);
    QCOMPARE(w.window->DGrFonEnc->model()->rowCount(), 0);
}

void TestFileStore::sharedReferenceChangesShow() {
    Workbench w;
    w.window->AdodcRecRen->setRecordset(makeRecordset("R", 2, 3000));
    // A procedure replaces the rows through its own reference, as the load command does.
    auto held = w.window->AdodcRecRen->Recordset();
    // The 3000 deletions and the 2 additions go through a second reference and outside a batch, so
    // the grid's model learns of them only through the record set.
    held->MoveFirst();
    while (!held->isEOF()) {
        held->Delete();
        held->MoveNext();
    }
    for (int i = 0; i < 2; ++i) {
        held->AddNew();
        held->Fields(0).setValue(QStringLiteral("nuevo %1").arg(i));
    }
    QAbstractItemModel* model = w.window->DGrRecRen->model();
    // The row count catches up on a later turn of the event loop, hence the wait.
    QTRY_COMPARE(model->rowCount(), 2);
    QCOMPARE(model->data(model->index(1, 0)).toString(), QStringLiteral("nuevo 1"));
}

// Next on the last row adds a row in the four input grids, but not in the result grid.
void TestFileStore::nextOnLastRow() {
    Workbench w;
    w.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    widgets::DataControl* all[] = {w.window->AdodcRecEnc, w.window->AdodcRecRen,
                                   w.window->AdodcFonEnc, w.window->AdodcFonRen,
                                   w.window->AdodcResult};
    for (int i = 0; i < 5; ++i) {
        // The button must be on the visible tab to receive a mouse click.
        w.window->SSTabRecibos->setCurrentIndex(i);
        auto rs = makeRecordset("N", 2, 2);
        all[i]->setRecordset(rs);
        rs->MoveLast();
        QTest::mouseClick(all[i]->findChild<QToolButton*>(QStringLiteral("next")), Qt::LeftButton);
        const bool input = i < 4;
        // Index 4 is the result, which keeps its 2 rows; the inputs go from 2 to 3. In both cases
        // the current row is then the last one, index 2 or 1.
        QCOMPARE(rs->RecordCount(), input ? 3 : 2);
        QCOMPARE(rs->currentIndex(), rs->RecordCount() - 1);
        QCOMPARE(all[i]->grid()->model()->rowCount(), rs->RecordCount());
    }
}

void TestFileStore::refusedValueInCell() {
    Workbench w;
    w.window->show();
    // The editor is found below as the widget with the focus, which requires an active window.
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    auto rs = ado::Recordset::create();
    rs->appendField(makeField("Importe", ado::DataType::adCurrency, 8));
    rs->open();
    rs->AddNew();
    // Currency is stored in units of a ten-thousandth: 150000 units are 15, edited as 15 and shown
    // as 15,00.
    rs->Fields(0).setValue(ado::Currency{150000});
    w.window->AdodcRecEnc->setRecordset(rs);

    QTableView* grid = w.window->DGrRecEnc;
    const QModelIndex cell = grid->model()->index(0, 0);
    grid->setFocus();
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("15"));
    editor->setText(QStringLiteral("quince"));
    // Return makes the grid commit the text. The model refuses it, and the message may follow on a
    // later turn of the event loop.
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(w.messages.size(), 1);
    QCOMPARE(w.messages[0],
             QStringLiteral("El valor \"quince\" no es válido para el campo \"Importe\" (importe "
                            "con hasta 4 decimales, por ejemplo 1.500,50)."));
    // The refused text leaves both the stored value and the displayed one as they were.
    QCOMPARE(rs->valueAt(0, 0).toCurrency().units, 150000);
    QCOMPARE(grid->model()->data(cell).toString(), QStringLiteral("15,00"));

    // The same cell can be edited again after a refusal.
    grid->edit(cell);
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->setText(QStringLiteral("1.500,25"));
    QTest::keyClick(editor, Qt::Key_Return);
    // 1500.25 times 10000 makes 15002500 units. The count below shows that a good value adds no
    // message.
    QTRY_COMPARE(rs->valueAt(0, 0).toCurrency().units, 15002500);
    QCOMPARE(w.messages.size(), 1);
}

// Saving and loading a file of several megabytes shows a modal progress dialog that moves on as
// the writer and the reader report; a small file shows none.
void TestFileStore::largeFilesShowProgress() {
    Workbench w;
    w.window->Form_Load();
    w.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.messages.clear();
    const auto big = makeRecordset("Grande", 4, 80000);

    struct Seen {
        QString label;
        QList<int> values;
        bool modal = false;
    };
    Seen seen;
    QTimer watch;
    // An interval of 0 fires on each turn of the event loop. The save blocks this function, so the
    // timer can look at the dialog only while the save lets events be processed.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen.label = dialog->labelText();
        seen.modal = dialog->isModal();
        // Records a value only when it differs from the last, so the list shows the steps and not
        // how often the timer fired.
        if (seen.values.isEmpty() || seen.values.back() != dialog->value())
            seen.values << dialog->value();
    });
    watch.start();

    w.window->SaveRecordsetFile(big, QStringLiteral("RecEnc.xml"));
    // Confirms that the file reaches the size from which the dialog is expected; otherwise the
    // checks below would test nothing.
    QVERIFY(QFileInfo(w.path("RecEnc.xml")).size() >= window::longWorkBytes);
    QCOMPARE(seen.label, QStringLiteral("Guardando RecEnc.xml..."));
    QVERIFY(seen.modal);
    // Three different readings at least prove that the bar moves, and the sorted order that it
    // never goes back.
    QVERIFY2(seen.values.size() >= 3, qPrintable(QString::number(seen.values.size())));
    QVERIFY(std::is_sorted(seen.values.begin(), seen.values.end()));
    // The dialog must be gone by the time the call returns.
    QVERIFY(!QApplication::activeModalWidget());

    // The timer's lambda holds this object by reference, so clearing it starts a new recording
    // without another connection.
    seen = {};
    const auto loaded = w.window->OpenRecordsetFile(QStringLiteral("RecEnc.xml"));
    QVERIFY(loaded);
    QCOMPARE(loaded->RecordCount(), 80000);
    QCOMPARE(seen.label, QStringLiteral("Cargando RecEnc.xml..."));
    QVERIFY2(seen.values.size() >= 3, qPrintable(QString::number(seen.values.size())));
    QVERIFY(std::is_sorted(seen.values.begin(), seen.values.end()));
    QVERIFY(!QApplication::activeModalWidget());

    // The load command shows the file's reading, then the copying of its rows into the grid's.
    w.window->AdodcRecEnc->setRecordset(makeRecordset("Grande", 4, 0));
    QStringList labels;
    // A second listener on the same timer. It keeps each label once, in order of appearance, so
    // the comparison also proves that reading comes before copying.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()))
            if (!labels.contains(dialog->labelText()))
                labels << dialog->labelText();
    });
    w.window->CmdLoadData_Click();
    QCOMPARE(labels, (QStringList{QStringLiteral("Cargando RecEnc.xml..."),
                                  QStringLiteral("Copiando las filas de RecEnc.xml...")}));
    QCOMPARE(w.window->AdodcRecEnc->Recordset()->RecordCount(), 80000);
    w.messages.clear(); // the other three data files do not exist

    // Small files: an empty label afterwards means that the timer never met a dialog, in the save
    // or in the load.
    seen = {};
    w.window->SaveRecordsetFile(makeRecordset("Chico", 2, 10), QStringLiteral("RecRen.xml"));
    QVERIFY(w.window->OpenRecordsetFile(QStringLiteral("RecRen.xml")));
    QVERIFY(seen.label.isEmpty());
    QCOMPARE(w.messages, QStringList());
}

// A command shows the busy cursor while it runs, and the ordinary one while a message waits for
// the operator.
void TestFileStore::busyCursorWhileACommandRuns() {
    Workbench w;
    QList<int> shapes;
    // Takes the place of the handler set by the Workbench. It notes the shape of the override
    // cursor at the moment of each message, or -1 if there is none.
    w.window->setMessageHandler([&](const QString&) {
        shapes << (QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape())
                                                  : -1);
    });
    w.window->Form_Load(); // four messages outside any command: no cursor of our own
    QCOMPARE(shapes, (QList<int>{-1, -1, -1, -1}));
    shapes.clear();
    // No result to save: a message, over the busy cursor that the command set.
    w.window->Command1->click();
    // The arrow is itself an override cursor, so the value is not -1: while the message is up it
    // covers the busy one.
    QCOMPARE(shapes, QList<int>{int(Qt::ArrowCursor)});
    // The command must undo each cursor it set. One left on the stack would stay on screen after
    // the command.
    QVERIFY(!QApplication::overrideCursor());
}

// Provides a QApplication, which the windows, focus and cursors used here need.
QTEST_MAIN(TestFileStore)
#include "tst_filestore.moc"
