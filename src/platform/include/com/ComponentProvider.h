#pragma once

#include "com/Export.h"

#include "com/Object.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace com {

// Makes objects for the class identifiers it declares. Registered in process (tests) or given by
// a component plug-in (ComponentPlugin).
class PLATFORM_EXPORT ComponentProvider {
public:
    virtual ~ComponentProvider() = default;
    virtual QStringList classIds() const = 0;
    // Returns a new object of the class, or raises ComError.
    virtual std::shared_ptr<Object> createObject(const QString& classId) = 0;
};

} // namespace com
