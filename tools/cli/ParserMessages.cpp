/*
 * Matches a message by context and exact source text against a small fixed table and returns its
 * Spanish wording with %1 left in place.
 */
#include "ParserMessages.h"

#include <cstring>

namespace cli {

QString ParserMessages::translate(const char* context, const char* sourceText, const char*,
                                  int) const {
    if (std::strcmp(context, "QCommandLineParser") != 0)
        return {};
    static const struct {
        const char* source;
        const char* spanish;
    } texts[] = {
        {"Unknown option '%1'.", "Opción desconocida: %1"},
        {"Unknown options: %1.", "Opciones desconocidas: %1"},
        {"Missing value after '%1'.", "Falta el valor de %1"},
        {"Unexpected value after '%1'.", "%1 no lleva valor"},
    };
    for (const auto& text : texts)
        if (std::strcmp(sourceText, text.source) == 0)
            return QString::fromUtf8(text.spanish);
    // A null string makes Qt go on to the next translator or the source text.
    return {};
}

} // namespace cli
