#pragma once

// A record set as the bytes of its saved file, and back, in memory.

#include "ado/Recordset.h"

#include <QByteArray>

#include <memory>

namespace support {

// The bytes that Save would put in a file.
QByteArray saveToBytes(const ado::Recordset& recordset);
// A new record set read from such bytes; raises com::ComError as Open does.
std::shared_ptr<ado::Recordset> readFromBytes(const QByteArray& bytes);

} // namespace support
