// The window's session procedures: logon, logoff, the work-area gate and closing.
//
// The work area (Frame2) is enabled exactly while Session holds an object on which LogOnUser
// returned True. Every path below, including a session component that cannot be created or that
// raises an error instead of answering, ends in one of the two states: no session and the work
// area disabled, or an open session and the work area enabled.

#include "window/frmRecibos.h"

#include "com/ComError.h"
#include "com/ComponentRegistry.h"
#include "window/ErrorDescription.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>

#include <optional>
#include <utility>

namespace {

const QString ClientName = QStringLiteral("Demo Kelmor");
const QString LogonFailedText = QStringLiteral("No se pudo Loguear. ");
const QString LogoffFailedText = QStringLiteral("No se pudo cerrar la sesión. ");

// Ends the session of `session` and drops the reference. Returns the description of the error
// that LogOff raised, if it raised one; the object is dropped either way, so that no procedure
// can hand a half-closed session to the receipt component.
std::optional<QString> logOffAndRelease(std::shared_ptr<session::LogOn> session) {
    try {
        session->LogOff();
    } catch (...) {
        return window::currentErrorDescription();
    }
    return std::nullopt;
}

// A new session object for one logon attempt; raises ComError when the component cannot be
// created or does not offer the session interface.
std::shared_ptr<session::LogOn> createSession() {
    auto session = com::queryInterface<session::LogOn>(
        com::CreateObject(QString::fromLatin1(session::LogOnClassId)));
    if (!session)
        throw com::ComError(QStringLiteral("El componente de sesión no devolvió ningún objeto."));
    return session;
}

// The key button tells who is logged on in which company while a session is open, in its tooltip
// and to assistive technology; otherwise only what it does.
void describeSession(frmRecibos& window, const QString& user = {}, const QString& company = {}) {
    const QString state =
        window.Session ? QStringLiteral("Sesión abierta: %1 en %2").arg(user, company) : QString();
    window.CmdLogueo->setToolTip(state.isEmpty() ? QStringLiteral("Iniciar sesión") : state);
    window.CmdLogueo->setAccessibleDescription(state);
}

// Ends the window's open session, if any, as "&Cancelar" and closing the window do.
void endOpenSession(frmRecibos& window) {
    if (!window.Session)
        return;
    const auto describeEnd = qScopeGuard([&] { describeSession(window); });
    if (const auto logOffError = logOffAndRelease(std::exchange(window.Session, nullptr)))
        window.ShowMessage(LogoffFailedText + *logOffError);
}

} // namespace

void frmRecibos::LogOnSession() {
    // End the open session first. A LogOff that fails still ends the workbench's side of the
    // session: the object is dropped and the work area disabled before the operator is told.
    if (Session) {
        const auto logOffError = logOffAndRelease(std::exchange(Session, nullptr));
        describeSession(*this);
        ToggleWorkArea();
        if (logOffError)
            ShowMessage(LogoffFailedText + *logOffError);
    }

    try {
        Session = createSession();
    } catch (...) {
        // Session stays none and the work area disabled.
        ShowMessage(LogonFailedText + window::currentErrorDescription());
        return;
    }

    // The texts go from the boxes to the component unaltered and are not kept: the password
    // lives only in TxtPswd and in the temporary shared with it for the length of the call.
    QString logonMessage;
    com::Boolean result = com::False;
    std::optional<QString> logonError;
    try {
        result = Session->LogOnUser(TxtUser->text(), TxtPswd->text(), TxtCompany->text(),
                                    ClientName, logonMessage);
    } catch (...) {
        logonError = window::currentErrorDescription();
    }

    if (!com::isTrue(result) || logonError) {
        // A refused or failed logon leaves no session. The new object's own LogOff failing
        // changes nothing for the operator: the logon already failed and the object is dropped.
        logOffAndRelease(std::exchange(Session, nullptr));
        ShowMessage(LogonFailedText + (logonError ? *logonError : logonMessage));
        return;
    }

    describeSession(*this, TxtUser->text(), TxtCompany->text());
    ToggleWorkArea();
}

void frmRecibos::ToggleWorkArea() {
    // The gate keeps no flag of its own: its callers call it exactly when the session state
    // changes, and it inverts the frame.
    Frame2->setEnabled(!Frame2->isEnabled());
    if (!Frame2->isEnabled())
        return;
    if (!LoadStructures()) {
        MakeStructures();
        SSTabRecibos->setCurrentIndex(0);
    }
}

void frmRecibos::CmdLogueo_Click() {
    // A successful logon replaces the four input record sets; No leaves everything as it was.
    if (!mayDiscardInputs())
        return;
    LogOnSession();
    SSTabRecibos->setCurrentIndex(0);
}

void frmRecibos::CmdCancelar_Click() {
    // No leaves the window and the session as they were.
    if (!mayDiscardInputs())
        return;
    endOpenSession(*this);
    // closeEvent lets the window go without asking again.
    closingByCancel_ = true;
    close();
    closingByCancel_ = false;
}

void frmRecibos::closeFromTitleBar() {
    closeAccepted_ = false;
    if (!mayDiscardInputs())
        return;
    // Closing by the title bar ends the session as "&Cancelar" does, so that no session is left
    // open in the business system.
    endOpenSession(*this);
    closeAccepted_ = true;
}

void frmRecibos::closeEvent(QCloseEvent* event) {
    if (closingByCancel_) {
        event->accept();
        return;
    }
    // As a command: the open cell editor is committed first, and a close that arrives while a
    // command runs is dropped.
    closeAccepted_ = false;
    runCommand(&frmRecibos::closeFromTitleBar);
    event->setAccepted(closeAccepted_);
}
