#pragma once

#include "com/Export.h"

#include "com/ComError.h"

#include <QString>

#include <memory>

namespace com {

class Variant;

// Base of every component object. Objects are shared by reference (std::shared_ptr); an interface
// is obtained by its identifier, as a pointer that shares the object's ownership.
class PLATFORM_EXPORT Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    // Returns the object as the interface named by `iid`, or nullptr when it does not implement it.
    // Implementations compare `iid` with each interface's IID and return `static_cast<I*>(this)`.
    virtual void* queryInterface(const char* iid);

    // Reads a property by name (late binding). Raises ComError when the object has no such
    // property.
    virtual Variant property(const QString& name) const;
};

// Returns the object as interface I (which declares `static constexpr const char* IID`), sharing
// the object's ownership; raises ComError naming the interface when the object does not implement
// it. A null object gives a null pointer.
template <class I> std::shared_ptr<I> queryInterface(const std::shared_ptr<Object>& object) {
    if (!object)
        return nullptr;
    void* raw = object->queryInterface(I::IID);
    if (!raw)
        throw ComError(
            QStringLiteral("El objeto no admite la interfaz %1.").arg(QLatin1String(I::IID)));
    return std::shared_ptr<I>(object, static_cast<I*>(raw));
}

} // namespace com
