// The advanced FAT scans on the FAT fixture disk's volumes (mkfs.fat and mtools): with their
// boot sectors zeroed, the candidate search lists the volume's FAT copies where the intact
// parameter block puts them, and harbor-probe's advanced scan from the first candidate with
// the volume's own sectors per cluster finds and saves the truth's live files intact; on the
// intact volumes the advanced scan finds every file the standard scan finds.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "fat_fixture.h"
#include "platform/temp_folder.h"
#include "storage/file_read_seek.h"
#include "support/command_output.h"
#include "wizard/fat_scan_worker.h"

namespace dh::filesystems::fat {
namespace {

namespace fs = std::filesystem;

// Ends in a slash so that a bare file name can be appended directly.
constexpr std::string_view kOrphanFolder = "ORPHAN ENTRY/";

struct ManifestLine {
    std::string kind, sha, deleted;
};

// What one run of the probe printed: candidates in the order listed, and manifest lines by path.
struct ProbeRun {
    int rc = 0;
    std::vector<std::string> candidates;
    std::map<std::string, ManifestLine> lines;
};

// Runs the probe through the shell and parses its output. The paths are quoted to allow spaces,
// while the extra options go in as they are, so one string can hold several. Error output is
// merged in and goes through the same parsing.
ProbeRun runProbe(const fs::path& image, std::int64_t start, const char* fileSystem, const char* mode,
                  const fs::path& save, const std::string& extra = "") {
    const std::string command = std::string{DH_PROBE_PATH} + " scan --kind raw '" + image.string() + "' --start " +
                                std::to_string(start) + " --fs " + fileSystem + " --mode " + mode + " " + extra +
                                " --save '" + save.string() + "' 2>&1";
    ProbeRun run;
    std::istringstream in{test::commandOutput(command, run.rc)};
    for (std::string line; std::getline(in, line);) {
        const auto f = test::fat::splitTabs(line);
        // The number of tab-separated fields tells the lines apart: two with "candidate" first are
        // a candidate, seven are a manifest line, and others are ignored.
        if (f.size() == 2 && f[0] == "candidate") run.candidates.push_back(f[1]);
        // Field 0 is the path, 1 the kind, 3 the hash and 6 the deleted flag. A later line with
        // the same path replaces the earlier one.
        if (f.size() == 7) run.lines[f[0]] = {f[1], f[3], f[6]};
    }
    return run;
}

// Where the advanced scan shows a file of `path`: at its path, or, for an entry no folder's
// walk reached, under the orphan folder by its name.
const ManifestLine* foundAs(const ProbeRun& run, const std::string& path) {
    // The real path is tried first. The pointer returned leads into the run's map, so the run must
    // outlive it.
    if (const auto at = run.lines.find(path); at != run.lines.end()) return &at->second;
    // Keeps what follows the last slash: "docs/a.txt" is looked up as "ORPHAN ENTRY/a.txt". A path
    // without a slash is used whole.
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (const auto at = run.lines.find(std::string{kOrphanFolder} + name); at != run.lines.end()) return &at->second;
    return nullptr;
}

const std::string kUnicodeName = "Ünïcödé näme – 日本語 file.txt";

// Live files of a fixture volume that the acceptance table refuses, and why.
std::map<std::string, std::string> refusedFiles(int partition) {
    std::map<std::string, std::string> refused{{kUnicodeName, "its short name begins with byte 0x9A, no letter"}};
    // FAT16 accepts a file of size 0 and cluster 0, so the empty file is refused only on partition
    // 2, the FAT32 volume.
    if (partition == 2) refused["Empty File.dat"] = "a FAT32 file must have a size and a first cluster";
    return refused;
}

// The zeroed image holds the volume alone, while its intact boot sector is read from the whole
// disk at diskStart. candidateItem is the label's prefix, completed by the candidate's index:
// "FAT_ENTRY:0".
struct ZeroedCase {
    const char* name;
    const char* file;
    const char* fileSystem;
    int partition;          // the truth's partition on the fixture disk
    std::int64_t diskStart;  // its start sector there, where the intact boot sector is
    const char* candidateItem;
};

// GoogleTest calls this to show a case by its name instead of dumping the struct's bytes.
void PrintTo(const ZeroedCase& c, std::ostream* os) { *os << c.name; }

class ZeroedBootSector : public ::testing::TestWithParam<ZeroedCase> {};

TEST_P(ZeroedBootSector, CandidatesAreTheFatCopies) {
    if (auto skip = test::fat::fatAdvancedFixturesSkipReason()) GTEST_SKIP() << *skip;
    const ZeroedCase& c = GetParam();
    storage::SharedState app;
    app.initialise();
    platform::RecordingMessageSink messages;
    // The intact parameter block on the fixture disk says where the copies are.
    storage::FileReadSeek disk{app, messages};
    ASSERT_TRUE(disk.open(test::fat::fatFixturesDir() / "fat.raw"));
    platform::Bytes boot(512);
    // The start is in sectors: 2048 for the FAT16 volume is byte 1048576 of the disk.
    ASSERT_TRUE(disk.readAt(static_cast<std::uint64_t>(c.diskStart) * 512, boot));
    const platform::Result<BootParameters> bpb = decodeBootParameters(boot);
    ASSERT_TRUE(bpb);
    // The 16-bit size is 0 on FAT32, which keeps its FAT size in the 32-bit field.
    const std::uint64_t fatBytes =
        std::uint64_t{bpb.value().fatSize16 != 0 ? bpb.value().fatSize16 : bpb.value().fatSize32} * 512;
    // The first copy follows the reserved sectors and the second follows the first. With 4
    // reserved sectors and FATs of 32 sectors they start at bytes 2048 and 18432, counted from the
    // start of the volume.
    const std::uint64_t first = std::uint64_t{bpb.value().reservedSectorCount} * 512;
    ASSERT_EQ(bpb.value().numberOfFats, 2);

    storage::FileReadSeek volume{app, messages};
    ASSERT_TRUE(volume.open(test::fat::fatAdvancedFixturesDir() / c.file));
    // Passed by reference: the search replaces the 0 with the number it really uses, which is
    // checked below.
    std::int32_t maximum = 0;
    wizard::FatCandidateLists lists;
    std::vector<std::uint64_t> found;
    // Sets the volume entry before the search runs, and copies the offsets out because each parser
    // lives only inside its branch.
    const auto search = [&](FatParser& parser, auto find) {
        parser.volumeEntry = {c.fileSystem, "", "0", std::to_string(volume.fileLength >> 20), 0};
        lists = find();
        found = parser.fatCandidateList;
    };
    if (c.partition == 1) {
        Fat16Class parser{app};
        search(parser, [&] { return wizard::FindFat16CandidatesThread(parser, volume, maximum); });
    } else {
        Fat32Class parser{app};
        search(parser, [&] { return wizard::FindFat32CandidatesThread(parser, volume, maximum); });
    }
    EXPECT_EQ(maximum, 3) << "a count below 1 searches for 3";
    // More than two are allowed, as other sectors may look like the start of a FAT. The two real
    // copies must come first.
    ASSERT_GE(found.size(), 2u);
    EXPECT_EQ(found[0], first);
    EXPECT_EQ(found[1], first + fatBytes);
    EXPECT_EQ(lists.candidateItems.size(), found.size());
    EXPECT_EQ(lists.candidateItems[0], std::string{c.candidateItem} + "0");
    EXPECT_EQ(lists.candidateItems[1], std::string{c.candidateItem} + "1");
}

TEST_P(ZeroedBootSector, TheAdvancedScanSavesTheLiveFilesIntact) {
    if (auto skip = test::fat::fatAdvancedFixturesSkipReason()) GTEST_SKIP() << *skip;
    const ZeroedCase& c = GetParam();
    auto temp = platform::TempFolder::create("fat-advanced-itest");
    ASSERT_TRUE(temp);
    // Sectors per cluster are passed in, because the zeroed boot sector can no longer supply them.
    // The start is 0 as the image begins with the volume.
    const ProbeRun run = runProbe(test::fat::fatAdvancedFixturesDir() / c.file, 0, c.fileSystem, "advanced",
                                  temp->path() / "out", "--spc 4");
    ASSERT_EQ(run.rc, 0);
    ASSERT_FALSE(run.candidates.empty());
    EXPECT_EQ(run.candidates[0], std::string{c.candidateItem} + "0");
    const std::map<std::string, std::string> refused = refusedFiles(c.partition);
    std::size_t files = 0;
    for (const auto& [path, row] : test::fat::readFatTruth(c.partition)) {
        if (row.kind != "f" || row.deleted != "0") continue;
        SCOPED_TRACE(path);
        const ManifestLine* line = foundAs(run, path);
        if (refused.contains(path)) {
            // A refused file has to be absent, so a change in what the table accepts shows up here
            // too.
            EXPECT_EQ(line, nullptr) << "the acceptance table refuses it: " << refused.at(path);
            continue;
        }
        ASSERT_NE(line, nullptr) << "not found";
        EXPECT_EQ(line->kind, "f");
        EXPECT_EQ(line->deleted, "0");
        // A wrong data start or cluster size could still give the right names, but not the right
        // content.
        EXPECT_EQ(line->sha, row.sha256) << "saved with other content";
        ++files;
    }
    // Guards against a loop that passes because it compared few files or none.
    EXPECT_GT(files, 200u);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, ZeroedBootSector,
    ::testing::Values(
        ZeroedCase{"Fat16", "fat16.zeroed.fs", "FAT16", 1, 2048, "FAT_ENTRY:"},
        ZeroedCase{"Fat32", "fat32.hundredths.zeroed.fs", "FAT32", 2, 34816, "FAT32_ENTRY:"}),
    [](const auto& c) { return std::string{c.param.name}; });

// --- intact volumes: at least what the standard scan finds -------------------------------

struct IntactCase {
    const char* name;
    fs::path image;
    std::int64_t start;
    const char* sizeMb;
    const char* fileSystem;
    int partition;
};

void PrintTo(const IntactCase& c, std::ostream* os) { *os << c.name; }

class IntactVolume : public ::testing::TestWithParam<IntactCase> {};

TEST_P(IntactVolume, TheAdvancedScanFindsWhatTheStandardScanFinds) {
    if (auto skip = test::fat::fatAdvancedFixturesSkipReason()) GTEST_SKIP() << *skip;
    const IntactCase& c = GetParam();
    auto temp = platform::TempFolder::create("fat-advanced-itest");
    ASSERT_TRUE(temp);
    const std::string size = std::string{"--size-mb "} + c.sizeMb;
    // Each scan saves to its own folder, so neither can overwrite the other's files.
    const ProbeRun standard = runProbe(c.image, c.start, c.fileSystem, "standard", temp->path() / "standard", size);
    const ProbeRun advanced =
        runProbe(c.image, c.start, c.fileSystem, "advanced", temp->path() / "advanced", size + " --spc 4");
    ASSERT_EQ(standard.rc, 0);
    ASSERT_EQ(advanced.rc, 0);
    const std::map<std::string, std::string> refused = refusedFiles(c.partition);
    std::size_t files = 0;
    for (const auto& [path, line] : standard.lines) {
        // Only live files with a hash are compared; "-" stands where there is none. Refused files
        // are left out because the standard scan may list them while the advanced one does not.
        if (line.kind != "f" || line.deleted != "0" || line.sha == "-" || refused.contains(path)) continue;
        SCOPED_TRACE(path);
        // The check goes one way: whatever else the advanced scan finds is not an error, and a
        // file may turn up under the orphan folder.
        const ManifestLine* found = foundAs(advanced, path);
        ASSERT_NE(found, nullptr) << "the standard scan finds it, the advanced one does not";
        EXPECT_EQ(found->sha, line.sha);
        ++files;
    }
    EXPECT_GT(files, 200u);
}

// The paths are built when the cases are registered, before any test can skip, so making them must
// not depend on the fixtures being there.
INSTANTIATE_TEST_SUITE_P(
    Volumes, IntactVolume,
    ::testing::Values(IntactCase{"Fat16", test::fat::fatFixturesDir() / "fat.raw", 2048, "16", "FAT16", 1},
                      IntactCase{"Fat32", test::fat::fatAdvancedFixturesDir() / "fat32.hundredths.fs", 0, "132",
                                 "FAT32", 2}),
    [](const auto& c) { return std::string{c.param.name}; });

}  // namespace
}  // namespace dh::filesystems::fat
