#pragma once

#include "ado/Recordset.h"

#include <functional>
#include <memory>

class QIODevice;

namespace ado {

// Writes the record set in ADO's XML persistence format, byte for byte as that format's own
// writer does: schema, rows, pending changes. Raises com::ComError when a value cannot be written
// or the device refuses bytes; what reached the device by then is incomplete.
void writeXml(const Recordset::Impl& impl, QIODevice& device);

// Saves to a file through QSaveFile, so that the file appears, or replaces an earlier one, only
// once every byte is written: a save that fails leaves an earlier file whole. Raises
// com::ComError naming the path. `through`, for tests, wraps the file in a device of its own.
void saveXmlFile(const Recordset::Impl& impl, const QString& path,
                 const std::function<std::unique_ptr<QIODevice>(QIODevice& file)>& through = {});

// The XML attribute name under which a field's values are written: the field name when it is a
// plain XML name, otherwise "c" followed by the field's position.
QByteArray xmlNameOf(const FieldInfo& field, int position);

} // namespace ado
