/*
 * Serves WorkbenchTest.Echo with origin "components", the value the registry tests compare to see
 * who answered.
 */
#include "TestPlugin.h"

#include "EchoProvider.h"

namespace testplugin {

std::shared_ptr<com::ComponentProvider> TestPlugin::provider() {
    return std::make_shared<EchoProvider>(QStringLiteral("WorkbenchTest.Echo"),
                                          QStringLiteral("components"));
}

} // namespace testplugin
