#pragma once

#include "com/Export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <memory>

namespace ado {

// The bytes of a file, for reading it whole. A regular file is mapped into memory rather than
// copied: the pages come straight from the system's file cache. Should the file shrink while it
// is mapped (another program rewriting it in place), the bytes past its new end read as zeros
// instead of stopping the process, and damaged() tells so; it also tells when the file was
// written to or grew while mapped, since the mapping then shows a mix of old and new bytes or
// only the start of the file. Other files are read into memory.
class PLATFORM_EXPORT FileBytes {
public:
    // Raises com::ComError naming the path when the file cannot be opened or read.
    explicit FileBytes(const QString& path);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    QByteArrayView bytes() const { return bytes_; }
    // Tells that the bytes from `begin` to `end` (within bytes()) will not be needed again soon:
    // a mapped file's whole pages there leave this process's memory, and come back from the
    // file cache, unchanged, if they are read again. A file read into memory keeps its bytes.
    // Safe to call from several threads at once.
    void passed(const char* begin, const char* end) const;
    // The file changed under the mapping, or its pages could not be read: what bytes() gave is
    // not the file.
    bool damaged() const;
    // The error to raise for a damaged read.
    QString damagedMessage() const;

private:
    QString path_;
    QFile file_;
    QByteArray read_;
    QByteArrayView bytes_;
    int guard_ = -1; // the slot of the mapping in the guard against a shrinking file, or -1
    // The mapped file's size and time of last change when it was mapped.
    qint64 mappedSize_ = 0;
    qint64 mappedChange_ = 0; // nanoseconds
};

} // namespace ado
