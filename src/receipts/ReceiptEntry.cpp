// The receipt entry: the four input record sets and the two options go to the receipt
// component, and a result record set with rows is shown on the result page.

#include "window/frmRecibos.h"

#include "IComprobantes.h"
#include "ado/Recordset.h"
#include "com/Variant.h"
#include "receipts/RecibosComponent.h"
#include "widgets/DataControl.h"
#include "window/ErrorDescription.h"
#include "window/InputChanges.h"

#include <QCheckBox>
#include <QScopeGuard>
#include <QStringList>
#include <QTabWidget>

#include <array>

namespace {

// The receipts that a result reports as entered: rows with a value "Ingresado", and the receipt
// numbers that such rows carry in a field "NroRecibo", where the result has one.
struct EnteredReceipts {
    bool any = false;
    QStringList numbers;
};

EnteredReceipts enteredReceipts(const ado::Recordset& result) {
    EnteredReceipts entered;
    const int numberField = result.fieldIndex(QStringLiteral("NroRecibo"));
    for (int row = 0; row < result.RecordCount(); ++row) {
        bool rowEntered = false;
        for (int field = 0; field < result.FieldCount() && !rowEntered; ++field) {
            const ado::FieldValue value = result.valueAt(row, field);
            rowEntered = value.kind() == ado::FieldValue::Kind::Text &&
                         value.toText() == QLatin1String("Ingresado");
        }
        if (!rowEntered)
            continue;
        entered.any = true;
        if (numberField >= 0 &&
            result.valueAt(row, numberField).kind() == ado::FieldValue::Kind::Text)
            entered.numbers << result.valueAt(row, numberField).toText();
    }
    return entered;
}

QString enteredAgainQuestion(const QStringList& numbers) {
    constexpr int shown = 5;
    QString list = numbers.mid(0, shown).join(QStringLiteral(", "));
    if (numbers.size() > shown)
        list += QStringLiteral(" ...");
    return QStringLiteral("Estos recibos ya fueron ingresados") +
           (list.isEmpty() ? QString() : QStringLiteral(" (") + list + QLatin1Char(')')) +
           QStringLiteral(". ¿Ingresarlos otra vez?");
}

} // namespace

void frmRecibos::EnterReceipt(com::Boolean exportedOption, com::Boolean onAccountOption) {
    entryPlacedResult_ = false;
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

        // Only a result that counts rows is shown; a count of 0 or less (-1: it cannot count
        // them) leaves AdodcResult as it was. A result left Empty is no record set: refused.
        if (!result.isNothing()) {
            if (result.isEmpty())
                receipts::takeRecordset(result); // raises
            const std::shared_ptr<com::Object> object = result.toObject();
            if (object->property(QStringLiteral("RecordCount")).toInt64() > 0) {
                AdodcResult->setRecordset(receipts::takeRecordset(result));
                entryPlacedResult_ = true;
                SSTabRecibos->setCurrentIndex(4);
            }
        }
    } catch (...) {
        ShowMessage(QStringLiteral("Fallo el ingreso de Recibos (") +
                    window::currentErrorDescription() + QLatin1Char(')'));
    }
}

void frmRecibos::CmdIngRecibos_Click() {
    // Record sets that an entry took and that have not changed since would be entered twice.
    if (const auto entered = inputChanges_->enteredUnchanged())
        if (!AskQuestion(enteredAgainQuestion(*entered)))
            return;
    // A box counts as ticked when its value is not 0: a partly checked box counts too.
    const com::Boolean exportedOption = com::toBoolean(ChkExportado->checkState() != Qt::Unchecked);
    const com::Boolean onAccountOption = com::toBoolean(ChkACuenta->checkState() != Qt::Unchecked);
    EnterReceipt(exportedOption, onAccountOption);
    if (entryPlacedResult_) {
        // The component has the four record sets as they stand: nothing typed is lost.
        inputChanges_->markAllKept();
        const EnteredReceipts entered = enteredReceipts(*AdodcResult->Recordset());
        if (entered.any)
            inputChanges_->markEntered(entered.numbers);
        else
            inputChanges_->clearEntered();
    }
    SSTabRecibos->setCurrentIndex(4);
}
