#pragma once

#include "com/Object.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace com {

// Makes objects for the class identifiers it declares.
class ComponentProvider {
public:
    virtual ~ComponentProvider() = default;
    virtual QStringList classIds() const = 0;
    // Returns a new object of the class, or raises ComError.
    virtual std::shared_ptr<Object> createObject(const QString& classId) = 0;
};

// Creates an object by class identifier from the registered providers, or raises ComError whose
// description names the identifier when no provider answers to it.
std::shared_ptr<Object> CreateObject(const QString& classId);

} // namespace com
