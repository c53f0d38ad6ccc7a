#pragma once

#include "com/ComponentPlugin.h"

#include <QObject>

namespace testplugin {

// A component plug-in that needs a function that nothing defines. Bound lazily it would load and
// then end the process at its first call; it declares the test plug-in's class too, which must
// then come from the test plug-in.
class LazyPlugin : public QObject, public com::ComponentPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID COM_COMPONENT_PLUGIN_IID FILE "lazy.json")
    Q_INTERFACES(com::ComponentPlugin)

public:
    std::shared_ptr<com::ComponentProvider> provider() override;
};

} // namespace testplugin
