#include "Settings.h"

#include <QCoreApplication>
#include <QDir>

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

QString Settings::defaultDatabasePath() {
    const QString fromEnvironment = qEnvironmentVariable("LEDGER_DATABASE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ledger.sqlite"));
}

Settings Settings::fromEnvironment() {
    Settings settings;
    settings.databasePath = defaultDatabasePath();
    return settings;
}

} // namespace ledger
