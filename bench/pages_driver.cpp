// The pages' list and tree work as time per row at two sizes ten times apart (a quadratic
// step shows as a per-row time that grows with the size):
//   check-all    the list header's box checks, then unchecks, every row (N = 2,000, 20,000)
//   fill-icons   a label click on a folder of N files of mixed types: the tree level filled
//                with the desktop theme's icons and the file list with its icons
//                (N = 5,000, 50,000)
//   delete-half  the leading half of N siblings deleted one by one, with the view attached
//                (N = 5,000, 50,000)
// Run by bench/pages.sh under Qt's offscreen platform; argument: the number of runs (best of).
#include <QApplication>
#include <QTreeWidgetItem>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "controls/ui/check_list_ctrl.h"
#include "controls/ui/desktop_file_icons.h"
#include "controls/ui/xhtml_tree_view.h"
#include "wizard/results/fake_results_adapter.h"
#include "wizard/results/results_tree.h"
#include "wizard/ui/results_file_list.h"

using namespace dh;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

double checkAll(int rows) {
    controls::ui::CCheckListCtrl list;
    list.setColumnCount(3);
    list.Init();
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < rows; ++i) {
        auto* item = new QTreeWidgetItem({QString("file%1.txt").arg(i), "1 KB", "A"});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        items.push_back(item);
    }
    list.addTopLevelItems(items);
    const auto t0 = Clock::now();
    list.header().OnItemClicked(0);
    list.header().OnItemClicked(0);
    const double s = seconds(t0);
    if (list.uncheckedRowCount() != rows) std::abort();
    return s / 2;
}

double fillWithIcons(std::size_t files) {
    static const char16_t* const kExtensions[] = {u".txt", u".jpg", u".pdf", u".bin", u".docx", u".qqqzzz", u".png", u".zip"};
    wizard::results::testing::FakeResultsAdapter adapter;
    const std::uint64_t folder = adapter.folder(1, u"Big");
    for (std::size_t i = 0; i < files; ++i) {
        const std::string base = "entry-" + std::to_string(i);
        adapter.file(folder, std::u16string(base.begin(), base.end()) + kExtensions[i % std::size(kExtensions)]);
    }
    controls::ui::DesktopFileIcons icons;
    controls::CXHtmlTree tree;
    tree.Initialize(true, false);
    tree.setSmartCheck(true);
    wizard::results::FileList rows;
    wizard::results::ResultsTree results{tree, rows, icons};
    results.setAdapter(&adapter);
    tree.setObserver(&results);
    controls::ui::CXHtmlTreeView view{tree};
    view.setIconSource(icons.GetSystemImageList());
    controls::ui::CCheckListCtrl list;
    wizard::ui::setUpResultsFileList(list);
    wizard::ui::ResultsFileListBridge bridge{rows, list, results, tree, icons};
    const auto root = tree.InsertItem(u"ROOT", icons.GetFolderIconIndex(), icons.GetFolderIconIndex());
    const auto item = tree.InsertItem(u"Big", icons.GetFolderIconIndex(), icons.GetFolderIconIndex(), root);
    tree.setItemData(item, folder);
    const auto t0 = Clock::now();
    results.FillListFromTreeItem(item);
    const double s = seconds(t0);
    if (tree.childCount(item) != files || static_cast<std::size_t>(list.rowCount()) != files) std::abort();
    return s;
}

double deleteLeadingHalf(std::size_t siblings) {
    controls::CXHtmlTree tree;
    tree.Initialize(true, false);
    tree.setSmartCheck(true);
    controls::ui::CXHtmlTreeView view{tree};
    const auto folder = tree.InsertItem(u"F", 0, 0);
    std::vector<controls::TreeItem> items;
    for (std::size_t i = 0; i < siblings; ++i) items.push_back(tree.InsertItem(u"f", 0, 0, folder));
    tree.Expand(folder, controls::ExpandCode::Expand);
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < siblings / 2; ++i) tree.DeleteItem(items[i]);
    const double s = seconds(t0);
    if (tree.childCount(folder) != siblings - siblings / 2) std::abort();
    return s;
}

void report(const char* job, std::size_t perRun, std::size_t counted, int runs, const std::function<double()>& one) {
    double best = 1e9;
    for (int r = 0; r < runs; ++r) best = std::min(best, one());
    std::printf("%s\t%zu\t%.4f\t%.3f\n", job, perRun, best, best * 1e6 / static_cast<double>(counted));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::printf("job\trows\tbest seconds\tmicroseconds per row\n");
    for (const int n : {2'000, 20'000})
        report("check-all", static_cast<std::size_t>(n), static_cast<std::size_t>(n), runs, [n] { return checkAll(n); });
    for (const std::size_t n : {5'000u, 50'000u}) report("fill-icons", n, n, runs, [n] { return fillWithIcons(n); });
    for (const std::size_t n : {5'000u, 50'000u})
        report("delete-half", n, n / 2, runs, [n] { return deleteLeadingHalf(n); });
}
