#pragma once

#include "Authenticator.h"
#include "Database.h"
#include "LogOn.h"

#include <memory>

namespace ledger {

// The private face of this system's session objects, through which the receipt component
// reaches the session's database and learns whether the session is open. Only objects made by
// SessionComponent answer to it, and recognise() checks that an answer came from a live one
// before it is used: a session object from anywhere else is never trusted.
class LedgerSession {
public:
    static constexpr const char* IID = "ledger.LedgerSession/1";
    virtual ~LedgerSession();

    // The session's database; null before the first logon.
    virtual std::shared_ptr<Database> database() const = 0;
    // The open session, or nullptr when no logon succeeded or it was logged off.
    virtual const OpenSession* openSession() const = 0;

    // The session object as one of this system's sessions, or nullptr when it is null, is not
    // a component object, or was not made by this system.
    static LedgerSession* recognise(const std::shared_ptr<session::LogOn>& logOn);

protected:
    LedgerSession();
    LedgerSession(const LedgerSession&) = delete;
    LedgerSession& operator=(const LedgerSession&) = delete;
};

} // namespace ledger
