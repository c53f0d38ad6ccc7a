#pragma once

#include "ado/FieldInfo.h"
#include "ado/FieldValue.h"

#include <QString>

#include <optional>
#include <string_view>

namespace ado {

// The value text form over UTF-8 bytes, for the reader's fast path: parses an unescaped value
// of the given field. Returns nothing when the text does not fit the field's type (the caller
// names the value, the field and the place).
std::optional<FieldValue> parseValueUtf8(std::string_view text, const FieldInfo& field);

// Whether values of the type are texts (stored as they stand, nothing to parse).
bool holdsText(DataType type);

// The description of a value that does not fit a field, shared by every caller.
QString valueDoesNotFit(QStringView text, const FieldInfo& field);

} // namespace ado
