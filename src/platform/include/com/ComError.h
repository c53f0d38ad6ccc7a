#pragma once

#include "com/Export.h"

#include <QString>

#include <stdexcept>

namespace com {

// An error raised by a component or by the platform, carrying the description text that the
// workbench's error traps show to the operator.
class PLATFORM_EXPORT ComError : public std::runtime_error {
public:
    explicit ComError(const QString& description);

    const QString& description() const noexcept { return description_; }

private:
    QString description_;
};

// What an error says to the operator: a ComError's description, another exception's what() text.
PLATFORM_EXPORT QString errorDescription(const std::exception& error);

} // namespace com
