#include "ado/XmlScanner.h"

#include "com/ComError.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace ado {

namespace {

// Attribute lists longer than this are refused: far more than any record set has columns, and
// it bounds what one hostile tag can make the scanner allocate.
constexpr std::size_t maxAttributes = 100000;

// Bytes that end a tag or attribute name: white space, '=', '>', '/', '<' and the quotes.
constexpr auto nameEnds = [] {
    std::array<bool, 256> t{};
    for (const unsigned char c : {' ', '\t', '\r', '\n', '=', '>', '/', '<', '\'', '"'})
        t[c] = true;
    return t;
}();

// White space by the same kind of table: one load instead of four comparisons.
constexpr auto spaces = [] {
    std::array<bool, 256> t{};
    for (const unsigned char c : {' ', '\t', '\r', '\n'})
        t[c] = true;
    return t;
}();

inline bool isSpaceByte(char c) {
    return spaces[static_cast<unsigned char>(c)];
}

inline bool isNameEnd(char c) {
    return nameEnds[static_cast<unsigned char>(c)];
}

// The end of the name that starts at `q`: the first byte in [q, end) that ends a name, or end.
// Byte by byte: names are short and come in the same order row after row, so that the loop's end
// is foreseen, where a search of sixteen bytes at a time makes each name wait on the one before.
inline const char* nameEnd(const char* q, const char* end) {
    while (q < end && !isNameEnd(*q))
        ++q;
    return q;
}

// The first `quote` in [from, end), or nullptr; `references` is false when the bytes before it
// hold no '&'. Values are mostly short: the first 48 bytes are looked at here before the
// library's search takes over.
inline const char* findQuote(const char* from, const char* end, char quote, bool& references) {
#ifdef __SSE2__
    const __m128i q = _mm_set1_epi8(quote);
    const __m128i a = _mm_set1_epi8('&');
    const int blocks = end - from >= 48 ? 3 : int((end - from) / 16);
    unsigned amps = 0;
    for (int block = 0; block < blocks; ++block) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, q)));
        const unsigned blockAmps = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, a)));
        if (hits != 0) {
            references = (amps | (blockAmps & (hits ^ (hits - 1)))) != 0;
            return from + __builtin_ctz(hits);
        }
        amps |= blockAmps;
        from += 16;
    }
#endif
    references = true;
    return static_cast<const char*>(std::memchr(from, quote, std::size_t(end - from)));
}

// The value of a hexadecimal digit, -1 for any other byte: read from a table, since the digits
// and letters of references alternate without a pattern that a branch could follow.
constexpr auto hexDigits = [] {
    std::array<signed char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[std::size_t(c)] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                     : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                            : -1);
    return t;
}();

inline int hexDigit(unsigned char c) {
    return hexDigits[c];
}

inline std::size_t utf8Length(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

inline char* putUtf8(char* out, char32_t cp) {
    if (cp < 0x80) {
        *out++ = char(cp);
    } else if (cp < 0x800) {
        *out++ = char(0xC0 | (cp >> 6));
        *out++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = char(0xE0 | (cp >> 12));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    } else {
        *out++ = char(0xF0 | (cp >> 18));
        *out++ = char(0x80 | ((cp >> 12) & 0x3F));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, std::size_t(putUtf8(bytes, cp) - bytes));
}

} // namespace

std::string_view XmlTag::prefix() const {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

std::string_view XmlTag::localName() const {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

const XmlAttribute* XmlTag::find(std::string_view attributeName) const {
    for (const XmlAttribute& a : attributes)
        if (a.name == attributeName)
            return &a;
    return nullptr;
}

XmlScanner::XmlScanner(const char* begin, const char* end)
    : begin_(begin)
    , end_(end)
    , p_(begin) {}

QString XmlScanner::where(const char* position) const {
    if (position < begin_)
        position = begin_;
    if (position > end_)
        position = end_;
    qsizetype line = 1;
    const char* lineStart = begin_;
    for (const char* c = begin_; c < position; ++c) {
        if (*c == '\n') {
            ++line;
            lineStart = c + 1;
        }
    }
    // Columns count characters, not bytes: skip UTF-8 continuation bytes.
    qsizetype column = 1;
    for (const char* c = lineStart; c < position; ++c)
        if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80)
            ++column;
    return QStringLiteral("línea %1, columna %2").arg(line).arg(column);
}

void XmlScanner::fail(const QString& what, const char* position) const {
    throw com::ComError(QStringLiteral("El archivo no es un record set XML válido: %1 (%2).")
                            .arg(what, where(position)));
}

void XmlScanner::skipMarkupDeclaration() {
    // p_ is at "<!" or "<?".
    const char* start = p_;
    if (end_ - p_ >= 4 && std::memcmp(p_, "<!--", 4) == 0) {
        const char* q = p_ + 4;
        while (end_ - q >= 3 && std::memcmp(q, "-->", 3) != 0)
            ++q;
        if (end_ - q < 3)
            fail(QStringLiteral("comentario sin cerrar"), start);
        p_ = q + 3;
        return;
    }
    if (p_[1] == '?') {
        const char* q = p_ + 2;
        while (end_ - q >= 2 && !(q[0] == '?' && q[1] == '>'))
            ++q;
        if (end_ - q < 2)
            fail(QStringLiteral("instrucción de proceso sin cerrar"), start);
        p_ = q + 2;
        return;
    }
    // DOCTYPE, CDATA and other declarations: never followed, never accepted.
    if (end_ - p_ >= 9 && std::memcmp(p_, "<!DOCTYPE", 9) == 0)
        fail(QStringLiteral("no se admiten declaraciones DOCTYPE"), start);
    if (end_ - p_ >= 9 && std::memcmp(p_, "<![CDATA[", 9) == 0)
        fail(QStringLiteral("no se admiten secciones CDATA"), start);
    fail(QStringLiteral("declaración no admitida"), start);
}

bool XmlScanner::next(XmlTag& tag) {
    tag.attributes.clear();
    for (;;) {
        while (p_ < end_ && isSpaceByte(*p_))
            ++p_;
        if (p_ >= end_)
            return false;
        if (*p_ != '<')
            fail(QStringLiteral("texto inesperado fuera de una etiqueta"), p_);
        if (end_ - p_ >= 2 && (p_[1] == '!' || p_[1] == '?')) {
            skipMarkupDeclaration();
            continue;
        }
        break;
    }
    tag.position = p_;
    const char* q = p_ + 1;
    tag.kind = XmlTag::Kind::Start;
    if (q < end_ && *q == '/') {
        tag.kind = XmlTag::Kind::End;
        ++q;
    }
    const char* nameStart = q;
    q = nameEnd(q, end_);
    if (q == nameStart)
        fail(QStringLiteral("falta el nombre de la etiqueta"), tag.position);
    tag.name = std::string_view(nameStart, std::size_t(q - nameStart));

    for (;;) {
        const char* beforeSpace = q;
        while (q < end_ && isSpaceByte(*q))
            ++q;
        if (q >= end_)
            fail(QStringLiteral("etiqueta sin cerrar"), tag.position);
        if (*q == '>') {
            p_ = q + 1;
            return true;
        }
        if (*q == '/') {
            if (tag.kind == XmlTag::Kind::End || q + 1 >= end_ || q[1] != '>')
                fail(QStringLiteral("se esperaba '>'"), q);
            tag.kind = XmlTag::Kind::Empty;
            p_ = q + 2;
            return true;
        }
        if (tag.kind == XmlTag::Kind::End)
            fail(QStringLiteral("una etiqueta de cierre no lleva atributos"), q);
        if (q == beforeSpace)
            fail(QStringLiteral("falta un espacio antes del atributo"), q);
        const char* attrStart = q;
        q = nameEnd(q, end_);
        if (q == attrStart)
            fail(QStringLiteral("carácter inesperado en la etiqueta"), q);
        std::string_view attrName(attrStart, std::size_t(q - attrStart));
        if (end_ - q < 2 || q[0] != '=' || (q[1] != '\'' && q[1] != '"')) {
            // Not the usual name='value': white space around the '=', or a fault.
            while (q < end_ && isSpaceByte(*q))
                ++q;
            if (q >= end_ || *q != '=')
                fail(QStringLiteral("falta '=' tras el atributo"), q);
            ++q;
            while (q < end_ && isSpaceByte(*q))
                ++q;
            if (q >= end_ || (*q != '\'' && *q != '"'))
                fail(QStringLiteral("falta la comilla del valor del atributo"), q);
        } else {
            ++q;
        }
        const char quote = *q++;
        bool references = true;
        const char* valueEnd = findQuote(q, end_, quote, references);
        if (!valueEnd)
            fail(QStringLiteral("valor de atributo sin cerrar"), attrStart);
        if (tag.attributes.size() >= maxAttributes)
            fail(QStringLiteral("demasiados atributos"), attrStart);
        tag.attributes.push_back(XmlAttribute{
            attrName, std::string_view(q, std::size_t(valueEnd - q)), attrStart, references});
        q = valueEnd + 1;
    }
}

namespace {

// The character that the reference at raw[amp] ("&...;") stands for; `next` is set past it.
char32_t parseReference(std::string_view raw, std::size_t amp, std::size_t& next,
                        const XmlScanner& scanner) {
    const std::size_t semi = raw.find(';', amp);
    if (semi == std::string_view::npos || semi - amp > 12)
        scanner.fail(QStringLiteral("referencia de carácter mal formada"), raw.data() + amp);
    next = semi + 1;
    const std::string_view ref = raw.substr(amp + 1, semi - amp - 1);
    if (ref == "amp")
        return '&';
    if (ref == "lt")
        return '<';
    if (ref == "gt")
        return '>';
    if (ref == "apos")
        return '\'';
    if (ref == "quot")
        return '"';
    if (ref.size() < 2 || ref[0] != '#')
        scanner.fail(QStringLiteral("referencia de entidad desconocida"), raw.data() + amp);
    char32_t cp = 0;
    const bool hex = ref[1] == 'x' || ref[1] == 'X';
    const std::size_t first = hex ? 2 : 1;
    if (first >= ref.size())
        scanner.fail(QStringLiteral("referencia de carácter mal formada"), raw.data() + amp);
    for (std::size_t k = first; k < ref.size(); ++k) {
        const char c = ref[k];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            scanner.fail(QStringLiteral("referencia de carácter mal formada"), raw.data() + amp);
        cp = cp * (hex ? 16 : 10) + char32_t(digit);
        if (cp > 0x10FFFF)
            break;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        scanner.fail(QStringLiteral("referencia a un carácter no válido"), raw.data() + amp);
    return cp;
}

} // namespace

namespace {

// The length of the well-formed UTF-8 sequence that starts at b[i] (a byte of 0x80 or more), or 0
// when it is malformed: no overlong forms, no surrogates, nothing above U+10FFFF.
inline std::size_t utf8SequenceAt(const unsigned char* b, std::size_t i, std::size_t n) {
    const unsigned c = b[i];
    const std::size_t left = n - i;
    const auto continuation = [&](std::size_t k) { return (b[i + k] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF)
        return left >= 2 && continuation(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !continuation(1) || !continuation(2))
            return 0;
        const unsigned second = b[i + 1];
        if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0))
            return 0; // overlong, surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        const unsigned second = b[i + 1];
        if ((c == 0xF0 && second < 0x90) || (c == 0xF4 && second >= 0x90))
            return 0; // overlong, above U+10FFFF
        return 4;
    }
    return 0;
}

} // namespace

namespace {

// A text being decoded: the raw bytes, where the next one is read and where the next decoded
// byte goes.
struct TextDecoding {
    const unsigned char* b;
    std::size_t n;
    std::size_t i = 0;
    char* out;
    char* last;
    // Blocks of bytes may be loaded up to here: inside the scanner's input, past the value.
    const unsigned char* loadEnd;
};

// How many of the block's first `rem` bytes need no look of their own, from its masks (bit k for
// byte k): high bytes, '&', continuation bytes and leads of two-byte sequences. ASCII and
// well-formed two-byte sequences (the accents of most texts) pass; a lead in the block's last
// byte is looked at again with the bytes after it.
inline std::size_t cleanBytes(std::uint32_t high, std::uint32_t amp, std::uint32_t cont,
                              std::uint32_t lead, std::uint32_t valid, std::size_t rem) {
    if (high == 0)
        return amp == 0 ? rem : std::size_t(__builtin_ctz(amp));
    if ((lead | cont) == high && cont == ((lead << 1) & valid)) {
        const std::size_t clean = amp == 0 ? rem : std::size_t(__builtin_ctz(amp));
        return clean == rem && (lead >> (rem - 1)) != 0 ? rem - 1 : clean;
    }
    return std::size_t(__builtin_ctz(high | amp));
}

inline std::uint32_t lowBits(std::size_t count) {
    return count >= 32 ? 0xFFFFFFFFu : (std::uint32_t(1) << count) - 1;
}

// Decodes what stands at d.i: a reference, a multibyte sequence or an ASCII byte. False when
// the room is used up.
inline __attribute__((always_inline)) bool decodeOne(TextDecoding& d, std::string_view raw,
                                                     const XmlScanner& scanner) {
    const unsigned char* b = d.b;
    const std::size_t n = d.n;
    std::size_t& i = d.i;
    char*& out = d.out;
    const unsigned c = b[i];
    if (c < 0x80) {
        if (c == '&') {
            // "&#xHH;", the form the writer gives markup and control characters, at once.
            if (n - i >= 6 && b[i + 1] == '#' && b[i + 2] == 'x' && b[i + 5] == ';') {
                const int high = hexDigit(b[i + 3]);
                const int low = hexDigit(b[i + 4]);
                if ((high | low) >= 0) {
                    const auto cp = char32_t(high * 16 + low);
                    if (std::size_t(d.last - out) < utf8Length(cp))
                        return false;
                    out = putUtf8(out, cp);
                    i += 6;
                    return true;
                }
            }
            std::size_t next = i;
            const char32_t cp = parseReference(raw, i, next, scanner);
            if (std::size_t(d.last - out) < utf8Length(cp))
                return false;
            out = putUtf8(out, cp);
            i = next;
            return true;
        }
        if (out == d.last)
            return false;
        *out++ = char(c);
        ++i;
        return true;
    }
    const std::size_t length = utf8SequenceAt(b, i, n);
    if (length == 0) {
        // A malformed byte becomes the three bytes of U+FFFD.
        if (d.last - out < 3)
            return false;
        out = putUtf8(out, 0xFFFD);
        ++i;
        return true;
    }
    if (std::size_t(d.last - out) < length)
        return false;
    // Four bytes copied where they can be, whatever the sequence's length: a fixed-size copy.
    if (d.last - out >= 4 && d.loadEnd - (b + i) >= 4)
        std::memcpy(out, b + i, 4);
    else
        std::memcpy(out, b + i, length);
    out += length;
    i += length;
    return true;
}

#ifdef __SSE2__
// Sixteen bytes at a time.
// The masks of a block's continuation bytes (0x80-0xBF) and two-byte leads (0xC2-0xDF): as
// signed bytes, continuations are below -64, leads between -63 and -32 (exclusive).
inline std::uint32_t continuationMask(__m128i v) {
    return std::uint32_t(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
}
inline std::uint32_t leadMask(__m128i v) {
    return std::uint32_t(_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)),
                                                         _mm_cmplt_epi8(v, _mm_set1_epi8(-32)))));
}

// Sixteen bytes at a time.
std::size_t decodeText16(TextDecoding& d, std::string_view raw, const XmlScanner& scanner) {
    while (d.i < d.n) {
        {
            // Whole blocks while the value and the room hold sixteen more bytes.
            const unsigned char* in = d.b + d.i;
            const unsigned char* const inEnd = d.b + d.n;
            char* out = d.out;
            char* const last = d.last;
            while (inEnd - in >= 16 && last - out >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
                const auto high = std::uint32_t(_mm_movemask_epi8(v));
                const auto amp =
                    std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
                if ((high | amp) == 0) {
                    in += 16;
                    out += 16;
                    continue;
                }
                const std::size_t clean =
                    high == 0 ? std::size_t(__builtin_ctz(amp))
                              : cleanBytes(high, amp, continuationMask(v), leadMask(v), 0xFFFF, 16);
                in += clean;
                out += clean;
                if (clean != 16)
                    break;
            }
            d.i = std::size_t(in - d.b);
            d.out = out;
        }
        if (d.i >= d.n)
            break;
        const std::size_t rem = std::min<std::size_t>(16, d.n - d.i);
        if (rem < 16 && d.loadEnd - (d.b + d.i) >= 16 && std::size_t(d.last - d.out) >= rem) {
            // The value's last bytes, loaded with the bytes after them and masked off.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d.b + d.i));
            const std::uint32_t valid = lowBits(rem);
            const std::uint32_t high = std::uint32_t(_mm_movemask_epi8(v)) & valid;
            const std::uint32_t amp =
                std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')))) & valid;
            const std::size_t clean = high == 0 ? cleanBytes(0, amp, 0, 0, valid, rem)
                                                : cleanBytes(high, amp, continuationMask(v) & valid,
                                                             leadMask(v) & valid, valid, rem);
            if (d.last - d.out >= 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d.out), v);
            else
                std::memcpy(d.out, d.b + d.i, clean);
            d.i += clean;
            d.out += clean;
            if (clean == rem)
                continue;
        }
        if (!decodeOne(d, raw, scanner))
            return noRoom;
    }
    return 0;
}

// Whether the n bytes at b are well-formed UTF-8 throughout (every sequence whole, no overlong
// form, no surrogate, nothing above U+10FFFF), copying them to `out` on the way, sixteen at a
// time; `references` is set when they hold a '&'. Bytes are loaded and stored up to the next
// multiple of sixteen. No branch depends on the bytes: each block is checked against the three
// bytes before it, in the same registers, and the verdict is read once at the end.
bool copyWellFormed(const unsigned char* b, std::size_t n, char* out, bool& references) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i positions = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i previous = zero;
    __m128i bad = zero;  // any byte other than zero marks a fault
    __m128i amps = zero; // 0xFF where a '&' stands
    const auto check = [&](__m128i v) {
        const __m128i before1 = _mm_or_si128(_mm_slli_si128(v, 1), _mm_srli_si128(previous, 15));
        const __m128i before2 = _mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(previous, 14));
        const __m128i before3 = _mm_or_si128(_mm_slli_si128(v, 3), _mm_srli_si128(previous, 13));
        // Continuation bytes (0x80-0xBF) are below -64 as signed bytes; one must stand after a
        // lead of 0xC0 or more, two after one of 0xE0 or more, three after one of 0xF0 or more.
        const __m128i continuation = _mm_cmplt_epi8(v, _mm_set1_epi8(-64));
        const __m128i expected =
            _mm_or_si128(_mm_or_si128(_mm_subs_epu8(before1, _mm_set1_epi8(char(0xBF))),
                                      _mm_subs_epu8(before2, _mm_set1_epi8(char(0xDF)))),
                         _mm_subs_epu8(before3, _mm_set1_epi8(char(0xEF))));
        bad = _mm_or_si128(bad, _mm_cmpeq_epi8(_mm_cmpeq_epi8(expected, zero), continuation));
        // Bytes that never stand in UTF-8: C0, C1 and F5-FF.
        bad = _mm_or_si128(bad, _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xFE))),
                                               _mm_set1_epi8(char(0xC0))));
        bad = _mm_or_si128(bad, _mm_subs_epu8(v, _mm_set1_epi8(char(0xF4))));
        // Second bytes that make an overlong form (E0 80-9F, F0 80-8F), a surrogate (ED A0-BF)
        // or more than U+10FFFF (F4 90-BF).
        const __m128i below90 = _mm_cmplt_epi8(v, _mm_set1_epi8(-112));
        const __m128i belowA0 = _mm_cmplt_epi8(v, _mm_set1_epi8(-96));
        const __m128i refused = _mm_or_si128(
            _mm_or_si128(
                _mm_and_si128(_mm_cmpeq_epi8(before1, _mm_set1_epi8(char(0xE0))), belowA0),
                _mm_andnot_si128(belowA0, _mm_cmpeq_epi8(before1, _mm_set1_epi8(char(0xED))))),
            _mm_or_si128(
                _mm_and_si128(_mm_cmpeq_epi8(before1, _mm_set1_epi8(char(0xF0))), below90),
                _mm_andnot_si128(below90, _mm_cmpeq_epi8(before1, _mm_set1_epi8(char(0xF4))))));
        bad = _mm_or_si128(bad, refused);
        amps = _mm_or_si128(amps, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
        previous = v;
    };
    std::size_t i = 0;
    for (; n - i > 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        check(v);
    }
    if (i < n) {
        // The last block's bytes past the value count as zeros: ASCII that continues nothing, so
        // that a sequence the value's end cuts is a fault.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        check(_mm_and_si128(v, _mm_cmpgt_epi8(_mm_set1_epi8(char(n - i)), positions)));
        // A sequence that the block's last three bytes start and the value's end cuts: a lead
        // that expects continuation bytes past the block. Without a branch on where it ends.
        bad = _mm_or_si128(
            bad, _mm_or_si128(
                     _mm_or_si128(
                         _mm_subs_epu8(_mm_srli_si128(previous, 15), _mm_set1_epi8(char(0xBF))),
                         _mm_subs_epu8(_mm_srli_si128(previous, 14), _mm_set1_epi8(char(0xDF)))),
                     _mm_subs_epu8(_mm_srli_si128(previous, 13), _mm_set1_epi8(char(0xEF)))));
    }
    references = _mm_movemask_epi8(amps) != 0;
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, zero)) == 0xFFFF;
}

#if defined(__x86_64__) || defined(__i386__)
// The same check with processors that shuffle bytes (SSSE3, found at run time): the faults of
// each pair of bytes (the one before, this one) read from three tables of sixteen, by the first
// byte's high and low halves and the second byte's high half. A fault's bit is set in all three
// where the pair makes it.
constexpr char tooShort = 0x01;       // a lead followed by no continuation
constexpr char tooLong = 0x02;        // a continuation after ASCII
constexpr char overlong2 = 0x04;      // C0, C1 before a continuation
constexpr char overlong3 = 0x08;      // E0 80-9F
constexpr char surrogate = 0x10;      // ED A0-BF
constexpr char tooLarge = 0x20;       // F4 90-BF, F5-FF 90-BF
constexpr char overlong4 = 0x40;      // F0 80-8F, and F5-FF 80-8F
constexpr char twoConts = char(0x80); // a continuation after a continuation
constexpr char anyLow = tooShort | tooLong | twoConts;

__attribute__((target("ssse3"))) inline __m128i pairFaults(__m128i v, __m128i previous) {
    const __m128i halves = _mm_set1_epi8(0x0F);
    const __m128i before1 = _mm_alignr_epi8(v, previous, 15);
    const __m128i byFirstHigh =
        _mm_setr_epi8(tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong,
                      twoConts, twoConts, twoConts, twoConts, tooShort | overlong2, tooShort,
                      tooShort | overlong3 | surrogate, tooShort | tooLarge | overlong4);
    const __m128i byFirstLow = _mm_setr_epi8(
        anyLow | overlong2 | overlong3 | overlong4, anyLow | overlong2, anyLow, anyLow,
        anyLow | tooLarge, anyLow | tooLarge | overlong4, anyLow | tooLarge | overlong4,
        anyLow | tooLarge | overlong4, anyLow | tooLarge | overlong4, anyLow | tooLarge | overlong4,
        anyLow | tooLarge | overlong4, anyLow | tooLarge | overlong4, anyLow | tooLarge | overlong4,
        anyLow | tooLarge | overlong4 | surrogate, anyLow | tooLarge | overlong4,
        anyLow | tooLarge | overlong4);
    const __m128i bySecondHigh =
        _mm_setr_epi8(tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort,
                      tooShort, tooLong | twoConts | overlong2 | overlong3 | overlong4,
                      tooLong | twoConts | overlong2 | overlong3 | tooLarge,
                      tooLong | twoConts | overlong2 | surrogate | tooLarge,
                      tooLong | twoConts | overlong2 | surrogate | tooLarge, tooShort, tooShort,
                      tooShort, tooShort);
    const __m128i faults = _mm_and_si128(
        _mm_and_si128(
            _mm_shuffle_epi8(byFirstHigh, _mm_and_si128(_mm_srli_epi16(before1, 4), halves)),
            _mm_shuffle_epi8(byFirstLow, _mm_and_si128(before1, halves))),
        _mm_shuffle_epi8(bySecondHigh, _mm_and_si128(_mm_srli_epi16(v, 4), halves)));
    // Two continuations in a row are right exactly where a lead of three or four bytes stands
    // two or three bytes back.
    const __m128i third =
        _mm_or_si128(_mm_subs_epu8(_mm_alignr_epi8(v, previous, 14), _mm_set1_epi8(char(0xDF))),
                     _mm_subs_epu8(_mm_alignr_epi8(v, previous, 13), _mm_set1_epi8(char(0xEF))));
    return _mm_xor_si128(
        faults, _mm_and_si128(_mm_cmpgt_epi8(third, _mm_setzero_si128()), _mm_set1_epi8(twoConts)));
}

__attribute__((target("ssse3"))) bool copyWellFormedByTables(const unsigned char* b, std::size_t n,
                                                             char* out, bool& references) {
    const __m128i zero = _mm_setzero_si128();
    __m128i previous = zero;
    __m128i bad = zero;
    __m128i amps = zero;
    std::size_t i = 0;
    for (; n - i > 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        bad = _mm_or_si128(bad, pairFaults(v, previous));
        amps = _mm_or_si128(amps, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
        previous = v;
    }
    if (i < n) {
        const __m128i positions =
            _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), loaded);
        const __m128i v =
            _mm_and_si128(loaded, _mm_cmpgt_epi8(_mm_set1_epi8(char(n - i)), positions));
        bad = _mm_or_si128(bad, pairFaults(v, previous));
        amps = _mm_or_si128(amps, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
        // A lead in the block's last three bytes that expects bytes past it.
        bad = _mm_or_si128(
            bad, _mm_or_si128(
                     _mm_or_si128(_mm_subs_epu8(_mm_srli_si128(v, 15), _mm_set1_epi8(char(0xBF))),
                                  _mm_subs_epu8(_mm_srli_si128(v, 14), _mm_set1_epi8(char(0xDF)))),
                     _mm_subs_epu8(_mm_srli_si128(v, 13), _mm_set1_epi8(char(0xEF)))));
    }
    references = _mm_movemask_epi8(amps) != 0;
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, zero)) == 0xFFFF;
}

// The same check 32 bytes at a time (AVX2, found at run time): the tables of pairFaults() in
// both halves, each half's bytes paired with the ones before them across the halves.
__attribute__((target("avx2"))) inline __m256i pairFaults32(__m256i v, __m256i previous) {
    const __m256i halves = _mm256_set1_epi8(0x0F);
    // previous's upper half, then v's lower half: what the bytes before each half of v are.
    const __m256i behind = _mm256_permute2x128_si256(previous, v, 0x21);
    const __m256i before1 = _mm256_alignr_epi8(v, behind, 15);
    const __m256i byFirstHigh = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong,
                      twoConts, twoConts, twoConts, twoConts, tooShort | overlong2, tooShort,
                      tooShort | overlong3 | surrogate, tooShort | tooLarge | overlong4));
    const __m256i byFirstLow = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        anyLow | overlong2 | overlong3 | overlong4, anyLow | overlong2, anyLow, anyLow,
        anyLow | tooLarge, anyLow | tooLarge | overlong4, anyLow | tooLarge | overlong4,
        anyLow | tooLarge | overlong4, anyLow | tooLarge | overlong4, anyLow | tooLarge | overlong4,
        anyLow | tooLarge | overlong4, anyLow | tooLarge | overlong4, anyLow | tooLarge | overlong4,
        anyLow | tooLarge | overlong4 | surrogate, anyLow | tooLarge | overlong4,
        anyLow | tooLarge | overlong4));
    const __m256i bySecondHigh = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort,
                      tooShort, tooLong | twoConts | overlong2 | overlong3 | overlong4,
                      tooLong | twoConts | overlong2 | overlong3 | tooLarge,
                      tooLong | twoConts | overlong2 | surrogate | tooLarge,
                      tooLong | twoConts | overlong2 | surrogate | tooLarge, tooShort, tooShort,
                      tooShort, tooShort));
    const __m256i faults = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(
                             byFirstHigh, _mm256_and_si256(_mm256_srli_epi16(before1, 4), halves)),
                         _mm256_shuffle_epi8(byFirstLow, _mm256_and_si256(before1, halves))),
        _mm256_shuffle_epi8(bySecondHigh, _mm256_and_si256(_mm256_srli_epi16(v, 4), halves)));
    const __m256i third = _mm256_or_si256(
        _mm256_subs_epu8(_mm256_alignr_epi8(v, behind, 14), _mm256_set1_epi8(char(0xDF))),
        _mm256_subs_epu8(_mm256_alignr_epi8(v, behind, 13), _mm256_set1_epi8(char(0xEF))));
    return _mm256_xor_si256(faults,
                            _mm256_and_si256(_mm256_cmpgt_epi8(third, _mm256_setzero_si256()),
                                             _mm256_set1_epi8(twoConts)));
}

// copyWellFormedByTables() 32 bytes at a time: bytes are loaded and stored up to 32 past the
// text. The last block, which is never full, holds the text's last bytes and zeros after them:
// ASCII that continues nothing, so that a sequence the text's end cuts is a fault without a
// look of its own.
// With `listed`, each block's mask of '&'s (bit k for byte k) goes to blockAmps, one a block.
template <bool listed>
__attribute__((target("avx2"))) inline bool copyWellFormed32(const unsigned char* b, std::size_t n,
                                                             char* out, bool& references,
                                                             std::uint32_t* blockAmps) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i previous = zero;
    __m256i bad = zero;
    __m256i amps = zero;
    std::size_t i = 0;
    for (; n - i >= 32; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
        bad = _mm256_or_si256(bad, pairFaults32(v, previous));
        const __m256i isAmp = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('&'));
        amps = _mm256_or_si256(amps, isAmp);
        if constexpr (listed)
            blockAmps[i / 32] = std::uint32_t(_mm256_movemask_epi8(isAmp));
        previous = v;
    }
    const __m256i positions =
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), loaded);
    const __m256i v =
        _mm256_and_si256(loaded, _mm256_cmpgt_epi8(_mm256_set1_epi8(char(n - i)), positions));
    bad = _mm256_or_si256(bad, pairFaults32(v, previous));
    const __m256i isAmp = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('&'));
    amps = _mm256_or_si256(amps, isAmp);
    if constexpr (listed)
        blockAmps[i / 32] = std::uint32_t(_mm256_movemask_epi8(isAmp));
    references = _mm256_movemask_epi8(amps) != 0;
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, zero)) == -1;
}

// decodeReferences() 32 bytes at a time between the references: loads and stores reach up to 32
// bytes past the text.
// Goes on from raw[i], which decodes to o.
__attribute__((target("avx2"))) inline std::size_t decodeReferences32(std::string_view raw,
                                                                      char* const out,
                                                                      const XmlScanner& scanner,
                                                                      std::size_t i, char* o) {
    const auto* const b = reinterpret_cast<const unsigned char*>(raw.data());
    const std::size_t n = raw.size();
    while (i < n) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
        auto amp = std::uint64_t(
            std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('&')))));
        if (amp == 0) {
            i += 32;
            o += 32;
            continue;
        }
        for (;;) {
            const unsigned at = unsigned(__builtin_ctzll(amp));
            i += at;
            o += at;
            if (i >= n)
                return std::size_t(o - out) - (i - n);
            // "&#xHH;" told by one word (the input reaches 32 bytes past the text).
            std::uint64_t word;
            std::memcpy(&word, b + i, sizeof word);
            if (n - i < 6 || (word & 0x0000FF0000FFFFFFull) != 0x00003B0000782326ull)
                break;
            const int digits = (hexDigit((word >> 24) & 0xFF) << 4) | hexDigit((word >> 32) & 0xFF);
            if (digits < 0 || digits >= 0x80)
                break;
            *o++ = char(digits);
            i += 6;
            amp >>= at + 6;
            if (amp == 0)
                break;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)));
        }
        if (i < n && b[i] == '&') {
            std::size_t next = i;
            o = putUtf8(o, parseReference(raw, i, next, scanner));
            i = next;
        }
    }
    return std::size_t(o - out) - (i - n);
}

// Copies `size` bytes from `from` to `to`, 32 at a time and at least 64: there is room for that.
__attribute__((target("avx2"))) inline void copyStretch(char* to, const unsigned char* from,
                                                        std::size_t size) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32)));
    for (std::size_t k = 64; k < size; k += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k)));
}

// The longest text whose '&'s are listed before its references are decoded.
constexpr std::size_t longestListed = 511;

// Decodes the references of a well-formed text of up to longestListed bytes that
// copyWellFormed32<true>() has copied to `out`, from the list of its '&'s, which that pass
// gave by blocks: the stretches between them are copied whole, so that the branches taken
// depend on how many references there are rather than on where they stand. Loads and stores
// reach up to 64 bytes past the text. At a reference other than "&#xHH;" below 0x80 the
// block-by-block decoding goes on from there.
__attribute__((target("avx2,popcnt,bmi"))) std::size_t
decodeListedReferences32(std::string_view raw, char* const out, const XmlScanner& scanner,
                         const std::uint32_t* blockAmps, std::size_t blocks) {
    const auto* const b = reinterpret_cast<const unsigned char*>(raw.data());
    const std::size_t n = raw.size();
    // Three places written for every block whatever its count, so that only blocks with more
    // than three '&'s take a loop.
    std::uint16_t amps[longestListed + 4];
    std::size_t count = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        std::uint32_t m = blockAmps[k];
        const auto base = unsigned(32 * k);
        const auto inBlock = unsigned(_mm_popcnt_u32(m));
        std::uint16_t* const w = amps + count;
        w[0] = std::uint16_t(base + _tzcnt_u32(m));
        m = _blsr_u32(m);
        w[1] = std::uint16_t(base + _tzcnt_u32(m));
        m = _blsr_u32(m);
        w[2] = std::uint16_t(base + _tzcnt_u32(m));
        m = _blsr_u32(m);
        for (unsigned j = 3; j < inBlock; ++j) {
            w[j] = std::uint16_t(base + _tzcnt_u32(m));
            m = _blsr_u32(m);
        }
        count += inBlock;
    }
    // The bytes before the first '&' are in place.
    std::size_t i = amps[0];
    char* o = out + i;
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t at = amps[r];
        copyStretch(o, b + i, at - i);
        o += at - i;
        i = at;
        std::uint64_t word;
        std::memcpy(&word, b + i, sizeof word);
        if (n - i < 6 || (word & 0x0000FF0000FFFFFFull) != 0x00003B0000782326ull)
            return decodeReferences32(raw, out, scanner, i, o);
        const int digits = (hexDigit((word >> 24) & 0xFF) << 4) | hexDigit((word >> 32) & 0xFF);
        if (digits < 0 || digits >= 0x80)
            return decodeReferences32(raw, out, scanner, i, o);
        *o++ = char(digits);
        i += 6;
    }
    copyStretch(o, b + i, n - i);
    return std::size_t(o - out) + (n - i);
}

// The widest checks this processor runs, chosen on first use. WORKBENCH_NO_AVX2 in the
// environment keeps to sixteen bytes, WORKBENCH_NO_SSSE3 to the check every x86-64 processor
// runs, so that the tests also run those on a machine that has more.
enum class TextBlocks { Sse2, Ssse3, Avx2 };

inline TextBlocks textBlocksHere() {
    static const TextBlocks chosen = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("ssse3") || std::getenv("WORKBENCH_NO_SSSE3") != nullptr)
            return TextBlocks::Sse2;
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt") ||
            !__builtin_cpu_supports("bmi") || std::getenv("WORKBENCH_NO_AVX2") != nullptr)
            return TextBlocks::Ssse3;
        return TextBlocks::Avx2;
    }();
    return chosen;
}

inline bool copyWellFormedHere(const unsigned char* b, std::size_t n, char* out, bool& references) {
    return textBlocksHere() == TextBlocks::Sse2 ? copyWellFormed(b, n, out, references)
                                                : copyWellFormedByTables(b, n, out, references);
}

// Decodes a well-formed text 32 bytes at a time into `out`, which has room for textSlack bytes
// more than the text, from input that reaches as far past it. noRoom, with nothing decided, when
// the text is not well-formed.
__attribute__((target("avx2"))) std::size_t decodeWellFormed32(std::string_view raw, char* out,
                                                               const XmlScanner& scanner) {
    const auto* const b = reinterpret_cast<const unsigned char*>(raw.data());
    const std::size_t n = raw.size();
    bool references = false;
    if (n <= longestListed) {
        std::uint32_t blockAmps[longestListed / 32 + 1];
        if (!copyWellFormed32<true>(b, n, out, references, blockAmps))
            return noRoom;
        return references ? decodeListedReferences32(raw, out, scanner, blockAmps, n / 32 + 1) : n;
    }
    if (!copyWellFormed32<false>(b, n, out, references, nullptr))
        return noRoom;
    return references ? decodeReferences32(raw, out, scanner, 0, out) : n;
}
inline bool hasAvx2Blocks() {
    return textBlocksHere() == TextBlocks::Avx2;
}
#else
inline bool copyWellFormedHere(const unsigned char* b, std::size_t n, char* out, bool& references) {
    return copyWellFormed(b, n, out, references);
}
inline bool hasAvx2Blocks() {
    return false;
}
inline std::size_t decodeWellFormed32(std::string_view, char*, const XmlScanner&) {
    return noRoom;
}
#endif

// Decodes the references of a well-formed text whose bytes copyWellFormed() has copied to `out`,
// sixteen bytes at a time between them. The text never outgrows its bytes, and blocks are loaded
// and stored up to sixteen bytes past it. Returns the bytes written.
std::size_t decodeReferences(std::string_view raw, char* const out, const XmlScanner& scanner) {
    const auto* const b = reinterpret_cast<const unsigned char*>(raw.data());
    const std::size_t n = raw.size();
    std::size_t i = 0;
    char* o = out;
    while (i < n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        auto amp = std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
        if (amp == 0) {
            i += 16;
            o += 16;
            continue;
        }
        // The block's '&'s one after the other, told by its mask (bit k for the byte at i + k)
        // rather than by a search after each reference.
        for (;;) {
            const unsigned at = unsigned(__builtin_ctz(amp));
            i += at;
            o += at;
            if (i >= n)
                return std::size_t(o - out) - (i - n);
            if (n - i < 6 || b[i + 1] != '#' || b[i + 2] != 'x' || b[i + 5] != ';')
                break;
            // "&#xHH;", the form the writer gives markup and control characters.
            const int digits = (hexDigit(b[i + 3]) << 4) | hexDigit(b[i + 4]);
            if (digits < 0 || digits >= 0x80)
                break;
            *o++ = char(digits);
            i += 6;
            amp >>= at + 6;
            if (amp == 0)
                break;
            // Another '&' before the block's end: the bytes up to it, from where the text is now.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        }
        if (i < n && b[i] == '&') {
            std::size_t next = i;
            o = putUtf8(o, parseReference(raw, i, next, scanner));
            i = next;
        }
    }
    return std::size_t(o - out) - (i - n);
}

#endif

} // namespace

std::size_t decodeAttributeTextInto(std::string_view raw, char* out, std::size_t room,
                                    const XmlScanner& scanner) {
    // Blocks may be loaded as far as the scanner's input goes past the text, when it lies there.
    const std::size_t n = raw.size();
    const auto at = std::uintptr_t(raw.data());
    const auto inputBegin = std::uintptr_t(scanner.begin());
    const auto inputEnd = std::uintptr_t(scanner.end());
    const std::size_t loadable =
        at >= inputBegin && at <= inputEnd && inputEnd - at >= n ? inputEnd - at : n;
#ifdef __SSE2__
    // Most texts are well-formed UTF-8 with room to spare: their bytes are copied and checked in
    // one pass, and only their references looked at after it.
    if (room >= n + textSlack && loadable >= n + textSlack && hasAvx2Blocks()) {
        const std::size_t used = decodeWellFormed32(raw, out, scanner);
        if (used != noRoom)
            return used;
    }
    if (room >= n + 16 && loadable >= n + 16) {
        bool references = false;
        if (copyWellFormedHere(reinterpret_cast<const unsigned char*>(raw.data()), n, out,
                               references))
            return references ? decodeReferences(raw, out, scanner) : n;
    }
#endif
    TextDecoding d{
        reinterpret_cast<const unsigned char*>(raw.data()),           n, 0, out, out + room,
        reinterpret_cast<const unsigned char*>(raw.data()) + loadable};
#ifdef __SSE2__
    if (decodeText16(d, raw, scanner) == noRoom)
        return noRoom;
#else
    while (d.i < d.n)
        if (!decodeOne(d, raw, scanner))
            return noRoom;
#endif
    return std::size_t(d.out - out);
}

QByteArray decodeAttributeText(std::string_view raw, const XmlScanner& scanner) {
    // A well-formed text never outgrows its bytes; only malformed bytes, each of which becomes
    // U+FFFD, need up to three times as many. A few bytes more let it be copied in blocks.
    QByteArray text(qsizetype(raw.size() + textSlack), Qt::Uninitialized);
    std::size_t used = decodeAttributeTextInto(raw, text.data(), raw.size() + textSlack, scanner);
    if (used == noRoom) {
        text.resize(qsizetype(maxDecodedTextSize(raw.size())));
        used = decodeAttributeTextInto(raw, text.data(), std::size_t(text.size()), scanner);
    }
    text.truncate(qsizetype(used));
    // Give back what references left unused: a million-row record set keeps millions of these
    // texts (realloc shrinks in place, so this costs no copy).
    if (text.capacity() - text.size() > 8)
        text.squeeze();
    return text;
}

void decodeAttributeValue(std::string_view raw, std::string& out, const XmlScanner& scanner) {
    out.clear();
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        const std::size_t amp = raw.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(i));
            break;
        }
        out.append(raw.substr(i, amp - i));
        appendUtf8(out, parseReference(raw, amp, i, scanner));
    }
}

} // namespace ado
