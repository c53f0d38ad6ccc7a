/*
 * Copies the four input record sets into typed rows, so that posting no longer deals with fields
 * and variants. A Source checks one record set and finds its fields once, then converts cells by
 * row and field position, raising an error that names the field and row when a value has the wrong
 * kind. The rows keep their input order, and per-receipt indexes are built beside them. Only
 * structure and types are judged here: apart from the receipt id, a null cell passes as an empty
 * optional.
 */
#include "ReceiptInput.h"

#include "ado/Recordset.h"
#include "com/ComError.h"

#include <initializer_list>
#include <limits>

namespace ledger {
namespace {

using Kind = ado::FieldValue::Kind;

// One input record set with the positions of the fields the posting reads.
class Source {
public:
    // The order of `fields` is the numbering used by the other methods: with "IdRecibo", "Fecha",
    // "Cliente", field 1 is "Fecha" wherever that column stands in the record set. Changing a list
    // means changing the positions that read() passes.
    Source(const com::Variant& value, const QString& title,
           std::initializer_list<const char*> fields)
        : title_(title) {
        // The checks run from the outside in, as each relies on the one before: a record set
        // exists, it is open, it has the fields.
        recordset_ = ado::toRecordset(value);
        if (!recordset_)
            throw com::ComError(QStringLiteral("Falta el conjunto de registros %1.").arg(of()));
        if (!recordset_->isOpen())
            throw com::ComError(
                QStringLiteral("El conjunto de registros %1 no está abierto.").arg(of()));
        for (const char* name : fields) {
            const int index = recordset_->fieldIndex(QString::fromLatin1(name));
            if (index < 0)
                throw com::ComError(QStringLiteral("Falta el campo %1 en %2.")
                                        .arg(QString::fromLatin1(name), title_));
            indexes_.push_back(index);
            names_.push_back(QString::fromLatin1(name));
        }
    }

    int rows() const { return recordset_->RecordCount(); }

    // Field 0 must be the receipt id, as it is in the four lists that read() gives. It is the one
    // field that may not be null, because the rows are grouped by it.
    qint64 id(int row) const {
        const auto value = integer(row, 0);
        if (!value)
            throw error(row, 0, QStringLiteral("está vacío"));
        return *value;
    }

    std::optional<qint64> integer(int row, int field) const {
        const ado::FieldValue& value = at(row, field);
        switch (value.kind()) {
        case Kind::Null:
            return std::nullopt;
        case Kind::Integer:
            return value.toInt64();
        case Kind::Unsigned:
            // Tested before the conversion, since a larger unsigned value would turn into a
            // negative id or line number.
            if (value.toUInt64() <= std::uint64_t(std::numeric_limits<qint64>::max()))
                return qint64(value.toUInt64());
            break;
        default:
            break;
        }
        throw error(row, field, QStringLiteral("no es un número entero"));
    }

    // Accepts currency, integers and decimals that fit in ten-thousandths without loss. Other
    // kinds, text included, are refused, not rounded or parsed.
    std::optional<Money> money(int row, int field) const {
        const ado::FieldValue& value = at(row, field);
        switch (value.kind()) {
        case Kind::Null:
            return std::nullopt;
        // Already counted in ten-thousandths, so it is taken as it is.
        case Kind::Currency:
            return value.toCurrency().units;
        case Kind::Integer: {
            Money units = 0;
            // Whole pesos are scaled up: 12 becomes 120000. An integer too large for that leaves
            // the switch and is reported as not exact.
            if (!__builtin_mul_overflow(value.toInt64(), unitsPerPeso, &units))
                return units;
            break;
        }
        case Kind::Decimal: {
            // Exact only when it has no more than four decimals that are not zero. The mantissa
            // carries the sign.
            const ado::Decimal d = value.toDecimal();
            // The wider type lets the range test below see the scaled value before it is narrowed
            // to 64 bits.
            __int128 mantissa = d.mantissa;
            int scale = d.scale;
            // Drops trailing zeros beyond the fourth decimal: 12.50000 has mantissa 1250000 and
            // scale 5, which becomes 125000 and scale 4. With 1.23456 the last digit is 6, so the
            // scale stays at 5 and the value is refused.
            while (scale > 4 && mantissa % 10 == 0) {
                mantissa /= 10;
                --scale;
            }
            if (scale > 4)
                break;
            // Fewer decimals are filled up: 12.5, mantissa 125 and scale 1, takes three steps to
            // reach 125000.
            for (; scale < 4; ++scale)
                mantissa *= 10;
            if (mantissa >= std::numeric_limits<Money>::min() &&
                mantissa <= std::numeric_limits<Money>::max())
                return Money(mantissa);
            break;
        }
        default:
            break;
        }
        throw error(row, field, QStringLiteral("no es un importe exacto"));
    }

    std::optional<QString> text(int row, int field) const {
        const ado::FieldValue& value = at(row, field);
        if (value.isNull())
            return std::nullopt;
        // Numbers are not turned into text, so a document number held in a numeric column is an
        // error.
        if (value.kind() != Kind::Text)
            throw error(row, field, QStringLiteral("no es un texto"));
        return value.toText();
    }

    std::optional<ado::DateTime> date(int row, int field) const {
        const ado::FieldValue& value = at(row, field);
        if (value.isNull())
            return std::nullopt;
        if (value.kind() != Kind::DateTime)
            throw error(row, field, QStringLiteral("no es una fecha"));
        return value.toDateTime();
    }

private:
    // Returns by value; the callers' const references extend the life of that temporary to the end
    // of their function. `field` is a position in the constructor's list, not the record set's own
    // index.
    ado::FieldValue at(int row, int field) const {
        return recordset_->valueAt(row, indexes_[std::size_t(field)]);
    }

    // Builds the error for the caller to throw. Rows count from 0 in the code and from 1 in the
    // message, so row 0 is reported as "fila 1".
    com::ComError error(int row, int field, const QString& what) const {
        return com::ComError(QStringLiteral("El campo %1 %2 %3 (fila %4).")
                                 .arg(names_[std::size_t(field)], of(), what)
                                 .arg(row + 1));
    }

    // "del encabezado de recibos", "de los renglones de recibos".
    QString of() const {
        // Spanish contracts "de el" to "del", so the three characters of "el " are cut and "del "
        // takes their place.
        return title_.startsWith(QLatin1String("el ")) ? QStringLiteral("del ") + title_.mid(3)
                                                       : QStringLiteral("de ") + title_;
    }

    QString title_;
    std::shared_ptr<ado::Recordset> recordset_;
    // Runs parallel to names_: the same position gives the column to read and the name to show in
    // an error.
    std::vector<int> indexes_;
    std::vector<QString> names_;
};

} // namespace

ReceiptInput ReceiptInput::read(const com::Variant& receiptHeader, const com::Variant& receiptLines,
                                const com::Variant& fundsHeader, const com::Variant& fundsLines) {
    // The four sources are checked before a single row is read, so a missing record set or field
    // is reported ahead of any bad value.
    const Source headers(receiptHeader, QStringLiteral("el encabezado de recibos"),
                         {"IdRecibo", "Fecha", "Cliente", "Importe", "Observaciones"});
    const Source lines(receiptLines, QStringLiteral("los renglones de recibos"),
                       {"IdRecibo", "Renglon", "TipoComprobante", "NroComprobante", "Importe"});
    const Source funds(fundsHeader, QStringLiteral("el encabezado de fondos"),
                       {"IdRecibo", "Cuenta", "Importe"});
    const Source fundsRows(
        fundsLines, QStringLiteral("los renglones de fondos"),
        {"IdRecibo", "Renglon", "TipoValor", "Banco", "NroValor", "FechaValor", "Importe"});

    ReceiptInput input;
    input.headers.reserve(std::size_t(headers.rows()));
    for (int row = 0; row < headers.rows(); ++row) {
        // Braces evaluate their items from left to right, so when a row has several bad cells the
        // error names the first in this order. The same holds for the three loops below.
        Header h{row + 1,
                 headers.id(row),
                 headers.date(row, 1),
                 headers.text(row, 2),
                 headers.money(row, 3),
                 headers.text(row, 4)};
        // A repeated id is counted, not refused: two headers with id 7 leave 7 at 2, and both rows
        // are kept.
        ++input.headerCount[h.id];
        input.headers.push_back(std::move(h));
    }
    input.lines.reserve(std::size_t(lines.rows()));
    for (int row = 0; row < lines.rows(); ++row) {
        Line l{row + 1,
               lines.id(row),
               lines.integer(row, 1),
               lines.text(row, 2),
               lines.text(row, 3),
               lines.money(row, 4)};
        // Taken before the push, when size() is still the position the new line will get. Lines
        // with ids 7, 9, 7 give {0, 2} for 7 and {1} for 9. Positions stay valid when the vector
        // moves its elements, which pointers would not.
        input.linesOf[l.id].push_back(int(input.lines.size()));
        input.lines.push_back(std::move(l));
    }
    input.funds.reserve(std::size_t(funds.rows()));
    for (int row = 0; row < funds.rows(); ++row) {
        Funds f{row + 1, funds.id(row), funds.text(row, 1), funds.money(row, 2)};
        // Several funds rows may share one receipt id, so this too keeps a list, in input order.
        input.fundsOf[f.id].push_back(int(input.funds.size()));
        input.funds.push_back(std::move(f));
    }
    input.fundsLines.reserve(std::size_t(fundsRows.rows()));
    for (int row = 0; row < fundsRows.rows(); ++row) {
        FundsLine f{row + 1,
                    fundsRows.id(row),
                    fundsRows.integer(row, 1),
                    fundsRows.text(row, 2),
                    fundsRows.text(row, 3),
                    fundsRows.text(row, 4),
                    fundsRows.date(row, 5),
                    fundsRows.money(row, 6)};
        // The id is read here, before the row is moved from. Whether a header with this id exists
        // is not checked, so a line without one is still stored and indexed.
        input.fundsLinesOf[f.id].push_back(int(input.fundsLines.size()));
        input.fundsLines.push_back(std::move(f));
    }
    return input;
}

} // namespace ledger
