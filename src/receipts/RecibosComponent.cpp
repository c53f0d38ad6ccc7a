#include "receipts/RecibosComponent.h"

#include "com/ComError.h"
#include "com/ComponentRegistry.h"

namespace receipts {

std::shared_ptr<IComprobantes> createRecibos() {
    auto recibos =
        com::queryInterface<IComprobantes>(com::CreateObject(QString::fromLatin1(RecibosClassId)));
    if (!recibos)
        throw com::ComError(QStringLiteral("El componente de recibos no devolvió ningún objeto."));
    return recibos;
}

std::shared_ptr<ado::Recordset> takeRecordset(const com::Variant& value) {
    // toRecordset lets Empty pass as none; here it is a value like any other that is no record
    // set.
    if (value.isEmpty())
        throw com::ComError(QStringLiteral("El valor no es un conjunto de registros."));
    return ado::toRecordset(value);
}

} // namespace receipts
