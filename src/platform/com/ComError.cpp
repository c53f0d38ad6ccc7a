#include "com/ComError.h"

namespace com {

ComError::ComError(const QString& description)
    : std::runtime_error(description.toStdString())
    , description_(description) {}

} // namespace com
