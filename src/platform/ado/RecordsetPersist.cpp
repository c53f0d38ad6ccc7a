// Open and Save through the persistence format: the record set hands a file to the format's
// reader and writer.
#include "ado/FileBytes.h"
#include "ado/FreedMemory.h"
#include "ado/RecordsetImpl.h"
#include "ado/RecordsetXml.h"
#include "ado/ReplacedFile.h"
#include "ado/XmlReader.h"

#include "com/ComError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>
#include <QThreadPool>

#include <atomic>

namespace ado {

namespace {

bool isPersistProvider(const QString& connection) {
    QString c = connection.trimmed();
    if (c.endsWith(QLatin1Char(';')))
        c.chop(1);
    const qsizetype eq = c.indexOf(QLatin1Char('='));
    return eq > 0 &&
           c.left(eq).trimmed().compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0 &&
           c.mid(eq + 1).trimmed().compare(QLatin1String("MSPersist"), Qt::CaseInsensitive) == 0;
}

// A large file is read by several threads, each into storage of its own that is appended to the
// record set and then freed. The C library keeps such memory in the threads' heaps for their
// next allocations, which may never come: handing it back to the system (a few milliseconds
// for a file of a million rows) leaves the process holding about what the record set holds.
// The storage a read on one thread keeps for the next goes back with it.
// It is done once the application's event loop has time for it, not in the open itself, so that
// opening files one after another costs no more; a process without an event loop keeps the
// memory for its next reads. The pass itself runs on a thread of the application's thread pool
// (which the application waits for as it ends): on a busy machine it takes ten milliseconds or
// more, which whatever the event loop does next (the rows of a load moved into a grid, its
// repaint) need not wait for. Below this size there is too little to be worth the pass.
constexpr qsizetype largeRead = 16 * 1024 * 1024;

struct FreedMemoryGivenBack {
    qsizetype bytes;
    ~FreedMemoryGivenBack() {
#ifdef __GLIBC__
        static std::atomic<bool> pending{false};
        QCoreApplication* application = QCoreApplication::instance();
        if (bytes < largeRead || !application || pending.exchange(true))
            return;
        QMetaObject::invokeMethod(
            application,
            [] {
                pending = false;
                QThreadPool::globalInstance()->start([] { giveBackFreedMemory(); });
            },
            Qt::QueuedConnection);
#endif
    }
};

} // namespace

void Recordset::Open(const QString& source, const QString& activeConnection, int, int, int) {
    if (d_->open)
        throw com::ComError(QStringLiteral("El conjunto de registros ya está abierto."));
    if (!isPersistProvider(activeConnection))
        throw com::ComError(
            QStringLiteral("Conexión no admitida: \"%1\". Solo se abren archivos con "
                           "\"Provider=MSPersist;\".")
                .arg(activeConnection));
    if (QFileInfo(source).isDir())
        throw com::ComError(
            QStringLiteral("No se puede abrir \"%1\": es una carpeta, no un archivo.").arg(source));
    const FileBytes file(source);
    const FreedMemoryGivenBack givenBack{file.bytes().size()};
    Recordset::Impl loaded;
    try {
        readXml(file.bytes(), loaded,
                [&file](const char* begin, const char* end) { file.passed(begin, end); });
    } catch (const com::ComError&) {
        if (file.damaged())
            throw com::ComError(file.damagedMessage());
        throw;
    }
    if (file.damaged())
        throw com::ComError(file.damagedMessage());
    adoptRead(std::move(loaded), *this);
}

void Recordset::Save(const QString& path, int persistFormat) const {
    if (!d_->open)
        throw com::ComError(QStringLiteral("El conjunto de registros está cerrado."));
    if (persistFormat != 1)
        throw com::ComError(
            QStringLiteral("Formato de guardado no admitido: %1. Solo se guarda en XML (1).")
                .arg(persistFormat));
    saveXmlFile(*d_, path);
}

void saveXmlFile(const Recordset::Impl& impl, const QString& path,
                 const std::function<std::unique_ptr<QIODevice>(QIODevice& file)>& through) {
    if (QFileInfo(path).isDir())
        throw com::ComError(
            QStringLiteral("No se puede guardar en \"%1\": es una carpeta, no un archivo.")
                .arg(path));
    // The file appears only once every byte is written: a failed save leaves an earlier file
    // of that name whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw com::ComError(QStringLiteral("No se puede crear el archivo \"%1\": %2")
                                .arg(path, file.errorString()));
    try {
        if (through) {
            const std::unique_ptr<QIODevice> device = through(file);
            writeXml(impl, *device);
        } else {
            writeXml(impl, file);
        }
    } catch (const com::ComError& e) {
        file.cancelWriting();
        throw com::ComError(
            QStringLiteral("No se pudo guardar \"%1\": %2").arg(path, e.description()));
    }
    // The file it replaces is let go after the rename, not during it.
    const ReplacedFile replaced(path);
    if (!file.commit())
        throw com::ComError(
            QStringLiteral("No se pudo guardar \"%1\": %2").arg(path, file.errorString()));
}

} // namespace ado
