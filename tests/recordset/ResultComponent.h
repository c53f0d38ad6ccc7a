/*
 * Hands out in-process components whose entry result is chosen by whoever holds the provider. The
 * provider and each component it creates share one Variant through a shared pointer, so assigning
 * a new value to it changes what the next entry returns, even for components created earlier.
 * Structure requests ignore the session and all go through one helper, which answers with a new
 * record set each time.
 */
#pragma once

// A stand-in for the business system's receipt component, registered in process under
// "Kelmor_GV.Recibos": its structure methods build empty record sets and its entry leaves
// whatever result the test gives it.

#include "FieldBuilders.h"
#include "IComprobantes.h"
#include "ado/FieldInfo.h"
#include "ado/Recordset.h"
#include "com/ComponentProvider.h"
#include "com/Object.h"
#include "com/Variant.h"

#include <memory>

namespace recordset::testing {

class ResultComponent : public com::Object, public receipts::IComprobantes {
public:
    explicit ResultComponent(std::shared_ptr<com::Variant> nextResult)
        : nextResult_(std::move(nextResult)) {}

    // The identifier is compared by content, not by address. The cast matters because there are
    // two base classes: the IComprobantes part may sit at another address than the object, and a
    // void pointer carries no type to correct that later.
    void* queryInterface(const char* iid) override {
        if (qstrcmp(iid, IComprobantes::IID) == 0)
            return static_cast<IComprobantes*>(this);
        return nullptr;
    }

    com::Boolean Make_FacEncabezado(const std::shared_ptr<session::LogOn>&,
                                    com::Variant& structure) override {
        return make(structure);
    }
    com::Boolean Make_FacRenglones(const std::shared_ptr<session::LogOn>&,
                                   com::Variant& structure) override {
        return make(structure);
    }
    com::Boolean Make_FondosEncabezado(const std::shared_ptr<session::LogOn>&,
                                       com::Variant& structure) override {
        return make(structure);
    }
    com::Boolean Make_FondosRenglones(const std::shared_ptr<session::LogOn>&,
                                      com::Variant& structure) override {
        return make(structure);
    }

    com::Variant IngresarRecibo(const std::shared_ptr<session::LogOn>&, com::Variant, com::Variant,
                                com::Variant, com::Variant, com::Boolean, com::Boolean,
                                com::Variant& result) override {
        // Read at the time of the call, so a result assigned after this component was created
        // still counts.
        result = *nextResult_;
        return com::Variant(com::True);
    }

private:
    static com::Boolean make(com::Variant& structure) {
        auto recordset = ado::Recordset::create();
        // The field is appended before the open; the caller receives an open record set with one
        // field and no rows.
        recordset->appendField(
            support::field(QStringLiteral("Numero"), ado::DataType::adInteger, 0, 0));
        recordset->open();
        structure = com::Variant(recordset);
        return com::True;
    }

    std::shared_ptr<com::Variant> nextResult_;
};

class ResultComponentProvider : public com::ComponentProvider {
public:
    // What each entry leaves as its result; the test changes it between entries.
    std::shared_ptr<com::Variant> nextResult = std::make_shared<com::Variant>();

    QStringList classIds() const override {
        return {QString::fromLatin1(receipts::RecibosClassId)};
    }
    // The requested class id is not looked at, since classIds offers a single one.
    std::shared_ptr<com::Object> createObject(const QString&) override {
        return std::make_shared<ResultComponent>(nextResult);
    }
};

} // namespace recordset::testing
