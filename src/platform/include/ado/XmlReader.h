#pragma once

#include "ado/Recordset.h"
#include "com/Export.h"

#include <QByteArrayView>

namespace ado {

// Reads a record set in ADO's XML persistence format from memory (UTF-8, or UTF-16 with a BOM).
// On success the record set holds the file's fields and rows, is open and positioned on the first
// row; on failure it is unchanged. Raises com::ComError, saying what is wrong and where, on input
// of any kind that is not such a file.
PLATFORM_EXPORT void readXml(QByteArrayView data, Recordset& recordset);

} // namespace ado
