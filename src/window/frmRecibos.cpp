// The window: its settings, the message seam, the command wiring and start-up.

#include "window/frmRecibos.h"

#include "com/ComError.h"
#include "widgets/DataControl.h"
#include "window/DataFolder.h"
#include "window/LongWork.h"
#include "window/WindowKeys.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include <algorithm>
#include <exception>

// The window's resources live in a static library; the linker keeps them only when asked for.
static void initWorkbenchResources() {
    Q_INIT_RESOURCE(resources);
}

namespace {

// A click runs the system's procedure; an error that a procedure without a trap of its own lets
// through ends that click with a message instead of ending the program.
template <class Handler> auto guarded(frmRecibos* window, Handler handler) {
    return [window, handler] {
        // Component calls and large files can take a while; messages show the ordinary cursor.
        const window::BusyCursor busy;
        try {
            (window->*handler)();
        } catch (const com::ComError& error) {
            window->ShowMessage(QStringLiteral("Se produjo un error: ") + error.description());
        } catch (const std::exception& error) {
            window->ShowMessage(QStringLiteral("Se produjo un error: ") +
                                QString::fromLocal8Bit(error.what()));
        }
    };
}

} // namespace

frmRecibos::frmRecibos(const QString& programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , programFolder_(QDir::fromNativeSeparators(programFolder)) {
    initWorkbenchResources();
    setObjectName(QStringLiteral("frmRecibos"));
    setWindowTitle(QStringLiteral("Imgreso de cobranzas"));
    setFixedSize(698, 469); // 10470 x 7035 twips
    // The layout's captions were measured for a small, narrow dialog font; the desktop's usual
    // font would clip "&Reconstruir Estructuras" and the option captions.
    QFont dialogFont = font();
    dialogFont.setPointSizeF(std::min(dialogFont.pointSizeF(), 8.0));
    dialogFont.setStretch(QFont::SemiCondensed);
    setFont(dialogFont);
    buildLayout();
    connectCommands();
    new window::WindowKeys(this, CmdLogueo, CmdCancelar);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

frmRecibos::~frmRecibos() = default;

void frmRecibos::setMessageHandler(MessageHandler handler) {
    messageHandler_ = std::move(handler);
}

void frmRecibos::ShowMessage(const QString& text) {
    const window::OrdinaryCursor waitingForTheOperator;
    if (messageHandler_) {
        messageHandler_(text);
        return;
    }
    // Before the window is shown (start-up), the box has no parent to centre on.
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                    isVisible() ? this : nullptr);
    box.exec();
}

void frmRecibos::connectCommands() {
    connect(CmdLogueo, &QPushButton::clicked, this, guarded(this, &frmRecibos::CmdLogueo_Click));
    connect(CmdCancelar, &QPushButton::clicked, this,
            guarded(this, &frmRecibos::CmdCancelar_Click));
    connect(CmdMake, &QPushButton::clicked, this, guarded(this, &frmRecibos::CmdMake_Click));
    connect(CmdLoadData, &QPushButton::clicked, this,
            guarded(this, &frmRecibos::CmdLoadData_Click));
    connect(CmdSaveData, &QPushButton::clicked, this,
            guarded(this, &frmRecibos::CmdSaveData_Click));
    connect(CmdIngRecibos, &QPushButton::clicked, this,
            guarded(this, &frmRecibos::CmdIngRecibos_Click));
    connect(Command1, &QPushButton::clicked, this, guarded(this, &frmRecibos::Command1_Click));
}

void frmRecibos::Form_Load() {
    DataFolder = window::chooseDataFolder(programFolder_);
    LoadStructures(); // its status is not looked at here
    SSTabRecibos->setCurrentIndex(0);
    // The work area is laid out enabled; this first inversion disables it.
    ToggleWorkArea();
    TxtUser->setFocus();
}
