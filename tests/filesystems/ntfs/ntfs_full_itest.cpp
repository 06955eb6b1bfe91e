// harbor-probe scan on the long-used NTFS fixture volumes (clusters of 512 bytes, 4 KiB and
// 64 KiB; a $MFT grown in pieces with an attribute list; a folder of 10,000 entries and a file
// of 60 hard links whose names live in extension records; 255-character names; a deleted and
// a live file of one name): the standard scan of the volume, and the fallback, the advanced
// and the deep scan of a copy whose boot sector is zeroed, against the truth recorded with
// The Sleuth Kit when the volumes were made.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include "ntfs_fixture.h"

namespace dh::test::ntfs {
namespace {

struct FullCase {
    const char* name;
    const char* volume;
    const char* mode;      // "standard" or "advanced" or "deep"
    bool zeroedBoot;
};

struct Row {
    std::string path, kind, sizeText, sha256, mtime, atime, deleted;
};

std::string leafOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class NtfsFullVolume : public ::testing::TestWithParam<FullCase> {};

TEST_P(NtfsFullVolume, EveryLiveFileIsFoundAndSavedIntact) {
    const FullCase& c = GetParam();
    std::string why;
    const auto image = c.zeroedBoot ? zeroedBootCopy(c.volume, why) : volumeImage(c.volume, why);
    if (!image) GTEST_SKIP() << why;

    const fs::path out = workDir() / (std::string{c.volume} + "." + c.name + ".saved");
    fs::remove_all(out);
    const fs::path manifestPath = out.string() + ".manifest";
    const std::string command = std::string{DH_PROBE_PATH} + " scan --kind raw " + quoted(*image) +
                                " --start 0 --fs NTFS --mode " + c.mode + " --save " + quoted(out) + " > " +
                                quoted(manifestPath) + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::vector<Row> rows;
    std::multimap<std::string, std::size_t> byPath, byLeaf;
    for (const auto& f : readTsv(manifestPath)) {
        ASSERT_EQ(f.size(), 7u);
        byPath.emplace(f[0], rows.size());
        byLeaf.emplace(leafOf(f[0]), rows.size());
        rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    fs::remove_all(out);  // the manifest holds what is compared

    const std::vector<TruthRow> truth = readTruth(c.volume);
    ASSERT_GT(truth.size(), 10'000u);
    const bool deep = std::string{c.mode} == "deep";
    // The row of the manifest for a truth row: at its path (any path with its name in the
    // deep scan, whose tree is the orphan folder alone), deleted or not as the truth says, and
    // for a file with the content the truth says.
    const auto found = [&](const std::string& path, const TruthRow& t) -> const Row* {
        const auto range = deep ? byLeaf.equal_range(leafOf(path)) : byPath.equal_range(path);
        for (auto it = range.first; it != range.second; ++it) {
            const Row& r = rows[it->second];
            if (r.kind != std::string(1, t.kind) || r.deleted != (t.deleted ? "1" : "0")) continue;
            if (t.kind == 'f' && r.sha256 != t.sha256) continue;
            return &r;
        }
        return nullptr;
    };

    std::size_t liveFiles = 0, intactDeleted = 0;
    std::map<std::string, std::vector<const TruthRow*>> linkGroups;  // by content
    std::set<std::string> truthPaths;
    for (const TruthRow& t : truth) {
        truthPaths.insert(t.path);
        if (!t.present) continue;
        if (t.notes.find("hardlink") != std::string::npos) {
            linkGroups[t.sha256].push_back(&t);
            continue;
        }
        if (t.kind == 'd' && deep) continue;  // folders are relinked by the order found
        if (t.deleted && !(t.kind == 'f' && t.intact)) continue;
        const Row* r = found(t.path, t);
        ASSERT_NE(r, nullptr) << t.path << (t.deleted ? " (deleted)" : "") << " not found with its content ("
                              << t.notes << ")";
        if (t.kind != 'f') continue;
        if (t.deleted) {
            ++intactDeleted;
            continue;
        }
        ++liveFiles;
        EXPECT_EQ(r->mtime, t.mtime + ".000000000") << t.path;
        EXPECT_EQ(r->atime, t.atime + ".000000000") << t.path;
        if (t.notes.find("attrlist") == std::string::npos) EXPECT_EQ(r->sizeText, expectedSizeText(t.size)) << t.path;
    }
    EXPECT_GT(liveFiles, 10'000u);
    EXPECT_GE(intactDeleted, 1u);

    // A file of 60 links shows once, at one of its paths, with its content.
    ASSERT_EQ(linkGroups.size(), 1u);
    const auto& links = linkGroups.begin()->second;
    EXPECT_EQ(links.size(), 60u);
    std::size_t shown = 0;
    for (const TruthRow* t : links)
        if (found(t->path, *t)) ++shown;
    EXPECT_EQ(shown, 1u) << "one entry, under the folder of the name it shows";

    if (deep) return;
    std::size_t inMany = 0;
    for (const Row& r : rows) {
        if (r.path.starts_with("many/")) ++inMany;
        if (r.path.starts_with("$") || r.path == "ORPHAN_ENTRY") continue;
        EXPECT_TRUE(truthPaths.contains(r.path)) << "unexpected entry " << r.path;
    }
    EXPECT_EQ(inMany, 10'000u) << "the folder whose name lives in an extension record holds all its entries";
    EXPECT_EQ(byPath.count("ORPHAN_ENTRY"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Volumes, NtfsFullVolume, ::testing::Values(
    FullCase{"Standard512", "ntfs-full-512", "standard", false},
    FullCase{"Fallback512", "ntfs-full-512", "standard", true},
    FullCase{"Advanced512", "ntfs-full-512", "advanced", true},
    FullCase{"Deep512", "ntfs-full-512", "deep", true},
    FullCase{"Standard4K", "ntfs-full-4k", "standard", false},
    FullCase{"Fallback4K", "ntfs-full-4k", "standard", true},
    FullCase{"Advanced4K", "ntfs-full-4k", "advanced", true},
    FullCase{"Deep4K", "ntfs-full-4k", "deep", true},
    FullCase{"Standard64K", "ntfs-full-64k", "standard", false},
    FullCase{"Fallback64K", "ntfs-full-64k", "standard", true},
    FullCase{"Advanced64K", "ntfs-full-64k", "advanced", true},
    FullCase{"Deep64K", "ntfs-full-64k", "deep", true}),
    [](const auto& p) { return std::string{p.param.name}; });

}  // namespace
}  // namespace dh::test::ntfs
