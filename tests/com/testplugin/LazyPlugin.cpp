/*
 * Builds an EchoProvider for WorkbenchTest.Lazy, calling the undefined function only once
 * provider() itself runs.
 */
#include "LazyPlugin.h"

#include "EchoProvider.h"

// Defined nowhere.
QString workbenchTestMissingFunction();

namespace testplugin {

std::shared_ptr<com::ComponentProvider> LazyPlugin::provider() {
    return std::make_shared<EchoProvider>(QStringLiteral("WorkbenchTest.Lazy"),
                                          workbenchTestMissingFunction());
}

} // namespace testplugin
