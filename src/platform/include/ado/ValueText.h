#pragma once

#include "com/Export.h"

#include "ado/FieldInfo.h"
#include "ado/FieldValue.h"

#include <QByteArray>
#include <QStringView>

namespace ado {

// Parses a value in the persistence format's own text form ("1234.56", "2001-02-03T04:05:06",
// "{01234567-89AB-...}", lower-case hex for binaries, "True"/"False") into the kind of value that
// the field's type stores. Raises com::ComError, naming the value and the field, when it does
// not fit.
PLATFORM_EXPORT FieldValue parseValueText(QStringView text, const FieldInfo& field);

// Appends the text form that the persistence format's writer writes for a non-null value of the
// field, as UTF-8 and not yet escaped.
PLATFORM_EXPORT void appendValueText(QByteArray& out, const FieldValue& value,
                                     const FieldInfo& field);

} // namespace ado
