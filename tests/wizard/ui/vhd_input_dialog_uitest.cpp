// The first page, driven through its window on the fixture images: what it shows of a
// dynamic and a fixed VHD, its checks before Next, and its file choice.
#include "wizard/ui/vhd_input_dialog.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "wizard/ui/wizard_ui_support.h"
#include "wizard/ui/drive_parsing_modes.h"

namespace dh::test {
namespace {

using L = wizard::VhdInputDialog;
using platform::Message;
using platform::MessageIcon;

// A control that exists but is empty gives "", while a wrong id gives a text that no field holds.
// Tests that expect "" depend on this difference.
QString textOf(wizard::ui::PageWindow& page, int id) {
    if (auto* l = page.widgetAs<QLabel>(id)) return l->text();
    if (auto* e = page.widgetAs<QLineEdit>(id)) return e->text();
    return "<no such control>";
}

// Asks for the control's own hidden flag. isVisible() would also be false whenever the window
// around the control is hidden, which says nothing about the control.
bool shown(wizard::ui::PageWindow& page, int id) { return !page.widget(id)->isHidden(); }

// Drives the first page alone, without the page chain. The page is built from the run's context
// and therefore declared after the run, so it is also destroyed before it.
class VhdInputDialogTest : public ::testing::Test {
protected:
    WizardRun run;
    std::unique_ptr<wizard::ui::VhdInputDialog> page = std::make_unique<wizard::ui::VhdInputDialog>(run.context);

    void SetUp() override { page->show(); }
    // The run is finished while the page still exists. Deleting the page then also deletes a
    // scan-mode page opened from it, because that is its Qt child.
    void TearDown() override {
        run.finish();
        page.reset();
    }
    // The answer is queued before the click, since Browse asks the chooser while the click is
    // being handled.
    void choose(const std::filesystem::path& file) {
        run.chooser.queueFile(file);
        click(*page, L::kBrowse);
    }
};

TEST_F(VhdInputDialogTest, OpensWithDynamicCheckedAndTheInformationHidden) {
    EXPECT_EQ(page->windowTitle(), "Kelvorn Diskmend-x64 v22.0");
    EXPECT_TRUE(button(*page, L::kDynamicDisk)->isChecked());
    EXPECT_FALSE(button(*page, L::kFixedDisk)->isChecked());
    EXPECT_FALSE(page->widget(L::kPath)->isEnabled());
    EXPECT_EQ(textOf(*page, L::kPath), "");
    // Next stays disabled until a file has been chosen, and the path field cannot be typed into,
    // so Browse is the way to fill it.
    EXPECT_FALSE(button(*page, L::kNext)->isEnabled());
    for (const int id : {L::kVersionLabel, L::kVersion, L::kSectorsLabel, L::kSectors, L::kHeadsLabel, L::kHeads,
                         L::kCylindersLabel, L::kCylinders, L::kSizeLabel, L::kSize, L::kSizeUnit,
                         L::kEntriesLabel, L::kEntries})
        EXPECT_FALSE(shown(*page, id)) << "control " << id;
    EXPECT_EQ(button(*page, L::kNext)->toolTip(), "Next");
    EXPECT_EQ(button(*page, wizard::WizardPage::kHelp)->text(), "Help");
    EXPECT_EQ(run.chooser.fileRequests().size(), 0u);
}

TEST_F(VhdInputDialogTest, ShowsWhatADynamicVhdsHeadersSay) {
    DH_REQUIRE_FIXTURES(fx);
    choose(fx.pathOf("mbr.dynamic.vhd"));

    ASSERT_EQ(run.chooser.fileRequests().size(), 1u);
    EXPECT_EQ(run.chooser.fileRequests()[0].description, ".VHD Files (*.vhd)");
    EXPECT_EQ(run.chooser.fileRequests()[0].pattern, "*vhd");
    EXPECT_EQ(textOf(*page, L::kPath).toStdString(), fx.pathOf("mbr.dynamic.vhd").string());
    // qemu-img wrote format version 0x00010000, CHS 964/8/17 and 33 block-table entries for
    // its 67,125,248-byte disk.
    EXPECT_EQ(textOf(*page, L::kVersion), "65536");
    // The numbers agree with each other: 964 x 8 x 17 = 131,104 sectors of 512 bytes are the
    // 67,125,248 bytes of the disk. That is slightly more than 64 MiB, and the size field drops
    // the fraction.
    EXPECT_EQ(textOf(*page, L::kSectors), "17");
    EXPECT_EQ(textOf(*page, L::kHeads), "8");
    EXPECT_EQ(textOf(*page, L::kCylinders), "964");
    EXPECT_EQ(textOf(*page, L::kSize), "64");
    EXPECT_EQ(textOf(*page, L::kEntries), "33");
    for (const int id : {L::kVersion, L::kSize, L::kEntries, L::kEntriesLabel, L::kSizeUnit}) EXPECT_TRUE(shown(*page, id));
    EXPECT_TRUE(button(*page, L::kNext)->isEnabled());
    // 1 stands for a dynamic disk and 0 for a fixed one, as the fixed-disk test below shows.
    EXPECT_EQ(page->logic().diskKind, 1);
    EXPECT_EQ(run.app.imageSourceMarker, 142);
    EXPECT_EQ(run.app.currentReader, nullptr);  // the page reads the headers without a reader
    EXPECT_TRUE(run.messages.shown().empty());
}

TEST_F(VhdInputDialogTest, ShowsNotAvailableGeometryForAFixedDisk) {
    DH_REQUIRE_FIXTURES(fx);
    // The kind has to be picked before the file, because switching the radio button afterwards
    // empties the path.
    click(*page, L::kFixedDisk);
    choose(fx.pathOf("mbr.fixed.vhd"));

    // A fixed disk leaves the version blank, while its geometry says "N/A". Of the rest, the size
    // is shown and the table entries stay hidden.
    EXPECT_EQ(textOf(*page, L::kVersion), "");
    EXPECT_EQ(textOf(*page, L::kSectors), "N/A");
    EXPECT_EQ(textOf(*page, L::kHeads), "N/A");
    EXPECT_EQ(textOf(*page, L::kCylinders), "N/A");
    // 67,109,376 bytes: 64 MiB of disk and the 512-byte footer.
    EXPECT_EQ(textOf(*page, L::kSize), "64");
    EXPECT_TRUE(shown(*page, L::kSize));
    EXPECT_FALSE(shown(*page, L::kEntries));
    EXPECT_FALSE(shown(*page, L::kEntriesLabel));
    EXPECT_EQ(page->logic().diskKind, 0);
}

TEST_F(VhdInputDialogTest, AFileThatDoesNotEndInVhdIsRefusedPerKind) {
    DH_REQUIRE_FIXTURES(fx);
    // The same file is refused under both kinds, with different boxes: the dynamic kind gives a
    // titled information box, the fixed kind a bare text without title or icon. The whole list is
    // compared, so switching the kind must not add a message of its own.
    choose(fx.pathOf("mbr.raw"));
    click(*page, L::kFixedDisk);
    choose(fx.pathOf("mbr.raw"));
    const std::vector<Message> expected{
        {"Please select valid vhd file to continue the recovery process.", "Kelvorn Diskmend-x64 v22.0",
         MessageIcon::Information},
        {"not a vhd file", "", MessageIcon::None},
    };
    EXPECT_EQ(run.messages.shown(), expected);
    EXPECT_EQ(textOf(*page, L::kSize), "");  // nothing was read
}

// One way to make a valid page incomplete and the box that Next must then show. The name becomes
// part of the test's name, so it has to be unique and made of letters and digits.
struct NextCase {
    const char* name;
    std::function<void(VhdInputDialogTest&, wizard::ui::VhdInputDialog&)> prepare;
    Message expected;
};

// gtest finds this through the argument's namespace, so it has to stay beside NextCase. Without it
// a failing case would be printed as raw bytes.
void PrintTo(const NextCase& c, std::ostream* os) { *os << c.name; }

class VhdInputDialogNextTest : public VhdInputDialogTest, public ::testing::WithParamInterface<NextCase> {};

TEST_P(VhdInputDialogNextTest, StopsWithItsMessage) {
    DH_REQUIRE_FIXTURES(fx);
    // Starts from a page on which Next would succeed, so that the one thing the case spoils is
    // what stops it.
    choose(fx.pathOf("mbr.dynamic.vhd"));
    GetParam().prepare(*this, *page);
    click(*page, L::kNext);
    // An ASSERT, because the next line reads the first message and must not do so on an empty
    // list.
    ASSERT_EQ(run.messages.shown().size(), 1u);
    EXPECT_EQ(run.messages.shown()[0], GetParam().expected);
    EXPECT_EQ(page->findChild<wizard::ui::DriveParsingModes*>(), nullptr);
    EXPECT_TRUE(page->isVisible());
}

// Clears the field through a key press, as a user would, so the page sees real input. Without
// selectAll, Delete would remove a single character at most.
void clearEdit(wizard::ui::VhdInputDialog& page, int id) {
    auto* e = page.widgetAs<QLineEdit>(id);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
}

// In the first case the path is emptied by the radio button, and Next still answers with a
// message; it is not disabled again as it was at the start. The last lambda turns each case's name
// into the test's suffix, such as StopsWithItsMessage/EmptySize.
INSTANTIATE_TEST_SUITE_P(
    Checks, VhdInputDialogNextTest,
    ::testing::Values(
        NextCase{"OtherRadioEmptiesThePath",
                 [](VhdInputDialogTest&, wizard::ui::VhdInputDialog& p) { click(p, L::kFixedDisk); },
                 {"Please select valid path to continue the recovery process.", "Kelvorn Diskmend-x64 v22.0",
                  MessageIcon::Information}},
        NextCase{"EmptySize", [](VhdInputDialogTest&, wizard::ui::VhdInputDialog& p) { clearEdit(p, L::kSize); },
                 {"Hard disk Size cannot be left blank.", "", MessageIcon::None}},
        NextCase{"EmptyTableEntries",
                 [](VhdInputDialogTest&, wizard::ui::VhdInputDialog& p) { clearEdit(p, L::kEntries); },
                 {"Maximum Table Entries Field cannot be left blank.", "", MessageIcon::None}}),
    [](const ::testing::TestParamInfo<NextCase>& i) { return std::string{i.param.name}; });

TEST_F(VhdInputDialogTest, CancellingTheFileChoiceChangesNothing) {
    // An empty optional is how the chooser reports a cancelled dialog. The request is still
    // counted, which shows that Browse did ask.
    run.chooser.queueFile(std::nullopt);
    click(*page, L::kBrowse);
    EXPECT_EQ(run.chooser.fileRequests().size(), 1u);
    EXPECT_FALSE(button(*page, L::kNext)->isEnabled());
    EXPECT_EQ(run.app.imageSourceMarker, 0);
    EXPECT_FALSE(shown(*page, L::kVersion));
}

TEST_F(VhdInputDialogTest, NextOpensTheScanModePageAndHidesThisOne) {
    DH_REQUIRE_FIXTURES(fx);
    choose(fx.pathOf("mbr.dynamic.vhd"));
    click(*page, L::kNext);
    // The new page is a child of this one, which is why findChild reaches it. It is also a window
    // of its own, so it can be visible while its parent is hidden.
    auto* modes = page->findChild<wizard::ui::DriveParsingModes*>();
    ASSERT_NE(modes, nullptr);
    EXPECT_TRUE(modes->isVisible());
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(modes->parentWidget(), page.get());
    EXPECT_TRUE(run.messages.shown().empty());
}

}  // namespace
}  // namespace dh::test
