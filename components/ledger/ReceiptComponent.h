#pragma once

#include "IComprobantes.h"
#include "com/Object.h"

namespace ledger {

// The receipt component (class Recibos, "Kelmor_GV.Recibos"). Every method needs a session that
// this system's session component opened and that is still open; otherwise it raises
// com::ComError "No hay una sesión abierta.".
class ReceiptComponent : public com::Object, public receipts::IComprobantes {
public:
    static const QString noSession;

    void* queryInterface(const char* iid) override;

    com::Boolean Make_FacEncabezado(const std::shared_ptr<session::LogOn>& session,
                                    com::Variant& structure) override;
    com::Boolean Make_FacRenglones(const std::shared_ptr<session::LogOn>& session,
                                   com::Variant& structure) override;
    com::Boolean Make_FondosEncabezado(const std::shared_ptr<session::LogOn>& session,
                                       com::Variant& structure) override;
    com::Boolean Make_FondosRenglones(const std::shared_ptr<session::LogOn>& session,
                                      com::Variant& structure) override;

    // Posts the batch and leaves the result record set, one row per receipt, in `result`.
    // Returns the number of receipts entered. Raises com::ComError, with nothing posted, for a
    // record set that is none or lacks a field, a session that is not open, or a database that
    // cannot be used.
    com::Variant IngresarRecibo(const std::shared_ptr<session::LogOn>& session,
                                com::Variant receiptHeader, com::Variant receiptLines,
                                com::Variant fundsHeader, com::Variant fundsLines,
                                com::Boolean exportedOption, com::Boolean onAccountOption,
                                com::Variant& result) override;
};

} // namespace ledger
