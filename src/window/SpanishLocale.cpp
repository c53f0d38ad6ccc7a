/*
 * Sets Spain's Spanish as QLocale's default and installs Qt's matching translation.
 */
#include "window/SpanishLocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace window {

void installSpanish(QCoreApplication& application) {
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    QLocale::setDefault(spanish);
    // An installed translator must stay alive, so the application is its parent; one that failed
    // to load is deleted.
    auto* translator = new QTranslator(&application);
    if (translator->load(spanish, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace window
