// The results page's file list as the user sees it: its columns and styles, and the bridge
// that keeps the Qt list in step with the logic's rows, each row with its file's icon.
#pragma once

#include <QIcon>

#include "wizard/results/file_list.h"

namespace dh::controls {
class CXHtmlTree;
}
namespace dh::controls::ui {
class CCheckListCtrl;
class DesktopFileIcons;
}  // namespace dh::controls::ui
namespace dh::wizard::results {
class ResultsTree;
}

namespace dh::wizard::ui {

// The list's columns, left-aligned, with grid lines and tooltips for cut-off cells; each
// column at least as wide as the page's own width for it, its header text and the widest
// text of its kind (a list date, a size).
void setUpResultsFileList(controls::ui::CCheckListCtrl& list);

class ResultsFileListBridge final : public results::FileListListener {
public:
    ResultsFileListBridge(results::FileList& rows, controls::ui::CCheckListCtrl& list,
                          const results::ResultsTree& results, const controls::CXHtmlTree& tree,
                          const controls::ui::DesktopFileIcons& icons);
    ~ResultsFileListBridge() override;

    void listReset() override;
    void rowsAppended(std::size_t first, std::size_t count) override;
    void rowChanged(std::size_t row) override;

    // A row from the tree shows its tree item's icon; a search row (which carries a record
    // key) the folder icon for a folder, else the icon for its name.
    QIcon rowIcon(const results::FileListEntry& row) const;

private:
    results::FileList& rows_;
    controls::ui::CCheckListCtrl& list_;
    const results::ResultsTree& results_;
    const controls::CXHtmlTree& tree_;
    const controls::ui::DesktopFileIcons& icons_;
};

}  // namespace dh::wizard::ui
