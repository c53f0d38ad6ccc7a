#pragma once

#include "ado/FieldInfo.h"
#include "ado/FieldValue.h"

#include <QString>

namespace widgets {

// Reads a value typed by the operator into the kind of value that the field's type stores.
//
// Accepted, besides the file's own form ("1500.50", "2026-12-22T14:30:00", "True"):
// - numbers as a Spanish-speaking operator writes them: a comma before the decimals and points
//   between thousands ("1500,50", "1.500,50", "-0,5"). Without a comma, a point followed by groups
//   of exactly three digits separates thousands ("1.500" is 1500); any other point is the decimal
//   point of the file's form ("12.5");
// - dates day first with an optional time ("22/12/2026", "22/12/2026 14:30", "22/12/2026
//   14:30:05"), "-" or "." in place of "/" ("22-12-2026", "22.12.2026"), and two-digit years:
//   00 to 49 are 2000 to 2049, 50 to 99 are 1950 to 1999 ("22/12/26" is 22/12/2026); times alone
//   ("14:30") in time fields. A date of this form that the calendar does not have is refused
//   with the reason ("31/02/2026 no es una fecha válida ...: febrero de 2026 tiene 28 días.");
// - "Verdadero"/"Falso", "Sí"/"Si"/"No" and the file's "True"/"False"/"-1"/"0"/"1", in any case.
//
// Empty input: a text field takes the empty text; any other field takes null when it admits
// nulls. Null in a text field is set by the grid's own key (Ctrl+0), not by typing.
//
// Raises com::ComError, whose Spanish description names the field and the value, when the text
// does not fit the field.
ado::FieldValue parseOperatorInput(const QString& text, const ado::FieldInfo& field);

// The text in which the grid shows a non-null value and offers it for editing; parseOperatorInput
// reads it back to the same value. Numbers with a decimal comma, dates day first ("22/12/2026",
// with the time when it is not midnight), booleans as "Verdadero"/"Falso".
QString formatOperatorValue(const ado::FieldValue& value, const ado::FieldInfo& field);

// The message shown when a value does not fit a field: the value (cut at 40 characters), the
// field and what the field admits.
QString refusedValueMessage(const QString& text, const ado::FieldInfo& field);

} // namespace widgets
