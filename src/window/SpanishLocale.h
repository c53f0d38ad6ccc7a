#pragma once

class QCoreApplication;

namespace window {

// Makes the program Spanish whatever the process locale: Qt's own texts (message-box buttons,
// the editors' context menus, the file dialogs) from Qt's Spanish translation, and Spanish as the
// default locale of everything that formats through QLocale. Without the translation installed
// Qt's texts stay English; nothing else changes.
void installSpanish(QCoreApplication& application);

} // namespace window
