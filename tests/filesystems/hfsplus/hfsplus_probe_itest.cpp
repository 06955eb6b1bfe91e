// harbor-probe scan on the HFS+ fixture volumes (made by xorriso, one with its catalog in two
// extents) and the macOS-made external volumes: the standard scan finds every folder and file
// of the truth under its parents and saves every file with the truth's content and
// modification time, bare, as partition 1 of a GPT disk and inside a dynamic VHD; the deep
// scan recovers every file's content under the orphan folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "hfsplus_fixture.h"

namespace dh::test::hfsplus {
namespace {

struct ProbeCase {
    const char* name;
    const char* volume;     // a committed volume, or an external .dmg
    const char* container;  // "volume" (bare), "gpt" (raw disk), "vpc" (dynamic VHD), "external"
    const char* mode;       // "standard" or "deep"
};

std::string leafName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The truth as this program shows it. The Sleuth Kit's view of the external volumes differs
// in two ways, both written out here: it shows a '/' stored in a name as ':' (the POSIX view
// of HFS+), and a control character as '^'; the two private folders, whose names begin or end
// with control characters, are left out of the path comparison (their files are checked
// through the hard links that name them).
std::vector<TruthRow> truthFor(const ProbeCase& c) {
    std::string volume = c.volume;
    if (std::string{c.container} == "external") volume = volume.substr(0, volume.size() - 4) ;
    std::vector<TruthRow> rows;
    for (TruthRow r : readTruth(volume)) {
        if (r.path.find('^') != std::string::npos) continue;
        if (std::string{c.container} == "external")
            for (char& ch : r.path)
                if (ch == ':') ch = '/';
        rows.push_back(std::move(r));
    }
    return rows;
}

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class HfsProbeScan : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(HfsProbeScan, FindsAndSavesTheTruth) {
    const ProbeCase& c = GetParam();
    const std::string container = c.container;
    std::string why;
    std::optional<fs::path> image;
    std::string arguments;
    if (container == "external") {
        image = externalVolume(c.volume, why);
        arguments = "--kind raw " + volumes::quoted(image.value_or("")) + " --start 0 --fs HFS+";
    } else if (container == "volume") {
        image = volumeImage(c.volume, why);
        arguments = "--kind raw " + volumes::quoted(image.value_or("")) + " --start 0 --fs HFS+";
    } else {
        image = gptDisk(c.volume, why);
        if (image && container == "vpc") image = volumes::container(*image, "vpc", why);
        // The volume at sector 2048 of the disk, in its 8 MiB partition.
        arguments = std::string{"--kind "} + (container == "vpc" ? "vhd " : "raw ") + volumes::quoted(image.value_or("")) +
                    " --start 2048 --fs HFS+ --size-mb 8";
    }
    if (!image) GTEST_SKIP() << why;
    arguments += std::string{" --mode "} + c.mode;

    const fs::path out = workDir() / (std::string{c.name} + ".saved");
    const auto manifest = probeScan(arguments, out, why);
    ASSERT_FALSE(manifest.empty()) << why;
    const std::vector<TruthRow> truth = truthFor(c);
    ASSERT_GT(truth.size(), 15u);

    if (std::string{c.mode} == "standard") {
        std::set<std::string> truthPaths;
        int files = 0;
        for (const TruthRow& t : truth) {
            truthPaths.insert(t.path);
            ASSERT_EQ(manifest.count(t.path), 1u) << t.path << " not found once (or not under its parent)";
            const ManifestRow& m = manifest.find(t.path)->second;
            EXPECT_EQ(m.kind, std::string(1, t.kind)) << t.path;
            EXPECT_EQ(m.deleted, "0") << t.path;
            if (t.kind != 'f') continue;
            EXPECT_EQ(m.sizeText, volumes::expectedSizeText(t.size)) << t.path;
            if (t.size == 0) {
                EXPECT_EQ(m.sha256, "-") << t.path << ": a file without data is not created";
                continue;
            }
            ++files;
            EXPECT_EQ(m.sha256, t.sha256) << t.path;
            EXPECT_EQ(m.mtime, t.mtime + ".000000000") << t.path;
        }
        EXPECT_GE(files, 5);
        for (const auto& [path, row] : manifest) {
            if (container == "external" && (path.empty() || path == "iNode21" || path.starts_with(".HFS+ Private")))
                continue;  // the private folders (names with control characters) and their file
            EXPECT_TRUE(truthPaths.contains(path)) << "unexpected entry " << path;
        }
        return;
    }

    // Deep: every folder flat under the orphan folder, every file's content there.
    ASSERT_EQ(manifest.count("ORPHAN_ENTRY"), 1u);
    std::multiset<std::pair<std::string, std::string>> saved;  // leaf name, SHA-256
    std::set<std::string> folders;
    for (const auto& [path, row] : manifest) {
        if (row.kind == "f") saved.insert({leafName(path), row.sha256});
        else if (path.starts_with("ORPHAN_ENTRY/") && path.find('/', 13) == std::string::npos) folders.insert(path.substr(13));
    }
    int files = 0;
    for (const TruthRow& t : truth) {
        if (t.kind == 'd') {
            EXPECT_TRUE(folders.contains(leafName(t.path))) << t.path << " not directly under ORPHAN_ENTRY";
            continue;
        }
        if (t.size == 0) continue;
        ++files;
        EXPECT_TRUE(saved.contains({leafName(t.path), t.sha256})) << t.path << " not recovered";
    }
    EXPECT_GE(files, 5);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HfsProbeScan, ::testing::Values(
    ProbeCase{"TreeVolume", "hfsplus-tree", "volume", "standard"},
    ProbeCase{"TreeGptDisk", "hfsplus-tree", "gpt", "standard"},
    ProbeCase{"TreeDynamicVhd", "hfsplus-tree", "vpc", "standard"},
    ProbeCase{"CatalogInTwoExtents", "hfsplus-split", "volume", "standard"},
    ProbeCase{"CatalogInTwoExtentsVhd", "hfsplus-split", "vpc", "standard"},
    ProbeCase{"TreeDeep", "hfsplus-tree", "volume", "deep"},
    ProbeCase{"CatalogInTwoExtentsDeep", "hfsplus-split", "volume", "deep"},
    ProbeCase{"TreeDeepDynamicVhd", "hfsplus-tree", "vpc", "deep"},
    ProbeCase{"MacZlib", "keramics-hfsplus_zlib.dmg", "external", "standard"},
    ProbeCase{"MacBzip2", "keramics-hfsplus_bzip2.dmg", "external", "standard"},
    ProbeCase{"MacZlibDeep", "keramics-hfsplus_zlib.dmg", "external", "deep"}),
    [](const auto& p) { return std::string{p.param.name}; });

// harbor-probe search: the page's name search, one row per match with its path below ROOT.
TEST(HfsProbeSearch, ListsMatchesWithTheirPaths) {
    std::string why;
    const auto image = volumeImage("hfsplus-tree", why);
    if (!image) GTEST_SKIP() << why;
    const fs::path rows = workDir() / "search.rows";
    const std::string command = std::string{DH_PROBE_PATH} + " search --kind raw " + volumes::quoted(*image) +
                                " --start 0 --fs HFS+ --pattern 'FILE-00[0-2]|large' > " + volumes::quoted(rows);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> lines;
    for (const auto& f : readTsv(rows)) lines.push_back(f.at(0) + " " + f.at(1));
    EXPECT_EQ(lines, (std::vector<std::string>{"ROOT\\Docs\\Projects\\2021\\large.bin large.bin",
                                                "ROOT\\many\\file-002.txt file-002.txt",
                                                "ROOT\\many\\file-001.txt file-001.txt",
                                                "ROOT\\many\\file-000.txt file-000.txt"}));
}

}  // namespace
}  // namespace dh::test::hfsplus
