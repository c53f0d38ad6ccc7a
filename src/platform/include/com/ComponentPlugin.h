#pragma once

#include "com/Export.h"

#include "com/ComponentProvider.h"
#include "com/PlatformVersion.h"

#include <QtPlugin>

#include <memory>

namespace com {

// The Qt plug-in interface of a component library. A library in the `components/` folder beside
// the executable implements it on its plug-in class and declares the class identifiers it answers
// to in its metadata file, so that the registry can choose it without loading it:
//
//     class LedgerPlugin : public QObject, public com::ComponentPlugin {
//         Q_OBJECT
//         Q_PLUGIN_METADATA(IID COM_COMPONENT_PLUGIN_IID FILE "ledger.json")
//         Q_INTERFACES(com::ComponentPlugin)
//     public:
//         std::shared_ptr<com::ComponentProvider> provider() override;
//     };
//
// with ledger.json holding {"classIds": ["Kelmor_GV.Recibos", "Kelmor_GV.LogOn"]}.
//
// A loaded library stays loaded for the life of the process: the objects it made run its code.
class PLATFORM_EXPORT ComponentPlugin {
public:
    virtual ~ComponentPlugin() = default;

    // The provider of the library's classes. Called once, when the registry first needs one of
    // the identifiers of the metadata; the registry keeps the provider for the life of the process.
    virtual std::shared_ptr<ComponentProvider> provider() = 0;
};

} // namespace com

// COM_COMPONENT_PLUGIN_IID, the interface identifier, comes from com/PlatformVersion.h.
Q_DECLARE_INTERFACE(com::ComponentPlugin, COM_COMPONENT_PLUGIN_IID)
