#pragma once

#include "com/ComponentPlugin.h"

#include <QObject>

namespace ledger {

// The component library of the reference business system.
class LedgerPlugin : public QObject, public com::ComponentPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID COM_COMPONENT_PLUGIN_IID FILE "ledger.json")
    Q_INTERFACES(com::ComponentPlugin)

public:
    std::shared_ptr<com::ComponentProvider> provider() override;
};

} // namespace ledger
