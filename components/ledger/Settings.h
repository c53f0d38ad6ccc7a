#pragma once

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <functional>

namespace ledger {

// The work factor of a new password hash. Verification reads the factor stored in the hash, so
// lowering it affects only hashes made afterwards.
struct HashCost {
    unsigned long long opsLimit = 0;
    std::size_t memLimit = 0;

    // libsodium's interactive Argon2id limits: the production setting.
    static HashCost interactive();
    // The cheapest Argon2id limits that libsodium accepts; for tests and benchmarks only.
    static HashCost minimum();
};

// How the ledger is reached and how it behaves. Components and the tool start from
// fromEnvironment(); tests build their own.
struct Settings {
    // The ledger: an SQLite file's path or a postgresql:// URI (DatabaseLocation).
    QString databasePath;
    HashCost hashCost = HashCost::interactive();
    // How long a statement waits for another process's write lock before giving up.
    int busyTimeoutMs = 15000;
    // Refused logons in a row after which a user name is locked out, and for how long.
    int maxFailedLogons = 5;
    int lockoutSeconds = 60;
    // The current time (UTC); empty means the system clock. Tests move it.
    std::function<QDateTime()> clock;

    QDateTime now() const;

    // The ledger that LEDGER_DATABASE names; else the `database=` line of
    // $XDG_CONFIG_HOME/cobranzas/ledger.conf (a program started from a menu has no environment
    // of its own); else $XDG_DATA_HOME/cobranzas/ledger.sqlite.
    static QString defaultDatabasePath();
    static QString configFilePath();
    static QString defaultLedgerFile();
    static Settings fromEnvironment();
};

} // namespace ledger
