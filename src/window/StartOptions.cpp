/*
 * Covers the start of the process around the creation of QApplication. The command-line answers
 * need no application, and the creation itself runs under a temporary message handler. That
 * handler queues Qt's messages through a file-wide pointer to a local vector and turns a fatal one
 * into a single line and exit code 1. Once the application exists, the earlier handler is put back
 * and then given the queued messages in order.
 */
#include "window/StartOptions.h"

#include <QApplication>
#include <QByteArray>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace window {
namespace {

constexpr char help[] =
    "Uso: workbench [OPCIONES DE QT]\n"
    "\n"
    "Ingreso de recibos de cobranza en el sistema de gestión. Necesita una sesión gráfica\n"
    "(Wayland o X11).\n"
    "\n"
    "Opciones:\n"
    "  -h, --help  muestra esta ayuda\n"
    "  --version   muestra la versión\n"
    "\n"
    "Los archivos de datos (estructuras, datos y resultado) están en la carpeta del programa;\n"
    "si en ella no se pueden crear archivos (un programa instalado), en\n"
    "$XDG_DATA_HOME/cobranzas/ (por omisión ~/.local/share/cobranzas/).\n";

// The category arrives as a bare pointer, so its bytes are copied to last until the replay.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

// Valid only while QApplication is being constructed; a plain function handler cannot capture the
// vector.
std::vector<HeldMessage>* held = nullptr;
QtMessageHandler previousHandler = nullptr;

// Held while the application is created: a start that fails ends the process with one line.
void holdStartMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        held->push_back({type, QByteArray(context.category), text});
        return;
    }
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray x11 = qgetenv("DISPLAY");
    QByteArray line = "workbench: no se puede abrir la pantalla gráfica";
    if (wayland.isEmpty() && x11.isEmpty())
        line += " (no hay WAYLAND_DISPLAY ni DISPLAY); el programa necesita una sesión gráfica\n";
    else
        line += " (WAYLAND_DISPLAY=«" + wayland + "», DISPLAY=«" + x11 +
                "»); el programa necesita una sesión gráfica\n";
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    // Returning would let Qt abort. _Exit runs no destructors or atexit handlers over the
    // half-built application, hence the flush by hand.
    std::_Exit(1);
}

} // namespace

std::optional<int> answerStartOptions(int argc, char** argv) {
    // The first match wins: "--version --help" prints the version alone. Other arguments are
    // passed over here.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            std::fputs(help, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::fputs("workbench " WORKBENCH_VERSION "\n", stdout);
            return 0;
        }
    }
    return std::nullopt;
}

std::unique_ptr<QApplication> createApplicationOrExit(int& argc, char** argv) {
    std::vector<HeldMessage> messages;
    held = &messages;
    previousHandler = qInstallMessageHandler(holdStartMessages);
    auto app = std::make_unique<QApplication>(argc, argv);
    // Must happen before `messages` is destroyed, or a later message would be pushed through a
    // dangling pointer.
    qInstallMessageHandler(previousHandler);
    held = nullptr;
    // The menu entry's name: a Wayland desktop takes the window's icon and name from it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.cobranzas.Workbench"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.cobranzas.Workbench"),
                                                 QIcon(QStringLiteral(":/key.png"))));
    for (const HeldMessage& message : messages) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        if (previousHandler)
            previousHandler(message.type, context, message.text);
        else
            std::fprintf(stderr, "%s\n",
                         qPrintable(qFormatLogMessage(message.type, context, message.text)));
    }
    return app;
}

} // namespace window
