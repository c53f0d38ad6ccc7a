#pragma once

#include "BatchStatement.h"
#include "DatabaseLocation.h"
#include "Settings.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>

class QSqlError;

namespace ledger {

// One connection to the ledger database, an SQLite file or a PostgreSQL database, with the
// prepared statements it has made. Used from the thread that opened it. Every failure raises
// com::ComError with a Spanish description.
class Database {
public:
    enum class OpenMode {
        ExistingLedger, // the file or database must exist and hold the ledger's schema
        CreateFile,     // an SQLite file (and its folder) is created when missing; a PostgreSQL
                        // database must exist. The schema is not checked.
    };

    Database(Settings settings, OpenMode mode);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const Settings& settings() const { return settings_; }
    const DatabaseLocation& location() const { return location_; }
    bool isServer() const { return location_.isServer(); }
    QSqlDatabase connection() const;

    // What a SELECT adds to lock the rows it reads until the transaction ends. SQLite's write
    // transaction already holds the whole database, so it adds nothing there.
    QString forUpdate() const;

    // The statement prepared once for this connection and reused: forward-only, values bound by
    // position. The reference stays valid while the database lives.
    QSqlQuery& statement(const QString& sql);
    // Runs a prepared statement with its bound values; raises on failure.
    void run(QSqlQuery& query, const char* what);
    // Runs one statement without values (schema, transaction control).
    void execute(const QString& sql);
    // Runs a prepared "INSERT ... RETURNING id" and gives the new row's id.
    qint64 insertReturningId(QSqlQuery& query, const char* what);
    // The statement prepared once for this connection for a batch's many runs; on SQLite it runs
    // on the connection's own handle. The reference stays valid while the database lives.
    BatchStatement& batchStatement(const QString& sql);

    // Starts a write transaction. On SQLite it holds the write lock from its first statement;
    // on PostgreSQL the rows that must not change under it are locked as they are read
    // (forUpdate), so that reading a counter and writing it back cannot interleave with another
    // process. A connection found lost is opened again first, since nothing is under way then.
    void beginWrite();
    void commit();
    void rollback() noexcept;

    bool hasSchema();
    // The tables that the database holds, ours or not.
    QStringList tableNames() const;
    // Creates the tables and indexes, inside the caller's WriteTransaction. Raises when the
    // database holds any table already.
    void createSchema();

    // The Spanish description of a database failure.
    static QString describe(const QSqlError& error, const char* what);
    // Whether the failure means that the connection to the server is gone.
    static bool isConnectionLost(const QSqlError& error);
    // Raises the description of `error`; a connection found lost is opened again before the
    // next transaction.
    [[noreturn]] void fail(const QSqlError& error, const char* what);

private:
    void open();
    void close() noexcept;
    void reopenIfLost();
    void findSqliteHandle();

    Settings settings_;
    DatabaseLocation location_;
    OpenMode mode_ = OpenMode::ExistingLedger;
    bool inTransaction_ = false;
    bool lost_ = false;
    QString connectionName_;
    QHash<QString, std::shared_ptr<QSqlQuery>> statements_;
    // The SQLite connection's handle, when Qt's driver runs on the same SQLite library as this
    // program; otherwise batch statements go through Qt's queries.
    sqlite3* sqliteHandle_ = nullptr;
    QHash<QString, std::shared_ptr<BatchStatement>> batchStatements_;
};

// A write transaction that rolls back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(Database& database)
        : database_(database) {
        database_.beginWrite();
    }
    ~WriteTransaction() {
        if (!done_)
            database_.rollback();
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit() {
        database_.commit();
        done_ = true;
    }

private:
    Database& database_;
    bool done_ = false;
};

} // namespace ledger
