// The scan-mode page on the fixture images: what it takes from the first page, what it hands
// to the volume list, its enable rules and Back.
#include "wizard/ui/drive_parsing_modes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include "wizard/ui/wizard_ui_support.h"

namespace dh::test {
namespace {

using M = wizard::DriveParsingModes;

TEST(DriveParsingModesUi, TakesTheFirstPagesSizeAndEntriesAndOpensInTheStandardMode) {
    DH_REQUIRE_FIXTURES(fx);
    WizardRun run;
    PageChainDriver chain{run};
    auto* modes = chain.toScanMode(fx.pathOf("mbr.dynamic.vhd"));
    ASSERT_NE(modes, nullptr);

    // The first page's size is in MB and is kept in bytes: 64 * 1,048,576 = 67,108,864.
    EXPECT_EQ(run.app.diskSizeBytes, 67'108'864);  // "64" MB
    EXPECT_EQ(run.app.maxTableEntries, 33u);
    EXPECT_EQ(modes->widgetAs<QLabel>(M::kDrive)->text().toStdString(), fx.pathOf("mbr.dynamic.vhd").string());
    EXPECT_EQ(modes->widgetAs<QLabel>(M::kStatus)->text(), "Choose any one of the mode and Click Next....");
    EXPECT_TRUE(button(*modes, M::kStandardScan)->isChecked());
    EXPECT_FALSE(button(*modes, M::kAdvanceScan)->isChecked());
    EXPECT_TRUE(modes->widget(M::kProgress)->isHidden());
    EXPECT_TRUE(modes->widget(M::kStop)->isHidden());
    EXPECT_FALSE(button(*modes, M::kSaveImageCheck)->isChecked());
    EXPECT_FALSE(modes->widget(M::kSaveImage)->isEnabled());
    // These four belong to the advanced mode, so they start disabled while Standard is checked.
    // The sector fields already hold "0", which is what an untouched page hands on.
    for (const int id : {M::kDoNotSkip, M::kCustomSetting, M::kStartSector, M::kEndSector})
        EXPECT_FALSE(modes->widget(id)->isEnabled()) << id;
    EXPECT_EQ(modes->widgetAs<QLineEdit>(M::kStartSector)->text(), "0");
    EXPECT_EQ(modes->widgetAs<QLineEdit>(M::kEndSector)->text(), "0");
    for (const auto& [id, tip] : {std::pair{M::kBack, "Back"}, std::pair{M::kNext, "Next"}, std::pair{M::kStop, "Stop"}})
        EXPECT_EQ(button(*modes, id)->toolTip(), tip);
}

TEST(DriveParsingModesUi, AnEditedSizeBecomesTheDiskSizeOverride) {
    DH_REQUIRE_FIXTURES(fx);
    WizardRun run;
    PageChainDriver chain{run};
    chain.run.chooser.queueFile(fx.pathOf("mbr.dynamic.vhd"));
    click(*chain.first, wizard::VhdInputDialog::kBrowse);
    // Typed after Browse and before Next, so the edited text is in the field when the first page
    // hands its size on.
    typeInto(*chain.first, wizard::VhdInputDialog::kSize, "20480");
    click(*chain.first, wizard::VhdInputDialog::kNext);
    ASSERT_NE(chain.find<wizard::ui::DriveParsingModes>(), nullptr);
    // 20480 * 1,048,576 = 21,474,836,480, which is five times 2^32. The image's own 64 MB cannot
    // produce it, and a product cut to 32 bits would come out as 0.
    EXPECT_EQ(run.app.diskSizeBytes, 21'474'836'480);
}

// One row of the hand-over table: choose operates the scan-mode page as a user would, and expected
// is what the volume list must then hold.
struct HandOverCase {
    const char* name;
    std::function<void(wizard::ui::DriveParsingModes&)> choose;
    wizard::PopulateChoices expected;  // imagePath filled in by the test
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures;
// otherwise it would dump the struct's raw bytes.
void PrintTo(const HandOverCase& c, std::ostream* os) { *os << c.name; }

class DriveParsingModesHandOver : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(DriveParsingModesHandOver, GivesTheVolumeListItsChoices) {
    DH_REQUIRE_FIXTURES(fx);
    WizardRun run;
    PageChainDriver chain{run};
    auto* modes = chain.toScanMode(fx.pathOf("gpt.raw"), true, "64");
    ASSERT_NE(modes, nullptr);
    GetParam().choose(*modes);
    auto* volumes = chain.toVolumeList(*modes);
    ASSERT_NE(volumes, nullptr);
    // A copy, since GetParam() is const and the fixture path is known only once the test runs,
    // long after the table was built.
    wizard::PopulateChoices expected = GetParam().expected;
    expected.imagePath = fx.pathOf("gpt.raw").string();
    // Compares the whole struct, so a choice that leaks into a neighbouring field fails as well.
    EXPECT_EQ(volumes->logic().choices(), expected);
    // Next hides the scan-mode page but keeps it alive, which is why modes can still be used here.
    EXPECT_FALSE(modes->isVisible());
    EXPECT_TRUE(volumes->isVisible());
}

// After the empty path the numbers read: 1 for GPT format, 1 for "do not skip", the mode (1
// standard, 2 advanced), then start and end sector. AdvancedWholeDisk differs from StandardMbr in
// the mode alone, with both sectors left at 0.
INSTANTIATE_TEST_SUITE_P(
    Choices, DriveParsingModesHandOver,
    ::testing::Values(
        HandOverCase{"StandardMbr", [](wizard::ui::DriveParsingModes&) {}, {{}, 0, 0, 1, 0, 0}},
        HandOverCase{"StandardGpt", [](wizard::ui::DriveParsingModes& m) { click(m, M::kGptFormat); },
                     {{}, 1, 0, 1, 0, 0}},
        HandOverCase{"AdvancedWholeDisk", [](wizard::ui::DriveParsingModes& m) { click(m, M::kAdvanceScan); },
                     {{}, 0, 0, 2, 0, 0}},
        HandOverCase{"AdvancedRangeEndBelowStart",
                     [](wizard::ui::DriveParsingModes& m) {
                         // The clicks follow the enable rules: Advanced unlocks the two check
                         // boxes, and the custom setting unlocks the sector fields. They cannot be
                         // reordered.
                         click(m, M::kAdvanceScan);
                         click(m, M::kDoNotSkip);
                         click(m, M::kCustomSetting);
                         typeInto(m, M::kStartSector, "2048");
                         // An end of 1000 below the start of 2048 is handed on as typed; the page
                         // neither swaps nor corrects the pair.
                         typeInto(m, M::kEndSector, "1000");
                     },
                     {{}, 0, 1, 2, 2048, 1000}},
        HandOverCase{"RangeKeptAfterSwitchingBackToStandard",
                     [](wizard::ui::DriveParsingModes& m) {
                         click(m, M::kAdvanceScan);
                         click(m, M::kCustomSetting);
                         typeInto(m, M::kStartSector, "63");
                         typeInto(m, M::kEndSector, "4096");
                         // Going back to Standard disables the range controls but does not clear
                         // them, so the volume list gets mode 1 together with 63 and 4096.
                         click(m, M::kStandardScan);
                         // Checked inside choose, because this state has to be seen before Next
                         // hides the page.
                         EXPECT_FALSE(m.widget(M::kStartSector)->isEnabled());
                         EXPECT_FALSE(m.widget(M::kCustomSetting)->isEnabled());
                     },
                     {{}, 0, 0, 1, 63, 4096}}),
    [](const ::testing::TestParamInfo<HandOverCase>& i) { return std::string{i.param.name}; });

TEST(DriveParsingModesUi, EnableRulesOfTheAdvancedModeAndOfSaving) {
    DH_REQUIRE_FIXTURES(fx);
    WizardRun run;
    PageChainDriver chain{run};
    auto* modes = chain.toScanMode(fx.pathOf("mbr.dynamic.vhd"));
    ASSERT_NE(modes, nullptr);
    click(*modes, M::kAdvanceScan);
    EXPECT_FALSE(button(*modes, M::kStandardScan)->isChecked());
    EXPECT_TRUE(modes->widget(M::kDoNotSkip)->isEnabled());
    EXPECT_TRUE(modes->widget(M::kCustomSetting)->isEnabled());
    // The sector fields need two steps: Advanced alone enables the check boxes, and the fields
    // wait for the custom setting.
    EXPECT_FALSE(modes->widget(M::kStartSector)->isEnabled());
    click(*modes, M::kCustomSetting);
    for (const int id : {M::kStartLabel, M::kEndLabel, M::kStartSector, M::kEndSector})
        EXPECT_TRUE(modes->widget(id)->isEnabled()) << id;
    // The second click unticks the box and locks the fields again, while Advanced stays selected.
    click(*modes, M::kCustomSetting);
    EXPECT_FALSE(modes->widget(M::kStartSector)->isEnabled());
    // The Save button follows its own check box; here it works the same way in the advanced mode.
    click(*modes, M::kSaveImageCheck);
    EXPECT_TRUE(modes->widget(M::kSaveImage)->isEnabled());
    click(*modes, M::kSaveImageCheck);
    EXPECT_FALSE(modes->widget(M::kSaveImage)->isEnabled());
}

TEST(DriveParsingModesUi, BackShowsTheFirstPageAsItWasAndDestroysThisPage) {
    DH_REQUIRE_FIXTURES(fx);
    WizardRun run;
    PageChainDriver chain{run};
    // A QPointer turns null when its object is destroyed, so the test can ask about the page after
    // Back; a plain pointer would dangle.
    QPointer<wizard::ui::DriveParsingModes> modes = chain.toScanMode(fx.pathOf("mbr.dynamic.vhd"));
    ASSERT_TRUE(modes);
    click(*modes, M::kBack);
    // A deferred delete takes effect only when its event is delivered, so pending ones are run
    // here before the pointer is examined.
    WizardRun::runDeferredDeletes();
    EXPECT_TRUE(modes.isNull());
    EXPECT_TRUE(chain.first->isVisible());
    EXPECT_EQ(chain.first->widgetAs<QLineEdit>(wizard::VhdInputDialog::kPath)->text().toStdString(),
              fx.pathOf("mbr.dynamic.vhd").string());
    // A new Next makes a new scan-mode page.
    click(*chain.first, wizard::VhdInputDialog::kNext);
    // The old page is gone by now, so whatever find() returns must be a new one.
    EXPECT_NE(chain.find<wizard::ui::DriveParsingModes>(), nullptr);
}

}  // namespace
}  // namespace dh::test
