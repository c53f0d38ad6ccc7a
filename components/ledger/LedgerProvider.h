#pragma once

#include "Settings.h"
#include "com/ComponentProvider.h"

namespace ledger {

// Makes this system's session objects ("Kelmor_GV.LogOn") and receipt objects
// ("Kelmor_GV.Recibos"). Session objects reach the database that the settings name.
class LedgerProvider : public com::ComponentProvider {
public:
    explicit LedgerProvider(Settings settings);

    QStringList classIds() const override;
    std::shared_ptr<com::Object> createObject(const QString& classId) override;

private:
    Settings settings_;
};

} // namespace ledger
