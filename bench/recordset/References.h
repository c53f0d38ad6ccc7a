#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace bench {

// What a fast general XML parser costs on the same bytes: pugixml's in-place parse into its DOM,
// one run at a time, so that its runs can take turns with ours.
struct ParseFigures {
    std::int64_t heapBytes = 0; // the DOM, measured after one parse; the buffer not included
    std::int64_t elements = 0;  // z:row elements found, to show the parse saw the rows
};
class PugixmlParse {
public:
    explicit PugixmlParse(const QByteArray& bytes);
    ~PugixmlParse();
    PugixmlParse(const PugixmlParse&) = delete;
    PugixmlParse& operator=(const PugixmlParse&) = delete;

    // Before a timed run: frees the last document (then settles the heap if `settle`: without,
    // the next parse reuses the memory it freed) and copies the bytes afresh, since an in-place
    // parse rewrites them. Throws std::runtime_error when the last parse rejected the bytes.
    void prepare(bool settle);
    void parse();   // the timed part
    void release(); // frees the last document, untimed
    // The DOM's heap and its rows, from one more parse.
    ParseFigures footprint();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What writing the same bytes costs without producing them: fwrite through a 1 MiB buffer in
// 64 KiB pieces. With `durable`, the way a safe save finishes a file: into a temporary file next
// to `path`, fdatasync, then renamed over `path`. Throws std::runtime_error on a failed write.
void plainWrite(const QString& path, const QByteArray& bytes, bool durable);

} // namespace bench
