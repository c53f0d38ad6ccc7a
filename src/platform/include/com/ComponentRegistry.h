#pragma once

#include "com/Export.h"

#include "com/ComponentProvider.h"
#include "com/Object.h"

#include <QString>

#include <memory>
#include <vector>

namespace com {

class PluginCatalog;

// Finds the provider of a class identifier. Providers registered in process come first, the one
// registered last winning; then the component plug-ins of the `components/` folder beside the
// executable, and no other folder: not the current directory, not Qt's library paths, nothing
// that the environment names. Plug-ins are chosen by the identifiers of their metadata and
// loaded only when one of them is asked for.
//
// Used from the window's thread only, as every component call.
class PLATFORM_EXPORT ComponentRegistry {
public:
    static ComponentRegistry& instance();

    ComponentRegistry(const ComponentRegistry&) = delete;
    ComponentRegistry& operator=(const ComponentRegistry&) = delete;

    // Registering the same provider twice has no further effect; a null provider is ignored.
    void registerProvider(std::shared_ptr<ComponentProvider> provider);
    void unregisterProvider(const std::shared_ptr<ComponentProvider>& provider);
    // Forgets every provider registered in process (plug-ins stay known and loaded).
    void clear();

    // Returns a new object of the class. Raises ComError whose description names the identifier
    // when no provider answers to it, or the provider's own error.
    std::shared_ptr<Object> createObject(const QString& classId);

    // The folder searched for component plug-ins: the executable's folder + "/components/";
    // empty when there is no application object to tell the executable's folder.
    static QString componentFolder();

private:
    ComponentRegistry();
    ~ComponentRegistry();

    std::vector<std::shared_ptr<ComponentProvider>> providers_;
    std::unique_ptr<PluginCatalog> plugins_;
};

// Creates an object by class identifier through ComponentRegistry::instance().
PLATFORM_EXPORT std::shared_ptr<Object> CreateObject(const QString& classId);

// Convenience forms of the registry's test hooks.
PLATFORM_EXPORT void registerProvider(std::shared_ptr<ComponentProvider> provider);
PLATFORM_EXPORT void unregisterProvider(const std::shared_ptr<ComponentProvider>& provider);
PLATFORM_EXPORT void clearProviders();

} // namespace com
