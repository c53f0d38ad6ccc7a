// The window's controls, as laid out in twips (15 to the pixel at 96 dots per inch), each
// relative to its container.

#include "window/frmRecibos.h"

#include "widgets/DataControl.h"
#include "widgets/GridView.h"
#include "window/TabControl.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <initializer_list>

namespace {

QRect twips(int left, int top, int width, int height) {
    auto px = [](int t) { return qRound(t / 15.0); };
    return QRect(px(left), px(top), px(width), px(height));
}

template <class W> W* place(QWidget* parent, const char* name, const QRect& rect) {
    auto* widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(rect);
    return widget;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QRect& rect) {
    auto* b = place<QPushButton>(parent, name, rect);
    b->setText(caption);
    // Enter on a button with the focus clicks that button, as in any dialog.
    b->setAutoDefault(true);
    // A click leaves the focus where it is: a cell editor that had it is still open when the
    // command commits it, so that a refused value stops the command rather than being dropped
    // on the way.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption, const QRect& rect) {
    auto* l = place<QLabel>(parent, name, rect);
    l->setText(caption);
    return l;
}

QLineEdit* textBox(QWidget* parent, const char* name, const QString& text, const QRect& rect) {
    auto* t = place<QLineEdit>(parent, name, rect);
    t->setText(text);
    return t;
}

// The layout's sizes were measured for a narrower dialog font than most desktops give: a caption
// that would be cut at its control's edge gets a slightly smaller font, down to a legible floor.
void fitCaption(QWidget* control) {
    constexpr qreal smallest = 6.0;
    QFont font = control->font();
    while (control->sizeHint().width() > control->width() && font.pointSizeF() - 0.5 >= smallest) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        control->setFont(font);
    }
}

QFrame* frame(QWidget* parent, const char* name, const QRect& rect) {
    auto* f = place<QFrame>(parent, name, rect);
    f->setFrameStyle(QFrame::Box | QFrame::Sunken);
    return f;
}

} // namespace

void frmRecibos::buildLayout() {
    // --- Logon area ---
    Frame1 = frame(this, "Frame1", twips(0, 30, 10335, 1455));
    Label5 = label(Frame1, "Label5", QStringLiteral("Usuario:"), twips(2160, 480, 1575, 255));
    TxtUser = textBox(Frame1, "TxtUser", QStringLiteral("Supervisor"), twips(2160, 720, 1815, 315));
    Label3 = label(Frame1, "Label3", QStringLiteral("Empresa:"), twips(4080, 480, 1575, 255));
    TxtCompany = textBox(Frame1, "TxtCompany", QStringLiteral("Empresa Ejemplo"),
                         twips(4080, 720, 2415, 315));
    Label8 = label(Frame1, "Label8", QStringLiteral("Contraseña:"), twips(6600, 480, 1335, 255));
    TxtPswd = textBox(Frame1, "TxtPswd", QString(), twips(6600, 720, 2415, 315));
    TxtPswd->setEchoMode(QLineEdit::Password);
    CmdLogueo = button(Frame1, "CmdLogueo", QString(), twips(9120, 240, 1095, 975));
    CmdLogueo->setIcon(QIcon(QStringLiteral(":/key.png")));
    CmdLogueo->setIconSize(QSize(32, 32));
    CmdLogueo->setDefault(true);
    CmdLogueo->setToolTip(QStringLiteral("Iniciar sesión"));
    CmdLogueo->setAccessibleName(QStringLiteral("Iniciar sesión"));
    // The boxes are named by their labels.
    Label5->setBuddy(TxtUser);
    Label3->setBuddy(TxtCompany);
    Label8->setBuddy(TxtPswd);
    Frame1->setAccessibleName(QStringLiteral("Inicio de sesión"));

    // --- Work area ---
    Frame2 = frame(this, "Frame2", twips(0, 1500, 10335, 4935));
    Frame2->setAccessibleName(QStringLiteral("Área de trabajo"));
    auto* tabs = new window::TabControl(qRound(250 / 15.0), Frame2);
    tabs->setObjectName(QStringLiteral("SSTabRecibos"));
    tabs->setGeometry(twips(90, 240, 10095, 4005));
    SSTabRecibos = tabs;
    SSTabRecibos->setAccessibleName(QStringLiteral("Páginas del recibo"));
    CmdMake = button(Frame2, "CmdMake", QStringLiteral("&Reconstruir Estructuras"),
                     twips(120, 4320, 2000, 495));
    CmdLoadData = button(Frame2, "CmdLoadData", QStringLiteral("Cargar &Datos"),
                         twips(2160, 4320, 1395, 495));
    CmdSaveData = button(Frame2, "CmdSaveData", QStringLiteral("&Salvar Datos"),
                         twips(3600, 4320, 1395, 495));
    CmdIngRecibos = button(Frame2, "CmdIngRecibos", QStringLiteral("&Ingresar Recibo"),
                           twips(8160, 4320, 2000, 495));

    // --- Tab pages: a grid and its data source on each, placed relative to the tab control ---
    struct PageLayout {
        const char* title;
        const char* grid;
        const char* source;
        const char* caption;
        QRect sourceRect;
        bool input;
    };
    const PageLayout pages[] = {
        {"Encabezado", "DGrRecEnc", "AdodcRecEnc", "Encabezado", twips(120, 3510, 2775, 375), true},
        {"Renglones", "DGrRecRen", "AdodcRecRen", "Renglones", twips(120, 3510, 2775, 375), true},
        {"Fondos Enc.", "DGrFonEnc", "AdodcFonEnc", "Fondos Encabezados",
         twips(120, 3510, 3015, 375), true},
        {"Fondos Ren.", "DGrFonRen", "AdodcFonRen", "Fondos Renglones", twips(120, 3540, 2775, 375),
         true},
        {"Resultado", "DGrResult", "AdodcResult", "Resultado", twips(120, 3540, 2775, 375), false},
    };
    QTableView** grids[] = {&DGrRecEnc, &DGrRecRen, &DGrFonEnc, &DGrFonRen, &DGrResult};
    widgets::DataControl** sources[] = {&AdodcRecEnc, &AdodcRecRen, &AdodcFonEnc, &AdodcFonRen,
                                        &AdodcResult};
    QWidget* firstPage = nullptr;
    for (int i = 0; i < 5; ++i) {
        const PageLayout& p = pages[i];
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("SSTabRecibosPage%1").arg(i));
        page->setAccessibleName(QString::fromUtf8(p.title));
        tabs->addTab(page, QString::fromUtf8(p.title));
        if (i == 0)
            firstPage = page;

        auto* grid = new widgets::GridView(page);
        grid->setObjectName(QLatin1String(p.grid));
        grid->setAccessibleName(QString::fromUtf8(p.title)); // a grid is named by its page
        tabs->placeOnPage(page, grid, twips(120, 420, 9855, 3015));
        *grids[i] = grid;

        auto* source = new widgets::DataControl(page);
        source->setObjectName(QLatin1String(p.source));
        source->setCaption(QString::fromUtf8(p.caption));
        tabs->placeOnPage(page, source, p.sourceRect);
        source->bindGrid(grid);
        source->setAppendsOnNext(p.input);
        // The result's messages are read whole: its columns share the grid's width and wrap.
        if (!p.input)
            source->setColumnFit(
                {.maximumWidth = 9855 / 15, .wrapToView = true, .roomForTypicalValues = false});
        if (p.input)
            source->setEditable(true, [this](const QString& message) { ShowMessage(message); });
        *sources[i] = source;
    }

    ChkACuenta = new QCheckBox(QStringLiteral("Recibo a cuenta"), firstPage);
    ChkACuenta->setObjectName(QStringLiteral("ChkACuenta"));
    tabs->placeOnPage(firstPage, ChkACuenta, twips(5010, 3600, 1815, 255));
    ChkExportado = new QCheckBox(QStringLiteral("Procesa Expotados al Centralizador"), firstPage);
    ChkExportado->setObjectName(QStringLiteral("ChkExportado"));
    tabs->placeOnPage(firstPage, ChkExportado, twips(7140, 3600, 2805, 255));

    // --- The window's own buttons; Command1 lies over the work area but outside it ---
    // "Salvar &Resultado" shares R with "&Reconstruir Estructuras". While both take input, Alt+R
    // clicks neither and moves the focus from one to the other; while the work area is disabled,
    // as after start-up, Alt+R clicks "Salvar &Resultado".
    Command1 =
        button(this, "Command1", QStringLiteral("Salvar &Resultado"), twips(5040, 5820, 1395, 495));
    Command1->raise();
    CmdCancelar =
        button(this, "CmdCancelar", QStringLiteral("&Cancelar"), twips(8160, 6480, 2000, 495));

    for (QWidget* captioned : std::initializer_list<QWidget*>{
             Label5, Label3, Label8, CmdMake, CmdLoadData, CmdSaveData, CmdIngRecibos, ChkACuenta,
             ChkExportado, Command1, CmdCancelar})
        fitCaption(captioned);

    // --- Focus order ---
    QWidget* const order[] = {TxtUser,       TxtCompany, TxtPswd,      CmdLogueo,   CmdCancelar,
                              CmdIngRecibos, CmdMake,    CmdLoadData,  CmdSaveData, Command1,
                              SSTabRecibos,  DGrRecRen,  ChkExportado, ChkACuenta,  DGrFonEnc,
                              DGrFonRen,     DGrResult,  DGrRecEnc};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}
