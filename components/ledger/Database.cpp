#include "Database.h"

#include "Schema.h"
#include "com/ComError.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>

namespace ledger {
namespace {

// Qt keeps connections by name for the whole process, and the plug-in and a test may each
// carry a copy of this code with its own counter: the object's address keeps names apart.
QString connectionNameFor(const void* database) {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("ledger-%1-%2")
        .arg(quintptr(database), 0, 16)
        .arg(counter.fetchAndAddRelaxed(1) + 1);
}

bool isBusy(const QSqlError& error) {
    // SQLITE_BUSY and SQLITE_LOCKED, with or without their extended codes.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && ((code & 0xff) == 5 || (code & 0xff) == 6);
}

} // namespace

Database::Database(Settings settings, OpenMode mode)
    : settings_(std::move(settings))
    , connectionName_(connectionNameFor(this)) {
    const QFileInfo file(settings_.databasePath);
    if (settings_.databasePath.isEmpty())
        throw com::ComError(QStringLiteral("No se indicó la base de datos del sistema."));
    if (mode == OpenMode::ExistingLedger && !file.isFile())
        throw com::ComError(
            QStringLiteral("No existe la base de datos del sistema %1; créela con «ledger init».")
                .arg(file.absoluteFilePath()));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw com::ComError(QStringLiteral("Falta el controlador de SQLite (libqt6sql6-sqlite)."));

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db.setDatabaseName(settings_.databasePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(settings_.busyTimeoutMs));
    if (!db.open()) {
        const QString description = describe(db.lastError(), "abrir la base de datos");
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
        throw com::ComError(description);
    }
    try {
        // WAL lets readers go on while a receipt batch holds the write lock; FULL keeps every
        // committed batch across a power loss.
        execute(QStringLiteral("PRAGMA journal_mode=WAL"));
        execute(QStringLiteral("PRAGMA synchronous=FULL"));
        execute(QStringLiteral("PRAGMA foreign_keys=ON"));
        if (mode == OpenMode::ExistingLedger && !hasSchema())
            throw com::ComError(
                QStringLiteral("%1 no es una base de datos del sistema; créela con «ledger init».")
                    .arg(file.absoluteFilePath()));
    } catch (...) {
        statements_.clear();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
        throw;
    }
}

Database::~Database() {
    statements_.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

QSqlDatabase Database::connection() const {
    return QSqlDatabase::database(connectionName_, false);
}

QSqlQuery& Database::statement(const QString& sql) {
    auto found = statements_.constFind(sql);
    if (found != statements_.constEnd())
        return **found;
    auto query = std::make_shared<QSqlQuery>(connection());
    query->setForwardOnly(true);
    if (!query->prepare(sql))
        throw com::ComError(describe(query->lastError(), "preparar una consulta"));
    statements_.insert(sql, query);
    return *query;
}

void Database::run(QSqlQuery& query, const char* what) {
    if (!query.exec())
        throw com::ComError(describe(query.lastError(), what));
}

void Database::execute(const QString& sql) {
    QSqlQuery query(connection());
    if (!query.exec(sql))
        throw com::ComError(describe(query.lastError(), "preparar la base de datos"));
}

void Database::beginWrite() {
    // SQLite's form; a server database would use its own way of taking the write lock here.
    execute(QStringLiteral("BEGIN IMMEDIATE"));
}

void Database::commit() {
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("COMMIT")))
        throw com::ComError(describe(query.lastError(), "confirmar la transacción"));
}

void Database::rollback() noexcept {
    try {
        for (auto& statement : statements_)
            statement->finish();
        QSqlQuery query(connection());
        query.exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
}

bool Database::hasSchema() {
    QSqlQuery query(connection());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT value FROM ledger_info WHERE name = 'schema'")))
        return false;
    return query.next() && query.value(0).toString() == QLatin1String(Schema::version);
}

void Database::createSchema() {
    if (hasSchema())
        throw com::ComError(QStringLiteral("La base de datos %1 ya tiene el esquema del sistema.")
                                .arg(settings_.databasePath));
    for (const char* sql : Schema::statements())
        execute(QString::fromUtf8(sql));
    QSqlQuery& info =
        statement(QStringLiteral("INSERT INTO ledger_info (name, value) VALUES (?, ?)"));
    info.bindValue(0, QStringLiteral("schema"));
    info.bindValue(1, QString::fromLatin1(Schema::version));
    run(info, "crear el esquema");
}

QString Database::describe(const QSqlError& error, const char* what) {
    if (isBusy(error))
        return QStringLiteral("La base de datos del sistema está ocupada por otro puesto; intente "
                              "de nuevo en unos segundos.");
    QString detail = error.databaseText().trimmed();
    if (detail.isEmpty())
        detail = error.driverText().trimmed();
    return QStringLiteral("No se pudo %1 en la base de datos del sistema (%2).")
        .arg(QString::fromUtf8(what), detail);
}

} // namespace ledger
