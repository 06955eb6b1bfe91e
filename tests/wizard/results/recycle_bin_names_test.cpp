// Recycle-bin names: the "$I" record's text, the folders read per rule set, records too long
// to read, and the private temporary folder left empty.
#include "wizard/results/recycle_bin_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

using namespace std::string_literals;

#include "controls/use_sh_get_file_info.h"
#include "fake_results_adapter.h"
#include "platform/temp_folder.h"

namespace dh::wizard::results {
namespace {

using testing::FakeResultsAdapter;
// The icon index is what marks a top-level item as a folder, so the tests pass it both in the
// items and as the value to compare with. They build "$I" records byte by byte, first parsing them
// alone, then placing them in a fake recycle bin and restoring the names there. Results are read
// from the tree's names, the returned names, the list of saved copies and the temporary folder.
constexpr int kFolderIcon = controls::ExtensionIconTable::kFolderIcon;

// Lowest byte first, whatever the host's byte order: 7000 is 0x1B58 and begins 58 1B. At most 8
// bytes may be asked for, since a 64-bit value cannot be shifted further.
void putLe(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// Works on code units, so a character outside the basic plane goes out as its two surrogates.
std::string utf16le(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) putLe(out, c, 2);
    return out;
}

// A "$I" record as the system writes it: version, file size, deletion time, then the path.
// Version 2 (the default): the path's length in characters with its terminator, then the
// path and its terminator. Version 1: the path in a zero-filled field of 520 bytes.
std::string infoRecord(std::u16string_view path, std::size_t padTo = 0, int version = 2) {
    std::string out;
    putLe(out, static_cast<std::uint64_t>(version), 8);
    putLe(out, 7000, 8);                   // size of the deleted file
    putLe(out, 0x01D7'0000'0000'0000, 8);  // deletion time
    // Only version 2 has the count; other versions put the path right after the 24-byte header.
    // For "D:\Work\Report.docx", 19 characters, the count is 20 and the record is 24 + 4 + 38 + 2
    // = 68 bytes.
    if (version == 2) putLe(out, path.size() + 1, 4);
    out += utf16le(path);
    out.append(2, '\0');
    // 520 bytes hold 260 characters; a longer path would be cut here.
    if (version == 1) out.resize(24 + 520, '\0');
    // Padding only lengthens: the default 0 leaves the record as built.
    if (out.size() < padTo) out.resize(padTo, '\0');
    return out;
}

// A record header of a version and 16 further bytes, followed by `rest` as it is.
std::string rawRecord(std::uint64_t version, const std::string& rest) {
    std::string out;
    putLe(out, version, 8);
    // The filler is not zero, so a reader that took the path from too early would find text
    // instead of an end. `rest` begins at byte 24.
    out.append(16, '\x01');
    return out + rest;
}

platform::Bytes bytesOf(const std::string& s) {
    platform::Bytes b(s.size());
    std::memcpy(b.data(), s.data(), s.size());
    return b;
}

struct RecordCase {
    const char* name;
    std::string record;
    std::optional<std::u16string> expected;  // nullopt: the "$R" entry keeps its name
};
class RecycleRecord : public ::testing::TestWithParam<RecordCase> {};

// Parses bytes alone, with no tree or file involved.
TEST_P(RecycleRecord, FormerNameIsTheTextAfterTheLastBackslash) {
    EXPECT_EQ(formerNameFromRecord(bytesOf(GetParam().record)), GetParam().expected);
}

std::string withTrailing(std::string record, const std::string& tail) { return record + tail; }

// A version 2 record whose count reads as '&' (0x26 = 38 characters): by the version 1 rule
// its name would be "&".
const std::u16string kThirtySevenCharacters = u"D:\\Users\\someone1\\Documents\\Plans.txt";

// A count of 5 keeps "C:\ab" and so gives "ab"; a count of 0xFFFFFFFF is limited by the record's
// end. In V1FieldEndsTheText, 3 + 257 characters fill all 260 places without a terminator, and
// "tail" behind them is left out. Names that are empty, "." or ".." are refused, as they cannot
// name a file. The s suffix on the count literals keeps their zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Records, RecycleRecord,
    ::testing::Values(
        RecordCase{"V2FullPath", infoRecord(u"D:\\Work\\Report.docx"), u"Report.docx"},
        RecordCase{"V1FullPath", infoRecord(u"D:\\Work\\Report.docx", 0, 1), u"Report.docx"},
        RecordCase{"V2CountIsNotTheName", infoRecord(kThirtySevenCharacters), u"Plans.txt"},
        RecordCase{"V2NoBackslash", infoRecord(u"plain.txt"), u"plain.txt"},
        RecordCase{"V1NoBackslash", infoRecord(u"plain.txt", 0, 1), u"plain.txt"},
        RecordCase{"V2NonAscii", infoRecord(u"C:\\\u00e9t\u00e9.txt"), u"\u00e9t\u00e9.txt"},
        // the count ends the text before its terminator, and after it nothing more is read
        RecordCase{"V2CountEndsTheText", rawRecord(2, "\x05\0\0\0"s + utf16le(u"C:\\abcdef")), u"ab"},
        RecordCase{"V2CountPastTheRecord", rawRecord(2, "\xFF\xFF\xFF\xFF"s + utf16le(u"C:\\cut")), u"cut"},
        RecordCase{"V1FieldEndsTheText",
                   rawRecord(1, utf16le(u"C:\\" + std::u16string(257, u'x')) + utf16le(u"tail")),
                   std::u16string(257, u'x')},
        RecordCase{"V1StopsAtFirstZero", withTrailing(infoRecord(u"C:\\a.txt", 0, 1), utf16le(u"x")), u"a.txt"},
        RecordCase{"OtherVersion", infoRecord(u"C:\\v3.txt", 0, 3), std::nullopt},
        RecordCase{"VersionZero", infoRecord(u"C:\\v0.txt", 0, 0), std::nullopt},
        RecordCase{"TrailingBackslash", infoRecord(u"C:\\dir\\"), std::nullopt},
        RecordCase{"EmptyPath", infoRecord(u""), std::nullopt},
        RecordCase{"Dot", infoRecord(u"C:\\."), std::nullopt},
        RecordCase{"DotDot", infoRecord(u"..", 0, 1), std::nullopt},
        RecordCase{"V2WithoutCount", rawRecord(2, ""), std::nullopt},
        RecordCase{"ShorterThanVersion", std::string(5, '\x01'), std::nullopt}),
    [](const auto& p) { return std::string{p.param.name}; });

// The comparison is exact: other case or a trailing blank is enough to fail, and so is the right
// name with another icon.
TEST(RecycleBin, OnlyTheTwoExactNamesWithTheFolderIconCount) {
    EXPECT_TRUE(isRecycleFolder(u"$RECYCLE.BIN", kFolderIcon, kFolderIcon));
    EXPECT_TRUE(isRecycleFolder(u"$RECYCLEBIN", kFolderIcon, kFolderIcon));
    EXPECT_FALSE(isRecycleFolder(u"$Recycle.Bin", kFolderIcon, kFolderIcon));
    EXPECT_FALSE(isRecycleFolder(u"$RECYCLE.BIN", 0, kFolderIcon));
    EXPECT_FALSE(isRecycleFolder(u"$RECYCLE.BIN ", kFolderIcon, kFolderIcon));
}

// $RECYCLE.BIN with one pair directly inside and one pair in a subfolder S-1-5-21.
struct Bin {
    // An "$R" file and its "$I" record belong together when the rest of the name is equal, as in
    // $RAB12CD.docx and $IAB12CD.docx.
    explicit Bin(ResultsRules rules, std::u16string binName = u"$RECYCLE.BIN") : fake{rules} {
        bin = fake.folder(1, binName);
        directR = fake.file(bin, u"$RXYZ.txt", "data");
        fake.file(bin, u"$IXYZ.txt", infoRecord(u"C:\\Direct.txt", 0, 1));
        sid = fake.folder(bin, u"S-1-5-21");
        subR = fake.file(sid, u"$RAB12CD.docx", "report");
        fake.file(sid, u"$IAB12CD.docx", infoRecord(u"D:\\Work\\Report.docx"));
        // A record with no "$R" partner: its name can be read, but there is nothing to rename.
        orphanI = fake.file(sid, u"$IZZZ.txt", infoRecord(u"C:\\Nobody.txt"));
        bigR = fake.file(sid, u"$RBIG.bin", "big");
        // The content is a valid version 2 record, so only its length of 4000 bytes can keep
        // $RBIG.bin from being renamed.
        fake.file(sid, u"$IBIG.bin", infoRecord(u"C:\\Big.bin", 4000));
        v3R = fake.file(sid, u"$RV3.txt", "v3");
        fake.file(sid, u"$IV3.txt", infoRecord(u"C:\\Three.txt", 0, 3));
    }
    // Reads the name from the tree, so a bin built under another name is offered under that name.
    std::vector<RecycleTopItem> top() const {
        return {{fake.records[bin].name, kFolderIcon, bin}};
    }
    FakeResultsAdapter fake;
    std::uint64_t bin, directR, sid, subR, orphanI, bigR, v3R;
};

// Calls straight through, so the renames are done by the time the restore returns.
void runOnThisThread(const std::function<void()>& call) { call(); }

// Covers every reason for an "$R" file to keep its name: wrong level, record too long, unknown
// version. The remaining pair is renamed.
TEST(RecycleBin, NtfsRulesRenamePairsInSubfoldersOnly) {
    Bin b{testing::ntfsLikeRules()};
    auto temp = platform::TempFolder::create("recycle-test");
    ASSERT_TRUE(temp);
    const RecycleBinNames names =
        RestoreRecycleBinNames(b.fake, b.top(), kFolderIcon, temp->path(), runOnThisThread);
    EXPECT_EQ(b.fake.records[b.subR].name, u"Report.docx");
    EXPECT_EQ(b.fake.records[b.directR].name, u"$RXYZ.txt") << "pairs beside the subfolders stay";
    EXPECT_EQ(b.fake.records[b.bigR].name, u"$RBIG.bin") << "a record of 4000 bytes is not read";
    EXPECT_EQ(b.fake.records[b.orphanI].name, u"$IZZZ.txt");
    EXPECT_EQ(b.fake.records[b.v3R].name, u"$RV3.txt") << "a record of an unknown version is not read";
    // Keyed by the "$I" name and holding each record that could be read, so the one without a
    // partner is here too. The long record and the version 3 one are absent.
    const RecycleBinNames expected{{u"$IAB12CD.docx", u"Report.docx"}, {u"$IZZZ.txt", u"Nobody.txt"}};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(std::filesystem::is_empty(temp->path())) << "every copy is removed, the long one too";
    // All four lie in the subfolder; $IXYZ.txt, directly in the bin, is not copied. The long
    // record is copied as well, and only its reading is refused.
    EXPECT_EQ(b.fake.saved.size(), 4u) << "the four $I records were copied";
}

TEST(RecycleBin, FatRulesRenamePairsDirectlyInsideAndMatchDespiteTrailingBlanks) {
    Bin b{testing::fatLikeRules()};
    // Three trailing blanks, while the "$I" file has none. The pair must still be found, and the
    // former name replaces the whole name, blanks included.
    b.fake.records[b.directR].name = u"$RXYZ.txt   ";
    auto temp = platform::TempFolder::create("recycle-test");
    ASSERT_TRUE(temp);
    RestoreRecycleBinNames(b.fake, b.top(), kFolderIcon, temp->path(), runOnThisThread);
    EXPECT_EQ(b.fake.records[b.directR].name, u"Direct.txt");
    EXPECT_EQ(b.fake.records[b.subR].name, u"$RAB12CD.docx") << "subfolders are not read";
    EXPECT_TRUE(std::filesystem::is_empty(temp->path()));
}

// The bin is ruled out by its name before anything is copied, which the empty list of saves shows.
TEST(RecycleBin, FolderNamedInOtherCaseIsNotTreated) {
    Bin b{testing::ntfsLikeRules(), u"$Recycle.Bin"};
    auto temp = platform::TempFolder::create("recycle-test");
    ASSERT_TRUE(temp);
    RestoreRecycleBinNames(b.fake, b.top(), kFolderIcon, temp->path(), runOnThisThread);
    EXPECT_EQ(b.fake.records[b.subR].name, u"$RAB12CD.docx");
    EXPECT_TRUE(b.fake.saved.empty());
}

// The callback stands for a trip to the interface thread. Reading the records happens outside it;
// changing the tree's names must wait until the callback makes the call.
TEST(RecycleBin, RenamingRunsThroughTheInterfaceCall) {
    Bin b{testing::ntfsLikeRules()};
    auto temp = platform::TempFolder::create("recycle-test");
    ASSERT_TRUE(temp);
    int trips = 0;
    RestoreRecycleBinNames(b.fake, b.top(), kFolderIcon, temp->path(), [&](const std::function<void()>& call) {
        ++trips;
        // Checked before call(), when the records have been read but the tree must still show the
        // old name.
        EXPECT_EQ(b.fake.records[b.subR].name, u"$RAB12CD.docx") << "nothing renamed outside the call";
        call();
    });
    // Under these rules only S-1-5-21 is treated, so one folder makes one trip, however many
    // records it holds.
    EXPECT_EQ(trips, 1) << "one trip per folder with pairs";
    EXPECT_EQ(b.fake.records[b.subR].name, u"Report.docx");
}

}  // namespace
}  // namespace dh::wizard::results
