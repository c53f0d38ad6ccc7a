// The window's logon, logoff, work-area gate and closing, driven through its buttons and keys with
// scripted session and receipt components.

#include "../receipts/ScriptedRecibos.h"
#include "FieldBuilders.h"
#include "ScriptedLogOn.h"

#include "ado/Recordset.h"
#include "widgets/DataControl.h"
#include "window/frmRecibos.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <array>
#include <memory>

using namespace sessiontest;
using receipts::testing::RecibosScript;
using receipts::testing::ScriptedRecibosProvider;

namespace {

const std::array<QString, 4> StructureFiles = {
    QStringLiteral("RecEnc_Str.xml"), QStringLiteral("RecRen_Str.xml"),
    QStringLiteral("FonEnc_Str.xml"), QStringLiteral("FonRen_Str.xml")};

const QStringList MakeCalls = {
    QStringLiteral("Make_FacEncabezado"), QStringLiteral("Make_FacRenglones"),
    QStringLiteral("Make_FondosEncabezado"), QStringLiteral("Make_FondosRenglones")};

void writeStructureFiles(const QString& folder) {
    for (const QString& name : StructureFiles) {
        auto recordset = ado::Recordset::create();
        recordset->appendField(
            support::field(QStringLiteral("Campo"), ado::DataType::adVarWChar, 10, 0));
        recordset->open();
        recordset->Save(folder + QLatin1Char('/') + name, 1);
    }
}

void removeStructureFiles(const QString& folder) {
    for (const QString& name : StructureFiles)
        QFile::remove(folder + QLatin1Char('/') + name);
}

QStringList missingStructureMessages() {
    QStringList messages;
    for (const QString& name : StructureFiles)
        messages << QStringLiteral("msg No existe {dir}/") + name;
    return messages;
}

// Logs each change of the work area's enabled state: one entry per run of the gate.
class EnabledWatcher : public QObject {
public:
    EnabledWatcher(QWidget* widget, EventLog& log)
        : widget_(widget)
        , log_(log) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::EnabledChange)
            log_.add(widget_->isEnabled() ? QStringLiteral("Frame2 on")
                                          : QStringLiteral("Frame2 off"));
        return false;
    }

private:
    QWidget* widget_;
    EventLog& log_;
};

// Entries with a '*' match as wildcards (for texts that another layer words).
void compareLog(const QStringList& actual, const QStringList& expected) {
    bool same = actual.size() == expected.size();
    for (qsizetype i = 0; same && i < actual.size(); ++i) {
        if (expected[i].contains(QLatin1Char('*'))) {
            QStringList parts = expected[i].split(QLatin1Char('*'));
            for (QString& part : parts)
                part = QRegularExpression::escape(part);
            const QRegularExpression pattern(
                QRegularExpression::anchoredPattern(parts.join(QStringLiteral(".*"))));
            same = pattern.match(actual[i]).hasMatch();
        } else {
            same = actual[i] == expected[i];
        }
    }
    if (!same)
        QFAIL(qPrintable(
            QStringLiteral("event log differs.\n   actual: %1\n expected: %2")
                .arg(actual.join(QStringLiteral(" | ")), expected.join(QStringLiteral(" | ")))));
}

QStringList withFolder(QStringList entries, const QString& folder) {
    for (QString& entry : entries)
        entry.replace(QStringLiteral("{dir}"), folder);
    return entries;
}

std::array<std::shared_ptr<ado::Recordset>, 4> inputStructures(const frmRecibos& window) {
    return {window.AdodcRecEnc->Recordset(), window.AdodcRecRen->Recordset(),
            window.AdodcFonEnc->Recordset(), window.AdodcFonRen->Recordset()};
}

// What became of the four input data sources: as they were, new record sets from the structure
// files, the receipt component's new structures, or none (files missing and no rebuild).
enum class Structures { Unchanged, Reloaded, Rebuilt, Missing };

LogOnAnswer refused(com::Boolean result, const QString& message) {
    LogOnAnswer answer;
    answer.result = result;
    answer.logonMessage = message;
    return answer;
}

} // namespace

Q_DECLARE_METATYPE(Structures)

class SessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { com::clearProviders(); }
    void cleanup() {
        com::clearProviders();
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void startsWithoutSession();
    void logOn_data();
    void logOn();
    void closeWindow_data();
    void closeWindow();
};

void SessionTest::startsWithoutSession() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeStructureFiles(dir.path());
    const auto events = std::make_shared<EventLog>();
    EventLog& log = *events;
    auto logOnProvider = std::make_shared<ScriptedLogOnProvider>(events);
    com::registerProvider(logOnProvider);

    frmRecibos window(dir.path());
    window.setMessageHandler([&](const QString& text) { log.add(QStringLiteral("msg ") + text); });
    window.Form_Load();

    QVERIFY(!window.Session);
    QVERIFY(!window.Frame2->isEnabled());
    QVERIFY(window.AdodcRecEnc->Recordset());
    // The logon area, "&Cancelar" and "Salvar &Resultado" stay usable without a session.
    QVERIFY(window.Frame1->isEnabled());
    QVERIFY(window.CmdLogueo->isEnabled());
    QVERIFY(window.CmdCancelar->isEnabled());
    QVERIFY(window.Command1->isEnabled());
    QVERIFY(log.entries.isEmpty());
}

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

    const QStringList texts = {QStringLiteral(" Ana "), QStringLiteral("cl4ve secreta "),
                               QStringLiteral("\tEMPRESA")};
    const QString none;
    const QStringList newFromClosed = {QStringLiteral("create 1"), QStringLiteral("LogOnUser 1")};
    const QStringList endOld = {QStringLiteral("LogOff 1"), QStringLiteral("release 1"),
                                QStringLiteral("Frame2 off")};
    const QStringList newFromOpen = {QStringLiteral("create 2"), QStringLiteral("LogOnUser 2")};
    const QStringList refusedFromClosed = {QStringLiteral("LogOff 1"), QStringLiteral("release 1")};
    const QStringList refusedFromOpen = {QStringLiteral("LogOff 2"), QStringLiteral("release 2")};
    const QStringList on = {QStringLiteral("Frame2 on")};
    const QStringList rebuild = missingStructureMessages();

    // From no session.
    QTest::newRow("closed, accepted, structures reloaded")
        << false << none << true << true << true << texts << LogOnAnswer{} << newFromClosed + on
        << true << Structures::Reloaded;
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
    QTest::newRow("closed, empty texts reach the component")
        << false << none << true << true << true << QStringList{QString(), QString(), QString()}
        << LogOnAnswer{} << newFromClosed + on << true << Structures::Reloaded;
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

    QTest::newRow("closed, no session component")
        << false << none << true << false << true << texts << LogOnAnswer{}
        << QStringList{QStringLiteral("msg No se pudo Loguear. *Kelmor_GV.LogOn*")} << false
        << Structures::Unchanged;
    QTest::newRow("open, the session component is gone")
        << true << none << true << false << true << texts << LogOnAnswer{}
        << endOld + QStringList{QStringLiteral("msg No se pudo Loguear. *Kelmor_GV.LogOn*")}
        << false << Structures::Unchanged;
    QTest::newRow("closed, object without the session interface")
        << false << none << true << true << true << texts << foreign
        << QStringList{QStringLiteral("create 1"), QStringLiteral("release 1"),
                       QStringLiteral("msg No se pudo Loguear. *LogOn*")}
        << false << Structures::Unchanged;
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
    QTest::newRow("closed, refused and its LogOff raises")
        << false << none << true << true << true << texts << refusedThenLogOffRaises
        << newFromClosed + refusedFromClosed +
               QStringList{QStringLiteral("msg No se pudo Loguear. Clave vencida.")}
        << false << Structures::Unchanged;
    QTest::newRow("open, the old LogOff raises, new logon accepted")
        << true << QStringLiteral("Red caída.") << true << true << true << texts << LogOnAnswer{}
        << endOld + QStringList{QStringLiteral("msg No se pudo cerrar la sesión. Red caída.")} +
               newFromOpen + on
        << true << Structures::Reloaded;
}

void SessionTest::logOn() {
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
    EnabledWatcher watcher(window.Frame2, log);

    const int newId = sessionOpen ? 2 : 1;
    if (sessionOpen) {
        LogOnAnswer old;
        old.logOffError = oldLogOffError;
        logOnProvider->answers.append(old);
        window.CmdLogueo->click();
        QVERIFY(window.Session);
        QVERIFY(window.Frame2->isEnabled());
    }
    logOnProvider->answers.append(answer);
    if (!logOnComponent)
        com::unregisterProvider(logOnProvider);
    if (!receiptComponent)
        com::unregisterProvider(receiptProvider);
    if (!filesPresent)
        removeStructureFiles(dir.path());

    window.TxtUser->setText(texts[0]);
    window.TxtPswd->setText(texts[1]);
    window.TxtCompany->setText(texts[2]);
    window.SSTabRecibos->setCurrentIndex(4);
    const auto before = inputStructures(window);
    log.entries.clear();
    log.calls.clear();
    recibos->calls.clear();
    recibos->sessions.clear();
    recibos->structuresLeft.clear();

    window.CmdLogueo->click();

    compareLog(log.entries, withFolder(expectedLog, dir.path()));
    if (QTest::currentTestFailed())
        return;

    // The texts go in unaltered, with the client name and an empty logon message.
    if (logOnComponent && !answer.noInterface) {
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
    QCOMPARE(window.CmdLogueo->toolTip(), sessionAfter ? state : QStringLiteral("Iniciar sesión"));
    QCOMPARE(window.CmdLogueo->accessibleDescription(), sessionAfter ? state : QString());
    QCOMPARE(window.CmdLogueo->accessibleName(), QStringLiteral("Iniciar sesión"));
    QCOMPARE(window.SSTabRecibos->currentIndex(), 0);
    // The logon boxes keep what the operator typed.
    QCOMPARE(window.TxtPswd->text(), texts[1]);

    const auto after = inputStructures(window);
    switch (structures) {
    case Structures::Unchanged:
        QVERIFY(after == before);
        break;
    case Structures::Missing:
        for (const auto& structure : after)
            QVERIFY(!structure);
        break;
    case Structures::Reloaded:
        for (std::size_t i = 0; i < after.size(); ++i) {
            QVERIFY(after[i]);
            QVERIFY(after[i] != before[i]);
            QCOMPARE(after[i]->Fields(0).Name(), QStringLiteral("Campo"));
        }
        break;
    case Structures::Rebuilt:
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
    QCOMPARE(recibos->calls, structures == Structures::Rebuilt ? MakeCalls : QStringList());
}

void SessionTest::closeWindow_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("sessionOpen");
    QTest::addColumn<QString>("logOffError");
    QTest::addColumn<QStringList>("expectedLog");

    const QStringList ended = {QStringLiteral("LogOff 1"), QStringLiteral("release 1")};
    const QStringList ways = {QStringLiteral("Cancelar"), QStringLiteral("Escape"),
                              QStringLiteral("title bar")};
    for (const QString& how : ways) {
        QTest::addRow("%s without a session", qPrintable(how))
            << how << false << QString() << QStringList();
        QTest::addRow("%s with a session", qPrintable(how)) << how << true << QString() << ended;
        QTest::addRow("%s, LogOff raises", qPrintable(how))
            << how << true << QStringLiteral("Servidor caído.")
            << ended +
                   QStringList{QStringLiteral("msg No se pudo cerrar la sesión. Servidor caído.")};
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
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));

    if (sessionOpen) {
        LogOnAnswer answer;
        answer.logOffError = logOffError;
        logOnProvider->answers.append(answer);
        window.CmdLogueo->click();
        QVERIFY(window.Session);
    }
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
        QCoreApplication::sendEvent(window.windowHandle(), &event);
    }

    // LogOff once, the object released, the work area untouched, the window closed.
    compareLog(log.entries, expectedLog);
    QVERIFY(!window.Session);
    QVERIFY(!window.isVisible());
    // Closing once more finds no session left to end.
    QVERIFY(window.close());
    compareLog(log.entries, expectedLog);
}

QTEST_MAIN(SessionTest)
#include "tst_session.moc"
