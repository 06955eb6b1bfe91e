// The results page end to end on a real exFAT volume made by mkfs.exfat and exfat-fuse: the
// scan's two message boxes, the first level with deleted entries red and recycle-bin files
// under their former names, a folder click with each file's row texts, the folder save with
// its question, the double-click save with its uncaptioned notice, the name search, and a
// volume whose boot sector is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "filesystems/common/name_text.h"
#include "filesystems/exfat/exfat_fixture.h"
#include "results_fixture.h"
#include "results_page_harness.h"

namespace dh::wizard::results {
namespace {

namespace fs = std::filesystem;
namespace exfat = test::exfat;
using controls::TreeItem;
using testing::fileSha;
using testing::mtimeSeconds;

// The list shows a timestamp's fields as they stand: the writer's local time.
std::string listTimeOf(const std::string& ns) {
    // The truth's time is cut to whole seconds and moved by the fixture's UTC offset before
    // listTimeUtc formats it, so the text carries the wall clock the writer saw. Without the shift
    // each expected text would be off by that offset.
    return testing::listTimeUtc(std::to_string(std::stoll(exfat::TruthRow::seconds(ns)) + exfat::kFixtureUtcOffsetSeconds));
}

// Runs the page on one shared exFAT image. The tests only read image_; the one that needs a
// damaged volume works on its own copy.
class ResultsPageOnExFat : public testing::ResultsPageHarness {
protected:
    void SetUp() override {
        std::string why;
        const auto image = test::volumes::volumeImage(exfat::exfatVolumes(), kVolume, why);
        // A skip in SetUp returns at once and the test body does not run. TearDown still does,
        // which is why it checks whether a page exists.
        if (!image) GTEST_SKIP() << why;
        image_ = *image;
        // The key is the path as the page shows it, so a recycled file is looked up under its
        // former name. Rows with equal shown paths leave only the last one.
        for (const exfat::TruthRow& t : exfat::readTruth(kVolume)) truth[t.shownPath()] = t;
        // A missing or cut truth file would leave the loops over the map with nothing to compare,
        // so this ends the test before its body.
        ASSERT_GT(truth.size(), 600u);
    }
    void open(const fs::path& image, std::string name = "FAT64") {
        useImage(image);
        // The harness's open is hidden by the overloads here, hence the qualified call. The image
        // must already be the current one, because the scan starts inside it.
        ResultsPageHarness::open(storage::partitions::VolumeEntry{std::move(name), "", "0", "32", 0});
    }
    void open() { open(image_); }

    static constexpr const char* kVolume = "exfat-4k";
    fs::path image_;
    std::map<std::string, exfat::TruthRow> truth;
};

TEST_F(ResultsPageOnExFat, ScanShowsDoneTwiceAndTheRootsEntriesWithDeletedOnesRed) {
    open();
    // The comparison covers the whole list, so an extra box or a changed order fails as well.
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string>{"done...", "Scanning processing done.Select save button to save the data."}));
    EXPECT_TRUE(page->controls.isEnabled(VolumeScanDlg::kBack));
    const TreeItem root = tree().rootItem();
    ASSERT_NE(root, controls::kNoItem);
    EXPECT_TRUE(tree().isExpanded(root));

    // Every live root entry of the truth, in the order of the directory's slots.
    std::vector<std::u16string> shown = childNames(root);
    std::vector<std::u16string> live;
    // The truth is read again from its file because the map is sorted by path and has lost the
    // slot order. A path with a slash, such as docs/sub, lies deeper and is left out.
    for (const auto& t : exfat::readTruth(kVolume))
        if (!t.deleted && t.path.find('/') == std::string::npos) live.push_back(filesystems::common::utf8ToUtf16(t.path));
    // Deleted entries stand between the live ones in the tree. Dropping the names that are not
    // live leaves a list whose order can be compared directly; a missing or doubled live name
    // still shows up as a difference.
    std::vector<std::u16string> shownLive;
    for (const auto& s : shown)
        if (std::find(live.begin(), live.end(), s) != live.end()) shownLive.push_back(s);
    EXPECT_EQ(shownLive, live);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), u"gone"), 1);

    const TreeItem gone = child(root, u"gone");
    EXPECT_EQ(tree().itemTextColor(gone), controls::kDeletedEntryColor);
    EXPECT_EQ(tree().itemTextColor(child(root, u"README.txt")), controls::TextColor{});
    // Folders with children carry their placeholder until opened.
    EXPECT_EQ(tree().GetItemText(tree().childItem(child(root, u"docs"))), u"..DUMY..");
    // The recycle bin's files are back under their former names.
    const TreeItem bin = child(root, u"$RECYCLE.BIN");
    // The click replaces the placeholder with the real children, so the names can only be read
    // after it.
    tree().leftButtonDown(bin, controls::kHitOnLabel);
    const std::vector<std::u16string> recycled = childNames(bin);
    EXPECT_NE(std::find(recycled.begin(), recycled.end(), u"quarterly report.txt"), recycled.end());
    EXPECT_NE(std::find(recycled.begin(), recycled.end(), u"holiday photo.jpg"), recycled.end());
    // The name stored on the volume must be gone too; otherwise the same file would be listed
    // twice.
    EXPECT_EQ(std::find(recycled.begin(), recycled.end(), u"$RQ7K2ZD.txt"), recycled.end());
}

TEST_F(ResultsPageOnExFat, FolderClickListsEachFilesTimesAttributesAndSize) {
    open();
    const TreeItem fragments = child(tree().rootItem(), u"fragments");
    tree().leftButtonDown(fragments, controls::kHitOnLabel);
    EXPECT_EQ(listColumn(0), (std::vector<std::string>{"first.bin", "second.bin"}));
    const exfat::TruthRow& first = truth.at("fragments/first.bin");
    const auto& row = page->fileList().rows().at(0);
    // These two columns hold access time and then modification time, the reverse of the order in
    // which one might expect them.
    EXPECT_EQ(row.columns[2], listTimeOf(first.atimeNs));
    EXPECT_EQ(row.columns[3], listTimeOf(first.mtimeNs));
    EXPECT_EQ(row.columns[4], test::volumes::expectedSizeText(first.size));
    EXPECT_EQ(row.columns[5], "-A");

    // The deleted folder's files are red once it is clicked.
    const TreeItem gone = child(tree().rootItem(), u"gone");
    tree().leftButtonDown(gone, controls::kHitOnLabel);
    EXPECT_EQ(tree().itemTextColor(child(gone, u"inside one.txt")), controls::kDeletedEntryColor);
}

TEST_F(ResultsPageOnExFat, FolderSaveWritesTheContiguousFoldersFilesAfterTheQuestion) {
    open();
    // The folder is selected but never opened, so the save has to find its files without relying
    // on tree items made by a click.
    tree().selectItem(child(tree().rootItem(), u"contiguous"));
    // The answer has to be queued before OnSave asks for a folder, and the scan's own messages
    // cleared so that the count below covers the save alone.
    chooser.queueFolder(out);
    messages.clear();
    page->OnSave();
    waitIdle();
    ASSERT_EQ(messages.shown().size(), 2u);
    EXPECT_EQ(messages.shown()[0].text,
              "number of files found inside this folder = 230 .Do you want to continue dumping these files..?");
    EXPECT_EQ(messages.shown()[1].text, "work done");
    int checked = 0;
    for (const auto& [path, t] : truth) {
        if (!path.starts_with("contiguous/")) continue;
        // The selected folder's own name is not repeated in the output: contiguous/a.bin is
        // expected at out/a.bin.
        const fs::path saved = out / fs::path{path}.lexically_relative("contiguous");
        ASSERT_TRUE(fs::exists(saved)) << path;
        EXPECT_EQ(fileSha(saved), t.sha256) << path;
        // No offset is added here, unlike in listTimeOf: the saved file carries the true UTC
        // instant, while the list shows local fields.
        EXPECT_EQ(mtimeSeconds(saved), std::stoll(exfat::TruthRow::seconds(t.mtimeNs))) << path;
        ++checked;
    }
    // Ties the files compared to the number in the question, and fails if the prefix matched
    // nothing.
    EXPECT_EQ(checked, 230);
}

TEST_F(ResultsPageOnExFat, DoubleClickSavesTheFileAndSaysWhereWithoutACaption) {
    open();
    const TreeItem big = child(tree().rootItem(), u"big contiguous.bin");
    chooser.queueFolder(out);
    messages.clear();
    tree().doubleClick(big, controls::kHitOnLabel);
    // There is no waitIdle before this read, so the save must be complete when doubleClick
    // returns.
    EXPECT_EQ(fileSha(out / "big contiguous.bin"), truth.at("big contiguous.bin").sha256);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "file is dumped in path  :  " + (out / "big contiguous.bin").string() + "   ");
    EXPECT_EQ(messages.shown()[0].caption, "");
    EXPECT_EQ(messages.shown()[0].icon, platform::MessageIcon::None);
}

TEST_F(ResultsPageOnExFat, SearchListsMatchingFilesWithTheirPaths) {
    open();
    // The alternatives give 1 + 2 + 1 = 4 hits. The anchored one finds chained\file_218.dat, which
    // shows that the pattern is matched against the file name and not the whole path.
    page->controls.userSetText(VolumeScanDlg::kPattern, "nested file|^file_21[89]|holiday");
    page->OnSearch();
    waitIdle();
    std::vector<std::string> paths = listColumn(0);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths.size(), 4u);
    // Four rows in all and each tail found exactly once leave no room for a wrong hit. Only the
    // tails are compared, so the leading part of the path is left open.
    for (const char* tail : {"docs\\sub\\deeper\\nested file.txt", "chained\\file_218.dat", "chained\\file_219.dat",
                             "$RECYCLE.BIN\\holiday photo.jpg"})
        EXPECT_EQ(std::count_if(paths.begin(), paths.end(), [&](const std::string& p) { return p.ends_with(tail); }), 1)
            << tail;
}

TEST_F(ResultsPageOnExFat, AVolumeWithoutItsBootSectorEndsTheScanWithItsMessageOnly) {
    // The process id keeps test processes running at the same time from writing to each other's
    // copy.
    const fs::path copy = image_.parent_path() / ("noboot" + std::to_string(::getpid()) + ".img");
    fs::copy_file(image_, copy, fs::copy_options::overwrite_existing);
    {
        // Opening for both reading and writing keeps the content; output alone would truncate the
        // image. The block closes the stream, so the zeros are on file before the page opens it.
        std::fstream f{copy, std::ios::in | std::ios::out | std::ios::binary};
        const std::vector<char> zeros(512, 0);
        f.write(zeros.data(), 512);
    }
    open(copy, "exFat");
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Selected Drive is not in exFat Format"});
    EXPECT_TRUE(page->controls.isEnabled(VolumeScanDlg::kBack));
    EXPECT_TRUE(tree().children(tree().rootItem()).empty());
    EXPECT_TRUE(page->controls.isVisible(VolumeScanDlg::kStop)) << "the closing steps do not run";
    fs::remove(copy);
}

}  // namespace
}  // namespace dh::wizard::results
