// The parser frame: attach and the root item, reports through the seams, first-level
// insertion with icons, keys and colours, and trips through the dispatcher.
#include <gtest/gtest.h>

#include <thread>

#include "filesystems/common/parser_frame.h"
#include "platform/temp_folder.h"
#include "storage/file_read_seek.h"
#include "support/image_builders.h"

namespace dh::filesystems::common {
namespace {

using controls::CXHtmlTree;
using controls::TreeItem;
using platform::Bytes;

// Counts the trips to the user-interface thread and knows when it is inside one.
class CountingDispatcher final : public platform::Dispatcher {
public:
    // The call runs at once on the calling thread, so its effects are in place on return. The flag
    // is cleared without restoring an earlier value, so a nested trip would end the outer one's
    // inside state early.
    void runAndWait(const std::function<void()>& call) override {
        ++calls;
        inside = true;
        call();
        inside = false;
    }
    int calls = 0;
    bool inside = false;
};

// Counts tree changes made outside a dispatched call.
class OutsideChanges final : public controls::TreeChangeListener {
public:
    // Holds a reference, so the dispatcher must outlive this listener.
    explicit OutsideChanges(const CountingDispatcher& d) : dispatcher_{d} {}
    // A change inside a trip adds nothing; a final count of 0 means that no reported change
    // bypassed the dispatcher.
    void afterInsert(TreeItem) override { count += dispatcher_.inside ? 0 : 1; }
    void itemChanged(TreeItem) override { count += dispatcher_.inside ? 0 : 1; }
    void expansionChanged(TreeItem) override { count += dispatcher_.inside ? 0 : 1; }
    int count = 0;

private:
    const CountingDispatcher& dispatcher_;
};

class ParserFrameTest : public ::testing::Test {
protected:
    // Builds a 2 MiB image of 4096 sectors, each stamped with its own number, so that a read
    // reveals which sector it came from. The tests' volume starts at sector 2048, halfway in.
    void SetUp() override {
        app_.initialise();
        auto t = platform::TempFolder::create("parser-frame-test");
        ASSERT_TRUE(t) << t.error().what;
        // Held in an optional because the folder exists only once create has succeeded.
        temp_.emplace(std::move(*t));
        Bytes image;
        for (std::uint64_t s = 0; s < 4096; ++s) {
            const Bytes one = test::stampedSector(s);
            image.insert(image.end(), one.begin(), one.end());
        }
        const auto path = test::writeFile(temp_->path() / "disk.img", image);
        reader_ = std::make_unique<storage::FileReadSeek>(app_, messages_);
        ASSERT_TRUE(reader_->open(path));

        tree_.Initialize(true, true);
        tree_.setSmartCheck(true);
        tree_.setObserver(&treeEvents_);
    }
    // What a page does after constructing a parser.
    void handOver(ParserFrame& frame, bool withTree = true) {
        // The size text and start sector matter here: 2048 * 512 puts the volume 1'048'576 bytes
        // into the image.
        frame.volumeEntry = {"NTFS", "", "0", "1   MB", 2048};
        frame.treeControl = withTree ? &tree_ : nullptr;
        frame.progressWindow = &progress_;
        frame.reader = reader_.get();
        frame.statusLabel = &status_;
        frame.dispatcher = &dispatcher_;
    }
    // Reads at the current position and moves it on by 512, so callers use it to learn where the
    // reader stood.
    Bytes readSector(storage::readWriteInterface& r) {
        Bytes b(512);
        EXPECT_TRUE(r.read(b.data(), 512));
        return b;
    }

    // Members are destroyed in reverse order, so the reader goes before the temporary folder
    // holding its file, and before the state and message sink it was built with.
    storage::SharedState app_;
    platform::RecordingMessageSink messages_;
    std::optional<platform::TempFolder> temp_;
    std::unique_ptr<storage::FileReadSeek> reader_;
    CXHtmlTree tree_;
    controls::RecordingTreeObserver treeEvents_;
    platform::RecordingProgress progress_;
    platform::RecordingStatus status_;
    CountingDispatcher dispatcher_;
};

TEST_F(ParserFrameTest, AttachMakesSeeksRelativeToTheVolumeAndInsertsTheRoot) {
    // An item from a previous scan must survive the attach, with the new root placed after it.
    tree_.InsertItem(u"earlier scan", 0, 0);
    ParserFrame frame{app_};
    handOver(frame);
    ASSERT_TRUE(frame.AttachReader(reader_.get()));

    EXPECT_EQ(reader_->baseOffset, 1'048'576);
    // Offset 0 now means the start of the volume, so the read must return sector 2048 and not
    // sector 0.
    ASSERT_TRUE(reader_->seek(0, storage::kSeekBegin));
    EXPECT_EQ(readSector(*reader_), test::stampedSector(2048));

    ASSERT_NE(frame.rootItem, controls::kNoItem);
    EXPECT_EQ(tree_.parentItem(frame.rootItem), controls::kNoItem);
    EXPECT_EQ(tree_.children(controls::kTreeTop).back(), frame.rootItem);  // after the earlier one
    EXPECT_EQ(tree_.GetItemText(frame.rootItem), u"ROOT");
    EXPECT_EQ(tree_.itemImage(frame.rootItem), controls::ExtensionIconTable::kFolderIcon);
    EXPECT_EQ(tree_.itemSelectedImage(frame.rootItem), controls::ExtensionIconTable::kFolderIcon);
    // The root carries no key at all, which differs from an entry whose key is 0.
    EXPECT_EQ(tree_.itemData(frame.rootItem), std::nullopt);
    EXPECT_FALSE(tree_.isExpanded(frame.rootItem));
    // Inserting the root must not reach the observer as an event.
    EXPECT_TRUE(treeEvents_.events().empty());
    EXPECT_EQ(dispatcher_.calls, 1);
}

TEST_F(ParserFrameTest, TheRootTextIsTheSharedOne) {
    app_.treeRootText = u"Volume \u00E9";
    // Gives the folder icon the number 42, so the check below can tell this provider from the
    // built-in table.
    const controls::ExtensionIconTable icons{{}, 42, 1};
    ParserFrame frame{app_};
    handOver(frame);
    frame.iconProvider = &icons;
    ASSERT_TRUE(frame.AttachReader(reader_.get()));
    EXPECT_EQ(tree_.GetItemText(frame.rootItem), u"Volume \u00E9");
    EXPECT_EQ(tree_.itemImage(frame.rootItem), 42);
}

TEST_F(ParserFrameTest, TheFatFamilyKeepsTheGivenReaderAndRewindsIt) {
    // The page's reader is elsewhere; the given one is kept and positioned at the volume.
    ParserFrame frame{app_, FrameRules{.attachStoresGivenReader = true}};
    handOver(frame);
    // With no reader on the frame, success shows that the one passed to AttachReader was used and
    // stored.
    frame.reader = nullptr;
    // Sector 7 is a position outside the volume. Reading sector 2048 after the attach proves that
    // attach itself moved the reader.
    ASSERT_TRUE(reader_->seek(512 * 7, storage::kSeekBegin));
    ASSERT_TRUE(frame.AttachReader(reader_.get()));
    EXPECT_EQ(frame.reader, reader_.get());
    EXPECT_EQ(readSector(*reader_), test::stampedSector(2048));
}

TEST_F(ParserFrameTest, NtfsStyleAttachDoesNotSeek) {
    ParserFrame frame{app_};
    handOver(frame);
    // Without attachStoresGivenReader, attach sets only the base offset. The position stays at
    // absolute sector 7, so the caller has to seek before its first volume read.
    ASSERT_TRUE(reader_->seek(512 * 7, storage::kSeekBegin));
    ASSERT_TRUE(frame.AttachReader(nullptr));  // the page's reader is the one used
    EXPECT_EQ(reader_->baseOffset, 1'048'576);
    EXPECT_EQ(readSector(*reader_), test::stampedSector(7));  // still where it was
}

TEST_F(ParserFrameTest, WithoutATreeNothingIsInsertedAndTheStepsStillRun) {
    ParserFrame frame{app_};
    // No tree means that root, entries and expansion are skipped without a trip to the dispatcher,
    // while the base offset is still set.
    handOver(frame, false);
    ASSERT_TRUE(frame.AttachReader(reader_.get()));
    EXPECT_EQ(frame.rootItem, controls::kNoItem);
    EXPECT_EQ(frame.insertEntryItem({u"a", false, false, 5}), controls::kNoItem);
    EXPECT_TRUE(frame.insertEntryItems(std::vector<TreeEntry>{{u"b"}}, frame.rootItem).empty());
    EXPECT_FALSE(frame.expandRootItem());
    EXPECT_EQ(tree_.itemCount(), 0u);
    EXPECT_EQ(dispatcher_.calls, 0);
    EXPECT_EQ(reader_->baseOffset, 1'048'576);
}

// Covers the refusals: no reader, a negative start, and a start whose byte offset no longer fits a
// signed 64-bit value, since 2^54 * 512 = 2^63.
struct AttachFailCase {
    const char* name;
    std::int64_t startSector;
    bool hasReader;
};

class AttachFailTest : public ParserFrameTest, public ::testing::WithParamInterface<AttachFailCase> {};

TEST_P(AttachFailTest, ChangesNothing) {
    ParserFrame frame{app_};
    handOver(frame);
    frame.volumeEntry.startSector = GetParam().startSector;
    if (!GetParam().hasReader) frame.reader = nullptr;
    // An arbitrary non-zero offset, so a failed attach that resets or overwrites it is noticed.
    reader_->baseOffset = 77;
    EXPECT_FALSE(frame.AttachReader(GetParam().hasReader ? reader_.get() : nullptr));
    EXPECT_EQ(reader_->baseOffset, 77);
    EXPECT_EQ(frame.rootItem, controls::kNoItem);
    EXPECT_EQ(tree_.itemCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AttachFailTest, ::testing::Values(
    AttachFailCase{"NoReader", 2048, false},
    AttachFailCase{"NegativeStart", -1, true},
    AttachFailCase{"StartBeyond2To63Bytes", std::int64_t{1} << 54, true}),
    [](const auto& row) { return std::string{row.param.name}; });

TEST_F(ParserFrameTest, TheLargestValidStartIsAccepted) {
    ParserFrame frame{app_};
    handOver(frame);
    // One sector below the refused start: (2^54 - 1) * 512 = 2^63 - 512, which is INT64_MAX - 511.
    frame.volumeEntry.startSector = (std::int64_t{1} << 54) - 1;
    ASSERT_TRUE(frame.AttachReader(reader_.get()));
    EXPECT_EQ(reader_->baseOffset, INT64_MAX - 511);
}

// Pause holds the worker at its next stop test until every pause is resumed; Stop alone does
// not release it.
TEST_F(ParserFrameTest, APausedWorkerIsHeldAtItsStopTest) {
    ParserFrame frame{app_};
    platform::PauseGate gate;
    frame.pauseGate = &gate;
    // Pauses are counted, so two of them need two resumes.
    gate.pause();
    gate.pause();
    std::atomic<bool> returned{false};
    std::atomic<bool> sawStop{false};
    // The result is stored before the returned flag, so a set flag implies that sawStop is final.
    std::thread worker{[&] {
        sawStop = frame.isStopRequested();
        returned = true;
    }};
    while (!gate.isWaiting()) std::this_thread::yield();
    // Set while the worker is held, so the stop test must look at the flag after its release to
    // report true.
    frame.stopRequested = true;
    gate.resume();
    // Gives a wrongly released worker time to return. A slow machine can only hide such a fault,
    // not cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // An EXPECT, because an ASSERT would leave the test with the thread still joinable, and
    // destroying it then ends the process.
    EXPECT_FALSE(returned.load()) << "one resume for two pauses released the worker";
    gate.resume();
    worker.join();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(sawStop.load());
}

TEST_F(ParserFrameTest, FirstLevelEntriesGetNameIconKeyAndColour) {
    ParserFrame frame{app_};
    handOver(frame);
    ASSERT_TRUE(frame.AttachReader(reader_.get()));
    // The explicit length of 8 keeps the part behind the NUL, so the insertion itself has to cut
    // the name to "cut".
    const std::u16string withNul{u"cut\0here", 8};
    // The first flag selects the folder icon and the second the red text; the number becomes the
    // item's key. Key 0 and an empty name are valid entries and still get an item.
    const std::vector<TreeEntry> entries{
        {u"Documents", true, false, 37},
        {u"notes.TXT", false, false, 38},
        {u"gone.jpg", false, true, 39},
        {withNul, false, false, 0},
        {u"", false, false, 40},
    };
    OutsideChanges outside{dispatcher_};
    tree_.setChangeListener(&outside);
    // Attach has already made a trip for the root, so the level is measured from here.
    const int callsBefore = dispatcher_.calls;
    const std::vector<TreeItem> items = frame.insertEntryItems(entries, frame.rootItem);
    EXPECT_EQ(dispatcher_.calls, callsBefore + 1);  // one trip for the whole level
    ASSERT_EQ(items.size(), 5u);
    // Items come back in entry order, matching the tree's own order of children.
    EXPECT_EQ(tree_.children(frame.rootItem), items);

    EXPECT_EQ(tree_.GetItemText(items[0]), u"Documents");
    EXPECT_EQ(tree_.itemImage(items[0]), 3);
    // The upper-case extension TXT still finds its icon, so the lookup ignores case.
    EXPECT_EQ(tree_.itemImage(items[1]), 70);
    EXPECT_EQ(tree_.itemSelectedImage(items[1]), 70);
    EXPECT_EQ(tree_.itemImage(items[2]), 71);
    EXPECT_EQ(tree_.GetItemText(items[3]), u"cut");
    EXPECT_EQ(tree_.GetItemText(items[4]), u"");
    EXPECT_EQ(tree_.itemData(items[0]), std::optional<std::uint64_t>{37});
    // Key 0 is stored as a value, not treated as missing.
    EXPECT_EQ(tree_.itemData(items[3]), std::optional<std::uint64_t>{0});
    EXPECT_EQ(tree_.itemTextColor(items[0]), std::nullopt);
    EXPECT_EQ(tree_.itemTextColor(items[2]), (controls::Rgb{255, 0, 0}));
    for (const TreeItem item : items) EXPECT_FALSE(tree_.checkFlag(item));

    // An orphan folder goes in later, on its own.
    const TreeItem orphan = frame.insertEntryItem({u"ORPHAN_ENTRY", true, false, 99});
    EXPECT_EQ(tree_.lastChildItem(frame.rootItem), orphan);
    EXPECT_EQ(tree_.itemImage(orphan), 3);

    // Expansion has to wait until the root has children. Unlike the inserts, it is expected to
    // reach the observer, as exactly one event.
    ASSERT_TRUE(frame.expandRootItem());
    EXPECT_TRUE(tree_.isExpanded(frame.rootItem));
    EXPECT_TRUE(tree_.recordExpanded(frame.rootItem));
    EXPECT_EQ(treeEvents_.eventsOf(controls::TreeEventKind::ItemExpanded),
              (std::vector<controls::TreeEvent>{{controls::TreeEventKind::ItemExpanded, frame.rootItem, 1}}));
    EXPECT_EQ(outside.count, 0);  // every change ran inside a dispatched call
    // The tree belongs to the fixture and outlives the local listener, so it must be detached
    // before the test ends.
    tree_.setChangeListener(nullptr);
}

TEST_F(ParserFrameTest, ReportsGoToTheSinks) {
    ParserFrame frame{app_};
    handOver(frame);
    // A range of 64 goes with positions 0 to 63, as for zero-based entry numbers. Each event keeps
    // a range flag, a position and a range, in call order.
    frame.progressRange(64);
    frame.progressPosition(0);
    frame.progressPosition(63);
    frame.statusLine("parsing MFT entry 63...");
    EXPECT_EQ(progress_.events(), (std::vector<platform::RecordingProgress::Event>{
                                      {true, 0, 64}, {false, 0, 0}, {false, 63, 0}}));
    EXPECT_EQ(status_.lines(), (std::vector<std::string>{"parsing MFT entry 63..."}));

    // Without sinks the reports go nowhere.
    frame.progressWindow = nullptr;
    frame.statusLabel = nullptr;
    frame.progressRange(1);
    frame.statusLine("dropped");
    // The counts from before the sinks were removed must not grow.
    EXPECT_EQ(progress_.events().size(), 3u);
    EXPECT_EQ(status_.lines().size(), 1u);
}

TEST_F(ParserFrameTest, StopIsSeenAcrossThreads) {
    ParserFrame frame{app_};
    EXPECT_FALSE(frame.isStopRequested());
    std::thread page{[&] { frame.stopRequested = true; }};
    // Joining first makes sure that the write has happened before the flag is read.
    page.join();
    EXPECT_TRUE(frame.isStopRequested());
    // The stop is not latched: clearing the flag lets the same frame work again.
    frame.stopRequested = false;
    EXPECT_FALSE(frame.isStopRequested());
}

TEST_F(ParserFrameTest, VolumeSizeAndPositionFreeReads) {
    ParserFrame frame{app_};
    handOver(frame);
    // Comes from the entry's size text "1   MB", not from the image, which is twice as large.
    EXPECT_EQ(frame.volumeBytesFromEntry(), 1'048'576u);
    ASSERT_TRUE(frame.AttachReader(nullptr));
    // Parks the reader at volume sector 9, so a change of position by readVolumeAt would show up.
    ASSERT_TRUE(reader_->seek(512 * 9, storage::kSeekBegin));

    Bytes b(1024);
    // The offset counts from the volume start, so 512 is image sector 2049, and the 1024-byte
    // buffer sets the length to two sectors.
    ASSERT_TRUE(frame.readVolumeAt(512, b));
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 512), test::stampedSector(2049));
    EXPECT_EQ(Bytes(b.begin() + 512, b.end()), test::stampedSector(2050));
    EXPECT_EQ(readSector(*reader_), test::stampedSector(2048 + 9));  // position untouched

    // An offset this large cannot be added to the volume's start within range; the read must
    // report failure instead of wrapping round to a low sector.
    EXPECT_FALSE(frame.readVolumeAt(UINT64_MAX - 100, b));
    frame.reader = nullptr;
    EXPECT_FALSE(frame.readVolumeAt(0, b));
}

TEST_F(ParserFrameTest, DriveFormattedModeComesFromTheSharedState) {
    ParserFrame frame{app_};
    EXPECT_FALSE(frame.driveFormattedMode());
    // Changed after the frame was built, so the frame has to consult the shared state on each call
    // and not keep a copy.
    app_.DriveFormattedMode = 1;
    EXPECT_TRUE(frame.driveFormattedMode());
}

}  // namespace
}  // namespace dh::filesystems::common
