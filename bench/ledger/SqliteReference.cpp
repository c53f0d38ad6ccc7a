/*
 * Writes a batch of receipts straight into an existing SQLite ledger and times it. One connection
 * runs everything: it looks up the company and session first, then prepares its statements and
 * repeats them for every receipt inside a single write transaction. The small helpers share one
 * pattern of bind, step and reset, which keeps each statement ready for the next round. Any
 * unexpected result code becomes a com::ComError, and the owning pointers then finalize the
 * statements and close the connection, which rolls back a batch that was not committed.
 */
#include "SqliteReference.h"

#include "com/ComError.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace bench {

namespace {

// Has to be called straight after the failing call, because the message belongs to the connection
// and the next call on it may replace it.
[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw com::ComError(QStringLiteral("SQLite reference: %1: %2")
                            .arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(db))));
}

// One deleter for both handle types. Statements must be finalized before their connection is
// closed, as sqlite3_close refuses while any remain; declaring them after the connection gives
// that order.
struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, Closer>;
using Statement = std::unique_ptr<sqlite3_stmt, Closer>;

void execute(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(db, sql);
}

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        fail(db, sql);
    return Statement(statement);
}

void bindText(sqlite3_stmt* statement, int position, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call. Callers pass temporaries that
    // are gone before the statement is stepped.
    sqlite3_bind_text(statement, position, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

// Steps a statement that changes rows, then makes it ready for its next values.
void change(sqlite3* db, sqlite3_stmt* statement, const char* what) {
    if (sqlite3_step(statement) != SQLITE_DONE)
        fail(db, what);
    // Without the reset, binding the next values would be refused. The old bindings survive it, so
    // callers bind every position again.
    sqlite3_reset(statement);
}

// Steps a statement that reads one row and gives its first column.
sqlite3_int64 lookUp(sqlite3* db, sqlite3_stmt* statement, const char* what) {
    // A query that finds nothing gives SQLITE_DONE and is therefore a failure as well.
    if (sqlite3_step(statement) != SQLITE_ROW)
        fail(db, what);
    // Read before the reset, after which the row's columns are no longer available.
    const sqlite3_int64 id = sqlite3_column_int64(statement, 0);
    sqlite3_reset(statement);
    return id;
}

// Invoice 7 becomes 0001-00000007, the form under which the ledger's invoices are looked up.
std::string invoiceNumber(qint64 i) {
    char text[32];
    std::snprintf(text, sizeof text, "0001-%08lld", static_cast<long long>(i));
    return text;
}

std::string customerCode(qint64 c) {
    char text[32];
    std::snprintf(text, sizeof text, "C%05lld", static_cast<long long>(c));
    return text;
}

} // namespace

double sqliteLookupAndUpdate(const QString& path, int receipts, qint64 invoices, int round) {
    // Must equal the number of customers the ledger was filled with, since group % customers
    // chooses the code to look up.
    constexpr int customers = 1000;
    constexpr sqlite3_int64 peso = 10000;
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed.
        // The message is read from it before the exception closes it.
        Connection closing(raw);
        fail(raw, "open");
    }
    Connection db(raw);
    // Set before the transaction begins: inside one, foreign_keys has no effect and the journal
    // mode cannot change to WAL.
    execute(db.get(), "PRAGMA journal_mode=WAL");
    execute(db.get(), "PRAGMA synchronous=FULL");
    execute(db.get(), "PRAGMA foreign_keys=ON");
    const sqlite3_int64 companyId =
        lookUp(db.get(), prepare(db.get(), "SELECT min(id) FROM companies").get(), "company");
    const sqlite3_int64 sessionId =
        lookUp(db.get(), prepare(db.get(), "SELECT max(id) FROM sessions").get(), "session");

    // Opening the file and the two lookups above stay out of the time; preparing the statements is
    // part of it.
    QElapsedTimer timer;
    timer.start();
    const Statement customer =
        prepare(db.get(), "SELECT id FROM customers WHERE company_id = ? AND code = ?");
    const Statement invoice = prepare(
        db.get(), "SELECT id FROM invoices WHERE company_id = ? AND kind = ? AND number = ?");
    const Statement settle =
        prepare(db.get(), "UPDATE invoices SET open_amount = open_amount - ? WHERE id = ?");
    const Statement counter =
        prepare(db.get(), "UPDATE receipt_counters SET last_number = last_number + 1 "
                          "WHERE company_id = ?");
    const Statement receipt = prepare(
        db.get(), "INSERT INTO receipts (company_id, number, customer_id, receipt_date, amount, "
                  "on_account, remarks, session_id, posted_at) VALUES (?, ?, ?, ?, ?, 0, NULL, "
                  "?, ?)");
    const Statement line = prepare(
        db.get(),
        "INSERT INTO receipt_lines (receipt_id, line_no, invoice_id, amount) VALUES (?, ?, ?, ?)");
    const Statement funds = prepare(
        db.get(), "INSERT INTO receipt_funds (receipt_id, account, amount) VALUES (?, ?, ?)");
    const Statement fundsLine =
        prepare(db.get(), "INSERT INTO receipt_fund_lines (receipt_id, line_no, kind, bank, "
                          "value_number, value_date, amount) VALUES (?, ?, ?, ?, ?, ?, ?)");

    const qint64 groups = invoices / 3;
    // Spreads the receipts over the ledger: 1,000,000 invoices make 333,333 groups, and 10,000
    // receipts then step by 33. Receipt 1 pays group 33, that is invoices 99 to 101 of customer
    // C00033. There must be at least three invoices and one receipt, or the divisions fail.
    const qint64 stride = std::max<qint64>(1, groups / receipts);
    execute(db.get(), "BEGIN IMMEDIATE");
    for (int r = 0; r < receipts; ++r) {
        const qint64 group = (r * stride) % groups;
        sqlite3_bind_int64(customer.get(), 1, companyId);
        bindText(customer.get(), 2, customerCode(group % customers));
        const sqlite3_int64 customerId = lookUp(db.get(), customer.get(), "customer");

        sqlite3_bind_int64(counter.get(), 1, companyId);
        change(db.get(), counter.get(), "counter");
        char number[32];
        // Round 2 numbers its first receipt R2-00000001.
        std::snprintf(number, sizeof number, "R%d-%08d", round, r + 1);
        sqlite3_bind_int64(receipt.get(), 1, companyId);
        bindText(receipt.get(), 2, number);
        sqlite3_bind_int64(receipt.get(), 3, customerId);
        bindText(receipt.get(), 4, "2026-12-01");
        // The 300 matches both the three lines of 100 and the two funds lines of 120 and 180.
        sqlite3_bind_int64(receipt.get(), 5, 300 * peso);
        sqlite3_bind_int64(receipt.get(), 6, sessionId);
        bindText(receipt.get(), 7, "2026-12-01T10:00:00");
        change(db.get(), receipt.get(), "receipt");
        // Taken before the lines are inserted, as each further insert on this connection changes
        // it.
        const sqlite3_int64 receiptId = sqlite3_last_insert_rowid(db.get());

        for (int l = 0; l < 3; ++l) {
            sqlite3_bind_int64(invoice.get(), 1, companyId);
            bindText(invoice.get(), 2, "FAC");
            bindText(invoice.get(), 3, invoiceNumber(group * 3 + l));
            const sqlite3_int64 invoiceId = lookUp(db.get(), invoice.get(), "invoice");
            sqlite3_bind_int64(settle.get(), 1, 100 * peso);
            sqlite3_bind_int64(settle.get(), 2, invoiceId);
            change(db.get(), settle.get(), "settle");
            sqlite3_bind_int64(line.get(), 1, receiptId);
            sqlite3_bind_int(line.get(), 2, l + 1);
            sqlite3_bind_int64(line.get(), 3, invoiceId);
            sqlite3_bind_int64(line.get(), 4, 100 * peso);
            change(db.get(), line.get(), "line");
        }
        sqlite3_bind_int64(funds.get(), 1, receiptId);
        bindText(funds.get(), 2, "CAJA");
        sqlite3_bind_int64(funds.get(), 3, 300 * peso);
        change(db.get(), funds.get(), "funds");
        for (int l = 0; l < 2; ++l) {
            sqlite3_bind_int64(fundsLine.get(), 1, receiptId);
            sqlite3_bind_int(fundsLine.get(), 2, l + 1);
            bindText(fundsLine.get(), 3, l == 0 ? "EFE" : "CHQ");
            if (l == 0) {
                // Nulls are bound explicitly because the statement still holds the bank, number
                // and date of the previous receipt's second funds line.
                sqlite3_bind_null(fundsLine.get(), 4);
                sqlite3_bind_null(fundsLine.get(), 5);
                sqlite3_bind_null(fundsLine.get(), 6);
            } else {
                bindText(fundsLine.get(), 4, "Banco");
                bindText(fundsLine.get(), 5, "12345678");
                bindText(fundsLine.get(), 6, "2026-12-01");
            }
            sqlite3_bind_int64(fundsLine.get(), 7, (l == 0 ? 120 : 180) * peso);
            change(db.get(), fundsLine.get(), "funds line");
        }
    }
    // Inside the timed part, so the cost of making the batch durable is counted.
    execute(db.get(), "COMMIT");
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace bench
