// The image readers on the fixture images real tools made: every container must give back the
// virtual disk qemu-img reads from it (truth.tsv), by readAt, by seek/read in odd pieces, from a
// read-only copy and through harbor-probe; the VMDK variants we do not support must keep doing
// exactly what they did when this was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/file.h"
#include "platform/messages.h"
#include "platform/temp_folder.h"
#include "storage/image_kind.h"
#include "support/fixture_paths.h"
#include "support/sha256.h"

namespace dh::storage {
namespace {

using test::TruthRow;

// Every image the fixture script makes, by what truth.tsv must say of it. The list is fixed
// here, not read from truth.tsv, because CTest learns the test names when the binary is built,
// before the images exist; FixtureSetIsComplete keeps the two in step.
constexpr const char* kExactImages[] = {
    "mbr.raw", "mbr.fixed.vhd", "mbr.dynamic.vhd", "mbr.forcesize.vhd",
    "mbr.dynamic.vdi", "mbr.static.vdi", "mbr.sparse.vmdk",
    "gpt.raw", "gpt.fixed.vhd", "gpt.dynamic.vhd", "gpt.forcesize.vhd",
    "gpt.dynamic.vdi", "gpt.static.vdi", "gpt.sparse.vmdk",
};
constexpr const char* kFlatVmdkImages[] = {"mbr.flat.vmdk", "gpt.flat.vmdk"};
constexpr const char* kStreamVmdkImages[] = {"mbr.stream.vmdk", "gpt.stream.vmdk"};

constexpr std::uint64_t kMiB = 1u << 20;
// readAt pieces of 3 MiB + 1 sector start at odd places in every block (VHD 2 MiB, VDI 1 MiB)
// and grain (64 KiB), so most pieces cross an edge somewhere inside.
constexpr std::uint64_t kReadAtPiece = 3 * kMiB + kSectorSize;
// seek/read pieces in sectors, repeated: single sectors, runs shorter than a grain, and runs a
// little longer than a VHD block, so pieces begin and end in every position relative to edges.
constexpr std::uint32_t kPieceSectors[] = {1, 7, 4096, 4097, 3, 129};

std::string testName(std::string_view file) {
    std::string name{file};
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

// The fixed VHD is read by the raw reader, which sees its footer as one more sector.
bool hasFooterSector(const TruthRow& row) {
    return row.kind == "raw" && row.file.ends_with(".vhd");
}

struct ProbeOutput {
    int exitCode = -1;
    std::uint64_t byteCount = 0;
    std::string sha256OfHead;       // of the first `headBytes` bytes (all of them if fewer)
    std::vector<std::byte> tail;    // the bytes after the head, up to kTailLimit
    std::string error;              // set when the probe could not be run
};

constexpr std::size_t kTailLimit = 4096;

// Runs `harbor-probe disk --kind K IMAGE` without a shell and hashes what it writes.
ProbeOutput runProbeDisk(const std::string& kind, const std::filesystem::path& image,
                         std::uint64_t headBytes) {
    ProbeOutput out;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        out.error = std::string{"pipe: "} + std::strerror(errno);
        return out;
    }
    const std::string probe = DH_PROBE_PATH;
    const std::string imagePath = image.string();
    std::vector<const char*> argv = {probe.c_str(), "disk", "--kind", kind.c_str(),
                                     imagePath.c_str(), nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) {
        out.error = std::string{"fork: "} + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return out;
    }
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(fds[1]);
    test::Sha256 head;
    std::vector<std::byte> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::span<const std::byte> got{buffer.data(), static_cast<std::size_t>(n)};
        const std::uint64_t headLeft = headBytes > out.byteCount ? headBytes - out.byteCount : 0;
        const auto toHead = static_cast<std::size_t>(std::min<std::uint64_t>(headLeft, got.size()));
        head.update(got.first(toHead));
        const auto rest = got.subspan(toHead);
        const std::size_t keep = std::min(rest.size(), kTailLimit - std::min(kTailLimit, out.tail.size()));
        out.tail.insert(out.tail.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(keep));
        out.byteCount += got.size();
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    out.sha256OfHead = head.finishHex();
    return out;
}

// The SHA-256 of the first `byteCount` bytes of the virtual disk, read by readAt.
platform::Result<std::string> hashByReadAt(const readWriteInterface& reader, std::uint64_t byteCount) {
    test::Sha256 h;
    std::vector<std::byte> buffer(kReadAtPiece);
    for (std::uint64_t at = 0; at < byteCount;) {
        const auto n = static_cast<std::size_t>(std::min(kReadAtPiece, byteCount - at));
        if (auto r = reader.readAt(at, {buffer.data(), n}); !r) {
            auto e = r.error();
            e.what = "readAt(" + std::to_string(at) + ", " + std::to_string(n) + "): " + e.what;
            return e;
        }
        h.update(std::span<const std::byte>{buffer.data(), n});
        at += n;
    }
    return h.finishHex();
}

// The SHA-256 of the first `byteCount` bytes read by seek and read in kPieceSectors pieces:
// one seek at the start when `seekEachPiece` is false, else a seek before every piece.
platform::Result<std::string> hashBySeekRead(readWriteInterface& reader, std::uint64_t byteCount,
                                             bool seekEachPiece) {
    test::Sha256 h;
    std::vector<std::byte> buffer(std::size_t{*std::ranges::max_element(kPieceSectors)} * kSectorSize);
    if (!reader.seek(0, kSeekBegin)) return platform::Error::io("seek(0) failed");
    std::size_t piece = 0;
    for (std::uint64_t at = 0; at < byteCount; ++piece) {
        const std::uint64_t want = std::uint64_t{kPieceSectors[piece % std::size(kPieceSectors)]} * kSectorSize;
        const auto n = static_cast<std::uint32_t>(std::min(want, byteCount - at));
        if (seekEachPiece && !reader.seek(static_cast<std::int64_t>(at), kSeekBegin))
            return platform::Error::io("seek(" + std::to_string(at) + ") failed");
        if (!reader.read(buffer.data(), n))
            return platform::Error::io("read of " + std::to_string(n) + " bytes at " +
                                       std::to_string(at) + " failed");
        h.update(std::span<const std::byte>{buffer.data(), n});
        at += n;
    }
    return h.finishHex();
}

std::string messageTexts(const platform::RecordingMessageSink& messages) {
    std::string all;
    for (const auto& text : messages.texts()) all += "[" + text + "] ";
    return all;
}

// Loads the fixture set and this test's row; skips when the images were not made.
class FixtureImageTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        auto set = test::loadFixtures(test::fixturesDir());
        ASSERT_TRUE(set) << set.error().what;
        if (set->skipReason) GTEST_SKIP() << *set->skipReason;
        fixtures_ = std::move(*set);
        row_ = fixtures_.find(GetParam());
        ASSERT_NE(row_, nullptr) << GetParam() << " has no row in " << (fixtures_.dir / "truth.tsv");
        const auto kind = imageKindByName(row_->kind);
        ASSERT_TRUE(kind) << "unknown reader kind " << row_->kind;
        kind_ = *kind;
        app_.initialise();
    }

    // A new reader of the row's kind, opened on `path` (the fixture itself by default).
    std::unique_ptr<readWriteInterface> openReader(const std::filesystem::path& path = {}) {
        auto reader = makeReader(kind_, app_, messages_);
        const auto target = path.empty() ? imagePath() : path;
        if (!reader->open(target)) {
            ADD_FAILURE() << "open " << target << " failed: " << messageTexts(messages_);
            return nullptr;
        }
        return reader;
    }

    std::filesystem::path imagePath() const { return fixtures_.pathOf(row_->file); }

    test::FixtureSet fixtures_;
    const TruthRow* row_ = nullptr;
    ImageKind kind_ = ImageKind::Raw;
    SharedState app_;
    platform::RecordingMessageSink messages_;
};

// --- the containers our readers must reproduce -----------------------------------------------

class ExactImageTest : public FixtureImageTest {};

TEST_P(ExactImageTest, SizeIsTheVirtualSize) {
    auto reader = openReader();
    ASSERT_TRUE(reader);
    EXPECT_TRUE(messages_.shown().empty()) << messageTexts(messages_);
    if (hasFooterSector(*row_)) {
        EXPECT_EQ(app_.totalSectors * kSectorSize, row_->virtualSize + kSectorSize);
        std::array<std::byte, 8> cookie{};
        ASSERT_TRUE(reader->readAt(row_->virtualSize, cookie));
        EXPECT_EQ(std::memcmp(cookie.data(), "conectix", 8), 0) << "no VHD footer after the disk";
    } else {
        EXPECT_EQ(app_.totalSectors * kSectorSize, row_->virtualSize);
    }
}

TEST_P(ExactImageTest, ReadAtGivesTheVirtualDisk) {
    auto reader = openReader();
    ASSERT_TRUE(reader);
    const auto hash = hashByReadAt(*reader, row_->virtualSize);
    ASSERT_TRUE(hash) << hash.error().what;
    EXPECT_EQ(*hash, row_->sha256);
}

TEST_P(ExactImageTest, OneSeekThenReadsInOddPiecesGiveTheVirtualDisk) {
    auto reader = openReader();
    ASSERT_TRUE(reader);
    const auto hash = hashBySeekRead(*reader, row_->virtualSize, false);
    ASSERT_TRUE(hash) << hash.error().what;
    EXPECT_EQ(*hash, row_->sha256);
}

TEST_P(ExactImageTest, SeekBeforeEachOddPieceGivesTheVirtualDisk) {
    auto reader = openReader();
    ASSERT_TRUE(reader);
    const auto hash = hashBySeekRead(*reader, row_->virtualSize, true);
    ASSERT_TRUE(hash) << hash.error().what;
    EXPECT_EQ(*hash, row_->sha256);
}

TEST_P(ExactImageTest, ReadOnlyCopyOpensAndReads) {
    auto temp = platform::TempFolder::create("readers-itest");
    ASSERT_TRUE(temp) << temp.error().what;
    const auto copy = temp->path() / row_->file;  // same name: the VHD reader checks the suffix
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::copy_file(imagePath(), copy, ec)) << ec.message();
    std::filesystem::permissions(copy, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read, ec);
    ASSERT_FALSE(ec) << ec.message();
    const auto writtenBefore = std::filesystem::last_write_time(copy);

    auto reader = openReader(copy);
    ASSERT_TRUE(reader);
    const auto hash = hashByReadAt(*reader, row_->virtualSize);
    ASSERT_TRUE(hash) << hash.error().what;
    EXPECT_EQ(*hash, row_->sha256);
    reader.reset();
    EXPECT_EQ(std::filesystem::last_write_time(copy), writtenBefore);
    EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                  std::filesystem::perms::others_read);
}

TEST_P(ExactImageTest, ProbeDiskWritesTheVirtualDisk) {
    const auto out = runProbeDisk(row_->kind, imagePath(), row_->virtualSize);
    ASSERT_TRUE(out.error.empty()) << out.error;
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.sha256OfHead, row_->sha256);
    if (hasFooterSector(*row_)) {
        // The raw reader's disk is the file: the VHD footer follows as one more sector.
        EXPECT_EQ(out.byteCount, row_->virtualSize + kSectorSize);
        ASSERT_GE(out.tail.size(), 8u);
        EXPECT_EQ(std::memcmp(out.tail.data(), "conectix", 8), 0);
    } else {
        EXPECT_EQ(out.byteCount, row_->virtualSize);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExactImageTest, ::testing::ValuesIn(kExactImages),
                         [](const auto& param) { return testName(param.param); });

// --- monolithicFlat VMDK: a descriptor whose extent file the reader never opens --------------

class FlatVmdkTest : public FixtureImageTest {};

TEST_P(FlatVmdkTest, OpensAsAnEmptyDiskThatMapsNothing) {
    ASSERT_FALSE(row_->isExact());
    auto reader = openReader();
    ASSERT_TRUE(reader);
    EXPECT_TRUE(messages_.shown().empty()) << messageTexts(messages_);
    EXPECT_EQ(app_.totalSectors, 0u) << "the flat descriptor now sizes the disk: make it exact";
    std::vector<std::byte> sector(kSectorSize);
    const auto r = reader->readAt(0, sector);
    ASSERT_FALSE(r) << "readAt now maps the flat extent: make the row exact";
    EXPECT_EQ(r.error().code, platform::Errc::Unsupported) << r.error().what;
    // seek succeeds without mapping; read then reads the descriptor file past its end.
    EXPECT_TRUE(reader->seek(0, kSeekBegin));
    EXPECT_FALSE(reader->read(sector.data(), kSectorSize));
}

TEST_P(FlatVmdkTest, ProbeDiskWritesNothing) {
    const auto out = runProbeDisk(row_->kind, imagePath(), row_->virtualSize);
    ASSERT_TRUE(out.error.empty()) << out.error;
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.byteCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FlatVmdkTest, ::testing::ValuesIn(kFlatVmdkImages),
                         [](const auto& param) { return testName(param.param); });

// --- streamOptimized VMDK: compressed grains are refused ------------------------------------

class StreamVmdkTest : public FixtureImageTest {};

// Its grains hold a marker and deflate data; rather than return those bytes as the disk, the
// reader refuses the image with a message, and harbor-probe fails.
TEST_P(StreamVmdkTest, IsRefusedWithAMessage) {
    ASSERT_FALSE(row_->isExact());
    auto reader = makeReader(ImageKind::Vmdk, app_, messages_);
    EXPECT_FALSE(reader->open(imagePath()));
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Compressed vmdk images are not supported"});

    const auto out = runProbeDisk(row_->kind, imagePath(), row_->virtualSize);
    ASSERT_TRUE(out.error.empty()) << out.error;
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(out.byteCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StreamVmdkTest, ::testing::ValuesIn(kStreamVmdkImages),
                         [](const auto& param) { return testName(param.param); });

// --- containers cut short: what is lost fails, it never reads as zeros -----------------------

constexpr const char* kCutImages[] = {"mbr.sparse.vmdk", "mbr.dynamic.vhd", "mbr.dynamic.vdi",
                                      "gpt.sparse.vmdk", "gpt.dynamic.vhd", "gpt.dynamic.vdi"};

class CutContainerTest : public FixtureImageTest {};

// A copy of the container cut after 12 KiB (headers, directory or tables only: the state the
// file is in after a copy that stopped early) and one cut in the middle. Every 64 KiB piece of
// the virtual disk either reads exactly as the raw disk or fails; some piece fails; and
// harbor-probe disk of the 12 KiB copy fails instead of writing a disk of zeros.
TEST_P(CutContainerTest, LostPartsFailAndTheRestReadsAsTheRawDisk) {
    const std::string diskName = std::string{GetParam()}.substr(0, 3) + ".raw";
    const auto raw = platform::File::openReadOnly(fixtures_.pathOf(diskName));
    ASSERT_TRUE(raw) << raw.error().what;
    auto temp = platform::TempFolder::create("readers-cut");
    ASSERT_TRUE(temp) << temp.error().what;
    const std::uint64_t whole = std::filesystem::file_size(imagePath());
    for (const std::uint64_t cut : {std::uint64_t{12288}, whole / 2}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const auto copy = temp->path() / row_->file;
        std::filesystem::copy_file(imagePath(), copy, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(copy, cut);
        messages_.clear();
        auto reader = makeReader(kind_, app_, messages_);
        if (!reader->open(copy)) continue;  // refusing the copy is sound too
        std::vector<std::byte> got(64 * 1024), want(64 * 1024);
        std::uint64_t failed = 0, matched = 0;
        // A dynamic VHD's disk is rounded up to whole cylinders: its tail is not in the raw disk.
        const std::uint64_t compared = std::min<std::uint64_t>(row_->virtualSize, raw->size());
        for (std::uint64_t at = 0; at + got.size() <= compared; at += got.size()) {
            ASSERT_TRUE(raw->readExactlyAt(at, want));
            if (!reader->readAt(at, got)) {
                ++failed;
                continue;
            }
            ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0) << "piece at " << at;
            ++matched;
        }
        EXPECT_GT(failed, 0u) << "nothing of the disk was lost?";
        if (cut == whole / 2) {
            EXPECT_GT(matched, 0u) << "the first half holds parts of the disk";
        }
        // The sector walk agrees: a read across the whole disk fails.
        ASSERT_TRUE(reader->seek(0, kSeekBegin));
        bool walked = true;
        std::vector<std::byte> sectors(kMiB);
        for (std::uint64_t at = 0; walked && at < row_->virtualSize; at += sectors.size())
            walked = reader->read(sectors.data(), static_cast<std::uint32_t>(sectors.size()));
        EXPECT_FALSE(walked);
    }
    std::filesystem::resize_file(temp->path() / row_->file, 12288);
    const auto out = runProbeDisk(row_->kind, temp->path() / row_->file, row_->virtualSize);
    ASSERT_TRUE(out.error.empty()) << out.error;
    EXPECT_NE(out.exitCode, 0);
    EXPECT_LT(out.byteCount, row_->virtualSize);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CutContainerTest, ::testing::ValuesIn(kCutImages),
                         [](const auto& param) { return testName(param.param); });

// --- the set itself ----------------------------------------------------------------------------

TEST(FixtureSet, IsCompleteAndMatchesTheLists) {
    auto set = test::loadFixtures(test::fixturesDir());
    ASSERT_TRUE(set) << set.error().what;
    if (set->skipReason) GTEST_SKIP() << *set->skipReason;
    std::vector<std::string> listed;
    for (const char* f : kExactImages) listed.emplace_back(f);
    for (const char* f : kFlatVmdkImages) listed.emplace_back(f);
    for (const char* f : kStreamVmdkImages) listed.emplace_back(f);
    std::vector<std::string> inTruth;
    for (const auto& row : set->truth) {
        inTruth.push_back(row.file);
        EXPECT_TRUE(std::filesystem::is_regular_file(set->pathOf(row.file))) << row.file;
        const bool listedExact = std::ranges::find_if(kExactImages, [&](const char* f) {
                                     return row.file == f;
                                 }) != std::end(kExactImages);
        EXPECT_EQ(row.isExact(), listedExact) << row.file << " is '" << row.expect << "' in truth.tsv";
    }
    std::ranges::sort(listed);
    std::ranges::sort(inTruth);
    EXPECT_EQ(inTruth, listed) << "truth.tsv and the lists in this file name different images";
}

}  // namespace
}  // namespace dh::storage
