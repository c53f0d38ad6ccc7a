#pragma once

#include <QString>

namespace window {

// The description text of the error being handled; only valid inside a catch block. Component
// and platform errors give their description, other exceptions their what() text, anything else
// "Error desconocido.".
QString currentErrorDescription();

} // namespace window
