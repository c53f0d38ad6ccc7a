#pragma once

#include "ado/Recordset.h"
#include "com/Export.h"

#include <QByteArray>

class QIODevice;

namespace ado {

// Writes the record set in ADO's XML persistence format, byte for byte as that format's own
// writer does: schema, rows, pending changes. Raises com::ComError when a value cannot be written
// or the device refuses bytes; what reached the device by then is incomplete. The record set
// stays as it was.
PLATFORM_EXPORT void writeXml(const Recordset& recordset, QIODevice& device);

// The same bytes in memory.
PLATFORM_EXPORT QByteArray writeXml(const Recordset& recordset);

} // namespace ado
