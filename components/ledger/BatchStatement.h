#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

class QSqlQuery;
struct sqlite3;
struct sqlite3_stmt;

namespace ledger {

class Database;

// A statement that a receipt batch runs many times: prepared once per connection, its values
// bound by position and kept until bound again. Every failure raises com::ComError with the
// description that Database gives.
class BatchStatement {
public:
    virtual ~BatchStatement() = default;

    virtual void bind(int position, qint64 value) = 0;
    // A null text is bound as NULL, an empty one as an empty text.
    virtual void bind(int position, const QString& text) = 0;
    virtual void bindNull(int position) = 0;
    void bind(int position, const std::optional<QString>& text) {
        if (text)
            bind(position, *text);
        else
            bindNull(position);
    }

    // Runs the statement and reads the integer columns of its first row (a look-up, or an
    // INSERT ... RETURNING); false when it gave no row. The statement holds nothing afterwards.
    virtual bool fetch(const char* what) = 0;
    // Runs a statement that changes rows and gives how many it changed.
    virtual qint64 change(const char* what) = 0;
    // Forgets a run left part way (after a failure), so that the statement holds no lock.
    virtual void reset() noexcept = 0;

    // A column of the row that the last fetch read.
    qint64 column(int index) const { return row_[std::size_t(index)]; }

protected:
    static constexpr int maxColumns = 4;
    std::array<qint64, maxColumns> row_{};
};

// On SQLite: straight on the connection's own handle, without the work that Qt's SQL layer
// does on every run (placeholder names, value copies, a result set per run).
class SqliteBatchStatement final : public BatchStatement {
public:
    SqliteBatchStatement(Database& database, sqlite3* handle, const QString& sql);
    ~SqliteBatchStatement() override;
    SqliteBatchStatement(const SqliteBatchStatement&) = delete;
    SqliteBatchStatement& operator=(const SqliteBatchStatement&) = delete;

    void bind(int position, qint64 value) override;
    void bind(int position, const QString& text) override;
    void bindNull(int position) override;
    using BatchStatement::bind;
    bool fetch(const char* what) override;
    qint64 change(const char* what) override;
    void reset() noexcept override;

private:
    [[noreturn]] void fail(int code, const char* what);
    void checkBind(int code);

    Database& database_;
    sqlite3* handle_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
};

// On a server: through the connection's prepared QSqlQuery.
class QueryBatchStatement final : public BatchStatement {
public:
    QueryBatchStatement(Database& database, QSqlQuery& query)
        : database_(database)
        , query_(query) {}

    void bind(int position, qint64 value) override;
    void bind(int position, const QString& text) override;
    void bindNull(int position) override;
    using BatchStatement::bind;
    bool fetch(const char* what) override;
    qint64 change(const char* what) override;
    void reset() noexcept override;

private:
    Database& database_;
    QSqlQuery& query_;
};

} // namespace ledger
