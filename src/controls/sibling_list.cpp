// SiblingList: slots with gaps, a Fenwick tree of live counts, compaction.
#include "controls/sibling_list.h"

namespace dh::controls {

namespace {
std::size_t lowBit(std::size_t i) { return i & (~i + 1); }
}  // namespace

std::size_t SiblingList::prefix(std::size_t slotCount) const {
    std::size_t sum = 0;
    for (std::size_t i = slotCount; i > 0; i -= lowBit(i)) sum += counts_[i - 1];
    return sum;
}

void SiblingList::add(std::size_t slot, std::int64_t delta) {
    for (std::size_t i = slot + 1; i <= counts_.size(); i += lowBit(i))
        counts_[i - 1] = static_cast<std::uint32_t>(static_cast<std::int64_t>(counts_[i - 1]) + delta);
}

std::size_t SiblingList::append(TreeItem item) {
    const std::size_t slot = slots_.size();
    slots_.push_back(item);
    // Node i of the Fenwick tree covers slots (i - lowBit(i), i]: the new one, and the live
    // children of the slots before it in its range.
    const std::size_t i = slot + 1;
    counts_.push_back(static_cast<std::uint32_t>(1 + prefix(i - 1) - prefix(i - lowBit(i))));
    ++live_;
    itemsCurrent_ = false;
    return slot;
}

bool SiblingList::remove(std::size_t slot) {
    if (slot >= slots_.size() || slots_[slot] == kNoItem) return false;
    slots_[slot] = kNoItem;
    add(slot, -1);
    --live_;
    itemsCurrent_ = false;
    const std::size_t gaps = slots_.size() - live_;
    if (gaps < kMinimumGapsToClose || gaps <= live_) return false;
    compact();
    return true;
}

void SiblingList::compact() {
    std::vector<TreeItem> kept;
    kept.reserve(live_);
    for (const TreeItem t : slots_)
        if (t != kNoItem) kept.push_back(t);
    slots_ = std::move(kept);
    counts_.assign(slots_.size(), 0);
    // Every slot holds one child now: node i counts its whole range.
    for (std::size_t i = 1; i <= counts_.size(); ++i) counts_[i - 1] = static_cast<std::uint32_t>(lowBit(i));
    itemsCurrent_ = false;
}

void SiblingList::clear() {
    slots_.clear();
    counts_.clear();
    live_ = 0;
    items_.clear();
    itemsCurrent_ = true;
}

std::size_t SiblingList::rowOf(std::size_t slot) const { return prefix(slot); }

TreeItem SiblingList::at(std::size_t row) const {
    if (row >= live_) return kNoItem;
    // The largest slot count whose prefix holds at most `row` children: the child is in the
    // slot right after it.
    std::size_t position = 0;
    std::size_t remaining = row;
    std::size_t step = 1;
    while (step * 2 <= counts_.size()) step *= 2;
    for (; step > 0; step /= 2) {
        const std::size_t next = position + step;
        if (next <= counts_.size() && counts_[next - 1] <= remaining) {
            position = next;
            remaining -= counts_[next - 1];
        }
    }
    return slots_[position];
}

const std::vector<TreeItem>& SiblingList::items() const {
    if (!itemsCurrent_) {
        items_.clear();
        items_.reserve(live_);
        for (const TreeItem t : slots_)
            if (t != kNoItem) items_.push_back(t);
        itemsCurrent_ = true;
    }
    return items_;
}

}  // namespace dh::controls
