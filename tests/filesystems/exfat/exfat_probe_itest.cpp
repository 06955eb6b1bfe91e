// harbor-probe scan on the exFAT fixture volumes (mkfs.exfat, filled through exfat-fuse),
// bare and as partition 1 of a raw disk, a dynamic VHD, a VDI and a sparse VMDK: every folder
// and file of the truth, live and deleted, under its parents; live files saved with their
// content and the times exfat-fuse reads back (UTC offsets and 10 ms fields applied);
// deleted files whose clusters are intact saved intact; recycle-bin files under their former
// names.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "exfat_fixture.h"

namespace dh::test::volumes {
namespace {

using exfat::exfatVolumes;

// The volume as partition 1 (type 0x07) of a raw disk, or of that disk in a container.
std::optional<fs::path> diskImage(const std::string& volume, const std::string& container, std::string& why) {
    const auto disk = mbrDisk(exfatVolumes(), volume, 0x07, why);
    if (!disk || container == "raw") return disk;
    return volumes::container(*disk, container, why);
}

struct ProbeCase {
    const char* name;
    const char* volume;
    const char* container;  // "volume" (bare), "raw", "vpc", "vdi" or "vmdk"
};

struct ManifestRow {
    std::string kind, sizeText, sha256, mtime, atime, deleted;
};

// Nanoseconds since 1970 as the manifest prints them ("seconds.nanoseconds").
std::string manifestTime(const std::string& ns) {
    if (ns == "-" || ns.size() < 10) return ns;
    return ns.substr(0, ns.size() - 9) + "." + ns.substr(ns.size() - 9);
}

class ExFatProbeScan : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ExFatProbeScan, FindsAndSavesTheTruth) {
    const ProbeCase& c = GetParam();
    const FixtureVolumes& family = exfatVolumes();
    std::string why;
    std::optional<fs::path> image;
    std::string kind = "raw";
    std::string where = "--volume 0";
    const std::string container = c.container;
    if (container == "volume") {
        image = volumeImage(family, c.volume, why);
        where = "--start 0 --fs FAT64";
    } else {
        image = diskImage(c.volume, container, why);  // the table scan names it FAT64
        if (container != "raw") kind = container == "vpc" ? "vhd" : container;
        if (container == "vdi" || container == "vmdk") where = "--start 2048 --fs exFat";
    }
    if (!image) GTEST_SKIP() << why;

    const fs::path out = workDir(family) / (std::string{c.volume} + "." + c.container + ".saved");
    fs::remove_all(out);
    const fs::path manifestPath = out.string() + ".manifest";
    const std::string command = std::string{DH_PROBE_PATH} + " scan --kind " + kind + " " + quoted(*image) +
                                " " + where + " --save " + quoted(out) + " > " + quoted(manifestPath) +
                                " 2> " + quoted(fs::path{out.string() + ".stderr"});
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::map<std::string, ManifestRow> manifest;
    for (const auto& f : readTsv(manifestPath)) {
        ASSERT_EQ(f.size(), 7u) << "manifest line for " << (f.empty() ? "" : f[0]);
        manifest[f[0]] = {f[1], f[2], f[3], f[4], f[5], f[6]};
    }

    const std::vector<exfat::TruthRow> truth = exfat::readTruth(c.volume);
    ASSERT_GT(truth.size(), 600u);
    std::set<std::string> truthPaths;
    int liveFiles = 0, intactDeleted = 0, recycled = 0;
    std::map<std::string, int> perFolder;
    for (const exfat::TruthRow& t : truth) {
        const std::string path = t.shownPath();
        truthPaths.insert(path);
        if (!t.present) continue;  // its slots went to a later entry: no reader finds it
        const auto it = manifest.find(path);
        ASSERT_NE(it, manifest.end()) << path << " not found (or not under its parent)";
        const ManifestRow& m = it->second;
        EXPECT_EQ(m.kind, t.kind) << path;
        EXPECT_EQ(m.deleted, t.deleted ? "1" : "0") << path;
        ++perFolder[path.find('/') == std::string::npos ? std::string{} : path.substr(0, path.find('/'))];
        if (t.kind != "f") continue;
        if (!t.deleted) {
            ++liveFiles;
            if (path != t.path) ++recycled;
            EXPECT_EQ(m.sha256, t.sha256) << path << " (" << t.notes << ")";
            EXPECT_EQ(m.mtime, manifestTime(t.mtimeNs)) << path;
            EXPECT_EQ(m.atime, manifestTime(t.atimeNs)) << path;
            EXPECT_EQ(m.sizeText, expectedSizeText(t.size)) << path;
        } else if (t.intact) {
            ++intactDeleted;
            EXPECT_EQ(m.sha256, t.sha256) << path << " (deleted, clusters intact)";
        }
    }
    EXPECT_GT(liveFiles, 600);
    EXPECT_GE(intactDeleted, 2);
    EXPECT_EQ(recycled, 2);
    // The root, the FAT-chained folder and the contiguous folder each hold over 200 entries.
    EXPECT_GT(perFolder[""], 200);
    EXPECT_GT(perFolder["chained"], 200);
    EXPECT_GT(perFolder["contiguous"], 200);

    for (const auto& [path, row] : manifest) EXPECT_TRUE(truthPaths.contains(path)) << "unexpected entry " << path;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExFatProbeScan, ::testing::Values(
    ProbeCase{"FourKVolume", "exfat-4k", "volume"},
    ProbeCase{"FourKRawDisk", "exfat-4k", "raw"},
    ProbeCase{"FourKDynamicVhd", "exfat-4k", "vpc"},
    ProbeCase{"FourKVdi", "exfat-4k", "vdi"},
    ProbeCase{"FourKVmdk", "exfat-4k", "vmdk"},
    ProbeCase{"SmallClusterVolume", "exfat-512", "volume"},
    ProbeCase{"SmallClusterRawDisk", "exfat-512", "raw"}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(ExFatProbeScan, AVolumeWithoutItsBootSectorIsRefused) {
    const FixtureVolumes& family = exfatVolumes();
    std::string why;
    const auto volume = volumeImage(family, "exfat-4k", why);
    if (!volume) GTEST_SKIP() << why;
    // A copy whose boot sector is zeroed.
    const fs::path image = workDir(family) / ("noboot" + std::to_string(::getpid()) + ".img");
    fs::copy_file(*volume, image, fs::copy_options::overwrite_existing);
    {
        std::fstream f{image, std::ios::in | std::ios::out | std::ios::binary};
        const std::vector<char> zeros(512, 0);
        f.write(zeros.data(), 512);
    }
    const fs::path out = workDir(family) / "exfat-4k.noboot.saved";
    fs::remove_all(out);
    const fs::path err = out.string() + ".stderr";
    const std::string command = std::string{DH_PROBE_PATH} + " scan --kind raw " + quoted(image) +
                                " --start 0 --fs FAT64 --save " + quoted(out) + " > /dev/null 2> " + quoted(err);
    EXPECT_NE(std::system(command.c_str()), 0);
    std::ifstream in{err};
    const std::string text{std::istreambuf_iterator<char>{in}, {}};
    EXPECT_NE(text.find("Selected Drive is not in exFat Format"), std::string::npos) << text;
    fs::remove(image);
}

// The name search through the probe: one row per file of the truth whose name matches, with
// its path below the root item.
TEST(ExFatProbeSearch, RowsAreTheTruthsMatchingFiles) {
    std::string why;
    const auto image = volumeImage(exfatVolumes(), "exfat-512", why);
    if (!image) GTEST_SKIP() << why;
    const std::string pattern = "nested|HOLIDAY|^file_00[0-4]|^root_1[0-2]";
    const fs::path rows = workDir(exfatVolumes()) / ("search" + std::to_string(::getpid()) + ".tsv");
    const std::string command = std::string{DH_PROBE_PATH} + " search --kind raw " + quoted(*image) +
                                " --start 0 --fs FAT64 --pattern '" + pattern + "' > " + quoted(rows) + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::multiset<std::string> found;
    for (const auto& f : readTsv(rows)) found.insert(f.at(0));
    fs::remove(rows);

    const std::regex re{pattern, std::regex::ECMAScript | std::regex::icase};
    std::multiset<std::string> expected;
    for (const exfat::TruthRow& t : exfat::readTruth("exfat-512")) {
        const std::string path = t.shownPath();
        const std::string name = path.substr(path.rfind('/') + 1);
        if (t.kind != "f" || !t.present || !std::regex_search(name, re)) continue;
        std::string shown = "ROOT\\" + path;
        std::replace(shown.begin(), shown.end(), '/', '\\');
        expected.insert(shown);
    }
    EXPECT_EQ(expected.size(), 37u);
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace dh::test::volumes
