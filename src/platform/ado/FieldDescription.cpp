/*
 * Turns a field's type, size, precision and scale into a short Spanish phrase saying which values
 * it takes, and cuts long text down for display. describeFieldType chooses the phrase by type,
 * passing text, binary and integer fields to small helpers that work out the limit to state. The
 * helpers share no mutable state, so each result depends on the arguments and, for integers, on
 * what traitsOf gives.
 */
#include "ado/FieldDescription.h"

namespace ado {

namespace {

// Counted in UTF-16 units, without the "..." that shownValue adds.
constexpr qsizetype shownLength = 40;

// "-2147483648" as "-2.147.483.648".
QString grouped(QString digits) {
    // The sign comes off first, or it would count as a digit: "-128" would become "-.128".
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    // Working from the right keeps the remaining positions valid, since an insertion shifts only
    // what follows it: 1234567 gets dots at 4 and then 1, giving 1.234.567.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char('.'));
    return negative ? QLatin1Char('-') + digits : digits;
}

QString integerRange(const QString& lowest, const QString& highest) {
    return QStringLiteral("número entero entre %1 y %2").arg(grouped(lowest), grouped(highest));
}

bool bounded(const FieldInfo& field) {
    // A size of zero or less, the long flag, or a size of UINT32_MAX and above all mean there is
    // no limit worth stating.
    return field.definedSize > 0 && !(field.attributes & adFldLong) &&
           field.definedSize < std::int64_t(UINT32_MAX);
}

QString characters(std::int64_t n) {
    return n == 1 ? QStringLiteral("1 carácter")
                  : QStringLiteral("%1 caracteres").arg(grouped(QString::number(n)));
}

QString text(const FieldInfo& field) {
    // These types are described without a limit, even when definedSize holds a usable number.
    const bool longText = field.type == DataType::adBSTR || field.type == DataType::adLongVarChar ||
                          field.type == DataType::adLongVarWChar;
    if (longText || !bounded(field))
        return QStringLiteral("texto");
    return QStringLiteral("texto de hasta %1").arg(characters(field.definedSize));
}

QString binary(const FieldInfo& field) {
    if (!bounded(field) || field.type == DataType::adLongVarBinary)
        return QStringLiteral("datos binarios en pares de dígitos hexadecimales");
    return QStringLiteral("datos binarios de hasta %1 bytes en pares de dígitos hexadecimales")
        .arg(grouped(QString::number(field.definedSize)));
}

QString decimals(int n) {
    return n == 1 ? QStringLiteral("1 decimal") : QStringLiteral("%1 decimales").arg(n);
}

} // namespace

QString describeFieldType(const FieldInfo& field) {
    switch (field.type) {
    case DataType::adBSTR:
    case DataType::adChar:
    case DataType::adWChar:
    case DataType::adVarChar:
    case DataType::adVarWChar:
    case DataType::adLongVarChar:
    case DataType::adLongVarWChar:
        return text(field);
    case DataType::adVariant:
        return QStringLiteral("texto o número");
    case DataType::adBoolean:
        return QStringLiteral("Verdadero o Falso");
    case DataType::adTinyInt:
    case DataType::adSmallInt:
    case DataType::adInteger:
    case DataType::adBigInt:
    case DataType::adUnsignedTinyInt:
    case DataType::adUnsignedSmallInt:
    case DataType::adUnsignedInt:
    case DataType::adUnsignedBigInt: {
        const DataTypeTraits& traits = traitsOf(field.type);
        return integerRange(QString::number(traits.minimum), QString::number(traits.maximum));
    }
    case DataType::adSingle:
        return QStringLiteral("número con decimales de hasta 7 cifras significativas");
    case DataType::adDouble:
        return QStringLiteral("número con decimales de hasta 15 cifras significativas");
    case DataType::adCurrency:
        return QStringLiteral("importe con hasta 4 decimales");
    case DataType::adDecimal:
        return QStringLiteral("número de hasta 28 cifras");
    case DataType::adNumeric: {
        // A negative scale counts as no decimals. Precision 0 is tested first because there is
        // then no digit count to give; precision 10 with scale 2 reads "número de hasta 10 cifras,
        // 2 decimales".
        const int scale = std::max(0, int(field.scale));
        if (field.precision == 0)
            return QStringLiteral("número con %1").arg(decimals(scale));
        if (scale == 0)
            return QStringLiteral("número entero de hasta %1 cifras").arg(field.precision);
        return QStringLiteral("número de hasta %1 cifras, %2")
            .arg(int(field.precision))
            .arg(decimals(scale));
    }
    case DataType::adVarNumeric:
        return QStringLiteral("número");
    case DataType::adDate:
    case DataType::adDBTimeStamp:
        return QStringLiteral("fecha dd/mm/aaaa, con la hora hh:mm si hace falta");
    case DataType::adFileTime:
        return QStringLiteral(
            "fecha dd/mm/aaaa desde el año 1601, con la hora hh:mm si hace falta");
    case DataType::adDBDate:
        return QStringLiteral("fecha dd/mm/aaaa");
    case DataType::adDBTime:
        return QStringLiteral("hora hh:mm o hh:mm:ss");
    case DataType::adGUID:
        return QStringLiteral("identificador {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
    case DataType::adBinary:
    case DataType::adVarBinary:
    case DataType::adLongVarBinary:
        return binary(field);
    // These leave the switch for the final phrase, as would a value outside the enumeration.
    case DataType::adEmpty:
    case DataType::adIDispatch:
    case DataType::adError:
    case DataType::adIUnknown:
    case DataType::adUserDefined:
    case DataType::adChapter:
    case DataType::adPropVariant:
        break;
    }
    return QStringLiteral("un tipo que no guarda valores");
}

QString shownValue(QStringView text) {
    // Exactly 40 units are shown whole; 41 become 40 plus the dots.
    if (text.size() <= shownLength)
        return text.toString();
    // Never half of a character written as a surrogate pair.
    qsizetype cut = shownLength;
    // A high surrogate at index 39 has its other half at 40, beyond the cut, so only 39 units are
    // kept.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut).toString() + QStringLiteral("...");
}

} // namespace ado
