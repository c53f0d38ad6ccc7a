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

    // The provider of the first plug-in (in file-name order) whose metadata names `classId`,
    // loading it when needed; nullptr when no plug-in names it. Raises ComError when that
    // plug-in cannot be loaded or gives no provider.
    std::shared_ptr<ComponentProvider> providerFor(const QString& classId);

private:
    struct Entry {
        QString path;
        QStringList classIds;
        std::unique_ptr<QPluginLoader> loader;
        std::shared_ptr<ComponentProvider> provider;
    };

    void scan();
    std::shared_ptr<ComponentProvider> load(Entry& entry, const QString& classId);

    QString folder_;
    bool scanned_ = false;
    std::vector<Entry> entries_;
};

} // namespace com
