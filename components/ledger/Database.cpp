#include "Database.h"

#include "Schema.h"
#include "com/ComError.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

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

QString detailOf(const QSqlError& error) {
    QString detail = error.databaseText().trimmed();
    if (detail.isEmpty())
        detail = error.driverText().trimmed();
    // libpq's messages run over several lines; one line reads better inside a message.
    return detail.simplified();
}

bool mentions(const QSqlError& error, std::initializer_list<const char*> phrases) {
    const QString text = (error.databaseText() + QLatin1Char(' ') + error.driverText()).toLower();
    for (const char* phrase : phrases)
        if (text.contains(QLatin1String(phrase)))
            return true;
    return false;
}

bool isBusy(const QSqlError& error) {
    const QString code = error.nativeErrorCode();
    // PostgreSQL: lock_timeout ran out, serialization failure, deadlock.
    if (code == QLatin1String("55P03") || code == QLatin1String("40001") ||
        code == QLatin1String("40P01"))
        return true;
    // SQLITE_BUSY and SQLITE_LOCKED, with or without their extended codes.
    bool ok = false;
    const int number = code.toInt(&ok);
    return ok && ((number & 0xff) == 5 || (number & 0xff) == 6);
}

// Why a connection to the server could not be opened, in the operator's words. libpq gives no
// error code for a refused connection, only its text.
QString describeConnectFailure(const QSqlError& error, const DatabaseLocation& location) {
    const QString detail = detailOf(error);
    if (mentions(error, {"password authentication failed", "no password supplied",
                         "peer authentication failed", "authentication failed", "pg_hba.conf"}))
        return QStringLiteral("El servidor de la base de datos del sistema rechazó al usuario "
                              "(contraseña incorrecta o sin permiso); la contraseña va en "
                              "~/.pgpass o en el archivo que indica PGPASSFILE (%1).")
            .arg(detail);
    if (mentions(error, {"does not exist"}))
        return QStringLiteral("El servidor no tiene la base de datos o el usuario de %1 (%2).")
            .arg(location.display(), detail);
    return QStringLiteral("No se pudo conectar con el servidor de la base de datos del sistema "
                          "%1; verifique que esté en marcha y que la dirección sea correcta (%2).")
        .arg(location.display(), detail);
}

} // namespace

Database::Database(Settings settings, OpenMode mode)
    : settings_(std::move(settings))
    , location_(DatabaseLocation::parse(settings_.databasePath))
    , connectionName_(connectionNameFor(this)) {
    if (!location_.isServer()) {
        const QFileInfo file(location_.filePath);
        if (mode == OpenMode::ExistingLedger && !file.isFile())
            throw com::ComError(
                QStringLiteral("No existe la base de datos del sistema %1; créela con «ledger "
                               "init».")
                    .arg(file.absoluteFilePath()));
        if (mode == OpenMode::CreateFile && !QDir().mkpath(file.absolutePath()))
            throw com::ComError(
                QStringLiteral("No se pudo crear la carpeta %1.").arg(file.absolutePath()));
    }
    const QString driver = QString::fromLatin1(location_.driverName());
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw com::ComError(QStringLiteral("Falta el controlador %1 de Qt SQL (%2).")
                                .arg(driver, QString::fromLatin1(location_.driverPackage())));
    mode_ = mode;
    open();
}

Database::~Database() {
    close();
}

void Database::open() {
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QString::fromLatin1(location_.driverName()), connectionName_);
    location_.configure(db);
    if (!location_.isServer())
        db.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(settings_.busyTimeoutMs));
    if (!db.open()) {
        const QString description = location_.isServer()
                                        ? describeConnectFailure(db.lastError(), location_)
                                        : describe(db.lastError(), "abrir la base de datos");
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
        throw com::ComError(description);
    }
    lost_ = false;
    try {
        if (location_.isServer()) {
            // A statement waits this long for a row that another workstation holds locked.
            execute(QStringLiteral("SET lock_timeout = %1").arg(settings_.busyTimeoutMs));
        } else {
            // WAL lets readers go on while a receipt batch holds the write lock; FULL keeps
            // every committed batch across a power loss.
            execute(QStringLiteral("PRAGMA journal_mode=WAL"));
            execute(QStringLiteral("PRAGMA synchronous=FULL"));
            execute(QStringLiteral("PRAGMA foreign_keys=ON"));
            findSqliteHandle();
        }
        if (mode_ == OpenMode::ExistingLedger && !hasSchema())
            throw com::ComError(
                QStringLiteral("%1 no es una base de datos del sistema; créela con «ledger init».")
                    .arg(location_.display()));
    } catch (...) {
        db = QSqlDatabase();
        close();
        throw;
    }
}

void Database::findSqliteHandle() {
    sqliteHandle_ = nullptr;
    const QVariant handle = connection().driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    // The handle may only be used when the driver was built on this same library, not on a
    // copy of its own: then both report the same source.
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("SELECT sqlite_source_id()")) || !query.next() ||
        query.value(0).toString() != QLatin1String(sqlite3_sourceid()))
        return;
    sqliteHandle_ = *static_cast<sqlite3* const*>(handle.constData());
}

void Database::close() noexcept {
    // Statements on the handle go before the connection that owns it.
    batchStatements_.clear();
    sqliteHandle_ = nullptr;
    statements_.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

void Database::reopenIfLost() {
    if (!lost_ || inTransaction_)
        return;
    close();
    open();
}

QSqlDatabase Database::connection() const {
    return QSqlDatabase::database(connectionName_, false);
}

QString Database::forUpdate() const {
    return location_.isServer() ? QStringLiteral(" FOR UPDATE") : QString();
}

QSqlQuery& Database::statement(const QString& sql) {
    reopenIfLost();
    auto found = statements_.constFind(sql);
    if (found != statements_.constEnd())
        return **found;
    auto query = std::make_shared<QSqlQuery>(connection());
    query->setForwardOnly(true);
    if (!query->prepare(sql))
        fail(query->lastError(), "preparar una consulta");
    statements_.insert(sql, query);
    return *query;
}

BatchStatement& Database::batchStatement(const QString& sql) {
    reopenIfLost();
    auto found = batchStatements_.constFind(sql);
    if (found != batchStatements_.constEnd())
        return **found;
    std::shared_ptr<BatchStatement> made;
    if (sqliteHandle_)
        made = std::make_shared<SqliteBatchStatement>(*this, sqliteHandle_, sql);
    else
        made = std::make_shared<QueryBatchStatement>(*this, statement(sql));
    batchStatements_.insert(sql, made);
    return *made;
}

void Database::run(QSqlQuery& query, const char* what) {
    if (!query.exec())
        fail(query.lastError(), what);
}

qint64 Database::insertReturningId(QSqlQuery& query, const char* what) {
    run(query, what);
    if (!query.next())
        fail(query.lastError(), what);
    const qint64 id = query.value(0).toLongLong();
    query.finish();
    return id;
}

void Database::execute(const QString& sql) {
    QSqlQuery query(connection());
    if (!query.exec(sql))
        fail(query.lastError(), "preparar la base de datos");
}

void Database::fail(const QSqlError& error, const char* what) {
    if (isConnectionLost(error))
        lost_ = true;
    throw com::ComError(describe(error, what));
}

void Database::beginWrite() {
    reopenIfLost();
    // SQLite takes the write lock at once; PostgreSQL locks rows as the transaction reads them.
    const QString begin =
        location_.isServer() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE");
    try {
        execute(begin);
    } catch (const com::ComError&) {
        // A connection that the server closed while idle (a restart, an idle timeout) shows
        // only now; nothing is under way yet, so it is opened again and the start repeated.
        if (!lost_)
            throw;
        reopenIfLost();
        execute(begin);
    }
    inTransaction_ = true;
}

void Database::commit() {
    QSqlQuery query(connection());
    const bool committed = query.exec(QStringLiteral("COMMIT"));
    inTransaction_ = false;
    if (committed)
        return;
    if (isConnectionLost(query.lastError())) {
        lost_ = true;
        throw com::ComError(
            QStringLiteral("Se perdió la conexión con el servidor de la base de datos del sistema "
                           "mientras se confirmaba la operación; no se sabe si quedó registrada. "
                           "Consulte «ledger receipts» antes de ingresarla de nuevo (%1).")
                .arg(detailOf(query.lastError())));
    }
    throw com::ComError(describe(query.lastError(), "confirmar la transacción"));
}

void Database::rollback() noexcept {
    try {
        for (auto& statement : batchStatements_)
            statement->reset();
        for (auto& statement : statements_)
            statement->finish();
        QSqlQuery query(connection());
        query.exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
    inTransaction_ = false;
}

QStringList Database::tableNames() const {
    return connection().tables(QSql::Tables);
}

bool Database::hasSchema() {
    // Looked up in the catalogue first: on PostgreSQL a failed query would spoil the caller's
    // transaction.
    if (!tableNames().contains(QStringLiteral("ledger_info")))
        return false;
    QSqlQuery query(connection());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT value FROM ledger_info WHERE name = 'schema'")))
        fail(query.lastError(), "leer el esquema");
    return query.next() && query.value(0).toString() == QLatin1String(Schema::version);
}

void Database::createSchema() {
    if (hasSchema())
        throw com::ComError(QStringLiteral("La base de datos %1 ya tiene el esquema del sistema.")
                                .arg(location_.display()));
    const QStringList present = tableNames();
    if (!present.isEmpty())
        throw com::ComError(QStringLiteral("La base de datos %1 ya tiene otras tablas (%2); el "
                                           "sistema se crea sólo en una base vacía.")
                                .arg(location_.display(), present.mid(0, 5).join(u", ")));
    for (const QString& sql : Schema::statements(location_.engine))
        execute(sql);
    QSqlQuery& info =
        statement(QStringLiteral("INSERT INTO ledger_info (name, value) VALUES (?, ?)"));
    info.bindValue(0, QStringLiteral("schema"));
    info.bindValue(1, QString::fromLatin1(Schema::version));
    run(info, "crear el esquema");
}

bool Database::isConnectionLost(const QSqlError& error) {
    const QString code = error.nativeErrorCode();
    // Class 08 is a connection exception; 57P01-57P03 an administrator's or crash shutdown.
    if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") ||
        code == QLatin1String("57P02") || code == QLatin1String("57P03"))
        return true;
    return mentions(error, {"server closed the connection", "terminating connection",
                            "no connection to the server", "connection to server was lost",
                            "could not receive data from server", "could not send data to server",
                            "connection not open"});
}

QString Database::describe(const QSqlError& error, const char* what) {
    if (isBusy(error))
        return QStringLiteral("La base de datos del sistema está ocupada por otro puesto; intente "
                              "de nuevo en unos segundos.");
    if (isConnectionLost(error))
        return QStringLiteral("Se perdió la conexión con el servidor de la base de datos del "
                              "sistema al %1; no se registró nada y puede intentarlo de nuevo "
                              "(%2).")
            .arg(QString::fromUtf8(what), detailOf(error));
    return QStringLiteral("No se pudo %1 en la base de datos del sistema (%2).")
        .arg(QString::fromUtf8(what), detailOf(error));
}

} // namespace ledger
