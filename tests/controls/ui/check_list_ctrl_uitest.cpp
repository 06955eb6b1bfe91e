// The check list and its check-all header, clicked as a user clicks them.
#include "controls/ui/check_list_ctrl.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace dh::controls::ui {
namespace {

// Drives a shown three-column list with synthetic clicks and keys, and checks the rows' boxes, the
// image in the header and the signal that reports a user's change. Init() puts the check-all box
// in the header, so a test calls it before it relies on that box. The helpers send real input
// events rather than calling the list's own methods, so what is tested is the path from the event
// to the row state, the header image and the spy.
class CheckListTest : public ::testing::Test {
protected:
    CCheckListCtrl list;
    // Members are built in the order they are declared, so the spy connects to a finished list and
    // is destroyed before it.
    QSignalSpy clicks{&list, &CCheckListCtrl::rowCheckClicked};

    void SetUp() override {
        list.setColumnCount(3);
        list.setHeaderLabels({"Name", "Size", "Attribute"});
        list.resize(360, 200);
        list.show();
        // The clicks depend on laid-out header sections, so a window that never appears fails here
        // and the test body is not run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }
    void addRows(int n) {
        for (int i = 0; i < n; ++i) {
            auto* item = new QTreeWidgetItem(&list, {QString("file%1").arg(i), "1 KB", "A"});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
    }
    void clickHeader(int column) {
        CCheckHeadCtrl& h = list.header();
        // The middle of the section in viewport coordinates: a section starting at 100 and 80 wide
        // is clicked at x = 140.
        const QPoint at(h.sectionViewportPosition(column) + h.sectionSize(column) / 2, h.height() / 2);
        QTest::mouseClick(h.viewport(), Qt::LeftButton, {}, at);
    }
    // Space on a row toggles its box, as a click on the box does.
    void toggleRow(int row) {
        // Space acts on the current item, so the row must be made current before the key is sent.
        list.setCurrentItem(list.topLevelItem(row));
        list.setFocus();
        QTest::keyClick(&list, Qt::Key_Space);
    }
};

TEST_F(CheckListTest, InitShowsAnUncheckedHeaderBoxOnce) {
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kNoImage);
    EXPECT_TRUE(list.Init());
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kUnchecked);
    clickHeader(0);
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kChecked);
    EXPECT_TRUE(list.Init());  // the second call changes nothing
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kChecked);
}

TEST_F(CheckListTest, AHeaderClickOnAnEmptyListShowsChecked) {
    list.Init();
    clickHeader(0);
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kChecked);
    clickHeader(0);
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kUnchecked);
}

// The rows are added after Init(), so the header must reach rows it did not know at that time. The
// spy stays at zero because the signal is for a row the user clicked, not for rows changed through
// the header.
TEST_F(CheckListTest, TheHeaderChecksEveryRowWithoutTellingThePage) {
    list.Init();
    addRows(3);
    clickHeader(0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(list.isRowChecked(i)) << i;
    EXPECT_EQ(clicks.count(), 0);
    clickHeader(0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(list.isRowChecked(i)) << i;
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kUnchecked);
}

TEST_F(CheckListTest, TheHeaderBoxFollowsTheRows) {
    list.Init();
    addRows(3);
    clickHeader(0);
    // Two of three rows remain checked, and the header goes back to the unchecked image; it has no
    // partly checked form here.
    toggleRow(1);
    EXPECT_FALSE(list.isRowChecked(1));
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kUnchecked);
    ASSERT_EQ(clicks.count(), 1);
    // The arguments are the row and its new state, here row 1 and false.
    EXPECT_EQ(clicks[0][0].toInt(), 1);
    EXPECT_FALSE(clicks[0][1].toBool());
    toggleRow(1);
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kChecked);
    // A new, unchecked row leaves a row unchecked.
    addRows(1);
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kUnchecked);
}

TEST_F(CheckListTest, CheckAllOverManyRowsThenOneUncheckLeavesTheOthersChecked) {
    constexpr int kRows = 20'000;
    list.Init();
    addRows(kRows);
    QSignalSpy set{&list, &CCheckListCtrl::rowCheckSet};
    clickHeader(0);
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kChecked);
    ASSERT_EQ(set.count(), kRows);
    EXPECT_EQ(set[kRows - 1][0].toInt(), kRows - 1);
    EXPECT_EQ(list.uncheckedRowCount(), 0);
    EXPECT_EQ(clicks.count(), 0);

    constexpr int kUnchecked = 12'345;
    toggleRow(kUnchecked);
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kUnchecked);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), kUnchecked);
    EXPECT_FALSE(clicks[0][1].toBool());
    int checked = 0;
    for (int r = 0; r < kRows; ++r) checked += list.isRowChecked(r) ? 1 : 0;
    EXPECT_EQ(checked, kRows - 1);
    EXPECT_FALSE(list.isRowChecked(kUnchecked));
}

// Rows that arrive with their box already set count from the start: the first uncheck of
// such a row is reported and moves the header box.
TEST_F(CheckListTest, ARowAddedCheckedReportsItsFirstUncheck) {
    list.Init();
    for (const bool checked : {true, true}) {
        auto* item = new QTreeWidgetItem({"added", "1 KB", "A"});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        list.addTopLevelItem(item);
    }
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kChecked);
    EXPECT_EQ(list.uncheckedRowCount(), 0);
    toggleRow(1);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), 1);
    EXPECT_FALSE(clicks[0][1].toBool());
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kUnchecked);
    // The unchecked row goes: the count follows, the header box waits for the next change.
    delete list.takeTopLevelItem(1);
    EXPECT_EQ(list.uncheckedRowCount(), 0);
    list.setRowChecked(0, false);
    list.setRowChecked(0, true);
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kChecked);
    EXPECT_EQ(clicks.count(), 1);  // the program's changes are not the user's
}

TEST_F(CheckListTest, AClickOnAnotherColumnsHeaderChangesNothing) {
    list.Init();
    addRows(2);
    clickHeader(2);
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kUnchecked);
    EXPECT_FALSE(list.isRowChecked(0));
}

TEST_F(CheckListTest, WithoutInitTheRowsDoNotMoveTheHeader) {
    addRows(2);
    toggleRow(0);
    EXPECT_TRUE(list.isRowChecked(0));
    EXPECT_EQ(list.header().headerImage(), CCheckHeadCtrl::kNoImage);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(CheckListTest, Screenshot) {
    list.Init();
    addRows(3);
    clickHeader(0);
    toggleRow(2);
    // Saving does not create missing folders, so the path is made first.
    QDir().mkpath(DH_SCREENSHOT_DIR);
    EXPECT_TRUE(list.grab().save(DH_SCREENSHOT_DIR "/controls-check-list.png"));
}

}  // namespace
}  // namespace dh::controls::ui
