// The advanced candidate page and the results page's advanced mode, end to end on the NTFS
// fixture volume: the candidate search and its lists, Next into the results page scanning
// from the chosen candidate on the candidate page's parser, the same files as the standard
// scan (also with the boot sector zeroed), and Stop, Next and Back while the search runs.
#include "wizard/advance_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "platform/temp_folder.h"
#include "results_fixture.h"
#include "storage/file_read_seek.h"
#include "wizard/disk_image_saving.h"

namespace dh::wizard {
namespace {

namespace fs = std::filesystem;
using results::VolumeScanDlg;

// The answer is a default-built outcome whatever path and size are asked, so results do not depend
// on the free space of the machine running the tests.
class AnswerAll final : public FreeSpaceProbe {
public:
    ProbeOutcome probe(const fs::path&, std::uint64_t) override { return {}; }
};

// Polls for at most 4000 x 5 ms, about 20 seconds, so a stuck worker fails the test instead of
// hanging it. The ASSERT leaves just this function; the caller carries on after a failure.
template <typename Page>
void waitIdle(Page& page) {
    for (int i = 0; i < 4000 && page.workerBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(page.workerBusy()) << "the worker did not end";
}

class AdvancedPageOnNtfs : public ::testing::Test {
protected:
    // GTEST_SKIP returns from here before app is initialised, with both page pointers still null.
    // GoogleTest runs TearDown even then, hence its null checks.
    void SetUp() override {
        temp_ = std::move(platform::TempFolder::create("advanced-itest").value());
        const auto unpacked = results::testing::unpackResultsVolume(temp_->path());
        if (unpacked.skipReason) GTEST_SKIP() << *unpacked.skipReason;
        image_ = unpacked.image;
        app.initialise();
    }
    // The results page goes first because it can be working on the parser that the candidate page
    // owns. Each page's worker must be idle before its page is destroyed or the fixture's members
    // go away.
    void TearDown() override {
        if (results_) waitIdle(*results_);
        results_.reset();
        if (page_) waitIdle(*page_);
    }
    void openImage() {
        auto reader = std::make_unique<storage::FileReadSeek>(app, messages);
        ASSERT_TRUE(reader->open(image_));
        app.replaceReader(std::move(reader));
    }
    // A second call builds the new page and then destroys the old one, so references from an
    // earlier call must not be used afterwards. The start sector is 0 because the image holds the
    // volume itself, not a partitioned disk.
    advanceOptions& openPage(std::string fileSystem = "NTFS", std::string count = "") {
        page_ = std::make_unique<advanceOptions>(services, chain,
                                                 AdvancedPageInput{{fileSystem, "", "0", "8", 0}, std::move(count)});
        page_->OnInitDialog();
        return *page_;
    }
    // The results page as the candidate page's Next opens it.
    VolumeScanDlg& openResults() {
        // Needs openPage first: the input comes from the live candidate page, which must also
        // outlive this one.
        results_ = std::make_unique<VolumeScanDlg>(services, resultsChain, page_->resultsInput(), icons);
        results_->OnInitDialog();
        waitIdle(*results_);
        return *results_;
    }
    // Being a set, the result ignores order and merges equal names. Without a root item it is
    // empty, which callers rule out before they compare.
    std::set<std::u16string> topNames(VolumeScanDlg& page) {
        std::set<std::u16string> names;
        controls::CXHtmlTree& tree = page.treeControl();
        if (tree.rootItem() == controls::kNoItem) return names;
        for (const controls::TreeItem a : tree.children(tree.rootItem())) names.insert(tree.GetItemText(a));
        return names;
    }
    // Gives the reference result of an ordinary scan. The page is a local, so its worker has to
    // finish before the return destroys it; the names are copied out by then.
    std::set<std::u16string> standardTopNames() {
        VolumeScanDlg standard{services, resultsChain, {{"NTFS", "", "0", "8", 0}, 1}, icons};
        standard.OnInitDialog();
        waitIdle(standard);
        return topNames(standard);
    }

    // Members are destroyed in reverse order, so the two pages, declared last, go before the
    // services and state they were built on. Keep new pages at the end and anything passed to
    // services above it.
    std::optional<platform::TempFolder> temp_;
    fs::path image_;
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    platform::DirectDispatcher dispatcher;
    RecordingOpener desktop;
    ScriptedChooser chooser;
    AnswerAll probe;
    WorkerRegistry workers;
    PageServices services{app, messages, dispatcher, desktop, chooser, probe, workers, ProductPages{}};
    // Two recorders keep the moves of the two pages apart, so chain.opened shows just what the
    // candidate page asked for.
    RecordingChain chain, resultsChain;
    controls::ExtensionIconTable icons;
    std::unique_ptr<advanceOptions> page_;
    std::unique_ptr<VolumeScanDlg> results_;
};

TEST_F(AdvancedPageOnNtfs, ListsTheCandidatesAndTheResultsPageScansFromTheChosenOne) {
    openImage();
    // Taken before the candidate page exists, so this scan cannot borrow anything from the
    // advanced one.
    const std::set<std::u16string> standard = standardTopNames();
    ASSERT_FALSE(standard.empty());

    // "0" exercises the lower bound of the count: it is replaced by 3 rather than refused.
    advanceOptions& page = openPage("NTFS", "0");
    waitIdle(page);
    EXPECT_EQ(page.maximumCount(), 3) << "a count below 1 searches for 3 and keeps 3";
    const auto& candidates = page.controls.state(advanceOptions::kCandidates);
    ASSERT_FALSE(candidates.items.empty());
    // Labels are numbered by list position from zero, so the first item reads MFT_ENTRY:0.
    for (std::size_t i = 0; i < candidates.items.size(); ++i)
        EXPECT_EQ(candidates.items[i], "MFT_ENTRY:" + std::to_string(i));
    // The order matters as much as the values: item 0 is preselected, so 8 sectors is the default
    // that the results page shows further down.
    EXPECT_EQ(page.controls.state(advanceOptions::kSectors).items,
              (std::vector<std::string>{"8", "4", "2", "16", "32", "64", "128"}));
    EXPECT_EQ(candidates.selectedItem, 0);
    EXPECT_EQ(page.controls.selectedItem(advanceOptions::kSectors), 0);
    EXPECT_FALSE(page.controls.isVisible(advanceOptions::kHeap));
    EXPECT_EQ(messages.texts().back(), "Number of MFT-ENTRY found = " + std::to_string(candidates.items.size()) +
                                           " . Please select the choice from combo box and click Parse button to proceed.");
    EXPECT_EQ(page.controls.text(advanceOptions::kStatus), "Parsing done.Click next to continue.");
    EXPECT_TRUE(page.controls.isEnabled(advanceOptions::kNext));
    EXPECT_FALSE(page.controls.isVisible(advanceOptions::kProgress));

    page.OnNext();
    // The recording chain just notes the request, so the test has to open the results page itself.
    EXPECT_EQ(chain.opened, std::vector<NextPage>{NextPage::Results});
    VolumeScanDlg& results = openResults();
    EXPECT_EQ(results.controls.state(VolumeScanDlg::kCandidates).items, candidates.items);
    EXPECT_EQ(results.controls.selectedItemText(VolumeScanDlg::kSectors), "8");
    // Comparing addresses proves that the results page took over the existing parser instead of
    // building an equal one.
    EXPECT_EQ(results.activeParser(), &page.search()->scan().frame()) << "the candidate page's parser";
    const std::set<std::u16string> advanced = topNames(results);
    // A one-way check: the advanced scan may list more than the standard one but must not miss any
    // of its names. Narrowing the name serves the failure message alone.
    for (const auto& name : standard) EXPECT_TRUE(advanced.contains(name)) << std::string(name.begin(), name.end());

    // Back from the results page and Next again: a new results page on the same parser.
    results_.reset();
    // The parser outlives the results page, so a tree pointer left in it would dangle and the next
    // page would start on a dead control. The reference named results is dead from here on as
    // well.
    EXPECT_EQ(page.search()->scan().frame().treeControl, nullptr) << "nothing of the gone page stays in the parser";
    EXPECT_EQ(topNames(openResults()), advanced);
}

TEST_F(AdvancedPageOnNtfs, FindsTheFilesWithTheBootSectorZeroed) {
    {
        // Opening with in and out together keeps the rest of the image; out alone would truncate
        // it. The block closes the stream, so the zeros are written before openImage reads the
        // file.
        std::fstream f{image_, std::ios::in | std::ios::out | std::ios::binary};
        const std::string zeros(512, '\0');
        f.write(zeros.data(), 512);
    }
    openImage();
    advanceOptions& page = openPage();
    waitIdle(page);
    ASSERT_FALSE(page.controls.state(advanceOptions::kCandidates).items.empty());
    // The names are spelled out here because a standard scan of this damaged image is no usable
    // reference.
    const std::set<std::u16string> names = topNames(openResults());
    for (const char16_t* expected : {u"big", u"Work", u"notes.txt"})
        EXPECT_TRUE(names.contains(expected)) << std::string(expected, expected + std::char_traits<char16_t>::length(expected));
}

TEST_F(AdvancedPageOnNtfs, NextAfterStopOpensTheResultsPageOnceTheSearchHasReturned) {
    openImage();
    advanceOptions& page = openPage();
    page.OnPause();  // the worker waits at its next report, if it has not returned yet
    page.OnStop();
    EXPECT_EQ(page.controls.text(advanceOptions::kStatus), "stop button pressed");
    EXPECT_TRUE(page.controls.isEnabled(advanceOptions::kNext));
    EXPECT_TRUE(page.controls.isEnabled(advanceOptions::kBack));
    // Next is pressed without waiting, so the worker may still be on its way out. The page opens
    // the results, or reports that it has no candidate, by the time the worker has ended, which is
    // why the checks follow waitIdle.
    page.OnNext();
    waitIdle(page);
    // Stopped at once, the search may list nothing: then Next says so instead.
    if (page.controls.state(advanceOptions::kCandidates).items.empty()) {
        EXPECT_TRUE(chain.opened.empty());
        EXPECT_EQ(messages.texts().back(), std::string{advanceOptions::kNoCandidate});
    } else {
        EXPECT_EQ(chain.opened, std::vector<NextPage>{NextPage::Results});
    }
}

TEST_F(AdvancedPageOnNtfs, BackStopsTheSearchAndLeavesTheWindowToWaitForIt) {
    openImage();
    advanceOptions& page = openPage();
    page.OnPause();
    page.OnBack();
    // Checked before waitIdle, so Back must show the owner and ask for the destruction without
    // waiting for the worker. Each happens exactly once.
    EXPECT_EQ(chain.ownerShown, 1);
    EXPECT_EQ(chain.destroyed, 1);
    // If Back left the worker paused, this wait would run out and fail.
    waitIdle(page);  // a paused worker is let go by Back
}

TEST_F(AdvancedPageOnNtfs, WithoutAReaderOrAnAdvancedScanNothingStarts) {
    // No reader has been opened yet, so the page shows the restart text and starts no worker.
    advanceOptions& ntfs = openPage("NTFS");
    EXPECT_FALSE(ntfs.workerBusy());
    EXPECT_EQ(messages.texts().back(), std::string{advanceOptions::kRestart});
    EXPECT_FALSE(ntfs.controls.isEnabled(advanceOptions::kNext));

    openImage();
    // The second page must stay silent, so the message count is compared instead of the last text,
    // which would still be the first page's.
    const std::size_t shown = messages.texts().size();
    advanceOptions& other = openPage("FAT12");
    EXPECT_FALSE(other.workerBusy());
    EXPECT_EQ(messages.texts().size(), shown);
    // With a reader present, FAT12 still starts nothing, and here Back is checked to be disabled
    // along with Next.
    EXPECT_FALSE(other.controls.isEnabled(advanceOptions::kBack));
    EXPECT_FALSE(other.controls.isEnabled(advanceOptions::kNext));
}

}  // namespace
}  // namespace dh::wizard
