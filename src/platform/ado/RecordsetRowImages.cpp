// Taking rows' values and pending states and putting them back, so that a view can undo its
// changes and leave the record set, and the file it saves, exactly as before.
#include "ado/Recordset.h"

#include "ado/RecordsetImpl.h"
#include "com/ComError.h"

#include <algorithm>

namespace ado {

namespace {

[[noreturn]] void fail(const QString& description) {
    throw com::ComError(description);
}

std::size_t physicalOf(const Recordset::Impl& d, int row) {
    if (!d.open)
        fail(QStringLiteral("El conjunto de registros está cerrado."));
    if (row < 0 || row >= d.visibleCount)
        fail(QStringLiteral("No existe la fila %1.").arg(row));
    return d.visible.select(std::uint32_t(row));
}

RowImage imageOf(const Recordset::Impl& d, std::size_t physical) {
    RowImage image;
    image.status = d.rows[physical].status;
    image.values = d.rowValues(physical);
    if (const RowChange* change = d.findChange(physical)) {
        if (image.status == RowStatus::Modified)
            image.original = change->original;
        image.assigned = change->assigned;
    }
    return image;
}

// Gives a physical row the image's values and pending state; the caller notifies.
void putImage(Recordset::Impl& d, std::size_t physical, const RowImage& image) {
    const std::size_t width = d.fields.size();
    if (image.values.size() != width || (!image.original.empty() && image.original.size() != width))
        fail(QStringLiteral("La imagen de la fila no corresponde a los campos."));
    RowState& state = d.rows[physical];
    state.status = image.status;
    state.gone = false;
    for (int f = 0; f < d.fieldCount(); ++f)
        d.setValue(physical, f, image.values[std::size_t(f)]);
    if (image.original.empty() && image.assigned.empty()) {
        state.change = RowState::noChange;
        return;
    }
    RowChange& change = d.changeOf(physical);
    change.original = image.original;
    change.assigned = image.assigned;
}

} // namespace

RowImage Recordset::rowImage(int row) const {
    return imageOf(*d_, physicalOf(*d_, row));
}

void Recordset::restoreRow(int row, const RowImage& image) {
    Impl& d = *d_;
    const std::size_t physical = physicalOf(d, row);
    if (image.status == RowStatus::Deleted)
        fail(QStringLiteral("Una fila eliminada no se restituye así."));
    putImage(d, physical, image);
    for (int f = 0; f < d.fieldCount(); ++f)
        d.notify({RecordsetChange::Kind::Value, row, f});
}

DeletedRows Recordset::deleteRows(std::vector<int> rows) {
    Impl& d = *d_;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows)
        physicalOf(d, row); // raises before anything is deleted
    DeletedRows deleted;
    deleted.rows = rows;
    deleted.places.reserve(rows.size());
    deleted.images.reserve(rows.size());
    // A row's place counts the physical rows before it that have not vanished: compaction drops
    // only vanished rows, so the place survives it, and undoing later changes restores it.
    std::size_t physical = 0;
    std::size_t gone = 0;
    for (int row : rows) {
        const std::size_t target = d.visible.select(std::uint32_t(row));
        for (; physical < target; ++physical)
            gone += d.rows[physical].gone ? 1 : 0;
        deleted.places.push_back(target - gone);
        deleted.images.push_back(imageOf(d, target));
    }
    Batch batch(*this);
    // From the last row back, so that the visible numbers of the others stay put.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        moveTo(*it);
        Delete(1);
    }
    return deleted;
}

void Recordset::restoreDeletedRows(const DeletedRows& deleted) {
    Impl& d = *d_;
    if (!d.open)
        fail(QStringLiteral("El conjunto de registros está cerrado."));
    const std::size_t count = deleted.places.size();
    if (deleted.images.size() != count || deleted.rows.size() != count)
        fail(QStringLiteral("Las filas eliminadas no están completas."));
    if (count == 0)
        return;
    const std::size_t width = d.fields.size();
    for (const RowImage& image : deleted.images)
        if (image.values.size() != width || image.status == RowStatus::Deleted)
            fail(QStringLiteral("Las filas eliminadas no corresponden a los campos."));

    // Where each row goes: a row that vanished (it was New) is inserted before the physical row
    // found at its place; any other is still there, Deleted, and is revived in place.
    const std::size_t physicalRows = d.rows.size();
    std::vector<std::size_t> where(count); // physical row in the current storage
    std::size_t place = 0;                 // place counted over the rows before the deletion
    std::size_t next = 0;
    for (std::size_t r = 0; r <= physicalRows && next < count; ++r) {
        while (next < count && deleted.images[next].status == RowStatus::New &&
               deleted.places[next] == place) {
            where[next++] = r; // inserted before r
            ++place;
        }
        if (r == physicalRows || next == count)
            break;
        if (d.rows[r].gone)
            continue;
        if (deleted.places[next] == place) {
            if (d.rows[r].status != RowStatus::Deleted)
                fail(QStringLiteral("Las filas eliminadas ya no están donde estaban."));
            where[next++] = r;
        }
        ++place;
    }
    if (next != count)
        fail(QStringLiteral("Las filas eliminadas ya no están donde estaban."));

    // The vanished rows' insertion points, ascending; the j-th goes to its point plus j, and an
    // old row r moves on by the number of insertion points at or before it.
    std::vector<std::size_t> points;
    for (std::size_t i = 0; i < count; ++i)
        if (deleted.images[i].status == RowStatus::New)
            points.push_back(where[i]);
    const std::size_t inserted = points.size();
    if (inserted > 0) {
        const bool children = !d.childRows.empty();
        // Allocation first: once rows move, nothing fails.
        if (d.rows.capacity() < physicalRows + inserted)
            d.rows.reserve(std::max(physicalRows + inserted, 2 * d.rows.capacity()));
        if (children)
            d.childRows.resize(physicalRows + inserted);
        d.values.insertNullRows(points); // moves the values as the rows below move
        d.rows.resize(physicalRows + inserted);
        std::size_t before = inserted; // insertion points at or before r
        for (std::size_t r = physicalRows; r-- > 0;) {
            while (before > 0 && points[before - 1] > r)
                --before;
            if (before == 0)
                break;
            const std::size_t to = r + before;
            d.rows[to] = d.rows[r];
            if (children)
                d.childRows[to] = std::move(d.childRows[r]);
        }
        std::size_t j = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (deleted.images[i].status == RowStatus::New) {
                where[i] += j++;
                d.rows[where[i]] = RowState{RowStatus::New, false, RowState::noChange};
                if (children)
                    d.childRows[where[i]].clear();
            } else {
                where[i] += std::size_t(std::upper_bound(points.begin(), points.end(), where[i]) -
                                        points.begin());
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        putImage(d, where[i], deleted.images[i]);
    d.rebuildCounts();
    d.cursor = where.front();
    d.bof = false;
    d.notify({RecordsetChange::Kind::Rows, deleted.rows.front()});
}

} // namespace ado
