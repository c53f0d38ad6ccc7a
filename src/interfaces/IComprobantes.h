#pragma once

#include "LogOn.h"
#include "com/Boolean.h"
#include "com/Variant.h"

#include <memory>

namespace receipts {

// The business system's receipt component (class Recibos, "Kelmor_GV.Recibos").
class IComprobantes {
public:
    static constexpr const char* IID = "IComprobantes";
    virtual ~IComprobantes() = default;

    // The four structure methods: each leaves a new, empty record set in `structure` (in/out,
    // Empty on entry) and returns True (-1) on success. Other failures raise com::ComError.
    virtual com::Boolean Make_FacEncabezado(const std::shared_ptr<session::LogOn>& session,
                                            com::Variant& structure) = 0;
    virtual com::Boolean Make_FacRenglones(const std::shared_ptr<session::LogOn>& session,
                                           com::Variant& structure) = 0;
    virtual com::Boolean Make_FondosEncabezado(const std::shared_ptr<session::LogOn>& session,
                                               com::Variant& structure) = 0;
    virtual com::Boolean Make_FondosRenglones(const std::shared_ptr<session::LogOn>& session,
                                              com::Variant& structure) = 0;

    // Enters the receipts of the four record sets (references to the very record sets, or none)
    // and leaves the result record set in `result` (in/out, none on entry), or leaves none.
    // The return value carries no meaning for the workbench. Failures raise com::ComError.
    virtual com::Variant IngresarRecibo(const std::shared_ptr<session::LogOn>& session,
                                        com::Variant receiptHeader, com::Variant receiptLines,
                                        com::Variant fundsHeader, com::Variant fundsLines,
                                        com::Boolean exportedOption, com::Boolean onAccountOption,
                                        com::Variant& result) = 0;
};

inline constexpr const char* RecibosClassId = "Kelmor_GV.Recibos";

} // namespace receipts
