#pragma once

#include "IComprobantes.h"

#include <QString>

#include <memory>

namespace receipts {

// Creates an object of the receipt component by its class identifier and returns its
// IComprobantes interface; the pointer owns the object, so dropping it releases the object.
// Raises ComError when no component answers to the identifier or the object lacks the interface.
std::shared_ptr<IComprobantes> createRecibos();

// The description text of the error being handled; only valid inside a catch block. Component
// and platform errors give their description, other exceptions their what() text.
QString currentErrorDescription();

} // namespace receipts
