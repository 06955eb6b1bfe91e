// The carving engine on images built in memory: matching, pairing, sizes, advances, the
// flush, the tree, progress and stop.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "carving/default_signatures.h"
#include "carving/my_jpg.h"
#include "carving/signature_fields.h"
#include "filesystems/common/name_text.h"
#include "filesystems/ntfs/ntfs_builders.h"

namespace dh::carving {

void PrintTo(const CarvedFile& f, std::ostream* os) {
    *os << "{" << f.startOffset << ", " << f.size << ", type " << f.typeNumber << "}";
}

namespace {

using platform::Bytes;
constexpr std::uint64_t kMiB = 1'048'576;

SignatureFields type(std::string extension, std::string start, std::string end, std::string maximum,
                     std::string typeName = "Files") {
    SignatureFields f;
    f.extension = std::move(extension);
    f.startSignature = std::move(start);
    f.endSignature = std::move(end);
    f.approximateSize = std::move(maximum);
    f.typeName = std::move(typeName);
    return f;
}

SignatureFields withSize(SignatureFields f, std::string offset, std::string width) {
    f.sizeFieldOffset = std::move(offset);
    f.sizeFieldWidth = std::move(width);
    f.sizeIncludesHeader = true;
    return f;
}

SignatureFields withSkip(SignatureFields f, std::string skip) {
    f.skipSize = std::move(skip);
    return f;
}

// An image of filler bytes with signature bytes poked in at byte offsets.
struct Poke {
    std::uint64_t at;
    std::vector<std::uint8_t> bytes;
};

Bytes image(std::uint64_t size, const std::vector<Poke>& pokes) {
    Bytes b(size, std::byte{0xEE});
    for (const Poke& p : pokes)
        for (std::size_t i = 0; i < p.bytes.size(); ++i) b[p.at + i] = std::byte{p.bytes[i]};
    return b;
}

class StopAtPosition final : public platform::ProgressSink {
public:
    StopAtPosition(std::atomic<bool>& stop, std::int64_t at) : stop_{stop}, at_{at} {}
    void setRange(std::int64_t low, std::int64_t high) override { events.push_back({true, low, high}); }
    void setPosition(std::int64_t p) override {
        events.push_back({false, p, 0});
        if (p == at_) stop_ = true;
    }
    std::vector<platform::RecordingProgress::Event> events;

private:
    std::atomic<bool>& stop_;
    std::int64_t at_;
};

struct Carve {
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    controls::CXHtmlTree tree;
    std::unique_ptr<test::ntfs::MemoryReader> reader;
    std::unique_ptr<myJpg> engine;

    Carve(const std::vector<SignatureFields>& list, Bytes disk, std::uint64_t byteCount,
          std::int64_t startSector = 0, std::int64_t stopAtChunk = -1) {
        app.initialise();
        reader = std::make_unique<test::ntfs::MemoryReader>(app, messages, std::move(disk));
        tree.Initialize(true, false);
        tree.setSmartCheck(true);
        engine = std::make_unique<myJpg>(app);
        Bytes bytes;
        for (const auto& f : list) EXPECT_TRUE(appendSignatureRecord(bytes, f));
        if (!bytes.empty()) {
            const auto records = readSignatureList(bytes, SignatureListKind::User);
            for (const auto& r : *records) engine->addRecord(r);
        }
        engine->reader = reader.get();
        engine->treeControl = &tree;
        engine->messages = &messages;
        engine->volumeEntry.startSector = startSector;
        engine->byteCount = byteCount;
        progress = std::make_unique<StopAtPosition>(engine->stopRequested, stopAtChunk);
        engine->progressWindow = progress.get();
        ok = engine->CarveImage("");
    }
    std::vector<CarvedFile> files() const { return engine->carvedFiles(); }
    std::unique_ptr<StopAtPosition> progress;
    bool ok = false;
};

const std::vector<std::uint8_t> kA{'A', 'A'}, kB{'B', 'B'}, kE{'E', 'E', 'E'};

struct EngineCase {
    const char* name;
    std::vector<SignatureFields> list;
    std::vector<Poke> pokes;
    std::uint64_t imageBytes;
    std::vector<CarvedFile> expected;  // start, size, type number; in the order found
};

class CarveEngineTest : public ::testing::TestWithParam<EngineCase> {};

TEST_P(CarveEngineTest, FindsExactly) {
    const EngineCase& c = GetParam();
    Carve carve{c.list, image(c.imageBytes, c.pokes), c.imageBytes};
    ASSERT_TRUE(carve.ok);
    EXPECT_EQ(carve.files(), c.expected);
    EXPECT_EQ(carve.messages.texts(), std::vector<std::string>{"done.."});
}

INSTANTIATE_TEST_SUITE_P(Engine, CarveEngineTest, ::testing::Values(
    EngineCase{"LengthOneNeverMatches", {type("one", "41", "", "1000")}, {{0, {'A'}}, {512, {'A', 'A'}}}, 4096, {}},
    EngineCase{"WildcardMatchesAnyByte", {type("w", "2A,42", "", "100")},
               {{512, {'x', 'B'}}, {1024, {'*', 'B'}}}, 4096, {{512, 100, 0}, {1024, 100, 0}}},
    EngineCase{"FirstSourceWins", {type("a", "41,41", "", "100"), type("b", "41,41", "", "200")},
               {{0, kA}}, 2048, {{0, 100, 0}}},
    EngineCase{"EndPairsWithOldestStart", {type("p", "41,41", "45,45,45", "8192")},
               {{1024, kA}, {2560, kA}, {4096, kE}}, 16384, {{1024, 4096 + 3 - 1024, 0}, {2560, 8192, 0}}},
    EngineCase{"EndCappedAtMaximum", {type("p", "41,41", "45,45,45", "1000")},
               {{0, kA}, {4096, kE}}, 8192, {{0, 1000, 0}}},
    EngineCase{"EndWithoutStartIsNothing", {type("p", "41,41", "45,45,45", "1000")}, {{4096, kE}}, 8192, {}},
    EngineCase{"FlushSizesToNextStart", {type("p", "41,41", "45,45,45", "3000")},
               {{0, kA}, {1024, kA}, {8192, kA}}, 16384, {{0, 1024, 0}, {1024, 3000, 0}, {8192, 3000, 0}}},
    EngineCase{"FlushWithMaximumZeroLeavesNoFile", {type("p", "41,41", "45,45,45", "0")},
               {{0, kA}, {1024, kA}}, 4096, {}},
    EngineCase{"SizeFieldGivesSize", {withSize(type("s", "42,42", "", "100000"), "2", "4")},
               {{512, {'B', 'B', 0x10, 0x02, 0, 0}}}, 8192, {{512, 0x210, 0}}},
    EngineCase{"SizeFieldWidthTwoNeverAFile", {withSize(type("s", "42,42", "", "100000"), "2", "2")},
               {{512, {'B', 'B', 0x10, 0x02, 0, 0}}}, 8192, {}},
    EngineCase{"SizeFieldAboveMaximumIsNothing", {withSize(type("s", "42,42", "", "0"), "2", "4")},
               {{512, {'B', 'B', 0x10, 0x02, 0, 0}}}, 8192, {}},
    // The scan goes on in the first sector after a file sized by its header: the 0x210-byte
    // file covers two sectors, and a start in the third is found.
    EngineCase{"AfterSizedFileNextSectorTested", {withSize(type("s", "42,42", "", "100000"), "2", "4")},
               {{512, {'B', 'B', 0x10, 0x02, 0, 0}}, {1536, {'B', 'B', 0x00, 0x02, 0, 0}}}, 8192,
               {{512, 0x210, 0}, {1536, 0x200, 0}}},
    // A file whose end starts a sector, another file's start in the very next sector.
    EngineCase{"StartRightAfterEndFound", {type("p", "41,41", "45,45,45", "8192")},
               {{0, kA}, {1024, kE}, {1536, kA}, {2048, kE}}, 4096, {{0, 1027, 0}, {1536, 515, 0}}},
    // The skip is read in bytes and rounded down to whole sectors: 2048 passes over the start
    // at 1024 and tests 2048; 1000 rounds to 512.
    EngineCase{"SkipInWholeSectors", {withSkip(type("f", "41,41", "", "100"), "2048")},
               {{0, kA}, {1024, kA}, {2048, kA}}, 4096, {{0, 100, 0}, {2048, 100, 0}}},
    EngineCase{"SkipRoundedDown", {withSkip(type("f", "41,41", "", "100"), "1000")},
               {{0, kA}, {512, kA}}, 4096, {{0, 100, 0}, {512, 100, 0}}},
    EngineCase{"SkipTwoMiBSkipsTwoMiB", {withSkip(type("f", "41,41", "", "100"), "2097152")},
               {{0, kA}, {4096, kA}, {2 * kMiB, kA}}, 3 * kMiB, {{0, 100, 0}, {2 * kMiB, 100, 0}}},
    EngineCase{"LastSectorOfEveryChunkTested", {type("f", "41,41", "", "100")},
               {{kMiB - 512, kA}, {2 * kMiB - 512, kA}}, 2 * kMiB, {{kMiB - 512, 100, 0}, {2 * kMiB - 512, 100, 0}}},
    EngineCase{"RemainderTested", {type("f", "41,41", "", "100")},
               {{kMiB + 512, kA}, {kMiB + 1024, kB}}, kMiB + 2048, {{kMiB + 512, 100, 0}}},
    EngineCase{"SizesEndAtTheScannedRange", {type("f", "41,41", "", "100000")}, {{3072, kA}}, 4096, {{3072, 1024, 0}}},
    EngineCase{"OffsetOutsideSectorNeverMatches",
               {[] { auto f = type("o", "41,41", "", "100"); f.startOffset = "511"; return f; }()},
               {{511, {'A'}}, {1023, {'A'}}}, 4096, {}},
    EngineCase{"EmptyListFindsNothing", {}, {{0, kA}}, 4096, {}}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(CarveEngine, TreeHasRootTypeNodesAndCountedItems) {
    Carve carve{{type("jpg", "41,41", "", "100", "Pictures"), type("png", "42,42", "", "100", "Pictures"),
                 type("zip", "43,43", "", "100", "Archives")},
                image(4096, {{0, kA}, {1024, kB}, {2048, {'C', 'C'}}}), 4096};
    const auto& tree = carve.tree;
    const auto root = tree.rootItem();
    ASSERT_NE(root, controls::kNoItem);
    EXPECT_EQ(tree.GetItemText(root), u"RAW RECOVERY ");
    EXPECT_TRUE(tree.isExpanded(root));
    const auto& nodes = tree.children(root);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(tree.GetItemText(nodes[0]), u"Pictures (2)");
    EXPECT_EQ(tree.GetItemText(nodes[1]), u"Archives (1)");
    ASSERT_EQ(tree.children(nodes[0]).size(), 2u);
    EXPECT_EQ(tree.GetItemText(tree.children(nodes[0])[0]), u"0 .jpg");
    EXPECT_EQ(tree.GetItemText(tree.children(nodes[0])[1]), u"1024 .png");
    EXPECT_EQ(tree.GetItemText(tree.children(nodes[1])[0]), u"2048 .zip");
    EXPECT_EQ(tree.itemData(tree.children(nodes[1])[0]), 2u);
}

TEST(CarveEngine, TypesPastOneHundredTwentySevenHaveTheirOwnQueues) {
    // 200 types, type t starting with (0x10 + t / 16, 0x10 + t % 16) and ending with
    // (0xE0 + t / 100, 0x30 + t % 100), so that no byte is the wildcard: type 150 keeps its
    // pending start and pairs it with its own end, as type 0 does.
    std::vector<SignatureFields> list;
    for (int t = 0; t < 200; ++t) {
        char start[16], end[16];
        std::snprintf(start, sizeof start, "%x,%x", 0x10 + t / 16, 0x10 + t % 16);
        std::snprintf(end, sizeof end, "%x,%x", 0xE0 + t / 100, 0x30 + t % 100);
        list.push_back(type("t" + std::to_string(t), start, end, "100000"));
    }
    const auto startOf = [](int t, std::uint64_t at) {
        return Poke{at, {static_cast<std::uint8_t>(0x10 + t / 16), static_cast<std::uint8_t>(0x10 + t % 16)}};
    };
    const auto endOf = [](int t, std::uint64_t at) {
        return Poke{at, {static_cast<std::uint8_t>(0xE0 + t / 100), static_cast<std::uint8_t>(0x30 + t % 100)}};
    };
    Carve carve{list, image(8192, {startOf(150, 0), startOf(0, 1024), endOf(150, 2048), endOf(0, 4096)}), 8192};
    EXPECT_EQ(carve.files(), (std::vector<CarvedFile>{{0, 2050, 150}, {1024, 3074, 0}}));
}

TEST(CarveEngine, PartialLastSectorTestsAsZeros) {
    // The scan ends 100 bytes into a sector that starts a file: the file is found and ends
    // with the scanned range.
    Carve carve{{type("f", "41,41", "", "1000")}, image(8192, {{4096, kA}}), 4096 + 100};
    EXPECT_EQ(carve.files(), (std::vector<CarvedFile>{{4096, 100, 0}}));
}

TEST(CarveEngine, EmptyListGivesRootAlone) {
    Carve carve{{}, image(4096, {}), 4096};
    ASSERT_NE(carve.tree.rootItem(), controls::kNoItem);
    EXPECT_TRUE(carve.tree.children(carve.tree.rootItem()).empty());
    EXPECT_EQ(carve.messages.texts(), std::vector<std::string>{"done.."});
}

TEST(CarveEngine, ScansFromTheVolumesFirstSector) {
    // Volume at sector 8: its own first sector holds a start; offsets are the image's.
    Carve carve{{type("f", "41,41", "", "100")}, image(8192, {{0, kA}, {4096, kA}, {5120, kA}}), 2048, 8};
    EXPECT_EQ(carve.files(), (std::vector<CarvedFile>{{4096, 100, 0}, {5120, 100, 0}}));
    EXPECT_EQ(carve.tree.GetItemText(carve.tree.children(carve.tree.children(carve.tree.rootItem())[0])[0]),
              u"4096 .f");
}

TEST(CarveEngine, UnreadableSectorsAreNotTested) {
    // The image ends at 1.5 MiB, the scan asks for 2: the second chunk's readable half is
    // still tested, sector by sector; nothing past the image becomes a file.
    Carve carve{{type("f", "41,41", "", "100")}, image(kMiB + kMiB / 2, {{kMiB + 4096, kA}}), 2 * kMiB};
    EXPECT_EQ(carve.files(), (std::vector<CarvedFile>{{kMiB + 4096, 100, 0}}));
}

TEST(CarveEngine, StopEndsTheScanAndFlushes) {
    // Stop is asked when the third chunk's position is sent: chunks 0 and 1 are scanned, the
    // pending start of chunk 1 is flushed, the start in chunk 2 is never seen.
    Carve carve{{type("p", "41,41", "45,45,45", "1000")}, image(4 * kMiB, {{512, kA}, {kMiB, kA}, {2 * kMiB, kA}}),
                4 * kMiB, 0, 2};
    EXPECT_EQ(carve.files(), (std::vector<CarvedFile>{{512, 1000, 0}, {kMiB, 1000, 0}}));
    EXPECT_EQ(carve.messages.texts(), std::vector<std::string>{"done.."});
}

TEST(CarveEngine, ProgressRangeIsWholeChunks) {
    Carve carve{{}, image(3 * kMiB + 4096, {}), 3 * kMiB + 4096};
    using E = platform::RecordingProgress::Event;
    EXPECT_EQ(carve.progress->events,
              (std::vector<E>{{true, 0, 3}, {false, 0, 0}, {false, 1, 0}, {false, 2, 0}, {false, 3, 0}}));
}

TEST(CarveEngine, MatchSignatureStartsBeforeEnds) {
    storage::SharedState app;
    myJpg engine{app};
    Bytes bytes;
    ASSERT_TRUE(appendSignatureRecord(bytes, type("a", "41,41", "42,42", "10")));
    ASSERT_TRUE(appendSignatureRecord(bytes, type("b", "42,42", "", "10")));
    const auto records = readSignatureList(bytes, SignatureListKind::User);
    for (const auto& r : *records) engine.addRecord(r);
    ASSERT_TRUE(engine.BuildMatchTable());
    Bytes sector(512, std::byte{0});
    sector[0] = sector[1] = std::byte{'B'};
    // "BB" is type a's end and type b's start: the start half of the table comes first.
    EXPECT_EQ(engine.MatchSignature(sector), (SignatureMatch{1, 'S'}));
    sector[0] = sector[1] = std::byte{'A'};
    EXPECT_EQ(engine.MatchSignature(sector), (SignatureMatch{0, 'S'}));
    sector[0] = std::byte{'C'};
    EXPECT_EQ(engine.MatchSignature(sector), (SignatureMatch{}));
}

// Every row of the default list is reachable: a sector with its start bytes at its offset
// matches that row's type, not an earlier one.
TEST(DefaultSignatureList, EveryRowReachable) {
    storage::SharedState app;
    myJpg engine{app};
    const auto records = readSignatureList(defaultSignatureList(), SignatureListKind::Default);
    ASSERT_TRUE(records);
    for (const auto& r : *records) engine.addRecord(r);
    ASSERT_TRUE(engine.BuildMatchTable());
    for (std::size_t t = 0; t < records->size(); ++t) {
        const SignatureFileRecord& r = (*records)[t];
        Bytes sector(512, std::byte{0});
        for (std::size_t j = 0; j < r.startLength; ++j)
            sector[static_cast<std::size_t>(r.startOffset) + j] = std::byte{r.startBytes[j] == '*' ? std::uint8_t{0} : r.startBytes[j]};
        EXPECT_EQ(engine.MatchSignature(sector), (SignatureMatch{static_cast<std::int64_t>(t), 'S'}))
            << filesystems::common::utf16ToUtf8(r.extensionText());
    }
}

}  // namespace
}  // namespace dh::carving
