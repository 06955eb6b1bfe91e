// harbor-probe scan on the exFAT fixture volumes (mkfs.exfat, filled through exfat-fuse),
// bare and as partition 1 of a raw disk, a dynamic VHD, a VDI and a sparse VMDK: every folder
// and file of the truth, live and deleted, under its parents; live files saved with their
// content and the times exfat-fuse reads back (UTC offsets and 10 ms fields applied);
// deleted files whose clusters are intact saved intact; recycle-bin files under their former
// names.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/volume_fixture.h"

namespace dh::test::volumes {
namespace {

const FixtureVolumes& exfatVolumes() {
    static const FixtureVolumes set{fs::path{__FILE__}.parent_path().parent_path().parent_path() / "fixtures" / "exfat",
                                    "exfat-fixtures", "tests/fixtures/exfat/make-exfat-images.sh"};
    return set;
}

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

// A recycled file's truth note names the name the page gives it back.
std::string shownPath(const std::string& path, const std::string& notes) {
    const std::string tag = "recycled:";
    if (!notes.starts_with(tag)) return path;
    return path.substr(0, path.rfind('/') + 1) + notes.substr(tag.size());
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

    const auto truth = readTsv(family.sourceDir / (std::string{c.volume} + ".truth.tsv"));
    ASSERT_GT(truth.size(), 600u);
    std::set<std::string> truthPaths;
    int liveFiles = 0, intactDeleted = 0, recycled = 0;
    std::map<std::string, int> perFolder;
    for (const auto& t : truth) {
        ASSERT_EQ(t.size(), 12u);
        const std::string& notes = t[11];
        const std::string path = shownPath(t[0], notes);
        const bool deleted = t[7] == "1", intact = t[8] == "1", present = t[9] == "1";
        truthPaths.insert(path);
        if (!present) continue;  // its slots went to a later entry: no reader finds it
        const auto it = manifest.find(path);
        ASSERT_NE(it, manifest.end()) << path << " not found (or not under its parent)";
        const ManifestRow& m = it->second;
        EXPECT_EQ(m.kind, t[1]) << path;
        EXPECT_EQ(m.deleted, deleted ? "1" : "0") << path;
        if (path.find('/') != std::string::npos) ++perFolder[path.substr(0, path.find('/'))];
        else ++perFolder[""];
        if (t[1] != "f") continue;
        if (!deleted) {
            ++liveFiles;
            if (path != t[0]) ++recycled;
            EXPECT_EQ(m.sha256, t[3]) << path << " (" << notes << ")";
            EXPECT_EQ(m.mtime, manifestTime(t[4])) << path;
            EXPECT_EQ(m.atime, manifestTime(t[5])) << path;
            EXPECT_EQ(m.sizeText, expectedSizeText(std::stoull(t[2]))) << path;
        } else if (intact) {
            ++intactDeleted;
            EXPECT_EQ(m.sha256, t[3]) << path << " (deleted, clusters intact)";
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

}  // namespace
}  // namespace dh::test::volumes
