// The window's logon, logoff, work-area gate and closing, driven through its buttons and keys with
// scripted session and receipt components.

#include "../receipts/ScriptedRecibos.h"
#include "FieldBuilders.h"
#include "MessageBoxAnswers.h"
#include "ScriptedLogOn.h"

#include "ado/Recordset.h"
#include "widgets/DataControl.h"
#include "window/frmRecibos.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <array>
#include <memory>

using namespace sessiontest;
using receipts::testing::makeRecordset;
using receipts::testing::RecibosScript;
using receipts::testing::ScriptedRecibosProvider;

namespace {

// The order is part of the tests: missingStructureMessages() expects the messages in it, and
// MakeCalls and inputStructures() list their four entries in the same order.
const std::array<QString, 4> StructureFiles = {
    QStringLiteral("RecEnc_Str.xml"), QStringLiteral("RecRen_Str.xml"),
    QStringLiteral("FonEnc_Str.xml"), QStringLiteral("FonRen_Str.xml")};

// Compared as a whole with the calls the receipt component recorded, so a rebuild has to make
// these four calls, in this order and with no other in between.
const QStringList MakeCalls = {
    QStringLiteral("Make_FacEncabezado"), QStringLiteral("Make_FacRenglones"),
    QStringLiteral("Make_FondosEncabezado"), QStringLiteral("Make_FondosRenglones")};

// Gives each file the same two fields and no rows. Campo, at index 0, is what the Reloaded case of
// logOn() looks for; Numero, at index 1, is the column that OpenWorkbench::edit() types into.
void writeStructureFiles(const QString& folder) {
    for (const QString& name : StructureFiles) {
        auto recordset = ado::Recordset::create();
        recordset->appendField(
            support::field(QStringLiteral("Campo"), ado::DataType::adVarWChar, 10, 0));
        recordset->appendField(support::field(QStringLiteral("Numero"), ado::DataType::adInteger));
        // The fields have to be appended before this call: a record set built by hand takes its
        // structure while it is closed and its rows once it is open.
        recordset->open();
        recordset->Save(folder + QLatin1Char('/') + name, 1);
    }
}

// The folder itself stays, so a later logon finds the path but none of the files.
void removeStructureFiles(const QString& folder) {
    for (const QString& name : StructureFiles)
        QFile::remove(folder + QLatin1Char('/') + name);
}

// {dir} stands for the folder because the rows of a table are built before the test function
// creates its temporary folder. withFolder() puts the real path in.
QStringList missingStructureMessages() {
    QStringList messages;
    for (const QString& name : StructureFiles)
        messages << QStringLiteral("msg No existe {dir}/") + name;
    return messages;
}

// Logs each change of the work area's enabled state: one entry per run of the gate.
class EnabledWatcher : public QObject {
public:
    // The watcher keeps a plain pointer and a reference, so the widget and the log must outlive
    // it. The tests declare it after the window, which destroys it first; QObject then removes the
    // filter by itself.
    EnabledWatcher(QWidget* widget, EventLog& log)
        : widget_(widget)
        , log_(log) {
        widget->installEventFilter(this);
    }

protected:
    // QWidget sends EnabledChange after the state has changed, so isEnabled() already gives the
    // new one. Enabling an enabled widget sends no event, and therefore a refused logon from a
    // closed session leaves no "Frame2" entry.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::EnabledChange)
            log_.add(widget_->isEnabled() ? QStringLiteral("Frame2 on")
                                          : QStringLiteral("Frame2 off"));
        // False lets the event go on to the widget, which still has to handle it.
        return false;
    }

private:
    QWidget* widget_;
    EventLog& log_;
};

// Entries with a '*' match as wildcards (for texts that another layer words).
void compareLog(const QStringList& actual, const QStringList& expected) {
    // Unequal sizes keep the loop from running at all, so the index is valid in both lists.
    bool same = actual.size() == expected.size();
    for (qsizetype i = 0; same && i < actual.size(); ++i) {
        if (expected[i].contains(QLatin1Char('*'))) {
            QStringList parts = expected[i].split(QLatin1Char('*'));
            // Only '*' is special in an expected entry. "msg Error al instanciar IComprobantes
            // (*)" splits into the text up to "(" and the text ")"; both are escaped, so the
            // brackets match as characters, and are then joined with ".*".
            for (QString& part : parts)
                part = QRegularExpression::escape(part);
            // Anchored at both ends, so an entry with text before or after the expected one does
            // not match.
            const QRegularExpression pattern(
                QRegularExpression::anchoredPattern(parts.join(QStringLiteral(".*"))));
            same = pattern.match(actual[i]).hasMatch();
        } else {
            same = actual[i] == expected[i];
        }
    }
    // QFAIL returns from this function only. A caller that must not go on after a difference has
    // to ask QTest::currentTestFailed(), as logOn() does.
    if (!same)
        QFAIL(qPrintable(
            QStringLiteral("event log differs.\n   actual: %1\n expected: %2")
                .arg(actual.join(QStringLiteral(" | ")), expected.join(QStringLiteral(" | ")))));
}

// Works on its own copy of the list, which leaves the fetched row as it was. Entries without {dir}
// pass through unchanged.
QStringList withFolder(QStringList entries, const QString& folder) {
    for (QString& entry : entries)
        entry.replace(QStringLiteral("{dir}"), folder);
    return entries;
}

// The copies share ownership, so the old record sets stay alive while a test compares. A new one
// can then not turn up at an old address and pass for the same object. Comparing two of these
// arrays compares pointers, not contents.
std::array<std::shared_ptr<ado::Recordset>, 4> inputStructures(const frmRecibos& window) {
    return {window.AdodcRecEnc->Recordset(), window.AdodcRecRen->Recordset(),
            window.AdodcFonEnc->Recordset(), window.AdodcFonRen->Recordset()};
}

// What became of the four input data sources: as they were, new record sets from the structure
// files, the receipt component's new structures, or none (files missing and no rebuild).
enum class Structures { Unchanged, Reloaded, Rebuilt, Missing };

// The rows use this with com::False and also with 1, and expect a refusal both times: a result
// that is merely not zero does not count as acceptance.
LogOnAnswer refused(com::Boolean result, const QString& message) {
    LogOnAnswer answer;
    answer.result = result;
    answer.logonMessage = message;
    return answer;
}

// The window shown and active on a data folder with the structure files, its messages and
// questions in the event log ("msg ...", "ask ..."), each question answered with `answer`, a
// session open (object 1) and one row typed into the receipt header: Numero 7. The row is not
// saved yet.
struct OpenWorkbench {
    // Members are built in this order and destroyed in reverse. The log must exist before the
    // provider that takes it, and the folder and the log must still be there while the window is
    // destroyed. The handlers capture this, so the object has to stay at its address.
    QTemporaryDir dir;
    std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
    // Bound to the object that events owns, so it needs events to be initialised first.
    EventLog& log = *events;
    std::shared_ptr<ScriptedLogOnProvider> logOnProvider =
        std::make_shared<ScriptedLogOnProvider>(events);
    std::shared_ptr<RecibosScript> recibos = std::make_shared<RecibosScript>();
    std::unique_ptr<frmRecibos> window;
    // Taken once, after the logon in the constructor. A later logon, load or rebuild gives the
    // window another record set, while this one still holds the row typed at the start.
    std::shared_ptr<ado::Recordset> header;
    bool answer = true;

    // The order of the steps matters: files and providers before the window needs them, handlers
    // before anything can report, the logon before the row is typed.
    OpenWorkbench() {
        writeStructureFiles(dir.path());
        com::registerProvider(logOnProvider);
        com::registerProvider(std::make_shared<ScriptedRecibosProvider>(recibos));
        window = std::make_unique<frmRecibos>(dir.path());
        // With a handler set, messages go into the log. A real box would be modal and would hold
        // up the test.
        window->setMessageHandler(
            [this](const QString& text) { log.add(QStringLiteral("msg ") + text); });
        window->setQuestionHandler([this](const QString& text) {
            log.add(QStringLiteral("ask ") + text);
            return answer;
        });
        window->Form_Load();
        window->show();
        QApplication::setActiveWindow(window.get());
        // The provider's script is empty here, so object 1 takes the default answer and accepts.
        window->CmdLogueo->click();
        // Fetched only now because the accepted logon has just replaced the record sets that
        // Form_Load had read; a pointer taken earlier would lead to the wrong one.
        header = window->AdodcRecEnc->Recordset();
        header->AddNew();
        header->Fields(QStringLiteral("Numero")).setValue(ado::FieldValue(std::int64_t{7}));
        QCoreApplication::processEvents(); // the grid shows the row
        // Drops the entries of the logon, so that a test sees only what it causes itself. A new
        // logon afterwards shows up as object 2.
        log.entries.clear();
    }

    // Opens the editor of the typed row's Numero cell and types `text` into it.
    QLineEdit* edit(const QString& text) const {
        QTableView* grid = window->DGrRecEnc;
        // The grid lies on the first tab and can take the focus only while that tab is shown.
        window->SSTabRecibos->setCurrentIndex(0);
        grid->setFocus();
        // Row 0 is the typed row and column 1 the second field, Numero.
        const QModelIndex cell = grid->model()->index(0, 1);
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        // An open editor holds the focus. If the focus widget is no line edit, the result is null,
        // which the callers check with QVERIFY.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // The text is only in the editor now. The record set still holds 7 until something commits
        // it, and that step is what the tests are about.
        if (editor)
            editor->setText(text);
        return editor;
    }
};

// Reads the first row only. No record set, no rows and a null value all give -1, which none of the
// tests types or sets as a number.
qint64 numero(const std::shared_ptr<ado::Recordset>& recordset) {
    if (!recordset || recordset->RecordCount() == 0)
        return -1;
    const ado::FieldValue value = recordset->valueAt(0, recordset->fieldIndex("Numero"));
    return value.isNull() ? -1 : value.toInt64();
}

} // namespace

// Lets QTest store the enum in a table column. The macro has to stand at global scope, outside the
// namespace above.
Q_DECLARE_METATYPE(Structures)

class SessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The provider registry is shared by the whole process. Clearing it before each row keeps a
    // component registered by an earlier row from answering in this one.
    void init() { com::clearProviders(); }
    void cleanup() {
        com::clearProviders();
        // By now the locals of the test function are destroyed, its window among them. A top-level
        // widget that is still there, such as a message box, would disturb the next row.
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void startsWithoutSession();
    void logOn_data();
    void logOn();
    void closeWindow_data();
    void closeWindow();
    void commandsCommitTheOpenEditor_data();
    void commandsCommitTheOpenEditor();
    void refusedValueSurvivesTheCommandsMessageBox_data();
    void refusedValueSurvivesTheCommandsMessageBox();
    void unsavedRowsAsk_data();
    void unsavedRowsAsk();
    void inputDuringACommandIsDropped();
    void enteringAgainAsks();
};

void SessionTest::startsWithoutSession() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeStructureFiles(dir.path());
    const auto events = std::make_shared<EventLog>();
    EventLog& log = *events;
    auto logOnProvider = std::make_shared<ScriptedLogOnProvider>(events);
    // Registered although no logon is expected: if loading the form created a session object,
    // "create 1" would be in the log, and the check at the end would fail.
    com::registerProvider(logOnProvider);

    frmRecibos window(dir.path());
    window.setMessageHandler([&](const QString& text) { log.add(QStringLiteral("msg ") + text); });
    window.Form_Load();

    QVERIFY(!window.Session);
    QVERIFY(!window.Frame2->isEnabled());
    // The structures are loaded from the files even though nobody has logged on; only the work
    // area waits for a session.
    QVERIFY(window.AdodcRecEnc->Recordset());
    // The logon area, "&Cancelar" and "Salvar &Resultado" stay usable without a session.
    QVERIFY(window.Frame1->isEnabled());
    QVERIFY(window.CmdLogueo->isEnabled());
    QVERIFY(window.CmdCancelar->isEnabled());
    QVERIFY(window.Command1->isEnabled());
    QVERIFY(log.entries.isEmpty());
}

// Expected logs are put together from the pieces below, so a row reads as a sequence of phases.
// Structures tells what must have become of the input record sets, which the log alone does not
// show.
void SessionTest::logOn_data() {
    QTest::addColumn<bool>("sessionOpen");       // a session is open before the attempt
    QTest::addColumn<QString>("oldLogOffError"); // the open session's LogOff raises this
    QTest::addColumn<bool>("filesPresent");      // the four structure files exist
    QTest::addColumn<bool>("logOnComponent");    // the session component is registered
    QTest::addColumn<bool>("receiptComponent");  // the receipt component is registered
    QTest::addColumn<QStringList>("texts");      // user, password, company
    QTest::addColumn<LogOnAnswer>("answer");     // how the new object answers
    QTest::addColumn<QStringList>("expectedLog");
    QTest::addColumn<bool>("sessionAfter");
    QTest::addColumn<Structures>("structures");

    // The blanks and the tab around the texts are on purpose: trimming any of them on the way to
    // the component would make the comparison of the arguments fail.
    const QStringList texts = {QStringLiteral(" Ana "), QStringLiteral("cl4ve secreta "),
                               QStringLiteral("\tEMPRESA")};
    const QString none;
    const QStringList newFromClosed = {QStringLiteral("create 1"), QStringLiteral("LogOnUser 1")};
    // The old session is ended completely, with its object released and the work area off, before
    // object 2 is created. Every row that starts from an open session begins with these three
    // entries.
    const QStringList endOld = {QStringLiteral("LogOff 1"), QStringLiteral("release 1"),
                                QStringLiteral("Frame2 off")};
    const QStringList newFromOpen = {QStringLiteral("create 2"), QStringLiteral("LogOnUser 2")};
    // An object that refused is still told to log off and is released before the message appears.
    const QStringList refusedFromClosed = {QStringLiteral("LogOff 1"), QStringLiteral("release 1")};
    const QStringList refusedFromOpen = {QStringLiteral("LogOff 2"), QStringLiteral("release 2")};
    const QStringList on = {QStringLiteral("Frame2 on")};
    const QStringList rebuild = missingStructureMessages();

    // From no session.
    QTest::newRow("closed, accepted, structures reloaded")
        << false << none << true << true << true << texts << LogOnAnswer{} << newFromClosed + on
        << true << Structures::Reloaded;
    // Without the files the work area is still enabled first; the four messages about missing
    // files follow, and then the component's structures take their place.
    QTest::newRow("closed, accepted, structures rebuilt")
        << false << none << false << true << true << texts << LogOnAnswer{}
        << newFromClosed + on + rebuild << true << Structures::Rebuilt;
    QTest::newRow("closed, refused with a reason")
        << false << none << true << true << true << texts
        << refused(com::False, QStringLiteral("Usuario o contraseña incorrectos."))
        << newFromClosed + refusedFromClosed +
               QStringList{
                   QStringLiteral("msg No se pudo Loguear. Usuario o contraseña incorrectos.")}
        << false << Structures::Unchanged;
    // The result 1 differs from the value of com::True, and the row expects it to be handled like
    // com::False.
    QTest::newRow("closed, result 1 is refused")
        << false << none << true << true << true << texts << refused(1, QStringLiteral("uno"))
        << newFromClosed + refusedFromClosed +
               QStringList{QStringLiteral("msg No se pudo Loguear. uno")}
        << false << Structures::Unchanged;
    QTest::newRow("closed, refused with an empty logon message")
        << false << none << true << true << true << texts << refused(com::False, QString())
        << newFromClosed + refusedFromClosed +
               QStringList{QStringLiteral("msg No se pudo Loguear. ")}
        << false << Structures::Unchanged;
    // Three null texts: the component is asked all the same and decides by itself, and its
    // acceptance opens the session.
    QTest::newRow("closed, empty texts reach the component")
        << false << none << true << true << true << QStringList{QString(), QString(), QString()}
        << LogOnAnswer{} << newFromClosed + on << true << Structures::Reloaded;
    // Neither the files nor the receipt component are there. The logon itself was accepted, so the
    // session and the work area stay, but the four data sources end up with no record set. The
    // wildcard covers the reason, which comes from the component layer.
    QTest::newRow("closed, accepted, rebuild fails: the session stays open")
        << false << none << false << true << false << texts << LogOnAnswer{}
        << newFromClosed + on + missingStructureMessages() +
               QStringList{QStringLiteral("msg Error al instanciar IComprobantes (*)")}
        << true << Structures::Missing;

    // From an open session (object 1, opened with the structure files in place).
    QTest::newRow("open, accepted, structures reloaded")
        << true << none << true << true << true << texts << LogOnAnswer{}
        << endOld + newFromOpen + on << true << Structures::Reloaded;
    QTest::newRow("open, accepted, structures rebuilt")
        << true << none << false << true << true << texts << LogOnAnswer{}
        << endOld + newFromOpen + on + rebuild << true << Structures::Rebuilt;
    // The old session is not brought back after a refusal: it ended before the new attempt, so no
    // session is left. The input record sets stay as they were.
    QTest::newRow("open, refused")
        << true << none << true << true << true << texts
        << refused(com::False, QStringLiteral("Sin licencia."))
        << endOld + newFromOpen + refusedFromOpen +
               QStringList{QStringLiteral("msg No se pudo Loguear. Sin licencia.")}
        << false << Structures::Unchanged;
    QTest::newRow("open, result 1 is refused")
        << true << none << true << true << true << texts << refused(1, QString())
        << endOld + newFromOpen + refusedFromOpen +
               QStringList{QStringLiteral("msg No se pudo Loguear. ")}
        << false << Structures::Unchanged;

    // Components that fail with an error instead of an answer.
    LogOnAnswer raisesCom;
    raisesCom.logOnError = QStringLiteral("Servidor caído.");
    LogOnAnswer raisesStd;
    raisesStd.logOnStdError = QStringLiteral("fallo interno");
    LogOnAnswer refusedThenLogOffRaises = refused(com::False, QStringLiteral("Clave vencida."));
    refusedThenLogOffRaises.logOffError = QStringLiteral("Sesión desconocida.");
    LogOnAnswer foreign;
    foreign.noInterface = true;

    // Nothing is created, so the log holds the message only. The wildcards leave the wording open
    // but insist on the class identifier.
    QTest::newRow("closed, no session component")
        << false << none << true << false << true << texts << LogOnAnswer{}
        << QStringList{QStringLiteral("msg No se pudo Loguear. *Kelmor_GV.LogOn*")} << false
        << Structures::Unchanged;
    // The old session is given up before the component is looked for, so a missing component costs
    // the operator the open session as well.
    QTest::newRow("open, the session component is gone")
        << true << none << true << false << true << texts << LogOnAnswer{}
        << endOld + QStringList{QStringLiteral("msg No se pudo Loguear. *Kelmor_GV.LogOn*")}
        << false << Structures::Unchanged;
    // Without the interface there is nothing to call LogOnUser or LogOff on, so the object is only
    // created and released.
    QTest::newRow("closed, object without the session interface")
        << false << none << true << true << true << texts << foreign
        << QStringList{QStringLiteral("create 1"), QStringLiteral("release 1"),
                       QStringLiteral("msg No se pudo Loguear. *LogOn*")}
        << false << Structures::Unchanged;
    // An error in LogOnUser is treated like a refusal: the object is still logged off and
    // released, and the error's text takes the place of the logon message.
    QTest::newRow("closed, LogOnUser raises a component error")
        << false << none << true << true << true << texts << raisesCom
        << newFromClosed + refusedFromClosed +
               QStringList{QStringLiteral("msg No se pudo Loguear. Servidor caído.")}
        << false << Structures::Unchanged;
    QTest::newRow("open, LogOnUser raises another error")
        << true << none << true << true << true << texts << raisesStd
        << endOld + newFromOpen + refusedFromOpen +
               QStringList{QStringLiteral("msg No se pudo Loguear. fallo interno")}
        << false << Structures::Unchanged;
    LogOnAnswer throwsOther;
    throwsOther.logOnThrowsOther = true;
    throwsOther.logOffThrowsOther = true;
    // Both calls throw the number 42, which a handler for std::exception does not catch. One
    // message with a general text is expected, not one for each failure.
    QTest::newRow("closed, LogOnUser and LogOff throw no exception class")
        << false << none << true << true << true << texts << throwsOther
        << newFromClosed + refusedFromClosed +
               QStringList{QStringLiteral("msg No se pudo Loguear. Error desconocido.")}
        << false << Structures::Unchanged;
    // Only the reason of the refusal is told. The second error, raised while clearing up, must not
    // appear or replace it.
    QTest::newRow("closed, refused and its LogOff raises")
        << false << none << true << true << true << texts << refusedThenLogOffRaises
        << newFromClosed + refusedFromClosed +
               QStringList{QStringLiteral("msg No se pudo Loguear. Clave vencida.")}
        << false << Structures::Unchanged;
    // A failing LogOff does not keep the old session: the object is released and the gate closed
    // before the message, and the new logon goes ahead.
    QTest::newRow("open, the old LogOff raises, new logon accepted")
        << true << QStringLiteral("Red caída.") << true << true << true << texts << LogOnAnswer{}
        << endOld + QStringList{QStringLiteral("msg No se pudo cerrar la sesión. Red caída.")} +
               newFromOpen + on
        << true << Structures::Reloaded;
}

void SessionTest::logOn() {
    // QFETCH finds the columns by name and type, so both must agree with logOn_data().
    QFETCH(bool, sessionOpen);
    QFETCH(QString, oldLogOffError);
    QFETCH(bool, filesPresent);
    QFETCH(bool, logOnComponent);
    QFETCH(bool, receiptComponent);
    QFETCH(QStringList, texts);
    QFETCH(LogOnAnswer, answer);
    QFETCH(QStringList, expectedLog);
    QFETCH(bool, sessionAfter);
    QFETCH(Structures, structures);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The files are written in every row, as Form_Load and a first logon need them. Rows without
    // files lose them further down.
    writeStructureFiles(dir.path());
    const auto events = std::make_shared<EventLog>();
    EventLog& log = *events;
    auto logOnProvider = std::make_shared<ScriptedLogOnProvider>(events);
    auto recibos = std::make_shared<RecibosScript>();
    auto receiptProvider = std::make_shared<ScriptedRecibosProvider>(recibos);
    com::registerProvider(logOnProvider);
    com::registerProvider(receiptProvider);

    frmRecibos window(dir.path());
    window.setMessageHandler([&](const QString& text) { log.add(QStringLiteral("msg ") + text); });
    window.Form_Load();
    // Installed after Form_Load, so that the state the form sets while loading is not logged.
    EnabledWatcher watcher(window.Frame2, log);

    // The provider numbers its objects from 1. If a first logon opens a session, that one is
    // object 1 and the attempt under test gets 2.
    const int newId = sessionOpen ? 2 : 1;
    if (sessionOpen) {
        LogOnAnswer old;
        old.logOffError = oldLogOffError;
        // Each created object takes the first answer left in the list. This one must be used up by
        // the click before the answer for the attempt under test is appended, or the two would be
        // swapped.
        logOnProvider->answers.append(old);
        window.CmdLogueo->click();
        QVERIFY(window.Session);
        QVERIFY(window.Frame2->isEnabled());
    }
    logOnProvider->answers.append(answer);
    // Components and files are taken away only now, because the first logon needed them.
    if (!logOnComponent)
        com::unregisterProvider(logOnProvider);
    if (!receiptComponent)
        com::unregisterProvider(receiptProvider);
    if (!filesPresent)
        removeStructureFiles(dir.path());

    window.TxtUser->setText(texts[0]);
    window.TxtPswd->setText(texts[1]);
    window.TxtCompany->setText(texts[2]);
    // Leaves the first tab on purpose; otherwise the later check that the window is back on tab 0
    // would hold without the logon doing anything.
    window.SSTabRecibos->setCurrentIndex(4);
    // Taken after the first logon, which replaced the record sets itself, so that any difference
    // comes from the click under test.
    const auto before = inputStructures(window);
    // Everything recorded so far belongs to the preparation. From here on, log and scripts hold
    // the second click only.
    log.entries.clear();
    log.calls.clear();
    recibos->calls.clear();
    recibos->sessions.clear();
    recibos->structuresLeft.clear();

    window.CmdLogueo->click();

    compareLog(log.entries, withFolder(expectedLog, dir.path()));
    // The failed comparison has returned only from compareLog(). Going on could read a call or a
    // session that does not exist.
    if (QTest::currentTestFailed())
        return;

    // The texts go in unaltered, with the client name and an empty logon message.
    if (logOnComponent && !answer.noInterface) {
        // Exactly one call is expected; this also guards first() against an empty list.
        QCOMPARE(log.calls.size(), 1);
        const LogOnArguments& call = log.calls.first();
        QCOMPARE(call.object, newId);
        QCOMPARE(call.userName, texts[0]);
        QCOMPARE(call.password, texts[1]);
        QCOMPARE(call.companyName, texts[2]);
        QCOMPARE(call.clientName, QStringLiteral("Demo Kelmor"));
        QVERIFY(call.messageOnEntry.isEmpty());
    }

    // The invariant: an open session exactly while the work area is enabled.
    QCOMPARE(bool(window.Session), sessionAfter);
    QCOMPARE(window.Frame2->isEnabled(), sessionAfter);
    if (sessionAfter)
        QCOMPARE(dynamic_cast<ScriptedLogOn*>(window.Session.get())->id(), newId);
    // The key button tells who is logged on where, exactly while a session is open.
    const QString state = QStringLiteral("Sesión abierta: %1 en %2").arg(texts[0], texts[2]);
    // The state uses the texts as typed. With " Ana " and "\tEMPRESA" the blanks and the tab are
    // in the tool tip too.
    QCOMPARE(window.CmdLogueo->toolTip(), sessionAfter ? state : QStringLiteral("Iniciar sesión"));
    QCOMPARE(window.CmdLogueo->accessibleDescription(), sessionAfter ? state : QString());
    QCOMPARE(window.CmdLogueo->accessibleName(), QStringLiteral("Iniciar sesión"));
    // Holds after a refusal as well, although the window was on tab 4 before the click.
    QCOMPARE(window.SSTabRecibos->currentIndex(), 0);
    // The logon boxes keep what the operator typed.
    QCOMPARE(window.TxtPswd->text(), texts[1]);

    const auto after = inputStructures(window);
    switch (structures) {
    case Structures::Unchanged:
        // Compares the four pointers, so even an equal copy of the old structures would fail.
        QVERIFY(after == before);
        break;
    case Structures::Missing:
        // The old record sets must not linger in the window when neither files nor component could
        // supply new ones.
        for (const auto& structure : after)
            QVERIFY(!structure);
        break;
    case Structures::Reloaded:
        for (std::size_t i = 0; i < after.size(); ++i) {
            // Three things are needed: a record set is there, it is not the old object, and it has
            // the field that writeStructureFiles() wrote.
            QVERIFY(after[i]);
            QVERIFY(after[i] != before[i]);
            QCOMPARE(after[i]->Fields(0).Name(), QStringLiteral("Campo"));
        }
        break;
    case Structures::Rebuilt:
        // Compared before the loop, since the loop reads one entry of the script per data source.
        QCOMPARE(recibos->structuresLeft.size(), after.size());
        for (std::size_t i = 0; i < after.size(); ++i)
            QCOMPARE(after[i], ado::toRecordset(recibos->structuresLeft[i]));
        // The rebuild ran with the new session object.
        for (const auto& seen : recibos->sessions)
            QCOMPARE(seen.get(), window.Session.get());
        break;
    }
    // Every receipt component object made is released again.
    QCOMPARE(recibos->alive(), 0);
    // In the Missing case the component was not registered, so there too the list of calls must be
    // empty.
    QCOMPARE(recibos->calls, structures == Structures::Rebuilt ? MakeCalls : QStringList());
}

// Three ways to close, each with four states of the session, give twelve rows. All ways must leave
// the same log, so none of them may skip the logoff.
void SessionTest::closeWindow_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("sessionOpen");
    QTest::addColumn<QString>("logOffError");
    QTest::addColumn<QStringList>("expectedLog");

    // No "Frame2 off" follows, unlike in the logon table: when the window closes, the work area is
    // left as it is.
    const QStringList ended = {QStringLiteral("LogOff 1"), QStringLiteral("release 1")};
    const QStringList ways = {QStringLiteral("Cancelar"), QStringLiteral("Escape"),
                              QStringLiteral("title bar")};
    for (const QString& how : ways) {
        QTest::addRow("%s without a session", qPrintable(how))
            << how << false << QString() << QStringList();
        QTest::addRow("%s with a session", qPrintable(how)) << how << true << QString() << ended;
        // A failing LogOff is told but does not keep the window open or the session alive;
        // closeWindow() checks both in every row.
        QTest::addRow("%s, LogOff raises", qPrintable(how))
            << how << true << QStringLiteral("Servidor caído.")
            << ended +
                   QStringList{QStringLiteral("msg No se pudo cerrar la sesión. Servidor caído.")};
        // "*" as the error: LogOff throws something that is no exception class.
        QTest::addRow("%s, LogOff throws no exception class", qPrintable(how))
            << how << true << QStringLiteral("*")
            << ended + QStringList{
                           QStringLiteral("msg No se pudo cerrar la sesión. Error desconocido.")};
    }
}

void SessionTest::closeWindow() {
    QFETCH(QString, how);
    QFETCH(bool, sessionOpen);
    QFETCH(QString, logOffError);
    QFETCH(QStringList, expectedLog);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeStructureFiles(dir.path());
    const auto events = std::make_shared<EventLog>();
    EventLog& log = *events;
    auto logOnProvider = std::make_shared<ScriptedLogOnProvider>(events);
    com::registerProvider(logOnProvider);
    com::registerProvider(
        std::make_shared<ScriptedRecibosProvider>(std::make_shared<RecibosScript>()));

    frmRecibos window(dir.path());
    window.setMessageHandler([&](const QString& text) { log.add(QStringLiteral("msg ") + text); });
    window.Form_Load();
    // The title bar case needs the native window behind windowHandle(), which exists once the
    // window is shown. The Escape case needs an active window for the focus.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));

    if (sessionOpen) {
        LogOnAnswer answer;
        // Turns the marker from the table into the flag of the script; other texts, the empty one
        // included, go in as the error text.
        if (logOffError == QLatin1String("*"))
            answer.logOffThrowsOther = true;
        else
            answer.logOffError = logOffError;
        logOnProvider->answers.append(answer);
        window.CmdLogueo->click();
        QVERIFY(window.Session);
    }
    // Installed after the logon, so its "Frame2 on" is not in the log. An entry from here on means
    // that closing touched the work area.
    EnabledWatcher watcher(window.Frame2, log);
    log.entries.clear();

    if (how == QLatin1String("Cancelar")) {
        window.CmdCancelar->click();
    } else if (how == QLatin1String("Escape")) {
        window.TxtUser->setFocus();
        QTest::keyClick(window.TxtUser, Qt::Key_Escape);
    } else {
        // What the window system sends when the operator closes the window by its title bar.
        QCloseEvent event;
        // Goes through the native window and not through close(), which takes the event along the
        // path a real request from the window system takes.
        QCoreApplication::sendEvent(window.windowHandle(), &event);
    }

    // LogOff once, the object released, the work area untouched, the window closed.
    compareLog(log.entries, expectedLog);
    QVERIFY(!window.Session);
    QVERIFY(!window.isVisible());
    // Closing once more finds no session left to end.
    QVERIFY(window.close());
    // The log must be the same as before, with a single "LogOff 1" although close() has now run
    // twice.
    compareLog(log.entries, expectedLog);
}

// Each command of the window x whatever starts it x the state of a cell editor in a grid. The
// command must find the typed value in the record set; a refused value stops it.
void SessionTest::commandsCommitTheOpenEditor_data() {
    // Twelve starters with three editor states each, and two rows for the keys Enter and Escape,
    // make 38 rows.
    QTest::addColumn<QString>("command"); // the button, or "close" for the title bar
    QTest::addColumn<QString>("how");     // "click", "Alt+<letter>", "Enter", "Escape", "close"
    QTest::addColumn<QString>("typed");   // typed into the open editor; none: no editor open

    const QList<QPair<QString, QString>> starters = {
        {"CmdLogueo", "click"},     {"CmdCancelar", "click"}, {"CmdCancelar", "Alt+C"},
        {"CmdMake", "click"},       {"CmdLoadData", "click"}, {"CmdLoadData", "Alt+D"},
        {"CmdSaveData", "click"},   {"CmdSaveData", "Alt+S"}, {"CmdIngRecibos", "click"},
        {"CmdIngRecibos", "Alt+I"}, {"Command1", "click"},    {"close", "close"},
    };
    for (const auto& [command, how] : starters) {
        QTest::addRow("%s by %s, no editor", qPrintable(command), qPrintable(how))
            << command << how << QString();
        // Numero is an integer field: 42 can be stored in it, while "abc" in the next row cannot
        // be converted and is refused.
        QTest::addRow("%s by %s, valid value", qPrintable(command), qPrintable(how))
            << command << how << QStringLiteral("42");
        QTest::addRow("%s by %s, refused value", qPrintable(command), qPrintable(how))
            << command << how << QStringLiteral("abc");
    }
    // With an editor open, Enter and Escape belong to the editor (see below).
    QTest::newRow("CmdLogueo by Enter") << "CmdLogueo"
                                        << "Enter" << QString();
    QTest::newRow("CmdCancelar by Escape") << "CmdCancelar"
                                           << "Escape" << QString();
}

void SessionTest::commandsCommitTheOpenEditor() {
    QFETCH(QString, command);
    QFETCH(QString, how);
    QFETCH(QString, typed);

    OpenWorkbench w;
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    frmRecibos& window = *w.window;
    // Stays at -2 if the component is not called. numero() gives -1 for a missing value, so the
    // two cases can be told apart below.
    qint64 seenByComponent = -2;
    // Runs inside the component call and reads the record set at that moment. A value committed
    // only after the call would show up here as the old 7.
    w.recibos->onCall = [&](const QString&) { seenByComponent = numero(w.header); };

    if (!typed.isEmpty())
        QVERIFY(w.edit(typed));
    const bool refused = typed == QLatin1String("abc");
    // Only an accepted 42 changes the row. With no editor or a refused text it keeps the 7 that
    // OpenWorkbench typed.
    const qint64 expected = typed == QLatin1String("42") ? 42 : 7;

    // Null for "close", which names no button; that row takes the last branch and does not use the
    // pointer.
    auto* button = window.findChild<QPushButton*>(command);
    if (how == QLatin1String("click")) {
        QTest::mouseClick(button, Qt::LeftButton);
    } else if (how.startsWith(QLatin1String("Alt+"))) {
        // The key goes to whatever has the focus, which is the cell editor when one is open, so
        // the access key has to work from inside it. For "Alt+D" the last character, D, is the
        // key.
        QTest::keyClick(QApplication::focusWidget(), how.back().toLatin1(), Qt::AltModifier);
        QTest::qWait(150); // an access key clicks after a short animation
    } else if (how == QLatin1String("Enter") || how == QLatin1String("Escape")) {
        // Moves the focus to a logon box, where Enter and Escape stand for the window's buttons.
        // These rows have no editor open.
        window.TxtUser->setFocus();
        QTest::keyClick(window.TxtUser,
                        how == QLatin1String("Enter") ? Qt::Key_Return : Qt::Key_Escape);
    } else {
        QCloseEvent event;
        QCoreApplication::sendEvent(window.windowHandle(), &event);
    }
    QCoreApplication::processEvents(); // a refusal is told on the next turn of the event loop

    // What the command did, if it ran.
    const QString folder = w.dir.path() + QLatin1Char('/');
    // Each command is recognised by a trace it alone leaves: a second logon, a hidden window, a
    // component call, a message or a file. For CmdLoadData it is the message about the missing
    // RecEnc.xml, as nothing has been saved in this folder.
    bool ran = false;
    if (command == QLatin1String("CmdLogueo"))
        ran = w.log.entries.contains(QStringLiteral("LogOnUser 2"));
    else if (command == QLatin1String("CmdCancelar") || command == QLatin1String("close"))
        ran = !window.isVisible();
    else if (command == QLatin1String("CmdMake"))
        ran = w.recibos->calls.contains(QStringLiteral("Make_FacEncabezado"));
    else if (command == QLatin1String("CmdLoadData"))
        ran = w.log.entries.contains(QStringLiteral("msg No existe ") + folder + "RecEnc.xml");
    else if (command == QLatin1String("CmdSaveData"))
        ran = QFile::exists(folder + "RecEnc.xml");
    else if (command == QLatin1String("CmdIngRecibos"))
        ran = w.recibos->calls.contains(QStringLiteral("IngresarRecibo"));
    else if (command == QLatin1String("Command1"))
        ran = w.log.entries.contains(QStringLiteral("msg No hay resultados"));
    // The command must have run exactly when the value was not refused. The log is shown on a
    // failure, because it tells what happened instead.
    QVERIFY2(ran != refused, qPrintable(w.log.entries.join(QStringLiteral(" | "))));

    // The record set holds the typed value, or the old one after a refusal. An accepted value's
    // editor is gone; a refused one is told once and is back in its cell's editor, as typed.
    QCOMPARE(numero(w.header), expected);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // The focus has to lie inside this grid; a logon box is a line edit too and must not count as
    // the cell editor.
    const bool editing = editor && window.DGrRecEnc->isAncestorOf(editor);
    QCOMPARE(editing, refused);
    if (refused) {
        // Told once although both the command and the loss of focus could try to commit the same
        // text.
        QCOMPARE(w.log.entries.filter(QStringLiteral("msg ")).size(), 1);
        QVERIFY2(w.log.entries.front().contains(QStringLiteral("abc")), "the refusal is told");
        QCOMPARE(editor->text(), typed);
        QCOMPARE(window.DGrRecEnc->currentIndex(), window.DGrRecEnc->model()->index(0, 1));
        // Escape drops that edit only; the old value stays and the window stays open.
        QTest::keyClick(editor, Qt::Key_Escape);
        // The refused text is gone with the editor, and the window's own meaning of Escape,
        // closing, does not apply yet.
        QCOMPARE(numero(w.header), 7);
        QVERIFY(window.isVisible());
        QCOMPARE(QApplication::focusWidget(), window.DGrRecEnc);
    }
    // Compared only if a component call took place; the commands that make none leave the -2.
    if (seenByComponent != -2)
        QCOMPARE(seenByComponent, expected);
    // Reads the file back into a record set of its own, so the value is checked on disk and not in
    // the window's memory.
    if (ran && command == QLatin1String("CmdSaveData")) {
        auto saved = ado::Recordset::create();
        saved->Open(folder + "RecEnc.xml", QStringLiteral("Provider=MSPersist;"));
        QCOMPARE(numero(saved), expected);
    }
    // The unsaved row is asked about only by the commands that would throw it away.
    const bool discards = command == QLatin1String("CmdLogueo") ||
                          command == QLatin1String("CmdCancelar") ||
                          command == QLatin1String("close");
    // OpenWorkbench answers with yes, so the question does not stop the command. After a refused
    // value no question may come, as the command ends before it gets that far.
    QCOMPARE(w.log.entries.filter(QStringLiteral("ask ")).size(), discards && !refused ? 1 : 0);
}

// A command stopped by a refused value with the real message box, which takes the focus: told
// once, the command does not run, and the editor is back with the typed text once the box is gone.
void SessionTest::refusedValueSurvivesTheCommandsMessageBox_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("save") << "CmdSaveData";
    QTest::newRow("enter the receipt") << "CmdIngRecibos";
}

void SessionTest::refusedValueSurvivesTheCommandsMessageBox() {
    QFETCH(QString, command);
    OpenWorkbench w;
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    frmRecibos& window = *w.window;
    // Takes the logging handler away again, so that the refusal is shown in a real box. The effect
    // of that box on the focus is what this test adds to the one above.
    window.setMessageHandler({});
    QVERIFY(w.edit(QStringLiteral("abc")));
    // Has to exist before the click, since the box is modal and somebody must answer it while it
    // is open.
    const support::MessageBoxAnswers answers;
    // A reference, so that boxes shown later count as well; a copy would stay as it is now.
    const QStringList& told = answers.told();
    QTest::mouseClick(window.findChild<QPushButton*>(command), Qt::LeftButton);
    // The refusal comes on a later turn of the event loop, so this polls and lets events run until
    // it is there.
    QTRY_COMPARE(told.size(), 1);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QApplication::setActiveWindow(&window); // as the window system does when the box goes
    // Looks at the focus anew on each call, because the editor after the box need not be the
    // widget from before it. Gives null while the focus is elsewhere, which the polling below
    // waits out.
    auto editor = [&] {
        auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return line && window.DGrRecEnc->isAncestorOf(line) ? line : nullptr;
    };
    QTRY_VERIFY(editor());
    QTest::qWait(100); // time for a second box, if the value were committed again
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.front().contains(QStringLiteral("abc")), qPrintable(told.front()));
    QCOMPARE(editor()->text(), QStringLiteral("abc"));
    QCOMPARE(numero(w.header), 7);
    // Neither row may leave its trace: no saved file for the one command and, in the next line, no
    // component call for the other.
    QVERIFY(!QFile::exists(w.dir.filePath(QStringLiteral("RecEnc.xml"))));
    QVERIFY(!w.recibos->calls.contains(QStringLiteral("IngresarRecibo")));
}

// The unsaved question on each way out and on a new logon, with Sí and No, and what counts as
// kept.
void SessionTest::unsavedRowsAsk_data() {
    // The "before" text is both a label and the instruction for unsavedRowsAsk(), which tests how
    // it starts and ends; new texts must fit those tests.
    QTest::addColumn<QString>("how");    // "Cancelar", "Escape", "title bar", "logon"
    QTest::addColumn<QString>("before"); // what the operator did after typing the row
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");

    for (const char* how : {"Cancelar", "Escape", "title bar", "logon"}) {
        QTest::addRow("%s, typed, Sí", how) << how << "typed" << true << true;
        QTest::addRow("%s, typed, No", how) << how << "typed" << false << true;
        // Where no question is expected the answer is No, so a question asked by mistake would
        // also stop the command and show up twice.
        QTest::addRow("%s, saved", how) << how << "saved" << false << false;
    }
    QTest::newRow("loaded") << "Cancelar"
                            << "loaded" << false << false;
    QTest::newRow("rebuilt") << "Cancelar"
                             << "rebuilt" << false << false;
    QTest::newRow("entered with rows") << "Cancelar"
                                       << "entered" << false << false;
    // An entry that returns no rows does not count as keeping the data, so the question is still
    // due, unlike in the row above.
    QTest::newRow("entered, no rows back") << "Cancelar"
                                           << "entered, no rows" << false << true;
    // A failed save must leave the rows marked as unsaved.
    QTest::newRow("save failed") << "Cancelar"
                                 << "save failed" << false << true;
    // One change after a save is enough to make the question due again.
    QTest::newRow("typed after saving") << "Cancelar"
                                        << "saved, typed" << false << true;
}

void SessionTest::unsavedRowsAsk() {
    QFETCH(QString, how);
    QFETCH(QString, before);
    QFETCH(bool, answer);
    QFETCH(bool, asked);

    OpenWorkbench w;
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    frmRecibos& window = *w.window;
    w.answer = answer;
    const QString folder = w.dir.path() + QLatin1Char('/');
    // Matches "saved" and "saved, typed" but not "save failed", which has a branch of its own.
    if (before.startsWith(QLatin1String("saved"))) {
        window.CmdSaveData->click();
    } else if (before == QLatin1String("loaded")) {
        window.CmdSaveData->click();
        // Changes the row after saving, so that reading 7 after the load proves that the data came
        // from the file and not from the old record set, which holds 8.
        w.header->Fields(QStringLiteral("Numero")).setValue(ado::FieldValue(std::int64_t{8}));
        window.CmdLoadData->click();
        QCOMPARE(numero(window.AdodcRecEnc->Recordset()), 7);
    } else if (before == QLatin1String("rebuilt")) {
        window.CmdMake->click();
    } else if (before.startsWith(QLatin1String("entered"))) {
        const int rows = before == QLatin1String("entered") ? 1 : 0;
        // The function stays in the script beyond this block, so it captures rows by value; a
        // reference would be left dangling.
        w.recibos->entry.value = [rows] { return com::Variant(makeRecordset("Numero", rows)); };
        window.CmdIngRecibos->click();
    } else if (before == QLatin1String("save failed")) {
        // A folder with the name of the first file makes it impossible to write that file, on any
        // platform and without changing permissions.
        QVERIFY(QDir(folder).mkdir(QStringLiteral("RecEnc.xml"))); // a folder in the way
        window.CmdSaveData->click();
    }
    // True for "saved, typed" only: the plain "typed" is excluded, as its row is already there
    // from OpenWorkbench.
    if (before.endsWith(QLatin1String("typed")) && before != QLatin1String("typed"))
        w.header->Fields(QStringLiteral("Numero")).setValue(ado::FieldValue(std::int64_t{9}));
    // Taken after the preparation, because loading and rebuilding replace record sets themselves.
    const auto inputs = inputStructures(window);
    // Removes the messages of the preparation, such as the one about a failed save, so that only
    // the way out is judged.
    w.log.entries.clear();

    if (how == QLatin1String("Cancelar")) {
        window.CmdCancelar->click();
    } else if (how == QLatin1String("Escape")) {
        window.TxtUser->setFocus();
        QTest::keyClick(window.TxtUser, Qt::Key_Escape);
    } else if (how == QLatin1String("title bar")) {
        QCloseEvent event;
        QCoreApplication::sendEvent(window.windowHandle(), &event);
    } else {
        window.CmdLogueo->click();
    }

    // The comparison below is with a whole list, so a second question fails as well as a different
    // text.
    const QStringList questions = w.log.entries.filter(QStringLiteral("ask "));
    QCOMPARE(questions, asked ? QStringList{QStringLiteral(
                                    "ask Hay datos sin guardar en las grillas. ¿Descartarlos?")}
                              : QStringList());
    // The command goes ahead if there was nothing to ask or the operator agreed to discard.
    const bool goesOn = !asked || answer;
    if (how == QLatin1String("logon")) {
        // The logon replaces the four record sets; No leaves the old session and the rows.
        QCOMPARE(w.log.entries.contains(QStringLiteral("LogOff 1")), goesOn);
        // After No the session must still be object 1; after going on it is 2, since the
        // constructor used up 1.
        QCOMPARE(dynamic_cast<ScriptedLogOn*>(window.Session.get())->id(), goesOn ? 2 : 1);
        // The same four pointers as before mean that no record set was replaced, so the typed row
        // is still in the window.
        QCOMPARE(inputStructures(window) == inputs, !goesOn);
    } else {
        QCOMPARE(window.isVisible(), !goesOn);
        QCOMPARE(w.log.entries.contains(QStringLiteral("LogOff 1")), goesOn);
        // Staying open and keeping the session go together: after No the operator can carry on and
        // save.
        QCOMPARE(bool(window.Session), !goesOn);
    }
    // Applies to the logon rows and to a refused close, where the window is still in use and the
    // gate must agree with the session.
    if (window.isVisible())
        QVERIFY(window.Frame2->isEnabled() == bool(window.Session));
}

// A click or key that reaches the window while a command runs is dropped, whether it arrives
// during the command or was queued to arrive after it.
void SessionTest::inputDuringACommandIsDropped() {
    OpenWorkbench w;
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    frmRecibos& window = *w.window;
    // The script calls this in the middle of IngresarRecibo, while the click that started it has
    // not returned. Whatever it sends therefore arrives during a running command.
    w.recibos->onCall = [&](const QString&) {
        QTest::mouseClick(window.CmdIngRecibos, Qt::LeftButton);
        // Goes past the event system and calls the button directly, so blocking mouse and key
        // events alone would not be enough to pass.
        window.CmdIngRecibos->click();
        // Alt+S would save; the check that RecEnc.xml does not exist shows that it did not.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        const QPoint centre = window.CmdIngRecibos->rect().center();
        const QPoint global = window.CmdIngRecibos->mapToGlobal(centre);
        // Posted events wait in the queue until the event loop runs again, which may be after the
        // command has ended: the case of a click made too early but delivered late. The event loop
        // takes ownership of both events.
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(
                window.CmdIngRecibos,
                new QMouseEvent(type, QPointF(centre), QPointF(global), Qt::LeftButton,
                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                Qt::NoModifier));
    };
    QTest::mouseClick(window.CmdIngRecibos, Qt::LeftButton);
    // Gives the queued press and release time to be delivered. Without this wait the count below
    // would be taken before they could do harm.
    QTest::qWait(200);
    QCOMPARE(w.recibos->calls, QStringList{QStringLiteral("IngresarRecibo")});
    QVERIFY(!QFile::exists(w.dir.filePath(QStringLiteral("RecEnc.xml"))));

    // Afterwards the window takes clicks again.
    w.recibos->onCall = nullptr;
    // The first call must not have left the window blocked. The callback was taken away above, or
    // this click would send all that input once more.
    QTest::mouseClick(window.CmdIngRecibos, Qt::LeftButton);
    // The number now includes the call from the first part of the test.
    QCOMPARE(w.recibos->calls.size(), 2);
}

// Entering again record sets unchanged since an entry with entered receipts asks first.
void SessionTest::enteringAgainAsks() {
    OpenWorkbench w;
    frmRecibos& window = *w.window;
    // The answer to each entry: two receipts entered with a number and one rejected without. The
    // function builds a new record set per call, so the entries do not share one.
    w.recibos->entry.value = [] {
        auto result = ado::Recordset::create();
        result->appendField(
            support::field(QStringLiteral("NroRecibo"), ado::DataType::adVarWChar, 13));
        result->appendField(
            support::field(QStringLiteral("Estado"), ado::DataType::adVarWChar, 10));
        result->open();
        const char* const rows[][2] = {
            {"0001-00000003", "Ingresado"}, {nullptr, "Rechazado"}, {"0001-00000004", "Ingresado"}};
        for (const auto& [number, state] : rows) {
            result->AddNew();
            // Left unset, the number stays null, as for a receipt that was not given one.
            if (number)
                result->Fields(0).setValue(ado::FieldValue(QString::fromLatin1(number)));
            result->Fields(1).setValue(ado::FieldValue(QString::fromLatin1(state)));
        }
        return com::Variant(result);
    };
    // Names the two entered receipts in the order of their rows; the rejected one has no number
    // and is left out.
    const QString question =
        QStringLiteral("ask Estos recibos ya fueron ingresados (0001-00000003, 0001-00000004). "
                       "¿Ingresarlos otra vez?");

    window.CmdIngRecibos->click();
    QCOMPARE(w.recibos->calls.size(), 1);
    // The first entry must neither ask nor report anything.
    QVERIFY(w.log.entries.isEmpty());

    // No: nothing is entered. Sí: entered as the first time.
    w.answer = false;
    window.CmdIngRecibos->click();
    QCOMPARE(w.log.entries, QStringList{question});
    // Still one call: No stops the command before it reaches the component.
    QCOMPARE(w.recibos->calls.size(), 1);
    w.answer = true;
    window.CmdIngRecibos->click();
    // The log was not cleared after No, so it holds both questions, the one refused and the one
    // accepted.
    QCOMPARE(w.log.entries, (QStringList{question, question}));
    QCOMPARE(w.recibos->calls.size(), 2);

    // A change to the record sets is a new receipt: no question.
    w.log.entries.clear();
    // Changes 7 to 8, which makes the content differ from what was entered twice before.
    w.header->Fields(QStringLiteral("Numero")).setValue(ado::FieldValue(std::int64_t{8}));
    window.CmdIngRecibos->click();
    QVERIFY(w.log.entries.isEmpty());
    QCOMPARE(w.recibos->calls.size(), 3);

    // A change taken back leaves the receipts just entered: the question again.
    w.header->Fields(QStringLiteral("Numero")).setValue(ado::FieldValue(std::int64_t{9}));
    // Back at 8, the content of the third entry. The window has to compare contents here; a mere
    // mark that something was edited would miss that nothing differs in the end.
    w.header->Fields(QStringLiteral("Numero")).setValue(ado::FieldValue(std::int64_t{8}));
    w.answer = false;
    window.CmdIngRecibos->click();
    QCOMPARE(w.log.entries, QStringList{question});
    // Answered with No, so the count stays at the 3 reached above.
    QCOMPARE(w.recibos->calls.size(), 3);
}

// Creates a full QApplication, which the widgets, the focus and the message boxes in these tests
// need.
QTEST_MAIN(SessionTest)
#include "tst_session.moc"
