/*
 * Copies a ledger table by table and checks the result before keeping it. The source is read
 * inside one transaction, and all writing happens in one WriteTransaction on the target. After
 * each table the row counts are compared, and at the end the totals; a difference raises an error,
 * which undoes the target's transaction.
 */
#include "LedgerCopy.h"

#include "Schema.h"
#include "com/ComError.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

namespace ledger {
namespace {

// Meant for aggregate queries, which give one row even over an empty table; a missing row is
// therefore treated as a failure.
qint64 scalar(Database& db, const QString& sql) {
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    if (!query.exec(sql) || !query.next())
        throw com::ComError(Database::describe(query.lastError(), "contar las filas"));
    return query.value(0).toLongLong();
}

// The totals that must come out the same: money kept as whole numbers, and receipt numbers.
const QStringList& totals() {
    // SUM over no rows is NULL, hence the COALESCE to 0. PostgreSQL sums BIGINT columns as
    // NUMERIC, so the cast brings the result back to a whole 64-bit number.
    static const QStringList sql = {
        QStringLiteral("SELECT CAST(COALESCE(SUM(open_amount), 0) AS BIGINT) FROM invoices"),
        QStringLiteral("SELECT CAST(COALESCE(SUM(amount), 0) AS BIGINT) FROM receipts"),
        QStringLiteral("SELECT CAST(COALESCE(SUM(amount), 0) AS BIGINT) FROM receipt_lines"),
        QStringLiteral("SELECT CAST(COALESCE(SUM(open_amount), 0) AS BIGINT) FROM "
                       "on_account_credits"),
        QStringLiteral("SELECT CAST(COALESCE(SUM(last_number), 0) AS BIGINT) FROM "
                       "receipt_counters"),
    };
    return sql;
}

// Copies one table's rows as they are.
void copyTable(Database& from, Database& to, const QString& table) {
    QSqlQuery rows(from.connection());
    rows.setForwardOnly(true);
    // The schema row is the target's own, written when its tables were made.
    const QString where = table == QLatin1String("ledger_info")
                              ? QStringLiteral(" WHERE name <> 'schema'")
                              : QString();
    if (!rows.exec(QStringLiteral("SELECT * FROM %1%2").arg(table, where)))
        throw com::ComError(Database::describe(rows.lastError(), "leer la base de origen"));
    // Column names come from the source's result and are listed in the INSERT, so the target's
    // columns may stand in another order but must have the same names.
    const QSqlRecord record = rows.record();
    QStringList columns, marks;
    for (int i = 0; i < record.count(); ++i) {
        columns << record.fieldName(i);
        marks << QStringLiteral("?");
    }
    QSqlQuery& insert = to.statement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                         .arg(table, columns.join(u", "), marks.join(u", ")));
    while (rows.next()) {
        for (int i = 0; i < record.count(); ++i)
            insert.bindValue(i, rows.value(i));
        to.run(insert, "copiar las filas");
    }
    // next() returns false at the end of the rows and also on a read error; without this check a
    // broken read would look like a finished table.
    if (rows.lastError().isValid())
        throw com::ComError(Database::describe(rows.lastError(), "leer la base de origen"));
}

} // namespace

// Copied rows bring their own ids, which does not advance PostgreSQL's sequences, so these are set
// before the commit. With a highest id of 41 the sequence is set to 42, and false makes 42 itself
// the next id; an empty table starts at 1.
std::vector<LedgerCopy::TableCount> LedgerCopy::copy(Database& from, Database& to) {
    std::vector<TableCount> counts;
    // One snapshot of the source, so that a workstation posting meanwhile cannot leave a
    // receipt without its lines in the copy.
    from.execute(from.isServer() ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ")
                                 : QStringLiteral("BEGIN"));
    // The WriteTransaction lives inside the try block, so on an error the target is rolled back
    // before the handler ends the source's transaction.
    try {
        WriteTransaction transaction(to);
        to.createSchema();
        for (const QString& table : Schema::tables()) {
            copyTable(from, to, table);
            // In ledger_info the skipped schema row is made up for by the target's own: of 3
            // source rows 2 are copied, and the target still counts 3.
            const qint64 inSource =
                scalar(from, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
            const qint64 inTarget =
                scalar(to, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
            if (inTarget != inSource)
                throw com::ComError(
                    QStringLiteral("La copia de la tabla %1 no coincide: %2 filas en el origen, "
                                   "%3 en el destino; no se copió nada.")
                        .arg(table)
                        .arg(inSource)
                        .arg(inTarget));
            counts.push_back({table, inTarget});
        }
        // Equal row counts do not show that the values arrived intact, so the sums are compared
        // too.
        for (const QString& sql : totals())
            if (scalar(from, sql) != scalar(to, sql))
                throw com::ComError(QStringLiteral("Los importes de la copia no coinciden con "
                                                   "los del origen; no se copió nada."));
        // New rows go on from the highest id copied.
        if (to.isServer())
            for (const QString& table : Schema::tablesWithKey())
                to.execute(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), "
                                          "COALESCE((SELECT MAX(id) FROM %1), 0) + 1, false)")
                               .arg(table));
        transaction.commit();
    } catch (...) {
        from.rollback();
        throw;
    }
    from.rollback(); // only read
    return counts;
}

} // namespace ledger
