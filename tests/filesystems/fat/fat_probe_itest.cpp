// harbor-probe scan on the FAT fixture disk, raw and inside each container: every file and
// folder of the truth is found under its folder, saved with its content and modification
// time, deleted ones flagged (and saved intact where their clusters survive); the live file
// count agrees with The Sleuth Kit's fls; a volume left with mkfs.fat's OEM name is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "fat_fixture.h"
#include "platform/temp_folder.h"

namespace dh::filesystems::fat {
namespace {

namespace fs = std::filesystem;
using test::fat::FatTruthRow;

struct ManifestLine {
    std::string kind, size, sha, mtime, atime, deleted;
};

struct ProbeRun {
    int rc = 0;
    std::string output;
    std::map<std::string, ManifestLine> lines;
};

ProbeRun runProbe(const std::string& kind, const fs::path& image, int volume, const fs::path& save) {
    const std::string command = std::string{DH_PROBE_PATH} + " scan --kind " + kind + " '" + image.string() +
                                "' --volume " + std::to_string(volume) + " --save '" + save.string() + "' 2>&1";
    ProbeRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        run.rc = -1;
        return run;
    }
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
    run.rc = ::pclose(pipe);
    std::istringstream in{run.output};
    std::string line;
    while (std::getline(in, line)) {
        const auto f = test::fat::splitTabs(line);
        if (f.size() == 7) run.lines[f[0]] = {f[1], f[2], f[3], f[4], f[5], f[6]};
    }
    return run;
}

// The live regular files The Sleuth Kit lists in the volume (its volume label is no file).
std::size_t flsLiveFileCount(int partition) {
    std::ifstream in{test::fat::fatFixturesDir() / ("fat.p" + std::to_string(partition) + ".fls.txt")};
    const std::regex live{R"(^r/r [0-9]+:\t)"};
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, live) && line.find("(Volume Label Entry)") == std::string::npos) ++count;
    return count;
}

struct ContainerCase {
    const char* name;
    const char* file;
    const char* kind;
};

struct VolumeCase {
    const char* name;
    int volume;     // the table scan's ordinal
    int partition;  // the truth's partition number
};

class FatProbeScan : public ::testing::TestWithParam<std::tuple<ContainerCase, VolumeCase>> {};

TEST_P(FatProbeScan, FindsAndSavesEverythingTheTruthHolds) {
    if (auto skip = test::fat::fatFixturesSkipReason()) GTEST_SKIP() << *skip;
    const auto& [container, volume] = GetParam();
    auto temp = platform::TempFolder::create("fat-probe-itest");
    ASSERT_TRUE(temp);
    const fs::path out = temp->path() / "out";
    const ProbeRun run = runProbe(container.kind, test::fat::fatFixturesDir() / container.file, volume.volume, out);
    ASSERT_EQ(run.rc, 0) << run.output;

    const auto truth = test::fat::readFatTruth(volume.partition);
    ASSERT_GT(truth.size(), 200u) << "the truth of partition " << volume.partition << " is missing";
    for (const auto& [path, row] : truth) {
        const auto found = run.lines.find(path);
        ASSERT_NE(found, run.lines.end()) << path << " not in the manifest";
        const ManifestLine& got = found->second;
        EXPECT_EQ(got.kind, row.kind) << path;
        EXPECT_EQ(got.deleted, row.deleted) << path;
        if (row.kind != "f") continue;
        EXPECT_EQ(got.sha, row.sha256) << path;
        EXPECT_EQ(got.mtime, row.mtime + ".000000000") << path;
    }

    std::size_t liveFiles = 0;
    for (const auto& [path, line] : run.lines)
        if (line.kind == "f" && line.deleted == "0") ++liveFiles;
    EXPECT_EQ(liveFiles, flsLiveFileCount(volume.partition));
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, FatProbeScan,
    ::testing::Combine(::testing::Values(ContainerCase{"Raw", "fat.raw", "raw"},
                                         ContainerCase{"DynamicVhd", "fat.dynamic.vhd", "vhd"},
                                         ContainerCase{"Vdi", "fat.dynamic.vdi", "vdi"},
                                         ContainerCase{"SparseVmdk", "fat.sparse.vmdk", "vmdk"}),
                       ::testing::Values(VolumeCase{"Fat16", 0, 1}, VolumeCase{"Fat32", 1, 2})),
    [](const auto& info) {
        return std::string{std::get<0>(info.param).name} + std::get<1>(info.param).name;
    });

TEST(FatProbeRefusal, AVolumeWithTheMkfsOemNameIsNotTakenAsFat16) {
    if (auto skip = test::fat::fatFixturesSkipReason()) GTEST_SKIP() << *skip;
    auto temp = platform::TempFolder::create("fat-probe-itest");
    ASSERT_TRUE(temp);
    const ProbeRun run = runProbe("raw", test::fat::fatFixturesDir() / "fat.raw", 2, temp->path() / "out");
    EXPECT_NE(run.rc, 0);
    EXPECT_NE(run.output.find("Selected Drive is not in Fat16 Format"), std::string::npos) << run.output;
    EXPECT_TRUE(run.lines.empty()) << "nothing is listed for a refused volume";
}

}  // namespace
}  // namespace dh::filesystems::fat
