// SiblingList: the children of one tree item, in order. A child is removed at the same cost
// wherever it stands: it leaves a gap that a Fenwick tree of live counts steps over, and the
// gaps are closed once they outnumber the children, which spread over the removals that made
// them is constant per removal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "controls/tree_events.h"

namespace dh::controls {

class SiblingList {
public:
    std::size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }

    // Appends a child; returns its slot, which names it until the next compaction.
    std::size_t append(TreeItem item);
    // Removes the child in `slot`. True when the gaps were closed: each child's slot is then
    // its row.
    bool remove(std::size_t slot);
    void clear();

    // The row of the child in `slot` (how many children come before it).
    std::size_t rowOf(std::size_t slot) const;
    // The child in `row`; kNoItem past the end.
    TreeItem at(std::size_t row) const;
    TreeItem front() const { return at(0); }
    TreeItem back() const { return live_ == 0 ? kNoItem : at(live_ - 1); }

    // The children in order; valid until the next change. The first call after a change
    // gathers them anew.
    const std::vector<TreeItem>& items() const;

    // Gaps are closed when there are more of them than children, and at least this many.
    static constexpr std::size_t kMinimumGapsToClose = 32;

private:
    std::size_t prefix(std::size_t slotCount) const;  // live children in slots [0, slotCount)
    void add(std::size_t slot, std::int64_t delta);
    void compact();

    std::vector<TreeItem> slots_;          // kNoItem where a child was removed
    std::vector<std::uint32_t> counts_;    // Fenwick tree over slots_: counts_[i - 1] for node i
    std::size_t live_ = 0;
    mutable std::vector<TreeItem> items_;
    mutable bool itemsCurrent_ = true;
};

}  // namespace dh::controls
