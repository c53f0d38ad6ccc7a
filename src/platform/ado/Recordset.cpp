#include "ado/Recordset.h"

#include "ado/FieldConversion.h"
#include "ado/RecordsetImpl.h"
#include "ado/WorkerThreads.h"
#include "com/Variant.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

namespace ado {

namespace {

[[noreturn]] void fail(const QString& description) {
    throw com::ComError(description);
}

void ensureOpen(const Recordset::Impl& d) {
    if (!d.open)
        fail(QStringLiteral("El conjunto de registros está cerrado."));
}

bool onRow(const Recordset::Impl& d) {
    return !d.bof && d.cursor < d.rows.size();
}

// The physical row of a visible row number, or a raised error.
std::size_t physicalRow(const Recordset::Impl& d, int row) {
    ensureOpen(d);
    if (row < 0 || row >= d.visibleCount)
        fail(QStringLiteral("No existe la fila %1.").arg(row));
    return d.physicalOf(std::uint32_t(row));
}

void checkField(const Recordset::Impl& d, int field) {
    if (field < 0 || field >= d.fieldCount())
        fail(QStringLiteral("No existe el campo en la posición %1.").arg(field));
}

} // namespace

// --- Storage ---

void Recordset::Impl::notify(const RecordsetChange& change) {
    if (batchDepth > 0) {
        batchChanged = true;
        return;
    }
    if (observers.empty())
        return;
    // A snapshot, so that observers may add or remove observers while being told.
    const std::vector<std::shared_ptr<Observer>> snapshot = observers;
    for (const std::shared_ptr<Observer>& o : snapshot)
        if (!o->removed)
            o->callback(change);
}

void Recordset::Impl::assign(std::size_t row, int field, const FieldValue& value) {
    FieldValue converted = convertToField(value, fields[std::size_t(field)]);
    RowState& state = rows[row];
    switch (state.status) {
    case RowStatus::Unmodified: {
        std::vector<FieldValue> original = rowValues(row);
        RowChange& change = changeOf(row);
        change.original = std::move(original);
        change.setAssigned(field, fieldCount());
        state.status = RowStatus::Modified;
        break;
    }
    case RowStatus::Modified:
        changeOf(row).setAssigned(field, fieldCount());
        break;
    case RowStatus::New:
        // Its non-null values are always written; only an assigned null needs remembering.
        if (converted.isNull())
            changeOf(row).setAssigned(field, fieldCount());
        break;
    case RowStatus::Deleted:
        fail(QStringLiteral("La fila se ha eliminado."));
    }
    setValue(row, field, std::move(converted));
    if (batchDepth > 0) {
        batchChanged = true;
    } else if (!observers.empty()) {
        notify({RecordsetChange::Kind::Value, int(visible.rank(row)), field});
    }
}

namespace {

// Gives back the capacity of a vector that holds far fewer elements than it has room for, as
// after a reload of a smaller file.
template <class T> void releaseSpare(std::vector<T>& v) {
    constexpr std::size_t slack = 64;
    if (v.capacity() > 2 * v.size() + slack)
        v.shrink_to_fit();
}

} // namespace

void Recordset::Impl::compact() {
    const std::size_t count = rows.size();
    const std::size_t withChildren = childRows.size();
    // The only allocation, made before anything moves: the pass itself cannot fail halfway.
    std::vector<RowChange> keptChanges;
    keptChanges.reserve(changes.size());
    // Where each entry went: one that several rows share is kept once for all of them.
    std::vector<std::uint32_t> keptAt(changes.size(), RowState::noChange);
    std::size_t kept = 0;
    std::size_t keptWithChildren = 0;
    std::size_t newCursor = count; // EOF stays EOF, whatever the new row count
    std::size_t keptGone = 0;
    for (std::size_t r = 0; r < count; ++r) {
        RowState state = rows[r];
        if (state.gone && r != cursor)
            continue;
        if (r == cursor)
            newCursor = kept;
        if (state.gone) {
            // Only the cursor's: its values are cleared and its change details unused.
            state.change = RowState::noChange;
            ++keptGone;
        } else if (state.change != RowState::noChange) {
            std::uint32_t& at = keptAt[state.change];
            if (at == RowState::noChange) {
                keptChanges.push_back(std::move(changes[state.change]));
                at = std::uint32_t(keptChanges.size() - 1);
            }
            state.change = at;
        }
        if (kept != r) {
            values.moveRow(r, kept);
            if (r < withChildren)
                childRows[kept] = std::move(childRows[r]);
        }
        rows[kept] = state;
        ++kept;
        if (r < withChildren)
            keptWithChildren = kept;
    }
    rows.resize(kept);
    values.truncate(kept);
    childRows.resize(keptWithChildren);
    changes = std::move(keptChanges);
    cursor = newCursor < count ? newCursor : kept;
    goneRows = keptGone;
    releaseSpare(rows);
    values.releaseSpare();
    releaseSpare(childRows);
    releaseSpare(changes);
    visible.assign(rows, [](const RowState& r) { return r.visible(); });
}

// --- Record set ---

Recordset::Recordset()
    : d_(std::make_unique<Impl>()) {}

Recordset::~Recordset() = default;

void Recordset::appendField(const FieldInfo& field) {
    if (d_->open)
        fail(QStringLiteral("No se pueden añadir campos a un conjunto de registros abierto."));
    if (field.name.isEmpty())
        fail(QStringLiteral("El nombre del campo no puede estar vacío."));
    if (fieldIndex(field.name) >= 0)
        fail(QStringLiteral("Ya existe un campo llamado \"%1\".").arg(field.name));
    d_->addField(field);
}

void Recordset::open() {
    if (d_->open)
        fail(QStringLiteral("El conjunto de registros ya está abierto."));
    Impl& d = *d_;
    if (d.rowElementAttributes.isEmpty())
        d.rowElementAttributes.append(
            {QByteArrayLiteral("rs:updatable"), QByteArrayLiteral("true")});
    d.rebuildCounts();
    d.open = true;
    d.bof = d.visibleCount == 0;
    d.cursor = d.visibleCount == 0 ? d.rows.size() : d.visible.select(0);
    d.notify({RecordsetChange::Kind::Reset});
}

bool Recordset::isOpen() const {
    return d_->open;
}

int Recordset::RecordCount() const {
    ensureOpen(*d_);
    return d_->visibleCount;
}

void Recordset::MoveFirst() {
    Impl& d = *d_;
    ensureOpen(d);
    if (d.visibleCount == 0)
        fail(QStringLiteral("No hay filas: el conjunto de registros está vacío."));
    d.cursor = d.visible.select(0);
    d.bof = false;
    d.notify({RecordsetChange::Kind::Cursor, 0});
}

void Recordset::MoveLast() {
    Impl& d = *d_;
    ensureOpen(d);
    if (d.visibleCount == 0)
        fail(QStringLiteral("No hay filas: el conjunto de registros está vacío."));
    d.cursor = d.visible.select(std::uint32_t(d.visibleCount - 1));
    d.bof = false;
    d.notify({RecordsetChange::Kind::Cursor, d.visibleCount - 1});
}

void Recordset::MoveNext() {
    Impl& d = *d_;
    ensureOpen(d);
    if (isEOF())
        fail(QStringLiteral("El cursor ya está después de la última fila."));
    // Visible rows up to and including the current one: the next visible row has that number.
    const std::uint32_t next = d.bof ? 0 : d.visibleBefore(d.cursor + 1);
    d.bof = false;
    if (next < std::uint32_t(d.visibleCount)) {
        d.cursor = d.physicalOf(next);
        d.notify({RecordsetChange::Kind::Cursor, int(next)});
    } else {
        d.cursor = d.rows.size();
        d.notify({RecordsetChange::Kind::Cursor, -1});
    }
}

void Recordset::MovePrevious() {
    Impl& d = *d_;
    ensureOpen(d);
    if (isBOF())
        fail(QStringLiteral("El cursor ya está antes de la primera fila."));
    const std::uint32_t before = d.visible.rank(std::min(d.cursor, d.rows.size()));
    if (before == 0) {
        d.bof = true;
        d.notify({RecordsetChange::Kind::Cursor, -1});
    } else {
        d.cursor = d.visible.select(before - 1);
        d.notify({RecordsetChange::Kind::Cursor, int(before - 1)});
    }
}

bool Recordset::isEOF() const {
    const Impl& d = *d_;
    return d.bof ? d.visibleCount == 0 : d.cursor >= d.rows.size();
}

bool Recordset::isBOF() const {
    const Impl& d = *d_;
    return d.bof || (d.cursor >= d.rows.size() && d.visibleCount == 0);
}

void Recordset::Delete(int affectRecords) {
    Impl& d = *d_;
    if (affectRecords != 1)
        fail(QStringLiteral("Solo se puede eliminar la fila actual (Delete 1), no %1.")
                 .arg(affectRecords));
    ensureOpen(d);
    if (!onRow(d))
        fail(QStringLiteral("No hay fila actual."));
    RowState& state = d.rows[d.cursor];
    if (!state.visible())
        fail(QStringLiteral("La fila actual ya se ha eliminado."));
    const int row = int(d.visible.rank(d.cursor));
    const bool vanishes = state.status == RowStatus::New;
    if (vanishes) {
        // Never saved anywhere: it vanishes, and its values can go.
        state.gone = true;
        for (int f = 0; f < d.fieldCount(); ++f)
            d.values.column(f).setNull(d.cursor);
    } else {
        state.status = RowStatus::Deleted; // a Modified row keeps its originals for the file
    }
    d.visible.hide(d.cursor);
    --d.visibleCount;
    if (vanishes) {
        ++d.goneRows;
        // Positional indices are untouched by dropping gone rows; no caller holds a physical one.
        if (d.wantsCompaction()) {
            try {
                d.compact();
            } catch (const std::bad_alloc&) {
                // Storage left as it was; the row is deleted all the same, compacting can wait.
            }
        }
    }
    // The cursor stays on the deleted row, so that MoveNext reaches the row that followed.
    d.notify({RecordsetChange::Kind::Rows, row});
}

void Recordset::deleteAllRows() {
    Impl& d = *d_;
    ensureOpen(d);
    if (d.visibleCount == 0)
        return;
    const int fields = d.fieldCount();
    for (std::size_t r = 0; r < d.rows.size(); ++r) {
        RowState& state = d.rows[r];
        if (!state.visible())
            continue;
        if (state.status == RowStatus::New) {
            state.gone = true; // never saved anywhere: its values can go
            for (int f = 0; f < fields; ++f)
                d.values.column(f).setNull(r);
            ++d.goneRows;
        } else {
            state.status = RowStatus::Deleted;
        }
    }
    d.cursor = d.rows.size();
    d.bof = false;
    d.rebuildCounts();
    if (d.wantsCompaction()) {
        try {
            d.compact();
        } catch (const std::bad_alloc&) {
            // Storage left as it was; compacting can wait.
        }
    }
    d.notify({RecordsetChange::Kind::Rows, 0});
}

void Recordset::AddNew() {
    Impl& d = *d_;
    ensureOpen(d);
    const std::size_t row = d.appendRow(RowStatus::New);
    if (d.visible.size() == row)
        d.visible.push(true);
    else
        d.rebuildCounts(); // rows were appended without the index
    d.visibleCount = int(d.visible.rank(d.rows.size()));
    d.cursor = row;
    d.bof = false;
    d.notify({RecordsetChange::Kind::Rows, d.visibleCount - 1});
}

void Recordset::appendConvertedRows(std::size_t count, std::vector<FieldValue>& values,
                                    const std::vector<int>& fields) {
    Impl& d = *d_;
    ensureOpen(d);
    for (int field : fields)
        checkField(d, field);
    if (values.size() != count * fields.size())
        fail(QStringLiteral("El número de valores no corresponde a las filas."));
    if (count == 0)
        return;
    if (d.goneRows == d.rows.size()) {
        // Only vanished rows so far (a reload after deleting every new row): nothing there is
        // visible or written, so they go before the new rows come in.
        d.rows.clear();
        d.changes.clear();
        d.childRows.clear();
        d.goneRows = 0;
        d.values.truncate(0);
    }
    // Room for every row at once: no growth copies while a large copy goes in.
    const std::size_t n = fields.size();
    const std::size_t first = d.rows.size();
    d.reserveRows(count);
    d.values.appendNullRows(count);
    d.rows.resize(first + count, RowState{RowStatus::New, false, RowState::noChange});
    // A New row writes its non-null values anyway; an assigned null goes to rs:forcenull.
    const FieldValue* next = values.data();
    for (std::size_t r = first; r < first + count; ++r)
        for (std::size_t i = 0; i < n; ++i)
            if ((next++)->isNull())
                d.changeOf(r).setAssigned(fields[i], d.fieldCount());
    d.values.moveIn(first, count, values.data(), fields, workerThreads());
    values.clear();
    d.rebuildCounts();
    d.cursor = d.rows.size() - 1;
    d.bof = false;
    d.notify({RecordsetChange::Kind::Rows, d.visibleCount - int(count)});
}

int Recordset::FieldCount() const {
    return d_->fieldCount();
}

Field Recordset::Fields(int position) {
    checkField(*d_, position);
    return Field(this, position);
}

Field Recordset::Fields(const QString& name) {
    const int index = fieldIndex(name);
    if (index < 0)
        fail(QStringLiteral("No existe el campo \"%1\".").arg(name));
    return Field(this, index);
}

int Recordset::fieldIndex(const QString& name) const {
    // Copying rows looks every field up by name for every row: fold short names into a buffer
    // on the stack rather than into a new string.
    const QHash<QString, int>& byName = d_->fieldByName;
    constexpr qsizetype maxFolded = 128;
    if (name.size() <= maxFolded) {
        char16_t folded[maxFolded];
        bool simple = true;
        for (qsizetype i = 0; i < name.size() && simple; ++i) {
            const char16_t c = name[i].unicode();
            const char32_t f = QChar::toCaseFolded(char32_t(c));
            simple = !QChar::isSurrogate(c) && f <= 0xFFFF;
            folded[i] = char16_t(f);
        }
        if (simple) {
            const int index = byName.value(
                QString::fromRawData(reinterpret_cast<const QChar*>(folded), name.size()), -1);
            if (index >= 0)
                return index;
        }
    }
    return byName.value(name.toCaseFolded(), -1);
}

const FieldInfo& Recordset::fieldInfo(int position) const {
    checkField(*d_, position);
    return d_->fields[std::size_t(position)];
}

const std::vector<FieldInfo>& Recordset::fieldInfos() const {
    return d_->fields;
}

int Recordset::currentIndex() const {
    const Impl& d = *d_;
    if (!d.open || !onRow(d) || !d.rows[d.cursor].visible())
        return -1;
    return int(d.visible.rank(d.cursor));
}

void Recordset::moveTo(int row) {
    Impl& d = *d_;
    d.cursor = physicalRow(d, row);
    d.bof = false;
    d.notify({RecordsetChange::Kind::Cursor, row});
}

FieldValue Recordset::valueAt(int row, int field) const {
    const std::size_t physical = physicalRow(*d_, row);
    checkField(*d_, field);
    return d_->value(physical, field);
}

void Recordset::setValueAt(int row, int field, const FieldValue& value) {
    const std::size_t physical = physicalRow(*d_, row);
    checkField(*d_, field);
    d_->assign(physical, field, value);
}

RowStatus Recordset::statusAt(int row) const {
    return d_->rows[physicalRow(*d_, row)].status;
}

com::Variant Recordset::property(const QString& name) const {
    if (name.compare(QLatin1String("RecordCount"), Qt::CaseInsensitive) == 0)
        return com::Variant(std::int64_t(RecordCount()));
    return com::Object::property(name);
}

Recordset::ObserverId Recordset::addObserver(std::function<void(const RecordsetChange&)> observer) {
    auto entry = std::make_shared<Impl::Observer>();
    entry->id = d_->nextObserverId++;
    entry->callback = std::move(observer);
    d_->observers.push_back(entry);
    return entry->id;
}

void Recordset::removeObserver(ObserverId id) {
    auto& list = d_->observers;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->id == id) {
            (*it)->removed = true;
            list.erase(it);
            return;
        }
    }
}

Recordset::Batch::Batch(Recordset& recordset)
    : rs_(recordset) {
    ++rs_.d_->batchDepth;
}

Recordset::Batch::~Batch() {
    Impl& d = *rs_.d_;
    if (--d.batchDepth > 0 || !d.batchChanged)
        return;
    d.batchChanged = false;
    try {
        d.notify({RecordsetChange::Kind::Reset});
    } catch (...) {
        // A destructor must not throw; an observer that fails here only misses its refresh.
    }
}

std::shared_ptr<Recordset> toRecordset(const com::Variant& value) {
    if (value.isEmpty() || value.isNothing())
        return nullptr;
    if (value.isObject())
        if (auto rs = std::dynamic_pointer_cast<Recordset>(value.toObject()))
            return rs;
    throw com::ComError(QStringLiteral("El valor no es un conjunto de registros."));
}

} // namespace ado
