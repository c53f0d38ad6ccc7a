#pragma once

#include "com/ComponentPlugin.h"

#include <QObject>

namespace testplugin {

// Built into two libraries that declare the same class identifier.
class TwinPlugin : public QObject, public com::ComponentPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID COM_COMPONENT_PLUGIN_IID FILE "twin.json")
    Q_INTERFACES(com::ComponentPlugin)

public:
    std::shared_ptr<com::ComponentProvider> provider() override;
};

} // namespace testplugin
