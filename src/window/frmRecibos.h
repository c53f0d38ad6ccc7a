#pragma once

#include "LogOn.h"
#include "ado/Recordset.h"
#include "com/Boolean.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace widgets {
class DataControl;
}

namespace window {
class InputChanges;
}

// The workbench's only window. It owns all of the system's state and its procedures; their
// sources are split by concern: window/ (layout, start-up, messages), recordset/ (file store, row
// copy, data-set commands), receipts/ (structure rebuild, receipt entry), session/ (logon, logoff,
// work-area gate, closing).
class frmRecibos : public QWidget {
    Q_OBJECT

public:
    // `programFolder` is the folder of the executable (tests pass a temporary folder); DataFolder
    // becomes that folder followed by "/", or the user's data folder when the program's folder
    // takes no files (window/DataFolder.h). The controls come up as laid out; nothing is loaded
    // until Form_Load runs.
    explicit frmRecibos(const QString& programFolder, QWidget* parent = nullptr);
    ~frmRecibos() override;

    // The message seam: every message of the system goes through it. By default a modal message
    // box with the text, an OK button only and the application's title; tests replace it.
    using MessageHandler = std::function<void(const QString& text)>;
    void setMessageHandler(MessageHandler handler);
    void ShowMessage(const QString& text);
    // A question with the answers Sí (true) and No, through the same seam. By default a modal
    // message box with the text, the buttons "Sí" and "No" (No the default, also for Escape) and
    // the application's title; tests replace it.
    using QuestionHandler = std::function<bool(const QString& text)>;
    void setQuestionHandler(QuestionHandler handler);
    bool AskQuestion(const QString& text);

    // --- Window fields ---
    std::shared_ptr<session::LogOn> Session;
    QString DataFolder;

    // --- Controls (names as the system knows them) ---
    QFrame* Frame1 = nullptr;
    QFrame* Frame2 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* CmdCancelar = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* TxtUser = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* TxtCompany = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* TxtPswd = nullptr;
    QPushButton* CmdLogueo = nullptr;
    QTabWidget* SSTabRecibos = nullptr;
    QPushButton* CmdMake = nullptr;
    QPushButton* CmdLoadData = nullptr;
    QPushButton* CmdSaveData = nullptr;
    QPushButton* CmdIngRecibos = nullptr;
    QTableView* DGrRecEnc = nullptr;
    QTableView* DGrRecRen = nullptr;
    QTableView* DGrFonEnc = nullptr;
    QTableView* DGrFonRen = nullptr;
    QTableView* DGrResult = nullptr;
    widgets::DataControl* AdodcRecEnc = nullptr;
    widgets::DataControl* AdodcRecRen = nullptr;
    widgets::DataControl* AdodcFonEnc = nullptr;
    widgets::DataControl* AdodcFonRen = nullptr;
    widgets::DataControl* AdodcResult = nullptr;
    QCheckBox* ChkACuenta = nullptr;
    QCheckBox* ChkExportado = nullptr;

    // --- Start-up (window/) ---
    void Form_Load();

    // --- File store (recordset/FileStore.cpp) ---
    std::shared_ptr<ado::Recordset> OpenRecordsetFile(const QString& fileName);
    // Returns false when the save failed (after its message); a record set of none is no failure.
    bool SaveRecordsetFile(const std::shared_ptr<ado::Recordset>& recordset,
                           const QString& fileName);
    bool LoadStructures();

    // --- Data-set commands (recordset/) ---
    void CmdLoadData_Click();
    void CmdSaveData_Click();
    void Command1_Click();

    // --- Receipt operations (receipts/) ---
    void MakeStructures();
    void EnterReceipt(com::Boolean exportedOption, com::Boolean onAccountOption);
    void CmdMake_Click();
    void CmdIngRecibos_Click();

    // --- Session (session/) ---
    void LogOnSession();
    void ToggleWorkArea();
    void CmdLogueo_Click();
    void CmdCancelar_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout(); // window/frmRecibosLayout.cpp
    void connectCommands();
    // Every command of the window runs through here, whatever starts it: it first commits the
    // open cell editor of any grid and does not run when a value is refused; a command that
    // arrives while another runs is dropped; an error that the command lets through ends in a
    // message, never the program.
    void runCommand(void (frmRecibos::*command)());
    // Whether the operator lets the four input record sets' unsaved changes go (asked only
    // when there are any).
    bool mayDiscardInputs();
    void closeFromTitleBar(); // session/

    MessageHandler messageHandler_;
    QuestionHandler questionHandler_;
    std::unique_ptr<window::InputChanges> inputChanges_;
    bool commandRunning_ = false;
    bool closingByCancel_ = false;   // "&Cancelar" has asked and ended the session already
    bool closeAccepted_ = false;     // what closeFromTitleBar decided
    bool entryPlacedResult_ = false; // the last EnterReceipt placed a result with rows
    QString programFolder_;          // given at construction; Form_Load forms DataFolder from it
};
