/*
 * Rethrows the exception being handled so that its type picks the text; with none in flight,
 * `throw;` ends the program.
 */
#include "window/ErrorDescription.h"

#include "com/ComError.h"

#include <exception>

namespace window {

QString currentErrorDescription() {
    try {
        throw;
    } catch (const std::exception& error) {
        return com::errorDescription(error);
    } catch (...) {
        return QStringLiteral("Error desconocido.");
    }
}

} // namespace window
