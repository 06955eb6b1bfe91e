// The results page end to end on a real ext4 volume made by mke2fs -d and debugfs (three
// groups, 64-byte descriptors): the first level under "ROOT" in the parser's order, a click on
// the root item and on a folder with each file's own times, permissions and size, the folder
// save with its question, the double-click save with its notice, and the name search.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "filesystems/ext/ext_fixture.h"
#include "results_fixture.h"
#include "results_page_harness.h"

namespace dh::wizard::results {
namespace {

namespace fs = std::filesystem;
namespace ext = test::ext;
using controls::TreeItem;
using testing::fileSha;
using testing::mtimeSeconds;

// The root directory's entries as The Sleuth Kit lists them (fls -r -p): name by inode number.
std::vector<std::pair<std::uint64_t, std::string>> rootEntriesOf(const std::string& volume) {
    std::vector<std::pair<std::uint64_t, std::string>> entries;
    std::ifstream in{ext::extFixturesDir() / (volume + ".fls.txt")};
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || line.find(" * ") != std::string::npos) continue;  // deleted
        const std::string name = line.substr(tab + 1);
        if (name.find('/') != std::string::npos || line.starts_with("V/V")) continue;
        entries.emplace_back(std::stoull(line.substr(4)), name);
    }
    return entries;
}

class ResultsPageOnExt : public testing::ResultsPageHarness {
protected:
    void SetUp() override {
        if (const auto why = ext::extSkipReason()) GTEST_SKIP() << *why;
        for (const ext::TruthRow& t : ext::readTruth(kVolume)) truth[t.path] = t;
        ASSERT_GT(truth.size(), 300u);
    }
    void open() {
        useImage(ext::extFixturesDir() / (std::string{kVolume} + ".img"));
        ResultsPageHarness::open({"extX", "", "0", "20", 0});
    }

    static constexpr const char* kVolume = "ext4-multi";
    std::map<std::string, ext::TruthRow> truth;
};

TEST_F(ResultsPageOnExt, FirstLevelIsUnderRootLastLinkedFirstWithTheRootsOwnRecordLast) {
    open();
    EXPECT_EQ(messages.texts().back(), "Scanning processing done.Select save button to save the data.");
    const TreeItem root = tree().rootItem();
    ASSERT_NE(root, controls::kNoItem);
    EXPECT_EQ(tree().GetItemText(root), u"ROOT");
    EXPECT_EQ(tree().itemData(root), std::optional<std::uint64_t>{2}) << "the root item carries ROOT's key";
    EXPECT_TRUE(tree().isExpanded(root));

    // Children are linked at the head of their parent's list in key order: the highest inode
    // first, and the root directory's own record (inode 2, named ".") last.
    auto entries = rootEntriesOf(kVolume);
    ASSERT_GE(entries.size(), 8u);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::u16string> expected;
    for (const auto& [inode, name] : entries) expected.emplace_back(name.begin(), name.end());
    expected.push_back(u".");
    std::vector<std::u16string> shown;
    for (TreeItem a : tree().children(root)) shown.push_back(tree().GetItemText(a));
    EXPECT_EQ(shown, expected);
    // Folders with children carry their placeholder until opened.
    EXPECT_EQ(tree().GetItemText(tree().childItem(child(root, u"docs"))), u"..DUMY..");
}

TEST_F(ResultsPageOnExt, ClicksListEachFilesOwnTimesPermissionsAndSize) {
    open();
    const TreeItem root = tree().rootItem();
    tree().leftButtonDown(root, controls::kHitOnLabel);
    // The root's files (the root item carries ROOT's record), in tree order.
    const std::vector<std::string> names = listColumn(0);
    for (const char* file : {"readme.txt", "empty.dat", "prealloc.bin"}) {
        const auto at = std::find(names.begin(), names.end(), file);
        ASSERT_NE(at, names.end()) << file;
        const auto& row = page->fileList().rows()[static_cast<std::size_t>(at - names.begin())];
        const ext::TruthRow& t = truth.at(file);
        EXPECT_EQ(row.columns[1], testing::listTimeUtc(t.ctime)) << file;
        EXPECT_EQ(row.columns[2], testing::listTimeUtc(t.atime)) << file;
        EXPECT_EQ(row.columns[3], testing::listTimeUtc(t.mtime)) << file;
        EXPECT_EQ(row.columns[5], "-OR-GR-UW-UR") << file << ": mode 644";
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "docs"), 0) << "folders get no row";

    const TreeItem data = child(root, u"data");
    tree().leftButtonDown(data, controls::kHitOnLabel);
    EXPECT_EQ(listColumn(0), (std::vector<std::string>{"two-blocks-4k.bin", "ten-thousand.bin", "numbers.txt"}));
    EXPECT_EQ(listColumn(4), (std::vector<std::string>{"8.00 KB", "9.77 KB", "13.57 KB"}));
    EXPECT_EQ(listColumn(3)[2], testing::listTimeUtc(truth.at("data/numbers.txt").mtime));
}

TEST_F(ResultsPageOnExt, FolderSaveWritesEveryFileBelowWithItsTimesAfterTheQuestion) {
    open();
    tree().selectItem(child(tree().rootItem(), u"docs"));
    chooser.queueFolder(out);
    messages.clear();
    page->OnSave();
    waitIdle();
    ASSERT_EQ(messages.shown().size(), 2u);
    EXPECT_EQ(messages.shown()[0].text,
              "number of files found inside this folder = 2 .Do you want to continue dumping these files..?");
    EXPECT_EQ(messages.shown()[1].text, "work done");
    for (const char* path : {"docs/notes.txt", "docs/deep/nested/leaf.txt"}) {
        const fs::path saved = out / fs::path{path}.lexically_relative("docs");
        ASSERT_TRUE(fs::exists(saved)) << path;
        EXPECT_EQ(fileSha(saved), truth.at(path).sha256) << path;
        EXPECT_EQ(mtimeSeconds(saved), std::stoll(truth.at(path).mtime)) << path;
    }
}

TEST_F(ResultsPageOnExt, DoubleClickSavesTheFileAndSaysWhere) {
    open();
    const TreeItem frag = child(tree().rootItem(), u"frag");
    tree().leftButtonDown(frag, controls::kHitOnLabel);
    const TreeItem fragmented = child(frag, u"fragmented.bin");
    chooser.queueFolder(out);
    messages.clear();
    tree().doubleClick(fragmented, controls::kHitOnLabel);
    EXPECT_EQ(fileSha(out / "fragmented.bin"), truth.at("frag/fragmented.bin").sha256) << "an extent tree of depth 1";
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "file is dumped in path  :  " + (out / "fragmented.bin").string() + "   ");
    EXPECT_EQ(messages.shown()[0].caption, "Kelvorn Diskmend-x64 v22.0");
}

TEST_F(ResultsPageOnExt, SearchListsFilesWithTheirPathsBelowRoot) {
    open();
    page->controls.userSetText(VolumeScanDlg::kPattern, "leaf|^prealloc|s29[89]");
    page->OnSearch();
    waitIdle();
    std::vector<std::string> paths = listColumn(0);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"ROOT\\docs\\deep\\nested\\leaf.txt", "ROOT\\prealloc.bin",
                                               "ROOT\\spread\\s298.txt", "ROOT\\spread\\s299.txt"}));
}

}  // namespace
}  // namespace dh::wizard::results
