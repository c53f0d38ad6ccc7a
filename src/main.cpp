/*
 * Either answers a start option and ends, or shows the main window and runs the event loop.
 */
#include "process/CoreDumps.h"
#include "process/FileSizeLimit.h"
#include "window/SpanishLocale.h"
#include "window/StartOptions.h"
#include "window/frmRecibos.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    process::disableCoreDumps();
    process::ignoreFileSizeSignal();
    if (const auto code = window::answerStartOptions(argc, argv))
        return *code;
    const auto app = window::createApplicationOrExit(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Imgreso de cobranzas"));
    window::installSpanish(*app);
    // Declared after `app`, since a widget needs the application object from its construction to
    // its destruction.
    frmRecibos window(QCoreApplication::applicationDirPath());
    window.Form_Load();
    window.show();
    return app->exec();
}
