// The file store: record sets kept as files in the data folder, each path DataFolder followed
// directly by a fixed file name.

#include "window/frmRecibos.h"

#include "com/ComError.h"
#include "widgets/DataControl.h"
#include "window/LongWork.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryFile>

#include <optional>
#include <utility>

#include <cstdio>
#include <sys/stat.h>

namespace {

const QString MissingText = QStringLiteral("No existe ");
const QString LoadFailedText = QStringLiteral("Error al cargar ");
const QString SaveFailedText = QStringLiteral("Error al grabar ");

// Only an ordinary file counts: a folder of that name is absent. A link to an ordinary file
// counts as that file. Files on this platform carry no hidden or system mark, so none is tested.
bool ordinaryFileExists(const QString& path) {
    return QFileInfo(path).isFile();
}

// Saves in place of a symbolic link: the link itself is replaced by the new file, never written
// through, so that a save stays in the data folder whatever the link points at (or if it points
// at nothing). The file is written beside the link under a name of its own and renamed over it
// once complete; a save that fails leaves the link, and what it points at, as they were.
void saveReplacingLink(const ado::Recordset& recordset, const QString& path) {
    QString temporaryPath;
    {
        QTemporaryFile reserved(path + QStringLiteral(".XXXXXX"));
        reserved.setAutoRemove(false);
        if (!reserved.open())
            throw com::ComError(QStringLiteral("No se puede crear un archivo en la carpeta."));
        temporaryPath = reserved.fileName();
    }
    auto removeTemporary = qScopeGuard([&] { QFile::remove(temporaryPath); });
    // As a new file would be made, not with the reserved name's owner-only mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(temporaryPath).constData(), 0666 & ~mask);
    recordset.Save(temporaryPath, 1);
    if (::rename(QFile::encodeName(temporaryPath).constData(),
                 QFile::encodeName(path).constData()) != 0)
        throw com::ComError(QStringLiteral("No se pudo reemplazar el enlace."));
    removeTemporary.dismiss();
}

} // namespace

std::shared_ptr<ado::Recordset> frmRecibos::OpenRecordsetFile(const QString& fileName) {
    const QString path = DataFolder + fileName;
    try {
        if (!ordinaryFileExists(path)) {
            ShowMessage(MissingText + path);
            return nullptr;
        }
        auto recordset = ado::Recordset::create();
        std::optional<window::FileProgress> progress;
        if (QFileInfo(path).size() >= window::longWorkBytes)
            progress.emplace(this, QStringLiteral("Cargando %1...").arg(fileName));
        recordset->Open(path, QStringLiteral("Provider=MSPersist;"), -1, -1, 256);
        return recordset;
    } catch (...) {
        // com::ComError and every other error alike; the record set created above is released
        // on the way out of the try block.
    }
    ShowMessage(LoadFailedText + path);
    return nullptr;
}

bool frmRecibos::SaveRecordsetFile(const std::shared_ptr<ado::Recordset>& recordset,
                                   const QString& fileName) {
    if (!recordset)
        return true;
    const QString path = DataFolder + fileName;
    bool saved = false;
    try {
        // A folder in the file's place is never removed: the save fails.
        // The earlier file is not deleted first: Save writes the new file beside it and replaces
        // it only once complete, so a save that fails leaves the earlier file whole.
        if (!QFileInfo(path).isDir()) {
            std::optional<window::FileProgress> progress;
            if (window::isLongWork(*recordset))
                progress.emplace(this, QStringLiteral("Guardando %1...").arg(fileName));
            if (QFileInfo(path).isSymLink())
                saveReplacingLink(*recordset, path);
            else
                recordset->Save(path, 1);
            saved = true;
        }
    } catch (...) {
        // com::ComError and every other error alike.
    }
    if (!saved)
        ShowMessage(SaveFailedText + fileName);
    return saved;
}

bool frmRecibos::LoadStructures() {
    // Success means that all four structure files opened.
    bool allOpened = true;
    const std::pair<const char*, widgets::DataControl*> structures[] = {
        {"RecEnc_Str.xml", AdodcRecEnc},
        {"RecRen_Str.xml", AdodcRecRen},
        {"FonEnc_Str.xml", AdodcFonEnc},
        {"FonRen_Str.xml", AdodcFonRen},
    };
    for (const auto& [fileName, source] : structures) {
        auto recordset = OpenRecordsetFile(QString::fromLatin1(fileName));
        allOpened = allOpened && recordset != nullptr;
        source->setRecordset(std::move(recordset));
    }
    SSTabRecibos->setCurrentIndex(0);
    return allOpened;
}
