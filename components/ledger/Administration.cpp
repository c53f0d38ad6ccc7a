/*
 * Adds companies, users, customers and invoices to the ledger database and changes a user's
 * password, active state and companies. Input is checked before the first write, and a refusal is
 * thrown as com::ComError with a Spanish text. Company and user names are stored trimmed but
 * looked up through nameKey(), so inserts and lookups must use the same key. The lookups return an
 * empty optional for a missing entry, which the add methods use to refuse duplicates and
 * requireUser() turns into an error. The methods open no transaction themselves.
 */
#include "Administration.h"

#include "LogonKey.h"
#include "NameKey.h"
#include "PasswordHash.h"
#include "com/ComError.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace ledger {
namespace {

// Blankness is judged on the trimmed text but length on the text as given, so surrounding spaces
// count: with a limit of 60, a name of 60 letters and one space is refused.
void requireText(const QString& value, int maxLength, const QString& what) {
    if (value.trimmed().isEmpty())
        throw com::ComError(QStringLiteral("Falta %1.").arg(what));
    if (value.size() > maxLength)
        throw com::ComError(
            QStringLiteral("%1 admite hasta %2 caracteres.").arg(what).arg(maxLength));
}

// PasswordHash gives the reason for a refusal as text, which becomes the error message; an empty
// text means the password is accepted.
void requirePassword(const QString& password) {
    const QString weakness = PasswordHash::weakness(password);
    if (!weakness.isEmpty())
        throw com::ComError(weakness);
}

} // namespace

// Creates the company together with its receipt counter and returns the new id.
qint64 Administration::addCompany(const QString& name, const QString& pointOfSale) {
    requireText(name, 60, QStringLiteral("el nombre de la empresa"));
    // The point of sale stays text, so leading zeros as in 0001 are kept. The pattern is compiled
    // once and reused by later calls.
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    if (!fourDigits.match(pointOfSale).hasMatch())
        throw com::ComError(QStringLiteral("El punto de venta debe tener cuatro dígitos."));
    if (companyId(name))
        throw com::ComError(QStringLiteral("La empresa «%1» ya existe.").arg(name.trimmed()));
    QSqlQuery& insert = db_.statement(QStringLiteral(
        "INSERT INTO companies (name, name_key, point_of_sale) VALUES (?, ?, ?) RETURNING id"));
    insert.bindValue(0, name.trimmed());
    insert.bindValue(1, nameKey(name));
    insert.bindValue(2, pointOfSale);
    const qint64 id = db_.insertReturningId(insert, "agregar la empresa");
    // Needs the id of the row just inserted, so it comes second. Each company added here gets its
    // own counter, with 0 as the last number.
    QSqlQuery& counter = db_.statement(
        QStringLiteral("INSERT INTO receipt_counters (company_id, last_number) VALUES (?, 0)"));
    counter.bindValue(0, id);
    db_.run(counter, "agregar la empresa");
    return id;
}

qint64 Administration::addUser(const QString& name, const QString& password,
                               const QStringList& companies) {
    requireText(name, 40, QStringLiteral("el nombre del usuario"));
    requirePassword(password);
    if (userId(name))
        throw com::ComError(QStringLiteral("El usuario «%1» ya existe.").arg(name.trimmed()));
    // All the companies are checked before the user is inserted, so an unknown name in the list is
    // refused without leaving a user behind.
    for (const QString& company : companies)
        if (!companyId(company))
            throw com::ComError(QStringLiteral("La empresa «%1» no existe.").arg(company));
    QSqlQuery& insert = db_.statement(
        QStringLiteral("INSERT INTO users (name, name_key, password_hash, active, created_at) "
                       "VALUES (?, ?, ?, 1, ?) RETURNING id"));
    insert.bindValue(0, name.trimmed());
    insert.bindValue(1, nameKey(name));
    // Only the hash is stored, computed with the cost from the ledger's settings.
    insert.bindValue(2, QString::fromLatin1(PasswordHash::hash(password, db_.settings().hashCost)));
    insert.bindValue(3, timestampText(db_.settings().now()));
    const qint64 id = db_.insertReturningId(insert, "agregar el usuario");
    // Runs after the insert because allowCompany() looks the user up by name. A company listed
    // twice does no harm, since the second link is ignored.
    for (const QString& company : companies)
        allowCompany(name, company);
    return id;
}

// The password is checked before the user is looked up, so a weak one is reported even for an
// unknown name.
void Administration::setPassword(const QString& name, const QString& password) {
    requirePassword(password);
    const qint64 id = requireUser(name);
    QSqlQuery& update =
        db_.statement(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"));
    update.bindValue(0, QString::fromLatin1(PasswordHash::hash(password, db_.settings().hashCost)));
    update.bindValue(1, id);
    db_.run(update, "cambiar la contraseña");
    // A new password lifts a lock-out of the name (a ledger without a logon key has none).
    if (const auto key = LogonKey::read(db_)) {
        // Failures are filed under a value derived from the logon key and the name, so the rows
        // can be found only with that key. Having none to delete is not an error.
        QSqlQuery& unlock =
            db_.statement(QStringLiteral("DELETE FROM logon_failures WHERE user_key = ?"));
        unlock.bindValue(0, key->of(name));
        db_.run(unlock, "cambiar la contraseña");
    }
}

void Administration::setActive(const QString& name, bool active) {
    // Looked up first because an UPDATE that matches no row succeeds silently; this way an unknown
    // name is reported.
    const qint64 id = requireUser(name);
    QSqlQuery& update = db_.statement(QStringLiteral("UPDATE users SET active = ? WHERE id = ?"));
    update.bindValue(0, active ? 1 : 0);
    update.bindValue(1, id);
    db_.run(update, "cambiar el usuario");
}

// Resolves both names to ids and links them. Allowing the same company again changes nothing and
// raises no error, because the insert skips a conflicting row.
void Administration::allowCompany(const QString& userName, const QString& companyName) {
    const qint64 user = requireUser(userName);
    const auto company = companyId(companyName);
    if (!company)
        throw com::ComError(QStringLiteral("La empresa «%1» no existe.").arg(companyName));
    QSqlQuery& insert = db_.statement(QStringLiteral("INSERT INTO user_companies (user_id, "
                                                     "company_id) VALUES (?, ?) ON CONFLICT DO "
                                                     "NOTHING"));
    insert.bindValue(0, user);
    insert.bindValue(1, *company);
    db_.run(insert, "habilitar la empresa");
}

// Codes need to be unique only within a company, so two companies may both have a customer 001.
// The code is trimmed for the lookup and for the insert alike, but does not go through nameKey().
// The company id is used as given.
qint64 Administration::addCustomer(qint64 companyId, const QString& code, const QString& name) {
    requireText(code, 10, QStringLiteral("el código del cliente"));
    requireText(name, 80, QStringLiteral("el nombre del cliente"));
    if (customerId(companyId, code))
        throw com::ComError(QStringLiteral("El cliente «%1» ya existe.").arg(code.trimmed()));
    QSqlQuery& insert = db_.statement(QStringLiteral(
        "INSERT INTO customers (company_id, code, name) VALUES (?, ?, ?) RETURNING id"));
    insert.bindValue(0, companyId);
    insert.bindValue(1, code.trimmed());
    insert.bindValue(2, name.trimmed());
    return db_.insertReturningId(insert, "agregar el cliente");
}

// Accepts two kinds of document, FAC and NDB, and uses the company and customer ids as given.
// There is no lookup for an existing number before the insert.
qint64 Administration::addInvoice(qint64 companyId, qint64 customerId, const QString& kind,
                                  const QString& number, const QDate& issuedOn, Money amount,
                                  Money openAmount) {
    if (kind != QLatin1String("FAC") && kind != QLatin1String("NDB"))
        throw com::ComError(QStringLiteral("Tipo de comprobante «%1» desconocido.").arg(kind));
    // Four digits, a hyphen and eight digits, all required, so leading zeros must be written out:
    // 1-123 is refused.
    static const QRegularExpression numberForm(QStringLiteral("^[0-9]{4}-[0-9]{8}$"));
    if (!numberForm.match(number).hasMatch())
        throw com::ComError(
            QStringLiteral("El número de comprobante debe tener la forma 0001-00000123."));
    // The open amount may run from 0 to the full amount. For an amount of 500, both 0 and 500
    // pass, while 501 is refused; an amount of 0 is refused in any case.
    if (amount <= 0 || openAmount < 0 || openAmount > amount)
        throw com::ComError(QStringLiteral("Importes del comprobante fuera de rango."));
    QSqlQuery& insert = db_.statement(
        QStringLiteral("INSERT INTO invoices (company_id, customer_id, kind, number, issued_on, "
                       "amount, open_amount) VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    insert.bindValue(0, companyId);
    insert.bindValue(1, customerId);
    insert.bindValue(2, kind);
    insert.bindValue(3, number);
    // ISO text puts the year first, as in 2026-03-05, so sorting the text also sorts by date.
    insert.bindValue(4, issuedOn.toString(Qt::ISODate));
    insert.bindValue(5, qint64(amount));
    insert.bindValue(6, qint64(openAmount));
    return db_.insertReturningId(insert, "agregar el comprobante");
}

// Finds a company by the key of its name, so the result does not depend on the stored spelling but
// on nameKey() alone.
std::optional<qint64> Administration::companyId(const QString& name) {
    QSqlQuery& select =
        db_.statement(QStringLiteral("SELECT id FROM companies WHERE name_key = ?"));
    select.bindValue(0, nameKey(name));
    db_.run(select, "buscar la empresa");
    std::optional<qint64> id;
    if (select.next())
        id = select.value(0).toLongLong();
    // The id is copied out before this call, which discards the result row. Finishing releases the
    // read, as the query object belongs to db_ and outlives this method.
    select.finish();
    return id;
}

std::optional<qint64> Administration::userId(const QString& name) {
    QSqlQuery& select = db_.statement(QStringLiteral("SELECT id FROM users WHERE name_key = ?"));
    select.bindValue(0, nameKey(name));
    db_.run(select, "buscar el usuario");
    std::optional<qint64> id;
    if (select.next())
        id = select.value(0).toLongLong();
    select.finish();
    return id;
}

// Searches within one company only; the same code under another company is not found.
std::optional<qint64> Administration::customerId(qint64 companyId, const QString& code) {
    QSqlQuery& select =
        db_.statement(QStringLiteral("SELECT id FROM customers WHERE company_id = ? AND code = ?"));
    select.bindValue(0, companyId);
    select.bindValue(1, code.trimmed());
    db_.run(select, "buscar el cliente");
    std::optional<qint64> id;
    if (select.next())
        id = select.value(0).toLongLong();
    select.finish();
    return id;
}

// For callers that cannot go on without the user: the missing entry becomes an error here, so they
// receive a plain id.
qint64 Administration::requireUser(const QString& name) {
    const auto id = userId(name);
    if (!id)
        throw com::ComError(QStringLiteral("El usuario «%1» no existe.").arg(name.trimmed()));
    return *id;
}

} // namespace ledger
