#pragma once

#include "com/Export.h"

#include "com/Boolean.h"
#include "com/Object.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <variant>

namespace com {

// A self-describing value: nothing (Empty), none (a null object reference), a scalar, or a shared
// object reference. Record sets travel between the workbench and the components in variants.
class PLATFORM_EXPORT Variant {
public:
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    struct Nothing {
        bool operator==(const Nothing&) const = default;
    };

    Variant() = default;                                    // Empty
    static Variant nothing() { return Variant(Nothing{}); } // none
    Variant(std::shared_ptr<Object> object);                // none when object is null
    template <class T>
    requires std::is_base_of_v<Object, T> Variant(std::shared_ptr<T> object)
        : Variant(std::static_pointer_cast<Object>(std::move(object))) {}
    explicit Variant(Boolean value)
        : value_(value) {}
    explicit Variant(std::int64_t value)
        : value_(value) {}
    explicit Variant(double value)
        : value_(value) {}
    explicit Variant(const QString& value)
        : value_(value) {}

    bool isEmpty() const { return std::holds_alternative<Empty>(value_); }
    bool isNothing() const { return std::holds_alternative<Nothing>(value_); }
    bool isObject() const { return std::holds_alternative<std::shared_ptr<Object>>(value_); }

    // The object reference; nullptr for none or Empty. Raises ComError for a scalar.
    std::shared_ptr<Object> toObject() const;
    // A number as a 64-bit integer (Boolean and integer kinds, a double truncated towards zero).
    // Raises ComError for anything else.
    std::int64_t toInt64() const;
    Boolean toBoolean() const;
    QString toString() const;

    bool operator==(const Variant&) const = default;

private:
    explicit Variant(Nothing n)
        : value_(n) {}
    std::variant<Empty, Nothing, Boolean, std::int64_t, double, QString, std::shared_ptr<Object>>
        value_;
};

} // namespace com
