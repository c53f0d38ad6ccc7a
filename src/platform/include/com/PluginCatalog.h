#pragma once

#include "com/Export.h"

#include "com/ComponentProvider.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QPluginLoader;

namespace com {

// The component plug-ins of one folder. The folder is read once, on the first lookup: each
// library's metadata is read without loading it, and a library is loaded only when one of the
// class identifiers of its metadata is asked for. Loaded libraries are never unloaded.
class PLATFORM_EXPORT PluginCatalog {
public:
    explicit PluginCatalog(QString folder);
    ~PluginCatalog();

    PluginCatalog(const PluginCatalog&) = delete;
    PluginCatalog& operator=(const PluginCatalog&) = delete;

    // The provider of the plug-in whose metadata names `classId`, loading the plug-ins that name
    // it when needed; nullptr when no plug-in names it. A plug-in that cannot be loaded or gives
    // no provider is passed over (and reported on the standard error output when another one
    // answers). Raises ComError naming the files when two usable plug-ins name the class, and
    // with each one's reason when none of those naming it can be used.
    std::shared_ptr<ComponentProvider> providerFor(const QString& classId);

private:
    struct Entry {
        QString path;
        QStringList classIds;
        std::unique_ptr<QPluginLoader> loader;
        std::shared_ptr<ComponentProvider> provider;
        bool failed = false; // it cannot be used: not loaded, or no provider
        QString loadError;   // the loader's reason, when it could not be loaded
        bool reported = false;
    };

    void scan();
    // Loads the plug-in and takes its provider once; false, with the entry marked failed, when
    // it cannot be used (the entry's failed set).
    bool load(Entry& entry);

    QString folder_;
    bool scanned_ = false;
    std::vector<Entry> entries_;
};

} // namespace com
