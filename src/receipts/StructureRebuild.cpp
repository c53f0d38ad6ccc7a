// The structure rebuild: the receipt component builds the four empty record structures of a
// receipt, which are placed in the four input data sources and saved as the structure files.

#include "window/frmRecibos.h"

#include "IComprobantes.h"
#include "ado/Recordset.h"
#include "com/Variant.h"
#include "receipts/RecibosComponent.h"
#include "widgets/DataControl.h"
#include "window/ErrorDescription.h"

#include <QScopeGuard>
#include <QTabWidget>

#include <array>

namespace {

using StructureMethod = com::Boolean (receipts::IComprobantes::*)(
    const std::shared_ptr<session::LogOn>&, com::Variant&);

struct Structure {
    const char* method;
    StructureMethod call;
    const char* fileName;
};

// In the order in which the methods are called, their structures placed and their files saved.
const std::array<Structure, 4> Structures{{
    {"Make_FacEncabezado", &receipts::IComprobantes::Make_FacEncabezado, "RecEnc_Str.xml"},
    {"Make_FacRenglones", &receipts::IComprobantes::Make_FacRenglones, "RecRen_Str.xml"},
    {"Make_FondosEncabezado", &receipts::IComprobantes::Make_FondosEncabezado, "FonEnc_Str.xml"},
    {"Make_FondosRenglones", &receipts::IComprobantes::Make_FondosRenglones, "FonRen_Str.xml"},
}};

} // namespace

void frmRecibos::MakeStructures() {
    std::shared_ptr<receipts::IComprobantes> recibos;
    std::array<com::Variant, 4> structures; // Empty until a method fills them
    // Runs on every path, after the trap's message: the object lives for this run only.
    const auto release = qScopeGuard([&] {
        recibos.reset();
        structures = {};
    });

    const std::array<widgets::DataControl*, 4> targets{AdodcRecEnc, AdodcRecRen, AdodcFonEnc,
                                                       AdodcFonRen};
    try {
        recibos = receipts::createRecibos();
        // Each method runs only after the one before returned exactly True; a failure drops
        // whatever the earlier ones built and changes nothing in the window.
        for (std::size_t i = 0; i < Structures.size(); ++i) {
            const com::Boolean result = ((*recibos).*Structures[i].call)(Session, structures[i]);
            if (!com::isTrue(result)) {
                ShowMessage(QStringLiteral("Fallo el metodo ") +
                            QLatin1String(Structures[i].method));
                return;
            }
        }

        // A data source placed before an error keeps its new structure; nothing is undone.
        for (std::size_t i = 0; i < targets.size(); ++i)
            targets[i]->setRecordset(receipts::takeRecordset(structures[i]));
        AdodcResult->setRecordset(nullptr);

        // SaveRecordsetFile reports its own failures and skips a data source holding none.
        for (std::size_t i = 0; i < targets.size(); ++i)
            SaveRecordsetFile(targets[i]->Recordset(), QLatin1String(Structures[i].fileName));
    } catch (...) {
        ShowMessage(QStringLiteral("Error al instanciar IComprobantes (") +
                    window::currentErrorDescription() + QLatin1Char(')'));
    }
}

void frmRecibos::CmdMake_Click() {
    MakeStructures();
    SSTabRecibos->setCurrentIndex(0);
}
