/*
 * Turns a class identifier into an object, asking the registered providers first and the plug-in
 * libraries of the components folder only when none of them declares it. The free functions at the
 * end forward to one process-wide registry, which shares ownership of its providers. A failure
 * reaches the caller as a ComError.
 */
#include "com/ComponentRegistry.h"

#include "com/ComError.h"
#include "com/PluginCatalog.h"

#include <QCoreApplication>

#include <algorithm>

namespace com {

ComponentRegistry::ComponentRegistry() = default;

ComponentRegistry::~ComponentRegistry() = default;

ComponentRegistry& ComponentRegistry::instance() {
    static ComponentRegistry registry;
    return registry;
}

void ComponentRegistry::registerProvider(std::shared_ptr<ComponentProvider> provider) {
    // Registering a provider again does not move it to the end, so its precedence stays as it was.
    if (!provider || std::find(providers_.begin(), providers_.end(), provider) != providers_.end())
        return;
    providers_.push_back(std::move(provider));
}

void ComponentRegistry::unregisterProvider(const std::shared_ptr<ComponentProvider>& provider) {
    providers_.erase(std::remove(providers_.begin(), providers_.end(), provider), providers_.end());
}

void ComponentRegistry::clear() {
    // The plug-in catalogue stays, so classes found in libraries still resolve afterwards.
    providers_.clear();
}

QString ComponentRegistry::componentFolder() {
    // The application's path needs a QCoreApplication; the catalogue takes an empty folder as
    // having no libraries.
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::applicationDirPath() + QStringLiteral("/components/");
}

std::shared_ptr<Object> ComponentRegistry::createObject(const QString& classId) {
    std::shared_ptr<ComponentProvider> provider;
    // The last registered provider wins, so that a test can stand in for another.
    for (auto it = providers_.rbegin(); it != providers_.rend() && !provider; ++it) {
        if ((*it)->classIds().contains(classId, Qt::CaseInsensitive))
            provider = *it;
    }
    if (!provider && !classId.isEmpty()) {
        // Built once, at the first identifier that no registered provider declares; the folder is
        // fixed from then on.
        if (!plugins_)
            plugins_ = std::make_unique<PluginCatalog>(componentFolder());
        // Null only when no library declares the class; one that fails to load, or two that both
        // load, raise there.
        provider = plugins_->providerFor(classId);
    }
    if (!provider) {
        throw ComError(QStringLiteral("No hay ningún componente registrado para la clase \"%1\".")
                           .arg(classId));
    }
    std::shared_ptr<Object> object = provider->createObject(classId);
    if (!object) {
        throw ComError(
            QStringLiteral("El componente de la clase \"%1\" no creó ningún objeto.").arg(classId));
    }
    return object;
}

std::shared_ptr<Object> CreateObject(const QString& classId) {
    return ComponentRegistry::instance().createObject(classId);
}

void registerProvider(std::shared_ptr<ComponentProvider> provider) {
    ComponentRegistry::instance().registerProvider(std::move(provider));
}

void unregisterProvider(const std::shared_ptr<ComponentProvider>& provider) {
    ComponentRegistry::instance().unregisterProvider(provider);
}

void clearProviders() {
    ComponentRegistry::instance().clear();
}

} // namespace com
