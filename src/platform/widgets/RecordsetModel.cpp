#include "widgets/RecordsetModel.h"

#include "ado/FieldDescription.h"
#include "com/ComError.h"
#include "widgets/DisplayText.h"
#include "widgets/OperatorInput.h"
#include "widgets/ValueFamily.h"

#include <QBrush>
#include <QFont>
#include <QPalette>

#include <exception>

namespace widgets {

namespace {

const QString NullText = QStringLiteral("(nulo)");

// Rows that a view may show: none for none or for a record set that is not open, whose row count
// raises instead.
int visibleRows(const std::shared_ptr<ado::Recordset>& recordset) {
    return recordset && recordset->isOpen() ? recordset->RecordCount() : 0;
}

} // namespace

RecordsetModel::RecordsetModel(QObject* parent)
    : QAbstractTableModel(parent) {}

RecordsetModel::~RecordsetModel() {
    detach();
}

void RecordsetModel::detach() {
    if (recordset_ && observer_ >= 0)
        recordset_->removeObserver(observer_);
    observer_ = -1;
}

void RecordsetModel::setRecordset(std::shared_ptr<ado::Recordset> recordset) {
    beginResetModel();
    detach();
    recordset_ = std::move(recordset);
    if (recordset_)
        observer_ = recordset_->addObserver(
            [this](const ado::RecordsetChange& change) { onChange(change); });
    resetPending_ = false;
    rows_ = visibleRows(recordset_);
    columns_ = recordset_ ? recordset_->FieldCount() : 0;
    endResetModel();
    scheduleCursor();
    Q_EMIT contentsReplaced(true);
}

void RecordsetModel::onChange(const ado::RecordsetChange& change) {
    using Kind = ado::RecordsetChange::Kind;
    switch (change.kind) {
    case Kind::Value:
        if (!resetPending_ && change.row >= 0 && change.row < rows_ && change.field >= 0 &&
            change.field < columns_) {
            const QModelIndex cell = index(change.row, change.field);
            Q_EMIT dataChanged(cell, cell);
        }
        break;
    case Kind::Rows:
        scheduleReset();
        break;
    case Kind::Reset:
        // The end of a batch: show it at once, the burst is over.
        resetNow();
        Q_EMIT contentsReplaced(false);
        break;
    case Kind::Cursor:
        scheduleCursor();
        break;
    }
}

void RecordsetModel::scheduleReset() {
    if (resetPending_)
        return;
    resetPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (resetPending_)
                resetNow();
        },
        Qt::QueuedConnection);
}

void RecordsetModel::resetNow() {
    beginResetModel();
    resetPending_ = false;
    rows_ = visibleRows(recordset_);
    columns_ = recordset_ ? recordset_->FieldCount() : 0;
    endResetModel();
    scheduleCursor();
}

void RecordsetModel::flush() {
    if (resetPending_)
        resetNow();
}

void RecordsetModel::scheduleCursor() {
    if (cursorPending_)
        return;
    cursorPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            cursorPending_ = false;
            Q_EMIT cursorMoved();
        },
        Qt::QueuedConnection);
}

int RecordsetModel::inputLimit(int column) const {
    if (!recordset_ || column < 0 || column >= columns_ || column >= recordset_->FieldCount())
        return -1;
    const ado::FieldInfo& field = recordset_->fieldInfo(column);
    // A text editor holds at most 32767 units; a larger size is no limit an operator meets.
    const bool longText = field.type == ado::DataType::adBSTR ||
                          field.type == ado::DataType::adLongVarChar ||
                          field.type == ado::DataType::adLongVarWChar;
    const bool bounded = familyOf(field.type) == Family::Text && !longText &&
                         field.definedSize > 0 && field.definedSize <= 32767 &&
                         !(field.attributes & ado::adFldLong);
    return bounded ? int(field.definedSize) : -1;
}

int RecordsetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int RecordsetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

bool RecordsetModel::holdsCell(const QModelIndex& index) const {
    // Until a pending reset runs, the record set may have fewer rows than the view knows.
    return recordset_ && index.isValid() && index.row() < rows_ && index.column() < columns_ &&
           index.row() < visibleRows(recordset_) && index.column() < recordset_->FieldCount();
}

QVariant RecordsetModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ForegroundRole &&
        role != Qt::FontRole && role != Qt::TextAlignmentRole && role != Qt::CheckStateRole &&
        role != Qt::AccessibleTextRole)
        return {};
    if (!holdsCell(index))
        return {};
    try {
        const ado::FieldInfo& field = recordset_->fieldInfo(index.column());
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(displayAlignment(field));
        return cellData(field, recordset_->valueAt(index.row(), index.column()), role);
    } catch (const std::exception&) {
        // A value that cannot be shown must not take the view down; the cell stays blank.
        return {};
    }
}

void RecordsetModel::multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const {
    for (QModelRoleData& roleData : roleDataSpan)
        roleData.clearData();
    if (!holdsCell(index))
        return;
    // As data() answers each role, a role that cannot be shown left blank.
    const ado::FieldInfo* field = nullptr;
    ado::FieldValue value;
    try {
        field = &recordset_->fieldInfo(index.column());
        value = recordset_->valueAt(index.row(), index.column());
    } catch (const std::exception&) {
        return;
    }
    for (QModelRoleData& roleData : roleDataSpan) {
        try {
            const int role = roleData.role();
            if (role == Qt::TextAlignmentRole)
                roleData.setData(QVariant::fromValue(displayAlignment(*field)));
            else
                roleData.setData(cellData(*field, value, role));
        } catch (const std::exception&) {
            roleData.clearData();
        }
    }
}

QVariant RecordsetModel::cellData(const ado::FieldInfo& field, const ado::FieldValue& value,
                                  int role) {
    switch (role) {
    case Qt::DisplayRole:
        return value.isNull() ? NullText : displayText(value, field);
    case Qt::EditRole:
        return formatOperatorValue(value, field);
    case Qt::AccessibleTextRole:
        // What the cell shows, in words also for a check box.
        if (value.isNull())
            return NullText;
        return showsAsCheckBox(field) ? formatOperatorValue(value, field)
                                      : displayText(value, field);
    case Qt::CheckStateRole:
        if (!showsAsCheckBox(field))
            return {};
        if (value.kind() != ado::FieldValue::Kind::Boolean)
            return Qt::PartiallyChecked;
        return value.toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::ForegroundRole:
        if (value.isNull())
            return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
        return {};
    case Qt::FontRole:
        if (value.isNull()) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0)
        return {};
    if (orientation == Qt::Vertical)
        return section < rows_ ? QVariant(section + 1) : QVariant();
    if (!recordset_ || section >= columns_ || section >= recordset_->FieldCount())
        return {};
    return recordset_->fieldInfo(section).name;
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!editable_)
        return result;
    // A Boolean is changed by its check box rather than by typing a word.
    const bool checkBox = recordset_ && index.column() < recordset_->FieldCount() &&
                          showsAsCheckBox(recordset_->fieldInfo(index.column()));
    return result | (checkBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

void RecordsetModel::refuse(const QString& message) {
    Q_EMIT valueRefused();
    // Told on the next turn of the event loop: a modal message shown while the view commits an
    // editor that is losing the focus would take that focus again and commit twice.
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            if (refusalHandler_)
                refusalHandler_(message);
            Q_EMIT refusalTold();
        },
        Qt::QueuedConnection);
}

bool RecordsetModel::isEditableCell(const QModelIndex& index) const {
    // Both the model's counts and the record set's: a change not yet told to the views may have
    // taken rows or fields away.
    return editable_ && recordset_ && index.isValid() && index.row() < rows_ &&
           index.column() < columns_ && index.row() < visibleRows(recordset_) &&
           index.column() < recordset_->FieldCount();
}

void RecordsetModel::writeValue(const QModelIndex& index, const ado::FieldValue& value) {
    const auto change = [&] { recordset_->setValueAt(index.row(), index.column(), value); };
    if (editRecorder_)
        editRecorder_(index.row(), index.column(), change);
    else
        change();
}

bool RecordsetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role == Qt::CheckStateRole)
        return setChecked(index, value.toInt() == Qt::Checked);
    if (role != Qt::EditRole || !isEditableCell(index))
        return false;
    const ado::FieldInfo& field = recordset_->fieldInfo(index.column());
    const QString text = value.isValid() ? value.toString() : QString();
    // An editor opened on a null cell starts empty; leaving it empty keeps the null rather than
    // turning it into an empty text.
    if (value.isValid() && text.isEmpty() &&
        recordset_->valueAt(index.row(), index.column()).isNull())
        return true;
    ado::FieldValue parsed;
    if (!value.isValid()) {
        if (!field.isNullable()) {
            refuse(QStringLiteral("El campo \"%1\" no admite valores nulos (%2).")
                       .arg(field.name, ado::describeFieldType(field)));
            return false;
        }
    } else {
        try {
            parsed = parseOperatorInput(text, field);
        } catch (const com::ComError& error) {
            // Its description names the field and the value in the operator's terms.
            refuse(error.description());
            return false;
        }
    }
    try {
        writeValue(index, parsed);
    } catch (const com::ComError& error) {
        // The record set's refusal (a text too long, a number out of range) names both too.
        refuse(error.description());
        return false;
    } catch (const std::exception&) {
        refuse(refusedValueMessage(text, field));
        return false;
    }
    // The record set's change notification has told the views of the new value.
    return true;
}

bool RecordsetModel::setChecked(const QModelIndex& index, bool checked) {
    if (!isEditableCell(index) || !showsAsCheckBox(recordset_->fieldInfo(index.column())))
        return false;
    try {
        writeValue(index, ado::FieldValue(checked));
    } catch (const com::ComError& error) {
        refuse(error.description());
        return false;
    }
    return true;
}

} // namespace widgets
