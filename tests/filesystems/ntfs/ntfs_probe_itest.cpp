// harbor-probe scan on the NTFS fixture volumes, bare and as partition 1 of a raw disk, a
// dynamic VHD and a sparse VMDK: every folder and file of the truth, live and deleted, under
// its parents; live files saved with the truth's content and times; deleted files whose
// clusters are intact saved intact.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include "ntfs_fixture.h"

namespace dh::test::ntfs {
namespace {

struct ProbeCase {
    const char* name;
    const char* volume;
    const char* container;  // "volume" (bare), "raw", "vpc" or "vmdk"
};

struct ManifestRow {
    std::string kind, sizeText, sha256, mtime, atime, deleted;
};

class NtfsProbeScan : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(NtfsProbeScan, FindsAndSavesTheTruth) {
    const ProbeCase& c = GetParam();
    std::string why;
    std::optional<fs::path> image;
    std::string kind = "raw";
    std::string where = "--volume 0";
    const std::string container = c.container;
    if (container == "volume") {
        image = volumeImage(c.volume, why);
        where = "--start 0 --fs NTFS";
    } else if (container == "raw") {
        image = partitionedDisk(c.volume, why);
    } else {
        image = ntfs::container(c.volume, container, why);
        kind = container == "vpc" ? "vhd" : container;
    }
    if (!image) GTEST_SKIP() << why;

    const fs::path out = workDir() / (std::string{c.volume} + "." + c.container + ".saved");
    fs::remove_all(out);
    const fs::path manifestPath = out.string() + ".manifest";
    const std::string command = std::string{DH_PROBE_PATH} + " scan --kind " + kind + " " + quoted(*image) +
                                " " + where + " --save " + quoted(out) + " > " + quoted(manifestPath);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::map<std::string, ManifestRow> manifest;
    for (const auto& f : readTsv(manifestPath)) {
        ASSERT_EQ(f.size(), 7u) << "manifest line for " << (f.empty() ? "" : f[0]);
        manifest[f[0]] = {f[1], f[2], f[3], f[4], f[5], f[6]};
    }

    const std::vector<TruthRow> truth = readTruth(c.volume);
    ASSERT_GT(truth.size(), 30u);
    std::set<std::string> truthPaths;
    int liveFiles = 0, intactDeleted = 0;
    for (const TruthRow& t : truth) {
        truthPaths.insert(t.path);
        if (!t.present) continue;  // its record went to a later file: no MFT reader sees it
        const auto it = manifest.find(t.path);
        ASSERT_NE(it, manifest.end()) << t.path << " not found (or not under its parent)";
        const ManifestRow& m = it->second;
        EXPECT_EQ(m.kind, std::string(1, t.kind)) << t.path;
        EXPECT_EQ(m.deleted, t.deleted ? "1" : "0") << t.path;
        if (t.kind != 'f') continue;
        if (!t.deleted) {
            ++liveFiles;
            EXPECT_EQ(m.sha256, t.sha256) << t.path << " (" << t.notes << ")";
            EXPECT_EQ(m.mtime, t.mtime + ".000000000") << t.path;
            EXPECT_EQ(m.atime, t.atime + ".000000000") << t.path;
            EXPECT_EQ(m.sizeText, expectedSizeText(t.size)) << t.path;
        } else if (t.intact) {
            ++intactDeleted;
            EXPECT_EQ(m.sha256, t.sha256) << t.path << " (deleted, clusters intact)";
        }
    }
    EXPECT_GT(liveFiles, 30);
    EXPECT_GE(intactDeleted, 4);

    // Nothing else appears but the volume's own system files and the (empty) orphan folder.
    for (const auto& [path, row] : manifest) {
        if (path.starts_with("$")) continue;
        if (path == "ORPHAN_ENTRY") continue;
        EXPECT_TRUE(truthPaths.contains(path)) << "unexpected entry " << path;
    }
    EXPECT_TRUE(manifest.contains("ORPHAN_ENTRY"));
    EXPECT_TRUE(manifest.contains("$MFTMirr"));
    EXPECT_FALSE(manifest.contains("$MFT")) << "record 0 is never a child";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NtfsProbeScan, ::testing::Values(
    ProbeCase{"FourKVolume", "ntfs-4k", "volume"},
    ProbeCase{"FourKRawDisk", "ntfs-4k", "raw"},
    ProbeCase{"FourKDynamicVhd", "ntfs-4k", "vpc"},
    ProbeCase{"FourKVmdk", "ntfs-4k", "vmdk"},
    ProbeCase{"SmallClusterVolume", "ntfs-512", "volume"},
    ProbeCase{"SmallClusterRawDisk", "ntfs-512", "raw"},
    ProbeCase{"SmallClusterDynamicVhd", "ntfs-512", "vpc"},
    ProbeCase{"SmallClusterVmdk", "ntfs-512", "vmdk"}),
    [](const auto& p) { return std::string{p.param.name}; });

}  // namespace
}  // namespace dh::test::ntfs
