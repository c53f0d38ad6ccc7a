#pragma once

#include "com/Export.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ado {

// Which physical rows are visible, as a Fenwick tree of 0/1 counts: the visible index of a row
// (rank) and the physical row of a visible index (select) in O(log n), a row hidden or appended
// in O(log n). Lets a record set with many deleted rows keep positional access and moves cheap
// without ever renumbering its rows.
//
// While every row is visible (a file just read, rows just loaded) the index is the identity and
// holds no tree: building one for a million rows costs more than the load's other bookkeeping.
// The tree is built the first time a row is hidden or an invisible one appended.
class PLATFORM_EXPORT VisibleIndex {
public:
    // Rebuilds from the physical rows, in O(n).
    template <class Rows, class Pred> void assign(const Rows& rows, Pred isVisible) {
        // isVisible is asked once per row: a caller may count as it goes.
        std::size_t firstHidden = 0;
        while (firstHidden < rows.size() && isVisible(rows[firstHidden]))
            ++firstHidden;
        if (firstHidden == rows.size())
            return assignAllVisible(rows.size());
        tree_.assign(rows.size() + 1, 0);
        for (std::size_t i = 0; i < firstHidden; ++i)
            tree_[i + 1] = 1;
        for (std::size_t i = firstHidden + 1; i < rows.size(); ++i)
            tree_[i + 1] = isVisible(rows[i]) ? 1 : 0;
        identity_ = false;
        size_ = rows.size();
        finishBuild();
    }
    // That many physical rows, every one of them visible.
    void assignAllVisible(std::size_t rows);
    void clear() { assignAllVisible(0); }

    std::size_t size() const { return size_; } // physical rows
    void push(bool visible);                   // appends a physical row
    void hide(std::size_t row);                // a visible row becomes invisible

    // Visible rows among the physical rows [0, row).
    std::uint32_t rank(std::size_t row) const {
        return identity_ ? std::uint32_t(row) : treeRank(row);
    }
    // The physical row of the visible row `index` (0-based); index must be below the count.
    std::size_t select(std::uint32_t index) const { return identity_ ? index : treeSelect(index); }

private:
    void finishBuild();
    // The tree of the identity, for a row about to be hidden.
    void buildTree();
    void add(std::size_t row, std::int32_t delta);
    std::uint32_t treeRank(std::size_t row) const;
    std::size_t treeSelect(std::uint32_t index) const;

    bool identity_ = true;
    std::size_t size_ = 0;
    std::vector<std::uint32_t> tree_; // 1-based, size_ + 1 nodes unless identity_
};

} // namespace ado
