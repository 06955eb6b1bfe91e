// The results page's file list: rows with icons, kept in step with the logic's rows.
#include "wizard/ui/results_file_list.h"

#include <QTreeWidgetItem>

#include "controls/ui/check_list_ctrl.h"
#include "controls/ui/desktop_file_icons.h"
#include "controls/xhtml_tree.h"
#include "wizard/results/results_tree.h"

namespace dh::wizard::ui {

static_assert(results::kPlaceholderImage == controls::ui::DesktopFileIcons::kPlaceholderIcon);
static_assert(controls::ui::DesktopFileIcons::kFolderIcon != results::kPlaceholderImage,
              "the tree tells folders by their icon");

ResultsFileListBridge::ResultsFileListBridge(results::FileList& rows, controls::ui::CCheckListCtrl& list,
                                             const results::ResultsTree& results,
                                             const controls::CXHtmlTree& tree,
                                             const controls::ui::DesktopFileIcons& icons)
    : rows_{rows}, list_{list}, results_{results}, tree_{tree}, icons_{icons} {
    rows_.setListener(this);
}

ResultsFileListBridge::~ResultsFileListBridge() { rows_.setListener(nullptr); }

void ResultsFileListBridge::listReset() { list_.clear(); }

QIcon ResultsFileListBridge::rowIcon(const results::FileListEntry& row) const {
    if (!results_.searchResultsShown && tree_.contains(row.data)) return icons_.icon(tree_.itemImage(row.data));
    const results::ResultsAdapter* adapter = results_.adapter();
    if (results_.searchResultsShown && adapter && adapter->isValidKey(row.data) && adapter->isTreeFolder(row.data))
        return icons_.icon(icons_.GetFolderIconIndex());
    const QString name = QString::fromStdString(row.columns[0]);
    return icons_.icon(icons_.GetFileIconIndex(std::u16string_view{
        reinterpret_cast<const char16_t*>(name.utf16()), static_cast<std::size_t>(name.size())}));
}

void ResultsFileListBridge::rowsAppended(std::size_t first, std::size_t count) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(count));
    for (std::size_t r = first; r < first + count; ++r) {
        const results::FileListEntry& row = rows_.row(r);
        auto* item = new QTreeWidgetItem;
        for (std::size_t c = 0; c < results::kFileListColumns; ++c)
            item->setText(static_cast<int>(c), QString::fromStdString(row.columns[c]));
        item->setIcon(0, rowIcon(row));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
        items.push_back(item);
    }
    list_.addTopLevelItems(items);
}

void ResultsFileListBridge::rowChanged(std::size_t row) {
    const int r = static_cast<int>(row);
    if (r < list_.rowCount() && list_.isRowChecked(r) != rows_.row(row).checked)
        list_.setRowChecked(r, rows_.row(row).checked);
}

}  // namespace dh::wizard::ui
