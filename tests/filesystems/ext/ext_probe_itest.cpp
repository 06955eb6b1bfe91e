// harbor-probe scan on ext2/3/4 volumes made by mke2fs -d and debugfs: every folder and file
// of the source tree is found under its folder, and every file (symbolic links included, as
// their target text) is saved with its content, size and times. Bare volumes, and the ext4
// partition of the shared disk in raw, dynamic VHD, VDI and sparse VMDK form; and the name
// search on one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

#include "ext_fixture.h"
#include "support/fixture_paths.h"

namespace dh::test::ext {
namespace {

using volumes::expectedSizeText;

// A name with a byte that is not UTF-8 (0xEF, Latin-1 "ï") is shown with that byte as the
// character it stands for.
std::string shownPath(const std::string& path) {
    if (path == "names/na\xefve.txt") return "names/na\xc3\xafve.txt";
    return path;
}

struct VolumeCase {
    const char* name;
    const char* volume;
    int minimumFiles;  // files of the truth, so that a truncated truth cannot pass
    bool committed = false;  // VOLUME.img.xz beside the scripts (made with a kernel mount)
};

class ExtProbeScan : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(ExtProbeScan, FindsAndSavesTheSourceTree) {
    if (const auto why = extSkipReason()) GTEST_SKIP() << *why;
    const VolumeCase& c = GetParam();
    fs::path image = extFixturesDir() / (std::string{c.volume} + ".img");
    if (c.committed) {
        std::string why;
        const auto unpacked = volumes::volumeImage(committedVolumes(), c.volume, why);
        if (!unpacked) GTEST_SKIP() << why;
        image = *unpacked;
    }
    ASSERT_TRUE(fs::exists(image)) << image << " (made by tests/fixtures/ext/make-ext-images.sh)";
    const fs::path out = extFixturesDir() / (std::string{c.volume} + ".saved");
    const auto manifest = probeScan("--kind raw " + quoted(image) + " --start 0 --fs extX", out);
    ASSERT_TRUE(manifest) << "harbor-probe failed on " << image;

    const std::vector<TruthRow> truth = readTruth(c.volume, c.committed ? committedDir() : extFixturesDir());
    std::set<std::string> expected{"lost+found", "."};  // the volume's own folder; the root's record
    int files = 0;
    for (const TruthRow& t : truth) {
        const std::string path = shownPath(t.path);
        const auto it = manifest->find(path);
        if (t.kind == "fifo" || t.kind == "gone") {
            // A FIFO is neither a file nor a folder: no item, nothing saved. What the kernel
            // deleted left no entry the walk by record lengths visits.
            EXPECT_EQ(it, manifest->end()) << path;
            continue;
        }
        expected.insert(path);
        ASSERT_NE(it, manifest->end()) << path << " not found under its folder";
        const ManifestRow& m = it->second;
        EXPECT_EQ(m.deleted, "0") << path;
        if (t.kind == "dir") {
            EXPECT_EQ(m.kind, "d") << path;
            continue;
        }
        ++files;
        EXPECT_EQ(m.kind, "f") << path;
        EXPECT_EQ(m.sha256, t.sha256) << path;
        EXPECT_EQ(m.sizeText, expectedSizeText(std::stoull(t.size))) << path;
        EXPECT_EQ(m.mtime, t.mtime + ".000000000") << path;
        // Times the kernel set carry nanoseconds; the truth has the seconds.
        EXPECT_EQ(m.atime.substr(0, m.atime.find('.')), t.atime) << path;
    }
    EXPECT_GE(files, c.minimumFiles);
    for (const auto& [path, row] : *manifest) EXPECT_TRUE(expected.contains(path)) << "unexpected entry " << path;
    EXPECT_EQ(manifest->at(".").kind, "d");
}

INSTANTIATE_TEST_SUITE_P(Volumes, ExtProbeScan, ::testing::Values(
    VolumeCase{"Ext2OneKBlocks", "ext2-1k", 235},
    VolumeCase{"Ext3FourKBlocks", "ext3-4k", 11},
    VolumeCase{"Ext4ThreeGroups", "ext4-multi", 340},
    VolumeCase{"Ext4BelowOneGroup", "ext4-small", 10},
    VolumeCase{"Ext4MetaGroups", "ext4-metabg", 305},
    VolumeCase{"Ext4DeletedFromByTheKernel", "ext4-deleted", 11, true}),
    [](const auto& p) { return std::string{p.param.name}; });

// The facts the cases above rest on: if mke2fs or debugfs made something else, the cases would
// no longer show what they are meant to.
TEST(ExtFixtureFacts, VolumesHaveTheShapesTheTestsNeed) {
    if (const auto why = extSkipReason()) GTEST_SKIP() << *why;
    auto ext2 = readFacts("ext2-1k");
    EXPECT_EQ(ext2["block_size"], "1024");
    EXPECT_EQ(ext2["descriptor_size"], "32");
    auto multi = readFacts("ext4-multi");
    EXPECT_EQ(multi["descriptor_size"], "64");
    EXPECT_EQ(multi["groups"], "3");
    EXPECT_NE(std::stoull(multi["block_count"]) - 1, 3 * std::stoull(multi["blocks_per_group"]))
        << "the last group must be partial";
    EXPECT_EQ(multi["fragmented_extent_depth"], "1");
    EXPECT_GT(std::stoi(multi["fragmented_extents"]), 4);
    EXPECT_EQ(multi["prealloc_uninit_extents"], "1");
    EXPECT_GT(std::stoi(multi["spread_inodes_in_last_group"]), 0);
    auto small = readFacts("ext4-small");
    EXPECT_LT(std::stoull(small["block_count"]), std::stoull(small["blocks_per_group"]));
    EXPECT_EQ(small["groups"], "1");
    auto meta = readFacts("ext4-metabg");
    EXPECT_EQ(meta["meta_bg"], "1");
    EXPECT_EQ(meta["descriptor_size"], "64");
    EXPECT_EQ(meta["groups"], "40");
    EXPECT_GT(std::stoi(meta["spread_inodes_past_first_meta_group"]), 20);
}

// The ext4 partition of the shared MBR disk (start sector 114688, 6 MiB) in each container.
struct ContainerCase {
    const char* name;
    const char* file;
    const char* kind;
};

class ExtContainerScan : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ExtContainerScan, FindsAndSavesThePartitionsFiles) {
    const auto set = loadFixtures(fixturesDir());
    ASSERT_TRUE(set) << set.error().what;
    if (set->skipReason) GTEST_SKIP() << *set->skipReason;
    const ContainerCase& c = GetParam();
    const fs::path image = set->pathOf(c.file);
    ASSERT_TRUE(fs::exists(image)) << image;
    std::string saved{c.file};
    saved += ".ext-saved";
    std::string arguments{"--kind "};
    arguments += c.kind;
    arguments += ' ';
    arguments += quoted(image);
    arguments += " --start 114688 --fs extX --size-mb 6";
    const auto manifest = probeScan(arguments, extFixturesDir().parent_path() / saved);
    ASSERT_TRUE(manifest) << "harbor-probe failed on " << image;

    int files = 0;
    for (const auto& f : readTsv(set->pathOf("mbr.p6.files.tsv"))) {
        ASSERT_EQ(f.size(), 5u);
        const std::string path = f[0].substr(1);  // without the leading "/"
        const auto it = manifest->find(path);
        ASSERT_NE(it, manifest->end()) << path << " not found under its folder";
        if (f[1] == "dir") {
            EXPECT_EQ(it->second.kind, "d") << path;
            continue;
        }
        ++files;
        EXPECT_EQ(it->second.sha256, f[3]) << path;
        EXPECT_EQ(it->second.mtime, f[4] + ".000000000") << path;
    }
    EXPECT_GE(files, 7);
}

INSTANTIATE_TEST_SUITE_P(Containers, ExtContainerScan, ::testing::Values(
    ContainerCase{"Raw", "mbr.raw", "raw"},
    ContainerCase{"DynamicVhd", "mbr.dynamic.vhd", "vhd"},
    ContainerCase{"Vdi", "mbr.dynamic.vdi", "vdi"},
    ContainerCase{"SparseVmdk", "mbr.sparse.vmdk", "vmdk"}),
    [](const auto& p) { return std::string{p.param.name}; });

}  // namespace
}  // namespace dh::test::ext

namespace dh::test::ext {
namespace {

struct SearchCase {
    const char* name;
    const char* pattern;
    std::vector<std::string> rows;  // sorted: path below ROOT, tab, name
};

class ExtProbeSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ExtProbeSearch, ListsMatchingFilesWithTheirPaths) {
    if (const auto why = extSkipReason()) GTEST_SKIP() << *why;
    const fs::path image = extFixturesDir() / "ext2-1k.img";
    const fs::path out = extFixturesDir() / (std::string{GetParam().name} + ".search");
    const std::string command = std::string{DH_PROBE_PATH} + " search --kind raw " + quoted(image) +
                                " --start 0 --fs extX --pattern " + quoted(GetParam().pattern) + " > " + quoted(out);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> rows;
    std::ifstream in{out};
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Patterns, ExtProbeSearch, ::testing::Values(
    SearchCase{"DeepFile", "leaf", {"ROOT\\docs\\deep\\nested\\leaf.txt\tleaf.txt"}},
    SearchCase{"LargeFolder", "f21[89]", {"ROOT\\many\\f218.txt\tf218.txt", "ROOT\\many\\f219.txt\tf219.txt"}},
    // Letter case is ignored beyond ASCII too; the Latin-1 byte is the letter it stands for.
    SearchCase{"NonAsciiNames", "CAF\xc3\x89|na.ve",
               {"ROOT\\names\\caf\xc3\xa9.txt\tcaf\xc3\xa9.txt", "ROOT\\names\\na\xc3\xafve.txt\tna\xc3\xafve.txt"}},
    // Links are files of the tree; the FIFO is neither file nor folder.
    SearchCase{"LinksButNotTheFifo", "^(link|fifo)", {"ROOT\\link-long\tlink-long", "ROOT\\link-short\tlink-short"}}),
    [](const auto& p) { return std::string{p.param.name}; });

}  // namespace
}  // namespace dh::test::ext
