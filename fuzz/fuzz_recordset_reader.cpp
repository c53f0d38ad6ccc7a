// Feeds arbitrary bytes to the persistence format's reader: it must raise its error or read a
// record set, and never crash, hang or allocate without bound. What it reads is written again,
// so the writer runs over every shape of record set that the reader can produce.
#include "ado/RecordsetImpl.h"
#include "ado/XmlReader.h"
#include "ado/XmlWriter.h"
#include "com/ComError.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ado::Recordset recordset;
    try {
        ado::readXml(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)),
                     recordset);
    } catch (const com::ComError&) {
        return 0;
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        ado::writeXml(recordset, buffer);
    } catch (const com::ComError&) {
        return 0;
    }
    // What the writer wrote reads back.
    ado::Recordset again;
    ado::readXml(buffer.data(), again);
    return 0;
}
