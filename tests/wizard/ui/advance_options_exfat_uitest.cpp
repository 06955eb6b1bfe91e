// The advanced candidate page on the exFAT fixture volume (mkfs.exfat, filled through
// exfat-fuse) as partition 1 of a raw disk, reached through the wizard: the FAT list, the
// heap list with its label, the cluster shifts without the sectors label, the message, and
// Next into the results page's advanced scan and Back.
#include "wizard/ui/advance_options.h"

#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <map>

#include "filesystems/exfat/exfat_fixture.h"
#include "platform/temp_folder.h"
#include "wizard/results/results_page_harness.h"
#include "support/volume_fixture.h"
#include "wizard/ui/parce_mode_ntfs_dlg.h"
#include "wizard/ui/volume_scan_dlg.h"
#include "wizard/ui/wizard_ui_support.h"

namespace dh::test {
namespace {

namespace fs = std::filesystem;
using A = wizard::advanceOptions;
using R = wizard::ParceModeNtfsDlg;
using P = wizard::PopulateDriveDlg;

class ExFatCandidatePage : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        const auto disk = volumes::mbrDisk(exfat::exfatVolumes(), "exfat-4k", 0x07, why);
        if (!disk) GTEST_SKIP() << why;
        image = *disk;
    }
    wizard::ui::advanceOptions* open() {
        auto* modes = chain.toScanMode(image, true, QString::number(fs::file_size(image) >> 20));
        if (!modes) return nullptr;
        auto* volumes = chain.toVolumeList(*modes);
        if (!volumes) return nullptr;
        PageChainDriver::clickRow(*volumes, 0);
        click(*volumes, P::kNext);
        auto* page = chain.find<wizard::ui::ParceModeNtfsDlg>();
        if (!page) return nullptr;
        click(*page, R::kAdvanced);
        click(*page, R::kNext);
        return chain.find<wizard::ui::advanceOptions>();
    }
    static std::vector<std::string> items(wizard::ui::advanceOptions& page, int id) {
        std::vector<std::string> out;
        auto* list = page.widgetAs<QComboBox>(id);
        for (int i = 0; list && i < list->count(); ++i) out.push_back(list->itemText(i).toStdString());
        return out;
    }

    fs::path image;
    WizardRun run;
    PageChainDriver chain{run};
};

TEST_F(ExFatCandidatePage, ListsTheFatTheHeapOffsetsAndTheClusterShifts) {
    auto* page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return !page->logic().workerBusy(); })) << "the search did not end";
    QApplication::processEvents();
    EXPECT_EQ(page->widgetAs<QLabel>(A::kCandidateLabel)->text().toStdString(), "Total fat64 Entries Found:");
    // The volume has one FAT; its filled sectors are the OEM parameter sectors of both boot
    // regions and the allocation bitmap at the heap's start (the boot sector's heap offset
    // takes the first place).
    EXPECT_EQ(items(*page, A::kCandidates), (std::vector<std::string>{"FAT64_ENTRY:0"}));
    EXPECT_EQ(items(*page, A::kHeap),
              (std::vector<std::string>{"HEAP_OFFSET_ENTRY:0", "HEAP_OFFSET_ENTRY:1", "HEAP_OFFSET_ENTRY:2"}));
    // The boot sector's shift (4 KiB clusters of 512-byte sectors) first.
    EXPECT_EQ(items(*page, A::kSectors),
              (std::vector<std::string>{"3", "8", "9", "10", "11", "0", "1", "2", "3", "4", "5", "6", "7", "12", "13",
                                        "14", "15", "16"}));
    for (const int id : {A::kCandidates, A::kSectors, A::kHeap})
        EXPECT_EQ(page->widgetAs<QComboBox>(id)->currentIndex(), 0) << id;
    EXPECT_FALSE(page->widget(A::kHeap)->isHidden());
    EXPECT_FALSE(page->widget(A::kHeapLabel)->isHidden());
    EXPECT_FALSE(page->widget(A::kSectors)->isHidden());
    EXPECT_TRUE(page->widget(A::kSectorsLabel)->isHidden());
    ASSERT_FALSE(run.messages.texts().empty());
    EXPECT_EQ(run.messages.texts().back(),
              "Number of FAT64-ENTRY found = 1 and Number of HeapOffset-ENTRY found =  3  . Please select the choice "
              "from ( Entry and Heap ) Combobox and click Parse button to proceed.");
    EXPECT_EQ(page->logic().controls.text(A::kStatus), "Parsing done.Click Next to continue.");
    EXPECT_TRUE(button(*page, A::kNext)->isEnabled());
    EXPECT_TRUE(button(*page, A::kBack)->isEnabled());
    EXPECT_TRUE(page->widget(A::kStop)->isHidden());
}

TEST_F(ExFatCandidatePage, StopEnablesBackAndNextAndTheListsAreFilledWhenTheSearchReturns) {
    run.dispatcher.holdAtCall(1);  // the search's first trip to the page: it has not returned
    auto* page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return run.dispatcher.isHolding(); })) << "the search was not held";
    EXPECT_FALSE(button(*page, A::kNext)->isEnabled());
    ASSERT_TRUE(click(*page, A::kStop));
    EXPECT_EQ(page->logic().controls.text(A::kStatus), "stop button pressed");
    EXPECT_TRUE(button(*page, A::kNext)->isEnabled());
    EXPECT_TRUE(button(*page, A::kBack)->isEnabled());
    run.dispatcher.release();
    ASSERT_TRUE(waitFor([&] { return !page->logic().workerBusy(); })) << "the search did not end";
    QApplication::processEvents();
    // The FAT and the heap lie in the searches' first chunk, which is read before the stop is
    // seen; both searches end there.
    EXPECT_EQ(items(*page, A::kCandidates), (std::vector<std::string>{"FAT64_ENTRY:0"}));
    EXPECT_EQ(items(*page, A::kHeap).size(), 3u);
}

// Next with the preselected items: the results page scans from them and shows the volume's
// first level, a folder saved from it holds the truth's files, and Back returns to the
// candidates.
TEST_F(ExFatCandidatePage, NextScansTheVolumeFromTheChosenItems) {
    auto* page = open();
    ASSERT_NE(page, nullptr);
    auto* results = chain.toAdvancedResults(*page);
    ASSERT_NE(results, nullptr);
    EXPECT_FALSE(page->isVisible());
    auto& tree = results->logic().treeControl();
    const std::vector<std::u16string> names = PageChainDriver::topLevelNames(*results);
    for (const auto* expected : {u"README.txt", u"docs", u"chained", u"contiguous", u"$RECYCLE.BIN", u"ORPHAN ENTRY"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << "a top-level name is missing";

    const auto docs = std::find(names.begin(), names.end(), u"docs");
    ASSERT_NE(docs, names.end());
    tree.leftButtonDown(tree.children(tree.rootItem())[static_cast<std::size_t>(docs - names.begin())],
                        controls::kHitOnLabel);
    auto temp = platform::TempFolder::create("exfat-advanced-uitest");
    ASSERT_TRUE(temp);
    run.chooser.queueFolder(temp->path());
    ASSERT_TRUE(click(*results, wizard::results::VolumeScanDlg::kSave));
    ASSERT_TRUE(waitFor([&] { return !results->logic().workerBusy(); })) << "the save did not end";
    QApplication::processEvents();
    std::map<std::string, std::string> truth;
    for (const exfat::TruthRow& t : exfat::readTruth("exfat-4k")) truth[t.path] = t.sha256;
    for (const char* path : {"docs/sub/deeper/nested file.txt", "docs/empty.txt"}) {
        const fs::path saved = temp->path() / fs::path{path}.lexically_relative("docs");
        ASSERT_TRUE(fs::exists(saved)) << path;
        EXPECT_EQ(wizard::results::testing::fileSha(saved), truth.at(path)) << path;
    }

    click(*results, wizard::results::VolumeScanDlg::kBack);
    ASSERT_TRUE(waitFor([&] { return chain.find<wizard::ui::VolumeScanDlg>() == nullptr; }));
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(items(*page, A::kCandidates), (std::vector<std::string>{"FAT64_ENTRY:0"})) << "the lists stay";
}

}  // namespace
}  // namespace dh::test
