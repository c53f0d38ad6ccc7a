#pragma once

#include "com/Export.h"

#include "ado/FieldInfo.h"
#include "ado/FieldValue.h"

#include <QString>

namespace ado {

// Converts a value to the kind that the field's type stores, as ADO does when a value is
// assigned to a field: numbers between the numeric types with range checks (rounding half to
// even, as OLE's conversions do), texts through the format's text form, texts of bounded fields
// checked against the defined size and fixed-length texts and binaries padded. A null stays null.
// Raises com::ComError naming the value and the field when the value does not fit.
PLATFORM_EXPORT FieldValue convertToField(const FieldValue& value, const FieldInfo& field);

// The text that a value converts to when it is assigned to a text field.
PLATFORM_EXPORT QString valueToText(const FieldValue& value);

// OLE automation dates: days since 1899-12-30, the time of day as the fraction's magnitude.
PLATFORM_EXPORT double toOleDate(const DateTime& value);
PLATFORM_EXPORT bool fromOleDate(double serial,
                                 DateTime& out); // false when out of the years 100..9999

} // namespace ado
