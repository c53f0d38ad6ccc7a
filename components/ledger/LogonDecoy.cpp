#include "LogonDecoy.h"

#include "PasswordHash.h"

#include <QSqlQuery>
#include <QVariant>

namespace ledger {

void LogonDecoy::prepare(Database& database, const HashCost& cost) {
    const QString name = QStringLiteral("logon_decoy");
    QSqlQuery& select =
        database.statement(QStringLiteral("SELECT value FROM ledger_info WHERE name = ?"));
    select.bindValue(0, name);
    database.run(select, "leer la base de datos");
    const QByteArray stored = select.next() ? select.value(0).toString().toLatin1() : QByteArray();
    select.finish();
    if (PasswordHash::useDecoy(stored, cost))
        return;
    // None yet, or one of another cost (the setting changed): this process makes one and keeps
    // it for the others.
    const QByteArray made = PasswordHash::prepareDecoy(cost);
    QSqlQuery& store = database.statement(
        QStringLiteral("INSERT INTO ledger_info (name, value) VALUES (?, ?) "
                       "ON CONFLICT (name) DO UPDATE SET value = excluded.value"));
    store.bindValue(0, name);
    store.bindValue(1, QString::fromLatin1(made));
    WriteTransaction transaction(database);
    database.run(store, "guardar el señuelo de ingreso");
    transaction.commit();
}

} // namespace ledger
