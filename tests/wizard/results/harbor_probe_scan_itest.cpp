// harbor-probe scan saves through the results page's save code: its manifest and the files it
// writes agree with the truth of each NTFS fixture volume (the results page's own volume,
// and the NTFS fixtures where they are present).
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/temp_folder.h"
#include "support/command_output.h"
#include "results_fixture.h"

namespace dh::wizard::results {
namespace {

namespace fs = std::filesystem;
using test::splitTabs;

struct ManifestLine {
    std::string kind, size, sha, mtime, atime, deleted;
};

std::map<std::string, ManifestLine> runProbe(const fs::path& image, const fs::path& save, int& rc,
                                             const std::string& mode = "standard") {
    const std::string command = std::string{DH_PROBE_PATH} + " scan --kind raw '" + image.string() +
                                "' --start 0 --fs NTFS --mode " + mode + " --save '" + save.string() + "' 2>/dev/null";
    std::map<std::string, ManifestLine> lines;
    std::istringstream in{test::commandOutput(command, rc)};
    std::string line;
    while (std::getline(in, line)) {
        const auto f = splitTabs(line);
        if (f.size() == 7) lines[f[0]] = {f[1], f[2], f[3], f[4], f[5], f[6]};
    }
    return lines;
}

// One volume: its packed image and truth, with the truth's column numbers.
struct VolumeCase {
    fs::path packed, truth;
    std::size_t mtimeColumn, deletedColumn;
    // Truth paths listed under another name (recycle-bin entries under their former names).
    std::map<std::string, std::string> renamed = {};
};

// Where a file of the volume lands: a '\\' in a name is no separator on the host and is
// saved as '_'.
fs::path hostPathOf(const std::string& volumePath) {
    std::string p = volumePath;
    for (char& c : p)
        if (c == '\\') c = '_';
    return fs::path{p};
}

void checkVolume(const VolumeCase& v) {
    auto temp = platform::TempFolder::create("probe-itest");
    ASSERT_TRUE(temp);
    const fs::path image = temp->path() / "volume.img";
    ASSERT_EQ(std::system(("xz -dc '" + v.packed.string() + "' > '" + image.string() + "'").c_str()), 0);
    int rc = 0;
    const auto manifest = runProbe(image, temp->path() / "out", rc);
    ASSERT_EQ(rc, 0);
    std::ifstream truth{v.truth};
    std::string line;
    std::size_t checked = 0;
    while (std::getline(truth, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto f = splitTabs(line);
        const auto r = v.renamed.find(f[0]);
        const std::string& path = r == v.renamed.end() ? f[0] : r->second;
        const bool deleted = f[v.deletedColumn] == "1";
        const auto m = manifest.find(path);
        if (deleted) continue;  // a deleted entry may be listed under its folder or as an orphan
        ASSERT_NE(m, manifest.end()) << path;
        EXPECT_EQ(m->second.kind, f[1]) << path;
        EXPECT_EQ(m->second.deleted, "0") << path;
        if (f[1] == "f") {
            EXPECT_EQ(m->second.sha, f[3]) << path;
            EXPECT_EQ(m->second.mtime.substr(0, m->second.mtime.find('.')), f[v.mtimeColumn]) << path;
            const fs::path saved = temp->path() / "out" / hostPathOf(path);
            EXPECT_TRUE(fs::exists(saved)) << "written where the manifest says: " << path;
        }
        ++checked;
    }
    EXPECT_GT(checked, 10u) << "the truth was read";
}

bool haveXz() { return std::system("command -v xz >/dev/null 2>&1") == 0; }

TEST(HarborProbeScan, ManifestOfTheResultsVolumeMatchesItsTruth) {
    if (!haveXz()) GTEST_SKIP() << "xz is missing";
    const fs::path dir = testing::resultsFixtureDir();
    checkVolume({dir / "results-ntfs.img.xz", dir / "results-ntfs.truth.tsv", 4, 6,
                 {{"$RECYCLE.BIN/S-1-5-21-1000/$RAB12CD.docx", "$RECYCLE.BIN/S-1-5-21-1000/Report.docx"}}});
}

TEST(HarborProbeScan, RecycleBinEntryIsSavedUnderItsFormerName) {
    auto temp = platform::TempFolder::create("probe-itest");
    ASSERT_TRUE(temp);
    const auto unpacked = testing::unpackResultsVolume(temp->path());
    if (unpacked.skipReason) GTEST_SKIP() << *unpacked.skipReason;
    const fs::path image = unpacked.image;
    int rc = 0;
    const auto manifest = runProbe(image, temp->path() / "out", rc);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(manifest.contains("$RECYCLE.BIN/S-1-5-21-1000/Report.docx"));
    EXPECT_FALSE(manifest.contains("$RECYCLE.BIN/S-1-5-21-1000/$RAB12CD.docx"));
    EXPECT_TRUE(manifest.contains("$RECYCLE.BIN/$RDIRECT.txt")) << "pairs directly inside keep their names";
    EXPECT_EQ(manifest.at("$BadClus").sha, "-") << "counted and listed, never written";
}

// The advanced mode from the first candidate, with the boot sector zeroed, saves the same
// live files with the same bytes as the standard scan of the intact volume.
TEST(HarborProbeScan, AdvancedModeWithoutABootSectorSavesWhatTheStandardScanSaves) {
    auto temp = platform::TempFolder::create("probe-itest");
    ASSERT_TRUE(temp);
    const auto unpacked = testing::unpackResultsVolume(temp->path());
    if (unpacked.skipReason) GTEST_SKIP() << *unpacked.skipReason;
    const fs::path image = unpacked.image;
    int rc = 0;
    const auto standard = runProbe(image, temp->path() / "standard", rc);
    ASSERT_EQ(rc, 0);
    {
        std::fstream f{image, std::ios::in | std::ios::out | std::ios::binary};
        const std::string zeros(512, '\0');
        f.write(zeros.data(), 512);
    }
    const auto advanced = runProbe(image, temp->path() / "advanced", rc, "advanced");
    ASSERT_EQ(rc, 0);
    std::size_t files = 0;
    for (const auto& [path, line] : standard) {
        if (line.kind != "f" || line.deleted == "1" || line.sha == "-") continue;
        ++files;
        ASSERT_TRUE(advanced.contains(path)) << path;
        EXPECT_EQ(advanced.at(path).sha, line.sha) << path;
    }
    EXPECT_GT(files, 300u);
}

TEST(HarborProbeScan, ManifestsOfTheNtfsFixturesMatchTheirTruth) {
    if (!haveXz()) GTEST_SKIP() << "xz is missing";
    const fs::path dir = fs::path{__FILE__}.parent_path().parent_path().parent_path() / "fixtures" / "ntfs";
    std::size_t volumes = 0;
    for (const char* name : {"ntfs-4k", "ntfs-512"}) {
        const fs::path packed = dir / (std::string{name} + ".img.xz");
        const fs::path truth = dir / (std::string{name} + ".truth.tsv");
        if (!fs::exists(packed) || !fs::exists(truth)) continue;
        SCOPED_TRACE(name);
        // path kind size sha256 mtime atime crtime deleted intact notes
        checkVolume({packed, truth, 4, 7});
        ++volumes;
    }
    if (volumes == 0) GTEST_SKIP() << "the NTFS fixture volumes are not in " << dir;
}

// Runs `harbor-probe search` on the image; its lines, and its exit code in rc.
std::vector<std::string> runSearch(const fs::path& image, const std::string& pattern, int& rc) {
    const std::string command = std::string{DH_PROBE_PATH} + " search --kind raw '" + image.string() +
                                "' --start 0 --fs NTFS --pattern '" + pattern + "' 2>/dev/null";
    std::istringstream in{test::commandOutput(command, rc)};
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(HarborProbeSearch, PrintsThePagesSearchRowsForTheTruthsFiles) {
    auto temp = platform::TempFolder::create("probe-itest");
    ASSERT_TRUE(temp);
    const auto unpacked = testing::unpackResultsVolume(temp->path());
    if (unpacked.skipReason) GTEST_SKIP() << *unpacked.skipReason;
    const fs::path image = unpacked.image;
    const auto truth = testing::readTruth(testing::resultsFixtureDir() / "results-ntfs.truth.tsv");
    // The truth's big/entry-29N.dat files, as rows in the order the volume's index keeps them.
    std::vector<std::string> entries;
    for (const auto& [path, entry] : truth)
        if (path.starts_with("big/entry-29")) {
            const std::string name = path.substr(4);
            entries.push_back("ROOT\\big\\" + name + "\t" + name);
        }
    ASSERT_EQ(entries.size(), 10u);
    struct Case { std::string pattern; std::vector<std::string> lines; int rc; };
    const std::vector<Case> cases{
        {"entry-29[0-9]", entries, 0},
        {"KEPT|^notes", {"ROOT\\Trash\\kept.txt\tkept.txt", "ROOT\\notes.txt\tnotes.txt"}, 0},
        // the recycle-bin entry is found under its former name only
        {"report", {"ROOT\\$RECYCLE.BIN\\S-1-5-21-1000\\Report.docx\tReport.docx"}, 0},
        {"no such name", {}, 0},
        {"(", {}, 1},
    };
    for (const Case& c : cases) {
        int rc = 0;
        EXPECT_EQ(runSearch(image, c.pattern, rc), c.lines) << c.pattern;
        EXPECT_EQ(WEXITSTATUS(rc), c.rc) << c.pattern;
    }
}

}  // namespace
}  // namespace dh::wizard::results
