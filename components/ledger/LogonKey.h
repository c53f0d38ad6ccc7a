#pragma once

#include "Database.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ledger {

// The form under which the logon checks keep a user name as it was typed: a keyed hash of its
// case-folded form. What lands in the user box is at times a password, so it is never kept in
// the clear; the key is the ledger's own secret, made at random with the ledger and kept in it.
class LogonKey {
public:
    // The ledger's key; made and stored, in a write transaction of its own, when the ledger has
    // none yet (one made before keys existed, whose session log then gets the names that name
    // no user replaced by their hashes, and whose refusal counts start again).
    static LogonKey readOrCreate(Database& database);
    // The ledger's key, or nothing when it has none; works inside the caller's transaction.
    static std::optional<LogonKey> read(Database& database);

    // 32 hexadecimal digits; one user name gives one key whatever its letter case and blanks.
    QString of(const QString& userName) const;

private:
    explicit LogonKey(QByteArray secret)
        : secret_(std::move(secret)) {}
    QByteArray secret_;
};

} // namespace ledger
