#pragma once

#include "LedgerSession.h"
#include "LogOn.h"
#include "LogonKey.h"
#include "Settings.h"
#include "com/Object.h"

#include <optional>

namespace ledger {

// The session component (class LogOn): opens a session of one user in one company against the
// ledger. Its connection to the database opens at the first logon and lives with the object.
class SessionComponent : public com::Object, public session::LogOn, public LedgerSession {
public:
    explicit SessionComponent(Settings settings);
    ~SessionComponent() override;

    void* queryInterface(const char* iid) override;

    // True (-1) only when the logon is accepted. Otherwise False with the reason in
    // `logonMessage`; a database that cannot be used is a refusal too, never an error. A logon on
    // an object whose session is open ends that session first.
    com::Boolean LogOnUser(const QString& userName, const QString& password,
                           const QString& companyName, const QString& clientName,
                           QString& logonMessage) override;
    void LogOff() override;

    std::shared_ptr<Database> database() const override { return database_; }
    const OpenSession* openSession() const override { return open_ ? &*open_ : nullptr; }

private:
    void endSession(); // what LogOff does, also called by the destructor

    Settings settings_;
    std::shared_ptr<Database> database_;
    std::optional<LogonKey> logonKey_; // read with the database
    std::optional<OpenSession> open_;
};

} // namespace ledger
