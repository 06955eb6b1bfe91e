// The results page end to end on the HFS+ fixture volume made by xorriso: the first level
// (items carry CNIDs), a folder click with each file's times, permissions and size, the folder
// save with its question, the double-click save with its notice, the name search, the deep
// scan's orphan folder, and a volume that aborts the scan.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "filesystems/common/name_text.h"
#include "filesystems/hfsplus/hfsplus_fixture.h"
#include "filesystems/hfsplus/hfsplus_parser.h"
#include "results_fixture.h"
#include "results_page_harness.h"

namespace dh::wizard::results {
namespace {

namespace fs = std::filesystem;
namespace hfs = test::hfsplus;
using controls::TreeItem;

constexpr const char* kVolume = "hfsplus-tree";
constexpr const char* kScanDone = "Scanning processing done.Select save button to save the data.";

// Runs the page on the HFS+ image, with the truth keyed by path. Folders have truth rows as well
// as files, so loops over saved files must look at the kind.
class ResultsPageOnHfs : public testing::ResultsPageHarness {
protected:
    void SetUp() override {
        std::string why;
        const auto image = hfs::volumeImage(kVolume, why);
        if (!image) GTEST_SKIP() << why;
        for (const hfs::TruthRow& t : hfs::readTruth(kVolume)) truth[t.path] = t;
        ASSERT_GT(truth.size(), 400u);
        image_ = *image;
    }
    // The page on `image` (the fixture volume unless a test names another).
    void open(int mode = 1, std::optional<fs::path> image = std::nullopt) {
        // Without an argument the shared image is used; the abort test passes its damaged copy.
        // The mode goes on to the page unchanged.
        useImage(image.value_or(image_));
        ResultsPageHarness::open({"HFS+", "", "0", "2", 0}, mode);
    }
    // The cast is to a reference, so it throws if the active parser is of another type. It is
    // meaningful only after open has run a scan.
    filesystems::hfsplus::HFSP& parser() { return dynamic_cast<filesystems::hfsplus::HFSP&>(*page->activeParser()); }

    fs::path image_;
    std::map<std::string, hfs::TruthRow> truth;
};

TEST_F(ResultsPageOnHfs, FirstLevelCarriesCnidsAndFoldersTheirPlaceholders) {
    open();
    EXPECT_EQ(messages.texts(), std::vector<std::string>{kScanDone});
    EXPECT_EQ(page->controls.text(VolumeScanDlg::kStatus), kScanDone);
    EXPECT_TRUE(page->controls.isEnabled(VolumeScanDlg::kBack));
    for (const int id : {VolumeScanDlg::kProgress, VolumeScanDlg::kPause, VolumeScanDlg::kResume, VolumeScanDlg::kStop})
        EXPECT_FALSE(page->controls.isVisible(id)) << id;

    const TreeItem root = tree().rootItem();
    // The truth map is sorted by path and the tree by CNID, so the names are compared without
    // regard to order. A multiset still notices a doubled name; the order is checked separately
    // below.
    std::multiset<std::u16string> expected;
    for (const auto& [path, t] : truth)
        if (path.find('/') == std::string::npos) expected.insert(filesystems::common::utf8ToUtf16(path));
    const std::vector<std::u16string> names = childNames(root);
    EXPECT_EQ(std::multiset<std::u16string>(names.begin(), names.end()), expected);
    // In ascending CNID order, each item's data the CNID of the record with its name.
    std::uint64_t previous = 0;
    for (const TreeItem a : tree().children(root)) {
        const auto key = tree().itemData(a);
        ASSERT_TRUE(key);
        // Starting from 0 and demanding a strict rise rejects a zero key, a repeated key and a
        // wrong order in one check.
        EXPECT_GT(*key, previous);
        previous = *key;
        // Looks the key up in the parser again, which proves that the item's data leads to the
        // record the item was made from, and not merely to a plausible number.
        const auto* record = parser().findRecord(static_cast<std::int64_t>(*key));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->name, tree().GetItemText(a));
        EXPECT_EQ(record->parentID, filesystems::hfsplus::kRootFolderId);
    }
    EXPECT_EQ(tree().GetItemText(tree().childItem(child(root, u"Docs"))), u"..DUMY..");
    // A file gets no placeholder, so it has no child item at all.
    EXPECT_EQ(tree().childItem(child(root, u"readme.txt")), controls::kNoItem);
}

TEST_F(ResultsPageOnHfs, FolderClickListsEachFilesTimesPermissionsAndSize) {
    open();
    const TreeItem docs = child(tree().rootItem(), u"Docs");
    tree().leftButtonDown(docs, controls::kHitOnLabel);
    // Children in descending CNID order: xorriso numbers a folder's entries by name.
    EXPECT_EQ(childNames(docs), (std::vector<std::u16string>{u"ten-thousand.bin", u"block.bin", u"block-plus-one.bin", u"Projects"}));
    // Projects is among the children but has no row, since the list shows files only. The rows
    // keep the order of the tree.
    EXPECT_EQ(listColumn(0), (std::vector<std::string>{"ten-thousand.bin", "block.bin", "block-plus-one.bin"}));
    // Sizes are divided by 1024 and rounded to two places: 10000 / 1024 = 9.7656 gives 9.77. One
    // byte above 2048 still reads 2.00, so the two block files have the same text.
    EXPECT_EQ(listColumn(4), (std::vector<std::string>{"9.77 KB", "2.00 KB", "2.00 KB"}));
    for (const auto& row : page->fileList().rows()) {
        const hfs::TruthRow& t = truth.at("Docs/" + row.columns[0]);
        EXPECT_EQ(row.columns[3], testing::listTimeUtc(t.mtime)) << row.columns[0];
        EXPECT_EQ(row.columns[5], "-Owner:W-Owner:R-OR-GR") << row.columns[0] << ": mode 644";
    }
}

TEST_F(ResultsPageOnHfs, FolderSaveWritesEveryFileBelowWithItsTimesAfterTheQuestion) {
    open();
    // Selecting without a click leaves Projects unopened, yet the files below it must be counted
    // and saved too.
    tree().selectItem(child(tree().rootItem(), u"Docs"));
    chooser.queueFolder(out);
    messages.clear();
    page->OnSave();
    waitIdle();
    ASSERT_EQ(messages.shown().size(), 2u);
    // The 5 is made up of the three files directly in Docs and two more further down.
    EXPECT_EQ(messages.shown()[0].text,
              "number of files found inside this folder = 5 .Do you want to continue dumping these files..?");
    EXPECT_EQ(messages.shown()[1].text, "work done");
    int checked = 0;
    for (const auto& [path, t] : truth) {
        if (!path.starts_with("Docs/") || t.kind != 'f') continue;
        // Subfolders are kept and only the selected folder's name is dropped:
        // Docs/Projects/2021/report final.txt is expected at out/Projects/2021/report final.txt.
        const fs::path saved = out / fs::path{path}.lexically_relative("Docs");
        ASSERT_TRUE(fs::exists(saved)) << path;
        EXPECT_EQ(testing::fileSha(saved), t.sha256) << path;
        EXPECT_EQ(testing::mtimeSeconds(saved), std::stoll(t.mtime)) << path;
        ++checked;
    }
    // Without this count the loop would also pass if no truth row matched.
    EXPECT_EQ(checked, 5);
}

TEST_F(ResultsPageOnHfs, DoubleClickSavesTheFileAndSaysWhere) {
    open();
    // The scan has already filled the first level, so a root file can be taken without opening a
    // folder first.
    const TreeItem readme = child(tree().rootItem(), u"readme.txt");
    chooser.queueFolder(out);
    messages.clear();
    tree().doubleClick(readme, controls::kHitOnLabel);
    EXPECT_EQ(testing::fileSha(out / "readme.txt"), truth.at("readme.txt").sha256);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "file is dumped in path  :  " + (out / "readme.txt").string() + "   ");
    EXPECT_EQ(messages.shown()[0].caption, "Kelvorn Diskmend-x64 v22.0");
}

TEST_F(ResultsPageOnHfs, SearchListsMatchingFilesWithTheirPaths) {
    open();
    // The upper-case FILE finds file-398 and file-399, so the search ignores case. The second
    // alternative has no anchor and may match anywhere in the name.
    page->controls.userSetText(VolumeScanDlg::kPattern, "FILE-39[89]|report");
    page->OnSearch();
    waitIdle();
    // The list is compared unsorted: the hits come in tree order, which puts file-399 ahead of
    // file-398 because children stand in descending CNID order.
    EXPECT_EQ(listColumn(0), (std::vector<std::string>{"ROOT\\Docs\\Projects\\2021\\report final.txt",
                                                        "ROOT\\many\\file-399.txt", "ROOT\\many\\file-398.txt"}));
    // Below 1024 bytes the size is given in plain bytes, without decimals.
    EXPECT_EQ(listColumn(4)[0], "520 Bytes");
}

TEST_F(ResultsPageOnHfs, DeepScanHangsEveryFolderUnderTheOrphanFolder) {
    // Mode 3 selects the deep scan; the other tests here run with mode 1.
    open(3);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{kScanDone});
    const TreeItem orphan = child(tree().rootItem(), u"ORPHAN_ENTRY");
    tree().leftButtonDown(orphan, controls::kHitOnLabel);
    const std::vector<std::u16string> folders = childNames(orphan);
    // 2021 lies in Projects and Projects in Docs, yet all three must appear as direct children of
    // the orphan folder. Other children are allowed, so only presence is checked.
    for (const char16_t* name : {u"Docs", u"many", u"Projects", u"2021"})
        EXPECT_NE(std::find(folders.begin(), folders.end(), name), folders.end());
}

// A volume header whose block size is 0: the scan aborts with its status line alone.
TEST_F(ResultsPageOnHfs, AFailingStepAbortsWithoutMessageOrPlaceholders) {
    const fs::path broken = hfs::workDir() / ("zero-block-size.img" + std::to_string(::getpid()));
    fs::copy_file(image_, broken, fs::copy_options::overwrite_existing);
    {
        std::fstream f{broken, std::ios::in | std::ios::out | std::ios::binary};
        // The HFS+ volume header starts at byte 1024 and its block size field lies 0x28 bytes in,
        // so the four zeros go to bytes 1064 to 1067. The rest of the header stays as it was.
        f.seekp(1024 + 0x28);
        const char zeros[4] = {};
        f.write(zeros, 4);
    }
    open(1, broken);
    // open has waited for the worker, so the scan is over and the checks below look only at the
    // page.
    fs::remove(broken);
    EXPECT_TRUE(messages.texts().empty());
    EXPECT_EQ(page->controls.text(VolumeScanDlg::kStatus), "Running process Aborted....");
    EXPECT_TRUE(page->controls.isEnabled(VolumeScanDlg::kBack));
    // Here Stop is hidden although the scan failed, unlike on the exFAT volume without a boot
    // sector, where it stays visible.
    EXPECT_FALSE(page->controls.isVisible(VolumeScanDlg::kStop));
    EXPECT_FALSE(page->scanRunning());
    EXPECT_TRUE(tree().children(tree().rootItem()).empty());
}

}  // namespace
}  // namespace dh::wizard::results
