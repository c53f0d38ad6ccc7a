#include "LogonKey.h"

#include "NameKey.h"
#include "com/ComError.h"

#include <QSqlQuery>
#include <QVariant>

#include <sodium.h>

#include <utility>
#include <vector>

namespace ledger {
namespace {

const QString secretName = QStringLiteral("logon_key");

// A ledger made before it had a logon key kept user names as they were typed, and what named no
// user may have been a password: once the key exists, those are kept as the key's hashes too.
void hashTypedNames(Database& database, const LogonKey& key) {
    // Counts under names in the clear; they start again under the hashed ones.
    database.execute(QStringLiteral("DELETE FROM logon_failures"));
    QSqlQuery& select = database.statement(
        QStringLiteral("SELECT id, user_name FROM sessions WHERE user_id IS NULL"));
    database.run(select, "leer el registro de ingresos");
    std::vector<std::pair<qint64, QString>> typed;
    while (select.next())
        typed.emplace_back(select.value(0).toLongLong(), select.value(1).toString());
    select.finish();
    QSqlQuery& update =
        database.statement(QStringLiteral("UPDATE sessions SET user_name = ? WHERE id = ?"));
    for (const auto& [id, name] : typed) {
        update.bindValue(0, QStringLiteral("#") + key.of(name));
        update.bindValue(1, id);
        database.run(update, "actualizar el registro de ingresos");
    }
}

} // namespace

std::optional<LogonKey> LogonKey::read(Database& database) {
    QSqlQuery& select =
        database.statement(QStringLiteral("SELECT value FROM ledger_info WHERE name = ?"));
    select.bindValue(0, secretName);
    database.run(select, "leer la clave de ingreso");
    std::optional<LogonKey> key;
    if (select.next()) {
        const QByteArray secret = QByteArray::fromHex(select.value(0).toString().toLatin1());
        if (secret.size() == crypto_generichash_KEYBYTES)
            key = LogonKey(secret);
    }
    select.finish();
    return key;
}

LogonKey LogonKey::readOrCreate(Database& database) {
    if (auto key = read(database))
        return *key;
    if (sodium_init() < 0)
        throw com::ComError(QStringLiteral("No se pudo iniciar la biblioteca criptográfica."));
    QByteArray secret(crypto_generichash_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(secret.data(), std::size_t(secret.size()));
    // Kept only when no other process stored one first; then that one is read.
    QSqlQuery& insert =
        database.statement(QStringLiteral("INSERT INTO ledger_info (name, value) VALUES (?, ?) "
                                          "ON CONFLICT (name) DO NOTHING"));
    insert.bindValue(0, secretName);
    insert.bindValue(1, QString::fromLatin1(secret.toHex()));
    WriteTransaction transaction(database);
    database.run(insert, "crear la clave de ingreso");
    const bool made = insert.numRowsAffected() == 1;
    auto key = read(database);
    if (key && made)
        hashTypedNames(database, *key);
    transaction.commit();
    if (!key)
        throw com::ComError(QStringLiteral("La clave de ingreso de la base de datos del sistema "
                                           "está dañada."));
    return *key;
}

QString LogonKey::of(const QString& userName) const {
    const QByteArray name = nameKey(userName).toUtf8();
    unsigned char out[16];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(name.constData()),
                       std::size_t(name.size()),
                       reinterpret_cast<const unsigned char*>(secret_.constData()),
                       std::size_t(secret_.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex());
}

} // namespace ledger
