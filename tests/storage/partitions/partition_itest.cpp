// The partition scanners on the fixture disks real tools made, in every container kind, run
// through harbor-probe volumes: the table scan's start sectors are The Sleuth Kit's (mmls),
// names and size texts follow from the partition types and the real boot sectors, and the
// deep scan finds every NTFS and exFAT volume (and, without skipping, each backup boot
// sector). Copies of the raw disks with a FAT OEM name the scans recognise show the FAT paths.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/temp_folder.h"
#include "storage/partitions/volume_entry.h"
#include "support/fixture_paths.h"

namespace dh::storage::partitions {

// Lets a failed comparison show the record's texts.
inline void PrintTo(const VolumeEntry& e, std::ostream* os) {
    *os << "{\"" << e.fileSystemName << "\", \"" << e.ordinalText << "\", \"" << e.sizeText
        << "\", " << e.startSector << "}";
}

namespace {

// The images that hold the whole virtual disk (truth.tsv expect = exact). Fixed here, not
// read from truth.tsv, because CTest learns the test names before the images exist.
constexpr const char* kImages[] = {
    "mbr.raw", "mbr.fixed.vhd", "mbr.dynamic.vhd", "mbr.forcesize.vhd",
    "mbr.dynamic.vdi", "mbr.static.vdi", "mbr.sparse.vmdk",
    "gpt.raw", "gpt.fixed.vhd", "gpt.dynamic.vhd", "gpt.forcesize.vhd",
    "gpt.dynamic.vdi", "gpt.static.vdi", "gpt.sparse.vmdk",
};

constexpr std::uint64_t kMiB = 1'048'576;

struct ProbeRun {
    int exitCode = -1;
    std::string out;
    std::string error;  // set when the probe could not be run
};

// Runs harbor-probe with the arguments, without a shell, and collects its standard output.
ProbeRun runProbe(const std::vector<std::string>& args) {
    ProbeRun run;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.error = std::string{"pipe: "} + std::strerror(errno);
        return run;
    }
    std::vector<std::string> all{DH_PROBE_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.error = std::string{"fork: "} + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return run;
    }
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The probe's lines: ordinal, file system, size text, start sector.
std::vector<VolumeEntry> parseVolumes(const std::string& text) {
    std::vector<VolumeEntry> out;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            f.push_back(line.substr(start, tab - start));
        f.push_back(line.substr(start));
        if (f.size() != 4) {
            ADD_FAILURE() << "not four fields: '" << line << "'";
            continue;
        }
        out.push_back({f[1], "", f[0], f[2], std::stoll(f[3])});
    }
    return out;
}

// A partition as mmls lists it (its Meta and Unallocated rows left out).
struct MmlsPartition {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t length = 0;
    std::string description;
};

std::vector<MmlsPartition> readMmls(const std::filesystem::path& path) {
    std::vector<MmlsPartition> out;
    std::ifstream in{path};
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields{line};
        std::string index, slot;
        MmlsPartition p;
        if (!(fields >> index >> slot >> p.start >> p.end >> p.length)) continue;
        if (index.empty() || index.back() != ':' || slot == "Meta" || slot == "-------") continue;
        std::getline(fields >> std::ws, p.description);
        out.push_back(p);
    }
    return out;
}

// The raw disk's bytes, read as a plain file: the expectations come from these, never from
// the code under test.
class RawDisk {
public:
    explicit RawDisk(const std::filesystem::path& path) {
        std::ifstream in{path, std::ios::binary | std::ios::ate};
        if (!in) return;
        bytes_.resize(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    }
    bool empty() const { return bytes_.empty(); }
    std::uint64_t le(std::int64_t sector, std::size_t offset, int width) const {
        std::uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(bytes_.at(static_cast<std::size_t>(sector) * 512 + offset + i));
        return v;
    }
    std::string text(std::int64_t sector, std::size_t offset, std::size_t count) const {
        return bytes_.substr(static_cast<std::size_t>(sector) * 512 + offset, count);
    }
    std::string sector(std::int64_t s) const { return text(s, 0, 512); }
    void patch(std::int64_t sector, std::size_t offset, std::string_view with) {
        bytes_.replace(static_cast<std::size_t>(sector) * 512 + offset, with.size(), with);
    }
    void write(const std::filesystem::path& path) const {
        std::ofstream out{path, std::ios::binary};
        out << bytes_;
    }

private:
    std::string bytes_;
};

// What a boot sector of the fixtures is, by its first bytes.
enum class Boot { Ntfs, ExFat, FatWithMsdos, Other };

Boot bootOf(const RawDisk& raw, std::int64_t sector) {
    const std::string head = raw.text(sector, 0, 7);
    if (head.substr(0, 2) == "\xEB\x52" && head.substr(3) == "NTFS") return Boot::Ntfs;
    if (head[0] == '\xEB' && head.substr(3) == "EXFA") return Boot::ExFat;
    if (head[0] == '\xEB' && head.substr(3) == "MSDO") return Boot::FatWithMsdos;
    return Boot::Other;
}

std::string ntfsSizeText(const RawDisk& raw, std::int64_t start) {
    return std::to_string(raw.le(start, 40, 8) * 512 / kMiB) + "   MB";
}
std::string exFatSizeText(const RawDisk& raw, std::int64_t start) {
    return std::to_string(raw.le(start, 72, 8) * 512 / kMiB) + "  MB";
}
std::string fat32SizeText(const RawDisk& raw, std::int64_t start) {
    return std::to_string(raw.le(start, 32, 4) * 512 / kMiB) + "  MB";
}

// The exFAT backup boot region starts 12 sectors into the volume.
constexpr std::int64_t kExFatBackupOffset = 12;

class FixtureTest : public ::testing::Test {
protected:
    void loadSet() {
        auto set = test::loadFixtures(test::fixturesDir());
        ASSERT_TRUE(set) << set.error().what;
        if (set->skipReason) GTEST_SKIP() << *set->skipReason;
        fixtures_ = std::move(*set);
    }
    // mbr or gpt: the disk an image holds.
    static std::string diskOf(std::string_view image) { return std::string{image.substr(0, 3)}; }

    std::vector<VolumeEntry> probe(const std::vector<std::string>& args) {
        const ProbeRun run = runProbe(args);
        EXPECT_TRUE(run.error.empty()) << run.error;
        EXPECT_EQ(run.exitCode, 0) << "harbor-probe volumes failed";
        return parseVolumes(run.out);
    }

    test::FixtureSet fixtures_;
};

class PartitionImageTest : public FixtureTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        loadSet();
        if (IsSkipped() || HasFatalFailure()) return;
        row_ = fixtures_.find(GetParam());
        ASSERT_NE(row_, nullptr) << GetParam() << " has no row in truth.tsv";
        ASSERT_TRUE(row_->isExact());
        disk_ = diskOf(GetParam());
        raw_ = std::make_unique<RawDisk>(fixtures_.pathOf(disk_ + ".raw"));
        ASSERT_FALSE(raw_->empty());
        mmls_ = readMmls(fixtures_.pathOf(disk_ + ".mmls.txt"));
        ASSERT_EQ(mmls_.size(), 4u) << "both fixture disks hold four partitions";
    }
    std::vector<VolumeEntry> volumes(std::vector<std::string> options) {
        std::vector<std::string> args{"volumes", "--kind", row_->kind};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(fixtures_.pathOf(GetParam()).string());
        return probe(args);
    }

    // The deep scan's finds, in disk order: every NTFS and exFAT volume mmls lists and, when
    // nothing is skipped, each one's backup boot sector too.
    std::vector<VolumeEntry> expectedDeep(bool withBackups) const {
        std::vector<VolumeEntry> out;
        auto add = [&](std::string name, std::string size, std::int64_t start) {
            out.push_back({std::move(name), "", std::to_string(out.size()), std::move(size), start});
        };
        for (const auto& p : mmls_) {
            switch (bootOf(*raw_, p.start)) {
            case Boot::Ntfs: {
                add("NTFS", ntfsSizeText(*raw_, p.start), p.start);
                // The backup lies right behind the sectors the boot sector counts.
                const auto backup = p.start + static_cast<std::int64_t>(raw_->le(p.start, 40, 8));
                EXPECT_EQ(raw_->sector(backup), raw_->sector(p.start)) << "NTFS backup at " << backup;
                if (withBackups) add("NTFS", ntfsSizeText(*raw_, p.start), backup);
                break;
            }
            case Boot::ExFat:
                add("FAT64", exFatSizeText(*raw_, p.start), p.start);
                if (withBackups) add("FAT64", exFatSizeText(*raw_, p.start), p.start + kExFatBackupOffset);
                break;
            case Boot::FatWithMsdos:
                ADD_FAILURE() << "a FAT volume at " << p.start << " now says MSDO: extend the expectation";
                break;
            case Boot::Other: break;
            }
        }
        return out;
    }

    const test::TruthRow* row_ = nullptr;
    std::string disk_;
    std::unique_ptr<RawDisk> raw_;
    std::vector<MmlsPartition> mmls_;
};

TEST_P(PartitionImageTest, TableScanMatchesMmlsAndTheBootSectors) {
    std::vector<VolumeEntry> expected;
    for (const auto& p : mmls_) {
        const std::string ordinal = std::to_string(expected.size());
        if (disk_ == "mbr") {
            // Named by the type byte mmls shows; sized by the entry's sector count.
            static const std::map<std::string, std::string> kNameOfType = {
                {"(0x06)", "FAT16"}, {"(0x07)", "NTFS"}, {"(0x0c)", "FAT32"}, {"(0x83)", "extX"}};
            const std::string type = p.description.substr(p.description.rfind('('));
            ASSERT_TRUE(kNameOfType.contains(type)) << p.description;
            if (type == "(0x07)") {
                ASSERT_EQ(bootOf(*raw_, p.start), Boot::Ntfs) << "type 07 holds NTFS";
            }
            expected.push_back({kNameOfType.at(type), "", ordinal, std::to_string(p.length / 2048) + "   MB", p.start});
        } else {
            // By the boot sector; what is neither NTFS nor FAT by name keeps its GPT name and
            // gets the entry's span without a unit. mkfs.fat's OEM name is not a FAT one here.
            switch (bootOf(*raw_, p.start)) {
            case Boot::Ntfs: expected.push_back({"NTFS", "", ordinal, ntfsSizeText(*raw_, p.start), p.start}); break;
            case Boot::ExFat: expected.push_back({"FAT64", "", ordinal, exFatSizeText(*raw_, p.start), p.start}); break;
            case Boot::FatWithMsdos: FAIL() << "a FAT volume now says MSDO: extend the expectation";
            case Boot::Other:
                expected.push_back({p.description, "", ordinal, std::to_string((p.end - p.start) / 2048), p.start});
                break;
            }
        }
    }
    const auto found = disk_ == "gpt" ? volumes({"--gpt"}) : volumes({});
    EXPECT_EQ(found, expected);
    ASSERT_EQ(found.size(), mmls_.size());
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].startSector, mmls_[i].start);
}

TEST_P(PartitionImageTest, DeepScanFindsEveryNtfsAndExFatVolume) {
    const auto expected = expectedDeep(false);
    EXPECT_EQ(expected.size(), disk_ == "gpt" ? 2u : 1u);
    EXPECT_EQ(volumes({"--deep"}), expected);
}

TEST_P(PartitionImageTest, DeepScanWithoutSkippingFindsTheBackupBootSectorsToo) {
    const auto expected = expectedDeep(true);
    EXPECT_EQ(expected.size(), disk_ == "gpt" ? 4u : 2u);
    EXPECT_EQ(volumes({"--deep", "--no-skip"}), expected);
}

INSTANTIATE_TEST_SUITE_P(Images, PartitionImageTest, ::testing::ValuesIn(kImages),
                         [](const auto& p) {
                             std::string name{p.param};
                             for (char& c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

// --- options and recognised FAT volumes, on the raw disks ---------------------------------

class RawDiskTest : public FixtureTest {
protected:
    void SetUp() override {
        loadSet();
        if (IsSkipped() || HasFatalFailure()) return;
        auto temp = platform::TempFolder::create("partition-itest");
        ASSERT_TRUE(temp) << temp.error().what;
        temp_ = std::make_unique<platform::TempFolder>(std::move(*temp));
    }
    std::unique_ptr<platform::TempFolder> temp_;
};

TEST_F(RawDiskTest, GptDiskScannedAsMbrListsTheProtectiveEntry) {
    const auto dos = readMmls(fixtures_.pathOf("gpt.mmls-dos.txt"));
    ASSERT_EQ(dos.size(), 1u);
    EXPECT_EQ(probe({"volumes", "--kind", "raw", fixtures_.pathOf("gpt.raw").string()}),
              (std::vector<VolumeEntry>{{"Unknown", "", "0", std::to_string(dos[0].length / 2048) + "   MB", dos[0].start}}));
}

// The end limit is tested per chunk: chunks of 2,048 sectors from 26,625 on, the last one
// started at 40,961 (at or before 42,000), run to 43,008 and so reach the NTFS backup at 43,007.
TEST_F(RawDiskTest, StartAndEndShapeTheDeepScan) {
    const auto mmls = readMmls(fixtures_.pathOf("mbr.mmls.txt"));
    ASSERT_EQ(mmls.size(), 4u);
    const RawDisk raw{fixtures_.pathOf("mbr.raw")};
    const auto ntfs = mmls[1];
    ASSERT_EQ(bootOf(raw, ntfs.start), Boot::Ntfs);
    ASSERT_EQ(ntfs.end, 43007);
    EXPECT_EQ(probe({"volumes", "--kind", "raw", "--deep", "--no-skip", "--start", "26625", "--end", "42000",
                     fixtures_.pathOf("mbr.raw").string()}),
              (std::vector<VolumeEntry>{{"NTFS", "", "0", ntfsSizeText(raw, ntfs.start), 43007}}));
    EXPECT_EQ(probe({"volumes", "--kind", "raw", "--deep", "--no-skip", "--start", "26625", "--end", "40960",
                     fixtures_.pathOf("mbr.raw").string()}),
              std::vector<VolumeEntry>{});
}

// With the OEM name of the FAT boot sectors (and FAT32's backup at sector 6) set to
// "MSDOS5.0", the scans recognise them. The FAT16 volume's sectors per FAT is none of the
// values the scans take for FAT16, so it is found as unknown and not listed.
TEST_F(RawDiskTest, FatVolumesWithAnMsdosOemName) {
    const auto mmls = readMmls(fixtures_.pathOf("mbr.mmls.txt"));
    ASSERT_EQ(mmls.size(), 4u);
    RawDisk raw{fixtures_.pathOf("mbr.raw")};
    const auto fat16 = mmls[0].start, ntfs = mmls[1].start, fat32 = mmls[2].start;
    for (const auto sector : {fat16, fat32, fat32 + 6}) {
        ASSERT_EQ(raw.text(sector, 3, 8), "mkfs.fat") << sector;
        raw.patch(sector, 3, "MSDOS5.0");
    }
    const auto spf16 = raw.le(fat16, 22, 2);
    ASSERT_TRUE(spf16 != 0 && spf16 != 128 && spf16 != 200 && spf16 != 256) << spf16;
    ASSERT_EQ(raw.le(fat32, 22, 2), 0u);
    const auto path = temp_->path() / "mbr-msdos.raw";
    raw.write(path);

    const std::int64_t ntfsBackup = ntfs + static_cast<std::int64_t>(raw.le(ntfs, 40, 8));
    const std::string ntfsSize = ntfsSizeText(raw, ntfs), fatSize = fat32SizeText(raw, fat32);
    EXPECT_EQ(probe({"volumes", "--kind", "raw", "--deep", path.string()}),
              (std::vector<VolumeEntry>{{"NTFS", "", "0", ntfsSize, ntfs}, {"FAT32", "", "1", fatSize, fat32}}));
    EXPECT_EQ(probe({"volumes", "--kind", "raw", "--deep", "--no-skip", path.string()}),
              (std::vector<VolumeEntry>{{"NTFS", "", "0", ntfsSize, ntfs},
                                        {"NTFS", "", "1", ntfsSize, ntfsBackup},
                                        {"FAT32", "", "2", fatSize, fat32},
                                        {"FAT32", "", "3", fatSize, fat32 + 6}}));
}

TEST_F(RawDiskTest, GptFatVolumeWithAnMsdosOemName) {
    const auto mmls = readMmls(fixtures_.pathOf("gpt.mmls.txt"));
    ASSERT_EQ(mmls.size(), 4u);
    RawDisk raw{fixtures_.pathOf("gpt.raw")};
    const auto fat32 = mmls[1].start;
    ASSERT_EQ(raw.text(fat32, 3, 8), "mkfs.fat");
    raw.patch(fat32, 3, "MSDOS5.0");
    const auto path = temp_->path() / "gpt-msdos.raw";
    raw.write(path);

    const auto found = probe({"volumes", "--kind", "raw", "--gpt", path.string()});
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[1], (VolumeEntry{"FAT32", "", "1", fat32SizeText(raw, fat32), fat32}));
}

bool haveTools(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (std::system(("PATH=$PATH:/usr/sbin:/sbin command -v " + std::string{tool} + " >/dev/null 2>&1").c_str()) != 0)
            return false;
    return true;
}

int runQuiet(const std::string& command) {
    return std::system(("export PATH=$PATH:/usr/sbin:/sbin; " + command + " >/dev/null 2>&1").c_str());
}

// The disks with one partition deleted by the tool that made the table: an empty MBR slot
// or an unused GPT entry in front of the others hides none of them.
TEST_F(RawDiskTest, ADeletedPartitionLeavesTheOthersListed) {
    if (!haveTools({"sfdisk", "sgdisk"})) GTEST_SKIP() << "sfdisk or sgdisk is missing";
    struct Case { std::string disk; std::vector<std::string> options; std::string deleteCommand; std::size_t deleted; };
    const std::vector<Case> cases{
        {"mbr", {}, "sfdisk -q --delete '%s' 1", 0},      // the first slot: nothing was listed
        {"gpt", {"--gpt"}, "sgdisk -d 2 '%s'", 1},        // the second entry: one of three was listed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk);
        const auto original = fixtures_.pathOf(c.disk + ".raw");
        std::vector<std::string> args{"volumes", "--kind", "raw"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto before = args;
        before.push_back(original.string());
        std::vector<VolumeEntry> expected = probe(before);
        ASSERT_EQ(expected.size(), 4u);
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(c.deleted));
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i].ordinalText = std::to_string(i);

        const auto copy = temp_->path() / (c.disk + "-deleted.raw");
        std::filesystem::copy_file(original, copy, std::filesystem::copy_options::overwrite_existing);
        char command[512];
        std::snprintf(command, sizeof command, c.deleteCommand.c_str(), copy.c_str());
        ASSERT_EQ(runQuiet(command), 0) << command;
        auto after = args;
        after.push_back(copy.string());
        EXPECT_EQ(probe(after), expected);
    }
}

// Volumes made by mkfs.exfat, mkntfs and mkfs.fat laid end to end, without gaps: the deep
// scan's skip behind each one lands on the next one's boot sector, whatever its kind.
TEST_F(RawDiskTest, DeepScanSkipLandsOnEachVolumeLaidEndToEnd) {
    if (!haveTools({"mkfs.exfat", "mkntfs", "mkfs.fat"})) GTEST_SKIP() << "mkfs.exfat, mkntfs or mkfs.fat is missing";
    const auto dir = temp_->path();
    struct Piece { std::string name; std::string make; std::uint64_t mib; };
    const std::vector<Piece> pieces{
        {"exfat", "mkfs.exfat '%s'", 8},
        {"ntfs1", "mkntfs -F -f -q -T -s 512 -c 4096 '%s'", 8},
        {"fat32", "mkfs.fat -C -F32 -s 1 -i 1234ABCD --invariant '%s' 33792", 33},
        {"ntfs2", "mkntfs -F -f -q -T -s 512 -c 4096 '%s'", 8},
    };
    for (const Piece& p : pieces) {
        const auto path = dir / (p.name + ".img");
        if (p.name != "fat32") {  // mkfs.fat -C makes its own file
            std::ofstream{path}.close();
            std::filesystem::resize_file(path, p.mib * kMiB);
        }
        char command[512];
        std::snprintf(command, sizeof command, p.make.c_str(), path.c_str());
        ASSERT_EQ(runQuiet(command), 0) << command;
        ASSERT_EQ(std::filesystem::file_size(path), p.mib * kMiB) << p.name;
    }
    const auto joined = dir / "joined.raw";
    {
        std::ofstream out{joined, std::ios::binary};
        const std::string gap(kMiB, '\0');  // 1 MiB before the first volume and after the last
        out << gap;
        for (const Piece& p : pieces) out << std::ifstream{dir / (p.name + ".img"), std::ios::binary}.rdbuf();
        out << gap;
    }
    RawDisk raw{joined};
    // The deep scan knows FAT by the OEM name MSDOS; mkfs.fat writes its own.
    const std::int64_t exfat = 2048, ntfs1 = exfat + 8 * 2048, fat32 = ntfs1 + 8 * 2048, ntfs2 = fat32 + 33 * 2048;
    ASSERT_EQ(raw.text(fat32, 3, 8), "mkfs.fat");
    raw.patch(fat32, 3, "MSDOS5.0");
    raw.write(joined);
    ASSERT_EQ(bootOf(raw, exfat), Boot::ExFat);
    ASSERT_EQ(bootOf(raw, ntfs1), Boot::Ntfs);
    ASSERT_EQ(bootOf(raw, ntfs2), Boot::Ntfs);
    EXPECT_EQ(probe({"volumes", "--kind", "raw", "--deep", joined.string()}),
              (std::vector<VolumeEntry>{{"FAT64", "", "0", exFatSizeText(raw, exfat), exfat},
                                        {"NTFS", "", "1", ntfsSizeText(raw, ntfs1), ntfs1},
                                        {"FAT32", "", "2", fat32SizeText(raw, fat32), fat32},
                                        {"NTFS", "", "3", ntfsSizeText(raw, ntfs2), ntfs2}}));
}

}  // namespace
}  // namespace dh::storage::partitions
