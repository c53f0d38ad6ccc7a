#pragma once

#include "IComprobantes.h"
#include "ado/Recordset.h"
#include "com/Variant.h"

#include <memory>

namespace receipts {

// Creates an object of the receipt component by its class identifier and returns its
// IComprobantes interface; the pointer owns the object, so dropping it releases the object.
// Raises ComError when no component answers to the identifier or the object lacks the interface.
std::shared_ptr<IComprobantes> createRecibos();

// Takes a value that the component left as a record set: a record set, or nullptr for none.
// Raises ComError for anything else, Empty included.
std::shared_ptr<ado::Recordset> takeRecordset(const com::Variant& value);

} // namespace receipts
