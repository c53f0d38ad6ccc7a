#pragma once

#include "com/ComponentPlugin.h"

#include <QObject>

namespace testplugin {

// A well-formed component plug-in that lives outside the components folder, where the registry
// must never look.
class StrayPlugin : public QObject, public com::ComponentPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID COM_COMPONENT_PLUGIN_IID FILE "stray.json")
    Q_INTERFACES(com::ComponentPlugin)

public:
    std::shared_ptr<com::ComponentProvider> provider() override;
};

} // namespace testplugin
