/*
 * Converts the held value on request and raises ComError when its kind does not fit. Empty reads
 * as no object or as an empty text, but not as a number.
 */
#include "com/Variant.h"

#include <cmath>

namespace com {

Variant::Variant(std::shared_ptr<Object> object) {
    // A null pointer is held as Nothing, so no null reference is stored here.
    if (object)
        value_ = std::move(object);
    else
        value_ = Nothing{};
}

std::shared_ptr<Object> Variant::toObject() const {
    if (auto* object = std::get_if<std::shared_ptr<Object>>(&value_))
        return *object;
    if (isEmpty() || isNothing())
        return nullptr;
    throw ComError(QStringLiteral("El valor no es una referencia a un objeto."));
}

std::int64_t Variant::toInt64() const {
    if (auto* b = std::get_if<Boolean>(&value_))
        return *b;
    if (auto* i = std::get_if<std::int64_t>(&value_))
        return *i;
    if (auto* d = std::get_if<double>(&value_)) {
        // The bound stays under 2^63, about 9.22e18, beyond which the cast is undefined; the cast
        // drops the fraction, so -2.9 gives -2.
        if (std::isfinite(*d) && std::fabs(*d) < 9.2e18)
            return static_cast<std::int64_t>(*d);
    }
    throw ComError(QStringLiteral("El valor no es un número."));
}

Boolean Variant::toBoolean() const {
    if (auto* b = std::get_if<Boolean>(&value_))
        return *b;
    return toInt64() != 0 ? True : False;
}

QString Variant::toString() const {
    if (auto* s = std::get_if<QString>(&value_))
        return *s;
    if (isEmpty())
        return {};
    // Seventeen significant digits bring the same double back when read: 0.1 gives
    // 0.10000000000000001.
    if (auto* d = std::get_if<double>(&value_))
        return QString::number(*d, 'g', 17);
    if (isObject() || isNothing())
        throw ComError(QStringLiteral("El valor no es un texto."));
    return QString::number(toInt64());
}

} // namespace com
