// The results page's tree and file list show each file with the desktop theme's icon for its
// MIME type, folders with the folder icon, on a small file system built in code.
#include "wizard/ui/results_file_list.h"

#include <QImage>
#include <QMimeDatabase>
#include <QTest>

#include <gtest/gtest.h>

#include "controls/ui/check_list_ctrl.h"
#include "controls/ui/desktop_file_icons.h"
#include "controls/ui/xhtml_tree_view.h"
#include "wizard/results/fake_results_adapter.h"
#include "wizard/results/results_tree.h"

namespace dh::wizard::ui {
namespace {

using controls::TreeItem;

QImage imageOf(const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); }

// The theme's icon for a MIME type named outright: its own icon, else its generic one.
QIcon themeIconOf(const QString& mimeName) {
    const QMimeType type = QMimeDatabase{}.mimeTypeForName(mimeName);
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

class ResultsFileListTest : public ::testing::Test {
protected:
    results::testing::FakeResultsAdapter fake;
    controls::CXHtmlTree tree;
    results::FileList rows;
    controls::ui::DesktopFileIcons icons;
    results::ResultsTree results{tree, rows, icons};
    controls::ui::CXHtmlTreeView view{tree};
    controls::ui::CCheckListCtrl list;
    ResultsFileListBridge bridge{rows, list, results, tree, icons};
    std::uint64_t docs = 0, sub = 0;
    TreeItem docsItem = controls::kNoItem;

    void SetUp() override {
        docs = fake.folder(1, u"Docs");
        for (const auto* name : {u"notes.txt", u"photo.jpg", u"paper.pdf", u"blob.qqqzzz"}) fake.file(docs, name);
        sub = fake.folder(docs, u"Sub");
        fake.file(sub, u"inner.txt");

        tree.Initialize(true, false);
        tree.setSmartCheck(true);
        tree.setObserver(&results);
        results.setAdapter(&fake);
        view.setIconSource(icons.GetSystemImageList());
        const int folder = icons.GetFolderIconIndex();
        const TreeItem root = tree.InsertItem(u"ROOT", folder, folder, controls::kTreeTop);
        docsItem = tree.InsertItem(u"Docs", folder, folder, root);
        tree.setItemData(docsItem, docs);
        list.setColumnCount(static_cast<int>(results::kFileListColumns));
        list.Init();
    }
    QIcon treeIcon(TreeItem item) {
        return view.itemModel().data(view.itemModel().indexOf(item), Qt::DecorationRole).value<QIcon>();
    }
    int listRowOf(const QString& name) {
        for (int r = 0; r < list.rowCount(); ++r)
            if (list.topLevelItem(r)->text(0) == name) return r;
        return -1;
    }
};

TEST_F(ResultsFileListTest, EachTypeShowsTheThemeIconOfItsMimeTypeInTreeAndList) {
    struct Expected {
        const char16_t* name;
        const char* mimeType;
    };
    const Expected expected[] = {{u"notes.txt", "text/plain"},
                                 {u"photo.jpg", "image/jpeg"},
                                 {u"paper.pdf", "application/pdf"},
                                 {u"blob.qqqzzz", "application/octet-stream"}};
    for (const Expected& e : expected)
        if (themeIconOf(e.mimeType).isNull()) GTEST_SKIP() << "the icon theme has no icon for " << e.mimeType;

    results.FillListFromTreeItem(docsItem);
    ASSERT_EQ(list.rowCount(), 4);
    std::vector<QImage> seen;
    for (const Expected& e : expected) {
        const QString name = QString::fromUtf16(e.name);
        TreeItem item = controls::kNoItem;
        for (const TreeItem c : tree.children(docsItem))
            if (tree.GetItemText(c) == e.name) item = c;
        ASSERT_NE(item, controls::kNoItem) << name.toStdString();
        const QImage theme = imageOf(themeIconOf(e.mimeType));
        EXPECT_EQ(imageOf(treeIcon(item)), theme) << name.toStdString() << " in the tree";
        const int row = listRowOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        EXPECT_EQ(imageOf(list.topLevelItem(row)->icon(0)), theme) << name.toStdString() << " in the list";
        for (const QImage& other : seen) EXPECT_NE(theme, other) << name.toStdString() << " looks like another type";
        seen.push_back(theme);
    }
    TreeItem subItem = controls::kNoItem;
    for (const TreeItem c : tree.children(docsItem))
        if (tree.GetItemText(c) == u"Sub") subItem = c;
    EXPECT_EQ(imageOf(treeIcon(subItem)), imageOf(icons.icon(icons.GetFolderIconIndex())));
}

TEST_F(ResultsFileListTest, SearchRowsShowTheFolderIconForFoldersAndTheNameIconForFiles) {
    results.searchResultsShown = true;
    const std::uint64_t pdf = fake.records[docs].firstChild + 2;
    ASSERT_EQ(fake.records[pdf].name, u"paper.pdf");
    const std::string folderName = "Docs\\Sub", fileName = "Docs\\paper.pdf";
    results::FileListEntry folderRow{.columns = {folderName}, .data = sub};
    results::FileListEntry fileRow{.columns = {fileName}, .data = pdf};
    rows.append(std::vector{folderRow, fileRow});
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(imageOf(list.topLevelItem(0)->icon(0)), imageOf(icons.icon(icons.GetFolderIconIndex())));
    EXPECT_EQ(imageOf(list.topLevelItem(1)->icon(0)), imageOf(icons.icon(icons.GetFileIconIndex(u"paper.pdf"))));
    EXPECT_NE(icons.GetFileIconIndex(u"paper.pdf"), controls::ui::DesktopFileIcons::kGenericFileIcon);
}

}  // namespace
}  // namespace dh::wizard::ui
