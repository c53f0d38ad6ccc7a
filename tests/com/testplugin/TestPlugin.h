#pragma once

#include "com/ComponentPlugin.h"

#include <QObject>

namespace testplugin {

// A component plug-in that the registry finds in the components folder beside the tests.
class TestPlugin : public QObject, public com::ComponentPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID COM_COMPONENT_PLUGIN_IID FILE "testplugin.json")
    Q_INTERFACES(com::ComponentPlugin)

public:
    std::shared_ptr<com::ComponentProvider> provider() override;
};

} // namespace testplugin
