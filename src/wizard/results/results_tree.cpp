// ResultsTree: placeholders, level fills and the file list.
#include "wizard/results/results_tree.h"

#include <unordered_set>

#include "filesystems/common/name_text.h"

namespace dh::wizard::results {

using controls::TreeItem;
using filesystems::common::utf16ToUtf8;

// Fills the results tree one level at a time from the adapter's records and keeps the file list in
// step with what the user clicks. A folder whose level is still unread carries one placeholder
// child; a later click or expansion swaps it for the real children, and each of those stores its
// record key as item data. Tree events arrive in onTreeEvent and end in fillLevel and
// insertChildren, which do the inserting. List rows built here store their tree item, so a check
// in the list can reach the tree. Without an adapter keyOf answers nothing, which turns the
// handlers into no-ops.
ResultsTree::ResultsTree(controls::CXHtmlTree& tree, FileList& list,
                         const controls::CUseShGetFileInfo& icons)
    : tree_{tree}, list_{list}, icons_{icons}, folderIconIndex_{icons.GetFolderIconIndex()} {}

std::optional<EntryKey> ResultsTree::keyOf(TreeItem item) const {
    if (!adapter_ || item == controls::kNoItem) return std::nullopt;
    const std::optional<std::uint64_t> data = tree_.itemData(item);
    if (!data || !adapter_->isValidKey(*data)) return std::nullopt;
    return *data;
}

// Needs adapter_ to be set: callers either hold a key that keyOf gave them or have tested the
// adapter themselves.
bool ResultsTree::hasChildren(EntryKey key) const {
    return adapter_->firstChild(key).has_value();
}

void ResultsTree::insertPlaceholder(TreeItem item) {
    tree_.InsertItem(kPlaceholderText, kPlaceholderImage, kPlaceholderImage, item);
}

void ResultsTree::AddExpandPlaceholders() {
    if (!adapter_) return;
    const TreeItem root = tree_.rootItem();
    if (root == controls::kNoItem) return;
    const std::vector<TreeItem> firstLevel = tree_.children(root);  // copy: we insert below
    for (const TreeItem a : firstLevel) {
        if (tree_.itemImage(a) == 0) continue;
        const std::optional<EntryKey> key = keyOf(a);
        // An item with children keeps them as they are: fillLevel looks only at the first child,
        // so a placeholder among real children could stay in the tree for good.
        if (key && hasChildren(*key) && !tree_.itemHasChildren(a)) insertPlaceholder(a);
    }
}

void ResultsTree::insertChildren(TreeItem item, EntryKey key, FillMode mode) {
    // Read before the first insert, so that every child takes the state the folder had then,
    // whatever the SetCheck calls below do to it.
    const bool checked = mode.inheritCheck && tree_.GetCheck(item);
    // A damaged chain may lead back to an entry already met; the level ends there.
    std::unordered_set<EntryKey> seen;
    for (std::optional<EntryKey> child = adapter_->firstChild(key); child;
         child = adapter_->nextSibling(*child)) {
        // With the chain 5, 6, 7, 6 three items go in and the second 6 ends the level; without the
        // test the loop would never finish.
        if (!seen.insert(*child).second) break;
        // A nameless child also cuts off the siblings after it. If some children went in before
        // it, fillLevel takes the level for filled and does not add the rest later.
        if (mode.stopAtEmptyName && (!adapter_->hasName(*child) || adapter_->name(*child).empty()))
            break;
        const std::u16string text = adapter_->name(*child);
        const bool isFolder = adapter_->isTreeFolder(*child);
        const int image = isFolder ? folderIconIndex_ : icons_.GetFileIconIndex(text);
        const TreeItem added = tree_.InsertItem(text, image, image, item);
        if (added == controls::kNoItem) break;
        if (mode.redMarking && adapter_->isDeletedChild(*child, key))
            tree_.SetItemTextColor(added, controls::kDeletedEntryColor);
        // Only the existence of a first child is asked here. The placeholder makes the folder
        // expandable, and its own level is read when it is opened.
        if (isFolder && hasChildren(*child)) insertPlaceholder(added);
        if (mode.inheritCheck) tree_.SetCheck(added, checked);
        tree_.setItemData(added, *child);
    }
}

// No first child or a placeholder means the level is still to be filled; another first child means
// it is done. Repeated clicks on a filled folder therefore add no duplicates.
bool ResultsTree::fillLevel(TreeItem item, EntryKey key, FillMode mode) {
    const TreeItem first = tree_.childItem(item);
    if (first != controls::kNoItem) {
        if (tree_.GetItemText(first) != kPlaceholderText) return false;
        tree_.DeleteItem(first);
    }
    insertChildren(item, key, mode);
    return true;
}

FileListEntry ResultsTree::rowFor(TreeItem item, EntryKey key) const {
    FileListEntry row;
    const controls::FileListRow texts = adapter_->listRow(key);
    row.columns[0] = utf16ToUtf8(tree_.GetItemText(item));
    row.columns[1] = texts.creationTimeText;
    row.columns[2] = texts.accessTimeText;
    row.columns[3] = texts.modificationTimeText;
    row.columns[4] = adapter_->sizeText(key);
    row.columns[5] = texts.attributeText;
    // OnListRowChecked uses this item to carry a check back to the tree. Search rows hold a record
    // key in the same field.
    row.data = item;
    return row;
}

void ResultsTree::FillListFromTreeItem(TreeItem item) {
    const std::optional<EntryKey> key = keyOf(item);
    if (!key) return;
    if (adapter_->isTreeFolder(*key)) {
        const ResultsRules& rules = adapter_->rules();
        fillLevel(item, *key, {.redMarking = true, .inheritCheck = rules.inheritsCheckState});
        // An empty folder leaves the list alone: the former rows and searchResultsShown both stay.
        if (!tree_.itemHasChildren(item)) return;
        list_.clear();
        searchResultsShown = false;
        std::vector<FileListEntry> rows;
        // The rows come from the tree items, not from the record chain, so a level filled by an
        // earlier event is listed just like one filled now.
        for (const TreeItem child : tree_.children(item)) {
            const std::optional<EntryKey> childKey = keyOf(child);
            if (childKey && adapter_->listsAsFolderChild(*childKey))
                rows.push_back(rowFor(child, *childKey));
        }
        list_.append(std::move(rows));
        return;
    }
    if (adapter_->listsAsOwnRow(*key)) {
        list_.clear();
        searchResultsShown = false;
        list_.append(rowFor(item, *key));
    }
}

void ResultsTree::OnTreeItemExpanding(TreeItem item) {
    const std::optional<EntryKey> key = keyOf(item);
    if (!key || !adapter_->isTreeFolder(*key)) return;
    const ResultsRules& rules = adapter_->rules();
    fillLevel(item, *key,
              {.inheritCheck = rules.inheritsCheckState,
               .stopAtEmptyName = rules.expansionStopsAtEmptyName});
    // Tested after the fill, so a folder whose level turned out empty keeps the current list.
    if (rules.expansionEmptiesList && tree_.itemHasChildren(item)) list_.clear();
}

DoubleClickAction ResultsTree::OnTreeDoubleClick(TreeItem item) {
    const std::optional<EntryKey> key = keyOf(item);
    if (!key) return DoubleClickAction::Nothing;
    if (!adapter_->isTreeFolder(*key))
        return adapter_->isDoubleClickFile(*key) ? DoubleClickAction::SaveFile
                                                 : DoubleClickAction::Nothing;
    const ResultsRules& rules = adapter_->rules();
    if (rules.doubleClickFillsLikeLabelClick) {
        fillLevel(item, *key, {.redMarking = true, .inheritCheck = rules.inheritsCheckState});
    } else if (!tree_.itemHasChildren(item)) {
        // Calls insertChildren directly because there is no child and so no placeholder to remove.
        // Check states and the empty-name stop stay off on this path.
        insertChildren(item, *key, {.redMarking = true});
    }
    // Opening and closing each child that got a placeholder fills its level too (through the
    // expansion handler).
    const std::vector<TreeItem> children = tree_.children(item);
    // If B holds a placeholder and C has no child, only B is opened and closed. Once B has real
    // children, a further call of the handler finds its level filled and changes nothing.
    for (const TreeItem child : children) {
        const TreeItem first = tree_.childItem(child);
        if (first == controls::kNoItem || tree_.GetItemText(first) != kPlaceholderText) continue;
        tree_.Expand(child, controls::ExpandCode::Expand);
        tree_.Expand(child, controls::ExpandCode::Collapse);
    }
    if (tree_.itemHasChildren(item)) {
        list_.clear();
        std::vector<FileListEntry> rows;
        for (const TreeItem child : tree_.children(item)) {
            // Folders are told by their image, so no record is needed, and the rows skip the
            // listRow and sizeText calls that a label click makes.
            if (tree_.itemImage(child) == folderIconIndex_) continue;
            FileListEntry row;
            row.columns[0] = utf16ToUtf8(tree_.GetItemText(child));
            row.data = child;
            rows.push_back(std::move(row));
        }
        list_.append(std::move(rows));
    }
    return DoubleClickAction::FolderFilled;
}

void ResultsTree::OnListClick(std::size_t row, bool onCheckBox) {
    if (!onCheckBox || row >= list_.size()) return;
    OnListRowChecked(row, !list_.row(row).checked);  // the box showed unchecked: check it
}

void ResultsTree::OnListRowChecked(std::size_t row, bool checked) {
    if (row >= list_.size()) return;
    list_.setChecked(row, checked);
    // A search row's data is a record key; used as a tree item it could check an unrelated entry.
    if (searchResultsShown) return;
    const TreeItem item = list_.row(row).data;
    if (item != controls::kNoItem) tree_.SetCheck(item, checked);
}

std::int64_t ResultsTree::onTreeEvent(const controls::TreeEvent& event) {
    switch (event.kind) {
    case controls::TreeEventKind::ItemClicked: FillListFromTreeItem(event.item); break;
    case controls::TreeEventKind::ItemExpanding: OnTreeItemExpanding(event.item); break;
    case controls::TreeEventKind::DoubleClicked: {
        const TreeItem item = event.item != controls::kNoItem ? event.item : tree_.selectedItem();
        // Dereferencing keyOf is valid here: SaveFile is answered only after keyOf gave a key for
        // this same item.
        if (OnTreeDoubleClick(item) == DoubleClickAction::SaveFile && onFileDoubleClicked)
            onFileDoubleClicked(item, *keyOf(item));
        break;
    }
    default: break;
    }
    return 0;
}

}  // namespace dh::wizard::results
