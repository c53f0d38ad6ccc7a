#pragma once

#include "ado/Recordset.h"

#include <QByteArrayView>

#include <cstddef>

namespace ado {

// Reads a record set in ADO's XML persistence format from memory (UTF-8, or UTF-16 with a BOM)
// into `impl`, which the caller passes empty. Raises com::ComError, saying what is wrong and
// where, on input of any kind that is not such a file; `impl` is then left in an unspecified
// state, so callers read into a scratch Impl and adopt it on success.
void readXml(QByteArrayView data, Recordset::Impl& impl);

// Reads into a record set: on success it holds the file's fields and rows, is open and
// positioned on the first row; on failure it is unchanged.
void readXml(QByteArrayView data, Recordset& recordset);

// Rows of a large file are read by several threads (workerThreads()) in pieces of at least this
// many bytes. Tests and the fuzz target make them small, so that small files are split too;
// 0 goes back to the default.
void setSmallestReadPiece(std::size_t bytes);

} // namespace ado
