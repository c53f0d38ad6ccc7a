#pragma once

#include "ado/Recordset.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace widgets {
class DataControl;
}

namespace window {

// Follows the four input data sources: whether their record sets hold changes that no save,
// load, rebuild or entry has taken yet, and whether they are still as a receipt entry left them.
// Any change of values or rows counts, and so does placing another record set; a record set just
// placed counts as kept (it was read from a file or built by the receipt component).
class InputChanges : public QObject {
    Q_OBJECT

public:
    explicit InputChanges(const std::array<widgets::DataControl*, 4>& sources,
                          QObject* parent = nullptr);
    ~InputChanges() override;

    // Whether any of the four holds changes not yet kept.
    bool unsaved() const;
    // The data source at `position` (0 to 3) was saved or loaded: its changes are kept.
    void markKept(int position);
    // An entry took the four record sets as they stand (its result had rows).
    void markAllKept();

    // An entry returned entered receipts (their numbers, possibly none known): entering the four
    // record sets again unchanged would enter them again. What they held is kept as a digest, so
    // that changes taken back (typed back, or undone) still count as unchanged.
    void markEntered(const QStringList& receiptNumbers);
    void clearEntered();
    // The numbers of the last entered receipts while the four are unchanged since; none otherwise.
    std::optional<QStringList> enteredUnchanged() const;

private:
    struct Tracked {
        widgets::DataControl* source = nullptr;
        std::shared_ptr<ado::Recordset> recordset;
        ado::Recordset::ObserverId observer = -1;
        std::uint64_t changes = 0;
        std::uint64_t keptAt = 0;
    };
    void follow(Tracked& tracked);
    void stopFollowing(Tracked& tracked);
    std::array<std::uint64_t, 4> changeCounts() const;
    // A digest of the four record sets' saved form; none when one cannot be written.
    std::optional<std::array<QByteArray, 4>> contentDigests() const;

    std::array<Tracked, 4> tracked_;
    std::optional<std::array<std::uint64_t, 4>> enteredAt_;
    std::optional<std::array<QByteArray, 4>> enteredContent_;
    QStringList enteredNumbers_;
};

} // namespace window
