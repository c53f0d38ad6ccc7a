#pragma once

#include "Database.h"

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
// that is refused maxFailedLogons times in a row is refused outright for lockoutSeconds.
// Database failures raise com::ComError.
class Authenticator {
public:
    static const QString wrongCredentials;
    static const QString lockedOut;

    explicit Authenticator(Database& database)
        : db_(database) {}

    LogOnOutcome logOn(const QString& userName, const QString& password, const QString& companyName,
                       const QString& clientName);
    // Records the end of a session; a session that has ended already stays as it was.
    void logOff(qint64 sessionId);

private:
    bool isLockedOut(const QString& userKey, const QString& now);
    void countFailure(const QString& userKey);
    qint64 record(const QString& userName, const QString& companyName, const QString& clientName,
                  qint64 userId, qint64 companyId, const QString& refusal);
    Database& db_;
};

} // namespace ledger
