/*
 * Counts the changes to four record sets and compares the counts with remembered ones. An observer
 * on each record set raises its source's count, which unsaved() checks against the count last
 * marked as kept. For a receipt entry all four counts are remembered together with digests of the
 * content, and the digests decide once the counts differ.
 */
#include "window/InputChanges.h"

#include "ado/XmlWriter.h"
#include "widgets/DataControl.h"

#include <QCryptographicHash>

namespace window {

InputChanges::InputChanges(const std::array<widgets::DataControl*, 4>& sources, QObject* parent)
    : QObject(parent) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Tracked& tracked = tracked_[i];
        tracked.source = sources[i];
        follow(tracked);
        // Raising the count and keeping it at once leaves nothing unsaved, yet makes
        // enteredUnchanged() compare contents.
        connect(sources[i], &widgets::DataControl::recordsetPlaced, this, [this, i] {
            Tracked& placed = tracked_[i];
            stopFollowing(placed);
            follow(placed);
            ++placed.changes;
            placed.keptAt = placed.changes;
        });
    }
}

InputChanges::~InputChanges() {
    // The record sets may outlive the window (a component may hold them).
    for (Tracked& tracked : tracked_)
        stopFollowing(tracked);
}

void InputChanges::follow(Tracked& tracked) {
    tracked.recordset = tracked.source->Recordset();
    if (!tracked.recordset)
        return;
    // The observer refers to an element of `tracked_`, so it must be removed before this object
    // goes.
    tracked.observer =
        tracked.recordset->addObserver([&tracked](const ado::RecordsetChange& change) {
            if (change.kind != ado::RecordsetChange::Kind::Cursor)
                ++tracked.changes;
        });
}

void InputChanges::stopFollowing(Tracked& tracked) {
    // The old record set is held here because the source may already show another.
    if (tracked.recordset && tracked.observer >= 0)
        tracked.recordset->removeObserver(tracked.observer);
    tracked.recordset.reset();
    tracked.observer = -1;
}

bool InputChanges::unsaved() const {
    // Counts only rise: a value typed and typed back gives 2 against 0, still unsaved.
    for (const Tracked& tracked : tracked_)
        if (tracked.changes != tracked.keptAt)
            return true;
    return false;
}

void InputChanges::markKept(int position) {
    // A position outside 0 to 3 throws, negative ones included.
    Tracked& tracked = tracked_.at(std::size_t(position));
    tracked.keptAt = tracked.changes;
}

void InputChanges::markAllKept() {
    for (int i = 0; i < 4; ++i)
        markKept(i);
}

void InputChanges::markEntered(const QStringList& receiptNumbers) {
    enteredAt_ = changeCounts();
    enteredContent_ = contentDigests();
    enteredNumbers_ = receiptNumbers;
}

void InputChanges::clearEntered() {
    enteredAt_.reset();
    enteredContent_.reset();
    enteredNumbers_.clear();
}

std::optional<QStringList> InputChanges::enteredUnchanged() const {
    if (!enteredAt_)
        return std::nullopt;
    // Equal counts spare writing and hashing all four record sets.
    if (*enteredAt_ == changeCounts())
        return enteredNumbers_;
    // Something happened since: unchanged still when the record sets hold what was entered.
    if (!enteredContent_ || contentDigests() != enteredContent_)
        return std::nullopt;
    return enteredNumbers_;
}

std::array<std::uint64_t, 4> InputChanges::changeCounts() const {
    std::array<std::uint64_t, 4> counts{};
    for (std::size_t i = 0; i < tracked_.size(); ++i)
        counts[i] = tracked_[i].changes;
    return counts;
}

std::optional<std::array<QByteArray, 4>> InputChanges::contentDigests() const {
    std::array<QByteArray, 4> digests;
    try {
        // A source without a record set keeps an empty digest, so losing or gaining one counts as
        // a change.
        for (std::size_t i = 0; i < tracked_.size(); ++i)
            if (const auto recordset = tracked_[i].source->Recordset())
                digests[i] =
                    QCryptographicHash::hash(ado::writeXml(*recordset), QCryptographicHash::Sha256);
    } catch (...) {
        return std::nullopt;
    }
    return digests;
}

} // namespace window
