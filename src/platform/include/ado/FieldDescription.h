#pragma once

#include "ado/FieldInfo.h"
#include "com/Export.h"

#include <QString>
#include <QStringView>

namespace ado {

// What a field admits, in the operator's words and without an article, for messages:
// "texto de hasta 40 caracteres", "número entero entre -32.768 y 32.767", "importe con hasta
// cuatro decimales", "fecha dd/mm/aaaa, con la hora hh:mm si hace falta", ...
PLATFORM_EXPORT QString describeFieldType(const FieldInfo& field);

// A value as a message quotes it: at most 40 characters, then "...".
PLATFORM_EXPORT QString shownValue(QStringView text);

} // namespace ado
