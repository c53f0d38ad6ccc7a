#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ado {

// Which physical rows are visible, as a Fenwick tree of 0/1 counts: the visible index of a row
// (rank) and the physical row of a visible index (select) in O(log n), a row hidden or appended
// in O(log n). Lets a record set with many deleted rows keep positional access and moves cheap
// without ever renumbering its rows.
class VisibleIndex {
public:
    // Rebuilds from the physical rows, in O(n).
    template <class Rows, class Pred> void assign(const Rows& rows, Pred isVisible) {
        tree_.assign(rows.size() + 1, 0);
        for (std::size_t i = 0; i < rows.size(); ++i)
            tree_[i + 1] = isVisible(rows[i]) ? 1 : 0;
        finishBuild();
    }
    void clear() { tree_.assign(1, 0); }

    std::size_t size() const { return tree_.size() - 1; } // physical rows
    void push(bool visible);                              // appends a physical row
    void hide(std::size_t row);                           // a visible row becomes invisible

    // Visible rows among the physical rows [0, row).
    std::uint32_t rank(std::size_t row) const;
    // The physical row of the visible row `index` (0-based); index must be below the count.
    std::size_t select(std::uint32_t index) const;

private:
    void finishBuild();
    void add(std::size_t row, std::int32_t delta);

    std::vector<std::uint32_t> tree_ = std::vector<std::uint32_t>(1, 0); // 1-based
};

} // namespace ado
