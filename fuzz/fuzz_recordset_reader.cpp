// Feeds arbitrary bytes to the persistence format's reader: it must raise its error or read a
// record set, and never crash, hang or allocate without bound. What it reads is written again,
// so the writer runs over every shape of record set that the reader can produce. The same bytes
// are read again by two threads in small pieces: the outcome (the record set as written, or the
// error's description) must be the one thread's, which reserves its storage in one region.
#include "ado/RecordsetImpl.h"
#include "ado/RecordsetXml.h"
#include "ado/WorkerThreads.h"
#include "ado/XmlReader.h"
#include "ado/XmlWriter.h"
#include "com/ComError.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The record set read from `input` and written again, or "error: " and the reader's description.
QByteArray outcome(QByteArrayView input) {
    ado::Recordset recordset;
    try {
        ado::readXml(input, recordset);
    } catch (const com::ComError& e) {
        return "error: " + e.description().toUtf8();
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        ado::writeXml(recordset, buffer);
    } catch (const com::ComError& e) {
        return "not written: " + e.description().toUtf8();
    }
    // What the writer wrote reads back.
    ado::Recordset again;
    ado::readXml(buffer.data(), again);
    return buffer.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    ado::setWorkerThreads(1);
    // Even a few rows are reserved in a region, as a large file's are.
    ado::setSmallestStorageRegion(2);
    const QByteArray alone = outcome(input);
    ado::setWorkerThreads(2);
    ado::setSmallestReadPiece(64);
    const QByteArray inPieces = outcome(input);
    if (alone != inPieces) {
        std::fprintf(stderr, "one thread read:\n%s\n\ntwo threads read:\n%s\n", alone.constData(),
                     inPieces.constData());
        std::abort();
    }
    return 0;
}
