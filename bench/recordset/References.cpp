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

ParseFigures pugixmlParse(const QByteArray& bytes, int runs) {
    ParseFigures figures;
    std::vector<char> buffer;
    std::unique_ptr<pugi::xml_document> document;
    pugi::xml_parse_result result;

    // In-place parsing rewrites the buffer, so every run gets a fresh copy; copying and freeing
    // the document are not timed. Our opens start from a settled heap (the workbench trims it
    // once idle after a large open), so the reference does too; the series that reuses the
    // memory the last document freed is printed beside it.
    const auto timeParses = [&](bool settle) {
        return bestOf(
            runs,
            [&] {
                result = document->load_buffer_inplace(buffer.data(), buffer.size(),
                                                       pugi::parse_default, pugi::encoding_utf8);
            },
            [&] {
                document.reset();
                if (settle)
                    settleHeap();
                buffer.assign(bytes.begin(), bytes.end());
                document = std::make_unique<pugi::xml_document>();
            },
            [&] {
                if (!result)
                    throw std::runtime_error(std::string("pugixml: ") + result.description() +
                                             " at offset " + std::to_string(result.offset));
            });
    };
    figures.seconds = timeParses(true);
    figures.secondsWarmHeap = timeParses(false);

    document.reset();
    buffer.assign(bytes.begin(), bytes.end());
    const std::int64_t before = heapInUse();
    document = std::make_unique<pugi::xml_document>();
    document->load_buffer_inplace(buffer.data(), buffer.size(), pugi::parse_default,
                                  pugi::encoding_utf8);
    figures.heapBytes = heapInUse() - before;
    figures.elements = countRows(*document);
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
    for (qsizetype at = 0; ok && at < bytes.size(); at += piece) {
        const std::size_t n = std::size_t(std::min(piece, bytes.size() - at));
        ok = std::fwrite(bytes.constData() + at, 1, n, file) == n;
    }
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
