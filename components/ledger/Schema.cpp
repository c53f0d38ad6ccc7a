#include "Schema.h"

namespace ledger {

namespace {

// The tables in the words both engines share. "{key}" marks a table's own key: SQLite's INTEGER
// PRIMARY KEY is the row id, which numbers new rows by itself; PostgreSQL uses an identity
// column. "BY DEFAULT" lets `ledger copy` keep the row ids of the ledger it copies.
const std::vector<const char*>& sharedStatements() {
    static const std::vector<const char*> sql = {
        "CREATE TABLE ledger_info (name VARCHAR(40) PRIMARY KEY, value VARCHAR(200) NOT NULL)",

        "CREATE TABLE companies ("
        " id {key},"
        " name VARCHAR(60) NOT NULL,"
        " name_key VARCHAR(60) NOT NULL UNIQUE,"
        " point_of_sale VARCHAR(4) NOT NULL)",

        // The last receipt number given per company; updated inside the posting transaction.
        "CREATE TABLE receipt_counters ("
        " company_id BIGINT PRIMARY KEY REFERENCES companies(id),"
        " last_number BIGINT NOT NULL)",

        "CREATE TABLE users ("
        " id {key},"
        " name VARCHAR(40) NOT NULL,"
        " name_key VARCHAR(40) NOT NULL UNIQUE,"
        " password_hash VARCHAR(128) NOT NULL,"
        " active SMALLINT NOT NULL,"
        " created_at VARCHAR(30) NOT NULL)",

        "CREATE TABLE user_companies ("
        " user_id BIGINT NOT NULL REFERENCES users(id),"
        " company_id BIGINT NOT NULL REFERENCES companies(id),"
        " PRIMARY KEY (user_id, company_id))",

        // Refused logons in a row per user name as typed, known or not, so that a lock-out does
        // not tell an existing user from an unknown one; the name is kept as its keyed hash
        // (LogonKey). The count is forgotten at locked_until, which the latest refusal sets a
        // lock-out's length ahead; once the count reaches the limit the name is locked out
        // until then.
        "CREATE TABLE logon_failures ("
        " user_key TEXT PRIMARY KEY,"
        " failures INTEGER NOT NULL,"
        " locked_until VARCHAR(30))",

        // Every logon attempt that got a password check; the password is never recorded, and a
        // user name that names no user is recorded as "#" and its keyed hash.
        "CREATE TABLE sessions ("
        " id {key},"
        " user_name VARCHAR(40) NOT NULL,"
        " company_name VARCHAR(60) NOT NULL,"
        " client_name VARCHAR(60) NOT NULL,"
        " user_id BIGINT REFERENCES users(id),"
        " company_id BIGINT REFERENCES companies(id),"
        " accepted SMALLINT NOT NULL,"
        " reason VARCHAR(120),"
        " started_at VARCHAR(30) NOT NULL,"
        " ended_at VARCHAR(30))",

        "CREATE TABLE customers ("
        " id {key},"
        " company_id BIGINT NOT NULL REFERENCES companies(id),"
        " code VARCHAR(10) NOT NULL,"
        " name VARCHAR(80) NOT NULL,"
        " UNIQUE (company_id, code))",

        "CREATE TABLE invoices ("
        " id {key},"
        " company_id BIGINT NOT NULL REFERENCES companies(id),"
        " customer_id BIGINT NOT NULL REFERENCES customers(id),"
        " kind VARCHAR(3) NOT NULL,"
        " number VARCHAR(13) NOT NULL,"
        " issued_on VARCHAR(10) NOT NULL,"
        " amount BIGINT NOT NULL,"
        " open_amount BIGINT NOT NULL,"
        " UNIQUE (company_id, kind, number))",
        "CREATE INDEX invoices_by_customer ON invoices (customer_id)",

        "CREATE TABLE receipts ("
        " id {key},"
        " company_id BIGINT NOT NULL REFERENCES companies(id),"
        " number VARCHAR(13) NOT NULL,"
        " customer_id BIGINT NOT NULL REFERENCES customers(id),"
        " receipt_date VARCHAR(19) NOT NULL,"
        " amount BIGINT NOT NULL,"
        " on_account BIGINT NOT NULL,"
        " remarks VARCHAR(120),"
        " session_id BIGINT NOT NULL REFERENCES sessions(id),"
        " posted_at VARCHAR(30) NOT NULL,"
        " UNIQUE (company_id, number))",
        "CREATE INDEX receipts_by_customer ON receipts (customer_id)",

        "CREATE TABLE receipt_lines ("
        " receipt_id BIGINT NOT NULL REFERENCES receipts(id),"
        " line_no SMALLINT NOT NULL,"
        " invoice_id BIGINT NOT NULL REFERENCES invoices(id),"
        " amount BIGINT NOT NULL,"
        " PRIMARY KEY (receipt_id, line_no))",
        "CREATE INDEX receipt_lines_by_invoice ON receipt_lines (invoice_id)",

        "CREATE TABLE receipt_funds ("
        " receipt_id BIGINT PRIMARY KEY REFERENCES receipts(id),"
        " account VARCHAR(10) NOT NULL,"
        " amount BIGINT NOT NULL)",

        "CREATE TABLE receipt_fund_lines ("
        " receipt_id BIGINT NOT NULL REFERENCES receipts(id),"
        " line_no SMALLINT NOT NULL,"
        " kind VARCHAR(3) NOT NULL,"
        " bank VARCHAR(30),"
        " value_number VARCHAR(20),"
        " value_date VARCHAR(19),"
        " amount BIGINT NOT NULL,"
        " PRIMARY KEY (receipt_id, line_no))",

        // What a receipt paid beyond the invoices it names, kept as the customer's credit.
        "CREATE TABLE on_account_credits ("
        " id {key},"
        " customer_id BIGINT NOT NULL REFERENCES customers(id),"
        " receipt_id BIGINT NOT NULL UNIQUE REFERENCES receipts(id),"
        " amount BIGINT NOT NULL,"
        " open_amount BIGINT NOT NULL)",
        "CREATE INDEX on_account_by_customer ON on_account_credits (customer_id)",

        // Receipts waiting to be sent to the central system.
        "CREATE TABLE export_queue ("
        " id {key},"
        " receipt_id BIGINT NOT NULL UNIQUE REFERENCES receipts(id),"
        " queued_at VARCHAR(30) NOT NULL,"
        " exported_at VARCHAR(30))",
    };
    return sql;
}

} // namespace

QString Schema::keyColumn(DatabaseLocation::Engine engine) {
    return engine == DatabaseLocation::Engine::PostgreSQL
               ? QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
               : QStringLiteral("INTEGER PRIMARY KEY");
}

QStringList Schema::statements(DatabaseLocation::Engine engine) {
    QStringList result;
    for (const char* sql : sharedStatements())
        result << QString::fromUtf8(sql).replace(QLatin1String("{key}"), keyColumn(engine));
    return result;
}

const QStringList& Schema::tables() {
    static const QStringList names = [] {
        QStringList found;
        for (const char* sql : sharedStatements()) {
            const QString text = QString::fromUtf8(sql);
            if (text.startsWith(QLatin1String("CREATE TABLE ")))
                found << text.section(QLatin1Char(' '), 2, 2);
        }
        return found;
    }();
    return names;
}

QStringList Schema::tablesWithKey() {
    QStringList found;
    for (const char* sql : sharedStatements()) {
        const QString text = QString::fromUtf8(sql);
        if (text.startsWith(QLatin1String("CREATE TABLE ")) &&
            text.contains(QLatin1String("{key}")))
            found << text.section(QLatin1Char(' '), 2, 2);
    }
    return found;
}

} // namespace ledger
