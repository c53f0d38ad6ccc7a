/*
 * Maps the two class ids it offers to new session and receipt components, handing the stored
 * settings to sessions only.
 */
#include "LedgerProvider.h"

#include "ReceiptComponent.h"
#include "SessionComponent.h"
#include "com/ComError.h"

namespace ledger {

LedgerProvider::LedgerProvider(Settings settings)
    : settings_(std::move(settings)) {}

QStringList LedgerProvider::classIds() const {
    return {QString::fromLatin1(session::LogOnClassId),
            QString::fromLatin1(receipts::RecibosClassId)};
}

std::shared_ptr<com::Object> LedgerProvider::createObject(const QString& classId) {
    // Ids match whatever their letter case. An id added to classIds() needs its own branch here,
    // or asking for it ends in the error below.
    if (classId.compare(QLatin1String(session::LogOnClassId), Qt::CaseInsensitive) == 0)
        return std::make_shared<SessionComponent>(settings_);
    if (classId.compare(QLatin1String(receipts::RecibosClassId), Qt::CaseInsensitive) == 0)
        return std::make_shared<ReceiptComponent>();
    throw com::ComError(QStringLiteral("El sistema de gestión no tiene la clase %1.").arg(classId));
}

} // namespace ledger
