/*
 * Offers a single class whose objects report the text the provider was built with. The classId and
 * origin given to the constructor pass into each Echo that createObject makes, so a test that
 * reads "Origin" learns which plug-in answered.
 */
#pragma once

#include "com/ComponentProvider.h"
#include "com/Object.h"
#include "com/Variant.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace testplugin {

// The one class of the test plug-ins: an object whose "Origin" property tells which plug-in made
// it.
class EchoProvider : public com::ComponentProvider {
public:
    EchoProvider(QString classId, QString origin)
        : classId_(std::move(classId))
        , origin_(std::move(origin)) {}

    QStringList classIds() const override { return {classId_}; }

    // Letter case is ignored, as the registry's callers expect. An identifier other than the
    // declared one raises instead of returning null.
    std::shared_ptr<com::Object> createObject(const QString& classId) override {
        if (classId.compare(classId_, Qt::CaseInsensitive) != 0)
            throw com::ComError(QStringLiteral("Clase desconocida: %1").arg(classId));
        return std::make_shared<Echo>(origin_);
    }

private:
    class Echo : public com::Object {
    public:
        explicit Echo(QString origin)
            : origin_(std::move(origin)) {}
        com::Variant property(const QString& name) const override {
            if (name.compare(QLatin1String("Origin"), Qt::CaseInsensitive) == 0)
                return com::Variant(origin_);
            // Names other than "Origin" go to the base class.
            return com::Object::property(name);
        }

    private:
        QString origin_;
    };

    QString classId_;
    QString origin_;
};

} // namespace testplugin
