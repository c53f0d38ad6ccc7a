/*
 * Drives the frmRecibos window with Qt Test and checks its geometry, captions, focus order, key
 * handling, grid editing, message boxes, Spanish texts and accessible names. Apart from the
 * generic editor commit, the tests build their own window on a temporary folder, send it key or
 * mouse events where needed and compare the resulting clicks, focus and recordset values. Slots
 * with a _data companion run once for each row it adds. A real message box blocks its caller, so
 * whatever answers it must be in place before the step that opens it. Windows are not shared and
 * must be gone before the next test, but the application name and default locale are process-wide
 * and carry over.
 */
#include "FieldBuilders.h"
#include "MessageBoxAnswers.h"
#include "widgets/DataControl.h"
#include "widgets/GridView.h"
#include "widgets/RecordsetDelegate.h"
#include "window/GridEditors.h"
#include "window/SpanishLocale.h"
#include "window/frmRecibos.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Where a control lies: relative to its container, or to the tab control for page contents.
QRect placeOf(QWidget* control, const frmRecibos& window) {
    // A control on a page has the page as its parent, and the page has an offset of its own, so
    // its position is mapped into the tab control. DGrRecEnc is thus expected at y 28, counted
    // from the top of the tab control and not from the page. The tab control itself must take the
    // other branch: measured against itself it would lie at 0,0 instead of 6,16.
    if (control != window.SSTabRecibos && window.SSTabRecibos->isAncestorOf(control))
        return QRect(control->mapTo(window.SSTabRecibos, QPoint(0, 0)), control->size());
    return control->geometry();
}

// Tries one widget family after another, since they have no common text accessor. Push buttons and
// check boxes both match the first cast. Ampersands stay in the result, so the expected captions
// must contain them.
QString captionOf(QWidget* control) {
    if (auto* b = qobject_cast<QAbstractButton*>(control))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(control))
        return l->text();
    // For a line edit the caption is its initial content. The echo mode does not affect text(), so
    // a password box would show its real content here.
    if (auto* t = qobject_cast<QLineEdit*>(control))
        return t->text();
    if (auto* d = qobject_cast<widgets::DataControl*>(control))
        return d->caption();
    // Frames, grids and the tab control end here, which is why their rows in controls_data expect
    // an empty caption.
    return {};
}

// The window on an empty temporary folder, shown and active, with its messages and questions
// recorded; every question is answered with `answer`.
struct ShownWindow {
    // Declared before the window because members are initialised in order and the window's
    // initialiser reads dir.path(). Destruction runs in reverse, so the folder outlives the window
    // that uses it.
    QTemporaryDir dir;
    std::unique_ptr<frmRecibos> window = std::make_unique<frmRecibos>(dir.path());
    QStringList messages;
    QStringList questions;
    // Read at the moment a question is asked, so a test can change it after construction and
    // before the step that asks.
    bool answer = true;

    // Both handlers are installed before show(), so no modal box can block the test from then on.
    // They capture this, so the object has to stay where it was built.
    ShownWindow() {
        window->setMessageHandler([this](const QString& text) { messages << text; });
        window->setQuestionHandler([this](const QString& text) {
            questions << text;
            return answer;
        });
        window->show();
        // Focus and shortcuts depend on the active window, so activation is requested here. Tests
        // that send keys still wait for it with qWaitForWindowActive.
        QApplication::setActiveWindow(window.get());
    }
};

} // namespace

// Qt Test runs the private slots in the order declared here, so a new test must be added to this
// list to run at all. A slot named like a test plus _data fills that test's table beforehand and
// is not a test itself. Inside a slot a failed QVERIFY or QCOMPARE returns at once, so the checks
// after it are skipped.
class TestWindowLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void controls_data();
    void controls();
    void windowSettings();
    void tabPages();
    void captionsFitTheirControls();
    void focusOrder();
    void enterAndEscapeFromLogonBoxes_data();
    void enterAndEscapeFromLogonBoxes();
    void enterFromEachControl_data();
    void enterFromEachControl();
    void accessKeys_data();
    void accessKeys();
    void sharedAccessKey();
    void escapeInEditedCellOnlyCancelsTheEdit();
    void refusedValueSurvivesItsMessageBox_data();
    void refusedValueSurvivesItsMessageBox();
    void gridsAreDataEntryGrids();
    void defaultMessageBox();
    void defaultQuestionBox_data();
    void defaultQuestionBox();
    void commitsTheEditorOfAnyView_data();
    void commitsTheEditorOfAnyView();
    void spanishThroughout();
    void everyControlHasAnAccessibleName();
    void resultShowsALongRejectionWhole();
};

// Qt Test calls this after each test function and each data row. A leftover window could hold the
// activation or focus that the next test needs, so the check polls until no top-level widget is
// left and fails if one stays.
void TestWindowLayout::cleanup() {
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

// Places are left, top, width and height in pixels, in the coordinates placeOf() returns. Controls
// on tab pages are therefore relative to the tab control, and the five grids share one place
// because just one page shows at a time.
void TestWindowLayout::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");

    // The control's name doubles as the row's tag, so a failure names the control. Only the
    // caption is read as UTF-8, because captions such as "Contraseña:" hold non-ASCII letters.
    auto row = [](const char* name, const char* kind, QRect place, const char* caption) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << place
                            << QString::fromUtf8(caption);
    };
    row("Frame1", "QFrame", {0, 2, 689, 97}, "");
    row("Frame2", "QFrame", {0, 100, 689, 329}, "");
    row("Command1", "QPushButton", {336, 388, 93, 33}, "Salvar &Resultado");
    row("CmdCancelar", "QPushButton", {544, 432, 133, 33}, "&Cancelar");
    row("Label5", "QLabel", {144, 32, 105, 17}, "Usuario:");
    row("TxtUser", "QLineEdit", {144, 48, 121, 21}, "Supervisor");
    row("Label3", "QLabel", {272, 32, 105, 17}, "Empresa:");
    row("TxtCompany", "QLineEdit", {272, 48, 161, 21}, "Empresa Ejemplo");
    row("Label8", "QLabel", {440, 32, 89, 17}, "Contraseña:");
    row("TxtPswd", "QLineEdit", {440, 48, 161, 21}, "");
    row("CmdLogueo", "QPushButton", {608, 16, 73, 65}, "");
    row("SSTabRecibos", "QTabWidget", {6, 16, 673, 267}, "");
    row("CmdMake", "QPushButton", {8, 288, 133, 33}, "&Reconstruir Estructuras");
    row("CmdLoadData", "QPushButton", {144, 288, 93, 33}, "Cargar &Datos");
    row("CmdSaveData", "QPushButton", {240, 288, 93, 33}, "&Salvar Datos");
    row("CmdIngRecibos", "QPushButton", {544, 288, 133, 33}, "&Ingresar Recibo");
    row("DGrRecEnc", "QTableView", {8, 28, 657, 201}, "");
    row("AdodcRecEnc", "widgets::DataControl", {8, 234, 185, 25}, "Encabezado");
    row("ChkACuenta", "QCheckBox", {334, 240, 121, 17}, "Recibo a cuenta");
    row("ChkExportado", "QCheckBox", {476, 240, 187, 17}, "Procesa Expotados al Centralizador");
    row("DGrRecRen", "QTableView", {8, 28, 657, 201}, "");
    row("AdodcRecRen", "widgets::DataControl", {8, 234, 185, 25}, "Renglones");
    row("DGrFonEnc", "QTableView", {8, 28, 657, 201}, "");
    row("AdodcFonEnc", "widgets::DataControl", {8, 234, 201, 25}, "Fondos Encabezados");
    row("DGrFonRen", "QTableView", {8, 28, 657, 201}, "");
    row("AdodcFonRen", "widgets::DataControl", {8, 236, 185, 25}, "Fondos Renglones");
    row("DGrResult", "QTableView", {8, 28, 657, 201}, "");
    row("AdodcResult", "widgets::DataControl", {8, 236, 185, 25}, "Resultado");
}

void TestWindowLayout::controls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    ShownWindow s;
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    // Searches all descendants by objectName, so a control whose object name differs from its row
    // fails at the next line.
    auto* control = s.window->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    // inherits() compares class names along the meta-object chain, so a subclass passes: the grids
    // are listed as QTableView although they are widgets::GridView. The name must carry its
    // namespace, as in "widgets::DataControl". On failure the message shows the real class.
    QVERIFY2(control->inherits(kind.toLatin1()), control->metaObject()->className());
    QCOMPARE(placeOf(control, *s.window), place);
    QCOMPARE(captionOf(control), caption);
}

// Checks the window as constructed, without showing it, so the values are those set before any
// start-up step.
void TestWindowLayout::windowSettings() {
    QTemporaryDir dir;
    frmRecibos w(dir.path());
    QCOMPARE(w.windowTitle(), QStringLiteral("Imgreso de cobranzas"));
    QCOMPARE(w.size(), QSize(698, 469));
    // Equal minimum and maximum sizes make the window fixed: the operator cannot resize it, which
    // the absolute control positions rely on.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(w.isWindow());
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);

    QCOMPARE(w.TxtPswd->echoMode(), QLineEdit::Password);
    QVERIFY(w.CmdLogueo->isDefault());
    QVERIFY(!w.CmdLogueo->icon().isNull());
    QCOMPARE(w.CmdLogueo->iconSize(), QSize(32, 32));
    // The picture must exist at the icon size so that it is drawn unscaled. value(0) yields an
    // invalid size for an empty list, so an icon without sizes fails the comparison instead of
    // reading out of range.
    QCOMPARE(w.CmdLogueo->icon().availableSizes().value(0), QSize(32, 32));
    QVERIFY(!w.ChkACuenta->isChecked());
    QVERIFY(!w.ChkExportado->isChecked());
    QVERIFY(w.Frame2->isEnabled()); // as laid out; start-up disables it
    QVERIFY(!w.Session);

    // Command1 belongs to the window, drawn above the work area.
    QCOMPARE(w.Command1->parentWidget(), &w);
    // Later siblings are painted above earlier ones. Command1 covers y 388 to 421 and Frame2
    // covers y 100 to 429, so with the opposite order the frame would hide the button.
    const auto children = w.children();
    QVERIFY(children.indexOf(w.Command1) > children.indexOf(w.Frame2));
    // Disabling a widget disables its descendants too. CmdMake and the grid follow Frame2, while
    // Command1, a child of the window, stays usable.
    w.Frame2->setEnabled(false);
    QVERIFY(w.Command1->isEnabled());
    QVERIFY(!w.CmdMake->isEnabled());
    QVERIFY(!w.DGrRecEnc->isEnabled());

    for (auto* source : {w.AdodcRecEnc, w.AdodcRecRen, w.AdodcFonEnc, w.AdodcFonRen, w.AdodcResult})
        QVERIFY(!source->Recordset());
}

// Needs a shown window, because isVisible() is false for any child of a hidden one.
void TestWindowLayout::tabPages() {
    ShownWindow s;
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    QTabWidget* tabs = s.window->SSTabRecibos;
    const QStringList titles{"Encabezado", "Renglones", "Fondos Enc.", "Fondos Ren.", "Resultado"};
    QCOMPARE(tabs->count(), titles.size());
    for (int i = 0; i < tabs->count(); ++i)
        QCOMPARE(tabs->tabText(i), titles[i]);
    // At 96 dots per inch a pixel is 15 twips, so 250 / 15 = 16.67, rounded to 17 pixels.
    QCOMPARE(tabs->tabBar()->height(), 17); // 250 twips
    QTableView* grids[] = {s.window->DGrRecEnc, s.window->DGrRecRen, s.window->DGrFonEnc,
                           s.window->DGrFonRen, s.window->DGrResult};
    // The page order ties the grids to the tab titles: grid i must lie on page i, and selecting
    // page i must show it and hide the other four.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(tabs->widget(i)->isAncestorOf(grids[i]));
        tabs->setCurrentIndex(i);
        for (int j = 0; j < 5; ++j)
            QCOMPARE(grids[j]->isVisible(), i == j);
    }
    QVERIFY(tabs->widget(0)->isAncestorOf(s.window->ChkACuenta));
    QVERIFY(tabs->widget(0)->isAncestorOf(s.window->ChkExportado));
}

// The fixed sizes must show every caption whole, whatever font the desktop gives.
void TestWindowLayout::captionsFitTheirControls() {
    QTemporaryDir dir;
    frmRecibos w(dir.path());
    // Only controls that draw a caption in a fixed width belong in this list; a new captioned
    // control has to be added by hand to be checked.
    const QList<QWidget*> captioned{w.Label5,       w.Label3,      w.Label8,        w.CmdMake,
                                    w.CmdLoadData,  w.CmdSaveData, w.CmdIngRecibos, w.ChkACuenta,
                                    w.ChkExportado, w.Command1,    w.CmdCancelar};
    // sizeHint() is the width that the style and font in use want for the text. Label8, for
    // instance, may ask for at most 89 pixels. The message gives the control, the wanted width and
    // the actual one.
    for (QWidget* control : captioned) {
        QVERIFY2(control->sizeHint().width() <= control->width(),
                 qPrintable(QStringLiteral("%1: %2 > %3")
                                .arg(control->objectName())
                                .arg(control->sizeHint().width())
                                .arg(control->width())));
        // Keeps the text readable when a font was shrunk to fit. pointSizeF() returns -1 for a
        // font sized in pixels, so fonts here must be set in points.
        QVERIFY(control->font().pointSizeF() >= 6.0);
    }
}

void TestWindowLayout::focusOrder() {
    QTemporaryDir dir;
    frmRecibos w(dir.path());
    // The order Tab follows, including controls on hidden pages. Changing a tab order in the
    // window means changing this list too, and gridsAreDataEntryGrids relies on the same order for
    // Ctrl+Tab.
    const QList<QWidget*> expected{
        w.TxtUser,      w.TxtCompany,  w.TxtPswd,     w.CmdLogueo, w.CmdCancelar,  w.CmdIngRecibos,
        w.CmdMake,      w.CmdLoadData, w.CmdSaveData, w.Command1,  w.SSTabRecibos, w.DGrRecRen,
        w.ChkExportado, w.ChkACuenta,  w.DGrFonEnc,   w.DGrFonRen, w.DGrResult,    w.DGrRecEnc};
    QList<QWidget*> seen;
    QWidget* widget = w.TxtUser;
    // The focus chain is a ring through all the window's widgets, so the walk ends when it is back
    // at TxtUser. Widgets that are not in the expected list are passed over, which checks relative
    // order and not adjacency. A control also counts when the chain reaches its focus proxy, as
    // for a tab control whose tab bar takes the focus. The contains() test keeps the first visit
    // only.
    do {
        for (QWidget* candidate : expected)
            if ((widget == candidate || widget == candidate->focusProxy()) &&
                !seen.contains(candidate))
                seen << candidate;
        widget = widget->nextInFocusChain();
    } while (widget != w.TxtUser);
    QCOMPARE(seen, expected);
}

void TestWindowLayout::enterAndEscapeFromLogonBoxes_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("clicked");
    // Three boxes with three keys give nine rows. Return and Enter are separate key codes, so both
    // are tried.
    for (const char* box : {"TxtUser", "TxtCompany", "TxtPswd"}) {
        QTest::addRow("Return in %s", box) << box << int(Qt::Key_Return) << "CmdLogueo";
        QTest::addRow("Enter in %s", box) << box << int(Qt::Key_Enter) << "CmdLogueo";
        QTest::addRow("Escape in %s", box) << box << int(Qt::Key_Escape) << "CmdCancelar";
    }
}

void TestWindowLayout::enterAndEscapeFromLogonBoxes() {
    QFETCH(QString, box);
    QFETCH(int, key);
    QFETCH(QString, clicked);
    ShownWindow s;
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    QSignalSpy logon(s.window->CmdLogueo, &QPushButton::clicked);
    QSignalSpy cancel(s.window->CmdCancelar, &QPushButton::clicked);
    auto* edit = s.window->findChild<QLineEdit*>(box);
    edit->setFocus();
    // The keypad's Enter arrives with KeypadModifier, so the simulated key carries it as a real
    // one would.
    QTest::keyClick(edit, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    // Both counts are compared in each row, so a key that clicks the right button and also the
    // other one fails.
    QCOMPARE(logon.count(), clicked == QLatin1String("CmdLogueo") ? 1 : 0);
    QCOMPARE(cancel.count(), clicked == QLatin1String("CmdCancelar") ? 1 : 0);
    if (cancel.count())
        QVERIFY(!s.window->isVisible()); // "&Cancelar" unloads the window
}

// Enter logs on only from the logon area, or while the work area is disabled; elsewhere it keeps
// its local meaning: a focused command button clicks itself, anything else does nothing.
void TestWindowLayout::enterFromEachControl_data() {
    QTest::addColumn<QString>("control"); // the control with the focus; "window": none
    QTest::addColumn<bool>("workArea");   // the work area is enabled
    QTest::addColumn<QString>("clicked"); // the button that Enter clicks, if any

    // These controls lie outside Frame2, so they can hold the focus in both states and get two
    // rows each.
    for (const char* box : {"TxtUser", "TxtCompany", "TxtPswd", "CmdLogueo"})
        for (const bool enabled : {true, false})
            QTest::addRow("%s, work area %s", box, enabled ? "on" : "off")
                << box << enabled << "CmdLogueo";
    for (const char* button : {"CmdCancelar", "Command1"})
        for (const bool enabled : {true, false})
            QTest::addRow("%s, work area %s", button, enabled ? "on" : "off")
                << button << enabled << button;
    // The next two groups sit inside Frame2 and cannot take the focus while it is disabled, so
    // they have rows for the enabled state only. "next" is no member of the window: the test looks
    // it up inside a data control.
    for (const char* button : {"CmdIngRecibos", "CmdMake", "CmdLoadData", "CmdSaveData"})
        QTest::addRow("%s", button) << button << true << button;
    for (const char* other : {"SSTabRecibos", "DGrRecEnc", "ChkACuenta", "ChkExportado", "next"})
        QTest::addRow("%s", other) << other << true << "";
    QTest::newRow("no focus, work area on") << "window" << true << "";
    QTest::newRow("no focus, work area off") << "window" << false << "CmdLogueo";
}

void TestWindowLayout::enterFromEachControl() {
    QFETCH(QString, control);
    QFETCH(bool, workArea);
    QFETCH(QString, clicked);
    ShownWindow s;
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    s.window->Frame2->setEnabled(workArea);
    QStringList seen;
    // Listens to all push buttons, not just the expected one, so a second or wrong click shows up
    // in the list along with its order.
    for (QPushButton* button : s.window->findChildren<QPushButton*>())
        connect(button, &QPushButton::clicked, s.window.get(),
                [&seen, button] { seen << button->objectName(); });

    QWidget* focus = s.window.get();
    // Searched below AdodcRecEnc, the data control of the first page, because a search from the
    // window could return the "next" of another data control on a hidden page.
    if (control == QLatin1String("next"))
        focus = s.window->AdodcRecEnc->findChild<QWidget*>(control);
    else if (control != QLatin1String("window"))
        focus = s.window->findChild<QWidget*>(control);
    QVERIFY(focus);
    // For the "no focus" rows the focused child has to give up the focus. The key then goes to the
    // window itself, as it would with nothing focused.
    if (focus == s.window.get() && QApplication::focusWidget())
        QApplication::focusWidget()->clearFocus();
    else
        focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Return);
    QCOMPARE(seen, clicked.isEmpty() ? QStringList() : QStringList{clicked});
}

// Covers the letters that one button claims alone. R is claimed by two buttons and is handled in
// sharedAccessKey.
void TestWindowLayout::accessKeys_data() {
    QTest::addColumn<int>("letter");
    QTest::addColumn<QString>("button");
    QTest::newRow("Alt+C") << int(Qt::Key_C) << "CmdCancelar";
    QTest::newRow("Alt+D") << int(Qt::Key_D) << "CmdLoadData";
    QTest::newRow("Alt+S") << int(Qt::Key_S) << "CmdSaveData";
    QTest::newRow("Alt+I") << int(Qt::Key_I) << "CmdIngRecibos";
}

void TestWindowLayout::accessKeys() {
    QFETCH(int, letter);
    QFETCH(QString, button);
    ShownWindow s;
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    auto* target = s.window->findChild<QPushButton*>(button);
    QSignalSpy spy(target, &QPushButton::clicked);
    // Starts in a text box to show that Alt with a letter reaches the button from there and is not
    // taken as typing.
    s.window->TxtUser->setFocus();
    QTest::keyClick(s.window->TxtUser, Qt::Key(letter), Qt::AltModifier);
    // A button's shortcut runs an animated click, and clicked() is emitted only when the button is
    // released a moment later. The count is therefore polled.
    QTRY_COMPARE(spy.count(), 1);
}

// "&Reconstruir Estructuras" and "Salvar &Resultado" both claim R. Qt treats an access key with
// two enabled owners as ambiguous and moves the focus between them, so neither command starts by
// accident.
void TestWindowLayout::sharedAccessKey() {
    ShownWindow s;
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    QSignalSpy make(s.window->CmdMake, &QPushButton::clicked);
    QSignalSpy result(s.window->Command1, &QPushButton::clicked);
    s.window->TxtUser->setFocus();

    // Both buttons take input: Alt+R clicks neither and moves the focus from one to the other.
    QTest::keyClick(s.window->TxtUser, Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(s.window->CmdMake->hasFocus() || s.window->Command1->hasFocus());
    QWidget* first = QApplication::focusWidget();
    QTest::keyClick(first, Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(QApplication::focusWidget() != first);
    QTest::qWait(150); // longer than an animated click
    QCOMPARE(make.count() + result.count(), 0);

    // With the work area disabled, as after start-up, Alt+R clicks "Salvar &Resultado".
    s.window->Frame2->setEnabled(false);
    s.window->TxtUser->setFocus();
    QTest::keyClick(s.window->TxtUser, Qt::Key_R, Qt::AltModifier);
    QTRY_COMPARE(result.count(), 1);
    QCOMPARE(make.count(), 0);
}

void TestWindowLayout::escapeInEditedCellOnlyCancelsTheEdit() {
    ShownWindow s;
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    // One text field and one added row, holding "antes", give the grid a cell to edit. The row is
    // not saved, which is why the last Escape below leads to a question.
    auto rs = ado::Recordset::create();
    rs->appendField(support::field(QStringLiteral("Cliente"), ado::DataType::adVarWChar, 20, 0));
    rs->open();
    rs->AddNew();
    rs->Fields(0).setValue(QStringLiteral("antes"));
    s.window->AdodcRecEnc->setRecordset(rs);
    QSignalSpy cancel(s.window->CmdCancelar, &QPushButton::clicked);
    QSignalSpy logon(s.window->CmdLogueo, &QPushButton::clicked);

    QTableView* grid = s.window->DGrRecEnc;
    grid->setFocus();
    const QModelIndex cell = grid->model()->index(0, 0);
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    // edit() puts the focus into the cell's editor, so the focus widget is the way to reach it.
    // The cast fails if no line edit was opened.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->setText(QStringLiteral("después"));
    QTest::keyClick(editor, Qt::Key_Escape);
    // The editor must consume Escape. If the key travelled on to the window, it would count as a
    // cancel and close it.
    QCOMPARE(cancel.count(), 0);
    QVERIFY(s.window->isVisible());
    QCOMPARE(rs->valueAt(0, 0).toText(), QStringLiteral("antes"));

    // Enter in an edited cell commits it and leaves the default button alone.
    grid->edit(cell);
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->setText(QStringLiteral("después"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Polled, so that a commit the delegate queues until after the key event still counts. The
    // check on the logon button comes afterwards for the same reason.
    QTRY_COMPARE(rs->valueAt(0, 0).toText(), QStringLiteral("después"));
    QCOMPARE(logon.count(), 0);

    // Outside an edit, Escape in the grid is the window's Escape.
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Escape);
    QCOMPARE(cancel.count(), 1);
    // The row added above counts as unsaved, so cancelling asks exactly once. ShownWindow answers
    // yes by default.
    QCOMPARE(s.questions,
             QStringList{QStringLiteral("Hay datos sin guardar en las grillas. ¿Descartarlos?")});
}

// With the real message box, which takes the focus from the window: the refusal is told once
// and, the box closed, the cell's editor holds the typed text again, on its own page.
void TestWindowLayout::refusedValueSurvivesItsMessageBox_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Tab") << "Tab";
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("a click on another cell") << "cell";
    QTest::newRow("a click on another page") << "page";
}

void TestWindowLayout::refusedValueSurvivesItsMessageBox() {
    QFETCH(QString, how);
    QTemporaryDir dir;
    frmRecibos window(dir.path()); // no message handler: the real box
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto rs = ado::Recordset::create();
    rs->appendField(support::field(QStringLiteral("IdRecibo"), ado::DataType::adInteger, 4, 0));
    rs->appendField(support::field(QStringLiteral("Importe"), ado::DataType::adCurrency, 8, 0));
    rs->open();
    // Row 0 gets Currency{100000} and row 1 Currency{200000}. The second row gives the "cell" case
    // another cell to click, and the first amount is what must still be stored after the refusal.
    for (int i = 1; i <= 2; ++i) {
        rs->AddNew();
        rs->Fields(0).setValue(ado::FieldValue(i));
        rs->Fields(1).setValue(ado::FieldValue(ado::Currency{i * 100000LL}));
    }
    window.AdodcRecRen->setRecordset(rs);
    window.SSTabRecibos->setCurrentIndex(1);
    QTableView* grid = window.DGrRecRen;
    grid->setFocus();
    const QModelIndex cell = grid->model()->index(0, 1);
    grid->setCurrentIndex(cell);
    // The final x makes the text unacceptable as an amount, while the rest looks like an ordinary
    // Spanish number.
    const QString typed = QStringLiteral("1.500,5x");
    for (const QChar c : typed) // the first key opens the editor, the others go into it
        QTest::keyClicks(QApplication::focusWidget(), QString(c));

    // Created before the key or click below, because the box opens inside that call and has to be
    // answered while the call is still running.
    const support::MessageBoxAnswers answers;
    const QStringList& told = answers.told();
    // The four ways of leaving the cell. Keys go to the editor, which has the focus; the clicks go
    // to row 1, column 0, or to the third tab, and both would normally take the operator away from
    // the refused cell.
    if (how == QLatin1String("Tab") || how == QLatin1String("Enter")) {
        QTest::keyClick(QApplication::focusWidget(),
                        how == QLatin1String("Tab") ? Qt::Key_Tab : Qt::Key_Return);
    } else if (how == QLatin1String("cell")) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(1, 0)).center());
    } else {
        auto* tabs = window.SSTabRecibos->findChild<QTabBar*>();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    }
    // Looks the editor up afresh on each call, since the one shown after the box need not be the
    // same object as before. A line edit outside the grid, such as a logon box, gives null.
    auto editor = [&] {
        auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return line && grid->isAncestorOf(line) ? line : nullptr;
    };
    QTRY_COMPARE(told.size(), 1);
    // The window system gives the window back its activation once the box is gone.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QApplication::setActiveWindow(&window);
    QTRY_VERIFY(editor());
    QTest::qWait(100); // time for a second box, if the value were committed again
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.front().contains(typed), qPrintable(told.front()));
    QCOMPARE(editor()->text(), typed);
    // Even after a click on tab 2, page 1 must be current again, with the same cell selected and
    // the stored amount untouched.
    QCOMPARE(window.SSTabRecibos->currentIndex(), 1);
    QCOMPARE(grid->currentIndex(), cell);
    QCOMPARE(rs->valueAt(0, 1), ado::FieldValue(ado::Currency{100000LL}));

    // The picture of the editor given back, for the notes, when asked for.
    const QByteArray folder = qgetenv("WORKBENCH_SCREENSHOT_DIR");
    // Restricted to one row so that the other three do not write over the same picture.
    if (!folder.isEmpty() && how == QLatin1String("Tab"))
        window.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/refused-text.png"));

    // Escape gives up the refused text. It must end the edit without another commit, so the stored
    // amount and the count of one message stay as they were.
    QTest::keyClick(editor(), Qt::Key_Escape);
    QVERIFY(!editor());
    QCOMPARE(grid->currentIndex(), cell);
    QCOMPARE(rs->valueAt(0, 1), ado::FieldValue(ado::Currency{100000LL}));
    QCOMPARE(told.size(), 1);
}

// The four input grids take rows by keyboard and undo them; the result grid only copies; a
// disabled work area offers nothing.
void TestWindowLayout::gridsAreDataEntryGrids() {
    ShownWindow s;
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    // Gives a fresh, open recordset with two fields and no rows, so each grid starts empty and no
    // edits carry over from the previous one.
    auto structure = [] {
        auto rs = ado::Recordset::create();
        rs->appendField(support::field(QStringLiteral("IdRecibo"), ado::DataType::adInteger, 4, 0));
        rs->appendField(
            support::field(QStringLiteral("Cliente"), ado::DataType::adVarWChar, 20, 0));
        rs->open();
        return rs;
    };
    QSignalSpy logon(s.window->CmdLogueo, &QPushButton::clicked);
    QTableView* inputs[] = {s.window->DGrRecEnc, s.window->DGrRecRen, s.window->DGrFonEnc,
                            s.window->DGrFonRen};
    widgets::DataControl* sources[] = {s.window->AdodcRecEnc, s.window->AdodcRecRen,
                                       s.window->AdodcFonEnc, s.window->AdodcFonRen};
    for (int i = 0; i < 4; ++i) {
        s.window->SSTabRecibos->setCurrentIndex(i);
        auto rs = structure();
        sources[i]->setRecordset(rs);
        auto* grid = qobject_cast<widgets::GridView*>(inputs[i]);
        QVERIFY(grid);
        grid->setFocus();
        // From an empty grid: a row, a value, Enter (not the logon), undone by Ctrl+Z.
        QTest::keyClick(grid, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(rs->RecordCount(), 1);
        QCOMPARE(rs->currentIndex(), 0);
        QTest::keyClicks(grid, QStringLiteral("7"));
        // The typed 7 has opened an editor that now holds the focus, so this Enter goes to the
        // editor and not to the grid.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(rs->valueAt(0, 0), ado::FieldValue(7));
        QTRY_VERIFY(grid->hasFocus());
        // With no editor open, Enter in a grid must do nothing; the logon spy after the loop would
        // catch a click.
        QTest::keyClick(grid, Qt::Key_Return);
        // Two changes were made, the new row and its value, so it takes two undos to get back to
        // zero rows.
        QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(rs->RecordCount(), 0);
    }
    QCOMPARE(logon.count(), 0);
    QVERIFY2(s.messages.isEmpty(), qPrintable(s.messages.join('\n')));

    // Ctrl+Tab and Ctrl+Shift+Tab follow the window's focus order out of the grid, past the
    // controls of the pages not shown.
    s.window->SSTabRecibos->setCurrentIndex(1);
    s.window->DGrRecRen->setFocus();
    QTest::keyClick(s.window->DGrRecRen, Qt::Key_Tab, Qt::ControlModifier);
    // In the window's order DGrRecRen is followed by controls of other pages only. With page 1
    // showing they are all hidden, so the focus wraps round to TxtUser.
    QCOMPARE(QApplication::focusWidget(), s.window->TxtUser);
    s.window->DGrRecRen->setFocus();
    QTest::keyClick(s.window->DGrRecRen, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(QApplication::focusWidget());
    // Going backwards, the predecessor is the tab control. Which of its inner widgets takes the
    // focus is left open, so anything inside it other than a table is accepted.
    QVERIFY2(s.window->SSTabRecibos->isAncestorOf(QApplication::focusWidget()) &&
                 !qobject_cast<QTableView*>(QApplication::focusWidget()),
             qPrintable(QApplication::focusWidget()->metaObject()->className()));
    QCOMPARE(s.window->SSTabRecibos->currentIndex(), 1);

    // Lists the entries an operator could choose. A menu text may carry its shortcut after a tab
    // character, so only the part before it is kept. The menu is created without a parent, so the
    // unique_ptr deletes it.
    auto enabledActions = [](QTableView* view) {
        std::unique_ptr<QMenu> menu(
            qobject_cast<widgets::GridView*>(view)->createContextMenu(nullptr));
        QStringList on;
        for (QAction* action : menu->actions())
            if (action->isEnabled() && !action->isSeparator())
                on << action->text().section(QLatin1Char('\t'), 0, 0);
        return on;
    };
    s.window->SSTabRecibos->setCurrentIndex(4);
    auto result = structure();
    result->AddNew();
    s.window->AdodcResult->setRecordset(result);
    // The current cell gives the copy command something to work on; paste, undo and row commands
    // must still be disabled here.
    s.window->DGrResult->setCurrentIndex(s.window->DGrResult->model()->index(0, 0));
    QCOMPARE(enabledActions(s.window->DGrResult), QStringList{QStringLiteral("Copiar")});
    s.window->Frame2->setEnabled(false);
    QCOMPARE(enabledActions(s.window->DGrRecEnc), QStringList{});
}

void TestWindowLayout::defaultMessageBox() {
    QCoreApplication::setApplicationName(QStringLiteral("Imgreso de cobranzas"));
    QTemporaryDir dir;
    frmRecibos w(dir.path());
    QString title, text;
    int buttons = 0;
    // ShowMessage() does not return until the box is closed, so the timer is queued first and
    // fires inside the box's own event loop. The lambda only collects values: a failed check in it
    // would leave the lambda, not the test. If no box appears, the empty values fail the
    // comparisons below.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        buttons = box->buttons().size();
        // Closes the box and lets ShowMessage() return. Without it the test would hang.
        box->button(QMessageBox::Ok)->click();
    });
    w.ShowMessage(QStringLiteral("No existe /x/RecEnc_Str.xml"));
    QCOMPARE(title, QStringLiteral("Imgreso de cobranzas"));
    QCOMPARE(text, QStringLiteral("No existe /x/RecEnc_Str.xml"));
    QCOMPARE(buttons, 1);
}

// Qt's own texts and the default locale are Spanish whatever the process locale is.
void TestWindowLayout::spanishThroughout() {
    // Starts from an English default, so a Spanish result can only come from installSpanish(). The
    // default locale is process-wide and is not restored here, so the slots that run later see it
    // as well.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    window::installSpanish(*QCoreApplication::instance());
    QCOMPARE(QLocale().language(), QLocale::Spanish);
    // Spanish separators: a point for thousands and a comma for decimals, so 15000.5 with two
    // decimals gives "15.000,50".
    QCOMPARE(QLocale().toString(15000.5, 'f', 2), QStringLiteral("15.000,50"));

    QTemporaryDir dir;
    frmRecibos w(dir.path());
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        box->button(QMessageBox::Ok)->click();
    });
    w.ShowMessage(QStringLiteral("Prueba"));
    // The OK button's text comes from Qt itself, so "Aceptar" shows that Qt's own Spanish
    // translation is loaded, not only the window's texts.
    QCOMPARE(buttons, QStringList{QStringLiteral("Aceptar")});

    // The logon boxes' context menu.
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList items;
    // Cuts off the shortcut after the tab character, leaving "&Deshacer" for the undo entry. The
    // ampersand is part of the text.
    for (QAction* action : menu->actions())
        items << action->text().section(QLatin1Char('\t'), 0, 0);
    QVERIFY2(items.contains(QStringLiteral("&Deshacer")), qPrintable(items.join(QLatin1Char('|'))));
}

namespace {

// Every interface below `node` that stands for a widget the operator reaches, with its name; a
// grid's lines and headers are the grid's own business and are not descended into.
void collectNames(QAccessibleInterface* node, QMap<QString, QString>& names, QStringList& unnamed) {
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        // Controls on pages not shown are reported as invisible and skipped, so the caller has to
        // go through the pages one at a time.
        if (!child || child->state().invisible)
            continue;
        auto* widget = qobject_cast<QWidget*>(child->object());
        const QString name = child->text(QAccessible::Name);
        // Uses the object name as the key where there is one. Otherwise it builds a label from the
        // role number and the parent's name, so that an unnamed element can still be located from
        // the failure message. Equal ids overwrite each other in the map.
        const QString id = widget && !widget->objectName().isEmpty()
                               ? widget->objectName()
                               : QStringLiteral("%1 in %2")
                                     .arg(int(child->role()))
                                     .arg(node->text(QAccessible::Name));
        // The tab control's stack of pages is a container of its own, named through its tabs.
        if (name.isEmpty() && child->role() != QAccessible::LayeredPane)
            unnamed << id;
        else
            names.insert(id, name);
        if (child->role() != QAccessible::Table)
            collectNames(child, names, unnamed);
    }
}

} // namespace

void TestWindowLayout::everyControlHasAnAccessibleName() {
    ShownWindow s;
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(s.window.get());
    QVERIFY(root);
    QCOMPARE(root->text(QAccessible::Name), QStringLiteral("Imgreso de cobranzas"));
    // Name lists are built anew for each page, so a name found on one page cannot cover for one
    // absent on another.
    for (int page = 0; page < 5; ++page) {
        s.window->SSTabRecibos->setCurrentIndex(page);
        QMap<QString, QString> names;
        QStringList unnamed;
        collectNames(root, names, unnamed);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1String(", "))));
        // The text boxes have no caption of their own and must be named after the labels above
        // them.
        QCOMPARE(names.value(QStringLiteral("TxtUser")), QStringLiteral("Usuario:"));
        QCOMPARE(names.value(QStringLiteral("TxtCompany")), QStringLiteral("Empresa:"));
        QCOMPARE(names.value(QStringLiteral("TxtPswd")), QStringLiteral("Contraseña:"));
        // This button shows only an icon, so its name has to be set explicitly. The cancel
        // button's name comes without the ampersand of its caption.
        QCOMPARE(names.value(QStringLiteral("CmdLogueo")), QStringLiteral("Iniciar sesión"));
        QCOMPARE(names.value(QStringLiteral("CmdCancelar")), QStringLiteral("Cancelar"));
        const char* grids[] = {"DGrRecEnc", "DGrRecRen", "DGrFonEnc", "DGrFonRen", "DGrResult"};
        const char* sources[] = {"AdodcRecEnc", "AdodcRecRen", "AdodcFonEnc", "AdodcFonRen",
                                 "AdodcResult"};
        // Grids are named after their tab and data controls after their caption, and the two can
        // differ: page 2 expects "Fondos Enc." for DGrFonEnc but "Fondos Encabezados" for
        // AdodcFonEnc.
        QCOMPARE(names.value(QLatin1String(grids[page])), s.window->SSTabRecibos->tabText(page));
        auto* source = s.window->findChild<widgets::DataControl*>(QLatin1String(sources[page]));
        QCOMPARE(names.value(QLatin1String(sources[page])), source->caption());
        QCOMPARE(names.value(QStringLiteral("next")), QStringLiteral("Siguiente"));
    }
}

// Only an explicit yes gives true. Enter and Escape must both count as no, so a hasty key press
// does not discard unsaved rows.
void TestWindowLayout::defaultQuestionBox_data() {
    QTest::addColumn<QString>("press"); // how the operator answers
    QTest::addColumn<bool>("answer");
    QTest::newRow("Sí") << "yes" << true;
    QTest::newRow("No") << "no" << false;
    QTest::newRow("Enter: the default keeps the data") << "enter" << false;
    QTest::newRow("Escape") << "escape" << false;
}

void TestWindowLayout::defaultQuestionBox() {
    QFETCH(QString, press);
    QFETCH(bool, answer);
    QCoreApplication::setApplicationName(QStringLiteral("Imgreso de cobranzas"));
    QTemporaryDir dir;
    frmRecibos w(dir.path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QString title, text;
    QStringList buttons;
    // Queued before AskQuestion(), which blocks until the box is answered. The texts are read and
    // the pictures taken before the click, because the box is gone afterwards.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        // The picture of the question for the notes, when asked for.
        const QByteArray folder = qgetenv("WORKBENCH_SCREENSHOT_DIR");
        if (!folder.isEmpty() && press == QLatin1String("no")) {
            w.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/window.png"));
            box->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/question.png"));
        }
        if (press == QLatin1String("yes"))
            box->button(QMessageBox::Yes)->click();
        else if (press == QLatin1String("no"))
            box->button(QMessageBox::No)->click();
        else
            QTest::keyClick(box, press == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Escape);
    });
    const bool answered =
        w.AskQuestion(QStringLiteral("Hay datos sin guardar en las grillas. ¿Descartarlos?"));
    QCOMPARE(answered, answer);
    QCOMPARE(title, QStringLiteral("Imgreso de cobranzas"));
    QCOMPARE(text, QStringLiteral("Hay datos sin guardar en las grillas. ¿Descartarlos?"));
    // Button order in a message box depends on the platform's style, so the texts are sorted
    // before comparing.
    buttons.sort();
    // The extra parentheses keep the comma inside the braces from being read as a macro argument
    // separator.
    QCOMPARE(buttons, (QStringList{QStringLiteral("&No"), QStringLiteral("&Sí")}));
}

// The commit before a command works for any item view and delegate, not only the window's grids.
void TestWindowLayout::commitsTheEditorOfAnyView_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("held");
    QTest::newRow("accepted") << "42" << true << "42";
    QTest::newRow("refused") << "abc" << false << "7";
}

void TestWindowLayout::commitsTheEditorOfAnyView() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, held);
    // A model that takes digits only.
    class DigitsModel : public QStandardItemModel {
    public:
        using QStandardItemModel::QStandardItemModel;
        // Returning false is how a model refuses an edit. The pattern needs at least one digit, so
        // an empty text is refused as well. Other roles pass through unchecked.
        bool setData(const QModelIndex& index, const QVariant& value, int role) override {
            if (role == Qt::EditRole &&
                !QRegularExpression(QStringLiteral("^[0-9]+$")).match(value.toString()).hasMatch())
                return false;
            return QStandardItemModel::setData(index, value, role);
        }
    };
    QWidget root;
    DigitsModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("7")));
    auto* view = new QTableView(&root);
    view->setModel(&model);
    root.show();
    QApplication::setActiveWindow(&root);
    QVERIFY(QTest::qWaitForWindowActive(&root));
    view->setFocus();
    view->setCurrentIndex(model.index(0, 0));
    view->edit(model.index(0, 0));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->setText(typed);

    // Returns whether the pending text was taken, so a command can stop when it was refused.
    QCOMPARE(window::commitOpenEditors(&root), accepted);
    QCOMPARE(model.item(0, 0)->text(), held);
    // indexWidget() also returns an open editor for the index, so null means that it is closed.
    QVERIFY(!view->indexWidget(model.index(0, 0))); // the editor is closed either way
    QVERIFY(window::commitOpenEditors(&root));      // nothing left to commit
}

// The "Mensaje" of a rejection reads whole in the result grid, without the operator resizing it.
void TestWindowLayout::resultShowsALongRejectionWhole() {
    ShownWindow s;
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    auto rs = ado::Recordset::create();
    // The fields are nullable because NroRecibo, field 1, is left without a value in the row
    // below.
    for (const char* name : {"IdRecibo", "NroRecibo", "Estado", "Mensaje"})
        rs->appendField(support::field(QLatin1String(name), ado::DataType::adVarWChar, 255,
                                       ado::adFldIsNullable));
    rs->open();
    rs->AddNew();
    rs->Fields(0).setValue(QStringLiteral("1"));
    rs->Fields(2).setValue(QStringLiteral("Rechazado"));
    rs->Fields(3).setValue(QStringLiteral(
        "Los valores suman 1.000,00 y el encabezado de fondos 1.500,00; revise los renglones "
        "de fondos y el importe del recibo antes de ingresarlo otra vez."));
    s.window->AdodcResult->setRecordset(rs);
    s.window->SSTabRecibos->setCurrentIndex(4);
    QTableView* grid = s.window->DGrResult;
    // The columns have to be measured on a page that is really showing, since the viewport gets
    // its final width only then.
    QTRY_VERIFY(grid->isVisible());
    // The column widths together must not exceed the viewport, so the message can be read without
    // scrolling sideways.
    QVERIFY(grid->horizontalHeader()->length() <= grid->viewport()->width());
    auto* delegate = qobject_cast<widgets::RecordsetDelegate*>(grid->itemDelegate());
    QVERIFY(delegate);
    const QModelIndex message = grid->model()->index(0, 3);
    // Rebuilds the style option the view would hand to its delegate: the grid's font, the cell's
    // actual rectangle and wrapping switched on. textFits() then judges the message as wrapped
    // over the height and width the cell really has.
    QStyleOptionViewItem option;
    option.initFrom(grid->viewport());
    option.font = grid->font();
    option.rect = grid->visualRect(message);
    option.features |= QStyleOptionViewItem::WrapText;
    QVERIFY(delegate->textFits(option, message));
    // The spare width has to go to "Mensaje", column 3, rather than be shared evenly with
    // "Estado", column 2.
    QVERIFY(grid->columnWidth(3) > grid->columnWidth(2));
}

// Supplies main() with a QApplication, which widgets need. The generated moc source is included
// after it because the Q_OBJECT class is defined in a .cpp; without that include its meta-object
// would be undefined at link time.
QTEST_MAIN(TestWindowLayout)
#include "tst_window_layout.moc"
