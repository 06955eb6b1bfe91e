// Damaged images as data: every volume of the fixture disks (made by the real tools), with
// seeded mutations (bits flipped and sectors zeroed where the volume holds data, the volume
// cut short), and e2fsprogs' own damaged ext images. Each is scanned by harbor-probe in every
// mode and saved; each run must end by itself, within bounded memory, without a crash or a
// sanitizer report, and with a message whenever it fails.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/temp_folder.h"
#include "support/fixture_paths.h"

namespace dh::test {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string readAll(const fs::path& p) {
    std::ifstream in{p, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// One probe run on `image`: nothing when it ended cleanly, else what went wrong.
std::optional<std::string> scanEndsCleanly(const fs::path& image, const std::string& fileSystem,
                                           const std::string& mode, const fs::path& work) {
    const fs::path out = work / "out";
    const fs::path err = work / "stderr.txt";
    fs::remove_all(out);
    // A bound on time and memory: a hang or a runaway allocation is a fault, not a wait.
    // The sanitizer reserves a vast address space, so there the limit is on resident memory.
    const std::string limit = kSanitized ? "" : "prlimit --as=4294967296 ";
    const std::string command = "ASAN_OPTIONS=hard_rss_limit_mb=3072:allocator_may_return_null=0 timeout -s KILL 120 " +
                                limit + DH_PROBE_PATH + " scan --kind raw '" + image.string() +
                                "' --start 0 --fs '" + fileSystem + "' --mode " + mode + " --save '" +
                                out.string() + "' --no-hash > /dev/null 2> '" + err.string() + "'";
    const int status = std::system(command.c_str());
    const std::string messages = readAll(err);
    const auto tail = [&] { return messages.substr(messages.size() > 2000 ? messages.size() - 2000 : 0); };
    if (status == -1) return "could not run the probe";
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    const int code = WEXITSTATUS(status);
    if (code == 137 || code == 124) return "did not end within the time bound";
    if (messages.find("Sanitizer") != std::string::npos || messages.find("runtime error") != std::string::npos)
        return "sanitizer report:\n" + tail();
    if (code > 2) return "exit code " + std::to_string(code) + ":\n" + tail();
    if (code != 0 && messages.empty()) return "failed without a message";
    return std::nullopt;
}

// A volume of a fixture disk, by its row in the disk's partitions.tsv.
struct VolumeCase {
    const char* name;
    const char* disk;
    int partition;
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

// The probe's name for a file system of partitions.tsv.
std::string probeName(const std::string& fs) {
    if (fs == "ext4" || fs == "ext3" || fs == "ext2") return "extX";
    if (fs == "exFAT") return "FAT64";
    return fs;
}

struct Volume {
    std::string bytes;
    std::string fileSystem;
};

std::optional<Volume> readVolume(const fs::path& dir, const VolumeCase& c) {
    const std::string disk = c.disk;
    std::ifstream table{dir / (disk.substr(0, disk.find('.')) + ".partitions.tsv")};
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s{line};
        int number = 0;
        std::string type, fileSystem;
        std::uint64_t start = 0, sectors = 0;
        s >> number >> type >> start >> sectors >> fileSystem;
        if (number != c.partition) continue;
        std::ifstream in{dir / disk, std::ios::binary};
        Volume v{std::string(sectors * 512, '\0'), probeName(fileSystem)};
        in.seekg(static_cast<std::streamoff>(start * 512));
        in.read(v.bytes.data(), static_cast<std::streamsize>(v.bytes.size()));
        if (!in) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

// Seeded damage: bits flipped and sectors zeroed among the sectors that hold anything (the
// structures and the files, not the empty space), the first sector zeroed, and the volume cut
// at the ends of its first structures, in its middle and inside a used sector.
std::vector<std::pair<std::string, std::string>> damagedCopies(const std::string& volume, std::uint32_t seed) {
    std::vector<std::size_t> used;
    for (std::size_t s = 0; s + 512 <= volume.size(); s += 512) {
        const std::string_view sector{volume.data() + s, 512};
        if (sector.find_first_not_of('\0') != std::string_view::npos) used.push_back(s / 512);
    }
    std::vector<std::pair<std::string, std::string>> copies;
    if (used.empty()) return copies;
    std::mt19937 random{seed};
    auto usedSector = [&] { return used[std::uniform_int_distribution<std::size_t>{0, used.size() - 1}(random)]; };
    for (int i = 0; i < 5; ++i) {
        std::string copy = volume;
        for (int b = 0; b < 16; ++b) {
            const std::size_t at = usedSector() * 512 + std::uniform_int_distribution<std::size_t>{0, 511}(random);
            copy[at] = static_cast<char>(copy[at] ^ (1 << std::uniform_int_distribution<int>{0, 7}(random)));
        }
        copies.emplace_back("flipped bits " + std::to_string(i), std::move(copy));
    }
    for (int i = 0; i < 4; ++i) {
        std::string copy = volume;
        for (int z = 0; z < 6; ++z) std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(usedSector() * 512), 512, '\0');
        copies.emplace_back("zeroed sectors " + std::to_string(i), std::move(copy));
    }
    {
        std::string copy = volume;
        std::fill_n(copy.begin(), 512, '\0');
        copies.emplace_back("first sector zeroed", std::move(copy));
    }
    for (const std::size_t end : {std::size_t{512}, std::size_t{4096}, std::size_t{65536}, volume.size() / 2,
                                  usedSector() * 512 + 100})
        if (end < volume.size()) copies.emplace_back("cut at " + std::to_string(end), volume.substr(0, end));
    return copies;
}

class DamagedVolumes : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(DamagedVolumes, EveryScanAndSaveEndsCleanly) {
    const auto fixtures = loadFixtures(fixturesDir());
    ASSERT_TRUE(fixtures) << fixtures.error().what;
    if (fixtures->skipReason) GTEST_SKIP() << *fixtures->skipReason;
    const auto volume = readVolume(fixtures->dir, GetParam());
    ASSERT_TRUE(volume) << "no partition " << GetParam().partition << " in " << GetParam().disk;
    auto temp = platform::TempFolder::create("damaged-itest");
    ASSERT_TRUE(temp);
    const fs::path image = temp->path() / "volume.img";
    const std::uint32_t seed = static_cast<std::uint32_t>(std::hash<std::string>{}(GetParam().name));
    const auto copies = damagedCopies(volume->bytes, seed);
    ASSERT_GT(copies.size(), 10u);
    for (const auto& [damage, bytes] : copies) {
        std::ofstream{image, std::ios::binary | std::ios::trunc}.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        for (const char* mode : {"standard", "deep", "advanced"}) {
            const auto fault = scanEndsCleanly(image, volume->fileSystem, mode, temp->path());
            EXPECT_FALSE(fault) << damage << " (seed " << seed << "), " << mode << " scan: " << fault.value_or("");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FixtureDisks, DamagedVolumes,
                         ::testing::Values(VolumeCase{"MbrFat16", "mbr.raw", 1}, VolumeCase{"MbrNtfs", "mbr.raw", 2},
                                           VolumeCase{"MbrFat32", "mbr.raw", 5}, VolumeCase{"MbrExt4", "mbr.raw", 6},
                                           VolumeCase{"GptNtfs", "gpt.raw", 1}, VolumeCase{"GptFat32", "gpt.raw", 2},
                                           VolumeCase{"GptExt4", "gpt.raw", 3}, VolumeCase{"GptExFat", "gpt.raw", 4}),
                         [](const ::testing::TestParamInfo<VolumeCase>& i) { return std::string{i.param.name}; });

// e2fsprogs' images of damaged ext2/3/4 volumes, each as its test suite left it.
TEST(DamagedExtImages, EveryScanAndSaveEndsCleanly) {
    const fs::path dir = fixturesDir() / "e2fsprogs";
    if (fs::exists(dir / "MISSING")) GTEST_SKIP() << readAll(dir / "MISSING");
    auto temp = platform::TempFolder::create("damaged-ext-itest");
    ASSERT_TRUE(temp);
    const fs::path image = temp->path() / "volume.img";
    std::size_t images = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".gz") continue;
        const std::string unpack = "gzip -dc '" + entry.path().string() + "' > '" + image.string() + "'";
        ASSERT_EQ(std::system(unpack.c_str()), 0) << entry.path();
        ++images;
        const auto fault = scanEndsCleanly(image, "extX", "standard", temp->path());
        EXPECT_FALSE(fault) << entry.path().filename() << ": " << fault.value_or("");
    }
    EXPECT_GT(images, 100u) << "the e2fsprogs test images are in " << dir;
}

}  // namespace
}  // namespace dh::test
