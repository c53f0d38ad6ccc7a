#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

namespace ado {

// Currency: a signed 64-bit count of ten-thousandths (1.2345 is 12345).
struct Currency {
    std::int64_t units = 0;
    auto operator<=>(const Currency&) const = default;
};

// An exact decimal: mantissa / 10^scale, the mantissa signed. `negative` is true for every
// negative value and for a negative zero. Covers adDecimal (96-bit mantissa, scale 0..28) and
// adNumeric (up to 38 digits). Packed to 8-byte alignment so that a FieldValue takes 32 bytes
// instead of 48: a large record set holds millions of them.
struct __attribute__((packed, aligned(8))) Decimal {
    __int128 mantissa = 0;
    std::uint8_t scale = 0;
    bool negative = false; // also the sign of a zero mantissa, so that "-0.0" survives a round trip
    bool operator==(const Decimal&) const = default;
};

// A calendar date and time of day without zone. Dates of adDate, adDBDate, adDBTime, adDBTimeStamp
// and adFileTime all use it; the zero date of ADO is 1899-12-30T00:00:00.
struct DateTime {
    std::int16_t year = 1899;
    std::uint8_t month = 12;
    std::uint8_t day = 30;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t nanosecond = 0;
    auto operator<=>(const DateTime&) const = default;
};

// A text held as UTF-8, always well formed: a large record set holds millions of them, and the
// file format stores them as UTF-8 too. Distinct from a binary value, which is also bytes.
struct Utf8Text {
    QByteArray bytes;
    bool operator==(const Utf8Text&) const = default;
};

// The text as well-formed UTF-8: a lone surrogate becomes U+FFFD, which is what a saved file
// holds for it (QString::toUtf8() would make it '?').
inline QByteArray wellFormedUtf8(const QString& text) {
    QString copy;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (copy.isNull())
            copy = text;
        copy[i] = QChar::ReplacementCharacter;
    }
    return copy.isNull() ? text.toUtf8() : copy.toUtf8();
}

// The value of one field in one row: null, or a value of the kind that the field's type stores.
// A null is distinct from an empty text.
class FieldValue {
public:
    enum class Kind : std::uint8_t {
        Null,
        Boolean,
        Integer,  // signed integer types
        Unsigned, // unsigned integer types
        Double,   // adSingle, adDouble
        Currency,
        Decimal, // adDecimal, adNumeric, adVarNumeric
        DateTime,
        Guid,
        Binary,
        Text,
    };

    FieldValue() = default; // null
    static FieldValue null() { return {}; }
    FieldValue(bool v)
        : v_(v) {}
    // Every signed integer type is held as Integer; an unsigned type as Unsigned, except the
    // ones narrower than int, which C++ itself promotes to int and which are held as Integer.
    template <std::signed_integral T>
    FieldValue(T v)
        : v_(std::int64_t(v)) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) FieldValue(T v) {
        if constexpr (sizeof(T) < sizeof(int))
            v_ = std::int64_t(v);
        else
            v_ = std::uint64_t(v);
    }
    FieldValue(double v)
        : v_(v) {}
    FieldValue(Currency v)
        : v_(v) {}
    FieldValue(Decimal v)
        : v_(v) {}
    FieldValue(DateTime v)
        : v_(v) {}
    FieldValue(const QUuid& v)
        : v_(v) {}
    FieldValue(const QByteArray& v)
        : v_(v) {}
    FieldValue(const QString& v)
        : v_(Utf8Text{wellFormedUtf8(v)}) {}
    // Malformed UTF-8 becomes U+FFFD, as a text made from it through QString would hold.
    FieldValue(const char* v)
        : v_(Utf8Text{QString::fromUtf8(v).toUtf8()}) {}
    // No other pointer makes a value: a pointer would otherwise become a Boolean True.
    template <class T> FieldValue(const T*) = delete;
    FieldValue(std::nullptr_t) = delete;
    // A text from bytes that the caller knows to be well-formed UTF-8, kept as they are.
    static FieldValue fromValidUtf8(QByteArray bytes) {
        FieldValue value;
        value.v_ = Utf8Text{std::move(bytes)};
        return value;
    }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    bool toBool() const { return std::get<bool>(v_); }
    std::int64_t toInt64() const { return std::get<std::int64_t>(v_); }
    std::uint64_t toUInt64() const { return std::get<std::uint64_t>(v_); }
    double toDouble() const { return std::get<double>(v_); }
    Currency toCurrency() const { return std::get<Currency>(v_); }
    Decimal toDecimal() const { return std::get<Decimal>(v_); }
    DateTime toDateTime() const { return std::get<DateTime>(v_); }
    QUuid toGuid() const { return std::get<QUuid>(v_); }
    const QByteArray& toBinary() const { return std::get<QByteArray>(v_); }
    // The text decoded on demand; toUtf8Text() gives the bytes as they are held.
    QString toText() const { return QString::fromUtf8(std::get<Utf8Text>(v_).bytes); }
    const QByteArray& toUtf8Text() const { return std::get<Utf8Text>(v_).bytes; }

    bool operator==(const FieldValue&) const = default;

    // What holds the value; kind() is the index of its alternative.
    using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double,
                                 Currency, Decimal, DateTime, QUuid, QByteArray, Utf8Text>;

private:
    Storage v_;
};

static_assert(sizeof(FieldValue) <= 32, "a value of a large record set must stay small");

// kind() reads the alternative's index as a Kind: the two orders must be one.
template <FieldValue::Kind kind, class T>
inline constexpr bool holdsAs =
    std::is_same_v<std::variant_alternative_t<std::size_t(kind), FieldValue::Storage>, T>;
static_assert(holdsAs<FieldValue::Kind::Null, std::monostate> &&
                  holdsAs<FieldValue::Kind::Boolean, bool> &&
                  holdsAs<FieldValue::Kind::Integer, std::int64_t> &&
                  holdsAs<FieldValue::Kind::Unsigned, std::uint64_t> &&
                  holdsAs<FieldValue::Kind::Double, double> &&
                  holdsAs<FieldValue::Kind::Currency, Currency> &&
                  holdsAs<FieldValue::Kind::Decimal, Decimal> &&
                  holdsAs<FieldValue::Kind::DateTime, DateTime> &&
                  holdsAs<FieldValue::Kind::Guid, QUuid> &&
                  holdsAs<FieldValue::Kind::Binary, QByteArray> &&
                  holdsAs<FieldValue::Kind::Text, Utf8Text> &&
                  std::variant_size_v<FieldValue::Storage> ==
                      std::size_t(FieldValue::Kind::Text) + 1,
              "FieldValue::Kind follows the order of FieldValue::Storage");

} // namespace ado
