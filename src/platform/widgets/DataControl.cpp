#include "widgets/DataControl.h"

#include "widgets/GridView.h"
#include "widgets/RecordsetDelegate.h"
#include "widgets/RecordsetModel.h"

#include "com/ComError.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QTableView>
#include <QToolButton>

#include <exception>
#include <utility>

namespace widgets {

namespace {

// A triangle pointing left or right, with a bar at its tip for the first and last buttons, drawn
// at 12 x 12 logical pixels.
QPixmap arrowPixmap(bool left, bool bar, const QColor& colour, qreal ratio) {
    QPixmap pixmap(QSize(12, 12) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    QPainterPath path;
    const qreal tip = left ? (bar ? 4.0 : 2.5) : (bar ? 8.0 : 9.5);
    const qreal base = left ? tip + 6.0 : tip - 6.0;
    path.moveTo(tip, 6.0);
    path.lineTo(base, 1.0);
    path.lineTo(base, 11.0);
    path.closeSubpath();
    painter.drawPath(path);
    if (bar)
        painter.drawRect(QRectF(left ? 1.5 : 8.5, 1.0, 2.0, 10.0));
    return pixmap;
}

// The arrow in the palette's button text colour, and in its disabled text colour while the bar
// is disabled, drawn for the usual device pixel ratios so that it stays sharp when scaled.
QIcon arrowIcon(bool left, bool bar, const QPalette& palette) {
    QIcon icon;
    for (const qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
        icon.addPixmap(
            arrowPixmap(left, bar, palette.color(QPalette::Active, QPalette::ButtonText), ratio),
            QIcon::Normal);
        icon.addPixmap(
            arrowPixmap(left, bar, palette.color(QPalette::Disabled, QPalette::ButtonText), ratio),
            QIcon::Disabled);
    }
    return icon;
}

} // namespace

DataControl::DataControl(QWidget* parent)
    : QWidget(parent)
    , model_(new RecordsetModel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto makeButton = [&](const char* name, bool left, bool bar, const QString& tip) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setIcon(arrowIcon(left, bar, palette()));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        button->setFixedWidth(20);
        // Clicking takes the focus, so that a value still being typed in the grid is committed
        // before the move; the bar stays out of the Tab order.
        button->setFocusPolicy(Qt::ClickFocus);
        return button;
    };
    first_ = makeButton("first", true, true, QStringLiteral("Primero"));
    previous_ = makeButton("previous", true, false, QStringLiteral("Anterior"));
    next_ = makeButton("next", false, false, QStringLiteral("Siguiente"));
    last_ = makeButton("last", false, true, QStringLiteral("Último"));
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    caption_->setMinimumWidth(1);

    layout->addWidget(first_);
    layout->addWidget(previous_);
    layout->addWidget(caption_, 1);
    layout->addWidget(next_);
    layout->addWidget(last_);

    // A grid whose editor held a value that it refused keeps its row until the edit is done.
    const std::pair<QToolButton*, void (DataControl::*)()> moves[] = {
        {first_, &DataControl::moveFirst},
        {previous_, &DataControl::movePrevious},
        {next_, &DataControl::moveNext},
        {last_, &DataControl::moveLast},
    };
    for (const auto& [button, move] : moves)
        connect(button, &QToolButton::clicked, this, [this, move = move] {
            auto* view = qobject_cast<GridView*>(grid_);
            if (!view || view->commitEditor())
                (this->*move)();
        });
    connect(model_, &RecordsetModel::cursorMoved, this, &DataControl::syncGridToCursor);
    connect(model_, &RecordsetModel::contentsReplaced, this, &DataControl::fitGridColumns);
}

DataControl::~DataControl() = default;

std::shared_ptr<ado::Recordset> DataControl::Recordset() const {
    return recordset_;
}

void DataControl::setRecordset(std::shared_ptr<ado::Recordset> recordset) {
    // A record set that is not open has no rows to show or move over: refused, as a data control
    // refuses it, before anything changes.
    if (recordset && !recordset->isOpen())
        throw com::ComError(QStringLiteral("El conjunto de registros está cerrado."));
    recordset_ = std::move(recordset);
    model_->setRecordset(recordset_);
    syncGridToCursor();
    Q_EMIT recordsetPlaced();
}

void DataControl::bindGrid(QTableView* grid) {
    grid_ = grid;
    grid_->setModel(model_);
    grid_->setItemDelegate(new RecordsetDelegate(grid_));
    // Uniform line heights: a grid of a million rows lays out nothing per row.
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { syncCursorToGrid(current.row()); });
    // A GridView has its own keys for null, and more.
    if (qobject_cast<GridView*>(grid_))
        return;
    auto* setNull = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), grid_);
    setNull->setContext(Qt::WidgetShortcut);
    connect(setNull, &QShortcut::activated, this, &DataControl::setNullAtCurrentCell);
}

void DataControl::fitGridColumns(bool placed) {
    if (grid_)
        fitColumns(grid_, columnFit_, !placed);
}

void DataControl::setCaption(const QString& caption) {
    caption_->setText(caption);
    // The bar is named by its caption.
    setAccessibleName(caption);
}

QString DataControl::caption() const {
    return caption_->text();
}

void DataControl::setEditable(bool editable, std::function<void(const QString&)> handler) {
    model_->setEditable(editable);
    messageHandler_ = handler;
    if (auto* view = qobject_cast<GridView*>(grid_))
        view->setMessageHandler(handler);
    model_->setRefusalHandler(std::move(handler));
}

void DataControl::navigationFailed(const std::exception& error) {
    const QString message =
        QStringLiteral("No se pudo cambiar de registro: %1").arg(com::errorDescription(error));
    if (messageHandler_)
        messageHandler_(message);
    else
        qWarning("%s", qUtf8Printable(message));
}

void DataControl::moveFirst() {
    if (!recordset_ || recordset_->RecordCount() == 0)
        return;
    try {
        recordset_->MoveFirst();
    } catch (const std::exception& error) {
        navigationFailed(error);
        return;
    }
    syncGridToCursor();
}

void DataControl::movePrevious() {
    if (!recordset_ || recordset_->RecordCount() == 0)
        return;
    try {
        if (recordset_->isEOF())
            recordset_->MoveLast();
        else if (recordset_->currentIndex() <= 0)
            recordset_->MoveFirst();
        else
            recordset_->MovePrevious();
    } catch (const std::exception& error) {
        navigationFailed(error);
        return;
    }
    syncGridToCursor();
}

void DataControl::moveNext() {
    if (!recordset_)
        return;
    try {
        const int count = recordset_->RecordCount();
        const int current = recordset_->currentIndex();
        const bool onLast = count == 0 || recordset_->isEOF() || current >= count - 1;
        auto* view = qobject_cast<GridView*>(grid_);
        if (!onLast) {
            recordset_->MoveNext();
        } else if (appendsOnNext_ && view && model_->isEditable()) {
            // The same AddNew, as a step of the grid's history so that it can be undone.
            const QModelIndex current = grid_->currentIndex();
            view->appendRow(current.isValid() ? current.column() : 0);
            return;
        } else if (appendsOnNext_) {
            recordset_->AddNew();
        } else if (count > 0)
            recordset_->MoveLast();
    } catch (const std::exception& error) {
        navigationFailed(error);
        return;
    }
    // Show the appended row now rather than on the next turn of the event loop.
    model_->flush();
    syncGridToCursor();
}

void DataControl::moveLast() {
    if (!recordset_ || recordset_->RecordCount() == 0)
        return;
    try {
        recordset_->MoveLast();
    } catch (const std::exception& error) {
        navigationFailed(error);
        return;
    }
    syncGridToCursor();
}

void DataControl::syncGridToCursor() {
    if (!grid_ || !recordset_)
        return;
    const int row = recordset_->currentIndex();
    if (row < 0 || row >= model_->rowCount())
        return;
    const QModelIndex current = grid_->currentIndex();
    if (current.isValid() && current.row() == row)
        return;
    const QModelIndex target = model_->index(row, current.isValid() ? current.column() : 0);
    syncing_ = true;
    grid_->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
    grid_->scrollTo(target);
}

void DataControl::syncCursorToGrid(int row) {
    if (syncing_ || !recordset_ || row < 0 || row >= recordset_->RecordCount())
        return;
    if (row == recordset_->currentIndex())
        return;
    try {
        recordset_->moveTo(row);
    } catch (const std::exception& error) {
        // The grid keeps its line; the record set's cursor stays where it was.
        navigationFailed(error);
    }
}

void DataControl::setNullAtCurrentCell() {
    if (grid_ && grid_->currentIndex().isValid())
        model_->setData(grid_->currentIndex(), QVariant(), Qt::EditRole);
}

} // namespace widgets
