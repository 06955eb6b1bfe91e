// ResultsTree: the results page's tree and file list while the user browses: the "..DUMY.."
// placeholders after a scan, filling a folder's level on a label click, an expansion or a
// double click, the deleted colour, the check states new children take, the rows of the
// file list and the list's check click.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "controls/use_sh_get_file_info.h"
#include "controls/xhtml_tree.h"
#include "wizard/results/file_list.h"
#include "wizard/results/results_adapter.h"

namespace dh::wizard::results {

inline constexpr std::u16string_view kPlaceholderText = u"..DUMY..";
// The placeholder's image and selected image.
inline constexpr int kPlaceholderImage = 1;

// What a double click on a tree item leads to.
enum class DoubleClickAction { Nothing, FolderFilled, SaveFile };

// Threading: every call runs on the user-interface thread (workers dispatch to it), where
// the tree and the list live.
class ResultsTree final : public controls::TreeObserver {
public:
    ResultsTree(controls::CXHtmlTree& tree, FileList& list, const controls::CUseShGetFileInfo& icons);

    // The file system's records; null: nothing is filled, listed or saved.
    void setAdapter(ResultsAdapter* adapter) { adapter_ = adapter; }
    ResultsAdapter* adapter() const { return adapter_; }
    controls::CXHtmlTree& tree() { return tree_; }
    FileList& list() { return list_; }
    int folderIconIndex() const { return folderIconIndex_; }

    // The item's key when it names a record the adapter accepts.
    std::optional<EntryKey> keyOf(controls::TreeItem item) const;

    // After a scan: a placeholder under each first-level folder whose record has children.
    void AddExpandPlaceholders();
    // A label click: fills a folder's level (deleted children red) and lists its files, or
    // lists a clicked file alone.
    void FillListFromTreeItem(controls::TreeItem item);
    // Before the tree expands or collapses item: fills its level without red marking.
    void OnTreeItemExpanding(controls::TreeItem item);
    // A double click: a folder is filled and its items listed without row texts; a file is
    // for the page to save (SaveFile).
    DoubleClickAction OnTreeDoubleClick(controls::TreeItem item);
    // A click on a list row's check box (onCheckBox) checks or clears the row's tree item,
    // unless the list shows search results.
    void OnListClick(std::size_t row, bool onCheckBox);
    // The list control has set a row's box to `checked` after a click on it: the row keeps
    // that state, and its tree item follows unless the list shows search results.
    void OnListRowChecked(std::size_t row, bool checked);

    // 1 while the list holds search results, whose row data are record keys.
    bool searchResultsShown = false;

    // Called for a double-clicked file (the page saves it); the answer is ignored.
    std::function<void(controls::TreeItem, EntryKey)> onFileDoubleClicked;

    // TreeObserver: label clicks, expansions and double clicks of the results tree.
    std::int64_t onTreeEvent(const controls::TreeEvent& event) override;

private:
    struct FillMode {
        bool redMarking = false;
        bool inheritCheck = false;
        bool stopAtEmptyName = false;
    };
    // Fills item's level from its record; false when the level was already filled.
    bool fillLevel(controls::TreeItem item, EntryKey key, FillMode mode);
    // Inserts the children of `key` under item (it has no child item now).
    void insertChildren(controls::TreeItem item, EntryKey key, FillMode mode);
    bool hasChildren(EntryKey key) const;
    void insertPlaceholder(controls::TreeItem item);
    FileListEntry rowFor(controls::TreeItem item, EntryKey key) const;

    controls::CXHtmlTree& tree_;
    FileList& list_;
    const controls::CUseShGetFileInfo& icons_;
    ResultsAdapter* adapter_ = nullptr;
    int folderIconIndex_;
};

}  // namespace dh::wizard::results
