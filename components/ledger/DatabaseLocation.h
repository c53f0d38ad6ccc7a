#pragma once

#include <QString>

class QSqlDatabase;

namespace ledger {

// Where the ledger lives, as one setting: a file path for an embedded SQLite ledger, or a
// PostgreSQL connection URI, postgresql://[user@][host][:port]/dbname[?host=/socket/folder].
// A password never goes in the setting: libpq finds it in its password file (PGPASSFILE or
// ~/.pgpass), or the server trusts the socket's peer.
struct DatabaseLocation {
    enum class Engine { SQLite, PostgreSQL };

    Engine engine = Engine::SQLite;
    QString filePath;        // SQLite: the ledger's file
    QString host;            // PostgreSQL: a host name, or a socket folder when it starts with '/'
    int port = -1;           // -1: libpq's default
    QString user;            // empty: libpq's default (the login name)
    QString databaseName;    // PostgreSQL: the database on the server
    QString sslMode;         // empty: libpq's default
    int connectTimeout = 10; // seconds a connection attempt waits for the server

    // Reads the setting; raises com::ComError with a Spanish description when it is malformed
    // or carries a password.
    static DatabaseLocation parse(const QString& setting);
    static bool isUri(const QString& setting);

    bool isServer() const { return engine == Engine::PostgreSQL; }
    // The name of the Qt SQL driver and the package that brings it.
    const char* driverName() const;
    const char* driverPackage() const;
    // Sets the driver's connection parameters on `db`.
    void configure(QSqlDatabase& db) const;
    // The setting again, for messages: the file's absolute path or the URI.
    QString display() const;
    // The same server with another database, for tools that create or drop databases.
    DatabaseLocation withDatabase(const QString& name) const;
};

} // namespace ledger
