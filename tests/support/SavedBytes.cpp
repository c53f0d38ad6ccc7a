/*
 * Turns a record set into its XML bytes and back in memory, keeping no state between the two
 * calls.
 */
#include "SavedBytes.h"

#include "ado/XmlReader.h"
#include "ado/XmlWriter.h"

namespace support {

QByteArray saveToBytes(const ado::Recordset& recordset) {
    return ado::writeXml(recordset);
}

std::shared_ptr<ado::Recordset> readFromBytes(const QByteArray& bytes) {
    auto recordset = ado::Recordset::create();
    ado::readXml(bytes, *recordset);
    return recordset;
}

} // namespace support
