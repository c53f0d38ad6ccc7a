#pragma once

#include "ado/Recordset.h"

class QIODevice;

namespace ado {

// Writes the record set in ADO's XML persistence format, byte for byte as that format's own
// writer does: schema, rows, pending changes. Raises com::ComError when a value cannot be written
// or the device refuses bytes; what reached the device by then is incomplete.
void writeXml(const Recordset::Impl& impl, QIODevice& device);

// The XML attribute name under which a field's values are written: the field name when it is a
// plain XML name, otherwise "c" followed by the field's position.
QByteArray xmlNameOf(const FieldInfo& field, int position);

} // namespace ado
