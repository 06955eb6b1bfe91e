// The results page's window on the FAT16 and FAT32 volumes of the FAT fixture disk (mkfs.fat
// and mtools): the scan's first level with deleted entries in red, a folder click that lists
// the truth's sizes and times, the Save button on a folder, the FAT32 recycle-bin name, and
// the boot check's refusal of a volume named by mkfs.fat.
#include "wizard/ui/volume_scan_dlg.h"

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "controls/ui/check_list_ctrl.h"
#include "controls/ui/xhtml_tree_view.h"
#include "filesystems/fat/fat_fixture.h"
#include "storage/file_read_seek.h"
#include "wizard/results/results_fixture.h"
#include "wizard/ui/wizard_ui_support.h"

namespace dh::test {
namespace {

namespace fs = std::filesystem;
using controls::TreeItem;
using L = wizard::results::VolumeScanDlg;

using wizard::results::testing::savedFileSha;

// One volume of the disk as the results page gets it, with its name, size text and start sector,
// and the partition number under which its truth is read.
struct FatWindowCase {
    const char* name;
    const char* fileSystem;
    std::int64_t startSector;
    const char* sizeText;
    int partition;
};

class FatVolumeScanDlgUi : public ::testing::TestWithParam<FatWindowCase> {
protected:
    void SetUp() override {
        if (auto skip = fat::fatFixturesSkipReason()) GTEST_SKIP() << *skip;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        truth = fat::readFatTruth(GetParam().partition);
        auto reader = std::make_unique<storage::FileReadSeek>(run.app, run.messages);
        ASSERT_TRUE(reader->open(fat::fatFixturesDir() / "fat.raw"));
        // The application takes over the reader, and it has to be in place before the page is
        // opened, because the page's scan starts at once.
        run.app.replaceReader(std::move(reader));
        out = scratch.path() / "out";
        fs::create_directory(out);
        owner = std::make_unique<QWidget>();
    }
    // Also runs after a skipped set-up, when there is neither page nor owner. Workers are finished
    // first, as one may still use the page. The page pointer turns null if the page was already
    // deleted, which makes the delete harmless, and the owner goes last.
    void TearDown() override {
        run.finish();
        WizardRun::runDeferredDeletes();
        delete page.data();
        owner.reset();
    }
    void open() {
        // Stands in for the choice on the volume list: the page is opened directly, without the
        // pages before it.
        storage::partitions::VolumeEntry volume{GetParam().fileSystem, "", "1", GetParam().sizeText,
                                                GetParam().startSector};
        page = new wizard::ui::VolumeScanDlg(run.context, {volume, 1}, owner.get());
        page->show();
        ASSERT_TRUE(waitFor([&] { return !page->logic().workerBusy(); })) << "the worker did not end";
        QApplication::processEvents();
    }
    controls::CXHtmlTree& tree() { return page->logic().treeControl(); }
    // Looks among the direct children only and returns the first match. A missing name records a
    // failure but lets the test go on with no item.
    TreeItem child(TreeItem parent, std::u16string_view name) {
        for (TreeItem a : tree().children(parent))
            if (tree().GetItemText(a) == name) return a;
        ADD_FAILURE() << "no item";
        return controls::kNoItem;
    }
    TreeItem top(std::u16string_view name) { return child(tree().rootItem(), name); }
    void clickLabel(TreeItem item) {
        auto* view = page->treeView();
        // The click is a real mouse event at a point of the viewport, so the item is scrolled into
        // view first, and its label's place is read only after the scroll has been handled.
        view->scrollTo(view->itemModel().indexOf(item));
        QApplication::processEvents();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->partsOf(item).label.center());
    }
    // Reads the rows from top to bottom, so comparisons depend on their order. Column 0 holds the
    // name and column 4 the size.
    std::vector<std::string> listColumn(int column) {
        std::vector<std::string> v;
        for (int r = 0; r < page->fileList()->rowCount(); ++r)
            v.push_back(page->fileList()->topLevelItem(r)->text(column).toStdString());
        return v;
    }

    ScratchFolder scratch;
    WizardRun run;
    std::map<std::string, fat::FatTruthRow> truth;
    std::unique_ptr<QWidget> owner;
    QPointer<wizard::ui::VolumeScanDlg> page;
    fs::path out;
};

TEST_P(FatVolumeScanDlgUi, ScanClickAndSaveShowAndWriteTheTruth) {
    open();
    EXPECT_EQ(run.messages.texts(), std::vector<std::string>{"Scanning processing done.Select save button to save the data."});
    EXPECT_TRUE(page->widget(L::kBack)->isEnabled());
    EXPECT_EQ(tree().itemTextColor(top(u"Old Folder")), controls::TextColor{controls::kDeletedEntryColor});

    clickLabel(top(u"Docs"));
    // Docs also has a subfolder; the list is expected to show files alone.
    EXPECT_EQ(listColumn(0), (std::vector<std::string>{"NOTES.TXT", "Gone Run.bin"}));
    EXPECT_EQ(listColumn(4), (std::vector<std::string>{"1.58 KB", "8.79 KB"}));

    // The trailing spaces are part of the folder's name, in the tree and in the keys of the truth
    // alike.
    clickLabel(top(u"DATA       "));
    run.chooser.queueFolder(out);
    run.messages.clear();
    click(*page, L::kSave);
    ASSERT_TRUE(waitFor([&] { return !page->logic().workerBusy(); }));
    QApplication::processEvents();
    // No answer is queued for the question, so the save goes on with the default one. The scan's
    // own message was cleared before the click.
    ASSERT_EQ(run.messages.texts(),
              (std::vector<std::string>{
                  "number of files found inside this folder = 2 .Do you want to continue dumping these files..?",
                  "work done"}));
    // The files are expected right in the chosen folder, with no folder of the saved one's name
    // between.
    for (const char* name : {"NUMBERS.TXT", "RANDOM.BIN"})
        EXPECT_EQ(savedFileSha(out / name), truth[std::string{"DATA       /"} + name].sha256) << name;
    EXPECT_FALSE(screenshot(*page, std::string{"results-"} + GetParam().name).empty());
}

// The start sectors follow from the sizes: 16 MB is 32768 sectors of 512 bytes, and 2048 + 32768 =
// 34816, where the second volume begins.
INSTANTIATE_TEST_SUITE_P(Fat, FatVolumeScanDlgUi, ::testing::Values(
    FatWindowCase{"Fat16", "FAT16", 2048, "16   MB", 1},
    FatWindowCase{"Fat32", "FAT32", 34816, "132   MB", 2}),
    [](const auto& info) { return std::string{info.param.name}; });

// A suite of its own, so that its test runs on the FAT32 volume alone; in the base suite it would
// run on FAT16 too.
class FatVolumeScanDlgUiFat32 : public FatVolumeScanDlgUi {};

TEST_P(FatVolumeScanDlgUiFat32, TheRecycledFileShowsItsFormerName) {
    open();
    const TreeItem recycle = top(u"$RECYCLEBIN");
    clickLabel(recycle);
    const std::vector<std::string> names = listColumn(0);
    EXPECT_NE(std::find(names.begin(), names.end(), "Report 2023.txt"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "$RAB12CD.TXT"), names.end());
}

INSTANTIATE_TEST_SUITE_P(Fat, FatVolumeScanDlgUiFat32,
                         ::testing::Values(FatWindowCase{"Fat32", "FAT32", 34816, "132   MB", 2}),
                         [](const auto& info) { return std::string{info.param.name}; });

// Separate because its volume is refused: the scan ends before anything is added below the root,
// yet Back has to work so that the user can leave the page.
class FatVolumeScanDlgUiRefusal : public FatVolumeScanDlgUi {};

TEST_P(FatVolumeScanDlgUiRefusal, TheBootMessageLeavesOnlyTheRootItem) {
    open();
    EXPECT_EQ(run.messages.texts(), std::vector<std::string>{"Selected Drive is not in Fat16 Format"});
    EXPECT_TRUE(page->widget(L::kBack)->isEnabled());
    EXPECT_FALSE(page->widget(L::kProgress)->isHidden()) << "the closing steps do not run";
    EXPECT_TRUE(tree().children(tree().rootItem()).empty());
}

// The third volume follows the second: 132 MB is 270336 sectors, and 34816 + 270336 = 305152.
INSTANTIATE_TEST_SUITE_P(Fat, FatVolumeScanDlgUiRefusal,
                         ::testing::Values(FatWindowCase{"Fat16Mkfs", "FAT16", 305152, "12   MB", 3}),
                         [](const auto& info) { return std::string{info.param.name}; });

}  // namespace
}  // namespace dh::test
