// The receipt entry: the four input record sets and the two options go to the receipt
// component, and a result record set with rows is shown on the result page.

#include "window/frmRecibos.h"

#include "IComprobantes.h"
#include "ado/Recordset.h"
#include "com/Variant.h"
#include "receipts/RecibosComponent.h"
#include "widgets/DataControl.h"

#include <QCheckBox>
#include <QScopeGuard>
#include <QTabWidget>

#include <array>

void frmRecibos::EnterReceipt(com::Boolean exportedOption, com::Boolean onAccountOption) {
    std::array<std::shared_ptr<ado::Recordset>, 4> inputs;
    com::Variant result;
    std::shared_ptr<receipts::IComprobantes> recibos;
    // Runs on every path, after the trap's message: the object lives for this run only.
    const auto release = qScopeGuard([&] {
        inputs = {};
        result = com::Variant();
        recibos.reset();
    });

    try {
        // The very record sets that the grids show, not copies; none where a source holds none.
        inputs = {AdodcRecEnc->Recordset(), AdodcRecRen->Recordset(), AdodcFonEnc->Recordset(),
                  AdodcFonRen->Recordset()};
        result = com::Variant::nothing();
        recibos = receipts::createRecibos();

        // The method's own return value carries nothing the workbench uses.
        recibos->IngresarRecibo(Session, com::Variant(inputs[0]), com::Variant(inputs[1]),
                                com::Variant(inputs[2]), com::Variant(inputs[3]), exportedOption,
                                onAccountOption, result);

        // A result left empty counts as none. Only a result that counts rows is shown; a count
        // of 0 or less (-1: it cannot count them) leaves AdodcResult as it was.
        if (!result.isNothing() && !result.isEmpty()) {
            const std::shared_ptr<com::Object> object = result.toObject();
            if (object->property(QStringLiteral("RecordCount")).toInt64() > 0) {
                AdodcResult->setRecordset(ado::toRecordset(result));
                SSTabRecibos->setCurrentIndex(4);
            }
        }
    } catch (...) {
        ShowMessage(QStringLiteral("Fallo el ingreso de Recibos (") +
                    receipts::currentErrorDescription() + QLatin1Char(')'));
    }
}

void frmRecibos::CmdIngRecibos_Click() {
    // A box counts as ticked when its value is not 0: a partly checked box counts too.
    const com::Boolean exportedOption = com::toBoolean(ChkExportado->checkState() != Qt::Unchecked);
    const com::Boolean onAccountOption = com::toBoolean(ChkACuenta->checkState() != Qt::Unchecked);
    EnterReceipt(exportedOption, onAccountOption);
    SSTabRecibos->setCurrentIndex(4);
}
