/*
 * Serves WorkbenchTest.Twin with objects of origin "twin", the same from either library built.
 */
#include "TwinPlugin.h"

#include "EchoProvider.h"

namespace testplugin {

std::shared_ptr<com::ComponentProvider> TwinPlugin::provider() {
    return std::make_shared<EchoProvider>(QStringLiteral("WorkbenchTest.Twin"),
                                          QStringLiteral("twin"));
}

} // namespace testplugin
