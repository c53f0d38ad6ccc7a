#pragma once

#include "com/Export.h"

#include "ado/FieldInfo.h"
#include "ado/FieldValue.h"
#include "com/Object.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace com {
class Variant;
}

namespace ado {

class Recordset;

// A handle on one field of a record set; `Value` reads and `setValue` writes the current row.
// Valid while the record set lives and keeps its fields.
class PLATFORM_EXPORT Field {
public:
    Field(Recordset* recordset, int index)
        : rs_(recordset)
        , index_(index) {}

    int index() const { return index_; }
    const FieldInfo& info() const;
    const QString& Name() const;
    DataType Type() const;
    std::int64_t DefinedSize() const;

    // The current row's value. Raises ComError when there is no current row.
    FieldValue Value() const;
    // Sets the current row's value, converted to the field's type. Raises ComError, whose
    // description names the value and the field, when the value does not fit; the row keeps
    // its old value then.
    void setValue(const FieldValue& value);

private:
    Recordset* rs_;
    int index_;
};

// Pending state of a row, as ADO's batch cursor keeps it.
enum class RowStatus : std::uint8_t {
    Unmodified,
    New,      // added with AddNew (or read from rs:insert)
    Modified, // changed since read (or read from rs:update); keeps its original values
    Deleted,  // deleted, kept for rs:delete with its original values; not visible
};

// Everything that one row holds: its values and its pending state. Put back with restoreRow(), it
// leaves the row, and the file that a save writes, as they were when it was taken.
struct RowImage {
    RowStatus status = RowStatus::New;
    std::vector<FieldValue> values;
    std::vector<FieldValue> original; // a Modified row's original values, else empty
    std::vector<bool> assigned;       // columns assigned since the row was read, or empty
};

// Rows taken out by Recordset::deleteRows(), with what restoreDeletedRows() needs to put each
// back in its place and state.
struct DeletedRows {
    std::vector<int> rows;           // visible rows before the deletion, ascending
    std::vector<std::size_t> places; // each row's place among the rows that had not vanished
    std::vector<RowImage> images;
};

// What changed in a record set; observers use it to refresh views.
struct RecordsetChange {
    enum class Kind {
        Value,  // one value changed: row and field set
        Rows,   // rows were added or deleted (row set to the first row affected, or -1)
        Reset,  // fields and rows may all differ (Open, a batch that ended)
        Cursor, // the current row moved
    };
    Kind kind;
    int row = -1;
    int field = -1;
};

// A record set with a client cursor: rows of typed fields, a current-row cursor, pending changes
// kept as ADO's batch cursor keeps them, persisted in ADO's XML format. Shared by reference.
// Every operation that fails raises com::ComError with a description.
class PLATFORM_EXPORT Recordset : public com::Object {
public:
    Recordset();
    ~Recordset() override;
    static std::shared_ptr<Recordset> create() { return std::make_shared<Recordset>(); }

    // --- Schema, before opening a fabricated record set ---
    void appendField(const FieldInfo& field); // raises when open, or on a duplicate name
    void open();                              // opens a fabricated record set without rows
    bool isOpen() const;

    // Opens a persisted file: source = file path, activeConnection "Provider=MSPersist;".
    // The other arguments are accepted as ADO takes them (-1 for the defaults, 256 adCmdFile).
    void Open(const QString& source, const QString& activeConnection, int cursorType = -1,
              int lockType = -1, int options = -1);
    // Saves to a new file in the given format (1: XML). Goes through QSaveFile, so a save that
    // fails leaves an earlier file whole. The record set stays open and unchanged.
    void Save(const QString& path, int persistFormat = 1) const;

    // --- The contract that the workbench relies on ---
    int RecordCount() const; // visible rows (deleted rows not counted)
    void MoveFirst();        // raises when there are no rows
    void MoveNext();         // raises at EOF
    void MovePrevious();
    void MoveLast();
    bool isEOF() const;
    bool isBOF() const;
    void Delete(int affectRecords = 1); // current row; the cursor keeps its place
    // Deletes every visible row in one pass, as Delete on each row from the first would leave
    // them (new rows vanish, the others are kept as deleted for the file), with the cursor past
    // the last row and one notification.
    void deleteAllRows();
    void AddNew(); // appends a row of nulls and makes it current
    // Appends `count` rows at once, as AddNew followed by setValue of the listed fields would
    // leave them (the last one current), with one notification. `values` holds fields.size()
    // values per row, row after row, each already converted to its field's type by
    // convertToField; they are moved out, not converted again. Fields not listed stay null.
    // Raises, adding nothing, when the record set is closed, a position is out of range or
    // the sizes do not match.
    void appendConvertedRows(std::size_t count, std::vector<FieldValue>& values,
                             const std::vector<int>& fields);
    // Where a value of another record set does not convert to a field: its visible row
    // (0-based) and its field, both counted in that record set.
    struct CopyRefusal {
        int row = -1;
        int field = -1;
    };
    // Replaces the rows by copies of the visible rows of `source`, as deleteAllRows followed by
    // AddNew and setValue of every listed field for each source row would leave them (the last
    // row current), with one notification. `fields` names, for each of the source's fields in
    // its order, the field of this record set that takes its values (each field once); fields
    // not named stay null. Every value is converted first, as convertToField converts it, a
    // large copy on several threads: when one does not convert nothing changes, and the first
    // such value in row order (then in the source's field order) is returned. Raises, changing
    // nothing, when either record set is closed, `source` is this record set, or `fields` does
    // not match the source's fields.
    std::optional<CopyRefusal> replaceRowsWithCopyOf(const Recordset& source,
                                                     const std::vector<int>& fields);
    // The same for a source that is not needed afterwards (a file read for the copy): its values
    // go into this record set as they are held wherever they need no conversion, and it is left
    // closed. When a value does not convert, both stay as they were.
    std::optional<CopyRefusal> replaceRowsWithRowsOf(Recordset& source,
                                                     const std::vector<int>& fields);

    int FieldCount() const;
    Field Fields(int position);                // raises when out of range
    Field Fields(const QString& name);         // case-insensitive; raises when there is none
    int fieldIndex(const QString& name) const; // -1 when there is none
    const FieldInfo& fieldInfo(int position) const;
    const std::vector<FieldInfo>& fieldInfos() const;

    // --- Positional access for views (visible rows, 0-based) ---
    int currentIndex() const;                     // -1 at EOF/BOF or without rows
    void moveTo(int row);                         // makes a visible row current
    FieldValue valueAt(int row, int field) const; // a copy: values are stored by column

    void setValueAt(int row, int field, const FieldValue& value); // converts, as setValue
    RowStatus statusAt(int row) const;

    // --- Undo for views (visible rows, 0-based) ---
    RowImage rowImage(int row) const;
    // Puts the image's values and pending state back as they are (no conversion) and notifies.
    void restoreRow(int row, const RowImage& image);
    // Deletes the given rows one by one through Delete, in one batch, and returns them for
    // restoreDeletedRows(); the cursor stays on the first of them. Raises, deleting nothing, when
    // a row does not exist.
    DeletedRows deleteRows(std::vector<int> rows);
    // Puts deleted rows back at their places with their values and pending states, as before
    // deleteRows(), provided that the rows that did not vanish are again those that it left (later
    // changes undone first); the first of them becomes current. Raises, changing nothing, when
    // the record set does not match.
    void restoreDeletedRows(const DeletedRows& deleted);

    // Late-bound properties: "RecordCount".
    com::Variant property(const QString& name) const override;

    // --- Change notifications ---
    using ObserverId = int;
    ObserverId addObserver(std::function<void(const RecordsetChange&)> observer);
    void removeObserver(ObserverId id);

    // Coalesces the notifications of many changes into one Reset at the end of the outermost batch.
    class Batch {
    public:
        explicit Batch(Recordset& recordset);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        Recordset& rs_;
    };

    // The inside, known only to the library (and to its own tests, through internalsOf).
    struct PLATFORM_EXPORT Impl;

private:
    friend Impl& internalsOf(Recordset& recordset);
    friend const Impl& internalsOf(const Recordset& recordset);

    std::unique_ptr<Impl> d_;
};

// Takes a variant as a record set: the record set it refers to, nullptr for none or Empty.
// Raises ComError when it refers to anything else.
PLATFORM_EXPORT std::shared_ptr<Recordset> toRecordset(const com::Variant& value);

} // namespace ado
