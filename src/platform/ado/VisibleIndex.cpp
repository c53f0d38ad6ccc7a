#include "ado/VisibleIndex.h"

namespace ado {

namespace {
std::size_t lowBit(std::size_t i) {
    return i & (~i + 1);
}
} // namespace

void VisibleIndex::assignAllVisible(std::size_t rows) {
    identity_ = true;
    size_ = rows;
    tree_.clear();
    // A tree that was much larger gives its nodes back.
    if (tree_.capacity() > 1024)
        tree_.shrink_to_fit();
}

void VisibleIndex::finishBuild() {
    // A rebuild after many rows were dropped gives their nodes back.
    if (tree_.capacity() > 2 * tree_.size())
        tree_.shrink_to_fit();
    const std::size_t n = size();
    for (std::size_t i = 1; i <= n; ++i) {
        const std::size_t parent = i + lowBit(i);
        if (parent <= n)
            tree_[parent] += tree_[i];
    }
}

void VisibleIndex::buildTree() {
    // Every row visible: node i counts the lowBit(i) rows it covers.
    tree_.resize(size_ + 1);
    tree_[0] = 0;
    for (std::size_t i = 1; i <= size_; ++i)
        tree_[i] = std::uint32_t(lowBit(i));
    identity_ = false;
}

void VisibleIndex::push(bool visible) {
    if (identity_ && visible) {
        ++size_;
        return;
    }
    if (identity_)
        buildTree();
    const std::size_t i = size() + 1;
    // The new node covers (i - lowBit(i), i]: its own flag plus the rows before it in that range.
    const std::uint32_t covered = treeRank(i - 1) - treeRank(i - lowBit(i));
    tree_.push_back(covered + (visible ? 1 : 0));
    ++size_;
}

void VisibleIndex::hide(std::size_t row) {
    if (identity_)
        buildTree();
    add(row, -1);
}

void VisibleIndex::add(std::size_t row, std::int32_t delta) {
    for (std::size_t i = row + 1; i < tree_.size(); i += lowBit(i))
        tree_[i] = std::uint32_t(std::int64_t(tree_[i]) + delta);
}

std::uint32_t VisibleIndex::treeRank(std::size_t row) const {
    std::uint32_t sum = 0;
    for (std::size_t i = row; i > 0; i -= lowBit(i))
        sum += tree_[i];
    return sum;
}

std::size_t VisibleIndex::treeSelect(std::uint32_t index) const {
    const std::size_t n = size();
    std::size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    std::size_t pos = 0;
    std::uint32_t remaining = index + 1;
    for (; step > 0; step /= 2) {
        if (pos + step <= n && tree_[pos + step] < remaining) {
            pos += step;
            remaining -= tree_[pos];
        }
    }
    return pos; // 1-based pos + 1 is the row; as 0-based that is pos
}

} // namespace ado
