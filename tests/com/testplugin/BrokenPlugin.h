#pragma once

#include "com/ComponentPlugin.h"

#include <QObject>

namespace testplugin {

// A component plug-in whose library cannot be loaded: it needs a symbol that nothing defines.
class BrokenPlugin : public QObject, public com::ComponentPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID COM_COMPONENT_PLUGIN_IID FILE "broken.json")
    Q_INTERFACES(com::ComponentPlugin)

public:
    std::shared_ptr<com::ComponentProvider> provider() override;
};

} // namespace testplugin
