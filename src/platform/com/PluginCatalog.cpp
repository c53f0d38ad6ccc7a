#include "com/PluginCatalog.h"

#include "com/ComError.h"
#include "com/ComponentPlugin.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>

#include <utility>

namespace com {

namespace {

QString failureOf(const auto& entry, const QString& classId) {
    const QString path = QDir::toNativeSeparators(entry.path);
    if (!entry.loadError.isEmpty())
        return QStringLiteral("No se pudo cargar el componente \"%1\" para la clase \"%2\" (%3).")
            .arg(path, classId, entry.loadError);
    return QStringLiteral("El componente \"%1\" no ofrece la clase \"%2\".").arg(path, classId);
}

} // namespace

PluginCatalog::PluginCatalog(QString folder)
    : folder_(std::move(folder)) {}

PluginCatalog::~PluginCatalog() = default;

std::shared_ptr<ComponentProvider> PluginCatalog::providerFor(const QString& classId) {
    if (!scanned_)
        scan();
    // Every library that declares the class is loaded: one that cannot be is passed over for
    // the next, and two that can leave no way to tell which one was meant.
    std::vector<const Entry*> usable;
    std::vector<Entry*> failed;
    for (Entry& entry : entries_) {
        if (!entry.classIds.contains(classId, Qt::CaseInsensitive))
            continue;
        if (load(entry))
            usable.push_back(&entry);
        else
            failed.push_back(&entry);
    }
    if (usable.size() > 1) {
        QStringList files;
        for (const Entry* entry : usable)
            files.append(QDir::toNativeSeparators(entry->path));
        throw ComError(
            QStringLiteral("El identificador de clase \"%1\" lo declaran %2 componentes: %3.")
                .arg(classId,
                     usable.size() == 2 ? QStringLiteral("dos") : QString::number(usable.size()),
                     files.join(QStringLiteral(", "))));
    }
    if (usable.size() == 1) {
        // Passed over, but not unseen: said once for the maintainer.
        for (Entry* entry : failed) {
            if (!std::exchange(entry->reported, true))
                qWarning("%s", qUtf8Printable(failureOf(*entry, classId)));
        }
        return usable.front()->provider;
    }
    if (!failed.empty()) {
        QStringList failures;
        for (const Entry* entry : failed)
            failures.append(failureOf(*entry, classId));
        throw ComError(failures.join(QLatin1Char(' ')));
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
        // Every symbol is bound at load, so that a library that needs a function nobody defines
        // fails to load with the reason, instead of ending the process at its first call.
        loader->setLoadHints(QLibrary::PreventUnloadHint | QLibrary::ResolveAllSymbolsHint);
        entries_.push_back(Entry{path, ids, std::move(loader), nullptr, false, {}, false});
    }
}

bool PluginCatalog::load(Entry& entry) {
    if (entry.provider)
        return true;
    if (entry.failed)
        return false;
    QObject* instance = entry.loader->instance();
    if (!instance) {
        entry.failed = true;
        entry.loadError = entry.loader->errorString();
        return false;
    }
    auto* plugin = qobject_cast<ComponentPlugin*>(instance);
    std::shared_ptr<ComponentProvider> provider = plugin ? plugin->provider() : nullptr;
    if (!provider) {
        entry.failed = true;
        return false;
    }
    entry.provider = std::move(provider);
    return true;
}

} // namespace com
