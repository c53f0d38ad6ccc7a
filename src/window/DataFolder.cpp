#include "DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace window {

bool acceptsNewFiles(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".cobranzas-probe-XXXXXX")));
    return probe.open(); // removed again when `probe` goes
}

QString chooseDataFolder(const QString& programFolder) {
    QString folder = programFolder;
    const bool installed =
        QFileInfo::exists(QDir(programFolder).filePath(QLatin1String(installedCopyMarker)));
    if (installed || !acceptsNewFiles(programFolder)) {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                 QStringLiteral("/cobranzas");
        // A folder that cannot be made shows up at the first file: "No existe" or "Error al
        // grabar" with this path.
        QDir().mkpath(folder);
    }
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace window
