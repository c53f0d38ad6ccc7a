#pragma once

#include "Settings.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>

class QSqlError;

namespace ledger {

// One connection to the ledger database, with the prepared statements it has made. Used from
// the thread that opened it. Every failure raises com::ComError with a Spanish description.
class Database {
public:
    enum class OpenMode {
        ExistingLedger, // the file must exist and hold the ledger's schema
        CreateFile,     // the file is created when missing; the schema is not checked
    };

    Database(Settings settings, OpenMode mode);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const Settings& settings() const { return settings_; }
    QSqlDatabase connection() const;

    // The statement prepared once for this connection and reused: forward-only, values bound by
    // position. The reference stays valid while the database lives.
    QSqlQuery& statement(const QString& sql);
    // Runs a prepared statement with its bound values; raises on failure.
    void run(QSqlQuery& query, const char* what);
    // Runs one statement without values (schema, transaction control).
    void execute(const QString& sql);

    // Starts a transaction that holds the write lock from its first statement, so that reading
    // a counter and writing it back cannot interleave with another process.
    void beginWrite();
    void commit();
    void rollback() noexcept;

    bool hasSchema();
    // Creates the tables and indexes, inside the caller's WriteTransaction. Raises when they
    // exist already.
    void createSchema();

    // The Spanish description of a database failure.
    static QString describe(const QSqlError& error, const char* what);

private:
    Settings settings_;
    QString connectionName_;
    QHash<QString, std::shared_ptr<QSqlQuery>> statements_;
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
