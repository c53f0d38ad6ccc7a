#include "widgets/GridView.h"

#include "widgets/BlockPaste.h"
#include "widgets/GridCommands.h"
#include "widgets/OperatorInput.h"
#include "widgets/RecordsetModel.h"
#include "widgets/TabSeparatedText.h"

#include "com/ComError.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDate>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUndoStack>

#include <algorithm>
#include <exception>
#include <set>

namespace widgets {

namespace {

bool isEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool holdsDates(ado::DataType type) {
    switch (type) {
    case ado::DataType::adDate:
    case ado::DataType::adDBDate:
    case ado::DataType::adDBTimeStamp:
    case ado::DataType::adFileTime:
        return true;
    default:
        return false;
    }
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
}

GridView::~GridView() {
    watch(nullptr);
}

void GridView::setModel(QAbstractItemModel* model) {
    if (model_) {
        model_->setEditRecorder({});
        disconnect(model_, nullptr, this, nullptr);
    }
    QTableView::setModel(model);
    model_ = qobject_cast<RecordsetModel*>(model);
    history_->clear();
    if (!model_) {
        watch(nullptr);
        return;
    }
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
        report(QStringLiteral("No se pudo deshacer o rehacer el cambio: %1").arg(fault_));
        fault_.clear();
    }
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
    GridStepContext context{rs, [this](int r, int c) { moveToCell(r, c); },
                            [this](const QString& fault) { fault_ = fault; }};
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
    if (state() != EditingState)
        return true;
    QWidget* editor = indexWidget(currentIndex());
    if (!editor)
        return true;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return state() != EditingState;
}

bool GridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    const bool opened = QTableView::edit(index, trigger, event);
    // Installed after the delegate's own filter, so it sees the editor's keys first.
    if (opened && state() == EditingState) {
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

void GridView::contextMenuEvent(QContextMenuEvent* event) {
    commitEditor();
    QMenu* menu = createContextMenu(this);
    menu->exec(event->globalPos());
    delete menu;
}

// --- Operations ---

std::vector<int> GridView::selectedRows() const {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    if (rows.empty() && currentIndex().isValid())
        rows.push_back(currentIndex().row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

std::vector<std::pair<int, int>> GridView::selectedCells() const {
    std::vector<std::pair<int, int>> cells;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            for (int column = range.left(); column <= range.right(); ++column)
                cells.emplace_back(row, column);
    if (cells.empty() && currentIndex().isValid())
        cells.emplace_back(currentIndex().row(), currentIndex().column());
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
}

void GridView::copySelection() const {
    auto rs = recordset();
    if (!rs || !model_)
        return;
    std::set<int> rowSet;
    std::set<int> columnSet;
    for (const auto& [row, column] : selectedCells()) {
        rowSet.insert(row);
        columnSet.insert(column);
    }
    if (rowSet.empty())
        return;
    const std::vector<int> columns(columnSet.begin(), columnSet.end());
    const QItemSelectionModel* selection = selectionModel();
    const bool anySelected = selection->hasSelection();
    TextBlock block;
    block.reserve(qsizetype(rowSet.size()));
    for (int row : rowSet) {
        QStringList line;
        line.reserve(qsizetype(columns.size()));
        for (int column : columns) {
            const QModelIndex cell = model_->index(row, column);
            if ((anySelected && !selection->isSelected(cell)) || row >= rs->RecordCount() ||
                rs->valueAt(row, column).isNull()) {
                line.append(QString());
                continue;
            }
            // The text that the grid shows; a column drawn as check boxes has none, its value
            // is then copied in the form that typing takes.
            QVariant shown = model_->data(cell, Qt::DisplayRole);
            if (!shown.isValid())
                shown = model_->data(cell, Qt::EditRole);
            line.append(shown.toString());
        }
        block.append(line);
    }
    auto* mime = new QMimeData;
    mime->setText(formatTabSeparated(block));
    mime->setHtml(formatHtmlTable(block));
    QGuiApplication::clipboard()->setMimeData(mime);
}

void GridView::paste() {
    if (!canEdit() || !commitEditor())
        return;
    auto rs = recordset();
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    const TextBlock block = parseTabSeparated(text);
    // From the top left corner of the selected block around the current cell, else the current
    // cell; below the last row in a grid without rows.
    int row = rs->RecordCount();
    int column = 0;
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        row = current.row();
        column = current.column();
        for (const QItemSelectionRange& range : selectionModel()->selection())
            if (range.contains(current)) {
                row = range.top();
                column = range.left();
            }
    }
    PastePlan plan = planPaste(*rs, block, row, column);
    if (!plan.refusal.isEmpty()) {
        report(plan.refusal);
        return;
    }
    if (plan.lineCount == 0)
        return;
    const int rowCount = rs->RecordCount();
    std::vector<int> touched;
    for (int r = plan.firstRow; r < std::min(rowCount, plan.firstRow + plan.lineCount); ++r)
        touched.push_back(r);
    const int firstColumn =
        plan.fields.empty() ? 0 : *std::min_element(plan.fields.begin(), plan.fields.end());
    auto values = std::make_shared<PastePlan>(std::move(plan));
    GridStepContext context{rs, [this](int r, int c) { moveToCell(r, c); },
                            [this](const QString& fault) { fault_ = fault; }};
    auto change = [values, rowCount](ado::Recordset& target) {
        const PastePlan& p = *values;
        const std::size_t width = p.fields.size();
        for (int l = 0; l < p.lineCount; ++l) {
            const int r = p.firstRow + l;
            if (r >= rowCount)
                target.AddNew();
            for (std::size_t c = 0; c < width; ++c) {
                const std::optional<ado::FieldValue>& value = p.values[std::size_t(l) * width + c];
                if (value)
                    target.setValueAt(r, p.fields[c], *value);
            }
        }
    };
    const int firstRow = values->firstRow;
    run(new RowsEditStep(std::move(context), QStringLiteral("Pegar"), std::move(touched),
                         std::move(change), firstRow, firstColumn));
}

void GridView::appendRow(int column) {
    if (!canEdit() || !commitEditor())
        return;
    auto rs = recordset();
    GridStepContext context{rs, [this](int r, int c) { moveToCell(r, c); },
                            [this](const QString& fault) { fault_ = fault; }};
    run(new RowsEditStep(
        std::move(context), QStringLiteral("Agregar fila"), {},
        [](ado::Recordset& target) { target.AddNew(); }, rs->RecordCount(), column));
}

void GridView::deleteSelectedRows() {
    if (!canEdit() || !commitEditor())
        return;
    std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    GridStepContext context{recordset(), [this](int r, int c) { moveToCell(r, c); },
                            [this](const QString& fault) { fault_ = fault; }};
    run(new DeleteRowsStep(std::move(context), std::move(rows), column));
}

void GridView::setSelectedCellsNull() {
    if (!canEdit() || !commitEditor())
        return;
    auto rs = recordset();
    auto cells = std::make_shared<std::vector<std::pair<int, int>>>(selectedCells());
    if (cells->empty())
        return;
    std::set<int> columns;
    std::vector<int> rows;
    for (const auto& [row, column] : *cells) {
        columns.insert(column);
        if (rows.empty() || rows.back() != row)
            rows.push_back(row);
    }
    for (int column : columns) {
        const ado::FieldInfo& field = rs->fieldInfo(column);
        if (!field.isNullable()) {
            report(QStringLiteral("El campo \"%1\" no admite valores nulos.").arg(field.name));
            return;
        }
    }
    GridStepContext context{rs, [this](int r, int c) { moveToCell(r, c); },
                            [this](const QString& fault) { fault_ = fault; }};
    const QModelIndex current = currentIndex();
    const int showRow = current.isValid() ? current.row() : cells->front().first;
    const int showColumn = current.isValid() ? current.column() : cells->front().second;
    auto change = [cells](ado::Recordset& target) {
        for (const auto& [row, column] : *cells)
            target.setValueAt(row, column, ado::FieldValue::null());
    };
    run(new RowsEditStep(std::move(context), QStringLiteral("Establecer nulo"), std::move(rows),
                         std::move(change), showRow, showColumn));
}

QString GridView::todaysDateText(int column) const {
    auto rs = recordset();
    if (!rs || column < 0 || column >= rs->FieldCount() || !holdsDates(rs->fieldInfo(column).type))
        return {};
    return QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
}

void GridView::putTodaysDate() {
    if (!canEdit() || !commitEditor())
        return;
    const QModelIndex current = currentIndex();
    const QString today = current.isValid() ? todaysDateText(current.column()) : QString();
    if (today.isEmpty()) {
        QApplication::beep();
        return;
    }
    auto rs = recordset();
    const int row = current.row();
    const int column = current.column();
    ado::FieldValue value;
    try {
        value = parseOperatorInput(today, rs->fieldInfo(column));
    } catch (const com::ComError& error) {
        report(error.description());
        return;
    }
    GridStepContext context{rs, [this](int r, int c) { moveToCell(r, c); },
                            [this](const QString& fault) { fault_ = fault; }};
    run(new RowsEditStep(
        std::move(context), QStringLiteral("Fecha de hoy"), {row},
        [row, column, value](ado::Recordset& target) { target.setValueAt(row, column, value); },
        row, column));
}

} // namespace widgets
