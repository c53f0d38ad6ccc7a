#include "window/ErrorDescription.h"

#include "com/ComError.h"

#include <exception>

namespace window {

QString currentErrorDescription() {
    try {
        throw;
    } catch (const com::ComError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("Error desconocido.");
    }
}

} // namespace window
