#include "com/PluginCatalog.h"

#include "com/ComError.h"
#include "com/ComponentPlugin.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>

namespace com {

PluginCatalog::PluginCatalog(QString folder)
    : folder_(std::move(folder)) {}

PluginCatalog::~PluginCatalog() = default;

std::shared_ptr<ComponentProvider> PluginCatalog::providerFor(const QString& classId) {
    if (!scanned_)
        scan();
    for (Entry& entry : entries_) {
        if (entry.classIds.contains(classId, Qt::CaseInsensitive))
            return load(entry, classId);
    }
    return nullptr;
}

void PluginCatalog::scan() {
    scanned_ = true;
    if (folder_.isEmpty())
        return;
    const QDir dir(folder_);
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        // Absolute paths keep QPluginLoader from searching Qt's library paths.
        const QString path = file.absoluteFilePath();
        if (!QLibrary::isLibrary(path))
            continue;
        auto loader = std::make_unique<QPluginLoader>(path);
        const QJsonObject metaData = loader->metaData();
        if (metaData.value(QLatin1String("IID")).toString() !=
            QLatin1String(COM_COMPONENT_PLUGIN_IID))
            continue;
        QStringList ids;
        const QJsonArray declared =
            metaData.value(QLatin1String("MetaData")).toObject().value("classIds").toArray();
        for (const QJsonValue& id : declared) {
            if (id.isString() && !id.toString().isEmpty())
                ids.append(id.toString());
        }
        if (ids.isEmpty())
            continue;
        // The objects a plug-in made may outlive Qt's own clean-up at exit; keep the code mapped.
        loader->setLoadHints(QLibrary::PreventUnloadHint);
        entries_.push_back(Entry{path, ids, std::move(loader), nullptr});
    }
}

std::shared_ptr<ComponentProvider> PluginCatalog::load(Entry& entry, const QString& classId) {
    if (entry.provider)
        return entry.provider;
    QObject* instance = entry.loader->instance();
    if (!instance) {
        throw ComError(
            QStringLiteral("No se pudo cargar el componente \"%1\" para la clase \"%2\" (%3).")
                .arg(QDir::toNativeSeparators(entry.path), classId, entry.loader->errorString()));
    }
    auto* plugin = qobject_cast<ComponentPlugin*>(instance);
    std::shared_ptr<ComponentProvider> provider = plugin ? plugin->provider() : nullptr;
    if (!provider) {
        throw ComError(QStringLiteral("El componente \"%1\" no ofrece la clase \"%2\".")
                           .arg(QDir::toNativeSeparators(entry.path), classId));
    }
    entry.provider = std::move(provider);
    return entry.provider;
}

} // namespace com
