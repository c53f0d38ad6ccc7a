#pragma once

// A scripted stand-in for the business system's receipt component, registered in process under
// "Kelmor_GV.Recibos". Each method answers as the script says and records how it was called;
// the script counts the objects made and destroyed, so tests can prove each operation releases
// its own object.

#include "FieldBuilders.h"
#include "IComprobantes.h"
#include "LogOn.h"
#include "ado/FieldInfo.h"
#include "ado/Recordset.h"
#include "com/ComError.h"
#include "com/ComponentProvider.h"
#include "com/Object.h"
#include "com/Variant.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace receipts::testing {

// The platform's description for a value that cannot be taken as a record set.
inline QString toRecordsetDescription(const com::Variant& value) {
    try {
        ado::toRecordset(value);
    } catch (const com::ComError& error) {
        return error.description();
    }
    return QStringLiteral("<toRecordset raised nothing>");
}

// A session object that the scripted component receives; the receipt operations only pass it on.
class FakeSession : public session::LogOn {
public:
    com::Boolean LogOnUser(const QString&, const QString&, const QString&, const QString&,
                           QString&) override {
        return com::True;
    }
    void LogOff() override {}
};

// A record set of one text field and `rows` rows ("fila 1", "fila 2", ...).
inline std::shared_ptr<ado::Recordset> makeRecordset(const QString& fieldName, int rows = 0) {
    auto recordset = ado::Recordset::create();
    recordset->appendField(support::field(fieldName, ado::DataType::adVarWChar, 40,
                                          ado::adFldIsNullable | ado::adFldMayBeNull));
    recordset->open();
    for (int row = 1; row <= rows; ++row) {
        recordset->AddNew();
        recordset->Fields(0).setValue(ado::FieldValue(QStringLiteral("fila %1").arg(row)));
    }
    return recordset;
}

// How one method answers.
struct ScriptedAnswer {
    com::Boolean result = com::True;
    std::optional<QString> raise; // raise com::ComError with this description instead
    // What the method leaves in its in/out argument. Unset: a structure method leaves a new
    // record set with one field named after the method and the object's number
    // ("Make_FacEncabezado_1"); IngresarRecibo leaves its argument as it came.
    std::function<com::Variant()> value;
};

struct EntryCall {
    std::shared_ptr<session::LogOn> session;
    std::array<com::Variant, 4> inputs; // receipt header, receipt lines, funds header, funds lines
    com::Boolean exportedOption = com::False;
    com::Boolean onAccountOption = com::False;
    com::Variant resultOnEntry;
};

struct RecibosScript {
    // --- What the component does ---
    // Make_FacEncabezado, Make_FacRenglones, Make_FondosEncabezado, Make_FondosRenglones.
    std::array<ScriptedAnswer, 4> structures;
    ScriptedAnswer entry;        // IngresarRecibo; its result is ignored by the workbench
    bool offersInterface = true; // false: objects without IComprobantes
    // Runs as each method is entered, with its name: a test looks at the window from inside the
    // call.
    std::function<void(const QString& method)> onCall;

    // --- What happened ---
    QStringList calls;                                     // method names in call order
    std::vector<std::shared_ptr<session::LogOn>> sessions; // session argument of each call
    std::vector<bool> structureEmptyOnEntry;               // one per structure method call
    std::vector<com::Variant> structuresLeft;              // what each structure method left
    std::vector<EntryCall> entries;
    std::vector<com::Variant> resultsLeft; // what each IngresarRecibo call left as its result
    int created = 0;
    int destroyed = 0;

    int alive() const { return created - destroyed; }
};

class ScriptedRecibos : public com::Object, public IComprobantes {
public:
    explicit ScriptedRecibos(std::shared_ptr<RecibosScript> script)
        : script_(std::move(script))
        , number_(++script_->created) {}
    ~ScriptedRecibos() override { ++script_->destroyed; }

    void* queryInterface(const char* iid) override {
        if (script_->offersInterface && qstrcmp(iid, IComprobantes::IID) == 0)
            return static_cast<IComprobantes*>(this);
        return nullptr;
    }

    com::Boolean Make_FacEncabezado(const std::shared_ptr<session::LogOn>& session,
                                    com::Variant& structure) override {
        return make(0, "Make_FacEncabezado", session, structure);
    }
    com::Boolean Make_FacRenglones(const std::shared_ptr<session::LogOn>& session,
                                   com::Variant& structure) override {
        return make(1, "Make_FacRenglones", session, structure);
    }
    com::Boolean Make_FondosEncabezado(const std::shared_ptr<session::LogOn>& session,
                                       com::Variant& structure) override {
        return make(2, "Make_FondosEncabezado", session, structure);
    }
    com::Boolean Make_FondosRenglones(const std::shared_ptr<session::LogOn>& session,
                                      com::Variant& structure) override {
        return make(3, "Make_FondosRenglones", session, structure);
    }

    com::Variant IngresarRecibo(const std::shared_ptr<session::LogOn>& session,
                                com::Variant receiptHeader, com::Variant receiptLines,
                                com::Variant fundsHeader, com::Variant fundsLines,
                                com::Boolean exportedOption, com::Boolean onAccountOption,
                                com::Variant& result) override {
        script_->calls.append(QStringLiteral("IngresarRecibo"));
        if (script_->onCall)
            script_->onCall(QStringLiteral("IngresarRecibo"));
        script_->sessions.push_back(session);
        script_->entries.push_back(EntryCall{session,
                                             {receiptHeader, receiptLines, fundsHeader, fundsLines},
                                             exportedOption,
                                             onAccountOption,
                                             result});
        const ScriptedAnswer& answer = script_->entry;
        if (answer.raise)
            throw com::ComError(*answer.raise);
        if (answer.value)
            result = answer.value();
        script_->resultsLeft.push_back(result);
        return com::Variant(answer.result);
    }

private:
    com::Boolean make(int index, const char* method, const std::shared_ptr<session::LogOn>& session,
                      com::Variant& structure) {
        script_->calls.append(QLatin1String(method));
        if (script_->onCall)
            script_->onCall(QLatin1String(method));
        script_->sessions.push_back(session);
        script_->structureEmptyOnEntry.push_back(structure.isEmpty());
        const ScriptedAnswer& answer = script_->structures[index];
        if (answer.raise)
            throw com::ComError(*answer.raise);
        structure = answer.value
                        ? answer.value()
                        : com::Variant(makeRecordset(
                              QStringLiteral("%1_%2").arg(QLatin1String(method)).arg(number_)));
        script_->structuresLeft.push_back(structure);
        return answer.result;
    }

    std::shared_ptr<RecibosScript> script_;
    int number_;
};

class ScriptedRecibosProvider : public com::ComponentProvider {
public:
    explicit ScriptedRecibosProvider(std::shared_ptr<RecibosScript> script)
        : script_(std::move(script)) {}
    QStringList classIds() const override { return {QString::fromLatin1(RecibosClassId)}; }
    std::shared_ptr<com::Object> createObject(const QString&) override {
        return std::make_shared<ScriptedRecibos>(script_);
    }

private:
    std::shared_ptr<RecibosScript> script_;
};

// An object that answers to RecordCount with a fixed value and is no record set.
class CountingObject : public com::Object {
public:
    explicit CountingObject(std::int64_t count)
        : count_(count) {}
    com::Variant property(const QString& name) const override {
        if (name.compare(QLatin1String("RecordCount"), Qt::CaseInsensitive) == 0)
            return com::Variant(count_);
        return com::Object::property(name);
    }

private:
    std::int64_t count_;
};

} // namespace receipts::testing
