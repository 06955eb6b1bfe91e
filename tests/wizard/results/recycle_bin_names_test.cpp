// Recycle-bin names: the "$I" record's text, the folders read per rule set, records too long
// to read, and the private temporary folder left empty.
#include "wizard/results/recycle_bin_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace std::string_literals;

#include "controls/use_sh_get_file_info.h"
#include "fake_results_adapter.h"
#include "platform/temp_folder.h"

namespace dh::wizard::results {
namespace {

using testing::FakeResultsAdapter;
// Serves both as the icon of the top items and as the folder icon they are compared with.
constexpr int kFolderIcon = controls::ExtensionIconTable::kFolderIcon;

// A "$I" record: 24 bytes of header (not read) and the path as UTF-16LE with a terminator.
std::string infoRecord(std::u16string_view path, std::size_t padTo = 0) {
    // The header is filled with ones and not zeros, so a reader that started too early would put
    // wrong characters in the name instead of stopping at once.
    std::string out(24, '\x01');
    for (char16_t c : path) {
        // Low byte first: 'D' is stored as 44 00 in hexadecimal.
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    out.append(2, '\0');
    // Padding only lengthens a record. "C:\Big.bin" takes 24 + 20 + 2 = 46 bytes and grows to 4000
    // with zeros after the terminator, so its text stays readable and its length alone differs.
    if (out.size() < padTo) out.resize(padTo, '\0');
    return out;
}

platform::Bytes bytesOf(const std::string& s) {
    platform::Bytes b(s.size());
    std::memcpy(b.data(), s.data(), s.size());
    return b;
}

struct RecordCase {
    const char* name;
    std::string record;
    std::u16string expected;
};
class RecycleRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecycleRecord, FormerNameIsTheTextAfterTheLastBackslash) {
    EXPECT_EQ(formerNameFromRecord(bytesOf(GetParam().record)), GetParam().expected);
}

// The s suffix keeps the zeros inside a literal, which would otherwise cut the record short. In
// NoTerminatorOddEnd five bytes follow the header: A and B are whole units, and the single byte of
// C is dropped. A record with nothing after the header gives an empty name, as does a path that
// ends in a backslash.
INSTANTIATE_TEST_SUITE_P(
    Records, RecycleRecord,
    ::testing::Values(
        RecordCase{"FullPath", infoRecord(u"D:\\Work\\Report.docx"), u"Report.docx"},
        RecordCase{"NoBackslash", infoRecord(u"plain.txt"), u"plain.txt"},
        RecordCase{"TrailingBackslash", infoRecord(u"C:\\dir\\"), u""},
        RecordCase{"StopsAtFirstZero", infoRecord(u"C:\\a.txt") + "x\0y\0"s, u"a.txt"},
        RecordCase{"NoTerminatorOddEnd", std::string(24, '\0') + "A\0B\0C"s, u"AB"},
        RecordCase{"ExactlyHeader", std::string(24, '\x55'), u""},
        RecordCase{"ShorterThanHeader", std::string(10, '\x55'), u""},
        RecordCase{"NonAscii", infoRecord(u"C:\\\u00e9t\u00e9.txt"), u"\u00e9t\u00e9.txt"}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(RecycleBin, OnlyTheTwoExactNamesWithTheFolderIconCount) {
    EXPECT_TRUE(isRecycleFolder(u"$RECYCLE.BIN", kFolderIcon, kFolderIcon));
    EXPECT_TRUE(isRecycleFolder(u"$RECYCLEBIN", kFolderIcon, kFolderIcon));
    EXPECT_FALSE(isRecycleFolder(u"$Recycle.Bin", kFolderIcon, kFolderIcon));
    // The right name with another icon does not count, so an item that is not shown as a folder is
    // left alone.
    EXPECT_FALSE(isRecycleFolder(u"$RECYCLE.BIN", 0, kFolderIcon));
    EXPECT_FALSE(isRecycleFolder(u"$RECYCLE.BIN ", kFolderIcon, kFolderIcon));
}

// $RECYCLE.BIN with one pair directly inside and one pair in a subfolder S-1-5-21.
struct Bin {
    explicit Bin(ResultsRules rules, std::u16string binName = u"$RECYCLE.BIN") : fake{rules} {
        bin = fake.folder(1, binName);
        // A pair shares all that follows "$R" and "$I": $RXYZ.txt holds the data and $IXYZ.txt the
        // former path.
        directR = fake.file(bin, u"$RXYZ.txt", "data");
        fake.file(bin, u"$IXYZ.txt", infoRecord(u"C:\\Direct.txt"));
        sid = fake.folder(bin, u"S-1-5-21");
        subR = fake.file(sid, u"$RAB12CD.docx", "report");
        fake.file(sid, u"$IAB12CD.docx", infoRecord(u"D:\\Work\\Report.docx"));
        // There is no $RZZZ.txt beside it, so its former name can be read but there is no file to
        // rename.
        orphanI = fake.file(sid, u"$IZZZ.txt", infoRecord(u"C:\\Nobody.txt"));
        bigR = fake.file(sid, u"$RBIG.bin", "big");
        fake.file(sid, u"$IBIG.bin", infoRecord(u"C:\\Big.bin", 4000));
    }
    // The name is read from the record at the time of the call, so a test that changes it first
    // passes the new one.
    std::vector<RecycleTopItem> top() const {
        return {{fake.records[bin].name, kFolderIcon, bin}};
    }
    FakeResultsAdapter fake;
    std::uint64_t bin, directR, sid, subR, orphanI, bigR;
};

// Takes the place of the trip to the interface thread: the call runs at once, and the renaming is
// done when the function returns.
void runOnThisThread(const std::function<void()>& call) { call(); }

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
    // The result lists each "$I" name whose text was read, with or without a partner. $IBIG.bin is
    // absent because it was not read, and $IXYZ.txt because its folder level is not treated under
    // these rules.
    const RecycleBinNames expected{{u"$IAB12CD.docx", u"Report.docx"}, {u"$IZZZ.txt", u"Nobody.txt"}};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(std::filesystem::is_empty(temp->path())) << "every copy is removed, the long one too";
    // All three lie in S-1-5-21. $IBIG.bin is among them, so a record is copied out even when its
    // content is then not used.
    EXPECT_EQ(b.fake.saved.size(), 3u) << "the three $I records were copied";
}

TEST(RecycleBin, FatRulesRenamePairsDirectlyInsideAndMatchDespiteTrailingBlanks) {
    Bin b{testing::fatLikeRules()};
    // The blanks are on the "$R" name only, so the two names pair up only if trailing blanks are
    // left out of the comparison.
    b.fake.records[b.directR].name = u"$RXYZ.txt   ";
    auto temp = platform::TempFolder::create("recycle-test");
    ASSERT_TRUE(temp);
    RestoreRecycleBinNames(b.fake, b.top(), kFolderIcon, temp->path(), runOnThisThread);
    EXPECT_EQ(b.fake.records[b.directR].name, u"Direct.txt");
    EXPECT_EQ(b.fake.records[b.subR].name, u"$RAB12CD.docx") << "subfolders are not read";
    EXPECT_TRUE(std::filesystem::is_empty(temp->path()));
}

TEST(RecycleBin, FolderNamedInOtherCaseIsNotTreated) {
    Bin b{testing::ntfsLikeRules(), u"$Recycle.Bin"};
    auto temp = platform::TempFolder::create("recycle-test");
    ASSERT_TRUE(temp);
    RestoreRecycleBinNames(b.fake, b.top(), kFolderIcon, temp->path(), runOnThisThread);
    EXPECT_EQ(b.fake.records[b.subR].name, u"$RAB12CD.docx");
    // Nothing was copied out, so the folder is passed over before any record in it is read.
    EXPECT_TRUE(b.fake.saved.empty());
}

TEST(RecycleBin, RenamingRunsThroughTheInterfaceCall) {
    Bin b{testing::ntfsLikeRules()};
    auto temp = platform::TempFolder::create("recycle-test");
    ASSERT_TRUE(temp);
    int trips = 0;
    RestoreRecycleBinNames(b.fake, b.top(), kFolderIcon, temp->path(), [&](const std::function<void()>& call) {
        ++trips;
        // Checked before call() runs: the records must still hold their old names here, since the
        // interface may be reading them until its own thread makes the change.
        EXPECT_EQ(b.fake.records[b.subR].name, u"$RAB12CD.docx") << "nothing renamed outside the call";
        call();
    });
    // Only S-1-5-21 has pairs to rename under these rules, so a single trip is expected.
    EXPECT_EQ(trips, 1) << "one trip per folder with pairs";
    EXPECT_EQ(b.fake.records[b.subR].name, u"Report.docx");
}

}  // namespace
}  // namespace dh::wizard::results
