#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace bench {

// What a fast general XML parser costs on the same bytes: pugixml's in-place parse into its DOM.
struct ParseFigures {
    double seconds = 0;         // best run, the heap settled before each run as before our opens
    double secondsWarmHeap = 0; // best run, the DOM's freed memory kept for the next run
    std::int64_t heapBytes = 0; // the DOM, measured after one parse; the buffer not included
    std::int64_t elements = 0;  // z:row elements found, to show the parse saw the rows
};
// Throws std::runtime_error when pugixml rejects the bytes.
ParseFigures pugixmlParse(const QByteArray& bytes, int runs);

// What writing the same bytes costs without producing them: fwrite through a 1 MiB buffer in
// 64 KiB pieces. With `durable`, the way a safe save finishes a file: into a temporary file next
// to `path`, fdatasync, then renamed over `path`. Throws std::runtime_error on a failed write.
void plainWrite(const QString& path, const QByteArray& bytes, bool durable);

} // namespace bench
