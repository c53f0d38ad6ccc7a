#include "widgets/GridView.h"

#include "widgets/GridCommands.h"
#include "widgets/RecordsetModel.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTabWidget>
#include <QUndoStack>

#include <algorithm>
#include <exception>
#include <utility>

namespace widgets {

namespace {

bool isEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The modifiers that choose an operation; the keypad's Enter counts as Enter.
Qt::KeyboardModifiers chosen(const QKeyEvent* event) {
    return event->modifiers() & ~Qt::KeypadModifier;
}

} // namespace

GridView::GridView(QWidget* parent)
    : QTableView(parent)
    , history_(new QUndoStack(this)) {
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed);
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectItems);
    setTabKeyNavigation(true);
    // A click on a header selects and moves like a click on a cell.
    horizontalHeader()->viewport()->installEventFilter(this);
    verticalHeader()->viewport()->installEventFilter(this);
    // Steps hold the rows they changed: a bound keeps a day of large pastes from piling up.
    history_->setUndoLimit(200);
}

GridView::~GridView() {
    watch(nullptr);
    // The model belongs to the data source and may outlive the grid.
    if (model_)
        model_->setEditRecorder({});
}

void GridView::setModel(QAbstractItemModel* model) {
    if (model_) {
        model_->setEditRecorder({});
        disconnect(model_, nullptr, this, nullptr);
    }
    QTableView::setModel(model);
    model_ = qobject_cast<RecordsetModel*>(model);
    history_->clear();
    refused_.clear();
    if (!model_) {
        watch(nullptr);
        return;
    }
    connect(model_, &RecordsetModel::valueRefused, this, [this] { refusedInCommit_ = true; });
    connect(model_, &RecordsetModel::refusalTold, this, [this] { giveBackRefusedEdit(); });
    model_->setEditRecorder([this](int row, int column, const std::function<void()>& change) {
        recordEdit(row, column, change);
    });
    // Another record set placed in the data source ends the history of the one before.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        if (recordset() != watched_.lock()) {
            history_->clear();
            watch(recordset());
        }
    });
    watch(recordset());
}

RecordsetModel* GridView::recordsetModel() const {
    return model_;
}

void GridView::setMessageHandler(std::function<void(const QString&)> handler) {
    messageHandler_ = std::move(handler);
}

std::shared_ptr<ado::Recordset> GridView::recordset() const {
    auto rs = model_ ? model_->recordset() : nullptr;
    return rs && rs->isOpen() ? rs : nullptr;
}

bool GridView::canEdit() const {
    return isEnabled() && model_ && model_->isEditable() && recordset();
}

void GridView::watch(const std::shared_ptr<ado::Recordset>& recordset) {
    if (auto old = watched_.lock(); old && observer_ >= 0)
        old->removeObserver(observer_);
    observer_ = -1;
    watched_ = recordset;
    if (recordset)
        observer_ = recordset->addObserver(
            [this](const ado::RecordsetChange& change) { onRecordsetChange(change); });
}

void GridView::onRecordsetChange(const ado::RecordsetChange& change) {
    // Rows or values changed by anything but a step of the history (rows loaded in place, a
    // command) leave the steps without the rows they were made on.
    if (applying_ > 0 || change.kind == ado::RecordsetChange::Kind::Cursor)
        return;
    history_->clear();
}

void GridView::report(const QString& message) const {
    if (messageHandler_)
        messageHandler_(message);
    else
        QApplication::beep();
}

// --- History ---

void GridView::applyStep(const std::function<void()>& action) {
    fault_.clear();
    ++applying_;
    try {
        action();
    } catch (...) {
        --applying_;
        throw;
    }
    --applying_;
    if (!fault_.isEmpty()) {
        // The record set no longer matches the history: it ends here.
        history_->clear();
        report(QStringLiteral("No se pudo completar el cambio en la grilla: %1").arg(fault_));
        fault_.clear();
    }
}

GridStepContext GridView::stepContext() {
    return {recordset(), [this](int row, int column) { moveToCell(row, column); },
            [this](const QString& fault) { fault_ = fault; }};
}

void GridView::run(QUndoCommand* step) {
    applyStep([&] { history_->push(step); });
}

void GridView::undo() {
    if (!canEdit() || !history_->canUndo() || !commitEditor())
        return;
    applyStep([this] { history_->undo(); });
}

void GridView::redo() {
    if (!canEdit() || !history_->canRedo() || !commitEditor())
        return;
    applyStep([this] { history_->redo(); });
}

void GridView::recordEdit(int row, int column, const std::function<void()>& change) {
    auto rs = recordset();
    if (!rs) {
        change();
        return;
    }
    ado::RowImage before = rs->rowImage(row);
    ++applying_;
    try {
        change(); // raises, the row unchanged, when the value does not fit
    } catch (...) {
        --applying_;
        throw;
    }
    --applying_;
    GridStepContext context = stepContext();
    run(new RowsEditStep(std::move(context), QStringLiteral("Escribir"), row, std::move(before),
                         column));
}

// --- Moving ---

void GridView::moveToCell(int row, int column) {
    if (!model_)
        return;
    model_->flush();
    const int rows = model_->rowCount();
    const int columns = model_->columnCount();
    if (rows == 0 || columns == 0)
        return;
    const QModelIndex target =
        model_->index(std::clamp(row, 0, rows - 1), std::clamp(column, 0, columns - 1));
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
}

void GridView::moveDown() {
    const QModelIndex current = currentIndex();
    if (current.isValid())
        moveToCell(current.row() + 1, current.column());
}

void GridView::moveByTab(bool forward) {
    const int rows = model() ? model()->rowCount() : 0;
    const int columns = model() ? model()->columnCount() : 0;
    if (rows == 0 || columns == 0) {
        leaveGrid(forward);
        return;
    }
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        moveToCell(0, 0);
        return;
    }
    const int row = current.row();
    const int column = current.column();
    if (forward) {
        if (column + 1 < columns)
            moveToCell(row, column + 1);
        else if (row + 1 < rows)
            moveToCell(row + 1, 0);
        else if (canEdit())
            appendRow(0);
        else
            leaveGrid(true);
    } else {
        if (column > 0)
            moveToCell(row, column - 1);
        else if (row > 0)
            moveToCell(row - 1, columns - 1);
        else
            leaveGrid(false);
    }
}

void GridView::leaveGrid(bool forward) {
    // The window's focus order, past the grid's own use of Tab.
    QWidget::focusNextPrevChild(forward);
}

// --- Editing ---

bool GridView::commitEditor() {
    // A refused value not yet back in its editor is still to be corrected.
    if (refused_.pending())
        return false;
    if (state() != EditingState)
        return true;
    QWidget* editor = indexWidget(currentIndex());
    if (!editor)
        return true;
    commitData(editor);
    const bool refused = refusedInCommit_;
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return !refused;
}

void GridView::commitData(QWidget* editor) {
    refusedInCommit_ = false;
    QTableView::commitData(editor);
    // Kept while the editor closes and the operator is told why; then given back.
    if (refusedInCommit_)
        refused_.keep(editing_, editor);
}

void GridView::giveBackRefusedEdit() {
    std::optional<RefusedEdit::Kept> kept = refused_.take();
    if (!kept || !canEdit() || state() == EditingState)
        return;
    const QModelIndex cell = kept->cell;
    showOwnPage();
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
    scrollTo(cell);
    setFocus();
    if (edit(cell, AllEditTriggers, nullptr))
        RefusedEdit::giveBack(indexWidget(cell), kept->value);
}

void GridView::showOwnPage() {
    // A page of a tab control left for another while the value was refused comes back to front.
    for (QWidget* page = this; page->parentWidget(); page = page->parentWidget()) {
        auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget());
        if (tabs && tabs->indexOf(page) >= 0)
            tabs->setCurrentWidget(page);
    }
}

bool GridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    const bool opened = QTableView::edit(index, trigger, event);
    // Installed after the delegate's own filter, so it sees the editor's keys first.
    if (opened && state() == EditingState) {
        editing_ = index;
        if (QWidget* editor = indexWidget(index)) {
            editor->installEventFilter(this);
            // F2 edits the value: the caret after it, nothing selected; a typed key replaces it.
            if (auto* line = qobject_cast<QLineEdit*>(editor); line && trigger == EditKeyPressed)
                line->end(false);
        }
    }
    return opened;
}

bool GridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == horizontalHeader()->viewport() || watched == verticalHeader()->viewport())
        return holdsClick(event) || QTableView::eventFilter(watched, event);
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || state() != EditingState)
        return QTableView::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = chosen(key) & Qt::ControlModifier;
    auto* editor = static_cast<QWidget*>(watched);
    if (ctrl && isEnter(key->key())) {
        // Commits the value and appends a row, as from a cell that is not being edited.
        if (commitEditor())
            appendRow(0);
        return true;
    }
    if (ctrl && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
        const bool forward = key->key() == Qt::Key_Tab && !(chosen(key) & Qt::ShiftModifier);
        if (commitEditor())
            leaveGrid(forward);
        return true;
    }
    if (ctrl && key->key() == Qt::Key_Semicolon) {
        const QString today = todaysDateText(currentIndex().column());
        if (auto* line = qobject_cast<QLineEdit*>(editor); line && !today.isEmpty())
            line->insert(today);
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void GridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // A refused value keeps the cell: the operator corrects it there.
    const bool refused = refusedInCommit_;
    refusedInCommit_ = false;
    if (refused && hint != QAbstractItemDelegate::RevertModelCache &&
        hint != QAbstractItemDelegate::NoHint) {
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        setFocus();
        return;
    }
    switch (hint) {
    case QAbstractItemDelegate::EditNextItem:
    case QAbstractItemDelegate::EditPreviousItem:
        // Tab commits and moves without opening the next cell: typing there replaces it.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        moveByTab(hint == QAbstractItemDelegate::EditNextItem);
        return;
    case QAbstractItemDelegate::SubmitModelCache:
        // Enter: committed, one row down as in a spreadsheet.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        setFocus();
        moveDown();
        return;
    default:
        QTableView::closeEditor(editor, hint);
    }
}

// --- Keys and menu ---

void GridView::keyPressEvent(QKeyEvent* event) {
    // Keys that arrive before a refused value is back in its editor would move away from it or
    // open another editor over it; the operator answers the refusal first.
    if (refused_.pending())
        return event->accept();
    if (state() == EditingState) {
        QTableView::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers modifiers = chosen(event);
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const int key = event->key();
    auto done = [event] { event->accept(); };

    if (isEnter(key) && (modifiers == Qt::ControlModifier)) {
        appendRow(0);
        return done();
    }
    if (isEnter(key) && modifiers == Qt::NoModifier) {
        moveDown();
        return done();
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        const bool forward = key == Qt::Key_Tab && !shift;
        if (ctrl)
            leaveGrid(forward);
        else
            moveByTab(forward);
        return done();
    }
    if (key == Qt::Key_Delete && modifiers == Qt::ControlModifier) {
        deleteSelectedRows();
        return done();
    }
    if ((key == Qt::Key_Delete && modifiers == Qt::NoModifier) ||
        (key == Qt::Key_0 && modifiers == Qt::ControlModifier)) {
        setSelectedCellsNull();
        return done();
    }
    if (key == Qt::Key_Semicolon && ctrl) {
        putTodaysDate();
        return done();
    }
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return done();
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return done();
    }
    if (event->matches(QKeySequence::Undo)) {
        undo();
        return done();
    }
    if (event->matches(QKeySequence::Redo) ||
        (key == Qt::Key_Y && modifiers == Qt::ControlModifier) ||
        (key == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) {
        redo();
        return done();
    }
    QTableView::keyPressEvent(event);
}

QMenu* GridView::createContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const bool live = isEnabled() && recordset() && model_->columnCount() > 0;
    const bool input = live && canEdit();
    const bool hasRows = live && model_->rowCount() > 0;
    const bool hasCell = hasRows && (currentIndex().isValid() || selectionModel()->hasSelection());
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    const bool clipText = clip && clip->hasText() && !clip->text().isEmpty();

    // The keys are spelled out, in Spanish, whatever translation the toolkit has loaded.
    auto add = [&](const char* text, const char* keys, bool enabled, auto slot) {
        QAction* action =
            menu->addAction(QString::fromUtf8(text) + QLatin1Char('\t') + QString::fromUtf8(keys));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add("Copiar", "Ctrl+C", hasCell, [this] { copySelection(); });
    add("Pegar", "Ctrl+V", input && clipText, [this] { paste(); });
    menu->addSeparator();
    add("Agregar fila", "Ctrl+Intro", input, [this] { appendRow(0); });
    add("Eliminar filas", "Ctrl+Supr", input && hasCell, [this] { deleteSelectedRows(); });
    add("Establecer nulo", "Supr", input && hasCell, [this] { setSelectedCellsNull(); });
    menu->addSeparator();
    add("Deshacer", "Ctrl+Z", input && history_->canUndo(), [this] { undo(); });
    add("Rehacer", "Ctrl+Y", input && history_->canRedo(), [this] { redo(); });
    return menu;
}

bool GridView::holdsClick(QEvent* event) {
    // A press that took the focus from an editor whose value was refused ended that edit only:
    // the cell stays current, and its editor opens again. The rest of that click is held too.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        heldClick_ = refused_.pending();
        break;
    case QEvent::MouseMove:
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            return false;
        break;
    case QEvent::MouseButtonRelease:
        if (!std::exchange(heldClick_, false))
            return false;
        event->accept();
        return true;
    default:
        return false;
    }
    if (heldClick_)
        event->accept();
    return heldClick_;
}

void GridView::mousePressEvent(QMouseEvent* event) {
    if (!holdsClick(event))
        QTableView::mousePressEvent(event);
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!holdsClick(event))
        QTableView::mouseDoubleClickEvent(event);
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
    if (!holdsClick(event))
        QTableView::mouseMoveEvent(event);
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    if (!holdsClick(event))
        QTableView::mouseReleaseEvent(event);
}

void GridView::contextMenuEvent(QContextMenuEvent* event) {
    if (!commitEditor())
        return;
    QMenu* menu = createContextMenu(this);
    menu->exec(event->globalPos());
    delete menu;
}

} // namespace widgets
