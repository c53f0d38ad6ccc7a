/*
 * Defaults for objects without interfaces or late-bound properties: a null pointer and a ComError.
 */
#include "com/Object.h"

#include "com/Variant.h"

namespace com {

Object::~Object() = default;

void* Object::queryInterface(const char*) {
    return nullptr;
}

Variant Object::property(const QString& name) const {
    throw ComError(QStringLiteral("El objeto no admite la propiedad %1.").arg(name));
}

} // namespace com
