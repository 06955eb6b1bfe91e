// CXHtmlTree: items, smart check counts, expansion and the view's input as model calls.
#include "controls/xhtml_tree.h"

#include <algorithm>

namespace dh::controls {
namespace {

// Gives children() something to return by reference when the item is unknown.
const std::vector<TreeItem> kNoChildren;

// 1 unchecked, 2 checked, 3 partly checked, before the hot bit.
int baseStateImage(bool smart, bool checked, std::uint64_t descendants, std::uint64_t checkedDescendants) {
    // The counts decide only for an item that has descendants: with 5 of them, 0 checked gives 1,
    // 5 checked gives 2 and 2 checked gives 3. A leaf, or any item outside smart mode, shows its
    // own flag.
    if (smart && descendants > 0) {
        if (checkedDescendants == 0) return 1;
        return checkedDescendants == descendants ? 2 : 3;
    }
    return checked ? 2 : 1;
}

// Adds a signed change to an unsigned count, stopping at zero on the way down and at the ceiling
// on the way up: 3 with -5 gives 0, and 8 with +5 under a ceiling of 10 gives 10.
std::uint64_t addClamped(std::uint64_t value, std::int64_t delta, std::uint64_t ceiling) {
    if (delta < 0) {
        // Negating in two steps keeps the lowest int64 value from overflowing; for -5 it computes
        // 4 and then 5.
        const auto down = static_cast<std::uint64_t>(-(delta + 1)) + 1;
        return down >= value ? 0 : value - down;
    }
    const auto up = static_cast<std::uint64_t>(delta);
    // The min keeps the unsigned subtraction from wrapping when the value already exceeds the
    // ceiling: 12 under a ceiling of 10 leaves no room, so the result is 10. Comparing against the
    // room left also avoids overflow in value + up.
    return up >= ceiling - std::min(value, ceiling) ? ceiling : value + up;
}

}  // namespace

// Kinds without a registered name give an empty view. The others point at string literals, so the
// result outlives any tree.
std::string_view registeredMessageName(TreeEventKind kind) {
    switch (kind) {
    case TreeEventKind::CheckboxClicked: return "WM_XHTMLTREE_CHECKBOX_CLICKED";
    case TreeEventKind::ItemExpanded: return "WM_XHTMLTREE_ITEM_EXPANDED";
    case TreeEventKind::DisplayTooltip: return "WM_XHTMLTREE_DISPLAY_TOOLTIP";
    case TreeEventKind::InitTooltip: return "WM_XHTMLTREE_INIT_TOOLTIP";
    default: return {};
    }
}

// --- lookups ------------------------------------------------------------------------------

CXHtmlTree::Node* CXHtmlTree::find(TreeItem item) {
    // Null means the item does not exist. An observer may delete items while it handles an event,
    // so code that goes on after send() must look the node up again instead of keeping the old
    // pointer.
    const auto it = nodes_.find(item);
    return it == nodes_.end() ? nullptr : &it->second;
}

const CXHtmlTree::Node* CXHtmlTree::find(TreeItem item) const {
    const auto it = nodes_.find(item);
    return it == nodes_.end() ? nullptr : &it->second;
}

SiblingList& CXHtmlTree::childList(TreeItem parent) {
    // An unknown parent makes at() throw, so callers must know that it exists: InsertItem checks
    // first, and the removal code takes the parent from a live node.
    return parent == kTreeTop ? topLevel_ : nodes_.at(parent).children;
}

// Takes a parent and gives the list of its children, with kTreeTop standing for the top level.
// Unlike childList it answers an unknown parent with null, which the read-only queries turn into
// an empty result.
const SiblingList* CXHtmlTree::siblingsOf(TreeItem parent) const {
    if (parent == kTreeTop) return &topLevel_;
    const Node* n = find(parent);
    return n ? &n->children : nullptr;
}

std::int64_t CXHtmlTree::send(TreeEventKind kind, TreeItem item, std::int64_t value) {
    // With no observer the answer is 0. Callers that ask for permission read any other value as a
    // refusal, so a tree nobody watches goes ahead with its default behaviour.
    return observer_ ? observer_->onTreeEvent(TreeEvent{kind, item, value}) : 0;
}

// --- options ------------------------------------------------------------------------------

void CXHtmlTree::Initialize(bool checkBoxes, bool tooltips) {
    // The items go first, so the reset notices and a possible SelectionChanged still go out under
    // the old options. The checksChanged at the end tells the listener that the check images must
    // be read again.
    resetItems();
    checkBoxes_ = checkBoxes;
    tooltips_ = tooltips;
    // Each call switches smart mode off, so a caller that wants smart counts must turn it on
    // afterwards.
    smartCheck_ = false;
    selectFollowsCheck_ = true;
    hot_ = kNoItem;
    if (listener_) listener_->checksChanged();
}

// --- items --------------------------------------------------------------------------------

TreeItem CXHtmlTree::InsertItem(std::u16string_view text, int image, int selectedImage,
                                TreeItem parent) {
    InsertRequest request;
    request.text = std::u16string{text};
    request.image = image;
    request.selectedImage = selectedImage;
    request.parent = parent;
    return InsertItem(request);
}

TreeItem CXHtmlTree::InsertItem(const InsertRequest& request) {
    // An unknown parent is refused before an id is used up or the listener hears anything, so a
    // failed insertion leaves no trace.
    if (request.parent != kTreeTop && !find(request.parent)) return kNoItem;
    // Ids only count up here and a reset does not rewind them, so the id of a deleted item finds
    // nothing instead of a newer item.
    const TreeItem id = nextId_++;
    SiblingList& siblings = childList(request.parent);
    const std::size_t newRow = siblings.size();
    // The listener hears of the new row while the tree still has its old shape; afterInsert
    // follows once the node and the ancestors' counts are in place.
    if (listener_) listener_->beforeInsert(request.parent, newRow);

    Node node;
    node.parent = request.parent;
    node.text = request.text;
    // With images off the requested indexes are dropped, not remembered, so the item holds
    // kNoImage even if images are used later.
    node.image = useImages_ ? request.image : kNoImage;
    node.selectedImage = useImages_ ? request.selectedImage : kNoImage;
    node.data = request.data;
    // The slot is a place in the sibling list's storage, not a row: removals can leave gaps, and
    // rowOf() turns a slot into the current row.
    node.slot = siblings.append(id);
    nodes_.emplace(id, std::move(node));

    // A new item is unchecked: the ancestors gain a descendant and no checked one, which
    // turns a fully checked ancestor partly checked.
    updateAncestors(request.parent, 1, 0);
    if (listener_) listener_->afterInsert(id);
    return id;
}

void CXHtmlTree::updateAncestors(TreeItem from, std::int64_t deltaDescendants,
                                 std::int64_t deltaChecked) {
    // Walks from the given parent to the top, carrying in d how many checked descendants the next
    // ancestor gains or loses. Say R holds only F, F holds two files, and all are checked. Adding
    // an unchecked file to F leaves F at 2 of 3, so F loses its flag and d becomes -1; R goes from
    // 3 of 3 to 2 of 4 and loses its flag too.
    bool imagesChanged = false;
    std::int64_t d = deltaChecked;
    for (TreeItem a = from; a != kTreeTop;) {
        Node& n = nodes_.at(a);
        const int before = baseStateImage(smartCheck_, n.checked, n.descendants, n.checkedDescendants);
        // This count must change first because it is the ceiling for the checked count below. It
        // is kept in both modes, while the checked count moves only in smart mode.
        n.descendants = addClamped(n.descendants, deltaDescendants, UINT64_MAX);
        if (smartCheck_) {
            n.checkedDescendants = addClamped(n.checkedDescendants, d, n.descendants);
            // An item that lost its last descendant shows its own flag again; it keeps the
            // flag it had rather than counting "0 of 0" as all checked.
            if (n.descendants > 0) {
                const bool all = n.checkedDescendants == n.descendants;
                if (all != n.checked) {
                    // An item's count leaves out the item itself, so its own flip is added only
                    // after its count is done and reaches just the ancestors above it.
                    d += all ? 1 : -1;
                    n.checked = all;
                }
            }
        }
        imagesChanged |= before != baseStateImage(smartCheck_, n.checked, n.descendants, n.checkedDescendants);
        a = n.parent;
    }
    // One notice covers the whole walk, and none is sent when no ancestor's image changed.
    if (imagesChanged && listener_) listener_->checksChanged();
}

bool CXHtmlTree::DeleteItem(TreeItem item) {
    const Node* node = find(item);
    if (!node) return false;
    // Parent and row are read now because the node is gone after removeSubtree.
    const TreeItem parent = node->parent;
    const std::size_t oldRow = childList(parent).rowOf(node->slot);
    if (listener_) listener_->beforeRemove(parent, oldRow, item);

    // True when the selected item is the deleted one or lies below it. This has to be settled
    // before the removal, since the climb needs the parent links.
    const bool selectionGoes = [&] {
        for (TreeItem s = selected_; s != kTreeTop; s = nodes_.at(s).parent)
            if (s == item) return true;
        return false;
    }();
    removeSubtree(item);

    if (selectionGoes) {
        // The caret moves to a neighbour that still exists: the next sibling, else the
        // previous one, else the parent.
        const SiblingList& siblings = childList(parent);
        // Once the item is out of the list, its old row names the following sibling. Deleting row
        // 1 of 4 selects the former row 2; deleting row 3 of 4 selects row 2; deleting an only
        // child selects the parent.
        TreeItem next = parent;
        if (oldRow < siblings.size()) next = siblings.at(oldRow);
        else if (oldRow > 0 && !siblings.empty()) next = siblings.at(oldRow - 1);
        // The old id no longer exists, so it is dropped before the new choice is made. If no
        // top-level item remains, next is kTreeTop and the selection stays empty without an event.
        selected_ = kNoItem;
        selectItem(next);
    }
    return true;
}

void CXHtmlTree::removeSubtree(TreeItem item) {
    // The loop below erases this node, so its parent and slot are copied out and the reference
    // must not be used after that.
    Node& top = nodes_.at(item);
    const TreeItem parent = top.parent;
    const std::size_t oldSlot = top.slot;

    // Walk without recursion: a tree filled from damaged records can be deep.
    std::uint64_t removed = 0;
    std::uint64_t removedChecked = 0;
    std::vector<TreeItem> pending{item};
    while (!pending.empty()) {
        const TreeItem t = pending.back();
        pending.pop_back();
        auto it = nodes_.find(t);
        if (it == nodes_.end()) continue;
        // This list lives inside the node, so the children have to be queued before the node is
        // erased.
        const std::vector<TreeItem>& below = it->second.children.items();
        pending.insert(pending.end(), below.begin(), below.end());
        ++removed;
        // The removed item's own flag counts as well, because its ancestors included it in their
        // totals.
        if (it->second.checked) ++removedChecked;
        // Hot item and drop highlight must not keep a dead id. The selection is left to
        // DeleteItem, which moves it to a neighbour.
        if (hot_ == t) hot_ = kNoItem;
        if (dropHighlight_ == t) dropHighlight_ = kNoItem;
        nodes_.erase(it);
    }

    SiblingList& siblings = childList(parent);
    // As long as remove() returns false the other siblings keep their slots and nothing needs
    // renumbering.
    if (siblings.remove(oldSlot)) {
        // The gaps were closed: each sibling's slot is its row now.
        const std::vector<TreeItem>& rest = siblings.items();
        for (std::size_t r = 0; r < rest.size(); ++r) nodes_.at(rest[r]).slot = r;
    }

    // The whole subtree leaves at once, with a running delta like an insertion's: an
    // ancestor whose flag turns because of the removal passes that on to its own ancestors.
    updateAncestors(parent, -static_cast<std::int64_t>(removed),
                    smartCheck_ ? -static_cast<std::int64_t>(removedChecked) : 0);
    if (listener_) listener_->afterRemove(parent);
}

bool CXHtmlTree::DeleteAllItems() {
    resetItems();
    return true;
}

void CXHtmlTree::resetItems() {
    if (listener_) listener_->beforeReset();
    nodes_.clear();
    topLevel_.clear();
    // Remembered before the clearing, so that the observer hears of a lost selection only if there
    // was one. That event comes last, when the tree is empty and the listener has finished its
    // reset.
    const bool hadSelection = selected_ != kNoItem;
    selected_ = kNoItem;
    dropHighlight_ = kNoItem;
    hot_ = kNoItem;
    if (listener_) listener_->afterReset();
    if (hadSelection) send(TreeEventKind::SelectionChanged, kNoItem, 0);
}

bool CXHtmlTree::SetItemText(TreeItem item, std::u16string_view text) {
    Node* n = find(item);
    if (!n) return false;
    n->text = std::u16string{text};
    if (listener_) listener_->itemChanged(item);
    return true;
}

std::u16string CXHtmlTree::GetItemText(TreeItem item) const {
    const Node* n = find(item);
    return n ? n->text : std::u16string{};
}

TextColor CXHtmlTree::SetItemTextColor(TreeItem item, TextColor color) {
    Node* n = find(item);
    // An empty result can mean an unknown item or an item that had no colour set.
    if (!n) return std::nullopt;
    const TextColor previous = n->color;
    n->color = color;
    if (listener_) listener_->itemChanged(item);
    return previous;
}

TextColor CXHtmlTree::itemTextColor(TreeItem item) const {
    const Node* n = find(item);
    return n ? n->color : std::nullopt;
}

bool CXHtmlTree::setItemImage(TreeItem item, int image, int selectedImage) {
    Node* n = find(item);
    if (!n) return false;
    // As on insertion, kNoImage is stored while images are off; the call still succeeds and
    // notifies the listener.
    n->image = useImages_ ? image : kNoImage;
    n->selectedImage = useImages_ ? selectedImage : kNoImage;
    if (listener_) listener_->itemChanged(item);
    return true;
}

int CXHtmlTree::itemImage(TreeItem item) const {
    const Node* n = find(item);
    return n ? n->image : kNoImage;
}

int CXHtmlTree::itemSelectedImage(TreeItem item) const {
    const Node* n = find(item);
    return n ? n->selectedImage : kNoImage;
}

bool CXHtmlTree::setItemData(TreeItem item, std::uint64_t key) {
    Node* n = find(item);
    if (!n) return false;
    n->data = key;
    if (listener_) listener_->itemChanged(item);
    return true;
}

std::optional<std::uint64_t> CXHtmlTree::itemData(TreeItem item) const {
    const Node* n = find(item);
    // An item without data and an unknown item give the same empty answer.
    return n ? n->data : std::nullopt;
}

// --- structure ----------------------------------------------------------------------------

TreeItem CXHtmlTree::rootItem() const { return topLevel_.front(); }

TreeItem CXHtmlTree::parentItem(TreeItem item) const {
    const Node* n = find(item);
    return n ? n->parent : kNoItem;
}

TreeItem CXHtmlTree::childItem(TreeItem item) const {
    const SiblingList* list = siblingsOf(item);
    return list ? list->front() : kNoItem;
}

TreeItem CXHtmlTree::lastChildItem(TreeItem item) const {
    const SiblingList* list = siblingsOf(item);
    return list ? list->back() : kNoItem;
}

TreeItem CXHtmlTree::nextSiblingItem(TreeItem item) const {
    const Node* n = find(item);
    if (!n) return kNoItem;
    // Not null for a live item: insertion demands an existing parent, and a removal takes the
    // whole subtree with it.
    const SiblingList& list = *siblingsOf(n->parent);
    // For the last sibling this asks for the row just past the end, where at() answers kNoItem.
    return list.at(list.rowOf(n->slot) + 1);
}

TreeItem CXHtmlTree::previousSiblingItem(TreeItem item) const {
    const Node* n = find(item);
    if (!n) return kNoItem;
    const SiblingList& list = *siblingsOf(n->parent);
    const std::size_t r = list.rowOf(n->slot);
    // Row 0 is handled apart because r - 1 would wrap around in an unsigned type.
    return r == 0 ? kNoItem : list.at(r - 1);
}

bool CXHtmlTree::itemHasChildren(TreeItem item) const {
    const Node* n = find(item);
    return n && !n->children.empty();
}

const std::vector<TreeItem>& CXHtmlTree::children(TreeItem item) const {
    const SiblingList* list = siblingsOf(item);
    // This refers to the live list, so a caller that inserts or deletes while going through it
    // needs its own copy.
    return list ? list->items() : kNoChildren;
}

std::size_t CXHtmlTree::childCount(TreeItem item) const {
    const SiblingList* list = siblingsOf(item);
    return list ? list->size() : 0;
}

TreeItem CXHtmlTree::childAt(TreeItem item, std::size_t row) const {
    const SiblingList* list = siblingsOf(item);
    return list ? list->at(row) : kNoItem;
}

std::size_t CXHtmlTree::row(TreeItem item) const {
    const Node* n = find(item);
    // An unknown item gives 0, the same as a first row, so existence must be checked separately.
    return n ? siblingsOf(n->parent)->rowOf(n->slot) : 0;
}

TreeItem CXHtmlTree::nextVisibleItem(TreeItem item) const {
    const Node* n = find(item);
    if (!n) return kNoItem;
    // An open item is followed by its first child. Otherwise the loop climbs to the nearest
    // ancestor that has a next sibling: with A open over B and C, and D after A, the item after C
    // is D.
    if (n->shownExpanded && !n->children.empty()) return n->children.front();
    for (TreeItem cur = item; cur != kTreeTop;) {
        const Node& c = nodes_.at(cur);
        const SiblingList& siblings = *siblingsOf(c.parent);
        if (const TreeItem next = siblings.at(siblings.rowOf(c.slot) + 1); next != kNoItem) return next;
        cur = c.parent;
    }
    return kNoItem;
}

TreeItem CXHtmlTree::previousVisibleItem(TreeItem item) const {
    const Node* n = find(item);
    if (!n) return kNoItem;
    const SiblingList& siblings = *siblingsOf(n->parent);
    const std::size_t r = siblings.rowOf(n->slot);
    // Above a first child comes its parent; for the first top-level item that is kTreeTop.
    if (r == 0) return n->parent;
    TreeItem p = siblings.at(r - 1);
    // The row above is the deepest last child of the open previous sibling: with A open over B and
    // C, and D after A, the item before D is C.
    for (const Node* pn = find(p); pn && pn->shownExpanded && !pn->children.empty(); pn = find(p))
        p = pn->children.back();
    return p;
}

// --- check boxes --------------------------------------------------------------------------

void CXHtmlTree::SetCheck(TreeItem item, bool checked) {
    if (!checkBoxes_) return;
    Node* n = find(item);
    if (!n) return;
    const bool old = n->checked;
    n->checked = checked;
    // The change to pass upward includes the item itself. Checking a folder with 2 of 5
    // descendants checked adds 3 + 1 = 4; unchecking one with all 5 checked gives -6. An unchanged
    // flag skips all of this.
    if (smartCheck_ && old != checked) {
        // How many items change state, counted before anything below changes.
        const std::int64_t d =
            checked ? static_cast<std::int64_t>(n->descendants - n->checkedDescendants) + 1
                    : -(static_cast<std::int64_t>(n->checkedDescendants) + 1);
        std::vector<TreeItem> pending{item};
        while (!pending.empty()) {
            Node& c = nodes_.at(pending.back());
            pending.pop_back();
            c.checked = checked;
            // The whole subtree takes one state, so each count becomes all or nothing without
            // adding up from below.
            c.checkedDescendants = checked ? c.descendants : 0;
            const std::vector<TreeItem>& below = c.children.items();
            pending.insert(pending.end(), below.begin(), below.end());
        }
        // Starts at the parent because the item's own counts are already final; ancestors that
        // become fully checked, or stop being so, flip in turn.
        updateAncestors(nodes_.at(item).parent, 0, d);
    }
    // The listener hears only of a real change, but the event below goes out for each call that
    // gets this far, including one that sets the flag to its present value.
    if (old != checked && listener_) listener_->checksChanged();
    send(TreeEventKind::CheckboxClicked, item, checked ? 1 : 0);
}

bool CXHtmlTree::GetCheck(TreeItem item) const {
    if (!checkBoxes_) return false;
    const Node* n = find(item);
    if (!n) return false;
    // A partly checked item counts as unchecked: 2 of 3 gives false here, though stateImageIndex
    // shows it as 3.
    if (smartCheck_ && n->descendants > 0)
        return n->checkedDescendants > 0 && n->checkedDescendants == n->descendants;
    return n->checked;
}

bool CXHtmlTree::checkFlag(TreeItem item) const {
    // The stored flag alone, whatever the counts say and even with check boxes off. Clicks and the
    // space key toggle from this value.
    const Node* n = find(item);
    return n && n->checked;
}

int CXHtmlTree::stateImageIndex(TreeItem item) const {
    if (!checkBoxes_) return 0;
    const Node* n = find(item);
    if (!n) return 0;
    // The hot item has 8 added to its image, so a checked one gives 10 instead of 2.
    return baseStateImage(smartCheck_, n->checked, n->descendants, n->checkedDescendants) +
           (item == hot_ ? 8 : 0);
}

std::uint64_t CXHtmlTree::descendantCount(TreeItem item) const {
    const Node* n = find(item);
    return n ? n->descendants : 0;
}

std::uint64_t CXHtmlTree::checkedDescendantCount(TreeItem item) const {
    // Outside smart mode neither SetCheck nor updateAncestors touches this count, so it says
    // nothing about the flags then.
    const Node* n = find(item);
    return n ? n->checkedDescendants : 0;
}

std::uint64_t CXHtmlTree::GetCheckedCount() const {
    // Goes through the whole tree on each call. Fully checked folders count as well as leaves,
    // partly checked ones do not, and without check boxes the result is 0.
    std::uint64_t count = 0;
    for (const auto& [id, node] : nodes_)
        if (GetCheck(id)) ++count;
    return count;
}

// --- expansion ----------------------------------------------------------------------------

bool CXHtmlTree::Expand(TreeItem item, ExpandCode code) {
    // Two states are kept apart: expanded is the tree's own record, reported by ItemExpanded, and
    // shownExpanded is what the view displays, announced by ItemExpanding. This call changes the
    // record first and then tries the display.
    Node* n = find(item);
    if (!n) return false;
    if (!n->children.empty()) {
        const bool old = n->expanded;
        bool now = old;
        switch (code) {
        case ExpandCode::Collapse:
        case ExpandCode::CollapseReset: now = false; break;
        case ExpandCode::Expand: now = true; break;
        case ExpandCode::Toggle: now = !old; break;
        }
        n->expanded = now;
        if (now) n->hasBeenExpanded = true;
        // The handler may delete the item, so n is not used again; setShownExpanded looks it up by
        // id.
        if (now != old) send(TreeEventKind::ItemExpanded, item, now ? 1 : 0);
    }
    return setShownExpanded(item, code, false);
}

bool CXHtmlTree::setShownExpanded(TreeItem item, ExpandCode code, bool byUser) {
    Node* n = find(item);
    // An item needs at least one child to open, so a handler that fills levels on demand is asked
    // only about items that already have one.
    if (!n || n->children.empty()) return false;
    // Toggle goes by what is shown, not by the record, so after a refused expansion the two can
    // move in opposite directions.
    const bool target = code == ExpandCode::Expand || (code == ExpandCode::Toggle && !n->shownExpanded);
    if (target == n->shownExpanded) {
        // Nothing would change, so the call reports false. CollapseReset goes on even for a closed
        // item, because its children still have to be deleted.
        if (code != ExpandCode::CollapseReset) return false;
    } else if (byUser || !n->expandedOnce) {
        // A programmatic expansion notifies only until the item was once expanded; the
        // first one is where the results page fills a folder's level.
        if (send(TreeEventKind::ItemExpanding, item, target ? 2 : 1) != 0) return false;
        // The handler may have filled the item or deleted it, so the node is fetched anew, and its
        // children are checked again below.
        n = find(item);
        if (!n) return false;
    }
    if (n->children.empty()) return false;
    n->shownExpanded = target;
    if (target) n->expandedOnce = true;
    if (code == ExpandCode::CollapseReset) {
        // Children leave one at a time through DeleteItem, so the listener, the counts and the
        // selection follow each step. The item is looked up each round because a SelectionChanged
        // handler may change the tree in between.
        while (Node* c = find(item)) {
            if (c->children.empty()) break;
            DeleteItem(c->children.back());
        }
        // Clearing this makes the next programmatic expansion send ItemExpanding again, so the
        // level can be refilled.
        if (Node* c = find(item)) c->expandedOnce = false;
    }
    if (!target) {
        // Collapsing hides the selection; it moves up to the collapsed item.
        for (TreeItem s = selected_; s != kTreeTop;) {
            const Node* sn = find(s);
            if (!sn) break;
            // Reached only when the selection lies somewhere below the collapsed item; a selection
            // elsewhere ends at the top and stays.
            if (sn->parent == item) {
                selectItem(item);
                break;
            }
            s = sn->parent;
        }
    }
    if (listener_) listener_->expansionChanged(item);
    return true;
}

bool CXHtmlTree::isExpanded(TreeItem item) const {
    const Node* n = find(item);
    // The shown flag can outlive the last child, so the children are checked too; a child added
    // later then appears in an already open item.
    return n && n->shownExpanded && !n->children.empty();
}

bool CXHtmlTree::recordExpanded(TreeItem item) const {
    const Node* n = find(item);
    return n && n->expanded;
}

bool CXHtmlTree::hasBeenExpanded(TreeItem item) const {
    const Node* n = find(item);
    return n && n->hasBeenExpanded;
}

std::int64_t CXHtmlTree::SendRegisteredMessage(TreeEventKind kind, std::int64_t value, TreeItem item) {
    return send(kind, item, value);
}

void CXHtmlTree::expandAllBelow(TreeItem item) {
    std::vector<TreeItem> pending{item};
    std::size_t visited = 0;
    // The limit counts visited items, leaves included, and so ends the walk even if handlers keep
    // adding levels.
    while (!pending.empty() && visited < kExpandAllLimit) {
        const TreeItem t = pending.back();
        pending.pop_back();
        ++visited;
        if (itemHasChildren(t)) Expand(t, ExpandCode::Expand);
        // Children are taken after the expansion, which may have filled them.
        const std::vector<TreeItem>& list = children(t);
        // Pushed in reverse so that the stack yields display order: for A, B, C it holds C, B, A
        // and A comes off first. The ids are copied, so later changes to the list do not disturb
        // the walk.
        pending.insert(pending.end(), list.rbegin(), list.rend());
    }
}

// --- selection ----------------------------------------------------------------------------

bool CXHtmlTree::selectItem(TreeItem item) {
    if (item != kNoItem && !find(item)) return false;
    // Selecting the current item again succeeds without notice or event. A real change is stored
    // before anyone is told, so handlers already read the new selection.
    if (item == selected_) return true;
    selected_ = item;
    if (listener_) listener_->highlightChanged();
    send(TreeEventKind::SelectionChanged, item, 0);
    return true;
}

// --- view input ---------------------------------------------------------------------------

void CXHtmlTree::leftButtonDown(TreeItem item, std::uint32_t hitFlags) {
    if (!find(item)) return;
    if (hitFlags & kHitOnButton) {
        setShownExpanded(item, ExpandCode::Toggle, true);
    } else if ((hitFlags & kHitOnStateIcon) && checkBoxes_ && !readOnly_) {
        // A partly checked folder has its flag off in smart mode, so a click on it checks
        // everything below.
        SetCheck(item, !checkFlag(item));
        if (selectFollowsCheck_) selectItem(item);
        if (find(item)) hot_ = item;
        if (listener_) listener_->highlightChanged();
    }
    if (!find(item)) return;  // a handler removed it
    selectItem(item);
    dropHighlight_ = item;
    if (listener_) listener_->highlightChanged();
    // This is an equality test, not a mask: the page gets ItemClicked only when the label is the
    // sole flag set.
    if (hitFlags == kHitOnLabel) send(TreeEventKind::ItemClicked, item, kHitOnLabel);
}

void CXHtmlTree::rightButtonDown(TreeItem item) {
    if (!find(item)) return;
    selectItem(item);
    dropHighlight_ = item;
    if (listener_) listener_->highlightChanged();
}

void CXHtmlTree::doubleClick(TreeItem item, std::uint32_t hitFlags) {
    Node* n = find(item);
    if (!n) return;
    if (!n->children.empty() &&
        (hitFlags & (kHitOnLabel | kHitOnIcon | kHitOnIndent | kHitOnButton))) {
        // The record flips and is reported before the page sees the double click, so a refusal
        // below stops only the displayed change. An indent hit flips the record but does not
        // toggle the display.
        n->expanded = !n->expanded;
        n->hasBeenExpanded = true;
        send(TreeEventKind::ItemExpanded, item, n->expanded ? 1 : 0);
    }
    if (send(TreeEventKind::DoubleClicked, item, hitFlags) != 0) return;
    if (hitFlags & (kHitOnLabel | kHitOnIcon | kHitOnButton))
        setShownExpanded(item, ExpandCode::Toggle, true);
}

bool CXHtmlTree::keyChar(char16_t ch) {
    // Read-only is tested here because SetCheck does not look at it. False tells the caller that
    // the key was not used.
    if (ch != u' ' || !checkBoxes_ || readOnly_ || !find(selected_)) return false;
    SetCheck(selected_, !checkFlag(selected_));
    return true;
}

bool CXHtmlTree::keyDown(TreeKey key) {
    const TreeItem sel = selected_;
    const Node* n = find(sel);
    switch (key) {
    case TreeKey::Right:
    case TreeKey::Left:
        if (n && !n->children.empty()) {
            // Keys handled in this first switch return without a KeyDown event. Right on an item
            // recorded as open, or Left on one recorded as closed, falls through to the default
            // handling.
            if (!n->expanded && key == TreeKey::Right) {
                Expand(sel, ExpandCode::Expand);
                return true;
            }
            if (n->expanded && key == TreeKey::Left) {
                Expand(sel, ExpandCode::Collapse);
                return true;
            }
        }
        break;
    case TreeKey::Up:
    case TreeKey::Down: {
        // With nothing selected, both arrows start at the first top-level item.
        const TreeItem to = !n ? rootItem()
                            : key == TreeKey::Up ? previousVisibleItem(sel)
                                                 : nextVisibleItem(sel);
        if (to != kNoItem) {
            selectItem(to);
            return true;
        }
        break;
    }
    case TreeKey::KeypadMultiply:
        if (!n) return false;
        expandAllBelow(sel);
        // The expansion runs handlers that may delete the item, so it is scrolled to only if it
        // still exists.
        if (listener_ && find(sel)) listener_->ensureVisible(sel);
        return true;
    case TreeKey::KeypadPlus:
        if (!n) return false;
        Expand(sel, ExpandCode::Expand);
        return true;
    case TreeKey::KeypadMinus:
        if (!n) return false;
        Expand(sel, ExpandCode::Collapse);
        return true;
    case TreeKey::Other: break;
    }

    // The default handling of a tree: the page hears of the key first.
    send(TreeEventKind::KeyDown, sel, static_cast<std::int64_t>(key));
    // The KeyDown handler may have changed the tree, so the pointer from the start is replaced
    // before use.
    n = find(sel);
    switch (key) {
    case TreeKey::Right:
        if (n && !n->children.empty()) {
            // Right opens a closed item and, on an open one, moves to the first child; Left
            // mirrors this by closing the item or moving to its parent.
            if (!n->shownExpanded) setShownExpanded(sel, ExpandCode::Expand, true);
            else selectItem(n->children.front());
        }
        return true;
    case TreeKey::Left:
        if (n && !n->children.empty() && n->shownExpanded) setShownExpanded(sel, ExpandCode::Collapse, true);
        else if (n && n->parent != kTreeTop) selectItem(n->parent);
        return true;
    case TreeKey::Up:
    case TreeKey::Down: return true;
    default: return false;
    }
}

void CXHtmlTree::clearHotItem() {
    if (hot_ == kNoItem) return;
    hot_ = kNoItem;
    if (listener_) listener_->highlightChanged();
}

void CXHtmlTree::tooltipsReady() {
    if (tooltips_) send(TreeEventKind::InitTooltip, kNoItem, 0);
}

std::optional<std::u16string> CXHtmlTree::tooltipText(TreeItem item, bool labelCutOff) {
    // The cheap conditions come first, so the page is asked only about a label that really is cut
    // off.
    if (!tooltips_ || !labelCutOff || !find(item)) return std::nullopt;
    if (send(TreeEventKind::DisplayTooltip, item, 0) != 0) return std::nullopt;
    // The text is read after the event, so a change the handler makes to the label shows up in the
    // tooltip, and a deleted item gives none.
    const Node* n = find(item);
    if (!n) return std::nullopt;
    return n->text.substr(0, kTooltipLength);
}

}  // namespace dh::controls
