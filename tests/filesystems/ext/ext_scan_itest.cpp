// The ext scan in process on the fixture volumes, each case changing one field of a valid
// volume: a lost primary superblock, an unreadable inode table, the volume's last inode, a huge
// inode count, a cut image; the reads of a save and a row, which touch only their own inode of
// its table; and a Stop during the groups.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "controls/xhtml_tree.h"
#include "ext_fixture.h"
#include "filesystems/ext/ext_parser.h"
#include "platform/temp_folder.h"
#include "support/sha256.h"
#include "wizard/ext_scan_worker.h"

namespace dh::test::ext {
namespace {

using filesystems::ext::ext2Class;
using filesystems::ext::ExtInodeRecord;
using platform::Bytes;

// A volume in memory that records every read.
class VolumeBytes final : public storage::readWriteInterface {
public:
    VolumeBytes(storage::SharedState& app, platform::MessageSink& messages, Bytes bytes)
        : readWriteInterface{app, messages}, bytes_{std::move(bytes)} {
        // Both sizes come from bytes_, because the parameter has been moved from by now. The
        // sector count rounds down: 1300 bytes give 2 sectors.
        fileLength = static_cast<std::int64_t>(bytes_.size());
        app.totalSectors = bytes_.size() / 512;
    }
    bool open(const std::filesystem::path&) override { return true; }
    // The read is logged before the range check, so refused reads appear in the log too. A read
    // that crosses the end copies nothing and fails as a whole.
    platform::Result<void> readAt(std::uint64_t at, std::span<std::byte> out) const override {
        reads.emplace_back(at, out.size());
        // The offset is tested first so that the subtraction cannot wrap. In a volume of 1000
        // bytes, 200 bytes at 900 fail because only 100 are left.
        if (at > bytes_.size() || bytes_.size() - at < out.size()) return platform::Error::io("beyond the volume", at);
        std::memcpy(out.data(), bytes_.data() + at, out.size());
        return {};
    }
    // Mutable because readAt is const. A test clears it to see the reads of a single call.
    mutable std::vector<std::pair<std::uint64_t, std::size_t>> reads;

private:
    Bytes bytes_;
};

// The stream yields chars, so the text is copied into std::byte storage afterwards. A file that
// cannot be opened gives an empty volume, not an error.
Bytes loadVolume(const std::string& volume) {
    std::ifstream in{extFixturesDir() / (volume + ".img"), std::ios::binary};
    std::string text{std::istreambuf_iterator<char>{in}, {}};
    Bytes b(text.size());
    std::memcpy(b.data(), text.data(), text.size());
    return b;
}

// Writes the value least significant byte first, the order of ext's on-disk fields: 4096 becomes
// 00 10 00 00. The caller must leave four bytes of room at the offset.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::byte((v >> (8 * i)) & 0xFF);
}

// The offset of the directory entry that names `name` (its 8-byte header before the name).
std::size_t entryOffset(const Bytes& b, std::string_view name) {
    // Starts at 8 so that a full entry header always fits before the name.
    for (std::size_t at = 8; at + name.size() <= b.size(); ++at) {
        // The name's length is byte 6 of the header, two bytes before the name. Checking it first
        // rejects the same text inside a longer name or in most file content; the first match in
        // volume order wins.
        if (std::to_integer<std::size_t>(b[at - 2]) != name.size()) continue;
        if (std::memcmp(b.data() + at, name.data(), name.size()) == 0) return at - 8;
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so a value still has
    // to be returned.
    ADD_FAILURE() << "no entry named " << name;
    return 0;
}

// Paths of the volume by inode number, from The Sleuth Kit's listing.
std::map<std::uint64_t, std::string> pathsByInode(const std::string& volume) {
    std::map<std::uint64_t, std::string> paths;
    std::ifstream in{extFixturesDir() / (volume + ".fls.txt")};
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        // Lines with " * " are deleted entries and V/V lines are virtual files of the tool;
        // neither is a live path of the volume.
        if (tab == std::string::npos || line.find(" * ") != std::string::npos || line.starts_with("V/V")) continue;
        // The number follows the four characters of the type, and stoull stops at the colon: "r/r
        // 12:", a tab and "docs/a.txt" give 12 and "docs/a.txt". With several names for one inode,
        // the last one listed stays.
        paths[std::stoull(line.substr(4))] = line.substr(tab + 1);
    }
    return paths;
}

// Runs a complete scan in its constructor and keeps everything the checks look at. The shared
// state and the sink are declared before the reader and the parser that are built on them, so they
// are destroyed last.
struct Scan {
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    std::unique_ptr<VolumeBytes> reader;
    std::unique_ptr<ext2Class> parser;
    bool completed = false;

    explicit Scan(Bytes bytes, const std::string& sizeMb) {
        // Must come before the reader is made, whose constructor stores the sector count in this
        // state.
        app.initialise();
        reader = std::make_unique<VolumeBytes>(app, messages, std::move(bytes));
        parser = std::make_unique<ext2Class>(app);
        // The fourth field is the volume's size in MiB as text. It is independent of the bytes
        // given, so a cut image can still be announced at its full size.
        parser->volumeEntry = {"extX", "", "0", sizeMb, 0};
        completed = wizard::ScanExtThread(*parser, *reader, 1);
    }
    // The path of each named record below ROOT.
    std::map<std::string, std::int64_t> paths() const {
        std::map<std::string, std::int64_t> out;
        std::vector<std::pair<std::int64_t, std::string>> pending{{filesystems::ext::kRootKey, ""}};
        std::set<std::int64_t> seen;
        while (!pending.empty()) {
            const auto [key, path] = pending.back();
            pending.pop_back();
            const ExtInodeRecord* r = parser->recordOf(key);
            // A key already walked is skipped, so a folder linked below itself cannot keep the
            // walk going forever.
            if (!r || !seen.insert(key).second) continue;
            // Children form a chain: firstChild leads to the first, nextSibling to the next, and a
            // key of 0 or less ends it.
            for (std::int64_t c = r->firstChild; c > 0;) {
                const ExtInodeRecord* child = parser->recordOf(c);
                if (!child) break;
                // ROOT's own path is empty, so its children get "readme.txt" and not
                // "/readme.txt", as the truth writes them.
                const std::string p = path.empty() ? *child->name : path + "/" + *child->name;
                out[p] = c;
                pending.emplace_back(c, p);
                c = child->nextSibling;
            }
        }
        return out;
    }
    // The key must have a record, as it is dereferenced unchecked. The file is named by the key,
    // so saves of different records can share a folder, and it stays there for a caller to read.
    // "incomplete" can never equal a hex digest.
    std::string savedSha(std::int64_t key, const std::filesystem::path& folder) {
        const std::filesystem::path file = folder / std::to_string(key);
        if (!parser->SaveFile(file, *parser->recordOf(key))) return "incomplete";
        std::ifstream in{file, std::ios::binary};
        std::string bytes{std::istreambuf_iterator<char>{in}, {}};
        return sha256Hex(std::as_bytes(std::span{bytes.data(), bytes.size()}));
    }
};

class ExtScanOnVolume : public ::testing::Test {
protected:
    // A skip here also keeps the test body from running. The folder is optional because it is made
    // only once the fixtures are known to be there.
    void SetUp() override {
        if (const auto why = extSkipReason()) GTEST_SKIP() << *why;
        temp_ = std::move(platform::TempFolder::create("ext-scan-itest").value());
    }
    std::map<std::string, TruthRow> truthOf(const std::string& volume) {
        std::map<std::string, TruthRow> truth;
        for (const TruthRow& t : readTruth(volume)) truth[t.path] = t;
        return truth;
    }
    std::optional<platform::TempFolder> temp_;
};

TEST_F(ExtScanOnVolume, LostPrimarySuperblockIsFoundAgainInTheFirstBackup) {
    Bytes b = loadVolume("ext2-1k");
    // The primary superblock occupies bytes 1024 to 2047 whatever the block size, so this removes
    // its signature with it.
    std::fill(b.begin() + 1024, b.begin() + 2048, std::byte{0});
    Scan scan{std::move(b), "12"};
    ASSERT_TRUE(scan.completed);
    // With 1 KiB blocks, group 0 starts at block 1 and holds 8192 blocks, so group 1 starts at
    // block 8193, byte 8389632.
    EXPECT_EQ(scan.parser->superblockOffset, 8193u * 1024) << "group 1's backup, 1 KiB blocks";
    const auto paths = scan.paths();
    for (const auto& [path, t] : truthOf("ext2-1k"))
        if (t.kind == "file" || t.kind == "dir") {
            EXPECT_TRUE(paths.contains(path)) << path;
        }
}

TEST_F(ExtScanOnVolume, UnreadableInodeTableLosesOnlyItsGroupsInodes) {
    Bytes b = loadVolume("ext4-multi");
    // Group 1's 64-byte descriptor (the table is at block 2 of 1 KiB): its inode table beyond
    // the volume.
    putU32(b, 2048 + 64 + 0x08, 0xFFFFFF00);
    Scan scan{std::move(b), "20"};
    ASSERT_TRUE(scan.completed);
    const std::uint64_t perGroup = scan.parser->inodesPerGroup;
    const auto paths = scan.paths();
    const auto truth = truthOf("ext4-multi");
    int laterGroupFiles = 0;
    for (const auto& [inode, path] : pathsByInode("ext4-multi")) {
        // Inode numbers start at 1, hence the subtraction: with 2048 inodes per group, inode 2048
        // is the last of group 0 and 2049 the first of group 1.
        const std::uint64_t group = (inode - 1) / perGroup;
        if (group == 1) {
            EXPECT_FALSE(paths.contains(path)) << path << " lives in the unreadable group";
            continue;
        }
        const auto t = truth.find(path);
        // A file of a readable group may still have no path, when a folder above it had its inode
        // in group 1. Such files are passed over, and the count after the loop makes sure enough
        // were compared.
        if (t == truth.end() || t->second.kind != "file" || !paths.contains(path)) continue;
        if (group == 2) ++laterGroupFiles;
        // A record keeps its own inode: the content is that file's, not a neighbour's.
        EXPECT_EQ(scan.savedSha(paths.at(path), temp_->path()), t->second.sha256) << path;
    }
    EXPECT_GT(laterGroupFiles, 20) << "files of the group after the unreadable one";
}

TEST_F(ExtScanOnVolume, EntryNamingTheLastInodeIsTaken) {
    Bytes b = loadVolume("ext4-small");
    const std::size_t entry = entryOffset(b, "readme.txt");
    // The inode number is the entry's first field. Its length and name stay as they were, so the
    // entries behind it can still be reached.
    putU32(b, entry, 4096);  // the volume's last inode (s_inodes_count)
    Scan scan{std::move(b), "16"};
    ASSERT_TRUE(scan.completed);
    const auto paths = scan.paths();
    ASSERT_TRUE(paths.contains("readme.txt"));
    EXPECT_EQ(paths.at("readme.txt"), 4095) << "inode 4096 is record 4095";
    EXPECT_TRUE(paths.contains("empty.dat")) << "the entries after it in the block are still read";
}

TEST_F(ExtScanOnVolume, HugeInodeCountIsBoundedByTheGroupsAndTheVolume) {
    Bytes b = loadVolume("ext4-small");
    // Taken at its word, this count would call for 4294967295 records on a 16 MiB volume.
    putU32(b, 1024 + 0x00, 0xFFFFFFFF);  // s_inodes_count
    Scan scan{std::move(b), "16"};
    ASSERT_TRUE(scan.completed);
    EXPECT_EQ(scan.parser->inodeCount, 4096u) << "one group of 4096 inodes";
    EXPECT_TRUE(scan.paths().contains("docs/deep/nested/leaf.txt"));
}

TEST_F(ExtScanOnVolume, TruncatedImageKeepsWhatCanBeRead) {
    // The image is cut where the large file's last run of blocks starts.
    Bytes b = loadVolume("ext2-1k");
    std::uint64_t cut = 0;
    std::string wholeFile;
    {
        // The scan gets a copy, because the same bytes are cut and scanned again below.
        Scan whole{b, "12"};
        ASSERT_TRUE(whole.completed);
        const ExtInodeRecord& big = *whole.parser->recordOf(whole.paths().at("data/double-indirect.bin"));
        const auto inode = whole.parser->ReadInode(big);
        ASSERT_TRUE(inode);
        std::vector<filesystems::ext::BlockRun> runs;
        ASSERT_TRUE(whole.parser->CollectBlocks(*inode, 300, runs));
        // The last run is used next, so the list must not be empty.
        ASSERT_GE(runs.size(), 1u);
        // The cut falls halfway into the last run: a run of 20 blocks from block 5000 is cut at
        // block 5010, byte 5130240. The blocks before it stay readable.
        cut = (runs.back().physical + runs.back().count / 2) * 1024;
        const std::filesystem::path file = temp_->path() / "whole";
        ASSERT_TRUE(whole.parser->SaveFile(file, big));
        std::ifstream in{file, std::ios::binary};
        wholeFile.assign(std::istreambuf_iterator<char>{in}, {});
    }
    // The reader takes its length from the shortened bytes, while the entry below still says 12
    // MiB.
    b.resize(cut);
    Scan scan{std::move(b), "12"};
    ASSERT_TRUE(scan.completed);
    const auto paths = scan.paths();
    // Shows first that the uncut save is right, since the partial file is compared with it below.
    EXPECT_EQ(sha256Hex(std::as_bytes(std::span{wholeFile.data(), wholeFile.size()})),
              truthOf("ext2-1k").at("data/double-indirect.bin").sha256);
    ASSERT_TRUE(paths.contains("data/double-indirect.bin"));
    EXPECT_EQ(scan.savedSha(paths.at("data/double-indirect.bin"), temp_->path()), "incomplete");
    // What was written stops at the cut and is the file's beginning: nothing after the cut
    // moved up into its place.
    std::ifstream in{temp_->path() / std::to_string(paths.at("data/double-indirect.bin")), std::ios::binary};
    const std::string partial{std::istreambuf_iterator<char>{in}, {}};
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), wholeFile.size());
    // Comparing the content as well as the length catches a save that skips an unreadable block
    // and goes on writing after it.
    EXPECT_EQ(partial, wholeFile.substr(0, partial.size()));
}

TEST_F(ExtScanOnVolume, SaveAndRowReadOnlyTheirOwnInodeOfTheTable) {
    Scan scan{loadVolume("ext3-4k"), "16"};
    ASSERT_TRUE(scan.completed);
    const auto paths = scan.paths();
    const ExtInodeRecord& r = *scan.parser->recordOf(paths.at("data/seventy-k.bin"));
    const std::uint64_t table = r.inodeTableBlock * scan.parser->blockSize;
    const std::uint64_t tableEnd = table + std::uint64_t{scan.parser->inodesPerGroup} * scan.parser->inodeSize;
    // A record's inode lies at its index within the group: index 20 with 256-byte inodes is 5120
    // bytes into the table.
    const std::uint64_t slot = table + std::uint64_t{r.indexInGroup} * scan.parser->inodeSize;
    const auto inTable = [&](const std::pair<std::uint64_t, std::size_t>& read) {
        // Both ranges exclude their end, so a read that stops where the table starts does not
        // count, while one that covers just a part of it does.
        return read.first < tableEnd && read.first + read.second > table;
    };
    const std::vector<std::pair<std::uint64_t, std::size_t>> own{{slot, scan.parser->inodeSize}};
    for (const auto& [what, call] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"save", [&] { EXPECT_EQ(scan.savedSha(paths.at("data/seventy-k.bin"), temp_->path()),
                                      truthOf("ext3-4k").at("data/seventy-k.bin").sha256); }},
             {"row", [&] { EXPECT_EQ(scan.parser->FormatListRow(r).attributeText, "-OR-GR-UW-UR"); }}}) {
        // The scan has already read inode tables, so its reads are dropped to leave those of this
        // call alone.
        scan.reader->reads.clear();
        call();
        std::vector<std::pair<std::uint64_t, std::size_t>> tableReads;
        for (const auto& read : scan.reader->reads)
            if (inTable(read)) tableReads.push_back(read);
        // Without a table read the loop below would check nothing, so at least one is required.
        EXPECT_FALSE(tableReads.empty()) << what;
        // Offset and length must both match. Reading the same inode more than once is accepted.
        for (const auto& read : tableReads) EXPECT_EQ(read, own.front()) << what << ": reads its inode alone";
    }
}

}  // namespace
}  // namespace dh::test::ext

namespace dh::test::ext {
namespace {

// Stop ends the running phase at its next group and is cleared there; the later phases still
// run on what was gathered, so the tree holds ROOT alone.
TEST(ExtScanStop, StopDuringTheGroupsLeavesRootAlone) {
    if (const auto why = extSkipReason()) GTEST_SKIP() << *why;
    storage::SharedState app;
    app.initialise();
    platform::RecordingMessageSink messages;
    VolumeBytes reader{app, messages, loadVolume("ext4-small")};
    ext2Class parser{app};
    controls::CXHtmlTree tree;
    tree.Initialize(true, false);
    // The phases are called one by one here, not through the worker, so that Stop can be set
    // between two of them. The tree, the reader and the size therefore have to be set by hand.
    parser.treeControl = &tree;
    parser.reader = &reader;
    parser.volumeBytes = 16u << 20;
    ASSERT_TRUE(parser.FindSuperblock());
    ASSERT_TRUE(parser.ReadGroupDescriptors());
    // Set before the phase begins, so it stops before any group has given a record.
    parser.stopRequested = true;
    // A stopped phase still reports success; only the missing records show that it ended early.
    EXPECT_TRUE(parser.ParseGroups());
    EXPECT_FALSE(parser.stopRequested.load()) << "the phase clears the request it stopped for";
    EXPECT_FALSE(parser.ParseDirectories()) << "no records";
    parser.BuildInodeMap();
    parser.LinkParentChild();
    parser.FillTreeControl();
    ASSERT_NE(tree.rootItem(), controls::kNoItem);
    EXPECT_EQ(tree.GetItemText(tree.rootItem()), u"ROOT");
    EXPECT_TRUE(tree.children(tree.rootItem()).empty());
    EXPECT_EQ(parser.inodeMap.size(), 1u);
}

}  // namespace
}  // namespace dh::test::ext
