#pragma once

#include "ado/Recordset.h"

#include <QAbstractTableModel>

#include <functional>
#include <memory>

namespace widgets {

// A table over a shared record set: one column per field in field order, headed by the field's
// name, one line per visible row; nothing when it holds none. It follows the record set's change
// notifications, whoever made the change: a value shows at once, and added or deleted rows reset
// the model once per burst of changes (on the next turn of the event loop, or at once when a
// batch ends), so that a command changing thousands of rows costs one reset.
//
// Values show as the operator reads them (DisplayText.h): aligned by type, Booleans as check
// boxes, nulls as a grey "(nulo)"; the edit role offers the text that reads back to the value.
//
// Row and column counts are those of the last reset; data() answers nothing for a row that the
// record set no longer has until the pending reset runs.
class RecordsetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using RefusalHandler = std::function<void(const QString& message)>;

    explicit RecordsetModel(QObject* parent = nullptr);
    ~RecordsetModel() override;

    std::shared_ptr<ado::Recordset> recordset() const { return recordset_; }
    // Shows the given record set, or nothing; stops following the one shown before.
    void setRecordset(std::shared_ptr<ado::Recordset> recordset);

    // Whether the operator may change values; off by default.
    void setEditable(bool editable) { editable_ = editable; }
    bool isEditable() const { return editable_; }
    // Told, in Spanish and on the next turn of the event loop, why a value typed by the operator
    // was refused; the cell keeps its value.
    void setRefusalHandler(RefusalHandler handler) { refusalHandler_ = std::move(handler); }

    // The most UTF-16 units that a value typed into the column may have, as the record set counts
    // a bounded text against its defined size; -1 when the column takes any length.
    int inputLimit(int column) const;

    // Runs each value that setData puts into the record set: the recorder must call `change`,
    // which raises as the record set does when the value does not fit. Lets a view keep a
    // history of what the operator typed.
    using EditRecorder =
        std::function<void(int row, int column, const std::function<void()>& change)>;
    void setEditRecorder(EditRecorder recorder) { editRecorder_ = std::move(recorder); }

    // Runs a pending reset now, so that the view shows the record set as it stands.
    void flush();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The roles that a view asks for at once (to draw or measure a cell) from one read of the
    // value.
    void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Edit role: a text is read as the operator writes values; an invalid QVariant sets null
    // (refused for a field that admits none). Check-state role: a Boolean's check box. Returns
    // false, and reports through the refusal handler, when the value does not fit.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

Q_SIGNALS:
    // The model shows whole new contents: another record set (`placed`), or the rows that a batch
    // changed.
    void contentsReplaced(bool placed);
    // The record set's current row moved (coalesced like resets); -1 when there is none.
    void cursorMoved();
    // A value given to setData was refused; emitted at once, the message follows later.
    void valueRefused();
    // The refusal handler has told the operator of a refused value (it has returned).
    void refusalTold();

private:
    // Whether the index is a cell that the record set has now.
    bool holdsCell(const QModelIndex& index) const;
    // A role of a cell holding `value` of `field`.
    static QVariant cellData(const ado::FieldInfo& field, const ado::FieldValue& value, int role);
    void onChange(const ado::RecordsetChange& change);
    void scheduleReset();
    void resetNow();
    void scheduleCursor();
    void detach();
    void refuse(const QString& message);
    bool setChecked(const QModelIndex& index, bool checked);
    // Whether `index` names a cell that an edit may change now.
    bool isEditableCell(const QModelIndex& index) const;
    // Writes through the edit recorder when there is one (so that it can undo the write).
    void writeValue(const QModelIndex& index, const ado::FieldValue& value);

    std::shared_ptr<ado::Recordset> recordset_;
    ado::Recordset::ObserverId observer_ = -1;
    int rows_ = 0;
    int columns_ = 0;
    bool editable_ = false;
    bool resetPending_ = false;
    bool cursorPending_ = false;
    RefusalHandler refusalHandler_;
    EditRecorder editRecorder_;
};

} // namespace widgets
