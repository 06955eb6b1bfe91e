// The results page's logic end to end on the FAT16 and FAT32 volumes of the FAT fixture disk
// (mkfs.fat and mtools): the scan worker and its closing steps, the first level with deleted
// entries in red, folder clicks with the truth's sizes and times, the folder save of a folder
// of 210 files, the name search, the FAT32 recycle-bin names, and the boot check's refusal.
#include "wizard/results/volume_scan_dlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "filesystems/fat/fat_fixture.h"
#include "platform/temp_folder.h"
#include "results_fixture.h"
#include "storage/file_read_seek.h"
#include "wizard/disk_image_saving.h"

namespace dh::wizard::results {
namespace {

namespace fs = std::filesystem;
using controls::TreeItem;

using testing::savedFileSha;
using testing::savedMtimeSeconds;

// Answers the same default outcome for any path and size, which keeps the save tests independent
// of the real disk.
class AnswerAll final : public FreeSpaceProbe {
public:
    ProbeOutcome probe(const fs::path&, std::uint64_t) override { return {}; }
};

// One volume of the disk image. startSector and partition must name the same volume: the first
// tells the page where to scan, the second picks the truth rows that the results are compared
// with.
struct FatPageCase {
    const char* name;
    const char* fileSystem;
    std::int64_t startSector;
    const char* sizeText;
    int partition;
};

class FatResultsPage : public ::testing::TestWithParam<FatPageCase> {
protected:
    // The skip comes first, while page is still null. The time zone is set to UTC before any page
    // exists, because list times are compared with UTC texts and a local offset would shift them.
    void SetUp() override {
        if (auto skip = test::fat::fatFixturesSkipReason()) GTEST_SKIP() << *skip;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        temp_ = std::move(platform::TempFolder::create("fat-results-itest").value());
        truth = test::fat::readFatTruth(GetParam().partition);
        app.initialise();
        auto reader = std::make_unique<storage::FileReadSeek>(app, messages);
        ASSERT_TRUE(reader->open(test::fat::fatFixturesDir() / "fat.raw"));
        app.replaceReader(std::move(reader));
        out = temp_->path() / "out";
        fs::create_directory(out);
    }
    // page is null after a skip or when a test never opened one. The worker must have ended before
    // the page is destroyed.
    void TearDown() override {
        if (page) {
            waitIdle();
            page.reset();
        }
    }

    void open(const char* fileSystem, std::int64_t start, const char* sizeText) {
        // The reader covers the whole disk, so start is what leads the scan to the volume.
        storage::partitions::VolumeEntry volume{fileSystem, "", "1", sizeText, start};
        page = std::make_unique<VolumeScanDlg>(services, chain, ResultsPageInput{volume, 1}, icons);
        page->OnInitDialog();
        waitIdle();
    }
    void open() { open(GetParam().fileSystem, GetParam().startSector, GetParam().sizeText); }
    // Gives the worker about 20 seconds (4000 x 5 ms). The ASSERT returns on a timeout, so
    // reapWorker is reached only once the worker is no longer busy.
    void waitIdle() {
        for (int i = 0; i < 4000 && page->workerBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(page->workerBusy()) << "the worker did not end";
        page->reapWorker();
    }
    controls::CXHtmlTree& tree() { return page->treeControl(); }
    // Matches the whole name, padding included, and returns the first hit among the direct
    // children, or kNoItem.
    TreeItem childItem(TreeItem parent, std::u16string_view name) {
        for (TreeItem a : tree().children(parent))
            if (tree().GetItemText(a) == name) return a;
        return controls::kNoItem;
    }
    // A missing name is recorded as a failure, but the test goes on with kNoItem, so later checks
    // on that item may fail too.
    TreeItem topItem(std::u16string_view name) {
        const TreeItem item = childItem(tree().rootItem(), name);
        EXPECT_NE(item, controls::kNoItem) << "no top-level item";
        return item;
    }
    // Clicking the label fills the folder's children and the file list, which selectItem is not
    // relied on to do.
    void clickLabel(TreeItem item) { tree().leftButtonDown(item, controls::kHitOnLabel); }
    // The tests read column 0 as name, 3 as time, 4 as size text and 5 as attributes.
    std::vector<std::string> listColumn(std::size_t column) {
        std::vector<std::string> values;
        for (const auto& r : page->fileList().rows()) values.push_back(r.columns[column]);
        return values;
    }
    bool isRed(TreeItem item) {
        return tree().itemTextColor(item) == controls::TextColor{controls::kDeletedEntryColor};
    }

    // page is declared after the services and state it was built on, so it is destroyed before
    // them; services in turn must follow what it is built from.
    std::optional<platform::TempFolder> temp_;
    std::map<std::string, test::fat::FatTruthRow> truth;
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    platform::DirectDispatcher dispatcher;
    RecordingOpener desktop;
    ScriptedChooser chooser;
    AnswerAll probe;
    WorkerRegistry workers;
    PageServices services{app, messages, dispatcher, desktop, chooser, probe, workers, ProductPages{}};
    RecordingChain chain;
    controls::ExtensionIconTable icons;
    std::unique_ptr<VolumeScanDlg> page;
    fs::path out;
};

TEST_P(FatResultsPage, ScanEndsWithTheFirstLevelAndDeletedEntriesInRed) {
    open();
    EXPECT_EQ(messages.texts().back(), "Scanning processing done.Select save button to save the data.");
    EXPECT_TRUE(page->controls.isEnabled(VolumeScanDlg::kBack));
    std::vector<std::u16string> names;
    for (TreeItem a : tree().children(tree().rootItem())) names.push_back(tree().GetItemText(a));
    // DATA is expected with its trailing blanks, since this level shows stored names as they are
    // and the comparison is exact.
    for (const char16_t* expected : {u"Docs", u"DATA       ", u"Many Entries", u"README.TXT", u"Fragmented.bin",
                                     u"\u00dcn\u00efc\u00f6d\u00e9 n\u00e4me \u2013 \u65e5\u672c\u8a9e file.txt"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), u"DUMMY ENTRY"), names.end());
    EXPECT_TRUE(isRed(topItem(u"Old Folder")));
    EXPECT_TRUE(isRed(topItem(u"Gone Small.txt")));
    EXPECT_FALSE(isRed(topItem(u"README.TXT")));
    // An unopened folder holds this placeholder as its child. The click in the next test replaces
    // it with the real entries.
    EXPECT_EQ(tree().GetItemText(tree().childItem(topItem(u"Docs"))), u"..DUMY..");
}

TEST_P(FatResultsPage, FolderClickListsTheTruthsFilesWithSizesAndTimes) {
    open();
    const TreeItem docs = topItem(u"Docs");
    clickLabel(docs);
    std::vector<std::u16string> kids;
    for (TreeItem c : tree().children(docs)) kids.push_back(tree().GetItemText(c));
    // The tree shows folders and files, deleted ones included, and the placeholder is gone. The
    // file list checked below leaves out the folder Deep.
    EXPECT_EQ(kids, (std::vector<std::u16string>{u"Deep", u"NOTES.TXT", u"Gone Run.bin"}));
    EXPECT_TRUE(isRed(childItem(docs, u"Gone Run.bin")));
    EXPECT_EQ(listColumn(0), (std::vector<std::string>{"NOTES.TXT", "Gone Run.bin"}));
    EXPECT_EQ(listColumn(4), (std::vector<std::string>{"1.58 KB", "8.79 KB"}));
    EXPECT_EQ(listColumn(3)[0], testing::listTimeUtc(truth["Docs/NOTES.TXT"].mtime));
    EXPECT_EQ(listColumn(5)[0], "-A");
}

TEST_P(FatResultsPage, SaveOfAFolderOfManyClustersWritesEveryFile) {
    open();
    // The folder is selected but not opened, so the save has to find its 210 files from the
    // records, not from tree items.
    tree().selectItem(topItem(u"Many Entries"));
    chooser.queueFolder(out);
    // Drops the scan's closing message, so the two texts counted below are the question and the
    // end of the save. The folder answer is queued before OnSave asks for it.
    messages.clear();
    page->OnSave();
    waitIdle();
    ASSERT_EQ(messages.texts().size(), 2u);
    EXPECT_EQ(messages.texts()[0],
              "number of files found inside this folder = 210 .Do you want to continue dumping these files..?");
    EXPECT_EQ(messages.texts()[1], "work done");
    std::size_t checked = 0;
    for (const auto& [path, row] : truth) {
        if (!path.starts_with("Many Entries/")) continue;
        // The prefix is cut off because the save writes the folder's contents straight into out:
        // "Many Entries/x" is expected at out/x.
        const fs::path saved = out / path.substr(std::string{"Many Entries/"}.size());
        ASSERT_TRUE(fs::exists(saved)) << path;
        EXPECT_EQ(savedFileSha(saved), row.sha256) << path;
        EXPECT_EQ(savedMtimeSeconds(saved), std::stoll(row.mtime)) << path;
        ++checked;
    }
    // Without this count the loop would also pass if no truth row matched the prefix.
    EXPECT_EQ(checked, 210u);
}

TEST_P(FatResultsPage, TheNameSearchFindsANestedFile) {
    open();
    // Lower-case "leaf" has to find LEAF.TXT, so the search ignores case and accepts part of a
    // name.
    page->controls.userSetText(VolumeScanDlg::kPattern, "leaf");
    page->OnSearch();
    waitIdle();
    const std::vector<std::string> found = listColumn(0);
    ASSERT_EQ(found.size(), 1u);
    // A hit is listed with its path, whose beginning is left open here.
    EXPECT_TRUE(found[0].ends_with("\\Docs\\Deep\\Nested\\LEAF.TXT")) << found[0];
}

// The volumes lie back to back in 512-byte sectors: 16 MB is 32768 sectors, and 2048 + 32768 =
// 34816, the start of the second.
INSTANTIATE_TEST_SUITE_P(Fat, FatResultsPage, ::testing::Values(
    FatPageCase{"Fat16", "FAT16", 2048, "16   MB", 1},
    FatPageCase{"Fat32", "FAT32", 34816, "132   MB", 2}),
    [](const auto& info) { return std::string{info.param.name}; });

// A type of its own because a TEST_P body runs for each parameter of its suite, and FAT16 does not
// restore recycle-bin names.
class FatResultsPageOnFat32 : public FatResultsPage {};

TEST_P(FatResultsPageOnFat32, RecycleBinEntriesShowTheirFormerNames) {
    open();
    const TreeItem recycle = topItem(u"$RECYCLEBIN");
    clickLabel(recycle);
    // The click has filled the folder, and the entry must already carry its former name; the $R
    // name must be gone rather than listed beside it.
    const TreeItem report = childItem(recycle, u"Report 2023.txt");
    ASSERT_NE(report, controls::kNoItem);
    EXPECT_EQ(childItem(recycle, u"$RAB12CD.TXT"), controls::kNoItem);
    tree().selectItem(recycle);
    chooser.queueFolder(out);
    page->OnSave();
    waitIdle();
    // The saved file takes the restored name too, and its bytes are checked against the truth's
    // row for that name.
    EXPECT_EQ(savedFileSha(out / "Report 2023.txt"), truth["$RECYCLEBIN/Report 2023.txt"].sha256);
}

INSTANTIATE_TEST_SUITE_P(Fat, FatResultsPageOnFat32,
                         ::testing::Values(FatPageCase{"Fat32", "FAT32", 34816, "132   MB", 2}),
                         [](const auto& info) { return std::string{info.param.name}; });

// Separate again, so that the refused volume does not run through the tests that expect a finished
// scan.
class FatResultsPageRefusal : public FatResultsPage {};

TEST_P(FatResultsPageRefusal, AVolumeWithTheMkfsOemNameEndsWithTheBootMessage) {
    open();
    // The whole message list is compared, so the text that ends a normal scan must not follow the
    // refusal.
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Selected Drive is not in Fat16 Format"});
    EXPECT_TRUE(page->controls.isEnabled(VolumeScanDlg::kBack));
    EXPECT_TRUE(tree().children(tree().rootItem()).empty()) << "only the root item";
    // A normal end goes through the closing steps; the progress bar still being visible shows that
    // they did not run. Back is enabled all the same, so the user can leave.
    EXPECT_TRUE(page->controls.isVisible(VolumeScanDlg::kProgress)) << "no closing steps";
}

// The start follows on from the FAT32 volume: 132 MB is 270336 sectors, and 34816 + 270336 =
// 305152.
INSTANTIATE_TEST_SUITE_P(Fat, FatResultsPageRefusal,
                         ::testing::Values(FatPageCase{"Fat16Mkfs", "FAT16", 305152, "12   MB", 3}),
                         [](const auto& info) { return std::string{info.param.name}; });

}  // namespace
}  // namespace dh::wizard::results
