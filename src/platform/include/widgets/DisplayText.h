#pragma once

#include "ado/FieldInfo.h"
#include "ado/FieldValue.h"

#include <QString>
#include <Qt>

namespace widgets {

// How the grid shows a non-null value to a Spanish-speaking operator, whatever the process
// locale: currency with two decimals and points between thousands ("1.500,50"), other decimals
// with a decimal comma and points between thousands ("1.234,5678"), integers as they are (codes
// and line numbers read better without grouping), dates day first ("22/12/2026", "22/12/2026
// 14:30", seconds only when there are some). Booleans show as a check box, so their text is empty.
// An empty text for a null: the model shows its own marker.
QString displayText(const ado::FieldValue& value, const ado::FieldInfo& field);

// Numbers to the right, everything else to the left, all centred vertically.
Qt::Alignment displayAlignment(const ado::FieldInfo& field);

// A text as wide as the field's usual values, for sizing an empty column: "00/00/0000" for a
// date, "0.000.000,00" for an amount, up to 16 characters for a text; empty for a check box.
QString typicalText(const ado::FieldInfo& field);

// Whether the field's values show as a check box rather than as a text.
bool showsAsCheckBox(const ado::FieldInfo& field);

} // namespace widgets
