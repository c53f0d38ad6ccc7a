#include "SessionComponent.h"

#include "Authenticator.h"
#include "LogonDecoy.h"
#include "com/ComError.h"

namespace ledger {

SessionComponent::SessionComponent(Settings settings)
    : settings_(std::move(settings)) {}

SessionComponent::~SessionComponent() {
    // An object released without LogOff (the window closed by its title bar) still ends its
    // session in the log. Not through the virtual LogOff: no override runs in a destructor.
    endSession();
}

void* SessionComponent::queryInterface(const char* iid) {
    if (qstrcmp(iid, session::LogOn::IID) == 0)
        return static_cast<session::LogOn*>(this);
    if (qstrcmp(iid, LedgerSession::IID) == 0)
        return static_cast<LedgerSession*>(this);
    return com::Object::queryInterface(iid);
}

com::Boolean SessionComponent::LogOnUser(const QString& userName, const QString& password,
                                         const QString& companyName, const QString& clientName,
                                         QString& logonMessage) {
    LogOff();
    try {
        if (!database_) {
            auto database =
                std::make_shared<Database>(settings_, Database::OpenMode::ExistingLedger);
            logonKey_ = LogonKey::readOrCreate(*database);
            // Read now, so that the first attempt with an unknown name takes no longer than one
            // with a known name.
            LogonDecoy::prepare(*database, settings_.hashCost);
            database_ = std::move(database);
        }
        Authenticator authenticator(*database_, *logonKey_);
        LogOnOutcome outcome = authenticator.logOn(userName, password, companyName, clientName);
        if (!outcome.accepted) {
            logonMessage = outcome.message;
            return com::False;
        }
        open_ = outcome.session;
        return com::True;
    } catch (const com::ComError& error) {
        logonMessage = error.description();
    } catch (const std::exception& error) {
        logonMessage = QStringLiteral("Error interno del sistema de gestión (%1).")
                           .arg(QString::fromLocal8Bit(error.what()));
    }
    return com::False;
}

void SessionComponent::LogOff() {
    endSession();
}

void SessionComponent::endSession() {
    if (!open_)
        return;
    const qint64 sessionId = open_->sessionId;
    open_.reset();
    try {
        Authenticator(*database_, *logonKey_).logOff(sessionId);
    } catch (...) {
        // The session is closed for this object whatever the log says; a database that cannot
        // record the end leaves the log entry open, which is all it can lose.
    }
}

} // namespace ledger
