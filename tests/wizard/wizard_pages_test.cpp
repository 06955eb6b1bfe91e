// The pages' logic without a window: the volume list's overrides, filter and custom volume
// on records handed in as the scanners hand them, the recovery-mode page's modes per file
// system, the scan-mode page's reading of odd numbers, and the leading-number rule.
#include <gtest/gtest.h>

#include "wizard/disk_image_saving.h"
#include "wizard/number_text.h"
#include "wizard/parce_mode_ntfs_dlg.h"
#include "wizard/populate_drive_dlg.h"

namespace dh::wizard {
namespace {

using Row = std::array<std::string, 4>;

// The expected value is what leadingInt64 must return for the text: the number at its start, or
// zero when there is none.
struct Numbers {
    const char* text;
    std::int64_t expected;
};

TEST(LeadingInt64, ReadsTheLeadingNumberAndSaturates) {
    // The pairs around the 64-bit limits show where clamping begins: 9223372036854775807 is
    // INT64_MAX itself, and one more gives the same value. At the low end -9223372036854775808
    // still fits, so only the long row of nines shows the clamp to INT64_MIN.
    const Numbers cases[] = {
        {"", 0},           {"abc", 0},           {"12abc", 12},
        {"  42", 42},      {"-7", -7},           {"+5", 5},
        {"100   MB", 100}, {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},      {"-9223372036854775808", INT64_MIN},
        {"99999999999999999999999", INT64_MAX},  {"-99999999999999999999999", INT64_MIN},
    };
    // The quotes make an empty text and leading blanks visible in a failure message.
    for (const Numbers& c : cases) EXPECT_EQ(leadingInt64(c.text), c.expected) << '"' << c.text << '"';
}

// The members are built in the order they are declared, and services, first and modes take earlier
// members as arguments, so moving a member above one that it uses would hand over an object that
// is not yet constructed.
class PagesTest : public ::testing::Test {
protected:
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    platform::DirectDispatcher dispatcher;
    RecordingOpener desktop;
    ScriptedChooser chooser;
    FileSystemSpaceProbe probe;
    WorkerRegistry workers;
    PageServices services{app, messages, dispatcher, desktop, chooser, probe, workers, ProductPages{}};
    RecordingChain chain;
    VhdInputDialog first{services, chain};
    DriveParsingModes modes{services, chain, first};

    // Runs before each test on a new fixture object. The shared state is initialised before the
    // pages, and the first page before the scan-mode page that is built on it.
    void SetUp() override {
        app.initialise();
        first.OnInitDialog();
        modes.OnInitDialog();
    }

    // A volume list in the advanced mode whose scan found no image; the records then come
    // through the scanner's interface.
    std::unique_ptr<PopulateDriveDlg> advancedList(std::initializer_list<VolumeEntry> found) {
        // With no image chosen, OnInitDialog leaves one "file not opened.." message in messages. A
        // test that uses this helper and then checks messages has to count it.
        auto page = std::make_unique<PopulateDriveDlg>(services, chain, modes, PopulateChoices{.scanMode = 2});
        page->OnInitDialog();
        // Each record goes to both lists: appendRecord adds it at the end of the volume list,
        // insertRowAtTop puts its row first. After records 0, 1 and 2, row 0 shows record 2 while
        // volumeList().front() is record 0.
        for (const VolumeEntry& e : found) {
            page->appendRecord(e);
            page->insertRowAtTop(e);
        }
        return page;
    }
    // The four texts of a row are ordinal, file system, size and start sector, as in {"4", "NTFS",
    // "1   MB", "2050"}.
    static std::vector<Row> rows(PopulateDriveDlg& p) {
        std::vector<Row> out;
        for (const auto& r : p.rows()) out.push_back(r->texts);
        return out;
    }
};

// The fields are named here, but other tests fill VolumeEntry by position in the same order: file
// system name, second text, ordinal, size, start sector. A change of the field order has to be
// followed there.
VolumeEntry at(std::int64_t start, std::string ordinal, std::string size = "1   MB") {
    return {.fileSystemName = "NTFS", .secondText = {}, .ordinalText = std::move(ordinal), .sizeText = std::move(size),
            .startSector = start};
}

TEST_F(PagesTest, WithoutAnImageTheAdvancedScanSaysSoAndLeavesNextEnabled) {
    auto page = advancedList({});
    const platform::Message expected{"file not opened..", "Kelvorn Diskmend-x64 v22.0"};
    EXPECT_EQ(messages.shown(), std::vector<platform::Message>{expected});
    EXPECT_TRUE(page->controls.isEnabled(PopulateDriveDlg::kNext));
    EXPECT_FALSE(page->scanRunning());
}

// Of the starts 63, 64, 2048, 2049 and 2050, the kept ones are 64, 2049 and 2050, each one above
// the start before it. 2050 is measured against 2049, which is itself kept. The rows stay newest
// first, hence 4, 3, 1.
TEST_F(PagesTest, FilterEntriesKeepsRecordsThatStartOneSectorAfterTheirPredecessor) {
    auto page = advancedList({at(63, "0"), at(64, "1"), at(2048, "2"), at(2049, "3"), at(2050, "4")});
    page->OnFilterEntries();
    EXPECT_EQ(rows(*page), (std::vector<Row>{{"4", "NTFS", "1   MB", "2050"},
                                             {"3", "NTFS", "1   MB", "2049"},
                                             {"1", "NTFS", "1   MB", "64"}}));
    for (const auto& r : page->rows()) EXPECT_TRUE(r->ownsCopy);

    // A lone record has no predecessor to follow, so the filter removes it.
    auto single = advancedList({at(63, "0")});
    single->OnFilterEntries();
    EXPECT_TRUE(single->rows().empty());
}

TEST_F(PagesTest, TheOverrideFieldsFollowTheSelectedRow) {
    auto page = advancedList({at(2048, "0", "100   MB"), at(0, "1", "0"), at(INT64_MAX, "2", "9999999999999999")});
    page->OnSelectRow(2);  // rows are newest first: this is the first record
    EXPECT_EQ(page->controls.text(PopulateDriveDlg::kSelected), "0");
    EXPECT_EQ(page->controls.text(PopulateDriveDlg::kStart), "2048");
    // 100 MB are 100 x 2048 = 204800 sectors, and the end is the last sector inside the volume:
    // 2048 + 204800 - 1 = 206847.
    EXPECT_EQ(page->controls.text(PopulateDriveDlg::kEnd), "206847");
    page->OnSelectRow(1);
    EXPECT_EQ(page->controls.text(PopulateDriveDlg::kEnd), "0");
    page->OnSelectRow(0);  // a size and start past the 64-bit range show no end
    EXPECT_EQ(page->controls.text(PopulateDriveDlg::kEnd), "0");

    // Row 1 starts at sector 0, so the step down has to stop there and not go negative.
    page->OnSelectRow(1);
    page->OnStartUpDown(-1);
    EXPECT_EQ(page->controls.text(PopulateDriveDlg::kStart), "0");
    page->OnStartUpDown(+1);
    EXPECT_EQ(page->controls.text(PopulateDriveDlg::kStart), "1");
}

TEST_F(PagesTest, NextWithCustomSettingsRewritesTheChosenRecord) {
    auto page = advancedList({at(2048, "0", "100   MB")});
    page->OnSelectRow(0);
    page->OnRowClicked(0);
    EXPECT_EQ(page->controls.selectedItemText(PopulateDriveDlg::kTreatAs), "NTFS");
    page->controls.userSetChecked(PopulateDriveDlg::kCustomSettings, true);
    page->OnCustomSettings();
    page->OnNext();
    EXPECT_EQ(chain.opened, std::vector<NextPage>{NextPage::RecoveryMode});
    // ASSERT ends the test on null, because the next line dereferences the pointer.
    ASSERT_NE(page->chosenVolume(), nullptr);
    // The range from 2048 to 206847 holds 204800 sectors, so the size comes back as "100", without
    // the unit the record had. The file system name is now in lower case.
    EXPECT_EQ(*page->chosenVolume(), (VolumeEntry{"ntfs", "", "0", "100", 2048}));
    // The row copy changed, not the volume list.
    EXPECT_EQ(page->volumeList().front().fileSystemName, "NTFS");

    // An end not above the start gives the size text "0".
    page->controls.setText(PopulateDriveDlg::kEnd, "2048");
    // The end now equals the start, 2048, which is the border case of the rule.
    page->OnNext();
    EXPECT_EQ(page->chosenVolume()->sizeText, "0");
}

// Ordinals count from 0, so after records "0" and "1" the custom volume gets "2". It is the first
// row but the last entry of the volume list.
TEST_F(PagesTest, AddCustomVolumeAddsASelectedRowWithZeros) {
    auto page = advancedList({at(2048, "0"), at(4096, "1")});
    page->OnAddCustomVolume();
    EXPECT_EQ(rows(*page).front(), (Row{"2", "CUSTOM ", "0", "0"}));
    EXPECT_EQ(page->volumeList().back(), (VolumeEntry{"CUSTOM ", "", "2", "0", 0}));
    EXPECT_EQ(page->selectedRow(), 0);
    EXPECT_TRUE(page->controls.isChecked(PopulateDriveDlg::kCustomSettings));
    EXPECT_TRUE(page->controls.isEnabled(PopulateDriveDlg::kStart));
    EXPECT_EQ(page->controls.text(PopulateDriveDlg::kSelected), "2");
}

// The flags are expectations: advanced and deep say whether that mode is visible, formatted
// whether the drive-formatted control is enabled once the advanced mode is chosen.
struct ModesCase {
    const char* name;
    bool advanced, deep, formatted;
};

class RecoveryModeNames : public PagesTest, public ::testing::WithParamInterface<ModesCase> {};

TEST_P(RecoveryModeNames, OfferTheModesOfTheirPrefix) {
    auto list = advancedList({VolumeEntry{GetParam().name, "", "0", "1   MB", 2048}});
    list->OnSelectRow(0);
    list->OnNext();
    ParceModeNtfsDlg page{services, chain, *list};
    // Has to be set before OnInitDialog; without it the page keeps an empty volume.
    page.ownerKind = ParceModeNtfsDlg::kVolumeListOwner;
    page.OnInitDialog();
    EXPECT_EQ(page.volume().fileSystemName, GetParam().name);
    EXPECT_TRUE(page.controls.isVisible(ParceModeNtfsDlg::kStandard));
    EXPECT_EQ(page.controls.isVisible(ParceModeNtfsDlg::kAdvanced), GetParam().advanced);
    EXPECT_EQ(page.controls.isVisible(ParceModeNtfsDlg::kDeep), GetParam().deep);
    page.OnAdvanced();
    EXPECT_EQ(page.controls.isEnabled(ParceModeNtfsDlg::kDriveFormatted), GetParam().formatted);
}

// The names vary in case, leading blanks and trailing text to pin down the matching: "   fat12"
// gets the same modes as "FAT32", and "CUSTOM " the same as "NTFS".
INSTANTIATE_TEST_SUITE_P(FileSystemNames, RecoveryModeNames,
                         ::testing::Values(ModesCase{"extX", false, false, false}, ModesCase{"HFS+", false, true, false},
                                           ModesCase{"FAT32", true, false, true}, ModesCase{"fat16", true, false, true},
                                           ModesCase{"FAT64", true, false, true}, ModesCase{"NTFS", true, true, false},
                                           ModesCase{"eXFAT", true, false, false}, ModesCase{"CUSTOM ", true, true, false},
                                           ModesCase{"diskharbor ntfs", true, true, false},
                                           ModesCase{"   fat12", true, false, true}),
                         [](const ::testing::TestParamInfo<ModesCase>& i) {
                             // GoogleTest wants parameter names that are unique and free of blanks
                             // and signs, so "HFS+" becomes HFS and "   fat12" becomes fat12. A
                             // new case must still differ from the others after this.
                             std::string n;
                             for (const char c : std::string{i.param.name})
                                 if (std::isalnum(static_cast<unsigned char>(c))) n += c;
                             return n;
                         });

TEST_F(PagesTest, TheRecoveryModePageWithoutItsOwnerKindKeepsAnEmptyVolume) {
    auto list = advancedList({at(2048, "0")});
    list->OnSelectRow(0);
    list->OnNext();
    ParceModeNtfsDlg page{services, chain, *list};
    page.OnInitDialog();
    EXPECT_EQ(page.volume(), VolumeEntry{});
    EXPECT_EQ(page.RecoveryMode, 1);
}

TEST_F(PagesTest, TheRecoveryModesLeadToTheirPages) {
    auto list = advancedList({at(2048, "0")});
    list->OnSelectRow(0);
    list->OnNext();
    // Drops the RecoveryMode entry that the list's own OnNext recorded, so that only this page's
    // steps are compared.
    chain.opened.clear();
    ParceModeNtfsDlg page{services, chain, *list};
    page.RecoveryMode = -1;
    page.OnNext();  // before any radio: nothing
    EXPECT_TRUE(chain.opened.empty());
    // Selects mode 1, so the following OnNext opens a page although no radio was touched.
    page.OnInitDialog();
    page.OnNext();
    page.OnAdvanced();
    page.OnNext();
    page.OnDeep();
    page.OnNext();
    EXPECT_EQ(chain.opened, (std::vector<NextPage>{NextPage::Results, NextPage::AdvancedCandidates, NextPage::Results}));
}

TEST_F(PagesTest, ASizeBeyondAByteCountGivesNoOverride) {
    first.controls.userSetText(VhdInputDialog::kSize, "99999999999999999999");
    first.controls.userSetText(VhdInputDialog::kEntries, "99999999999");
    // The fixture's modes page was initialised in SetUp, before these texts were typed, so a new
    // page has to read them.
    DriveParsingModes again{services, chain, first};
    again.OnInitDialog();
    EXPECT_EQ(app.diskSizeBytes, 0);
    // The entry count is clamped to the largest unsigned 32-bit number, while the size that does
    // not fit gives 0.
    EXPECT_EQ(app.maxTableEntries, 4'294'967'295u);
}

TEST_F(PagesTest, APathOfThreeCharactersIsNotTestedForItsEnding) {
    chooser.queueFile(std::filesystem::path{"abc"});
    first.OnBrowse();
    EXPECT_TRUE(messages.shown().empty());  // no "vhd" message; the file is not there to read
    // One character more is enough for the ending to be tested, and "abcd" does not end in "vhd".
    chooser.queueFile(std::filesystem::path{"abcd"});
    first.OnBrowse();
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Please select valid vhd file to continue the recovery process."});
}

}  // namespace
}  // namespace dh::wizard
