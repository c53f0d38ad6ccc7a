/*
 * Generates record sets in which each cell depends only on the seed and the row number. row()
 * draws a row's values from a Random seeded for that row, in the field order that schema()
 * declares; build() appends those fields, opens the set and stores the rows one by one. The order
 * of the draws is part of the result: adding, removing or moving one changes the values drawn
 * after it in the row. schema(), row() and fieldCount() must agree on the number of fields.
 */
#include "SampleRecordset.h"
#include "FieldBuilders.h"

#include "ado/DataType.h"
#include "ado/FieldInfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>

namespace bench {
namespace {

using ado::DataType;
using ado::FieldValue;

// splitmix64: small, fast and good enough to spread values; seeded per row so that any row can be
// rebuilt on its own.
class Random {
public:
    explicit Random(std::uint64_t seed)
        : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1. The bound must be positive: zero would divide by zero.
    int below(int bound) { return int(next() % std::uint64_t(bound)); }
    bool oneIn(int n) { return below(n) == 0; }

private:
    std::uint64_t state_;
};

// Words of the kind that receipts carry: accents, ñ, ü, €, a few other scripts, and the five
// characters that the format escapes.
const std::array<const char*, 40> kWords = {
    "cobranza", "recibo",   "cañería",       "Ñandú",   "acción",   "pingüino", "Zürich",  "façade",
    "€",        "Ωmega",    "日本",          "straße",  "O'Brien",  "\"cita\"", "A&B",     "<b>",
    "x>y",      "cliente",  "factura",       "crédito", "débito",   "cuota",    "Peñarol", "Ávila",
    "Córdoba",  "São",      "Paulo",         "niño",    "año",      "vía",      "saldo",   "pago",
    "cheque",   "efectivo", "transferencia", "banco",   "sucursal", "&amp;",    "50%",     "#3",
};

// Joins `count` random words with count - 1 separators; a count of zero gives an empty text. The
// odds are tested in turn, each on its own draw, so a plain space costs three draws and a CR LF
// one.
QString words(Random& random, int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // Now and then a TAB or a line break where a space would be.
            if (random.oneIn(40))
                text += QLatin1String("\r\n");
            else if (random.oneIn(60))
                text += QLatin1Char('\t');
            else if (random.oneIn(200))
                text += QLatin1Char('\n');
            else
                text += QLatin1Char(' ');
        }
        text += QString::fromUtf8(kWords[random.below(int(kWords.size()))]);
    }
    return text;
}

// Lengths are in UTF-16 units, as QString counts them. A cut that ends on a high surrogate drops
// it too, so the result can be one unit shorter than maxLength, which must be at least 1.
QString truncated(QString text, int maxLength) {
    if (text.size() > maxLength) {
        text.truncate(maxLength);
        // Never leave half of a surrogate pair.
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

ado::FieldInfo field(const char* name, DataType type, std::int64_t size, std::uint32_t attributes) {
    return support::field(QString::fromUtf8(name), type, size, attributes);
}

// The text sizes 20, 60, 200 and 100 are the limits that row() passes to truncated(), and the 16
// of Firma is the longest binary it makes. Observación alone is nullable, and it is the one field
// for which row() produces a null.
std::vector<ado::FieldInfo> schema() {
    using namespace ado;
    const std::uint32_t fixed = adFldFixed;
    const std::uint32_t nullable = adFldIsNullable | adFldMayBeNull;
    return {
        field("Id", DataType::adInteger, 4, fixed | adFldKeyColumn),
        field("Codigo", DataType::adVarWChar, 20, 0),
        field("Nombre", DataType::adVarWChar, 60, 0),
        field("Dirección", DataType::adVarWChar, 200, 0),
        field("Descripcion", DataType::adLongVarWChar, 1073741823, adFldLong),
        field("Importe", DataType::adCurrency, 8, fixed),
        field("Fecha", DataType::adDate, 8, fixed),
        field("Activo", DataType::adBoolean, 2, fixed),
        field("Tasa", DataType::adDouble, 8, fixed),
        field("Guid", DataType::adGUID, 16, fixed),
        field("Observación", DataType::adVarWChar, 100, nullable),
        field("Firma", DataType::adVarBinary, 16, 0),
    };
}

} // namespace

int SampleRecordset::fieldCount() {
    return 12;
}

std::vector<FieldValue> SampleRecordset::row(int index) const {
    // Mixing the index into the seed gives each row its own stream, so row(5000) needs none of the
    // rows before it. Row 0 uses the seed unchanged.
    Random random(seed_ ^ (std::uint64_t(index) * 0xD1B54A32D192ED03ull));
    std::vector<FieldValue> values;
    values.reserve(fieldCount());

    values.emplace_back(std::int64_t(index + 1));
    // Index 42 gives the prefix "C-0000042-", 10 characters, which leaves 10 for the word:
    // "transferencia" is cut to "transferen".
    values.emplace_back(truncated(
        QStringLiteral("C-%1-").arg(index, 7, 10, QLatin1Char('0')) + words(random, 1), 20));
    values.emplace_back(truncated(words(random, 2 + random.below(3)), 60));
    values.emplace_back(truncated(words(random, 3 + random.below(8)), 200));
    // 10 to 49 words, the one text that is not truncated.
    values.emplace_back(words(random, 10 + random.below(40)));

    // Currency: up to ±100 million with four decimals, many with fewer.
    std::int64_t units = std::int64_t(random.next() % 1000000000000ull);
    // Clearing the last two of the four decimals turns 123456789 units, 12345.6789, into
    // 123456700, 12345.67.
    if (random.oneIn(2))
        units -= units % 100;
    values.emplace_back(ado::Currency{random.oneIn(5) ? -units : units});

    ado::DateTime date;
    date.year = std::int16_t(1990 + random.below(40));
    date.month = std::uint8_t(1 + random.below(12));
    // Stopping at 28 keeps the day valid in every month, February included.
    date.day = std::uint8_t(1 + random.below(28));
    // A quarter of the dates skip these draws and keep the time that DateTime starts with.
    if (!random.oneIn(4)) {
        date.hour = std::uint8_t(random.below(24));
        date.minute = std::uint8_t(random.below(60));
        date.second = std::uint8_t(random.below(60));
    }
    values.emplace_back(date);

    values.emplace_back(random.oneIn(2));

    // Doubles that need all 17 digits, and a few short ones.
    const double tasa = random.oneIn(8) ? double(random.below(1000)) / 8.0
                                        : double(random.next() >> 11) / double(1ull << 53) * 1.0e4;
    // The short ones are eighths from 0 to 124.875, exact in binary; the others spread 53 random
    // bits over 0 up to 10000.
    values.emplace_back(tasa);

    std::array<std::uint8_t, 16> guid;
    std::uint64_t a = random.next();
    std::uint64_t b = random.next();
    // Shifting the bytes out, lowest first, gives the same GUID whatever the machine's byte order.
    for (int i = 0; i < 8; ++i) {
        guid[i] = std::uint8_t(a >> (8 * i));
        guid[8 + i] = std::uint8_t(b >> (8 * i));
    }
    values.emplace_back(QUuid::fromRfc4122(
        QByteArrayView(reinterpret_cast<const char*>(guid.data()), qsizetype(guid.size()))));

    if (random.below(3) == 0)
        values.emplace_back(FieldValue::null());
    else
        values.emplace_back(truncated(words(random, 1 + random.below(6)), 100));

    // 4 to 16 bytes, left uninitialized because the loop below writes each of them.
    QByteArray firma(4 + random.below(13), Qt::Uninitialized);
    for (char& c : firma)
        c = char(random.next());
    values.emplace_back(firma);
    return values;
}

std::shared_ptr<ado::Recordset> SampleRecordset::build(int rows) const {
    auto recordset = ado::Recordset::create();
    for (const auto& info : schema())
        recordset->appendField(info);
    recordset->open();
    ado::Recordset::Batch batch(*recordset);
    for (int r = 0; r < rows; ++r) {
        recordset->AddNew();
        const auto values = row(r);
        for (int f = 0; f < int(values.size()); ++f) {
            // A null is not assigned: the cell stays as AddNew() left it, and a comparison with
            // row() expects to find it null.
            if (!values[f].isNull())
                recordset->Fields(f).setValue(values[f]);
        }
    }
    return recordset;
}

} // namespace bench
