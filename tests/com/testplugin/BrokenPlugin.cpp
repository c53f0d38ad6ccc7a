#include "BrokenPlugin.h"

#include "EchoProvider.h"

// Defined nowhere: the loader must refuse the library.
extern int workbenchTestMissingSymbol;

namespace testplugin {

std::shared_ptr<com::ComponentProvider> BrokenPlugin::provider() {
    return std::make_shared<EchoProvider>(QStringLiteral("WorkbenchTest.Broken"),
                                          QString::number(workbenchTestMissingSymbol));
}

} // namespace testplugin
