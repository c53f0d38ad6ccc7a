// The window: its settings, the message seam, the command wiring and start-up.

#include "window/frmRecibos.h"

#include "widgets/DataControl.h"
#include "window/CommandInput.h"
#include "window/DataFolder.h"
#include "window/ErrorDescription.h"
#include "window/GridEditors.h"
#include "window/InputChanges.h"
#include "window/LongWork.h"
#include "window/WindowKeys.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTabWidget>

#include <algorithm>

// The window's resources live in a static library; the linker keeps them only when asked for.
static void initWorkbenchResources() {
    Q_INIT_RESOURCE(resources);
}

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
    new window::WindowKeys(this, CmdLogueo, CmdCancelar, Frame1, Frame2);
    inputChanges_ = std::make_unique<window::InputChanges>(
        std::array<widgets::DataControl*, 4>{AdodcRecEnc, AdodcRecRen, AdodcFonEnc, AdodcFonRen});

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

void frmRecibos::setQuestionHandler(QuestionHandler handler) {
    questionHandler_ = std::move(handler);
}

bool frmRecibos::AskQuestion(const QString& text) {
    const window::OrdinaryCursor waitingForTheOperator;
    if (questionHandler_)
        return questionHandler_(text);
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), text,
                    QMessageBox::Yes | QMessageBox::No, isVisible() ? this : nullptr);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sí"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&No"));
    // Enter and Escape keep what the operator has.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void frmRecibos::connectCommands() {
    const std::pair<QPushButton*, void (frmRecibos::*)()> commands[] = {
        {CmdLogueo, &frmRecibos::CmdLogueo_Click},
        {CmdCancelar, &frmRecibos::CmdCancelar_Click},
        {CmdMake, &frmRecibos::CmdMake_Click},
        {CmdLoadData, &frmRecibos::CmdLoadData_Click},
        {CmdSaveData, &frmRecibos::CmdSaveData_Click},
        {CmdIngRecibos, &frmRecibos::CmdIngRecibos_Click},
        {Command1, &frmRecibos::Command1_Click},
    };
    for (const auto& [button, command] : commands)
        connect(button, &QPushButton::clicked, this,
                [this, command = command] { runCommand(command); });
}

void frmRecibos::runCommand(void (frmRecibos::*command)()) {
    if (commandRunning_)
        return;
    commandRunning_ = true;
    const auto done = qScopeGuard([this] { commandRunning_ = false; });
    // Declared after the guard: the input that queued up meanwhile is dropped while the command
    // still counts as running.
    const window::CommandInput dropInput(this);
    if (!window::commitOpenEditors(this))
        return; // the model tells the operator why it refused the value
    // Component calls and large files can take a while; messages show the ordinary cursor.
    const window::BusyCursor busy;
    try {
        (this->*command)();
    } catch (...) {
        ShowMessage(QStringLiteral("Se produjo un error: ") + window::currentErrorDescription());
    }
}

bool frmRecibos::mayDiscardInputs() {
    return !inputChanges_->unsaved() ||
           AskQuestion(QStringLiteral("Hay datos sin guardar en las grillas. ¿Descartarlos?"));
}

void frmRecibos::Form_Load() {
    DataFolder = window::chooseDataFolder(programFolder_);
    LoadStructures(); // its status is not looked at here
    SSTabRecibos->setCurrentIndex(0);
    // The work area is laid out enabled; this first inversion disables it.
    ToggleWorkArea();
    TxtUser->setFocus();
}
