/*
 * Serves WorkbenchTest.Stray with objects whose origin reads "stray", telling them from other
 * plug-ins' objects.
 */
#include "StrayPlugin.h"

#include "EchoProvider.h"

namespace testplugin {

std::shared_ptr<com::ComponentProvider> StrayPlugin::provider() {
    return std::make_shared<EchoProvider>(QStringLiteral("WorkbenchTest.Stray"),
                                          QStringLiteral("stray"));
}

} // namespace testplugin
