#include "Settings.h"

#include "DatabaseLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <sodium.h>

namespace ledger {

HashCost HashCost::interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

HashCost HashCost::minimum() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

QDateTime Settings::now() const {
    return clock ? clock().toUTC() : QDateTime::currentDateTimeUtc();
}

namespace {

// An XDG base folder: the variable when it holds an absolute path, else the given folder of home.
QString baseFolder(const char* variable, const QString& fallbackUnderHome) {
    const QString set = qEnvironmentVariable(variable);
    if (!set.isEmpty() && QDir::isAbsolutePath(set))
        return set;
    return QDir::home().filePath(fallbackUnderHome);
}

// The value of the last `database=` line; '#' starts a comment line. A relative file path is
// taken from the file's folder, so that it does not depend on where the program starts.
QString databaseFromConfig(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString found;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && line.left(equals).trimmed() == QLatin1String("database"))
            found = line.mid(equals + 1).trimmed();
    }
    if (!found.isEmpty() && !DatabaseLocation::isUri(found) && QDir::isRelativePath(found))
        found = QFileInfo(path).dir().filePath(found);
    return found;
}

} // namespace

QString Settings::configFilePath() {
    return QDir(baseFolder("XDG_CONFIG_HOME", QStringLiteral(".config")))
        .filePath(QStringLiteral("cobranzas/ledger.conf"));
}

QString Settings::defaultLedgerFile() {
    return QDir(baseFolder("XDG_DATA_HOME", QStringLiteral(".local/share")))
        .filePath(QStringLiteral("cobranzas/ledger.sqlite"));
}

QString Settings::defaultDatabasePath() {
    const QString fromEnvironment = qEnvironmentVariable("LEDGER_DATABASE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fromConfig = databaseFromConfig(configFilePath());
    if (!fromConfig.isEmpty())
        return fromConfig;
    return defaultLedgerFile();
}

Settings Settings::fromEnvironment() {
    Settings settings;
    settings.databasePath = defaultDatabasePath();
    return settings;
}

} // namespace ledger
