// The advanced exFAT scan on the exFAT fixture volumes (mkfs.exfat, filled through exfat-fuse):
// with the main boot sector zeroed, the candidate search lists the volume's FAT and its
// cluster heap where the intact boot sector puts them, and harbor-probe's advanced scan from
// the first FAT candidate, the volume's own heap and cluster shift finds every live file of the
// truth at its path and saves it intact; on the intact volumes the advanced scan with the
// page's preselected items finds every file the standard scan finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "exfat_fixture.h"
#include "filesystems/exfat/exfat_parser.h"
#include "platform/temp_folder.h"
#include "storage/file_read_seek.h"
#include "support/command_output.h"
#include "wizard/exfat_scan_worker.h"

namespace dh::filesystems::exfat {
namespace {

namespace fs = std::filesystem;
namespace volumes = test::volumes;

struct ManifestLine {
    std::string kind, sha, deleted;
};

struct ProbeRun {
    int rc = 0;
    std::vector<std::string> candidates, heaps;
    std::map<std::string, ManifestLine> lines;
};

ProbeRun runProbe(const fs::path& image, const char* sizeMb, const char* mode, const fs::path& save,
                  const std::string& extra = "") {
    const std::string command = std::string{DH_PROBE_PATH} + " scan --kind raw " + volumes::quoted(image) +
                                " --start 0 --fs FAT64 --size-mb " + sizeMb + " --mode " + mode + " " + extra +
                                " --save " + volumes::quoted(save) + " 2>&1";
    ProbeRun run;
    std::istringstream in{test::commandOutput(command, run.rc)};
    for (std::string line; std::getline(in, line);) {
        const auto f = test::splitTabs(line);
        if (f.size() == 2 && f[0] == "candidate") run.candidates.push_back(f[1]);
        if (f.size() == 2 && f[0] == "heap") run.heaps.push_back(f[1]);
        if (f.size() == 7) run.lines[f[0]] = {f[1], f[3], f[6]};
    }
    return run;
}

struct VolumeCase {
    const char* name;
    const char* volume;
    const char* sizeMb;
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

class AdvancedExFat : public ::testing::TestWithParam<VolumeCase> {
protected:
    void SetUp() override {
        app.initialise();
        std::string why;
        const auto image = volumes::volumeImage(test::exfat::exfatVolumes(), GetParam().volume, why);
        if (!image) GTEST_SKIP() << why;
        intact = *image;
        platform::Bytes boot(kBootSectorBytes);
        std::ifstream in{intact, std::ios::binary};
        in.read(reinterpret_cast<char*>(boot.data()), static_cast<std::streamsize>(boot.size()));
        const std::optional<Geometry> g = parseBootSector(boot);
        ASSERT_TRUE(g) << "the fixture's boot sector";
        own = *g;
        // A copy whose main boot sector is zeroed.
        zeroed = scratch.path() / "zeroed.img";
        fs::copy_file(intact, zeroed);
        std::fstream f{zeroed, std::ios::in | std::ios::out | std::ios::binary};
        const std::vector<char> zeros(kBootSectorBytes, 0);
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }

    // The candidate page's search on `image`, as its worker runs it.
    wizard::ExFatCandidateLists search(const fs::path& image, Fat64Class& parser, std::int32_t& maximum) {
        storage::FileReadSeek reader{app, messages};
        EXPECT_TRUE(reader.open(image));
        parser.volumeEntry = {"FAT64", "", "0", GetParam().sizeMb, 0};
        const std::atomic<bool> pageStop{false};
        return wizard::FindExFatCandidatesThread(parser, reader, maximum, pageStop);
    }

    // The 512-byte sectors per cluster of the volume, as a shift.
    std::string ownShift() const { return std::to_string(std::countr_zero(own.bytesPerCluster) - 9); }

    storage::SharedState app;
    platform::RecordingMessageSink messages;
    platform::TempFolder scratch = platform::TempFolder::create("exfat-advanced-itest").value();
    fs::path intact, zeroed;
    Geometry own;
};

TEST_P(AdvancedExFat, WithoutItsBootSectorTheCandidatesAreTheFatAndTheHeap) {
    Fat64Class parser{app};
    std::int32_t maximum = 0;
    const wizard::ExFatCandidateLists lists = search(zeroed, parser, maximum);
    EXPECT_EQ(maximum, 3) << "a count below 1 searches for 3";
    ASSERT_FALSE(parser.fatCandidates.empty());
    EXPECT_EQ(parser.fatCandidates[0], static_cast<std::int64_t>(own.fatByteOffset));
    EXPECT_LE(parser.fatCandidates.size(), 3u);
    // The heap search keeps one more than the count; mkfs.exfat fills the OEM parameter
    // sectors of both boot regions with 0xFF, so those come before the heap.
    EXPECT_LE(parser.heapCandidates.size(), 4u);
    const auto at = std::find(parser.heapCandidates.begin(), parser.heapCandidates.end(),
                              static_cast<std::int64_t>(own.clusterHeapByteOffset));
    ASSERT_NE(at, parser.heapCandidates.end()) << "the volume's cluster heap is no candidate";
    EXPECT_EQ(parser.heapCandidates.front(), 9 * 512) << "the main OEM parameter sector";

    std::vector<std::string> fatItems, heapItems;
    for (std::size_t i = 0; i < parser.fatCandidates.size(); ++i) fatItems.push_back("FAT64_ENTRY:" + std::to_string(i));
    for (std::size_t i = 0; i < parser.heapCandidates.size(); ++i)
        heapItems.push_back("HEAP_OFFSET_ENTRY:" + std::to_string(i));
    EXPECT_EQ(lists.candidateItems, fatItems);
    EXPECT_EQ(lists.heapItems, heapItems);
    // Without a boot sector: the fixed shifts, then the rest up to 32 MiB clusters.
    EXPECT_EQ(lists.clusterShiftItems, (std::vector<std::string>{"8", "9", "10", "11", "0", "1", "2", "3", "4", "5",
                                                                 "6", "7", "12", "13", "14", "15", "16"}));
    EXPECT_EQ(lists.message, "Number of FAT64-ENTRY found = " + std::to_string(fatItems.size()) +
                                 " and Number of HeapOffset-ENTRY found =  " + std::to_string(heapItems.size()) +
                                 "  . Please select the choice from ( Entry and Heap ) Combobox and click Parse "
                                 "button to proceed.");
    EXPECT_EQ(lists.status, "Parsing done.Click Next to continue.");
    EXPECT_FALSE(lists.pageGoing);
}

TEST_P(AdvancedExFat, WithItsBootSectorItsShiftAndHeapComeFirst) {
    Fat64Class parser{app};
    std::int32_t maximum = 3;
    const wizard::ExFatCandidateLists lists = search(intact, parser, maximum);
    ASSERT_FALSE(lists.clusterShiftItems.empty());
    EXPECT_EQ(lists.clusterShiftItems[0], ownShift());
    EXPECT_EQ(lists.clusterShiftItems.size(), 18u);
    EXPECT_EQ(lists.clusterShiftItems[1], "8");
    ASSERT_FALSE(parser.heapCandidates.empty());
    EXPECT_EQ(parser.heapCandidates[0], static_cast<std::int64_t>(own.clusterHeapByteOffset));
}

TEST_P(AdvancedExFat, WithoutItsBootSectorTheLiveFilesAreFoundAtTheirPathsAndSavedIntact) {
    Fat64Class parser{app};
    std::int32_t maximum = 3;
    search(zeroed, parser, maximum);
    const auto at = std::find(parser.heapCandidates.begin(), parser.heapCandidates.end(),
                              static_cast<std::int64_t>(own.clusterHeapByteOffset));
    ASSERT_NE(at, parser.heapCandidates.end());
    const std::string heap = std::to_string(at - parser.heapCandidates.begin());

    const ProbeRun run = runProbe(zeroed, GetParam().sizeMb, "advanced", scratch.path() / "out",
                                  "--candidate 0 --spc " + ownShift() + " --heap " + heap);
    ASSERT_EQ(run.rc, 0);
    ASSERT_FALSE(run.candidates.empty());
    EXPECT_EQ(run.candidates[0], "FAT64_ENTRY:0");
    std::size_t files = 0;
    for (const test::exfat::TruthRow& t : test::exfat::readTruth(GetParam().volume)) {
        if (t.kind != "f" || t.deleted || !t.present) continue;
        const std::string path = t.shownPath();
        SCOPED_TRACE(path);
        const auto line = run.lines.find(path);
        ASSERT_NE(line, run.lines.end()) << "not found under its folders";
        EXPECT_EQ(line->second.kind, "f");
        EXPECT_EQ(line->second.deleted, "0");
        EXPECT_EQ(line->second.sha, t.sha256) << "saved with other content";
        ++files;
    }
    EXPECT_GT(files, 600u);
    const auto orphans = run.lines.find("ORPHAN ENTRY");
    ASSERT_NE(orphans, run.lines.end());
    EXPECT_EQ(orphans->second.kind, "d") << "the orphan folder is a folder whatever the first set is";
}

TEST_P(AdvancedExFat, OnTheIntactVolumeTheAdvancedScanFindsWhatTheStandardScanFinds) {
    const ProbeRun standard = runProbe(intact, GetParam().sizeMb, "standard", scratch.path() / "standard");
    // The page's preselection: the first candidate, the boot sector's shift, the first heap
    // candidate (the boot sector's heap).
    const ProbeRun advanced = runProbe(intact, GetParam().sizeMb, "advanced", scratch.path() / "advanced");
    ASSERT_EQ(standard.rc, 0);
    ASSERT_EQ(advanced.rc, 0);
    std::size_t files = 0;
    for (const auto& [path, line] : standard.lines) {
        if (line.kind != "f" || line.sha == "-") continue;
        SCOPED_TRACE(path);
        const auto found = advanced.lines.find(path);
        ASSERT_NE(found, advanced.lines.end()) << "the standard scan finds it, the advanced one does not";
        EXPECT_EQ(found->second.sha, line.sha);
        EXPECT_EQ(found->second.deleted, line.deleted);
        ++files;
    }
    EXPECT_GT(files, 600u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AdvancedExFat,
                         ::testing::Values(VolumeCase{"FourKClusters", "exfat-4k", "32"},
                                           VolumeCase{"SmallClusters", "exfat-512", "16"}),
                         [](const auto& p) { return std::string{p.param.name}; });

}  // namespace
}  // namespace dh::filesystems::exfat
