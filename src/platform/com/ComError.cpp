/*
 * Keeps an error's text as a QString beside what()'s narrow copy, so errorDescription() returns a
 * ComError's text without decoding it.
 */
#include "com/ComError.h"

namespace com {

ComError::ComError(const QString& description)
    : std::runtime_error(description.toStdString())
    , description_(description) {}

QString errorDescription(const std::exception& error) {
    if (const auto* comError = dynamic_cast<const ComError*>(&error))
        return comError->description();
    return QString::fromLocal8Bit(error.what());
}

} // namespace com
