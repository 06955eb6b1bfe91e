// The advanced candidate page on the FAT volumes of the FAT fixture disk (mkfs.fat and mtools,
// in a dynamic VHD), reached through the wizard: the lists and their texts, the message, Stop
// while the search runs, and Next into the results page's advanced scan.
#include "wizard/ui/advance_options.h"

#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <fstream>

#include "filesystems/fat/fat_fixture.h"
#include "platform/temp_folder.h"
#include "support/sha256.h"
#include "wizard/ui/parce_mode_ntfs_dlg.h"
#include "wizard/ui/volume_scan_dlg.h"
#include "wizard/ui/wizard_ui_support.h"

namespace dh::test {
namespace {

using A = wizard::advanceOptions;
using R = wizard::ParceModeNtfsDlg;
using P = wizard::PopulateDriveDlg;

struct FatPageCase {
    const char* name;
    int row;  // of the volume list
    const char* label;
    const char* candidateItem;
    std::vector<std::string> sectors;
    const char* message;
};

void PrintTo(const FatPageCase& c, std::ostream* os) { *os << c.name; }

class FatCandidatePage : public ::testing::TestWithParam<FatPageCase> {
protected:
    void SetUp() override {
        if (auto skip = fat::fatFixturesSkipReason()) GTEST_SKIP() << *skip;
    }
    // Through the wizard to the candidate page of the volume in `row`, with the count typed.
    wizard::ui::advanceOptions* open(int row, const char* count) {
        auto* modes = chain.toScanMode(fat::fatFixturesDir() / "fat.dynamic.vhd");
        if (!modes) return nullptr;
        auto* volumes = chain.toVolumeList(*modes);
        if (!volumes) return nullptr;
        PageChainDriver::clickRow(*volumes, row);
        click(*volumes, P::kNext);
        auto* page = chain.find<wizard::ui::ParceModeNtfsDlg>();
        if (!page) return nullptr;
        click(*page, R::kAdvanced);
        typeInto(*page, R::kMaxCount, count);
        click(*page, R::kNext);
        return chain.find<wizard::ui::advanceOptions>();
    }
    static std::vector<std::string> items(wizard::ui::advanceOptions& page, int id) {
        std::vector<std::string> out;
        auto* list = page.widgetAs<QComboBox>(id);
        for (int i = 0; list && i < list->count(); ++i) out.push_back(list->itemText(i).toStdString());
        return out;
    }

    WizardRun run;
    PageChainDriver chain{run};
};

TEST_P(FatCandidatePage, ListsTheFatCopiesAndTheSectorsPerCluster) {
    const FatPageCase& c = GetParam();
    auto* page = open(c.row, "2");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return !page->logic().workerBusy(); })) << "the search did not end";
    QApplication::processEvents();
    EXPECT_EQ(page->widgetAs<QLabel>(A::kCandidateLabel)->text().toStdString(), c.label);
    EXPECT_EQ(items(*page, A::kCandidates),
              (std::vector<std::string>{std::string{c.candidateItem} + "0", std::string{c.candidateItem} + "1"}));
    // The boot sector's 4 sectors per cluster first, then the fixed list.
    EXPECT_EQ(items(*page, A::kSectors), c.sectors);
    EXPECT_EQ(page->widgetAs<QComboBox>(A::kCandidates)->currentIndex(), 0);
    EXPECT_EQ(page->widgetAs<QComboBox>(A::kSectors)->currentIndex(), 0);
    EXPECT_TRUE(page->widget(A::kHeap)->isHidden());
    EXPECT_FALSE(page->widget(A::kSectorsLabel)->isHidden());
    ASSERT_FALSE(run.messages.texts().empty());
    EXPECT_EQ(run.messages.texts().back(), c.message);
    EXPECT_EQ(page->logic().controls.text(A::kStatus), "Parsing done.Click Next to continue.");
    EXPECT_TRUE(button(*page, A::kNext)->isEnabled());
    EXPECT_TRUE(button(*page, A::kBack)->isEnabled());
    EXPECT_TRUE(page->widget(A::kStop)->isHidden());
}

TEST_P(FatCandidatePage, StopEnablesBackAndNextAndTheListsAreFilledWhenTheSearchReturns) {
    run.dispatcher.holdAtCall(1);  // the search's first trip to the page: it has not returned
    auto* page = open(GetParam().row, "0");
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
    // The copies lie in the search's first chunk, which is read before the stop is seen.
    const std::vector<std::string> found = items(*page, A::kCandidates);
    ASSERT_GE(found.size(), 2u);
    EXPECT_EQ(found[0], std::string{GetParam().candidateItem} + "0");
    EXPECT_EQ(page->logic().maximumCount(), 3) << "a count below 1 searches for 3";
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, FatCandidatePage,
    ::testing::Values(
        FatPageCase{"Fat16", 0, "Total fat16 Entries Found:", "FAT_ENTRY:", {"4", "4", "8", "16", "2", "32", "64", "128"},
                    "Number of FAT-ENTRY found = 2 . Please select the choice from combo box and click Parse button to "
                    "proceed."},
        FatPageCase{"Fat32", 1, "TFS :", "FAT32_ENTRY:", {"4", "2", "4", "16", "32", "64", "8"},
                    "Number of FAT32-ENTRY found = 2 . Please select the choice from combo box and click Parse button "
                    "to proceed."}),
    [](const ::testing::TestParamInfo<FatPageCase>& i) { return std::string{i.param.name}; });

class FatAdvancedRecovery : public FatCandidatePage {};

std::string fileSha(const std::filesystem::path& p) {
    std::ifstream in{p, std::ios::binary};
    const std::string bytes{std::istreambuf_iterator<char>{in}, {}};
    return sha256Hex(std::as_bytes(std::span{bytes.data(), bytes.size()}));
}

// Next with the first candidate and the volume's own 4 sectors per cluster: the results page
// scans from them and shows the volume's first level, a folder saved from it holds the
// truth's files, and Back returns to the candidates.
TEST_F(FatAdvancedRecovery, NextScansTheFat16VolumeFromTheChosenCandidate) {
    if (auto skip = fat::fatFixturesSkipReason()) GTEST_SKIP() << *skip;
    auto* page = open(0, "");
    ASSERT_NE(page, nullptr);
    auto* results = chain.toAdvancedResults(*page);
    ASSERT_NE(results, nullptr);
    EXPECT_FALSE(page->isVisible());
    auto& tree = results->logic().treeControl();
    const std::vector<std::u16string> names = PageChainDriver::topLevelNames(*results);
    for (const auto* expected : {u"README.TXT", u"Long File Name With Spaces.txt", u"Docs", u"Many Entries",
                                 u"Fragmented.bin", u"ORPHAN ENTRY"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << "a top-level name is missing";

    // Save a folder found through the walk of its parent.
    const auto docs = std::find(names.begin(), names.end(), u"Docs");
    ASSERT_NE(docs, names.end());
    const controls::TreeItem docsItem = tree.children(tree.rootItem())[static_cast<std::size_t>(docs - names.begin())];
    tree.leftButtonDown(docsItem, controls::kHitOnLabel);
    auto temp = platform::TempFolder::create("fat-advanced-uitest");
    ASSERT_TRUE(temp);
    run.chooser.queueFolder(temp->path());
    ASSERT_TRUE(click(*results, wizard::results::VolumeScanDlg::kSave));
    ASSERT_TRUE(waitFor([&] { return !results->logic().workerBusy(); })) << "the save did not end";
    QApplication::processEvents();
    const auto truth = fat::readFatTruth(1);
    for (const char* path : {"Docs/NOTES.TXT", "Docs/Deep/Nested/LEAF.TXT"}) {
        const std::filesystem::path saved = temp->path() / std::filesystem::path{path}.lexically_relative("Docs");
        ASSERT_TRUE(std::filesystem::exists(saved)) << path;
        EXPECT_EQ(fileSha(saved), truth.at(path).sha256) << path;
    }

    click(*results, wizard::results::VolumeScanDlg::kBack);
    ASSERT_TRUE(waitFor([&] { return chain.find<wizard::ui::VolumeScanDlg>() == nullptr; }));
    EXPECT_TRUE(page->isVisible());
}

}  // namespace
}  // namespace dh::test
