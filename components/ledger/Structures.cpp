/*
 * Builds the empty record sets that bring a receipt in and carry its result out. Each public
 * method is a list of column definitions handed to fabricate, which turns it into fields, opens
 * the record set and gives the caller shared ownership. Nothing is kept between calls, so two
 * calls give two independent record sets.
 */
#include "Structures.h"

#include <initializer_list>

namespace ledger {
namespace {

using ado::DataType;

struct FieldDef {
    const char* name;
    DataType type;
    int size; // characters for texts; ignored for fixed types
    bool nullable;
};

std::shared_ptr<ado::Recordset> fabricate(std::initializer_list<FieldDef> fields) {
    auto recordset = ado::Recordset::create();
    for (const FieldDef& def : fields) {
        ado::FieldInfo field;
        field.name = QString::fromLatin1(def.name);
        field.type = def.type;
        const bool isText = def.type == DataType::adVarWChar;
        // A text takes its length from the definition, so Banco gets 30; the other types get
        // theirs from traitsOf, which is why their entries carry 0.
        field.definedSize = isText ? def.size : ado::traitsOf(def.type).fixedSize;
        // As a fabricated field appended with or without adFldIsNullable.
        field.attributes = ado::adFldUpdatable;
        if (!isText)
            field.attributes |= ado::adFldFixed;
        if (def.nullable)
            field.attributes |= ado::adFldIsNullable;
        recordset->appendField(field);
    }
    // The fields must be complete before this: ADO does not let fields be appended to an open
    // record set.
    recordset->open();
    return recordset;
}

} // namespace

std::shared_ptr<ado::Recordset> Structures::receiptHeader() {
    return fabricate({
        {"IdRecibo", DataType::adInteger, 0, false},
        {"Fecha", DataType::adDate, 0, false},
        {"Cliente", DataType::adVarWChar, 10, false},
        {"Importe", DataType::adCurrency, 0, false},
        {"Observaciones", DataType::adVarWChar, 120, true},
    });
}

std::shared_ptr<ado::Recordset> Structures::receiptLines() {
    return fabricate({
        {"IdRecibo", DataType::adInteger, 0, false},
        {"Renglon", DataType::adSmallInt, 0, false},
        {"TipoComprobante", DataType::adVarWChar, 3, false},
        {"NroComprobante", DataType::adVarWChar, 13, false},
        {"Importe", DataType::adCurrency, 0, false},
    });
}

std::shared_ptr<ado::Recordset> Structures::fundsHeader() {
    return fabricate({
        {"IdRecibo", DataType::adInteger, 0, false},
        {"Cuenta", DataType::adVarWChar, 10, false},
        {"Importe", DataType::adCurrency, 0, false},
    });
}

std::shared_ptr<ado::Recordset> Structures::fundsLines() {
    return fabricate({
        {"IdRecibo", DataType::adInteger, 0, false},
        {"Renglon", DataType::adSmallInt, 0, false},
        {"TipoValor", DataType::adVarWChar, 3, false},
        {"Banco", DataType::adVarWChar, 30, true},
        {"NroValor", DataType::adVarWChar, 20, true},
        {"FechaValor", DataType::adDate, 0, true},
        {"Importe", DataType::adCurrency, 0, false},
    });
}

// NroRecibo may be null, so a result can say that there is no receipt number; Estado and Mensaje
// are declared as needing a value.
std::shared_ptr<ado::Recordset> Structures::result() {
    return fabricate({
        {"IdRecibo", DataType::adInteger, 0, false},
        {"NroRecibo", DataType::adVarWChar, 13, true},
        {"Estado", DataType::adVarWChar, 10, false},
        {"Mensaje", DataType::adVarWChar, 255, false},
    });
}

} // namespace ledger
