/*
 * Runs two yardsticks on bytes handed in: a pugixml parse split into steps, and a plain file
 * write. The parse steps share one State: prepare() gives it a fresh buffer and document, and
 * parse() consumes them and merely records the outcome, so that the timed step holds nothing else.
 * A rejection surfaces as an exception in the next prepare(), release() or footprint(). Each
 * parse() therefore needs a prepare() before it.
 */
#include "References.h"

#include "Measure.h"

#include <pugixml.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

std::int64_t countRows(const pugi::xml_node& node) {
    std::int64_t count = 0;
    for (const pugi::xml_node& child : node.children()) {
        if (std::strcmp(child.name(), "z:row") == 0)
            ++count;
        count += countRows(child);
    }
    return count;
}

} // namespace

// The document is declared after the buffer and so destroyed before it, since an in-place DOM
// points into the buffer's characters.
struct PugixmlParse::State {
    QByteArray bytes;
    std::vector<char> buffer;
    std::unique_ptr<pugi::xml_document> document;
    pugi::xml_parse_result result;
    bool parsed = false;

    void check() const {
        if (parsed && !result)
            throw std::runtime_error(std::string("pugixml: ") + result.description() +
                                     " at offset " + std::to_string(result.offset));
    }
};

PugixmlParse::PugixmlParse(const QByteArray& bytes)
    : state_(std::make_unique<State>()) {
    state_->bytes = bytes;
}

PugixmlParse::~PugixmlParse() = default;

void PugixmlParse::prepare(bool settle) {
    state_->check();
    state_->document.reset();
    if (settle)
        settleHeap();
    // The old document is gone by now, so no node still points at the characters overwritten here.
    state_->buffer.assign(state_->bytes.begin(), state_->bytes.end());
    state_->document = std::make_unique<pugi::xml_document>();
}

void PugixmlParse::parse() {
    State& s = *state_;
    s.result = s.document->load_buffer_inplace(s.buffer.data(), s.buffer.size(),
                                               pugi::parse_default, pugi::encoding_utf8);
    s.parsed = true;
}

void PugixmlParse::release() {
    state_->check();
    state_->document.reset();
}

ParseFigures PugixmlParse::footprint() {
    prepare(true);
    ParseFigures figures;
    // Taken after prepare(), so the buffer's copy of the bytes stays out of the difference.
    const std::int64_t before = heapInUse();
    parse();
    figures.heapBytes = heapInUse() - before;
    state_->check();
    figures.elements = countRows(*state_->document);
    release();
    return figures;
}

void plainWrite(const QString& path, const QByteArray& bytes, bool durable) {
    const QByteArray target = path.toLocal8Bit();
    const QByteArray written = durable ? target + ".tmp" : target;
    FILE* file = std::fopen(written.constData(), "wb");
    if (!file)
        throw std::runtime_error("cannot create " + written.toStdString());
    std::vector<char> buffer(1 << 20);
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());

    constexpr qsizetype piece = 64 * 1024;
    bool ok = true;
    // The last piece may be short: 150000 bytes go out as 65536, 65536 and 18928.
    for (qsizetype at = 0; ok && at < bytes.size(); at += piece) {
        const std::size_t n = std::size_t(std::min(piece, bytes.size() - at));
        ok = std::fwrite(bytes.constData() + at, 1, n, file) == n;
    }
    // The call stands before `&& ok` here and below, so that flush, sync and close run even after
    // a failed write. The flush must precede fdatasync, which sees only what has left the stdio
    // buffer.
    ok = std::fflush(file) == 0 && ok;
    if (durable)
        ok = ::fdatasync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (durable)
        ok = ok && std::rename(written.constData(), target.constData()) == 0;
    if (!ok)
        throw std::runtime_error("cannot write " + target.toStdString());
}

} // namespace bench
