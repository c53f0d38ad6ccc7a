#include "ado/DataType.h"

namespace ado {

namespace {

struct Entry {
    DataType type;
    const char* name;
};

constexpr Entry entries[] = {
    {DataType::adEmpty, "adEmpty"},
    {DataType::adSmallInt, "adSmallInt"},
    {DataType::adInteger, "adInteger"},
    {DataType::adSingle, "adSingle"},
    {DataType::adDouble, "adDouble"},
    {DataType::adCurrency, "adCurrency"},
    {DataType::adDate, "adDate"},
    {DataType::adBSTR, "adBSTR"},
    {DataType::adIDispatch, "adIDispatch"},
    {DataType::adError, "adError"},
    {DataType::adBoolean, "adBoolean"},
    {DataType::adVariant, "adVariant"},
    {DataType::adIUnknown, "adIUnknown"},
    {DataType::adDecimal, "adDecimal"},
    {DataType::adTinyInt, "adTinyInt"},
    {DataType::adUnsignedTinyInt, "adUnsignedTinyInt"},
    {DataType::adUnsignedSmallInt, "adUnsignedSmallInt"},
    {DataType::adUnsignedInt, "adUnsignedInt"},
    {DataType::adBigInt, "adBigInt"},
    {DataType::adUnsignedBigInt, "adUnsignedBigInt"},
    {DataType::adFileTime, "adFileTime"},
    {DataType::adGUID, "adGUID"},
    {DataType::adBinary, "adBinary"},
    {DataType::adChar, "adChar"},
    {DataType::adWChar, "adWChar"},
    {DataType::adNumeric, "adNumeric"},
    {DataType::adUserDefined, "adUserDefined"},
    {DataType::adDBDate, "adDBDate"},
    {DataType::adDBTime, "adDBTime"},
    {DataType::adDBTimeStamp, "adDBTimeStamp"},
    {DataType::adChapter, "adChapter"},
    {DataType::adPropVariant, "adPropVariant"},
    {DataType::adVarNumeric, "adVarNumeric"},
    {DataType::adVarChar, "adVarChar"},
    {DataType::adLongVarChar, "adLongVarChar"},
    {DataType::adVarWChar, "adVarWChar"},
    {DataType::adLongVarWChar, "adLongVarWChar"},
    {DataType::adVarBinary, "adVarBinary"},
    {DataType::adLongVarBinary, "adLongVarBinary"},
};

} // namespace

QString dataTypeName(DataType type) {
    for (const Entry& e : entries)
        if (e.type == type)
            return QLatin1String(e.name);
    return {};
}

std::optional<DataType> dataTypeFromName(const QString& name) {
    for (const Entry& e : entries)
        if (name == QLatin1String(e.name))
            return e.type;
    return std::nullopt;
}

} // namespace ado
