#pragma once

#include "ado/RecordsetImpl.h"
#include "com/Export.h"

#include <QByteArrayView>

#include <cstddef>
#include <functional>
#include <memory>

class QIODevice;

namespace ado {

// Reads a record set in ADO's XML persistence format from memory into `impl`, which the caller
// passes empty. Raises com::ComError on input that is not such a file; `impl` is then left in an
// unspecified state, so callers read into a scratch Impl and adopt it on success.
// `passed`, when given, is told now and then, from any of the reading threads, of a stretch of
// `data` that has been read and is not needed again (a reader of a mapped file gives its pages
// back).
PLATFORM_EXPORT void readXml(QByteArrayView data, Recordset::Impl& impl,
                             const std::function<void(const char*, const char*)>& passed = {});
// Makes what readXml read into `loaded` the content of the closed `recordset`: open, on its
// first row, its views told of the reset.
void adoptRead(Recordset::Impl&& loaded, Recordset& recordset);

// Rows of a large file are read by several threads (workerThreads()) in pieces of at least this
// many bytes. Tests and the fuzz target make them small, so that small files are split too;
// 0 goes back to the default.
PLATFORM_EXPORT void setSmallestReadPiece(std::size_t bytes);
// A read on one thread reserves the rows of a large file, and room for its texts, in one region
// once it has read a few rows (see ColumnStore::reserveInRegion), when the file is expected to
// hold at least this many rows. Tests and the fuzz target make it small, so that small files
// take that path too (after their first row or so, whatever the region's size); 0 goes back to
// the default.
PLATFORM_EXPORT void setSmallestStorageRegion(std::size_t rows);

// Writes the record set's inside in the persistence format (see the public writeXml).
PLATFORM_EXPORT void writeXml(const Recordset::Impl& impl, QIODevice& device);

// Saves to a file through QSaveFile, so that the file appears, or replaces an earlier one, only
// once every byte is written: a save that fails leaves an earlier file whole. Raises
// com::ComError naming the path. `through`, for tests, wraps the file in a device of its own.
PLATFORM_EXPORT void
saveXmlFile(const Recordset::Impl& impl, const QString& path,
            const std::function<std::unique_ptr<QIODevice>(QIODevice& file)>& through = {});

// The XML attribute name under which a field's values are written: the field name when it is a
// plain XML name, otherwise "c" followed by the field's position.
QByteArray xmlNameOf(const FieldInfo& field, int position);

} // namespace ado
