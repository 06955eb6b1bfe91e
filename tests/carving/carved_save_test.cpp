// Saving carved files: the checked items of the tree, the bytes written, names kept inside
// the folder and made unique, failures that leave no partial file.
#include <gtest/gtest.h>

#include <fstream>

#include "carving/carved_save.h"
#include "filesystems/ntfs/ntfs_builders.h"
#include "platform/temp_folder.h"

namespace dh::carving {
namespace {

namespace fs = std::filesystem;
using platform::Bytes;

// The reader is built on app and messages, so they are declared before it: members are destroyed
// in reverse order, and the reader goes first.
struct SaveSetup {
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    std::unique_ptr<test::ntfs::MemoryReader> reader;
    platform::Result<platform::TempFolder> temp = platform::TempFolder::create("carved-save-test");

    SaveSetup() {
        Bytes disk(8192);
        // The i / 256 term shifts the pattern from one 256-byte block to the next, so bytes read
        // from a wrong block differ: byte 100 is 188, byte 356 is 189.
        for (std::size_t i = 0; i < disk.size(); ++i) disk[i] = std::byte{static_cast<std::uint8_t>(i * 7 + i / 256)};
        reader = std::make_unique<test::ntfs::MemoryReader>(app, messages, std::move(disk));
    }
    // A file that cannot be opened also reads as an empty string, so a test of an empty file has
    // to ask for its size on disk instead.
    std::string bytesOf(const fs::path& path) const {
        std::ifstream in{path, std::ios::binary};
        return {std::istreambuf_iterator<char>{in}, {}};
    }
    // The expected content, taken straight from the reader's memory. The range must lie within the
    // 8192 bytes, as nothing checks it here.
    std::string diskBytes(std::uint64_t at, std::uint64_t size) const {
        const auto& d = reader->disk();
        return {reinterpret_cast<const char*>(d.data()) + at, static_cast<std::size_t>(size)};
    }
};

TEST(CarvedSave, WritesEachFilesBytesUnderUniqueNamesInsideTheFolder) {
    SaveSetup s;
    ASSERT_TRUE(s.temp);
    const fs::path out = s.temp->path() / "out";
    const std::vector<CarvedItem> items{
        {u"100 .jpg", {100, 1000, 0}},
        {u"100 .jpg", {200, 50, 0}},            // the same text again
        {u"../../escape", {0, 10, 0}},          // a name that would leave the folder
        {u"3000 .bin", {3000, 0, 0}},           // empty
    };
    std::vector<std::string> outcomes;
    const auto report = saveCarvedItems(*s.reader, items, out, nullptr,
                                        [&](std::size_t, const CarvedItem&, const auto& outcome) {
                                            outcomes.push_back(outcome ? outcome->filename().string() : "failed");
                                        });
    EXPECT_EQ(report.saved, 4u);
    EXPECT_EQ(report.failed, 0u);
    // The number goes between stem and extension. The stem of "100 .jpg" is "100 " with its space,
    // which is why two spaces precede "(2)". Each slash of the escaping name becomes an
    // underscore, leaving a single file name.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"100 .jpg", "100  (2).jpg", ".._.._escape", "3000 .bin"}));
    EXPECT_EQ(s.bytesOf(out / "100 .jpg"), s.diskBytes(100, 1000));
    EXPECT_EQ(s.bytesOf(out / "100  (2).jpg"), s.diskBytes(200, 50));
    EXPECT_EQ(s.bytesOf(out / ".._.._escape"), s.diskBytes(0, 10));
    EXPECT_EQ(fs::file_size(out / "3000 .bin"), 0u);
    // Counting the entries shows that the folder holds the four files and no leftover beside them.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator{out}) ++entries;
    EXPECT_EQ(entries, 4u);
}

TEST(CarvedSave, ReadFailureLeavesNoPartialFile) {
    SaveSetup s;
    ASSERT_TRUE(s.temp);
    const fs::path out = s.temp->path() / "out";
    // The first item would end at 8500, past the 8192-byte disk, so its read fails. The second
    // lies inside and shows that one failure does not end the run.
    const std::vector<CarvedItem> items{{u"8000 .zip", {8000, 500, 0}}, {u"0 .zip", {0, 512, 0}}};
    const auto report = saveCarvedItems(*s.reader, items, out, nullptr, {});
    EXPECT_EQ(report.saved, 1u);
    EXPECT_EQ(report.failed, 1u);
    EXPECT_FALSE(fs::exists(out / "8000 .zip"));
    EXPECT_EQ(s.bytesOf(out / "0 .zip"), s.diskBytes(0, 512));
}

TEST(CarvedSave, StopEndsBeforeTheNextItem) {
    SaveSetup s;
    ASSERT_TRUE(s.temp);
    const fs::path out = s.temp->path() / "out";
    std::atomic<bool> stop{false};
    const std::vector<CarvedItem> items{{u"a", {0, 10, 0}}, {u"b", {10, 10, 0}}};
    // The callback raises the flag once the first item is done, so the stop has to be noticed
    // before "b" is begun.
    const auto report = saveCarvedItems(*s.reader, items, out, &stop,
                                        [&](std::size_t, const CarvedItem&, const auto&) { stop = true; });
    EXPECT_EQ(report.saved, 1u);
    EXPECT_TRUE(report.stopped);
    EXPECT_TRUE(fs::exists(out / "a"));
    EXPECT_FALSE(fs::exists(out / "b"));
}

TEST(CarvedSave, CheckedItemsOnlyInTreeOrder) {
    controls::CXHtmlTree tree;
    tree.Initialize(true, false);
    tree.setSmartCheck(true);
    const auto root = tree.InsertItem(u"RAW RECOVERY ", 3, 3);
    const auto pictures = tree.InsertItem(u"Pictures (2)", 3, 3, root);
    const auto archives = tree.InsertItem(u"Archives (1)", 3, 3, root);
    // The request's last value is the item's data, an index into `files` below.
    const auto a = tree.InsertItem(controls::InsertRequest{u"0 .jpg", 0, 0, pictures, 0});
    tree.InsertItem(controls::InsertRequest{u"512 .png", 0, 0, pictures, 1});
    tree.InsertItem(controls::InsertRequest{u"1024 .zip", 0, 0, archives, 2});
    // Index 9 lies past the three files, so this item has nothing to save even when checked.
    tree.InsertItem(controls::InsertRequest{u"bad key", 0, 0, archives, 9});
    const std::vector<CarvedFile> files{{0, 10, 0}, {512, 20, 1}, {1024, 30, 2}};
    // Smart check carries the mark from the type node down to its items. Archives is checked
    // before the picture, yet the picture must come first in the result: the order is the tree's,
    // not that of the checking.
    tree.SetCheck(archives, true);
    tree.SetCheck(a, true);
    const auto items = checkedCarvedItems(tree, files);
    // Two remain: "512 .png" was never checked, and "bad key" is checked through its parent but
    // dropped for its index.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, u"0 .jpg");
    EXPECT_EQ(items[0].file, files[0]);
    EXPECT_EQ(items[1].name, u"1024 .zip");
    EXPECT_EQ(items[1].file, files[2]);
}

}  // namespace
}  // namespace dh::carving
