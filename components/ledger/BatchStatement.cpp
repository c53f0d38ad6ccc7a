/*
 * Runs the statements that a batch repeats, either straight on an sqlite3 handle or through a
 * prepared QSqlQuery, behind one interface. Callers bind values by position from zero, then call
 * fetch, which copies integer columns into row_, or change, which gives a row count. Both release
 * the statement before they return, so results must be read from the copy. Errors end in
 * Database::fail, which notes a lost connection and throws.
 */
#include "BatchStatement.h"

#include "Database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>

namespace ledger {

SqliteBatchStatement::SqliteBatchStatement(Database& database, sqlite3* handle, const QString& sql)
    : database_(database)
    , handle_(handle) {
    const QByteArray text = sql.toUtf8();
    const int code = sqlite3_prepare_v3(handle_, text.constData(), int(text.size()),
                                        SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
    if (code != SQLITE_OK) {
        // After a failed prepare statement_ is null, so this call and the reset inside fail do
        // nothing, and the message still describes the prepare.
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        fail(code, "preparar una consulta");
    }
}

SqliteBatchStatement::~SqliteBatchStatement() {
    sqlite3_finalize(statement_);
}

void SqliteBatchStatement::fail(int code, const char* what) {
    // The same error that Qt's driver would have reported for this run.
    const QSqlError error(QStringLiteral("Unable to execute statement"),
                          QString::fromUtf8(sqlite3_errmsg(handle_)), QSqlError::StatementError,
                          QString::number(code));
    // Reset comes after the message is copied, because it may replace the handle's error text, and
    // before the throw, so that the failed run holds no lock.
    sqlite3_reset(statement_);
    database_.fail(error, what);
}

void SqliteBatchStatement::checkBind(int code) {
    if (code != SQLITE_OK)
        fail(code, "preparar una consulta");
}

void SqliteBatchStatement::bind(int position, qint64 value) {
    // SQLite numbers parameters from 1: position 0 binds the first placeholder.
    checkBind(sqlite3_bind_int64(statement_, position + 1, value));
}

void SqliteBatchStatement::bind(int position, const QString& text) {
    if (text.isNull())
        return bindNull(position);
    // The length is in bytes, so five UTF-16 units give 10. SQLITE_TRANSIENT makes SQLite copy the
    // text, which may be gone before the run.
    checkBind(sqlite3_bind_text16(statement_, position + 1, text.utf16(),
                                  int(text.size() * qsizetype(sizeof(char16_t))),
                                  SQLITE_TRANSIENT));
}

void SqliteBatchStatement::bindNull(int position) {
    checkBind(sqlite3_bind_null(statement_, position + 1));
}

bool SqliteBatchStatement::fetch(const char* what) {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_DONE) {
        sqlite3_reset(statement_);
        return false;
    }
    if (code != SQLITE_ROW)
        fail(code, what);
    // Columns past maxColumns are dropped; with fewer, the remaining slots of row_ keep values
    // from an earlier fetch. NULL reads as 0.
    const int columns = std::min(sqlite3_column_count(statement_), int(maxColumns));
    for (int c = 0; c < columns; ++c)
        row_[std::size_t(c)] = sqlite3_column_int64(statement_, c);
    // An INSERT ... RETURNING has made its change by its first row; the rest of a look-up's
    // rows are not wanted.
    const int resetCode = sqlite3_reset(statement_);
    if (resetCode != SQLITE_OK)
        fail(resetCode, what);
    return true;
}

qint64 SqliteBatchStatement::change(const char* what) {
    const int code = sqlite3_step(statement_);
    if (code != SQLITE_DONE && code != SQLITE_ROW)
        fail(code, what);
    // The count belongs to the connection, so it is read before another statement can run there.
    const qint64 changed = sqlite3_changes64(handle_);
    const int resetCode = sqlite3_reset(statement_);
    if (resetCode != SQLITE_OK)
        fail(resetCode, what);
    return changed;
}

void SqliteBatchStatement::reset() noexcept {
    sqlite3_reset(statement_);
}

void QueryBatchStatement::bind(int position, qint64 value) {
    query_.bindValue(position, value);
}

void QueryBatchStatement::bind(int position, const QString& text) {
    query_.bindValue(position, text);
}

void QueryBatchStatement::bindNull(int position) {
    query_.bindValue(position, QVariant());
}

bool QueryBatchStatement::fetch(const char* what) {
    database_.run(query_, what);
    const bool found = query_.next();
    if (found) {
        const int columns = std::min(query_.record().count(), int(maxColumns));
        for (int c = 0; c < columns; ++c)
            row_[std::size_t(c)] = query_.value(c).toLongLong();
    } else if (query_.lastError().isValid()) {
        // next() is false both for no row and for an error; only lastError tells them apart.
        database_.fail(query_.lastError(), what);
    }
    query_.finish();
    return found;
}

qint64 QueryBatchStatement::change(const char* what) {
    database_.run(query_, what);
    // Read before finish, which makes the query inactive; the count would then be -1.
    const qint64 changed = query_.numRowsAffected();
    query_.finish();
    return changed;
}

void QueryBatchStatement::reset() noexcept {
    query_.finish();
}

} // namespace ledger
