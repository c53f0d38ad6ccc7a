/*
 * Turns the ledger's one setting into a DatabaseLocation and the location into driver settings or
 * display text. parse() tells a file from a server URI and rejects whatever it does not recognise,
 * so configure() passes on values that were already checked. Error messages quote the setting only
 * through shown(), which masks a password. Nothing here opens a connection.
 */
#include "DatabaseLocation.h"

#include "com/ComError.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace ledger {
namespace {

// The setting as a message may show it: a password that was put in it anyway is left out.
QString shown(QString setting) {
    static const QRegularExpression userPassword(QStringLiteral("^([a-z]+://[^:/@?]*):[^/?]*@"),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression passwordParameter(QStringLiteral("([?&]password=)[^&]*"));
    setting.replace(userPassword, QStringLiteral("\\1:…@"));
    setting.replace(passwordParameter, QStringLiteral("\\1…"));
    return setting;
}

// Returned rather than thrown, so that callers write the throw themselves. Both texts go into one
// arg() call, which fills the marks in a single pass; a percent escape inside the setting is
// therefore not taken for a mark.
com::ComError malformed(const QString& setting, const QString& why) {
    return com::ComError(QStringLiteral("La dirección de la base de datos «%1» no es válida: %2.")
                             .arg(shown(setting), why));
}

com::ComError passwordInSetting() {
    return com::ComError(
        QStringLiteral("La dirección de la base de datos no debe llevar la contraseña; guárdela "
                       "en el archivo de contraseñas de PostgreSQL (~/.pgpass o PGPASSFILE)."));
}

} // namespace

// The whole prefix with its "://" is needed, so a file called postgres.db stays a file path.
bool DatabaseLocation::isUri(const QString& setting) {
    return setting.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           setting.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

DatabaseLocation DatabaseLocation::parse(const QString& setting) {
    DatabaseLocation location;
    if (setting.trimmed().isEmpty())
        throw com::ComError(QStringLiteral("No se indicó la base de datos del sistema."));
    if (!isUri(setting)) {
        if (setting.contains(QLatin1String("://")))
            throw malformed(setting, QStringLiteral("sólo se admiten archivos y direcciones "
                                                    "postgresql://"));
        location.filePath = setting;
        return location;
    }

    location.engine = Engine::PostgreSQL;
    // Strict mode refuses a badly written URI instead of repairing it into something the user did
    // not type.
    const QUrl url(setting, QUrl::StrictMode);
    if (!url.isValid())
        // QUrl's own description repeats the whole setting, a password in it too.
        throw malformed(setting, QStringLiteral("la forma es "
                                                "postgresql://[usuario@]servidor[:puerto]/base"));
    // The colon is looked for as well because password() is empty both for a missing password and
    // for an empty one.
    if (!url.password().isEmpty() || url.userInfo().contains(QLatin1Char(':')))
        throw passwordInSetting();
    location.user = url.userName(QUrl::FullyDecoded);
    location.host = url.host(QUrl::FullyDecoded);
    location.port = url.port(-1);
    QString path = url.path(QUrl::FullyDecoded);
    // The path keeps its leading slash: "/cobros" gives "cobros", while "/a/b" still holds a slash
    // afterwards and is refused below.
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    location.databaseName = path;
    if (location.databaseName.isEmpty() || location.databaseName.contains(QLatin1Char('/')))
        throw malformed(setting, QStringLiteral("falta el nombre de la base (…/nombre)"));

    const QUrlQuery query(url);
    // Parameters are read after the address, so host, port and user given here replace those
    // before the "?". A socket folder can only arrive this way. An unknown parameter is an error,
    // not ignored.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host")) {
            location.host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            location.port = value.toInt(&ok);
            if (!ok || location.port <= 0 || location.port > 65535)
                throw malformed(setting, QStringLiteral("el puerto %1 no es válido").arg(value));
        } else if (key == QLatin1String("user")) {
            location.user = value;
        } else if (key == QLatin1String("sslmode")) {
            // Besides catching typing errors, the fixed list keeps a ";" out of the option string
            // that configure() joins without quoting.
            static const QStringList modes = {
                QStringLiteral("disable"),   QStringLiteral("allow"),
                QStringLiteral("prefer"),    QStringLiteral("require"),
                QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
            if (!modes.contains(value))
                throw malformed(setting, QStringLiteral("sslmode=%1 no existe").arg(value));
            location.sslMode = value;
        } else if (key == QLatin1String("connect_timeout")) {
            bool ok = false;
            location.connectTimeout = value.toInt(&ok);
            if (!ok || location.connectTimeout <= 0)
                throw malformed(setting,
                                QStringLiteral("connect_timeout=%1 no es válido").arg(value));
        } else if (key == QLatin1String("password")) {
            throw passwordInSetting();
        } else {
            throw malformed(setting, QStringLiteral("no se admite el parámetro %1").arg(key));
        }
    }
    return location;
}

const char* DatabaseLocation::driverName() const {
    return isServer() ? "QPSQL" : "QSQLITE";
}

const char* DatabaseLocation::driverPackage() const {
    return isServer() ? "libqt6sql6-psql" : "libqt6sql6-sqlite";
}

void DatabaseLocation::configure(QSqlDatabase& db) const {
    if (!isServer()) {
        db.setDatabaseName(filePath);
        return;
    }
    // Empty or unset values are not passed on, which leaves libpq's defaults in force.
    db.setDatabaseName(databaseName);
    if (!host.isEmpty())
        db.setHostName(host);
    if (port > 0)
        db.setPort(port);
    if (!user.isEmpty())
        db.setUserName(user);
    // Over TCP, a server or network that vanishes mid-batch is noticed within about a minute
    // (keep-alive probes, and unacknowledged data), not after the system's two hours.
    QStringList options = {QStringLiteral("connect_timeout=%1").arg(connectTimeout),
                           QStringLiteral("application_name=cobranzas"),
                           QStringLiteral("keepalives_idle=30"),
                           QStringLiteral("keepalives_interval=10"),
                           QStringLiteral("keepalives_count=3"),
                           QStringLiteral("tcp_user_timeout=60000")};
    if (!sslMode.isEmpty())
        options << QStringLiteral("sslmode=%1").arg(sslMode);
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

// The sslmode and connect_timeout parameters are not repeated, so the text identifies the database
// but does not hold every option.
QString DatabaseLocation::display() const {
    if (!isServer())
        return QFileInfo(filePath).absoluteFilePath();
    // Percent-encoding yields plain ASCII, so the Latin-1 conversion loses nothing. Characters in
    // keep stay as they are.
    const auto encoded = [](const QString& text, const char* keep = "") {
        return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
    };
    const bool socket = host.startsWith(QLatin1Char('/'));
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += encoded(user) + QLatin1Char('@');
    if (!socket)
        text += host;
    if (port > 0)
        text += QLatin1Char(':') + QString::number(port);
    text += QLatin1Char('/') + encoded(databaseName);
    if (socket)
        text += QStringLiteral("?host=") + encoded(host, "/");
    return text;
}

DatabaseLocation DatabaseLocation::withDatabase(const QString& name) const {
    DatabaseLocation other = *this;
    other.databaseName = name;
    return other;
}

} // namespace ledger
