// CXHtmlTree: the tree model of the results and carving pages, with per-item records,
// tri-state smart check boxes, expansion flags and the label-click event. No drawing: the
// Qt view renders it and turns mouse and keys into the calls of the "view input" block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "controls/sibling_list.h"
#include "controls/tree_events.h"

namespace dh::controls {

// A text colour. nullopt in a TextColor is the view's default text colour.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    constexpr bool operator==(const Rgb&) const = default;
};
using TextColor = std::optional<Rgb>;

// Deleted entries are shown in this colour.
inline constexpr Rgb kDeletedEntryColor{255, 0, 0};

// The image index an item gets when images are off.
inline constexpr int kNoImage = -1;

enum class ExpandCode : std::uint32_t {
    Collapse = 0x0001,
    Expand = 0x0002,
    Toggle = 0x0003,
    CollapseReset = 0x8001,  // collapse and remove the children
};

// Keys the view hands to the model, already mapped from its own key codes.
enum class TreeKey { Left, Right, Up, Down, KeypadMultiply, KeypadPlus, KeypadMinus, Other };

// The full form of an insertion; the short form of InsertItem takes the first four.
struct InsertRequest {
    std::u16string text;
    int image = 0;
    int selectedImage = 0;
    TreeItem parent = kTreeTop;          // the new item goes after the parent's last child
    std::optional<std::uint64_t> data;   // the item key; nullopt: none
};

// Threading: the model has no lock and belongs to the user-interface thread. A scan worker
// changes it only through platform::Dispatcher::runAndWait (the parser frame does this), so
// model calls never overlap. Events and change notices run on the calling thread, inside the
// call that caused them.
//
// Texts are UTF-16, as most volumes store names and as SharedState::treeRootText is: a
// name from the disk is shown exactly, odd surrogates included.
//
// Item keys: each item may carry one 64-bit key (the parsers set it to their record's index
// or id). Items without one (the root item, placeholders) answer nullopt.
//
// Left out, as nothing in the program uses them: separators, disabled items, per-item
// notes, fonts and background colours, label editing, find by text.
class CXHtmlTree {
public:
    CXHtmlTree() = default;
    CXHtmlTree(const CXHtmlTree&) = delete;
    CXHtmlTree& operator=(const CXHtmlTree&) = delete;

    void setObserver(TreeObserver* observer) { observer_ = observer; }
    void setChangeListener(TreeChangeListener* listener) { listener_ = listener; }

    // --- options --------------------------------------------------------------------------

    // Removes every item and resets the options: check boxes and tooltips as given, smart
    // check off, select-follows-check on, no hot item. Use-images and read-only keep their
    // values.
    void Initialize(bool checkBoxes, bool tooltips);
    // Turn smart check on before the first insertion (both pages do); the check counts are
    // kept only while it is on.
    void setSmartCheck(bool on) { smartCheck_ = on; }
    void setReadOnly(bool on) { readOnly_ = on; }
    void setSelectFollowsCheck(bool on) { selectFollowsCheck_ = on; }
    void setUseImages(bool on) { useImages_ = on; }
    bool hasCheckBoxes() const { return checkBoxes_; }
    bool hasTooltips() const { return tooltips_; }
    bool smartCheck() const { return smartCheck_; }
    bool readOnly() const { return readOnly_; }
    bool selectFollowsCheck() const { return selectFollowsCheck_; }
    bool useImages() const { return useImages_; }

    // --- items ----------------------------------------------------------------------------

    // Inserts after the parent's last child (kTreeTop: at the top level). New items are
    // unchecked and collapsed. kNoItem when the parent does not exist.
    TreeItem InsertItem(std::u16string_view text, int image, int selectedImage,
                        TreeItem parent = kTreeTop);
    TreeItem InsertItem(const InsertRequest& request);

    // Removes the item and everything below it; false when there is no such item.
    bool DeleteItem(TreeItem item);
    // Removes every item.
    bool DeleteAllItems();

    bool SetItemText(TreeItem item, std::u16string_view text);
    // Empty for kNoItem or an unknown item.
    std::u16string GetItemText(TreeItem item) const;
    // Returns the previous colour (nullopt, the default, for a fresh item or no item).
    TextColor SetItemTextColor(TreeItem item, TextColor color);
    TextColor itemTextColor(TreeItem item) const;
    bool setItemImage(TreeItem item, int image, int selectedImage);
    int itemImage(TreeItem item) const;          // kNoImage for no item
    int itemSelectedImage(TreeItem item) const;  // kNoImage for no item
    bool setItemData(TreeItem item, std::uint64_t key);
    std::optional<std::uint64_t> itemData(TreeItem item) const;

    // --- structure ------------------------------------------------------------------------

    bool contains(TreeItem item) const { return nodes_.contains(item); }
    std::size_t itemCount() const { return nodes_.size(); }
    // The first top-level item (kNoItem when empty).
    TreeItem rootItem() const;
    // kNoItem for a top-level item or no item.
    TreeItem parentItem(TreeItem item) const;
    // First child; kTreeTop gives the first top-level item.
    TreeItem childItem(TreeItem item) const;
    TreeItem lastChildItem(TreeItem item) const;
    TreeItem nextSiblingItem(TreeItem item) const;
    TreeItem previousSiblingItem(TreeItem item) const;
    bool itemHasChildren(TreeItem item) const;
    // Children in order; kTreeTop gives the top level. The reference is valid until the
    // next insertion or deletion; the first call after one gathers the level anew, so code
    // that changes a level while it walks it asks childCount and childAt.
    const std::vector<TreeItem>& children(TreeItem item) const;
    std::size_t childCount(TreeItem item) const;
    // The child in `row`; kNoItem past the end or for no item.
    TreeItem childAt(TreeItem item, std::size_t row) const;
    // Position among the parent's children; 0 for no item.
    std::size_t row(TreeItem item) const;
    // The next / previous item in display order among the expanded levels.
    TreeItem nextVisibleItem(TreeItem item) const;
    TreeItem previousVisibleItem(TreeItem item) const;

    // --- check boxes ----------------------------------------------------------------------

    // Sets the item's check; with smart check on, spreads it to all items below and
    // recounts the ancestors. Ends with the CheckboxClicked event. Nothing when check boxes
    // are off or the item does not exist.
    void SetCheck(TreeItem item, bool checked);
    // False with check boxes off. With smart check and descendants: all of them checked.
    // Otherwise the item's own flag.
    bool GetCheck(TreeItem item) const;
    // The item's own check flag as recorded.
    bool checkFlag(TreeItem item) const;
    // 0 without check boxes or item; else 1 unchecked, 2 checked, 3 partly checked, plus 8
    // for the hot item (the one whose box was just clicked).
    int stateImageIndex(TreeItem item) const;
    std::uint64_t descendantCount(TreeItem item) const;
    std::uint64_t checkedDescendantCount(TreeItem item) const;
    // Checked items in the whole tree.
    std::uint64_t GetCheckedCount() const;

    // --- expansion ------------------------------------------------------------------------

    // For an item with children: updates the recorded expanded flag (ItemExpanded event when
    // it changes), then expands or collapses the visible tree as the code says. False when
    // the visible tree did not change.
    bool Expand(TreeItem item, ExpandCode code);
    // Whether the item's children are shown.
    bool isExpanded(TreeItem item) const;
    // The item's record: its expanded flag and whether it was ever expanded.
    bool recordExpanded(TreeItem item) const;
    bool hasBeenExpanded(TreeItem item) const;
    // Sends a registered event to the observer and returns its answer.
    std::int64_t SendRegisteredMessage(TreeEventKind kind, std::int64_t value, TreeItem item);

    // --- selection ------------------------------------------------------------------------

    TreeItem selectedItem() const { return selected_; }
    // Selects item (kNoItem: none); SelectionChanged when the selection changes.
    bool selectItem(TreeItem item);
    TreeItem dropHighlightItem() const { return dropHighlight_; }
    TreeItem hotItem() const { return hot_; }

    // --- view input -----------------------------------------------------------------------

    // Left button pressed on `item` (kNoItem: on no item) with the view's hit-test flags:
    // the expand button toggles, the check box toggles the check, the item becomes the
    // selected and highlighted one, and a hit exactly on the label sends ItemClicked.
    void leftButtonDown(TreeItem item, std::uint32_t hitFlags);
    // Right button: selects and highlights the item; nothing else.
    void rightButtonDown(TreeItem item);
    // Double click: on an item with children (label, icon, indent or button), inverts the
    // recorded expanded flag; then DoubleClicked; then, unless answered nonzero, expands or
    // collapses the item.
    void doubleClick(TreeItem item, std::uint32_t hitFlags);
    // A character typed: space toggles the selected item's check. True when handled.
    bool keyChar(char16_t ch);
    // A key pressed. True when the model handled it; else the view may scroll or page.
    bool keyDown(TreeKey key);
    // The pointer left the hot check box.
    void clearHotItem();
    // The view has built its tooltip tools.
    void tooltipsReady();
    // The tip text for item when its label is cut off by the view's edge; nullopt for no
    // tip (no item, label fully shown, tooltips off, or the observer refused).
    std::optional<std::u16string> tooltipText(TreeItem item, bool labelCutOff);

    // Keypad '*' expands at most this many items: a tree filled lazily from damaged records
    // could otherwise grow without end while it is being expanded.
    static constexpr std::size_t kExpandAllLimit = 1'000'000;
    // Tooltips show at most this many characters of an item's text.
    static constexpr std::size_t kTooltipLength = 78;

private:
    struct Node {
        TreeItem parent = kTreeTop;
        std::size_t slot = 0;  // in the parent's SiblingList
        SiblingList children;
        std::u16string text;
        int image = 0;
        int selectedImage = 0;
        std::optional<std::uint64_t> data;
        TextColor color;
        bool checked = false;
        bool expanded = false;         // the record's flag
        bool hasBeenExpanded = false;  // the record's flag
        bool shownExpanded = false;    // children visible
        bool expandedOnce = false;     // a programmatic expand has notified once
        std::uint64_t descendants = 0;
        std::uint64_t checkedDescendants = 0;
    };

    Node* find(TreeItem item);
    const Node* find(TreeItem item) const;
    SiblingList& childList(TreeItem parent);
    const SiblingList* siblingsOf(TreeItem parent) const;
    void updateAncestors(TreeItem from, std::int64_t deltaDescendants, std::int64_t deltaChecked);
    void removeSubtree(TreeItem item);
    bool setShownExpanded(TreeItem item, ExpandCode code, bool byUser);
    void expandAllBelow(TreeItem item);
    std::int64_t send(TreeEventKind kind, TreeItem item, std::int64_t value);
    void resetItems();

    std::unordered_map<TreeItem, Node> nodes_;
    SiblingList topLevel_;
    TreeItem nextId_ = 1;
    TreeItem selected_ = kNoItem;
    TreeItem dropHighlight_ = kNoItem;
    TreeItem hot_ = kNoItem;

    bool checkBoxes_ = false;
    bool tooltips_ = false;
    bool smartCheck_ = false;
    bool readOnly_ = false;
    bool selectFollowsCheck_ = true;
    bool useImages_ = true;

    TreeObserver* observer_ = nullptr;
    TreeChangeListener* listener_ = nullptr;
};

}  // namespace dh::controls
