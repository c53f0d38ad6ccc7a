#include "receipts/RecibosComponent.h"

#include "com/ComError.h"
#include "com/ComponentRegistry.h"

#include <exception>

namespace receipts {

std::shared_ptr<IComprobantes> createRecibos() {
    auto recibos =
        com::queryInterface<IComprobantes>(com::CreateObject(QString::fromLatin1(RecibosClassId)));
    if (!recibos)
        throw com::ComError(QStringLiteral("El componente de recibos no devolvió ningún objeto."));
    return recibos;
}

QString currentErrorDescription() {
    try {
        throw;
    } catch (const com::ComError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("Error desconocido.");
    }
}

} // namespace receipts
