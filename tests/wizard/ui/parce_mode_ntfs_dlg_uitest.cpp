// The recovery-mode page reached through the volume list: the modes each file system offers,
// "Is Drive Formated..?", the candidate count, Next.
#include "wizard/ui/parce_mode_ntfs_dlg.h"

#include <QComboBox>
#include <QLineEdit>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fixture_paths.h"
#include "wizard/ui/advance_options.h"
#include "wizard/ui/volume_scan_dlg.h"
#include "wizard/ui/wizard_ui_support.h"

namespace dh::test {
namespace {

using R = wizard::ParceModeNtfsDlg;
using P = wizard::PopulateDriveDlg;

// A sparse disk with an MBR of an ext, a FAT16 and an NTFS entry (rows 0, 1, 2), named .vhd
// so the first page reads it as a fixed disk.
std::filesystem::path writeDisk(const std::filesystem::path& folder) {
    const auto path = folder / "modes.vhd";
    std::array<std::uint8_t, 512> mbr{};
    // Type, first sector and sector count of each entry. The volumes lie end to end: 2048 + 20480
    // = 22528, 22528 + 20480 = 43008, and the last ends at 63488, well inside the 131072 sectors
    // of the 64 MB file.
    const std::array<std::array<std::uint32_t, 3>, 3> entries{{{0x83, 2048, 20480}, {0x06, 22528, 20480}, {0x07, 43008, 20480}}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The partition table starts at byte 446 with 16 bytes an entry, so the second entry is at
        // 462. Within an entry, byte 4 is the type, bytes 8 to 11 the first sector and 12 to 15
        // the count, lowest byte first: 22528 is 0x5800 and is stored as 00 58 00 00.
        std::uint8_t* p = mbr.data() + 446 + 16 * i;
        p[4] = static_cast<std::uint8_t>(entries[i][0]);
        for (int b = 0; b < 4; ++b) {
            p[8 + b] = static_cast<std::uint8_t>(entries[i][1] >> (8 * b));
            p[12 + b] = static_cast<std::uint8_t>(entries[i][2] >> (8 * b));
        }
    }
    // The signature that closes a boot record; without it the sector does not count as an MBR.
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A function that returns a value cannot use the ASSERT macros, so a failed write is recorded
    // and the path is returned all the same.
    EXPECT_EQ(::pwrite(fd, mbr.data(), mbr.size(), 0), 512);
    // Extends the file with a hole that reads as zeros. The volumes have no boot sectors, so the
    // type byte is all that tells them apart.
    EXPECT_EQ(::ftruncate(fd, 64 << 20), 0);
    ::close(fd);
    return path;
}

// What the page has to offer for one row of the disk, as listed or treated as another file system.
// The last flag says whether "Is Drive Formated..?" can be used once the advanced mode is chosen.
struct ModesCase {
    const char* name;
    int row;
    const char* treatAs;  // nullptr: the row as listed
    const char* expectedName;
    bool advanced, deep, formattedInAdvanced;
};

// Has the test framework print a case by its name in place of its raw bytes.
void PrintTo(const ModesCase& c, std::ostream* os) { *os << c.name; }

class RecoveryModes : public ::testing::TestWithParam<ModesCase> {
protected:
    WizardRun run;
    PageChainDriver chain{run};
    ScratchFolder scratch;

    // Goes through the wizard to the recovery-mode page and returns null as soon as a step fails,
    // so callers have to assert the result.
    wizard::ui::ParceModeNtfsDlg* open(int row, const char* treatAs) {
        auto* modes = chain.toScanMode(writeDisk(scratch.path()), true);
        if (!modes) return nullptr;
        auto* volumes = chain.toVolumeList(*modes);
        if (!volumes) return nullptr;
        PageChainDriver::clickRow(*volumes, row);
        if (treatAs) {
            // The treat-as list belongs to the custom settings, so these are switched on before an
            // item is chosen, and both come after the row they apply to.
            click(*volumes, P::kCustomSettings);
            if (!chooseItem(volumes->widgetAs<QComboBox>(P::kTreatAs), treatAs)) return nullptr;
        }
        click(*volumes, P::kNext);
        return chain.find<wizard::ui::ParceModeNtfsDlg>();
    }
};

TEST_P(RecoveryModes, OfferTheModesOfTheFileSystem) {
    const ModesCase& c = GetParam();
    auto* page = open(c.row, c.treatAs);
    ASSERT_NE(page, nullptr);
    // The case of the letters counts: a listed NTFS volume is "NTFS", one treated as NTFS is
    // "ntfs".
    EXPECT_EQ(page->logic().volume().fileSystemName, c.expectedName);
    EXPECT_FALSE(page->widget(R::kStandard)->isHidden());
    EXPECT_EQ(!page->widget(R::kAdvanced)->isHidden(), c.advanced);
    EXPECT_EQ(!page->widget(R::kDeep)->isHidden(), c.deep);
    EXPECT_TRUE(button(*page, R::kStandard)->isChecked());
    EXPECT_EQ(page->logic().RecoveryMode, 1);
    // Both belong to the advanced mode, so they are disabled while the standard mode, the default,
    // is checked.
    EXPECT_FALSE(page->widget(R::kMaxCount)->isEnabled());
    EXPECT_FALSE(page->widget(R::kDriveFormatted)->isEnabled());
    EXPECT_EQ(page->widgetAs<QLineEdit>(R::kMaxCount)->text(), "3");
    // Where the advanced mode is hidden there is nothing to click, and the checks end here.
    if (c.advanced) {
        click(*page, R::kAdvanced);
        EXPECT_EQ(page->logic().RecoveryMode, 2);
        EXPECT_TRUE(page->widget(R::kMaxCount)->isEnabled());
        EXPECT_EQ(page->widget(R::kDriveFormatted)->isEnabled(), c.formattedInAdvanced);
        EXPECT_FALSE(button(*page, R::kStandard)->isChecked());
    }
}

// The treated cases show that the modes follow the chosen file system, not the partition type: row
// 2 is the NTFS entry, yet as HFS+ it loses the advanced mode and keeps the deep one.
INSTANTIATE_TEST_SUITE_P(
    FileSystems, RecoveryModes,
    ::testing::Values(ModesCase{"Ext", 0, nullptr, "extX", false, false, false},
                      ModesCase{"Fat16", 1, nullptr, "FAT16", true, false, true},
                      ModesCase{"Ntfs", 2, nullptr, "NTFS", true, true, false},
                      ModesCase{"TreatedAsHfsPlus", 2, "HFS+", "HFS+", false, true, false},
                      ModesCase{"TreatedAsFat64", 2, "FAT64", "fat64", true, false, true},
                      ModesCase{"TreatedAsNtfs", 0, "NTFS", "ntfs", true, true, false}),
    [](const ::testing::TestParamInfo<ModesCase>& i) { return std::string{i.param.name}; });

// Gives the tests without parameters a suite of their own that shares the helpers above. They must
// not ask for the parameter, because they have none.
class RecoveryModePage : public RecoveryModes {};

TEST_F(RecoveryModePage, DriveFormattedIsClearedByEveryRadioAndTheCountIsKept) {
    auto* page = open(1, nullptr);
    ASSERT_NE(page, nullptr);
    click(*page, R::kAdvanced);
    click(*page, R::kDriveFormatted);
    EXPECT_EQ(run.app.DriveFormattedMode, 1);
    typeInto(*page, R::kMaxCount, "7");
    click(*page, R::kAdvanced);  // a click on the checked radio clears the box too
    EXPECT_EQ(run.app.DriveFormattedMode, 0);
    EXPECT_FALSE(button(*page, R::kDriveFormatted)->isChecked());
    EXPECT_TRUE(button(*page, R::kAdvanced)->isChecked());
    // Ticked again, so that the 0 below comes from the click on the standard mode and not from the
    // earlier one on the advanced mode.
    click(*page, R::kDriveFormatted);
    click(*page, R::kStandard);
    EXPECT_EQ(run.app.DriveFormattedMode, 0);
    // The count is kept by the page's logic and by its edit field, and going back to the standard
    // mode resets neither to 3.
    EXPECT_EQ(page->logic().maxCountText(), "7");
    EXPECT_EQ(page->widgetAs<QLineEdit>(R::kMaxCount)->text(), "7");
}

// The whole chain on a real image: the dynamic VHD of the MBR fixture, its NTFS volume (the
// second row), a standard scan, and the results page showing what ntfscp put there.
TEST_F(RecoveryModePage, StandardScanFromTheFirstPageReachesTheResultsPage) {
    const auto fixtures = loadFixtures(fixturesDir());
    // Fixtures that fail to load fail the test, while a given skip reason only skips it.
    ASSERT_TRUE(fixtures) << fixtures.error().what;
    if (fixtures->skipReason) GTEST_SKIP() << *fixtures->skipReason;
    auto* modes = chain.toScanMode(fixtures->pathOf("mbr.dynamic.vhd"));
    ASSERT_NE(modes, nullptr);
    auto* volumes = chain.toVolumeList(*modes);
    ASSERT_NE(volumes, nullptr);
    PageChainDriver::clickRow(*volumes, 1);
    click(*volumes, P::kNext);
    auto* page = chain.find<wizard::ui::ParceModeNtfsDlg>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->logic().volume().fileSystemName, "NTFS");
    click(*page, R::kStandard);
    click(*page, R::kNext);
    auto* results = chain.find<wizard::ui::VolumeScanDlg>();
    ASSERT_NE(results, nullptr);
    EXPECT_FALSE(page->isVisible());
    ASSERT_TRUE(waitFor([&] { return !results->logic().workerBusy(); })) << "the scan did not end";
    QApplication::processEvents();

    auto& tree = results->logic().treeControl();
    const auto root = tree.rootItem();
    EXPECT_EQ(tree.GetItemText(root), u"ROOT");
    std::vector<std::u16string> names;
    for (const auto item : tree.children(root)) names.push_back(tree.GetItemText(item));
    // Only the presence of these names is checked, so further entries do not fail the test.
    for (const auto* expected : {u"Long File Name With Spaces.txt", u"empty.dat", u"notes.txt",
                                 u"numbers.txt", u"random.bin", u"readme.txt"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end())
            << "a top-level name is missing";
    // Taking the last element of an empty vector is undefined, so this has to stop the test first.
    ASSERT_FALSE(names.empty());
    // The item for orphans comes after the volume's own entries.
    EXPECT_EQ(names.back(), u"ORPHAN_ENTRY");
}

// The advanced path of the same chain: the candidate page's search, its lists, Next into the
// results page scanning from the first candidate, and Back to the candidate page.
TEST_F(RecoveryModePage, AdvancedScanFromTheCandidatePageReachesTheResultsPage) {
    using A = wizard::advanceOptions;
    const auto fixtures = loadFixtures(fixturesDir());
    ASSERT_TRUE(fixtures) << fixtures.error().what;
    if (fixtures->skipReason) GTEST_SKIP() << *fixtures->skipReason;
    auto* modes = chain.toScanMode(fixtures->pathOf("mbr.dynamic.vhd"));
    ASSERT_NE(modes, nullptr);
    auto* volumes = chain.toVolumeList(*modes);
    ASSERT_NE(volumes, nullptr);
    PageChainDriver::clickRow(*volumes, 1);
    click(*volumes, P::kNext);
    auto* page = chain.find<wizard::ui::ParceModeNtfsDlg>();
    ASSERT_NE(page, nullptr);
    click(*page, R::kAdvanced);
    typeInto(*page, R::kMaxCount, "2");
    click(*page, R::kNext);
    auto* candidates = chain.find<wizard::ui::advanceOptions>();
    ASSERT_NE(candidates, nullptr);
    EXPECT_FALSE(page->isVisible());
    // The lists are filled by the search, so they are read only after it has ended and the events
    // still queued have been handled.
    ASSERT_TRUE(waitFor([&] { return !candidates->logic().workerBusy(); })) << "the search did not end";
    QApplication::processEvents();
    // Used again after Back, which works because the candidate page is only hidden in between, not
    // deleted.
    auto* list = candidates->widgetAs<QComboBox>(A::kCandidates);
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->count(), 1);
    EXPECT_EQ(list->itemText(0), "MFT_ENTRY:0");
    EXPECT_EQ(candidates->widgetAs<QComboBox>(A::kSectors)->currentText(), "8");
    EXPECT_TRUE(candidates->widget(A::kHeap)->isHidden());

    auto* results = chain.toAdvancedResults(*candidates);
    ASSERT_NE(results, nullptr);
    const std::vector<std::u16string> names = PageChainDriver::topLevelNames(*results);
    for (const auto* expected : {u"notes.txt", u"random.bin", u"readme.txt"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << "a top-level name is missing";

    click(*results, wizard::results::VolumeScanDlg::kBack);
    // Back deletes the results page, perhaps only in a later turn of the event loop, so the test
    // waits until it can no longer be found. Its pointer must not be used after this.
    ASSERT_TRUE(waitFor([&] { return chain.find<wizard::ui::VolumeScanDlg>() == nullptr; }));
    EXPECT_TRUE(candidates->isVisible());
    // The widget and the logic keep the list separately; after the return they still have to agree
    // on its length.
    EXPECT_EQ(list->count(), static_cast<int>(candidates->logic().controls.state(A::kCandidates).items.size()));
}

}  // namespace
}  // namespace dh::test
