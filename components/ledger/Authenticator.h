#pragma once

#include "Database.h"
#include "LogonKey.h"

#include <QString>

namespace ledger {

// A session that a logon opened: whom it belongs to and in which company it works.
struct OpenSession {
    qint64 sessionId = 0;
    qint64 companyId = 0;
    qint64 userId = 0;
    QString companyName;
    QString userName;
    QString pointOfSale;
};

struct LogOnOutcome {
    bool accepted = false;
    QString message; // why the logon was refused; empty when accepted
    OpenSession session;
};

// Checks logons against the users and companies of the ledger and keeps the session log.
// A wrong password and an unknown user get the same answer, after the same work; a user name
// that is refused maxFailedLogons times in a row is refused outright for lockoutSeconds. Each
// attempt is counted as refused before its password is checked, in the write transaction that
// reads the count, so no more than maxFailedLogons checks of one name run in a lock-out's time,
// however many processes try at once. Names are kept in logon_failures, and unknown ones in the
// session log, only as their LogonKey. Database failures raise com::ComError.
class Authenticator {
public:
    static const QString wrongCredentials;
    static const QString lockedOut;

    Authenticator(Database& database, const LogonKey& key)
        : db_(database)
        , key_(key) {}

    LogOnOutcome logOn(const QString& userName, const QString& password, const QString& companyName,
                       const QString& clientName);
    // Records the end of a session; a session that has ended already stays as it was.
    void logOff(qint64 sessionId);

private:
    struct Failures {
        bool found = false;
        int count = 0;
        QString until; // when the count is forgotten, or the lock-out ends
    };
    Failures readFailures(const QString& userKey, bool lock = false);
    bool isLockedOut(const QString& userKey);
    // Counts the attempt as refused unless the name is locked out; false when it is.
    bool reserveCheck(const QString& userKey);
    qint64 record(const QString& userName, const QString& companyName, const QString& clientName,
                  qint64 userId, qint64 companyId, const QString& refusal);
    Database& db_;
    const LogonKey& key_;
};

} // namespace ledger
