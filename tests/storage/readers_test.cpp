// The image readers on images built in memory: sizes, overrides, holes, ends of tables, the
// sector walk against the known content, and damaged headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/temp_folder.h"
#include "storage/file_read_seek.h"
#include "storage/image_kind.h"
#include "storage/vdi/file_read_seek_vdi.h"
#include "storage/vhd/file_read_seek_vhd.h"
#include "storage/vmdk/file_read_seek_vmdk.h"
#include "support/image_builders.h"

namespace dh::storage {
namespace {

using platform::Bytes;
using test::SparseDisk;

// The constants are 64-bit so that products such as 20 * GiB are worked out in 64 bits. With plain
// int even 2 * GiB would overflow.
constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
constexpr std::uint64_t GiB = 1024 * MiB;

// Gives each test a fresh folder, state and message record. The readers take their overrides from
// app_ (diskSizeBytes, maxTableEntries) and put the disk size found by open into
// app_.totalSectors, so a second open in the same test sees what the first left there.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto t = platform::TempFolder::create("readers-test");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use temp_
        // without checking that it holds a folder.
        ASSERT_TRUE(t) << t.error().what;
        temp_.emplace(std::move(*t));
        app_.initialise();
    }
    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        return test::writeFile(temp_->path() / name, bytes);
    }
    // Fills the buffer with 0xAA before reading, so that bytes the reader left alone can be told
    // from bytes it set to zero. Without ok the result of the read is dropped and the caller
    // judges by the content alone.
    static Bytes readBytes(readWriteInterface& r, std::uint32_t count, bool* ok = nullptr) {
        Bytes b(count, std::byte{0xAA});
        const bool result = r.read(b.data(), count);
        if (ok) *ok = result;
        return b;
    }

    // Optional because the folder comes from a factory that can fail, so it can be filled only in
    // SetUp. It is declared first and therefore destroyed last, after app_ and messages_.
    std::optional<platform::TempFolder> temp_;
    SharedState app_;
    platform::RecordingMessageSink messages_;
};

// Writes the low bytes of v, lowest first: 0x7FFFFFFF in 4 bytes becomes FF FF FF 7F. The caller
// must keep at + bytes within the buffer and bytes at 8 or less, since a shift by 64 is undefined.
void putLe(Bytes& b, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = std::byte(v >> (8 * i));
}

// Joins sectors that are each built from their own number, so a reader that maps a position to the
// wrong place returns content that does not match the sector asked for.
Bytes stampedRun(std::uint64_t firstSector, std::uint64_t count) {
    Bytes out;
    for (std::uint64_t s = 0; s < count; ++s) {
        const Bytes one = test::stampedSector(firstSector + s);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// --- raw images -------------------------------------------------------------------------

TEST_F(ReaderTest, RawSizeRoundsDownAndTheOverrideReplacesIt) {
    // 1000 sectors and 100 bytes make 512,100 bytes. Divided by 512 that is 1000 whole sectors,
    // while fileLength keeps the odd bytes.
    Bytes image = stampedRun(0, 1000);
    image.resize(image.size() + 100);
    const auto path = write("odd.img", image);
    {
        FileReadSeek r{app_, messages_};
        ASSERT_TRUE(r.open(path));
        EXPECT_EQ(app_.totalSectors, 1000u);
        EXPECT_EQ(r.fileLength, 512000 + 100);
    }
    // 10,737,418,240 / 512 = 20,971,520 sectors. The file is far smaller, which shows that the
    // override is taken as it stands and not limited by the file's length.
    app_.diskSizeBytes = 10'737'418'240;
    FileReadSeek r{app_, messages_};
    ASSERT_TRUE(r.open(path));
    EXPECT_EQ(app_.totalSectors, 20'971'520u);
    EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(ReaderTest, RawSeekAddsTheBaseOffset) {
    const auto path = write("disk.img", stampedRun(0, 4096));
    FileReadSeek r{app_, messages_};
    ASSERT_TRUE(r.open(path));
    // Set after open and before seek, because it is the seek that adds it: 0 + 2048 * 512 lands on
    // sector 2048, the middle of the 4096 sector image.
    r.baseOffset = 2048 * 512;
    ASSERT_TRUE(r.seek(0, kSeekBegin));
    EXPECT_EQ(readBytes(r, 512), test::stampedSector(2048));
    EXPECT_EQ(readBytes(r, 512), test::stampedSector(2049));  // reads go on where they ended
    EXPECT_EQ(r.allocated, 1);
}

TEST_F(ReaderTest, RawShortReadKeepsTheBytesReadThenZeros) {
    const Bytes image = stampedRun(0, 16);
    const auto path = write("disk.img", image);
    FileReadSeek r{app_, messages_};
    ASSERT_TRUE(r.open(path));
    // The image has 8192 bytes, so the seek goes to 7168. Of the 4096 bytes asked for, 1024 arrive
    // and the other 3072 must be zeros, not the 0xAA fill.
    ASSERT_TRUE(r.seek(static_cast<std::int64_t>(image.size()) - 1024, kSeekBegin));
    bool ok = true;
    const Bytes got = readBytes(r, 4096, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 1024, image.end() - 1024));
    EXPECT_TRUE(std::all_of(got.begin() + 1024, got.end(), [](std::byte b) { return b == std::byte{0}; }));
    // At the end nothing arrives: false, and the buffer is left as it was.
    const Bytes nothing = readBytes(r, 512, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(nothing, Bytes(512, std::byte{0xAA}));
    // A position before the start of the file is refused by the seek itself, not left for the next
    // read to find.
    EXPECT_FALSE(r.seek(-1, kSeekBegin));
}

TEST_F(ReaderTest, RawMissingFileSaysInvalidHandle) {
    // A mark that a good open would overwrite. Finding 77 again at the end shows that a failed
    // open leaves the earlier disk size alone.
    app_.totalSectors = 77;
    FileReadSeek r{app_, messages_};
    EXPECT_FALSE(r.open(temp_->path() / "absent.img"));
    ASSERT_EQ(messages_.shown().size(), 1u);
    EXPECT_EQ(messages_.shown()[0], platform::titledMessage("Invalid handle ."));
    EXPECT_EQ(app_.totalSectors, 77u);
}

TEST(DiskGeometry, DeviceSizeIsWholeCylinders) {
    // 10 GiB with 255 heads and 63 sectors: 1305 whole cylinders, not the device's length.
    const auto g = platform::geometryFromSize(10 * GiB, 255, 63);
    // A cylinder holds 255 * 63 = 16,065 sectors. 10 GiB are 20,971,520 sectors, which is 1305
    // cylinders and 6,695 sectors over; the rest is dropped, leaving 1305 * 16,065 = 20,964,825.
    EXPECT_EQ(g.cylinders, 1305u);
    EXPECT_EQ(g.totalSectors(), 20'964'825u);
}

// --- dynamic VHD ---------------------------------------------------------------------------

TEST_F(ReaderTest, VhdNameMustEndInVhd) {
    const Bytes image = test::buildDynamicVhd({.diskBytes = 8 * MiB, .allocatedBlocks = {0}});
    struct Case {
        const char* name;
        bool opens;
    };
    // The same valid image is written under each name, so the name alone decides the result. Upper
    // and lower case count as equal, and vhdx is refused because its last three letters are hdx.
    for (const Case c : {Case{"disk.VHD", true}, Case{"disk.vhd", true}, Case{"disk.img", false},
                         Case{"disk.vhdx", false}}) {
        messages_.clear();
        FileReadSeekVHD r{app_, messages_};
        EXPECT_EQ(r.open(write(c.name, image)), c.opens) << c.name;
        EXPECT_EQ(messages_.texts(), c.opens ? std::vector<std::string>{}
                                             : std::vector<std::string>{"Not a valid vhd file"})
            << c.name;
    }
    // A path of three characters or fewer is not tested.
    write("abc", image);
    // The path handed to open must be three characters in full, which only a relative name can be,
    // so the test moves into the folder. The working directory belongs to the whole process and is
    // put back before the result is checked.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(temp_->path());
    FileReadSeekVHD r{app_, messages_};
    const bool opened = r.open("abc");
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(opened);
}

TEST_F(ReaderTest, VhdOfOneGibHas512EntriesAndEndsThere) {
    // 1 GiB in blocks of 2 MiB gives 512 table entries. Block 511 is allocated so that the last
    // sector of the disk holds real content and not a hole.
    const SparseDisk disk{.diskBytes = 1 * GiB, .allocatedBlocks = {0, 1, 511}};
    FileReadSeekVHD r{app_, messages_};
    ASSERT_TRUE(r.open(write("big.vhd", test::buildDynamicVhd(disk))));
    EXPECT_EQ(r.blockTableEntriesRead, 512u);
    EXPECT_EQ(app_.totalSectors, 2'097'152u);
    EXPECT_FALSE(r.seek(1'073'741'824, kSeekBegin));
    // The start of the last sector, number 2,097,152 - 1 = 2,097,151. The position 512 bytes
    // further on is the first one past the disk and was refused just before.
    ASSERT_TRUE(r.seek(1'073'741'824 - 512, kSeekBegin));
    EXPECT_EQ(r.allocated, 1);
    bool ok = false;
    EXPECT_EQ(readBytes(r, 512, &ok), test::stampedSector(2'097'151));
    EXPECT_TRUE(ok);  // ends exactly at the end of the disk
    readBytes(r, 512, &ok);
    EXPECT_FALSE(ok);  // no new seek: the walk is past the table
}

TEST_F(ReaderTest, VhdHolesReadAsZerosAcrossBlockEdges) {
    const SparseDisk disk{.diskBytes = 16 * MiB, .allocatedBlocks = {0, 3}};
    FileReadSeekVHD r{app_, messages_};
    ASSERT_TRUE(r.open(write("holes.vhd", test::buildDynamicVhd(disk))));
    // A hole is a valid position: the seek succeeds and allocated tells that no data lies behind
    // it. Only a position past the table makes the seek fail.
    ASSERT_TRUE(r.seek(2 * MiB, kSeekBegin));
    EXPECT_EQ(r.allocated, 0);
    // From 512 bytes before the end of block 0 into the hole of block 1.
    ASSERT_TRUE(r.seek(2 * MiB - 512, kSeekBegin));
    bool ok = false;
    // One read crosses from data into a hole. The first 512 bytes are sector 4095, the last of
    // block 0, and the remaining bytes are zeros from block 1, so the reader must look up the
    // table again at the block edge.
    const Bytes got = readBytes(r, 1 * MiB, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, disk.expected(2 * MiB - 512, 1 * MiB));
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 512), test::stampedSector(4095));
    // A seek inside a sector goes to the sector's start.
    ASSERT_TRUE(r.seek(6 * MiB + 700, kSeekBegin));
    EXPECT_EQ(readBytes(r, 512), test::stampedSector(6 * MiB / 512 + 1));
}

TEST_F(ReaderTest, VhdEntryOverrideLimitsTheTable) {
    const SparseDisk disk{.diskBytes = 64 * MiB, .allocatedBlocks = {9, 10}};
    // The disk needs 32 entries of 2 MiB, but only 10 are kept. Block 9 is then the last that can
    // be reached, up to 20 MiB, and block 10 is out of reach although the image holds data for it.
    app_.maxTableEntries = 10;
    FileReadSeekVHD r{app_, messages_};
    ASSERT_TRUE(r.open(write("limit.vhd", test::buildDynamicVhd(disk))));
    EXPECT_EQ(r.blockTableEntriesRead, 10u);
    EXPECT_EQ(r.blockTable.size(), 10u);
    EXPECT_TRUE(r.seek(10 * 2 * MiB - 512, kSeekBegin));
    EXPECT_FALSE(r.seek(10 * 2 * MiB, kSeekBegin));
    EXPECT_EQ(app_.totalSectors, 64 * MiB / 512);  // the size override is separate
}

TEST_F(ReaderTest, VhdDiskSizeOverrideReplacesTheFooterSize) {
    app_.diskSizeBytes = 10'737'418'240;
    FileReadSeekVHD r{app_, messages_};
    // The footer alone would give 8 MiB / 512 = 16,384 sectors. The image has no allocated block,
    // and open still accepts it.
    ASSERT_TRUE(r.open(write("o.vhd", test::buildDynamicVhd({.diskBytes = 8 * MiB, .allocatedBlocks = {}}))));
    EXPECT_EQ(app_.totalSectors, 20'971'520u);
}

// One way to spoil a valid image and what open must make of it. The damage function edits the
// finished image in place and may also change its length.
struct DamagedVhdCase {
    const char* name;
    std::function<void(Bytes&)> damage;
    bool opens;
    std::uint64_t entriesRead;  // when it opens
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name; otherwise it
// would show the raw bytes of the struct.
void PrintTo(const DamagedVhdCase& c, std::ostream* os) { *os << c.name; }

// Takes WithParamInterface and not TestWithParam, because ReaderTest already derives from Test and
// a second Test base would make the class ambiguous.
class DamagedVhdTest : public ReaderTest, public ::testing::WithParamInterface<DamagedVhdCase> {};

TEST_P(DamagedVhdTest, OpensOnlyWhatCanBeMapped) {
    const SparseDisk disk{.diskBytes = 8 * MiB, .allocatedBlocks = {1}};
    Bytes image = test::buildDynamicVhd(disk);
    GetParam().damage(image);
    FileReadSeekVHD r{app_, messages_};
    const bool opened = r.open(write("damaged.vhd", image));
    EXPECT_EQ(opened, GetParam().opens);
    if (opened) {
        EXPECT_EQ(r.blockTableEntriesRead, GetParam().entriesRead);
        EXPECT_TRUE(messages_.shown().empty());
    } else {
        EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Not a valid vhd file"});
    }
}

// The fields of a VHD are stored with the highest byte first, unlike those of the other two
// formats: 1000 is written as 00 00 03 E8.
void putBe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::byte(v >> (24 - 8 * i));
}

// Offsets from 512 on lie in the dynamic header, which follows the footer copy at the start of the
// file. A block size of zero cannot divide a position, and 1000 is not a multiple of 512. The
// value at 0x14 is the low half of the footer's offset to that header. An intact 8 MiB disk has 8
// / 2 = 4 entries.
INSTANTIATE_TEST_SUITE_P(
    Headers, DamagedVhdTest,
    ::testing::Values(
        DamagedVhdCase{"Intact", [](Bytes&) {}, true, 4},
        DamagedVhdCase{"BlockSizeZero", [](Bytes& b) { putBe32(b, 512 + 0x20, 0); }, false, 0},
        DamagedVhdCase{"BlockSizePartSector", [](Bytes& b) { putBe32(b, 512 + 0x20, 1000); }, false, 0},
        // 4 billion entries in a file of a few MiB: no more are read than the 8 MiB disk
        // needs with 2 MiB blocks (the file would hold 524,672).
        DamagedVhdCase{"HugeEntryCount", [](Bytes& b) { putBe32(b, 512 + 0x1C, 0xFFFFFFF0); }, true, 4},
        DamagedVhdCase{"HeaderBeyondTheFile", [](Bytes& b) { putBe32(b, 0x14, 0x7FFFFFFF); }, false, 0},
        DamagedVhdCase{"TruncatedFooter", [](Bytes& b) { b.resize(300); }, false, 0}),
    [](const auto& param) { return std::string{param.param.name}; });

// --- VDI -----------------------------------------------------------------------------------

TEST_F(ReaderTest, VdiMapsToTheExactByte) {
    const SparseDisk disk{.diskBytes = 1 * GiB, .blockBytes = 1 * MiB, .allocatedBlocks = {0, 1023}};
    FileReadSeekVdi r{app_, messages_};
    ASSERT_TRUE(r.open(write("big.vdi", test::buildVdi(disk))));
    EXPECT_EQ(r.blockMapCount(), 1024u);
    EXPECT_EQ(app_.totalSectors, 2'097'152u);
    // The last byte of block 1023: within = 1,048,575.
    ASSERT_TRUE(r.seek(1'073'741'823, kSeekBegin));
    Bytes one(1);
    ASSERT_TRUE(r.read(one.data(), 1));
    EXPECT_EQ(one[0], test::stampedSector(2'097'151)[511]);
    EXPECT_FALSE(r.seek(1'073'741'824, kSeekBegin));
}

TEST_F(ReaderTest, VdiHolesZeroBlocksAndTheFirstDataBlock) {
    // Blocks are laid in reverse, so block 2 gets entry 0: it reads from the data offset.
    const SparseDisk disk{.diskBytes = 4 * MiB, .blockBytes = 1 * MiB, .allocatedBlocks = {0, 2}};
    FileReadSeekVdi r{app_, messages_};
    ASSERT_TRUE(r.open(write("holes.vdi", test::buildVdi(disk, {.zeroBlocks = {3}}))));
    // Entry 0 is a real place, the first data block, and must not be taken for a hole as it would
    // be in a VMDK table. The holes are the two highest values: 0xFFFFFFFF for block 1, which was
    // not allocated, and 0xFFFFFFFE for block 3, which is marked as zeros. Both read as zeros.
    EXPECT_EQ(r.blockMap()[2], 0u);
    EXPECT_EQ(r.blockMap()[1], 0xFFFFFFFFu);
    EXPECT_EQ(r.blockMap()[3], 0xFFFFFFFEu);
    ASSERT_TRUE(r.seek(2 * MiB, kSeekBegin));
    EXPECT_EQ(readBytes(r, 512), test::stampedSector(4096));
    ASSERT_TRUE(r.seek(1 * MiB, kSeekBegin));
    EXPECT_EQ(r.allocated, 0);
    EXPECT_EQ(readBytes(r, 1024), Bytes(1024, std::byte{0}));
    ASSERT_TRUE(r.seek(3 * MiB, kSeekBegin));
    EXPECT_EQ(readBytes(r, 512), Bytes(512, std::byte{0}));
}

TEST_F(ReaderTest, VdiBaseOffsetOf63Sectors) {
    const SparseDisk disk{.diskBytes = 2 * MiB, .blockBytes = 1 * MiB, .allocatedBlocks = {0, 1}};
    FileReadSeekVdi r{app_, messages_};
    ASSERT_TRUE(r.open(write("base.vdi", test::buildVdi(disk))));
    // 512 * 63 = 32,256 bytes. As with raw images the seek adds the offset, here before the block
    // map is consulted, so position 0 gives sector 63.
    r.baseOffset = 512 * 63;
    ASSERT_TRUE(r.seek(0, kSeekBegin));
    EXPECT_EQ(readBytes(r, 512), test::stampedSector(63));
}

// A 256-byte block would end inside a sector: the sector walk and the positioned read would
// then map that sector's second half differently (found by the reader fuzz target).
TEST_F(ReaderTest, VdiBlocksThatAreNotWholeSectorsAreRefused) {
    // One size below a sector and one above it that is no multiple of 512, so a check for a
    // minimum size alone would let the second through.
    for (const std::uint64_t block : {std::uint64_t{256}, std::uint64_t{1000}}) {
        const SparseDisk disk{.diskBytes = 8 * block, .blockBytes = block, .allocatedBlocks = {0, 1}};
        FileReadSeekVdi r{app_, messages_};
        EXPECT_FALSE(r.open(write("odd.vdi", test::buildVdi(disk)))) << block;
    }
}

TEST_F(ReaderTest, VdiWithoutAllocatedBlocksDoesNotOpen) {
    const SparseDisk disk{.diskBytes = 2 * MiB, .blockBytes = 1 * MiB, .allocatedBlocks = {0}};
    FileReadSeekVdi r{app_, messages_};
    // The image does hold block 0, but its header says that none is allocated, and the reader goes
    // by the header.
    EXPECT_FALSE(r.open(write("empty.vdi", test::buildVdi(disk, {.allocatedBlockCount = 0}))));
    EXPECT_TRUE(messages_.shown().empty());  // refused silently
    EXPECT_EQ(app_.totalSectors, 4096u);     // already set when the header was read
}

// --- VMDK ----------------------------------------------------------------------------------

struct ExtentCase {
    const char* name;
    std::string section;
    std::vector<vmdk::VmdkExtent> extents;
};

void PrintTo(const ExtentCase& c, std::ostream* os) { *os << c.name; }

// The parser works on text alone, so these tests need neither the folder nor the shared state of
// ReaderTest.
class VmdkExtentTest : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(VmdkExtentTest, Parses) { EXPECT_EQ(vmdk::parseExtentLines(GetParam().section), GetParam().extents); }

// The section starts at its heading: without it, valid lines give nothing. A quoted name may
// contain spaces, and the offset after a FLAT name is not kept. A count that is no number gives 0
// and the extent stays in the list, while a line without quotes ends the list and keeps the
// extents before it.
INSTANTIATE_TEST_SUITE_P(
    Lines, VmdkExtentTest,
    ::testing::Values(
        ExtentCase{"One", "\n# Extent description\nRW 41943040 SPARSE \"disk.vmdk\"\n\n# The Disk Data Base\n",
                   {{41943040, "SPARSE", "disk.vmdk"}}},
        ExtentCase{"Two",
                   "# Extent description\nRW 100 FLAT \"a-f001.vmdk\" 0\nRW 200 SPARSE \"b s.vmdk\"\n# The Disk Data Base",
                   {{100, "FLAT", "a-f001.vmdk"}, {200, "SPARSE", "b s.vmdk"}}},
        ExtentCase{"TrailingTextWithoutQuotesEnds",
                   "# Extent description\nRW 8 SPARSE \"x.vmdk\"\nsome words here and more\n",
                   {{8, "SPARSE", "x.vmdk"}}},
        ExtentCase{"BadCountIsZero", "# Extent description\nRW lots SPARSE \"x.vmdk\"\n",
                   {{0, "SPARSE", "x.vmdk"}}},
        ExtentCase{"NoHeadingNoExtents", "\nRW 8 SPARSE \"x.vmdk\"\nRW 9 FLAT \"y.vmdk\" 0\n", {}},
        ExtentCase{"DiskDataBaseEndsTheSection",
                   "# Extent description\nRW 8 SPARSE \"x.vmdk\"\n# The Disk Data Base\nddb.uuid = \"abc\"\n",
                   {{8, "SPARSE", "x.vmdk"}}}),
    [](const auto& param) { return std::string{param.param.name}; });

TEST(VmdkDescriptor, KeysAndTheMissingCreateType) {
    vmdk::VmdkDescriptorInfo info;
    // Values come back as text without their quotes, whether the line is written as key=value or,
    // for the geometry, with spaces around the equals sign.
    ASSERT_TRUE(vmdk::parseDescriptor(
        "version=1\nCID=fb183c20\nparentCID=ffffffff\ncreateType=\"monolithicSparse\"\n"
        "# Extent description\nRW 2048 SPARSE \"d.vmdk\"\n# The Disk Data Base\n"
        "ddb.geometry.cylinders = \"2\"\nddb.geometry.heads = \"16\"\nddb.geometry.sectors = \"63\"\n",
        info));
    EXPECT_EQ(info.version, "1");
    EXPECT_EQ(info.CID, "fb183c20");
    EXPECT_EQ(info.parentCID, "ffffffff");
    EXPECT_EQ(info.createType, "monolithicSparse");
    EXPECT_EQ(info.cylinders, "2");
    EXPECT_EQ(info.heads, "16");
    EXPECT_EQ(info.sectors, "63");
    ASSERT_EQ(info.extents.size(), 1u);
    vmdk::VmdkDescriptorInfo none;
    // The other keys and the extent are in order here, so it is the missing createType that makes
    // the result false. In the next text the key is there, but its quote is not closed before the
    // text ends.
    EXPECT_FALSE(vmdk::parseDescriptor("version=1\nCID=1\n# Extent description\nRW 8 SPARSE \"x\"\n", none));
    EXPECT_FALSE(vmdk::parseDescriptor("version=1\ncreateType=\"", none));
}

TEST_F(ReaderTest, VmdkOf20GibWith64KibGrains) {
    // 20 GiB / 64 KiB = 327,680 grains, the last being 327,679. A grain table of 512 entries
    // covers 32 MiB, so the directory needs 327,680 / 512 = 640 entries.
    const SparseDisk disk{.diskBytes = 20 * GiB, .blockBytes = 64 * KiB, .allocatedBlocks = {0, 5, 327679}};
    FileReadSeekVmdk r{app_, messages_};
    ASSERT_TRUE(r.open(write("big.vmdk", test::buildSparseVmdk(disk, {.zeroGrains = {6}}))));
    EXPECT_EQ(r.grainDirectory().size(), 640u);
    EXPECT_EQ(app_.totalSectors, 41'943'040u);
    // 5 * 65,536 = 327,680 bytes, which is sector 640. The seeks that follow go to grains 6 and 7,
    // which have no data for two different reasons and both read as zeros.
    ASSERT_TRUE(r.seek(5 * 64 * KiB, kSeekBegin));
    EXPECT_EQ(readBytes(r, 512), test::stampedSector(640));
    ASSERT_TRUE(r.seek(6 * 64 * KiB, kSeekBegin));  // entry 1: a zeroed grain
    EXPECT_EQ(r.allocated, 0);
    EXPECT_EQ(readBytes(r, 512), Bytes(512, std::byte{0}));
    ASSERT_TRUE(r.seek(7 * 64 * KiB, kSeekBegin));  // entry 0: no grain
    EXPECT_EQ(readBytes(r, 512), Bytes(512, std::byte{0}));
    ASSERT_TRUE(r.seek(20 * GiB - 512, kSeekBegin));
    EXPECT_EQ(readBytes(r, 512), test::stampedSector(41'943'039));
}

TEST_F(ReaderTest, VmdkExtentsSizeTheDiskAndPositionsPastTheDirectoryReadZeros) {
    const SparseDisk disk{.diskBytes = 4 * MiB, .blockBytes = 64 * KiB, .allocatedBlocks = {0}};
    const std::string descriptor =
        "version=1\nCID=1\nparentCID=ffffffff\ncreateType=\"twoExtents\"\n# Extent description\n"
        "RW 8192 SPARSE \"a.vmdk\"\nRW 81920 SPARSE \"b.vmdk\"\n# The Disk Data Base\n";
    FileReadSeekVmdk r{app_, messages_};
    ASSERT_TRUE(r.open(write("two.vmdk", test::buildSparseVmdk(disk, {.descriptor = descriptor}))));
    // 8192 + 81,920 = 90,112 sectors, or 44 MiB. The size comes from the sum of the extents in the
    // descriptor and not from the 4 MiB capacity in the header.
    EXPECT_EQ(app_.totalSectors, 90'112u);
    ASSERT_EQ(r.descriptorInfo().extents.size(), 2u);
    EXPECT_EQ(r.descriptorInfo().extents[1], (vmdk::VmdkExtent{81920, "SPARSE", "b.vmdk"}));
    EXPECT_EQ(r.lastExtentType(), "SPARSE");
    // 40 MiB lies beyond the one table the 4 MiB capacity needs.
    ASSERT_TRUE(r.seek(40 * MiB, kSeekBegin));
    EXPECT_EQ(readBytes(r, 4096), Bytes(4096, std::byte{0}));
}

TEST_F(ReaderTest, VmdkExtentSizesThatOverflowAreRefused) {
    const SparseDisk disk{.diskBytes = 4 * MiB, .blockBytes = 64 * KiB, .allocatedBlocks = {0}};
    struct Case { const char* lines; bool opens; std::uint64_t sectors; };
    // The first two counts add up to 2^64 - 2, which still fits in 64 bits as sectors but not as
    // bytes. The last count is the largest whose bytes fit a signed position: (2^54 - 1) * 512 =
    // 2^63 - 512.
    for (const Case& c : {Case{"RW 9223372036854775807 SPARSE \"a\"\nRW 9223372036854775807 SPARSE \"b\"\n", false, 0},
                          Case{"RW 36028797018963968 SPARSE \"a\"\n", false, 0},  // 2^55: bytes wrap to 0
                          Case{"RW 18014398509481983 SPARSE \"a\"\n", true, 18014398509481983u}}) {  // 2^54 - 1
        const std::string descriptor = std::string{"version=1\nCID=1\ncreateType=\"x\"\n# Extent description\n"} +
                                       c.lines + "# The Disk Data Base\n";
        messages_.clear();
        // Cleared for each case, so that the size checked below comes from this open and not from
        // the case before.
        app_.totalSectors = 0;
        FileReadSeekVmdk r{app_, messages_};
        EXPECT_EQ(r.open(write("sum.vmdk", test::buildSparseVmdk(disk, {.descriptor = descriptor}))), c.opens) << c.lines;
        if (c.opens) {
            EXPECT_EQ(app_.totalSectors, c.sectors);
        } else {
            EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Not a valid vmdk file"});
        }
    }
}

TEST_F(ReaderTest, VmdkFlatExtentAtTheFarEndOfThePositionsEnds) {
    const SparseDisk disk{.diskBytes = 4 * MiB, .blockBytes = 64 * KiB, .allocatedBlocks = {0}};
    const std::string descriptor =
        "version=1\nCID=1\ncreateType=\"monolithicFlat\"\n# Extent description\nRW 8192 FLAT \"f.vmdk\" 0\n"
        "# The Disk Data Base\n";
    FileReadSeekVmdk r{app_, messages_};
    ASSERT_TRUE(r.open(write("flat.vmdk", test::buildSparseVmdk(disk, {.descriptor = descriptor}))));
    // Adding the 1024 bytes of the read to any of these positions passes INT64_MAX; even the
    // lowest goes 512 beyond it. The seek accepts them, and both the walk and the positioned read
    // must then report failure instead of wrapping round to the start.
    for (const std::int64_t at : {INT64_MAX, INT64_MAX - 100, INT64_MAX - 512}) {
        ASSERT_TRUE(r.seek(at, kSeekBegin)) << at;
        bool ok = true;
        readBytes(r, 1024, &ok);
        EXPECT_FALSE(ok) << at;
        std::vector<std::byte> out(1024);
        EXPECT_FALSE(r.readAt(static_cast<std::uint64_t>(at), out)) << at;
    }
}

TEST_F(ReaderTest, VmdkUnreadableGrainTableIsAReadErrorNotZeros) {
    // The one table of a 4 MiB disk, cut off by the file's end; a table entry of the
    // directory pointing past the end does the same.
    const SparseDisk disk{.diskBytes = 4 * MiB, .blockBytes = 64 * KiB, .allocatedBlocks = {0, 3}};
    Bytes image = test::buildSparseVmdk(disk);
    // Takes the directory's sector from the header so that the test does not depend on the
    // builder's layout. Only the low two bytes are read, which is enough while the sector number
    // is below 65,536.
    const std::uint64_t directorySector =
        std::to_integer<std::uint64_t>(image[0x30]) | std::to_integer<std::uint64_t>(image[0x31]) << 8;
    for (const bool pastTheEnd : {true, false}) {
        Bytes damaged = image;
        if (pastTheEnd) {
            putLe(damaged, directorySector * 512, 0x7FFFFFFF, 4);  // the table's sector: far past the end
        } else {
            const std::uint64_t tableSector =
                std::to_integer<std::uint64_t>(image[directorySector * 512]) |
                std::to_integer<std::uint64_t>(image[directorySector * 512 + 1]) << 8;
            // 100 bytes hold the first 25 entries of four bytes, so the entry of grain 3 is still
            // in the file. The read must fail even so: a table that cannot be read in full is not
            // used in part.
            damaged.resize(tableSector * 512 + 100);  // the table is cut short
        }
        FileReadSeekVmdk r{app_, messages_};
        // Open succeeds in both cases; the damage shows only when a position that needs the table
        // is read.
        ASSERT_TRUE(r.open(write("cut.vmdk", damaged))) << pastTheEnd;
        std::vector<std::byte> out(4096);
        // Grain 3 holds data. Returning zeros here would make lost data look like a hole, so the
        // caller must get an Io error.
        const auto got = r.readAt(3 * 64 * KiB, out);
        ASSERT_FALSE(got) << pastTheEnd;
        EXPECT_EQ(got.error().code, platform::Errc::Io);
        ASSERT_TRUE(r.seek(0, kSeekBegin));
        bool ok = true;
        readBytes(r, 512, &ok);
        EXPECT_FALSE(ok) << "the walk fails too";
    }
}

TEST_F(ReaderTest, VmdkWithoutMagicOpensWithOneEmptyExtent) {
    app_.totalSectors = 99;
    FileReadSeekVmdk r{app_, messages_};
    // 2048 bytes of '#' carry no magic number. Open still succeeds, and the size goes from 99 to 0
    // because the one extent is empty.
    ASSERT_TRUE(r.open(write("text.vmdk", Bytes(2048, std::byte{'#'}))));
    EXPECT_EQ(app_.totalSectors, 0u);
    ASSERT_EQ(r.descriptorInfo().extents.size(), 1u);
    EXPECT_EQ(r.descriptorInfo().extents[0], vmdk::VmdkExtent{});
    EXPECT_TRUE(r.seek(0, kSeekBegin));  // positions nowhere
}

TEST_F(ReaderTest, VmdkRefusesGrainGeometryItCannotMap) {
    const SparseDisk disk{.diskBytes = 4 * MiB, .blockBytes = 64 * KiB, .allocatedBlocks = {0}};
    // 0x2C holds the entries per table, where 513 is one more than the usual 512 and 0 cannot
    // divide a position. 0x14 holds the grain size, where 0 has the same effect.
    for (const auto& [offset, value] : {std::pair{0x2C, 513u}, std::pair{0x2C, 0u}, std::pair{0x14, 0u}}) {
        Bytes image = test::buildSparseVmdk(disk);
        for (int i = 0; i < 4; ++i) image[offset + i] = std::byte(value >> (8 * i));
        // The grain size takes eight bytes, so its upper half is cleared as well. At 0x2C the
        // field has four bytes and the loop does not run, which leaves the field after it as it
        // was.
        for (int i = 4; i < (offset == 0x14 ? 8 : 4); ++i) image[offset + i] = std::byte{0};
        messages_.clear();
        FileReadSeekVmdk r{app_, messages_};
        EXPECT_FALSE(r.open(write("bad.vmdk", image))) << offset << " = " << value;
        EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Not a valid vmdk file"});
    }
}

// --- damaged table sizes in files of 16 GiB: memory stays what the disk needs -----------------

std::int64_t peakResidentKiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // The highest amount of memory the process has held so far, in KiB on Linux. It does not fall
    // when memory is freed, so only the difference between two calls says something about the code
    // between them.
    return usage.ru_maxrss;
}

// The image comes from a function so that it is built when its test runs, not when the cases are
// registered. The override changes the shared state before open and does nothing unless a case
// sets it.
struct HugeTableCase {
    const char* name;
    ImageKind kind;
    std::function<Bytes()> build;
    std::function<void(SharedState&)> override = [](SharedState&) {};
    bool opens;
    std::uint64_t entries;  // table entries kept when it opens (VHD table, VDI map, VMDK directory)
};

void PrintTo(const HugeTableCase& c, std::ostream* os) { *os << c.name; }

class HugeTableTest : public ReaderTest, public ::testing::WithParamInterface<HugeTableCase> {};

// Each image is a small valid one, damaged in one count and stretched (sparsely) to 16 GiB,
// so that a table bounded only by the file could take up to 16 GB.
TEST_P(HugeTableTest, TakesNoMoreMemoryThanTheDiskNeeds) {
    const HugeTableCase& c = GetParam();
    // The VHD reader refuses other names, so its image must end in vhd; the other two kinds are
    // opened under img.
    const auto path = write(std::string{"huge."} + (c.kind == ImageKind::DynamicVhd ? "vhd" : "img"), c.build());
    std::filesystem::resize_file(path, 16 * GiB);
    c.override(app_);
    // Measured after the image has been built and written, so that the memory taken for that is
    // already in the peak and is not counted as growth caused by open.
    const std::int64_t before = peakResidentKiB();
    auto reader = makeReader(c.kind, app_, messages_);
    const bool opened = reader->open(path);
    const std::int64_t grownKiB = peakResidentKiB() - before;
    EXPECT_EQ(opened, c.opens);
    EXPECT_LT(grownKiB, 64 * 1024) << "open took " << grownKiB << " KiB";
    if (!opened) return;
    // makeReader returns the common interface. The cast gives null for the other kinds, so each
    // table is compared only with a reader that has it.
    if (auto* vhd = dynamic_cast<FileReadSeekVHD*>(reader.get())) {
        EXPECT_EQ(vhd->blockTable.size(), c.entries);
    }
    if (auto* vdi = dynamic_cast<FileReadSeekVdi*>(reader.get())) {
        EXPECT_EQ(vdi->blockMap().size(), c.entries);
    }
    // What the table maps still reads.
    std::vector<std::byte> sector(512);
    // Each image that opens has block 0 allocated, so this read goes through the shortened table
    // to real data.
    EXPECT_TRUE(reader->readAt(0, sector));
}

// 0xFFFFFFFF entries of four bytes would take nearly 16 GiB, which the stretched file could
// supply. The disk sets the limit: 8 MiB / 2 MiB = 4 entries for VHD and 8 MiB / 1 MiB = 8 for
// VDI. The second case leaves the header intact and asks for the same count by the override, which
// can lower the number of entries but not raise it above what the disk needs.
INSTANTIATE_TEST_SUITE_P(
    Counts, HugeTableTest,
    ::testing::Values(
        HugeTableCase{"VhdMaxTableEntries", ImageKind::DynamicVhd,
                      [] {
                          Bytes b = test::buildDynamicVhd({.diskBytes = 8 * MiB, .allocatedBlocks = {0}});
                          putBe32(b, 512 + 0x1C, 0xFFFFFFFF);
                          return b;
                      },
                      [](SharedState&) {}, true, 4},
        HugeTableCase{"VhdEntryOverride", ImageKind::DynamicVhd,
                      [] { return test::buildDynamicVhd({.diskBytes = 8 * MiB, .allocatedBlocks = {0}}); },
                      [](SharedState& app) { app.maxTableEntries = 0xFFFFFFFF; }, true, 4},
        HugeTableCase{"VdiBlockCount", ImageKind::Vdi,
                      [] {
                          Bytes b = test::buildVdi({.diskBytes = 8 * MiB, .blockBytes = 1 << 20, .allocatedBlocks = {0}});
                          putLe(b, 384, 0xFFFFFFFF, 4);
                          return b;
                      },
                      [](SharedState&) {}, true, 8},
        // 2^40 sectors in grains of one sector: a directory of 2^31 entries (8 GiB), more than
        // any image needs: refused, and nothing of that size is taken.
        HugeTableCase{"VmdkGrainOfOneSector", ImageKind::Vmdk,
                      [] {
                          Bytes b = test::buildSparseVmdk({.diskBytes = 4 * MiB, .blockBytes = 64 * 1024, .allocatedBlocks = {0}});
                          putLe(b, 0x0C, std::uint64_t{1} << 40, 8);
                          putLe(b, 0x14, 1, 8);
                          return b;
                      },
                      [](SharedState&) {}, false, 0}),
    [](const auto& param) { return std::string{param.param.name}; });

// --- the sector walk of every block-mapped reader -------------------------------------------

struct WalkCase {
    const char* name;
    ImageKind kind;
    SparseDisk disk;
    // VHD and VDI tables end with the disk; a VMDK position past its grain directory reads as
    // zeros.
    bool endsWithTheDisk = true;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class SectorWalkTest : public ReaderTest, public ::testing::WithParamInterface<WalkCase> {
protected:
    // Builds the case's disk in the format of its reader and opens it. The name matters for VHD,
    // which is refused without its ending. The check is an EXPECT because ASSERT can be used only
    // in functions that return void.
    std::unique_ptr<readWriteInterface> openImage() {
        const auto& c = GetParam();
        Bytes image;
        std::string name;
        switch (c.kind) {
        case ImageKind::DynamicVhd: image = test::buildDynamicVhd(c.disk); name = "walk.vhd"; break;
        case ImageKind::Vdi: image = test::buildVdi(c.disk); name = "walk.vdi"; break;
        case ImageKind::Vmdk: image = test::buildSparseVmdk(c.disk); name = "walk.vmdk"; break;
        case ImageKind::Raw: break;
        }
        auto reader = makeReader(c.kind, app_, messages_);
        EXPECT_TRUE(reader->open(write(name, image)));
        return reader;
    }
};

// Random seeks and reads of odd sector counts, with and without a seek in between, compared
// with the disk's known content; a read succeeds exactly when all its sectors lie on the disk.
TEST_P(SectorWalkTest, SeekAndReadMatchTheDisk) {
    const auto& disk = GetParam().disk;
    auto reader = openImage();
    const std::uint64_t sectors = disk.diskBytes / 512;
    // The fixed seed gives the same steps in each run, so a failure can be repeated.
    std::mt19937_64 random{20261221};
    // 64 KiB are 128 sectors, so 127, 128 and 129 end just before, on and just after a block edge
    // when they start on one. 2049 sectors are more than 1 MiB and so cross several of the smaller
    // blocks in one read.
    const std::uint32_t counts[] = {1, 2, 7, 127, 128, 129, 300, 2049};
    std::uint64_t position = 0;
    bool positioned = false;
    for (int step = 0; step < 400; ++step) {
        // Seeks on about one step in three, and whenever the position is no longer known. The
        // other steps read on from where the last read ended, which tests the position the reader
        // keeps itself.
        if (!positioned || random() % 3 == 0) {
            // The disk has 16,384 sectors, so the range includes the four sectors from 16,384 to
            // 16,387 just past its end, where a VHD or VDI seek must fail.
            position = random() % (sectors + 4);
            positioned = reader->seek(static_cast<std::int64_t>(position * 512), kSeekBegin);
            ASSERT_EQ(positioned, position < sectors || !GetParam().endsWithTheDisk)
                << "seek to sector " << position;
            if (!positioned) continue;
        }
        const std::uint32_t n = counts[random() % std::size(counts)];
        Bytes got(std::uint64_t{n} * 512);
        const bool ok = reader->read(got.data(), n * 512);
        // From sector 16,380 a read of 7 would end at 16,387, past 16,384, so it must fail as a
        // whole even though its first four sectors exist.
        const bool fits = position + n <= sectors || !GetParam().endsWithTheDisk;
        ASSERT_EQ(ok, fits) << "read of " << n << " sectors at " << position;
        if (!fits) {
            // Where the walk stands after a failed read is not relied on, so the next step has to
            // seek first.
            positioned = false;
            continue;
        }
        ASSERT_EQ(got, disk.expected(position * 512, std::uint64_t{n} * 512))
            << "read of " << n << " sectors at " << position;
        position += n;
        // A read may end exactly on the disk's end. It has succeeded, but the walk now has nowhere
        // to go, and one more sector must fail without a seek in between.
        positioned = position < sectors || !GetParam().endsWithTheDisk;
        if (!positioned) {
            Bytes after(512);
            EXPECT_FALSE(reader->read(after.data(), 512));
        }
    }
}

TEST_P(SectorWalkTest, ReadAtMatchesTheDiskFromManyThreads) {
    const auto& disk = GetParam().disk;
    auto reader = openImage();
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives the threads, since they are joined before the
        // function ends. All four share one reader: readAt takes its position as an argument and
        // no seek is made.
        threads.emplace_back([&, t] {
            std::mt19937_64 random{static_cast<std::uint64_t>(t)};
            for (int i = 0; i < 50; ++i) {
                const std::uint64_t at = random() % disk.diskBytes;
                // Starts and lengths are arbitrary bytes, not whole sectors. The length is 1 to
                // 307,200 bytes, cut at the disk's end; at is below diskBytes, so at least one
                // byte is left to read.
                const std::uint64_t n = std::min<std::uint64_t>(random() % (300 * KiB) + 1, disk.diskBytes - at);
                Bytes got(n);
                if (!reader->readAt(at, got) || got != disk.expected(at, n)) ++mismatches;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Filled with 0xAA so that, for a VMDK, the zeros found past the disk must have been written
    // by the reader.
    Bytes past(512, std::byte{0xAA});
    EXPECT_EQ(static_cast<bool>(reader->readAt(disk.diskBytes, past)), !GetParam().endsWithTheDisk);
    if (!GetParam().endsWithTheDisk) {
        EXPECT_EQ(past, Bytes(512, std::byte{0}));
    }
}

// Leaves out blocks 1, 4, 7 and so on, which gives the order data, hole, data, data, hole. A walk
// thus meets each change: data to hole, hole to data and data to data. blockBytes has to be set
// before blockCount() is asked.
SparseDisk walkDisk(std::uint32_t blockBytes) {
    SparseDisk d{.diskBytes = 8 * MiB, .blockBytes = blockBytes};
    for (std::uint64_t b = 0; b < d.blockCount(); ++b)
        if (b % 3 != 1) d.allocatedBlocks.insert(b);
    return d;
}

// The small grains matter for the directory: 8 MiB in 4 KiB grains are 2048 grains in four tables
// of 512, so a walk crosses from one table to the next. With 64 KiB grains there are 128, and one
// table holds them all.
INSTANTIATE_TEST_SUITE_P(
    Readers, SectorWalkTest,
    ::testing::Values(WalkCase{"DynamicVhd512KiBBlocks", ImageKind::DynamicVhd, walkDisk(512 * 1024)},
                      WalkCase{"DynamicVhd2MiBBlocks", ImageKind::DynamicVhd, walkDisk(2 * 1024 * 1024)},
                      WalkCase{"Vdi1MiBBlocks", ImageKind::Vdi, walkDisk(1024 * 1024)},
                      WalkCase{"Vdi64KiBBlocks", ImageKind::Vdi, walkDisk(64 * 1024)},
                      WalkCase{"Vmdk64KiBGrains", ImageKind::Vmdk, walkDisk(64 * 1024), false},
                      WalkCase{"Vmdk4KiBGrains", ImageKind::Vmdk, walkDisk(4 * 1024), false}),
    [](const auto& param) { return std::string{param.param.name}; });

}  // namespace
}  // namespace dh::storage
