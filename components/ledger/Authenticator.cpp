#include "Authenticator.h"

#include "NameKey.h"
#include "OperatorText.h"
#include "PasswordHash.h"

#include <QSqlQuery>
#include <QVariant>

namespace ledger {

const QString Authenticator::wrongCredentials = QStringLiteral("Usuario o contraseña incorrectos.");
const QString Authenticator::lockedOut =
    QStringLiteral("Demasiados intentos fallidos; espere un minuto y vuelva a intentarlo.");

LogOnOutcome Authenticator::logOn(const QString& userName, const QString& password,
                                  const QString& companyName, const QString& clientName) {
    const QString userKey = key_.of(userName);
    LogOnOutcome outcome;

    // A name that is locked out is refused on a read alone, so that a flood of attempts on it
    // takes no write lock and writes nothing; the check is repeated where it counts, in the
    // write transaction that reserves the attempt.
    if (isLockedOut(userKey) || !reserveCheck(userKey)) {
        outcome.message = lockedOut;
        return outcome;
    }

    qint64 userId = 0;
    QString storedName;
    QByteArray storedHash;
    bool active = false;
    {
        QSqlQuery& select = db_.statement(
            QStringLiteral("SELECT id, name, password_hash, active FROM users WHERE name_key = ?"));
        select.bindValue(0, nameKey(userName));
        db_.run(select, "buscar el usuario");
        if (select.next()) {
            userId = select.value(0).toLongLong();
            storedName = select.value(1).toString();
            storedHash = select.value(2).toString().toLatin1();
            active = select.value(3).toInt() != 0;
        }
        select.finish();
    }
    // The hash is checked outside the write lock: it is the slow part of a logon. The attempt
    // counts as refused already, so that no more checks run than the lock-out allows.
    bool verified = false;
    if (userId != 0)
        verified = PasswordHash::verify(storedHash, password);
    else
        PasswordHash::verifyNothing(password, db_.settings().hashCost);
    // What was typed as a user name is kept only when it names a user.
    const QString loggedName = userId != 0 ? userName : QStringLiteral("#") + userKey;

    WriteTransaction transaction(db_);
    if (!verified) {
        record(loggedName, companyName, clientName, userId, 0, wrongCredentials);
        transaction.commit();
        outcome.message = wrongCredentials;
        return outcome;
    }

    QSqlQuery& clear =
        db_.statement(QStringLiteral("DELETE FROM logon_failures WHERE user_key = ?"));
    clear.bindValue(0, userKey);
    db_.run(clear, "registrar el ingreso");

    qint64 companyId = 0;
    QString storedCompany;
    QString pointOfSale;
    {
        QSqlQuery& select = db_.statement(
            QStringLiteral("SELECT id, name, point_of_sale FROM companies WHERE name_key = ?"));
        select.bindValue(0, nameKey(companyName));
        db_.run(select, "buscar la empresa");
        if (select.next()) {
            companyId = select.value(0).toLongLong();
            storedCompany = select.value(1).toString();
            pointOfSale = select.value(2).toString();
        }
        select.finish();
    }
    bool allowed = false;
    if (companyId != 0) {
        QSqlQuery& select = db_.statement(QStringLiteral(
            "SELECT COUNT(*) FROM user_companies WHERE user_id = ? AND company_id = ?"));
        select.bindValue(0, userId);
        select.bindValue(1, companyId);
        db_.run(select, "buscar la empresa");
        allowed = select.next() && select.value(0).toLongLong() > 0;
        select.finish();
    }

    if (!active)
        outcome.message = QStringLiteral("El usuario está deshabilitado.");
    else if (companyId == 0)
        outcome.message = QStringLiteral("La empresa «%1» no existe.").arg(excerpt(companyName));
    else if (!allowed)
        outcome.message = QStringLiteral("El usuario no está habilitado para la empresa «%1».")
                              .arg(storedCompany);

    const qint64 sessionId =
        record(userName, companyName, clientName, userId, companyId, outcome.message);
    transaction.commit();
    if (outcome.message.isEmpty()) {
        outcome.accepted = true;
        outcome.session = {sessionId, companyId, userId, storedCompany, storedName, pointOfSale};
    }
    return outcome;
}

void Authenticator::logOff(qint64 sessionId) {
    QSqlQuery& update = db_.statement(
        QStringLiteral("UPDATE sessions SET ended_at = ? WHERE id = ? AND ended_at IS NULL"));
    update.bindValue(0, timestampText(db_.settings().now()));
    update.bindValue(1, sessionId);
    db_.run(update, "cerrar la sesión");
}

bool Authenticator::isLockedOut(const QString& userKey) {
    const Failures failures = readFailures(userKey);
    return failures.count >= db_.settings().maxFailedLogons &&
           failures.until > timestampText(db_.settings().now());
}

Authenticator::Failures Authenticator::readFailures(const QString& userKey, bool lock) {
    QSqlQuery& select = db_.statement(
        QStringLiteral("SELECT failures, locked_until FROM logon_failures WHERE user_key = ?") +
        (lock ? db_.forUpdate() : QString()));
    select.bindValue(0, userKey);
    db_.run(select, "buscar el usuario");
    Failures failures;
    if (select.next()) {
        failures.found = true;
        failures.count = select.value(0).toInt();
        failures.until = select.value(1).toString();
    }
    select.finish();
    return failures;
}

bool Authenticator::reserveCheck(const QString& userKey) {
    const Settings& settings = db_.settings();
    const QDateTime now = settings.now();
    const QString nowText = timestampText(now);
    WriteTransaction transaction(db_);
    // The name's row is claimed first and then read locked, so that two workstations trying the
    // same name take turns even when it has no row yet: on PostgreSQL a row that is not there
    // cannot be locked, and both would count from nothing.
    QSqlQuery& claim = db_.statement(
        QStringLiteral("INSERT INTO logon_failures (user_key, failures, locked_until) VALUES (?, "
                       "0, NULL) ON CONFLICT (user_key) DO NOTHING"));
    claim.bindValue(0, userKey);
    db_.run(claim, "registrar el intento");
    if (claim.numRowsAffected() == 1) {
        // Names tried once and forgotten since, typed ones that name nobody among them, go
        // before a new one comes in, so the table holds only the names of the last minutes.
        QSqlQuery& prune = db_.statement(
            QStringLiteral("DELETE FROM logon_failures WHERE (locked_until IS NULL OR "
                           "locked_until <= ?) AND user_key <> ?"));
        prune.bindValue(0, nowText);
        prune.bindValue(1, userKey);
        db_.run(prune, "registrar el intento");
    }
    const Failures failures = readFailures(userKey, true);
    const bool counting = failures.found && failures.until > nowText;
    if (counting && failures.count >= settings.maxFailedLogons)
        return false; // locked out meanwhile; rolled back, nothing written
    // The refusals in a row are remembered for the lock-out's length after the last one, and
    // the one that reaches the limit locks the name out for that long.
    const int count = counting ? failures.count + 1 : 1;
    const QString until = timestampText(now.addSecs(settings.lockoutSeconds));
    QSqlQuery& update = db_.statement(QStringLiteral(
        "UPDATE logon_failures SET failures = ?, locked_until = ? WHERE user_key = ?"));
    update.bindValue(0, count);
    update.bindValue(1, until);
    update.bindValue(2, userKey);
    db_.run(update, "registrar el intento");
    transaction.commit();
    return true;
}

qint64 Authenticator::record(const QString& userName, const QString& companyName,
                             const QString& clientName, qint64 userId, qint64 companyId,
                             const QString& refusal) {
    QSqlQuery& insert = db_.statement(QStringLiteral(
        "INSERT INTO sessions (user_name, company_name, client_name, user_id, company_id, "
        "accepted, reason, started_at, ended_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    const QString now = timestampText(db_.settings().now());
    // Qt binds a null text as NULL; an empty one is what the operator typed.
    const auto typed = [](const QString& text, int size) {
        return text.isNull() ? QStringLiteral("") : text.left(size);
    };
    insert.bindValue(0, typed(userName, 40));
    insert.bindValue(1, typed(companyName, 60));
    insert.bindValue(2, typed(clientName, 60));
    insert.bindValue(3, userId != 0 ? QVariant(userId) : QVariant());
    insert.bindValue(4, companyId != 0 ? QVariant(companyId) : QVariant());
    insert.bindValue(5, refusal.isEmpty() ? 1 : 0);
    insert.bindValue(6, refusal.isEmpty() ? QVariant() : QVariant(refusal.left(120)));
    insert.bindValue(7, now);
    // A refused attempt opens nothing: it ends as it starts.
    insert.bindValue(8, refusal.isEmpty() ? QVariant() : QVariant(now));
    return db_.insertReturningId(insert, "registrar el ingreso");
}

} // namespace ledger
