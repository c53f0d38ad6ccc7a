/*
 * Hands out the record set structures for receipts and posts batches of them. A call first checks
 * that its session object belongs to this system and is open, then works with the database and
 * session taken from it. Posting reads the four record sets into plain data, passes them to
 * ReceiptPoster with a callback that builds the result rows, and gives the caller those rows once
 * the post has returned.
 */
#include "ReceiptComponent.h"

#include "LedgerSession.h"
#include "ReceiptInput.h"
#include "ReceiptPoster.h"
#include "Structures.h"
#include "com/ComError.h"

namespace ledger {
namespace {

// What a call needs from the session object: shared ownership keeps the database alive until the
// call ends, and the session data is a copy.
struct ActiveSession {
    std::shared_ptr<Database> database;
    OpenSession session;
};

ActiveSession requireSession(const std::shared_ptr<session::LogOn>& logOn) {
    LedgerSession* ours = LedgerSession::recognise(logOn);
    const OpenSession* open = ours ? ours->openSession() : nullptr;
    // A null, foreign, never opened or logged-off session ends in the same error. The order
    // matters: a null `ours` makes `open` null, so the second test never dereferences it.
    if (!open || !ours->database())
        throw com::ComError(ReceiptComponent::noSession);
    return {ours->database(), *open};
}

// Runs a method body, turning anything but a ComError into one, so that the workbench's error
// trap always gets a description.
template <class Body> auto guarded(Body body) {
    // The handlers go from specific to general. A ComError keeps its own message, and bad_alloc
    // must come before std::exception, its base, or it would get the internal error text.
    try {
        return body();
    } catch (const com::ComError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw com::ComError(QStringLiteral("No hay memoria suficiente para ingresar los recibos."));
    } catch (const std::exception& error) {
        throw com::ComError(QStringLiteral("Error interno del sistema de gestión (%1).")
                                .arg(QString::fromLocal8Bit(error.what())));
    }
}

com::Boolean makeStructure(const std::shared_ptr<session::LogOn>& logOn, com::Variant& structure,
                           std::shared_ptr<ado::Recordset> (*make)()) {
    return guarded([&] {
        // Checked before anything is made; when this or make() throws, the caller's structure has
        // not been assigned.
        requireSession(logOn);
        structure = com::Variant(make());
        return com::True;
    });
}

} // namespace

const QString ReceiptComponent::noSession = QStringLiteral("No hay una sesión abierta.");

void* ReceiptComponent::queryInterface(const char* iid) {
    // Compares the characters, since equal ids may lie at different addresses. The cast is needed
    // because the object has two bases: the interface part can have its own address, and a void
    // pointer carries no type to correct it by.
    if (qstrcmp(iid, receipts::IComprobantes::IID) == 0)
        return static_cast<receipts::IComprobantes*>(this);
    return com::Object::queryInterface(iid);
}

com::Boolean ReceiptComponent::Make_FacEncabezado(const std::shared_ptr<session::LogOn>& session,
                                                  com::Variant& structure) {
    return makeStructure(session, structure, &Structures::receiptHeader);
}

com::Boolean ReceiptComponent::Make_FacRenglones(const std::shared_ptr<session::LogOn>& session,
                                                 com::Variant& structure) {
    return makeStructure(session, structure, &Structures::receiptLines);
}

com::Boolean ReceiptComponent::Make_FondosEncabezado(const std::shared_ptr<session::LogOn>& session,
                                                     com::Variant& structure) {
    return makeStructure(session, structure, &Structures::fundsHeader);
}

com::Boolean ReceiptComponent::Make_FondosRenglones(const std::shared_ptr<session::LogOn>& session,
                                                    com::Variant& structure) {
    return makeStructure(session, structure, &Structures::fundsLines);
}

com::Variant ReceiptComponent::IngresarRecibo(const std::shared_ptr<session::LogOn>& session,
                                              com::Variant receiptHeader, com::Variant receiptLines,
                                              com::Variant fundsHeader, com::Variant fundsLines,
                                              com::Boolean exportedOption,
                                              com::Boolean onAccountOption, com::Variant& result) {
    return guarded([&] {
        // Comes before the input is read, so a closed session is reported ahead of any fault in
        // the record sets.
        const ActiveSession active = requireSession(session);
        const ReceiptInput input =
            ReceiptInput::read(receiptHeader, receiptLines, fundsHeader, fundsLines);
        PostingOptions options;
        // Any value other than False switches the option on; it need not equal True.
        options.exportReceipts = exportedOption != com::False;
        options.onAccount = onAccountOption != com::False;

        auto rows = Structures::result();
        std::int64_t entered = 0;
        // The result is filled before the batch commits, so that a failure to build it leaves
        // nothing posted.
        const auto fillResult = [&](const std::vector<ReceiptOutcome>& outcomes) {
            ado::Recordset::Batch batch(*rows);
            for (const ReceiptOutcome& outcome : outcomes) {
                rows->AddNew();
                // The new row is the last one: after the third outcome RecordCount() is 3 and the
                // row index is 2.
                const int row = rows->RecordCount() - 1;
                rows->setValueAt(row, 0, ado::FieldValue(std::int64_t(outcome.id)));
                // A rejected receipt gets null here, and its message says why.
                rows->setValueAt(row, 1,
                                 outcome.entered ? ado::FieldValue(outcome.number)
                                                 : ado::FieldValue::null());
                rows->setValueAt(row, 2,
                                 ado::FieldValue(outcome.entered ? QStringLiteral("Ingresado")
                                                                 : QStringLiteral("Rechazado")));
                rows->setValueAt(row, 3, ado::FieldValue(outcome.message.left(255)));
                entered += outcome.entered ? 1 : 0;
            }
        };
        ReceiptPoster poster(*active.database, active.session);
        // The callback writes to rows and entered by reference, so both are declared before it and
        // must live until post() returns.
        poster.post(input, options, fillResult);
        // Adding rows leaves the cursor on the last one, so it is put back for a caller that reads
        // forward. An empty set has no first record to move to.
        if (rows->RecordCount() > 0)
            rows->MoveFirst();
        // Assigned last: if reading or posting throws, the caller's result is left as it was.
        result = com::Variant(rows);
        return com::Variant(entered);
    });
}

} // namespace ledger
