// The results page's file list: rows with icons, kept in step with the logic's rows.
#include "wizard/ui/results_file_list.h"

#include <QHeaderView>
#include <QStyle>
#include <QTreeWidgetItem>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/ui/check_list_ctrl.h"
#include "controls/ui/desktop_file_icons.h"
#include "controls/xhtml_tree.h"
#include "filesystems/common/list_texts.h"
#include "wizard/results/results_tree.h"

namespace dh::wizard::ui {

static_assert(results::kPlaceholderImage == controls::ui::DesktopFileIcons::kPlaceholderIcon);
static_assert(controls::ui::DesktopFileIcons::kFolderIcon != results::kPlaceholderImage,
              "the tree tells folders by their icon");

void setUpResultsFileList(controls::ui::CCheckListCtrl& list) {
    namespace common = filesystems::common;
    list.setColumnCount(static_cast<int>(results::kFileListColumns));
    list.setHeaderLabels({"File(s) List", "Creation Time", "Access Time", "Modification Time", "Size", "Attribute"});
    list.header().setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list.setGridLines(true);
    list.setInfoTips(true);
    list.Init();

    // The widest texts each column holds: every date has the same digits' width, the hour
    // and the letters differ; sizes stop below 1024 of a unit.
    const std::string amTime = common::formatListTime(12, 28, 2088, 10, 58);
    const std::string pmTime = common::formatListTime(12, 28, 2088, 22, 58);
    const std::vector<std::string> widest[] = {
        {}, {amTime, pmTime}, {amTime, pmTime}, {amTime, pmTime}, {"1023.99 MB", "1023.99 KB", "1023 Bytes"}, {}};
    const int pageWidths[] = {80, 90, 90, 90, 80, 70};
    const QFontMetrics metrics = list.fontMetrics();
    const int margin = 2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1);
    for (int c = 0; c < list.columnCount(); ++c) {
        int width = std::max(pageWidths[c], list.header().sectionSizeHint(c));
        for (const std::string& text : widest[c])
            width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(text)) + margin + list.leadingWidth(c));
        list.setColumnWidth(c, width);
    }
}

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
