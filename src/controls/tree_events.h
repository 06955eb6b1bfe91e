// What the tree model tells the outside: events for its parent page (the messages a tree
// control sends its parent window) and change notices for the view that draws it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace dh::controls {

// A stable item id. Ids are never reused while the model lives, so a stale id finds no
// item. 0 is no item; as a parent it means the top level.
using TreeItem = std::uint64_t;
inline constexpr TreeItem kNoItem = 0;
inline constexpr TreeItem kTreeTop = 0;

// Hit-test flags of a point in the tree, as the view reports them to the model.
inline constexpr std::uint32_t kHitNowhere = 0x01;
inline constexpr std::uint32_t kHitOnIcon = 0x02;
inline constexpr std::uint32_t kHitOnLabel = 0x04;
inline constexpr std::uint32_t kHitOnIndent = 0x08;
inline constexpr std::uint32_t kHitOnButton = 0x10;
inline constexpr std::uint32_t kHitOnRight = 0x20;
inline constexpr std::uint32_t kHitOnStateIcon = 0x40;  // the check box

// The message number of the label click (user base 0x400 plus 117), for views and logs that
// show it; the model delivers it as TreeEventKind::ItemClicked.
inline constexpr std::uint32_t WM_TREE_ITEM_CLICKED = 1141;

enum class TreeEventKind {
    // WM_TREE_ITEM_CLICKED: a left click on an item's label. value = the hit-test flags,
    // always kHitOnLabel (4).
    ItemClicked,
    // "WM_XHTMLTREE_CHECKBOX_CLICKED": after every SetCheck that reached an item.
    // value = the new check flag (0 or 1).
    CheckboxClicked,
    // "WM_XHTMLTREE_ITEM_EXPANDED": the item's recorded expanded flag changed.
    // value = the new flag (0 or 1).
    ItemExpanded,
    // "WM_XHTMLTREE_DISPLAY_TOOLTIP": a tip is about to show for item; a nonzero answer
    // suppresses it. value = 0.
    DisplayTooltip,
    // "WM_XHTMLTREE_INIT_TOOLTIP": the view has (re)built its tooltip tools. item 0, value 0.
    InitTooltip,
    // The tree is about to expand or collapse item (value 2 expand, 1 collapse); a nonzero
    // answer refuses. Sent for every user action, and for a programmatic Expand only until
    // the item has once been expanded. The results page fills a folder's level here.
    ItemExpanding,
    // A double click on item (value = hit-test flags); a nonzero answer keeps the tree from
    // expanding or collapsing the item afterwards.
    DoubleClicked,
    // A key the model passed on to the default tree handling (value = TreeKey as integer).
    KeyDown,
    // The selected item changed to item (0: none).
    SelectionChanged,
};

// The registered name of an event that has one ("WM_XHTMLTREE_..."); empty otherwise.
std::string_view registeredMessageName(TreeEventKind kind);

struct TreeEvent {
    TreeEventKind kind;
    TreeItem item = kNoItem;
    std::int64_t value = 0;

    bool operator==(const TreeEvent&) const = default;
};

// The tree's parent page. Events are delivered synchronously, like sent messages, on the
// thread that called the model; a handler may call the model again (fill a level, delete a
// placeholder). The return value is the handler's answer; 0 when it does not care.
class TreeObserver {
public:
    virtual ~TreeObserver() = default;
    virtual std::int64_t onTreeEvent(const TreeEvent& event) = 0;
};

// Records every event; answers each with `answer` (0 when not set). For tests and tools.
class RecordingTreeObserver final : public TreeObserver {
public:
    std::int64_t onTreeEvent(const TreeEvent& event) override {
        events_.push_back(event);
        return answer ? answer(event) : 0;
    }
    const std::vector<TreeEvent>& events() const { return events_; }
    std::vector<TreeEvent> eventsOf(TreeEventKind kind) const {
        std::vector<TreeEvent> out;
        for (const auto& e : events_)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    void clear() { events_.clear(); }

    std::function<std::int64_t(const TreeEvent&)> answer;

private:
    std::vector<TreeEvent> events_;
};

// Change notices for the view (a Qt item model adapter keeps its rows in step with these).
// Rows are 0-based positions among the parent's children. All default to nothing.
class TreeChangeListener {
public:
    virtual ~TreeChangeListener() = default;
    virtual void beforeInsert(TreeItem /*parent*/, std::size_t /*row*/) {}
    virtual void afterInsert(TreeItem /*item*/) {}
    // item and its whole subtree are about to go.
    virtual void beforeRemove(TreeItem /*parent*/, std::size_t /*row*/, TreeItem /*item*/) {}
    virtual void afterRemove(TreeItem /*parent*/) {}
    virtual void beforeReset() {}
    virtual void afterReset() {}
    // Text, images, text colour or item data of one item changed.
    virtual void itemChanged(TreeItem /*item*/) {}
    // Check states (and so state images) of possibly many items changed.
    virtual void checksChanged() {}
    // The visible expanded state of item changed.
    virtual void expansionChanged(TreeItem /*item*/) {}
    // The hot or drop-highlighted item changed, or the selection did.
    virtual void highlightChanged() {}
    // The view should scroll item into view and to the left edge (keypad '*').
    virtual void ensureVisible(TreeItem /*item*/) {}
};

}  // namespace dh::controls
