// Safe names for saved files, and saving: create or empty, write, holes, times.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "filesystems/common/saved_file.h"
#include "platform/temp_folder.h"

namespace dh::filesystems::common {
namespace {

using namespace std::string_literals;

// One row of the name table: the UTF-16 name as a volume holds it, and the UTF-8 host name it must
// turn into. The name field becomes the suffix of the test's name, so it has to be unique and made
// of letters and digits.
struct NameCase {
    const char* name;
    std::u16string fromDisk;
    std::string expected;
};

class SafeNameTest : public ::testing::TestWithParam<NameCase> {};

// Checks the two functions against the same expectation, so that safeChildPath cannot drift from
// safeFileName. The limit is measured in UTF-8 bytes, not in characters.
TEST_P(SafeNameTest, StaysOneComponentInsideTheFolder) {
    const std::string got = safeFileName(GetParam().fromDisk);
    EXPECT_EQ(got, GetParam().expected);
    EXPECT_LE(got.size(), kMaxHostNameBytes);

    const std::filesystem::path folder = "/out/put";
    const std::filesystem::path child = safeChildPath(folder, GetParam().fromDisk);
    EXPECT_EQ(child.parent_path(), folder);
    EXPECT_EQ(child.filename().string(), GetParam().expected);
    // Normalising resolves what the host would resolve: a child named ".." would turn /out/put/..
    // into /out/, whose parent is no longer the folder.
    EXPECT_EQ(child.lexically_normal().parent_path(), folder);
}

// 300 units, past the 255-byte limit, so the rows built on it must be cut.
const std::u16string kLongStem(300, u'a');

// The rows with a NUL need the s suffix: without it the string would end at the NUL and "a\0b"
// would be tested as "a". Cutting keeps a short extension by shortening the stem, 251 + 4 bytes of
// ".txt" = 255, while an extension of 20 letters is dropped and the stem fills all 255. A lone
// surrogate becomes U+FFFD, which takes three bytes.
INSTANTIATE_TEST_SUITE_P(Names, SafeNameTest, ::testing::Values(
    NameCase{"Plain", u"report.txt", "report.txt"},
    NameCase{"DotDot", u"..", "__"},
    NameCase{"Dot", u".", "_"},
    NameCase{"Empty", u"", "_"},
    NameCase{"Slash", u"a/b", "a_b"},
    NameCase{"Backslash", u"a\\b", "a_b"},
    NameCase{"ClimbOut", u"../../etc/passwd", ".._.._etc_passwd"},
    NameCase{"Nul", u"a\0b"s, "a_b"},
    NameCase{"OnlyNul", u"\0"s, "_"},
    NameCase{"ThreeDotsStay", u"...", "..."},
    NameCase{"LeadingDotStays", u".profile", ".profile"},
    NameCase{"BlanksStay", u" a b ", " a b "},
    NameCase{"NonAscii", u"\u65E5\u672C.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
    NameCase{"SurrogatePair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    NameCase{"LoneSurrogate", u"a\xD800z", "a\xEF\xBF\xBDz"},
    NameCase{"LongKeepsExtension", kLongStem + u".txt", std::string(251, 'a') + ".txt"},
    NameCase{"LongWithoutExtension", std::u16string(256, u'b'), std::string(255, 'b')},
    // 2-byte characters: 255 bytes would split one, so the cut falls at 254.
    NameCase{"LongCutsAtACharacter", std::u16string(200, u'\u00E9'),
             [] { std::string s; for (int i = 0; i < 127; ++i) s += "\xC3\xA9"; return s; }()},
    NameCase{"LongExtensionIsNotKept", kLongStem + u"." + std::u16string(20, u'x'), std::string(255, 'a')},
    NameCase{"Exactly255", std::u16string(255, u'c'), std::string(255, 'c')}),
    [](const auto& row) { return std::string{row.param.name}; });

// The overload for names stored as bytes: valid UTF-8 passes unchanged, and 0xFF, which occurs
// nowhere in UTF-8, becomes U+FFFD. The separator and ".." rules are the same as for UTF-16 names.
TEST(SafeName, ByteNamesAreMadeValidUtf8) {
    EXPECT_EQ(safeFileName(std::string_view{"caf\xC3\xA9"}), "caf\xC3\xA9");
    EXPECT_EQ(safeFileName(std::string_view{"bad\xFF/x"}), "bad\xEF\xBF\xBD_x");
    EXPECT_EQ(safeFileName(std::string_view{".."}), "__");
    EXPECT_EQ(safeChildPath("/o", std::string_view{"a\\b"}), std::filesystem::path{"/o/a_b"});
}

class SavedFileTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, which is why the tests use temp_
    // without checking it.
    void SetUp() override {
        auto t = platform::TempFolder::create("saved-file-test");
        ASSERT_TRUE(t) << t.error().what;
        temp_.emplace(std::move(*t));
    }
    // Reads in binary and follows links. A file that cannot be opened gives an empty string, so
    // comparing with a non-empty text also proves that the file exists.
    static std::string contents(const std::filesystem::path& path) {
        std::ifstream in{path, std::ios::binary};
        return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    }
    // A literal passed here ends at its first NUL, so runs of zeros go through writeZeros instead.
    static platform::ByteView bytesOf(std::string_view s) { return platform::asBytes(s.data(), s.size()); }

    // Empty until SetUp, because creating the folder can fail and returns a result rather than a
    // folder.
    std::optional<platform::TempFolder> temp_;
};

TEST_F(SavedFileTest, WritesThenSetsAccessAndModificationTimes) {
    const auto path = safeChildPath(temp_->path(), u"a.txt");
    auto file = SavedFile::create(path);
    ASSERT_TRUE(file) << file.error().what;
    ASSERT_TRUE(file->write(bytesOf("hello ")));
    ASSERT_TRUE(file->write(bytesOf("world")));
    EXPECT_EQ(file->bytesWritten(), 11u);

    // 2021-07-03 12:30:15.1234567 UTC and 2001-02-03 04:05:06 UTC as file times.
    const platform::FileTime modification = platform::unixSecondsToFileTime(1'625'315'415, 123'456'700);
    const platform::FileTime access = platform::unixSecondsToFileTime(981'173'106);
    // The creation time is passed along but not checked below, as struct stat has no field for it.
    const auto applied = file->finish({.creation = access, .access = access, .modification = modification});
    ASSERT_TRUE(applied) << applied.error().what;
    EXPECT_FALSE(file->isOpen());

    // stat before reading the content back: a read can move the access time.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'625'315'415);
    // The fraction has seven decimals, steps of 100 ns, and must come back without rounding.
    EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'700);
    EXPECT_EQ(st.st_atim.tv_sec, 981'173'106);
    EXPECT_EQ(st.st_atim.tv_nsec, 0);
    EXPECT_EQ(st.st_size, 11);
    EXPECT_EQ(contents(path), "hello world");
}

TEST_F(SavedFileTest, AnExistingFileIsReplaced) {
    const auto path = temp_->path() / "same.bin";
    {
        // The inner block closes the stream, so the old content is on the file before create opens
        // it.
        std::ofstream out{path, std::ios::binary};
        out << "a much longer old content";
    }
    auto file = SavedFile::create(path);
    ASSERT_TRUE(file) << file.error().what;
    ASSERT_TRUE(file->write(bytesOf("new")));
    ASSERT_TRUE(file->close());
    // Without truncation the tail of the old text would remain: "newuch longer old content".
    EXPECT_EQ(contents(path), "new");
}

TEST_F(SavedFileTest, ZerosBecomeAHoleEvenAtTheEnd) {
    const auto path = temp_->path() / "sparse.bin";
    auto file = SavedFile::create(path);
    ASSERT_TRUE(file) << file.error().what;
    ASSERT_TRUE(file->write(bytesOf("ab")));
    ASSERT_TRUE(file->writeZeros(3));
    ASSERT_TRUE(file->write(bytesOf("c")));
    // Ends the file in a hole. Merely moving the write position past the end does not lengthen a
    // file, so finish must still bring it to its full size.
    ASSERT_TRUE(file->writeZeros(1 << 20));
    // Zeros count as written: 2 + 3 + 1 = 6 bytes, then 1 MiB.
    EXPECT_EQ(file->bytesWritten(), 6u + (1u << 20));
    ASSERT_TRUE(file->finish({}));
    EXPECT_EQ(contents(path), "ab\0\0\0c"s + std::string(1 << 20, '\0'));
}

TEST_F(SavedFileTest, EmptyFileWithoutTimesKeepsItsOwn) {
    const auto path = temp_->path() / "empty";
    auto file = SavedFile::create(path);
    ASSERT_TRUE(file) << file.error().what;
    // With no times given, the modification time set by the system must stay. A zero time applied
    // by mistake would lie far below the bound checked here.
    ASSERT_TRUE(file->finish({}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_GT(st.st_mtim.tv_sec, 1'600'000'000);  // now, not a time of ours
}

TEST_F(SavedFileTest, AMissingFolderFailsWithoutCreatingAnything) {
    const auto path = temp_->path() / "absent" / "a.txt";
    const auto file = SavedFile::create(path);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().code, platform::Errc::Io);
    // create must not make missing parent folders on the way to its error.
    EXPECT_FALSE(std::filesystem::exists(temp_->path() / "absent"));
}

TEST_F(SavedFileTest, ALinkAtThePathIsNotFollowed) {
    const auto outside = temp_->path() / "outside.txt";
    {
        std::ofstream out{outside};
        out << "keep";
    }
    std::filesystem::create_directory(temp_->path() / "out");
    std::filesystem::create_symlink(outside, temp_->path() / "out" / "link.txt");
    // The name itself is harmless and safeChildPath returns it unchanged, so the refusal has to
    // come from create.
    const auto file = SavedFile::create(safeChildPath(temp_->path() / "out", u"link.txt"));
    EXPECT_FALSE(file);
    // Shows that the link's target was not truncated either, which an open that followed the link
    // would have done before any write.
    EXPECT_EQ(contents(outside), "keep");
}

TEST_F(SavedFileTest, WritingAfterCloseFails) {
    auto file = SavedFile::create(temp_->path() / "closed");
    ASSERT_TRUE(file) << file.error().what;
    ASSERT_TRUE(file->close());
    EXPECT_FALSE(file->write(bytesOf("x")));
    // Checked apart from write, since a hole could be recorded without touching the file and so
    // seem to succeed.
    EXPECT_FALSE(file->writeZeros(1));
}

TEST_F(SavedFileTest, TimesGoToTheFileWrittenNotToALinkPutAtItsPath) {
    // The saved file is moved away and a link to another file put in its place before the
    // times are set: the times must reach the file that was written, never the link's target.
    const auto path = temp_->path() / "saved.txt";
    const auto moved = temp_->path() / "moved.txt";
    const auto victim = temp_->path() / "victim.txt";
    {
        std::ofstream out{victim};
        out << "victim";
    }
    struct stat before {};
    ASSERT_EQ(::stat(victim.c_str(), &before), 0);
    auto file = SavedFile::create(path);
    ASSERT_TRUE(file) << file.error().what;
    ASSERT_TRUE(file->write(bytesOf("saved")));
    // A rename leaves the open file attached to the same data, so from here on path and the open
    // file are two different things.
    std::filesystem::rename(path, moved);
    std::filesystem::create_symlink(victim, path);
    const platform::FileTime t = platform::unixSecondsToFileTime(1'000'000'000);
    ASSERT_TRUE(file->finish({.access = t, .modification = t}));

    struct stat st {};
    ASSERT_EQ(::stat(moved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
    EXPECT_EQ(st.st_atim.tv_sec, 1'000'000'000);
    // stat on the target itself, whose time must equal the one taken before the save.
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_NE(st.st_mtim.tv_sec, 1'000'000'000);
}

TEST_F(SavedFileTest, AFailedWriteMakesFinishAndCloseFail) {
    // /dev/full takes the open and refuses every write with "no space left".
    for (const bool viaFinish : {true, false}) {
        auto file = SavedFile::create("/dev/full");
        if (!file) GTEST_SKIP() << "no /dev/full: " << file.error().what;
        EXPECT_FALSE(file->write(bytesOf("lost")));
        // A failed write leaves the file open but is remembered: the later finish or close must
        // report it, even if the caller ignored the write's result.
        EXPECT_TRUE(file->isOpen());
        if (viaFinish) {
            const auto finished = file->finish({});
            ASSERT_FALSE(finished);
            EXPECT_EQ(finished.error().code, platform::Errc::Io);
            // The message must name the write that failed, not the closing step that reports it.
            EXPECT_NE(finished.error().what.find("write"), std::string::npos) << finished.error().what;
        } else {
            EXPECT_FALSE(file->close());
        }
        EXPECT_FALSE(file->isOpen());
    }
}

// A file past the size from which its bytes go through the writer thread: pieces of every size
// around the thread's piece size, holes between them and at the end, the same bytes in the
// same places; and a write that fails on the thread still fails the file.
TEST_F(SavedFileTest, ALargeFileWrittenBehindKeepsEveryByteAndHole) {
    const std::filesystem::path path = temp_->path() / "large.bin";
    auto file = SavedFile::create(path);
    ASSERT_TRUE(file);
    std::string expected;
    // A fixed seed gives the same bytes on each run. The unsigned arithmetic wraps at 2^32, which
    // is well defined, and the top byte is used.
    std::uint32_t x = 12345;
    // Captures x by reference, so the sequence continues from piece to piece and a piece written
    // in the wrong place shows up.
    auto piece = [&](std::size_t n) {
        std::string bytes(n, '\0');
        for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        return bytes;
    };
    // Sizes just under, at and just over 4 MiB, with small and larger ones between them, 25 MiB
    // and 4609 bytes in all before the holes.
    const std::size_t sizes[] = {1, 4095, 3 << 20, (4 << 20) - 1, 4 << 20, (4 << 20) + 1, 10 << 20, 513};
    for (const std::size_t n : sizes) {
        // This buffer is gone at the end of the pass, so write must not need it after returning,
        // even if the bytes reach the disk later.
        const std::string bytes = piece(n);
        ASSERT_TRUE(file->write(bytesOf(bytes)));
        expected += bytes;
        ASSERT_TRUE(file->writeZeros(70000));
        expected.append(70000, '\0');
    }
    EXPECT_EQ(file->bytesWritten(), expected.size());
    ASSERT_TRUE(file->close());
    EXPECT_EQ(std::filesystem::file_size(path), expected.size()) << "the hole at the end counts";
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of some 26 MB.
    EXPECT_TRUE(contents(path) == expected);

    auto full = SavedFile::create("/dev/full");
    if (!full) GTEST_SKIP() << "no /dev/full: " << full.error().what;
    const std::string big = piece(SavedFile::kWriteBehindFrom + 1);
    (void)full->write(bytesOf(big));  // may succeed: the thread writes later
    EXPECT_FALSE(full->close()) << "the thread's failure reaches the file";
}

TEST(NumberedVariant, KeepsTheExtensionAndTheLengthLimit) {
    struct Case { std::string name; unsigned n; bool isFolder; std::string expected; };
    const std::string longStem(260, 'x');
    // The number goes before the last extension, but at the end for folders and for names whose
    // only dot is the first character. At the limit the stem gives way: 247 + " (2)" + ".txt" is
    // 255, and " (12)" leaves 250. For two-byte letters " (2)" leaves 251 bytes, so the cut falls
    // at 250, after 125 letters.
    const std::vector<Case> cases{
        {"report.txt", 2, false, "report (2).txt"},
        {"report.txt", 2, true, "report.txt (2)"},
        {"archive.tar.gz", 3, false, "archive.tar (3).gz"},
        {"README", 10, false, "README (10)"},
        {".profile", 2, false, ".profile (2)"},
        {std::string(251, 'a') + ".txt", 2, false, std::string(247, 'a') + " (2).txt"},
        {std::string(255, 'b'), 12, true, std::string(250, 'b') + " (12)"},
        // a cut never splits a character: 126 two-byte letters, 3 bytes left for " (2)"
        {[] { std::string s; for (int i = 0; i < 127; ++i) s += "\xC3\xA9"; return s; }(), 2, true,
         [] { std::string s; for (int i = 0; i < 125; ++i) s += "\xC3\xA9"; return s + " (2)"; }()},
    };
    for (const Case& c : cases) {
        const std::string got = numberedVariant(c.name, c.n, c.isFolder);
        EXPECT_EQ(got, c.expected) << c.name.substr(0, 20);
        EXPECT_LE(got.size(), kMaxHostNameBytes);
    }
}

}  // namespace
}  // namespace dh::filesystems::common
