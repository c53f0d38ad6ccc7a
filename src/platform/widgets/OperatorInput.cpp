#include "widgets/OperatorInput.h"

#include "ado/ValueText.h"
#include "com/ComError.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <optional>

namespace widgets {

namespace {

using ado::DataType;

enum class Family { Text, Boolean, Integer, Number, DateTime, Date, Time, Guid, Binary, Other };

Family familyOf(DataType type) {
    switch (type) {
    case DataType::adBSTR:
    case DataType::adChar:
    case DataType::adWChar:
    case DataType::adVarChar:
    case DataType::adLongVarChar:
    case DataType::adVarWChar:
    case DataType::adLongVarWChar:
        return Family::Text;
    case DataType::adBoolean:
        return Family::Boolean;
    case DataType::adTinyInt:
    case DataType::adSmallInt:
    case DataType::adInteger:
    case DataType::adBigInt:
    case DataType::adUnsignedTinyInt:
    case DataType::adUnsignedSmallInt:
    case DataType::adUnsignedInt:
    case DataType::adUnsignedBigInt:
        return Family::Integer;
    case DataType::adSingle:
    case DataType::adDouble:
    case DataType::adCurrency:
    case DataType::adDecimal:
    case DataType::adNumeric:
    case DataType::adVarNumeric:
        return Family::Number;
    case DataType::adDate:
    case DataType::adDBTimeStamp:
    case DataType::adFileTime:
        return Family::DateTime;
    case DataType::adDBDate:
        return Family::Date;
    case DataType::adDBTime:
        return Family::Time;
    case DataType::adGUID:
        return Family::Guid;
    case DataType::adBinary:
    case DataType::adVarBinary:
    case DataType::adLongVarBinary:
        return Family::Binary;
    default:
        return Family::Other;
    }
}

QString hintFor(const QString& text, const ado::FieldInfo& field) {
    switch (familyOf(field.type)) {
    case Family::Text:
        if (field.definedSize > 0 && text.size() > field.definedSize)
            return QStringLiteral("admite como máximo %1 caracteres").arg(field.definedSize);
        return QStringLiteral("no es un texto que el campo admita");
    case Family::Boolean:
        return QStringLiteral("se espera Verdadero o Falso");
    case Family::Integer:
        return QStringLiteral("se espera un número entero dentro del rango del campo");
    case Family::Number:
        return QStringLiteral("se espera un número, por ejemplo 1500,50");
    case Family::DateTime:
        return QStringLiteral("se espera una fecha dd/mm/aaaa, con la hora hh:mm si hace falta");
    case Family::Date:
        return QStringLiteral("se espera una fecha dd/mm/aaaa");
    case Family::Time:
        return QStringLiteral("se espera una hora hh:mm o hh:mm:ss");
    case Family::Guid:
        return QStringLiteral("se espera un identificador {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
    case Family::Binary:
        return QStringLiteral("se esperan pares de dígitos hexadecimales");
    case Family::Other:
        break;
    }
    return QStringLiteral("no corresponde al tipo del campo");
}

[[noreturn]] void refuse(const QString& text, const ado::FieldInfo& field) {
    throw com::ComError(refusedValueMessage(text, field));
}

// A number in the file's form ("-1500.5", "1E+20"), or none when the text is not a number.
std::optional<QString> normaliseNumber(QString text) {
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('+')))
        text.remove(0, 1);
    static const QRegularExpression withComma(
        QStringLiteral(R"(^-?(\d{1,3}(\.\d{3})+|\d*),\d*([eE][+-]?\d+)?$)"));
    static const QRegularExpression thousands(QStringLiteral(R"(^-?\d{1,3}(\.\d{3})+$)"));
    static const QRegularExpression plain(
        QStringLiteral(R"(^-?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    QString number;
    if (withComma.match(text).hasMatch()) {
        number = text;
        number.remove(QLatin1Char('.'));
        number.replace(QLatin1Char(','), QLatin1Char('.'));
    } else if (thousands.match(text).hasMatch()) {
        number = text;
        number.remove(QLatin1Char('.'));
    } else if (plain.match(text).hasMatch()) {
        number = text;
    } else {
        return std::nullopt;
    }
    static const QRegularExpression digit(QStringLiteral(R"(\d)"));
    if (!number.contains(digit))
        return std::nullopt;
    // ",5" and "5," are how an operator may shorten 0,5 and 5.
    if (number.startsWith(QLatin1Char('.')))
        number.prepend(QLatin1Char('0'));
    else if (number.startsWith(QLatin1String("-.")))
        number.insert(1, QLatin1Char('0'));
    if (number.endsWith(QLatin1Char('.')))
        number.chop(1);
    return number;
}

struct DayFirst {
    QDate date;
    std::optional<QTime> time;
    QString fraction; // ".123" as typed, when seconds carry one
};

// "22/12/2026", "22/12/2026 14:30", "22/12/2026 14:30:05"; none when it is not such a date.
std::optional<DayFirst> readDayFirst(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2})([.,]\d{1,9})?)?)?$)"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    DayFirst result;
    result.date = QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!result.date.isValid())
        return std::nullopt;
    if (m.hasCaptured(4)) {
        const QTime time(m.captured(4).toInt(), m.captured(5).toInt(),
                         m.hasCaptured(6) ? m.captured(6).toInt() : 0);
        if (!time.isValid())
            return std::nullopt;
        result.time = time;
        result.fraction = m.captured(7).replace(QLatin1Char(','), QLatin1Char('.'));
    }
    return result;
}

// "14:30" or "14:30:05" as "14:30:05"; none when it is not such a time.
std::optional<QString> readTime(const QString& text) {
    static const QRegularExpression form(QStringLiteral(R"(^(\d{1,2}):(\d{2})(?::(\d{2}))?$)"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QTime time(m.captured(1).toInt(), m.captured(2).toInt(),
                     m.hasCaptured(3) ? m.captured(3).toInt() : 0);
    if (!time.isValid())
        return std::nullopt;
    return time.toString(QStringLiteral("HH:mm:ss"));
}

std::optional<QString> normaliseBoolean(const QString& text) {
    const QString word = text.trimmed().toLower();
    static const QStringList yes{QStringLiteral("verdadero"), QStringLiteral("sí"),
                                 QStringLiteral("si"),        QStringLiteral("true"),
                                 QStringLiteral("-1"),        QStringLiteral("1")};
    static const QStringList no{QStringLiteral("falso"), QStringLiteral("no"),
                                QStringLiteral("false"), QStringLiteral("0")};
    if (yes.contains(word))
        return QStringLiteral("True");
    if (no.contains(word))
        return QStringLiteral("False");
    return std::nullopt;
}

// The operator's text in the file's own form, or none when it cannot be read at all.
std::optional<QString> toFileForm(const QString& text, Family family) {
    switch (family) {
    case Family::Text:
        return text;
    case Family::Boolean:
        return normaliseBoolean(text);
    case Family::Integer: {
        // The file's reader would round "1.5" to 2: an operator's fraction is refused instead.
        auto number = normaliseNumber(text);
        static const QRegularExpression whole(QStringLiteral(R"(^-?\d+$)"));
        if (number && !whole.match(*number).hasMatch())
            return std::nullopt;
        return number;
    }
    case Family::Number:
        return normaliseNumber(text);
    case Family::DateTime:
        if (const auto d = readDayFirst(text)) {
            const QTime time = d->time.value_or(QTime(0, 0));
            return d->date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') +
                   time.toString(QStringLiteral("HH:mm:ss")) + d->fraction;
        }
        if (const auto t = readTime(text))
            return t;
        return text.trimmed();
    case Family::Date:
        if (const auto d = readDayFirst(text)) {
            if (d->time && (*d->time != QTime(0, 0) || !d->fraction.isEmpty()))
                return std::nullopt;
            return d->date.toString(QStringLiteral("yyyy-MM-dd"));
        }
        return text.trimmed();
    case Family::Time:
        if (const auto t = readTime(text))
            return t;
        return std::nullopt;
    case Family::Guid:
    case Family::Binary:
    case Family::Other:
        return text.trimmed();
    }
    return std::nullopt;
}

} // namespace

QString refusedValueMessage(const QString& text, const ado::FieldInfo& field) {
    return QStringLiteral("El valor \"%1\" no es válido para el campo \"%2\": %3.")
        .arg(text, field.name, hintFor(text, field));
}

ado::FieldValue parseOperatorInput(const QString& text, const ado::FieldInfo& field) {
    const Family family = familyOf(field.type);
    if (family != Family::Text && text.trimmed().isEmpty()) {
        if (!field.isNullable())
            throw com::ComError(
                QStringLiteral("El campo \"%1\" no admite un valor vacío.").arg(field.name));
        return ado::FieldValue::null();
    }
    const auto fileForm = toFileForm(text, family);
    if (!fileForm)
        refuse(text, field);
    try {
        return ado::parseValueText(*fileForm, field);
    } catch (const com::ComError&) {
        refuse(text, field);
    }
}

QString formatOperatorValue(const ado::FieldValue& value, const ado::FieldInfo& field) {
    if (value.isNull())
        return {};
    if (value.kind() == ado::FieldValue::Kind::Text)
        return value.toText();
    QByteArray out;
    ado::appendValueText(out, value, field);
    QString text = QString::fromUtf8(out);
    switch (familyOf(field.type)) {
    case Family::Boolean:
        if (value.kind() == ado::FieldValue::Kind::Boolean)
            return value.toBool() ? QStringLiteral("Verdadero") : QStringLiteral("Falso");
        return text;
    case Family::Number:
        text.replace(QLatin1Char('.'), QLatin1Char(','));
        if (text.startsWith(QLatin1Char(',')))
            text.prepend(QLatin1Char('0'));
        else if (text.startsWith(QLatin1String("-,")))
            text.insert(1, QLatin1Char('0'));
        return text;
    case Family::DateTime: {
        static const QRegularExpression iso(
            QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}:\d{2}:\d{2})(\.\d+)?$)"));
        const auto m = iso.match(text);
        if (!m.hasMatch())
            return text;
        QString shown =
            m.captured(3) + QLatin1Char('/') + m.captured(2) + QLatin1Char('/') + m.captured(1);
        if (m.captured(4) != QLatin1String("00:00:00") || m.hasCaptured(5))
            shown += QLatin1Char(' ') + m.captured(4) + m.captured(5);
        return shown;
    }
    case Family::Date: {
        static const QRegularExpression iso(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})$)"));
        const auto m = iso.match(text);
        if (!m.hasMatch())
            return text;
        return m.captured(3) + QLatin1Char('/') + m.captured(2) + QLatin1Char('/') + m.captured(1);
    }
    default:
        return text;
    }
}

} // namespace widgets
