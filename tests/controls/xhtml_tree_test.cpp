// The tree model: smart check propagation, the state image rule, expansion and its events,
// the view's input as model calls, structure and selection.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/xhtml_tree.h"

namespace dh::controls {
namespace {

using Kind = TreeEventKind;

// A tree as both pages set it up: check boxes and tooltips, smart check on.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Initialize() must come first because it switches smart check off. It leaves the
        // read-only flag as it was, so that one is set explicitly below.
        tree_.Initialize(true, true);
        tree_.setSmartCheck(true);
        tree_.setUseImages(true);
        tree_.setReadOnly(false);
        tree_.setObserver(&events_);
    }
    // Inserts an unchecked item and returns its id. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    TreeItem add(std::u16string_view text, TreeItem parent = kTreeTop) {
        const TreeItem item = tree_.InsertItem(text, 3, 3, parent);
        EXPECT_NE(item, kNoItem);
        return item;
    }

    CXHtmlTree tree_;
    // Records each event the model sends. A test can also set its answer function, which then runs
    // in the middle of a model call and may change the tree there.
    RecordingTreeObserver events_;
};

// --- check propagation --------------------------------------------------------------------

// Deleting the leading half of a large folder one by one leaves the rest in order, with
// rows, neighbours, counts and the selection right.
TEST_F(TreeTest, DeletingTheLeadingHalfOfManySiblingsKeepsTheRestInOrder) {
    constexpr std::size_t kSiblings = 20'000;
    const TreeItem folder = add(u"F");
    std::vector<TreeItem> files;
    for (std::size_t i = 0; i < kSiblings; ++i) files.push_back(add(u"f", folder));
    tree_.SetCheck(files[kSiblings - 1], true);
    tree_.selectItem(files[0]);
    for (std::size_t i = 0; i < kSiblings / 2; ++i) ASSERT_TRUE(tree_.DeleteItem(files[i])) << i;

    EXPECT_EQ(tree_.childCount(folder), kSiblings / 2);
    EXPECT_EQ(tree_.descendantCount(folder), kSiblings / 2);
    EXPECT_EQ(tree_.checkedDescendantCount(folder), 1u);
    EXPECT_EQ(tree_.selectedItem(), files[kSiblings / 2]);  // the caret moved on each time
    EXPECT_EQ(tree_.childItem(folder), files[kSiblings / 2]);
    EXPECT_EQ(tree_.lastChildItem(folder), files.back());
    for (const std::size_t i : {kSiblings / 2, kSiblings / 2 + 1, kSiblings * 3 / 4, kSiblings - 1}) {
        EXPECT_EQ(tree_.row(files[i]), i - kSiblings / 2) << i;
        EXPECT_EQ(tree_.childAt(folder, i - kSiblings / 2), files[i]) << i;
        EXPECT_EQ(tree_.previousSiblingItem(files[i]), i == kSiblings / 2 ? kNoItem : files[i - 1]) << i;
        EXPECT_EQ(tree_.nextSiblingItem(files[i]), i == kSiblings - 1 ? kNoItem : files[i + 1]) << i;
    }
    const std::vector<TreeItem> rest(files.begin() + kSiblings / 2, files.end());
    EXPECT_EQ(tree_.children(folder), rest);
    EXPECT_EQ(tree_.childAt(folder, rest.size()), kNoItem);
    // An item added now comes last.
    const TreeItem late = add(u"late", folder);
    EXPECT_EQ(tree_.row(late), rest.size());
    EXPECT_EQ(tree_.nextSiblingItem(files.back()), late);
}

TEST_F(TreeTest, CheckingAFolderChecksItsFilesAndCompletesTheParent) {
    const TreeItem p = add(u"P");
    const TreeItem f = add(u"F", p);
    const TreeItem a = add(u"a", f);
    const TreeItem b = add(u"b", f);

    // The check spreads down to a and b, then up. Counts cover every depth below an item but not
    // the item itself, so P has F, a and b: 3 of 3, and becomes checked without being set.
    tree_.SetCheck(f, true);
    EXPECT_TRUE(tree_.checkFlag(a));
    EXPECT_TRUE(tree_.checkFlag(b));
    EXPECT_EQ(tree_.descendantCount(p), 3u);
    EXPECT_EQ(tree_.checkedDescendantCount(p), 3u);
    EXPECT_EQ(tree_.stateImageIndex(p), 2);
    EXPECT_TRUE(tree_.GetCheck(p));

    // Unchecking a: F holds 1 of 2, P 1 of 3; both partly checked.
    tree_.SetCheck(a, false);
    EXPECT_EQ(tree_.checkedDescendantCount(f), 1u);
    EXPECT_EQ(tree_.descendantCount(f), 2u);
    // P drops from 3 to 1, not to 2: a was unchecked, and F lost its own check because it is no
    // longer complete. Only b is left.
    EXPECT_EQ(tree_.checkedDescendantCount(p), 1u);
    EXPECT_EQ(tree_.stateImageIndex(f), 3);
    EXPECT_EQ(tree_.stateImageIndex(p), 3);
    EXPECT_FALSE(tree_.GetCheck(f));
    EXPECT_FALSE(tree_.GetCheck(p));

    // Checking a again completes both.
    tree_.SetCheck(a, true);
    EXPECT_EQ(tree_.stateImageIndex(f), 2);
    EXPECT_EQ(tree_.stateImageIndex(p), 2);
    EXPECT_EQ(tree_.checkedDescendantCount(p), 3u);
}

TEST_F(TreeTest, UncheckingAParentClearsEverythingBelow) {
    const TreeItem p = add(u"P");
    const TreeItem f = add(u"F", p);
    const TreeItem a = add(u"a", f);
    const TreeItem c = add(u"c", p);
    tree_.SetCheck(p, true);
    ASSERT_EQ(tree_.checkedDescendantCount(p), 3u);

    // Clearing P must reset three things on each item below it: the flag, the count of checked
    // descendants and the image.
    tree_.SetCheck(p, false);
    for (const TreeItem item : {p, f, a, c}) {
        EXPECT_FALSE(tree_.checkFlag(item));
        EXPECT_EQ(tree_.checkedDescendantCount(item), 0u);
        EXPECT_EQ(tree_.stateImageIndex(item), 1);
    }
}

TEST_F(TreeTest, InsertingUnderACheckedFolderMakesItAndCheckedAncestorsPartial) {
    const TreeItem p = add(u"P");
    const TreeItem f = add(u"F", p);
    add(u"a", f);
    // P now has 2 of 2 descendants checked, F and a, and F has 1 of 1.
    tree_.SetCheck(p, true);
    ASSERT_EQ(tree_.stateImageIndex(f), 2);

    // New items start unchecked, so an insertion has to correct the ancestors as well as add to
    // their totals.
    const TreeItem b = add(u"b", f);
    EXPECT_FALSE(tree_.checkFlag(b));
    EXPECT_EQ(tree_.checkedDescendantCount(f), 1u);
    EXPECT_EQ(tree_.descendantCount(f), 2u);
    EXPECT_EQ(tree_.stateImageIndex(f), 3);
    // F turned unchecked, so P lost F as a checked descendant as well as gaining b.
    EXPECT_EQ(tree_.checkedDescendantCount(p), 1u);
    EXPECT_EQ(tree_.descendantCount(p), 3u);
    EXPECT_EQ(tree_.stateImageIndex(p), 3);
    EXPECT_FALSE(tree_.GetCheck(p));
}

TEST_F(TreeTest, DeletingACheckedLeafKeepsAFullyCheckedParentChecked) {
    const TreeItem p = add(u"P");
    const TreeItem a = add(u"a", p);
    add(u"b", p);
    tree_.SetCheck(p, true);

    // Both of P's counts drop by one, from 2 of 2 to 1 of 1, so P is still complete.
    ASSERT_TRUE(tree_.DeleteItem(a));
    EXPECT_EQ(tree_.descendantCount(p), 1u);
    EXPECT_EQ(tree_.checkedDescendantCount(p), 1u);
    EXPECT_EQ(tree_.stateImageIndex(p), 2);
    EXPECT_TRUE(tree_.GetCheck(p));
}

TEST_F(TreeTest, DeletingTheLastUncheckedSiblingCompletesTheAncestorsToo) {
    // P > F > {a checked, b}. Removing b leaves F fully checked; P must count F as checked.
    const TreeItem p = add(u"P");
    const TreeItem f = add(u"F", p);
    const TreeItem a = add(u"a", f);
    const TreeItem b = add(u"b", f);
    tree_.SetCheck(a, true);
    // Before the deletion F has 1 of 2 and P 1 of 3.
    ASSERT_EQ(tree_.stateImageIndex(p), 3);

    // F becomes 1 of 1 and turns checked, which has to be passed on: P goes to 2 of 2. If P's
    // totals were merely reduced by b it would stay at 1 of 2 and look partly checked.
    ASSERT_TRUE(tree_.DeleteItem(b));
    EXPECT_TRUE(tree_.checkFlag(f));
    EXPECT_EQ(tree_.stateImageIndex(f), 2);
    EXPECT_EQ(tree_.descendantCount(p), 2u);
    EXPECT_EQ(tree_.checkedDescendantCount(p), 2u);
    EXPECT_EQ(tree_.stateImageIndex(p), 2);
    EXPECT_TRUE(tree_.GetCheck(p));
}

TEST_F(TreeTest, DeletingASubtreeRemovesAllOfItsCounts) {
    const TreeItem p = add(u"P");
    const TreeItem f = add(u"F", p);
    const TreeItem a = add(u"a", f);
    add(u"b", f);
    add(u"c", p);
    tree_.SetCheck(f, true);
    ASSERT_EQ(tree_.checkedDescendantCount(p), 3u);
    ASSERT_EQ(tree_.descendantCount(p), 4u);

    // Three checked items leave at once: P goes from 3 of 4 to 0 of 1, with c left unchecked. If F
    // alone were subtracted, P would still count a and b.
    ASSERT_TRUE(tree_.DeleteItem(f));
    EXPECT_EQ(tree_.descendantCount(p), 1u);
    EXPECT_EQ(tree_.checkedDescendantCount(p), 0u);
    EXPECT_EQ(tree_.stateImageIndex(p), 1);
    EXPECT_FALSE(tree_.contains(f));
    EXPECT_FALSE(tree_.contains(a));
    EXPECT_EQ(tree_.itemCount(), 2u);
}

TEST_F(TreeTest, AFolderThatLosesItsOnlyChildKeepsItsOwnFlag) {
    // The results page removes a folder's placeholder before filling it.
    const TreeItem unchecked = add(u"U");
    const TreeItem placeholderU = add(u"..DUMY..", unchecked);
    const TreeItem checked = add(u"C");
    const TreeItem placeholderC = add(u"..DUMY..", checked);
    tree_.SetCheck(checked, true);

    // With no descendants left the counts are 0 of 0, which says neither checked nor unchecked, so
    // the item's own flag decides.
    ASSERT_TRUE(tree_.DeleteItem(placeholderU));
    ASSERT_TRUE(tree_.DeleteItem(placeholderC));
    EXPECT_FALSE(tree_.GetCheck(unchecked));
    EXPECT_EQ(tree_.stateImageIndex(unchecked), 1);
    EXPECT_TRUE(tree_.GetCheck(checked));
    EXPECT_EQ(tree_.stateImageIndex(checked), 2);
}

TEST_F(TreeTest, SetCheckSendsTheCheckboxEventEveryTime) {
    const TreeItem a = add(u"a");
    tree_.SetCheck(a, true);
    // Setting a state the item already has still sends the event, so an observer cannot take an
    // event as proof of a change. The value is the state that was set.
    tree_.SetCheck(a, true);
    tree_.SetCheck(a, false);
    EXPECT_EQ(events_.eventsOf(Kind::CheckboxClicked),
              (std::vector<TreeEvent>{{Kind::CheckboxClicked, a, 1},
                                      {Kind::CheckboxClicked, a, 1},
                                      {Kind::CheckboxClicked, a, 0}}));
    EXPECT_EQ(registeredMessageName(Kind::CheckboxClicked), "WM_XHTMLTREE_CHECKBOX_CLICKED");
}

TEST_F(TreeTest, WithoutSmartCheckOnlyTheItemChanges) {
    tree_.setSmartCheck(false);
    const TreeItem p = add(u"P");
    const TreeItem a = add(u"a", p);
    // P shows the checked image although its child is not checked: without smart check the image
    // follows the item's own flag, not the counts.
    tree_.SetCheck(p, true);
    EXPECT_FALSE(tree_.checkFlag(a));
    EXPECT_TRUE(tree_.GetCheck(p));
    EXPECT_EQ(tree_.stateImageIndex(p), 2);
    tree_.SetCheck(a, true);
    ASSERT_TRUE(tree_.DeleteItem(a));
    EXPECT_TRUE(tree_.GetCheck(p));  // its own flag, untouched by the checked child leaving
}

TEST_F(TreeTest, WithoutCheckBoxesNothingIsChecked) {
    // A second Initialize() also clears smart check, so it is set again to show that the missing
    // boxes alone stop the check.
    tree_.Initialize(false, true);
    tree_.setSmartCheck(true);
    const TreeItem a = add(u"a");
    tree_.SetCheck(a, true);
    EXPECT_FALSE(tree_.checkFlag(a));
    EXPECT_FALSE(tree_.GetCheck(a));
    // Image 0 means that no box is drawn, unlike 1, the empty box.
    EXPECT_EQ(tree_.stateImageIndex(a), 0);
    EXPECT_TRUE(events_.eventsOf(Kind::CheckboxClicked).empty());
}

TEST_F(TreeTest, UnknownItemsAnswerNothing) {
    const TreeItem a = add(u"a");
    // From here on a is an id that was once valid. Calls with it must change nothing and return
    // the neutral answer of their type: false, 0, an empty text or no value.
    ASSERT_TRUE(tree_.DeleteItem(a));
    tree_.SetCheck(a, true);
    EXPECT_FALSE(tree_.GetCheck(a));
    EXPECT_EQ(tree_.stateImageIndex(a), 0);
    EXPECT_EQ(tree_.GetItemText(a), u"");
    EXPECT_EQ(tree_.GetItemText(kNoItem), u"");
    EXPECT_EQ(tree_.SetItemTextColor(a, kDeletedEntryColor), std::nullopt);
    EXPECT_EQ(tree_.itemData(a), std::nullopt);
    EXPECT_FALSE(tree_.DeleteItem(a));
    EXPECT_FALSE(tree_.Expand(a, ExpandCode::Expand));
    // A parent that is gone makes the insertion fail; the item does not land at the top level
    // instead.
    EXPECT_EQ(tree_.InsertItem(u"orphan", 0, 0, a), kNoItem);
    // None of the calls above may reach the observer, not even SetCheck, which sends its event for
    // a known item even when nothing changes.
    EXPECT_TRUE(events_.events().empty());
}

// --- state image index --------------------------------------------------------------------

struct StateCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // Builds on the tree, returns the item to look at.
    std::function<TreeItem(CXHtmlTree&)> build;
    int expected;
};

class StateImageTest : public ::testing::TestWithParam<StateCase> {};

// Each case builds its own tree with no observer attached, then asks for the image of the item
// that the builder returned.
TEST_P(StateImageTest, Index) {
    CXHtmlTree tree;
    tree.Initialize(true, true);
    tree.setSmartCheck(true);
    const TreeItem item = GetParam().build(tree);
    EXPECT_EQ(tree.stateImageIndex(item), GetParam().expected);
}

// Returns the leaf and hands the parent back through the reference, since the cases check the leaf
// but mostly look at the parent.
TreeItem leafWithParent(CXHtmlTree& t, TreeItem& parent) {
    parent = t.InsertItem(u"p", 0, 0);
    return t.InsertItem(u"leaf", 0, 0, parent);
}

// The rule behind the numbers: 1 is unchecked, 2 checked and 3 partly checked, and the hot item
// adds 8. For an item with children the counts below it choose among the three.
INSTANTIATE_TEST_SUITE_P(Rule, StateImageTest, ::testing::Values(
    StateCase{"UncheckedLeaf", [](CXHtmlTree& tr) { return tr.InsertItem(u"a", 0, 0); }, 1},
    StateCase{"CheckedLeaf", [](CXHtmlTree& tr) {
        const TreeItem a = tr.InsertItem(u"a", 0, 0);
        tr.SetCheck(a, true);
        return a;
    }, 2},
    StateCase{"ParentNoneChecked", [](CXHtmlTree& tr) {
        TreeItem p = kNoItem;
        leafWithParent(tr, p);
        return p;
    }, 1},
    StateCase{"ParentAllChecked", [](CXHtmlTree& tr) {
        TreeItem p = kNoItem;
        tr.SetCheck(leafWithParent(tr, p), true);
        return p;
    }, 2},
    StateCase{"ParentSomeChecked", [](CXHtmlTree& tr) {
        TreeItem p = kNoItem;
        tr.SetCheck(leafWithParent(tr, p), true);
        // The parent was complete with 1 of 1; the new unchecked child makes it 1 of 2.
        tr.InsertItem(u"second", 0, 0, p);
        return p;
    }, 3},
    StateCase{"HotCheckedAfterBoxClick", [](CXHtmlTree& tr) {
        const TreeItem a = tr.InsertItem(u"a", 0, 0);
        // A click on the box checks the item and makes it hot: 2 + 8 = 10.
        tr.leftButtonDown(a, kHitOnStateIcon);
        return a;
    }, 10},
    StateCase{"HotUncheckedAfterSecondClick", [](CXHtmlTree& tr) {
        const TreeItem a = tr.InsertItem(u"a", 0, 0);
        tr.leftButtonDown(a, kHitOnStateIcon);
        // The second click clears the check, but the item stays hot: 1 + 8 = 9.
        tr.leftButtonDown(a, kHitOnStateIcon);
        return a;
    }, 9},
    StateCase{"PartialParentAfterBoxClicks", [](CXHtmlTree& tr) {
        TreeItem p = kNoItem;
        leafWithParent(tr, p);
        tr.InsertItem(u"second", 0, 0, p);
        // Checks the first child, so the parent has 1 of 2.
        tr.leftButtonDown(tr.childItem(p), kHitOnStateIcon);
        tr.leftButtonDown(p, kHitOnLabel);       // selects p; the hot item stays the leaf
        tr.leftButtonDown(p, kHitOnStateIcon);   // p checked fully, and hot
        // Unchecks the first child again, leaving the parent with 1 of 2. The hot item moves to
        // the child, so the parent shows plain 3 and not 3 + 8.
        tr.leftButtonDown(tr.childItem(p), kHitOnStateIcon);
        return p;
    }, 3},
    StateCase{"HotLeavesWhenCleared", [](CXHtmlTree& tr) {
        const TreeItem a = tr.InsertItem(u"a", 0, 0);
        tr.leftButtonDown(a, kHitOnStateIcon);
        // Takes away the 8 and leaves the check: 10 becomes 2.
        tr.clearHotItem();
        return a;
    }, 2}),
    [](const auto& row) { return std::string{row.param.name}; });

// --- colour, data, images -----------------------------------------------------------------

TEST_F(TreeTest, TextColorReturnsThePreviousOne) {
    const TreeItem a = add(u"a");
    // No value means that the item had no colour of its own. The item must exist, since an unknown
    // one gives the same answer.
    EXPECT_EQ(tree_.SetItemTextColor(a, kDeletedEntryColor), std::nullopt);
    EXPECT_EQ(tree_.SetItemTextColor(a, Rgb{1, 2, 3}), (Rgb{255, 0, 0}));
    EXPECT_EQ(tree_.itemTextColor(a), (Rgb{1, 2, 3}));
    // Setting no value removes the colour and still returns the one it replaces.
    EXPECT_EQ(tree_.SetItemTextColor(a, std::nullopt), (Rgb{1, 2, 3}));
}

TEST_F(TreeTest, ItemDataAndImages) {
    const TreeItem a = tree_.InsertItem(u"a.txt", 70, 71);
    EXPECT_EQ(tree_.itemData(a), std::nullopt);
    ASSERT_TRUE(tree_.setItemData(a, 0));  // record 0 is a key like any other
    EXPECT_EQ(tree_.itemData(a), std::optional<std::uint64_t>{0});
    EXPECT_EQ(tree_.itemImage(a), 70);
    EXPECT_EQ(tree_.itemSelectedImage(a), 71);

    // The data travels with the request. The highest 64-bit number is stored like any other, so
    // neither it nor 0 can serve as a mark for an item without data.
    InsertRequest request{u"b", 5, 6, kTreeTop, 0xFFFF'FFFF'FFFF'FFFFull};
    const TreeItem b = tree_.InsertItem(request);
    EXPECT_EQ(tree_.itemData(b), std::optional<std::uint64_t>{0xFFFF'FFFF'FFFF'FFFFull});

    // Items inserted from now on get no image, even when the caller passes one.
    tree_.setUseImages(false);
    const TreeItem c = tree_.InsertItem(u"c", 5, 6);
    EXPECT_EQ(tree_.itemImage(c), kNoImage);
    EXPECT_EQ(tree_.itemSelectedImage(c), kNoImage);
    EXPECT_TRUE(tree_.SetItemText(c, u"renamed"));
    EXPECT_EQ(tree_.GetItemText(c), u"renamed");
}

// --- structure ----------------------------------------------------------------------------

TEST_F(TreeTest, ChildrenKeepInsertionOrderAndIdsAreNotReused) {
    const TreeItem root = add(u"ROOT");
    const TreeItem second = add(u"second top");
    const TreeItem x = add(u"x", root);
    const TreeItem y = add(u"y", root);
    const TreeItem z = add(u"z", root);

    // The root is the first item at the top level; a second top item is its sibling, not its
    // child.
    EXPECT_EQ(tree_.rootItem(), root);
    EXPECT_EQ(tree_.childItem(kTreeTop), root);
    EXPECT_EQ(tree_.nextSiblingItem(root), second);
    EXPECT_EQ(tree_.children(root), (std::vector<TreeItem>{x, y, z}));
    EXPECT_EQ(tree_.childItem(root), x);
    EXPECT_EQ(tree_.lastChildItem(root), z);
    EXPECT_EQ(tree_.nextSiblingItem(x), y);
    EXPECT_EQ(tree_.previousSiblingItem(y), x);
    EXPECT_EQ(tree_.nextSiblingItem(z), kNoItem);
    EXPECT_EQ(tree_.previousSiblingItem(x), kNoItem);
    EXPECT_EQ(tree_.parentItem(y), root);
    // A top-level item answers kNoItem as its parent, even though it was inserted under kTreeTop.
    EXPECT_EQ(tree_.parentItem(root), kNoItem);
    EXPECT_EQ(tree_.row(z), 2u);

    ASSERT_TRUE(tree_.DeleteItem(x));
    // Rows are positions among the siblings, so removing x moves z from row 2 to row 1. A stored
    // row goes stale where an id does not.
    EXPECT_EQ(tree_.row(z), 1u);
    EXPECT_EQ(tree_.childItem(root), y);
    const TreeItem w = add(u"w", root);
    // An id kept after its item was deleted must not start to name a newer item.
    EXPECT_NE(w, x);
    EXPECT_FALSE(tree_.contains(x));
    EXPECT_EQ(tree_.children(root), (std::vector<TreeItem>{y, z, w}));
}

TEST_F(TreeTest, DeleteAllItemsEmptiesTheTree) {
    const TreeItem root = add(u"ROOT");
    add(u"x", root);
    // Gives the deletion a selection to lose; the event for this call is then dropped.
    tree_.selectItem(root);
    events_.clear();
    ASSERT_TRUE(tree_.DeleteAllItems());
    EXPECT_EQ(tree_.itemCount(), 0u);
    EXPECT_EQ(tree_.rootItem(), kNoItem);
    EXPECT_EQ(tree_.selectedItem(), kNoItem);
    EXPECT_FALSE(tree_.contains(root));
    // One event for the lost selection, with no item in it, and none for the removed items.
    EXPECT_EQ(events_.events(), (std::vector<TreeEvent>{{Kind::SelectionChanged, kNoItem, 0}}));
    // The options stay: a new item still spreads its checks.
    const TreeItem p = add(u"P");
    add(u"a", p);
    tree_.SetCheck(p, true);
    EXPECT_EQ(tree_.checkedDescendantCount(p), 1u);
}

TEST_F(TreeTest, InitializeResetsOptionsAndRemovesItems) {
    add(u"a");
    // The two options are set against what is expected after the reset: select-follows-check must
    // return to true, while read-only must survive.
    tree_.setSelectFollowsCheck(false);
    tree_.setReadOnly(true);
    tree_.Initialize(true, false);
    EXPECT_EQ(tree_.itemCount(), 0u);
    EXPECT_FALSE(tree_.smartCheck());
    EXPECT_TRUE(tree_.selectFollowsCheck());
    EXPECT_TRUE(tree_.readOnly());
    EXPECT_FALSE(tree_.hasTooltips());
    EXPECT_TRUE(tree_.hasCheckBoxes());
}

TEST_F(TreeTest, DeletingTheSelectedItemMovesTheSelection) {
    const TreeItem p = add(u"P");
    const TreeItem a = add(u"a", p);
    const TreeItem b = add(u"b", p);
    const TreeItem c = add(u"c", p);
    tree_.selectItem(b);
    // The replacement is looked for in a fixed order: next sibling, previous sibling, parent. b
    // had siblings on both sides, so c shows that the next one wins.
    ASSERT_TRUE(tree_.DeleteItem(b));
    EXPECT_EQ(tree_.selectedItem(), c);   // the next sibling
    // c was the last row, so the selection falls back to a.
    ASSERT_TRUE(tree_.DeleteItem(c));
    EXPECT_EQ(tree_.selectedItem(), a);   // the previous one
    ASSERT_TRUE(tree_.DeleteItem(a));
    EXPECT_EQ(tree_.selectedItem(), p);   // the parent
}

// --- expansion ----------------------------------------------------------------------------

TEST_F(TreeTest, ProgrammaticExpandNotifiesTheFirstExpansionOnly) {
    const TreeItem f = add(u"F");
    add(u"..DUMY..", f);

    // There are two states here: isExpanded() tells what is shown, recordExpanded() what was last
    // asked for. They agree in this test, but a refusal can part them.
    EXPECT_TRUE(tree_.Expand(f, ExpandCode::Expand));
    EXPECT_TRUE(tree_.isExpanded(f));
    EXPECT_TRUE(tree_.recordExpanded(f));
    EXPECT_TRUE(tree_.hasBeenExpanded(f));
    EXPECT_TRUE(tree_.Expand(f, ExpandCode::Collapse));
    EXPECT_FALSE(tree_.isExpanded(f));
    EXPECT_FALSE(tree_.recordExpanded(f));
    EXPECT_TRUE(tree_.hasBeenExpanded(f));
    // The item has been open before, so this expansion sends no ItemExpanding.
    EXPECT_TRUE(tree_.Expand(f, ExpandCode::Toggle));
    EXPECT_TRUE(tree_.isExpanded(f));
    EXPECT_FALSE(tree_.Expand(f, ExpandCode::Expand));  // already shown

    // The first two events belong to the first Expand, the third to the collapse and the fourth to
    // the toggle. The last Expand finds the item open, returns false and sends nothing.
    EXPECT_EQ(events_.events(), (std::vector<TreeEvent>{
                                    {Kind::ItemExpanded, f, 1},
                                    {Kind::ItemExpanding, f, 2},
                                    {Kind::ItemExpanded, f, 0},
                                    {Kind::ItemExpanded, f, 1},
                                }));
    EXPECT_EQ(registeredMessageName(Kind::ItemExpanded), "WM_XHTMLTREE_ITEM_EXPANDED");
}

TEST_F(TreeTest, ExpandingAnItemWithoutChildrenDoesNothing) {
    const TreeItem leaf = add(u"leaf");
    // The request is turned down before the record changes, so a leaf can never be recorded as
    // expanded.
    EXPECT_FALSE(tree_.Expand(leaf, ExpandCode::Expand));
    EXPECT_FALSE(tree_.recordExpanded(leaf));
    EXPECT_FALSE(tree_.isExpanded(leaf));
    EXPECT_TRUE(events_.events().empty());
}

TEST_F(TreeTest, TheExpandingHandlerCanFillTheLevelOrRefuse) {
    const TreeItem f = add(u"F");
    const TreeItem placeholder = add(u"..DUMY..", f);
    // Runs inside Expand(), before the level is shown. It swaps the placeholder for real items,
    // and its text check keeps a level from being filled twice.
    events_.answer = [&](const TreeEvent& e) -> std::int64_t {
        if (e.kind != Kind::ItemExpanding || e.item != f) return 0;
        if (tree_.GetItemText(tree_.childItem(f)) == u"..DUMY..") {
            tree_.DeleteItem(tree_.childItem(f));
            add(u"one", f);
            add(u"two", f);
        }
        return 0;
    };
    // The child that was there when the call began is gone by the time the handler returns, yet
    // the expansion goes on with the new ones.
    ASSERT_TRUE(tree_.Expand(f, ExpandCode::Expand));
    EXPECT_FALSE(tree_.contains(placeholder));
    EXPECT_EQ(tree_.children(f).size(), 2u);
    EXPECT_EQ(tree_.GetItemText(tree_.childItem(f)), u"one");
    EXPECT_TRUE(tree_.isExpanded(f));

    const TreeItem g = add(u"G");
    add(u"..DUMY..", g);
    // A nonzero answer to ItemExpanding refuses the expansion; 0 lets it go on.
    events_.answer = [](const TreeEvent& e) -> std::int64_t { return e.kind == Kind::ItemExpanding ? 1 : 0; };
    EXPECT_FALSE(tree_.Expand(g, ExpandCode::Expand));
    EXPECT_FALSE(tree_.isExpanded(g));
    EXPECT_TRUE(tree_.recordExpanded(g));  // the record follows the request, as before

    // A handler that removes the item itself leaves nothing half done.
    const TreeItem h = add(u"H");
    add(u"..DUMY..", h);
    events_.answer = [&](const TreeEvent& e) -> std::int64_t {
        // The item being expanded disappears during the call, so Expand() cannot go on using it
        // after the handler returns; it reports false.
        if (e.kind == Kind::ItemExpanding) tree_.DeleteItem(e.item);
        return 0;
    };
    EXPECT_FALSE(tree_.Expand(h, ExpandCode::Expand));
    EXPECT_FALSE(tree_.contains(h));
}

TEST_F(TreeTest, SendRegisteredMessageReturnsTheAnswer) {
    const TreeItem a = add(u"a");
    // The observer's answer is handed back to the sender: 41 + 1 = 42. With no observer set the
    // answer is 0, the same as having no objection.
    events_.answer = [](const TreeEvent& e) -> std::int64_t { return e.value + 1; };
    EXPECT_EQ(tree_.SendRegisteredMessage(Kind::ItemExpanded, 41, a), 42);
    EXPECT_EQ(events_.events(), (std::vector<TreeEvent>{{Kind::ItemExpanded, a, 41}}));
    tree_.setObserver(nullptr);
    EXPECT_EQ(tree_.SendRegisteredMessage(Kind::ItemExpanded, 41, a), 0);
}

TEST_F(TreeTest, CollapseResetRemovesTheChildren) {
    const TreeItem f = add(u"F");
    const TreeItem a = add(u"a", f);
    add(u"b", f);
    // Gives F a checked descendant, so that the reset has to clear both counts and not just the
    // total.
    tree_.SetCheck(a, true);
    ASSERT_TRUE(tree_.Expand(f, ExpandCode::Expand));
    // Unlike a plain collapse this deletes the children, so F must be filled again before it can
    // be expanded.
    ASSERT_TRUE(tree_.Expand(f, ExpandCode::CollapseReset));
    EXPECT_FALSE(tree_.itemHasChildren(f));
    EXPECT_EQ(tree_.descendantCount(f), 0u);
    EXPECT_EQ(tree_.checkedDescendantCount(f), 0u);
    EXPECT_EQ(tree_.itemCount(), 1u);
}

TEST_F(TreeTest, CollapsingMovesTheSelectionUp) {
    const TreeItem f = add(u"F");
    const TreeItem g = add(u"G", f);
    const TreeItem h = add(u"h", g);
    tree_.Expand(f, ExpandCode::Expand);
    tree_.Expand(g, ExpandCode::Expand);
    tree_.selectItem(h);
    // The selected h lies two levels down. The selection goes to the item that was collapsed, not
    // to its parent G, which is hidden too.
    tree_.Expand(f, ExpandCode::Collapse);
    EXPECT_EQ(tree_.selectedItem(), f);
}

// --- mouse --------------------------------------------------------------------------------

TEST_F(TreeTest, LabelClickSendsItemClickedWithHitFour) {
    const TreeItem root = add(u"ROOT");
    const TreeItem f = add(u"F", root);
    // The value sent is the hit flag itself, and here the label is the sole part hit.
    tree_.leftButtonDown(f, kHitOnLabel);
    EXPECT_EQ(events_.eventsOf(Kind::ItemClicked),
              (std::vector<TreeEvent>{{Kind::ItemClicked, f, 4}}));
    EXPECT_EQ(tree_.selectedItem(), f);
    EXPECT_EQ(tree_.dropHighlightItem(), f);
    EXPECT_EQ(WM_TREE_ITEM_CLICKED, 1141u);
}

TEST_F(TreeTest, BoxButtonAndIconClicksSendNoItemClicked) {
    const TreeItem f = add(u"F");
    add(u"a", f);

    // a is checked along with f, but the single CheckboxClicked event below names only f. The
    // click on the box also selects the item and makes it hot.
    tree_.leftButtonDown(f, kHitOnStateIcon);
    EXPECT_TRUE(tree_.GetCheck(f));
    EXPECT_EQ(tree_.hotItem(), f);
    EXPECT_EQ(tree_.selectedItem(), f);

    tree_.leftButtonDown(f, kHitOnButton);
    EXPECT_TRUE(tree_.isExpanded(f));
    tree_.leftButtonDown(f, kHitOnIcon);
    // The label flag together with another one does not count as a label click, so the flags must
    // match exactly.
    tree_.leftButtonDown(f, kHitOnLabel | kHitOnIcon);
    // A click beside the items must not be reported either.
    tree_.leftButtonDown(kNoItem, kHitNowhere);

    EXPECT_TRUE(events_.eventsOf(Kind::ItemClicked).empty());
    EXPECT_EQ(events_.eventsOf(Kind::CheckboxClicked),
              (std::vector<TreeEvent>{{Kind::CheckboxClicked, f, 1}}));
    // The button is a user action: the tree asks before it expands.
    EXPECT_EQ(events_.eventsOf(Kind::ItemExpanding),
              (std::vector<TreeEvent>{{Kind::ItemExpanding, f, 2}}));
}

TEST_F(TreeTest, ReadOnlyIgnoresBoxClicksAndSpace) {
    const TreeItem a = add(u"a");
    tree_.setReadOnly(true);
    tree_.leftButtonDown(a, kHitOnStateIcon);
    EXPECT_FALSE(tree_.checkFlag(a));
    // The false return means that the key was not used, besides the flag staying unset.
    EXPECT_FALSE(tree_.keyChar(u' '));
    EXPECT_FALSE(tree_.checkFlag(a));
    EXPECT_TRUE(events_.eventsOf(Kind::CheckboxClicked).empty());
}

TEST_F(TreeTest, SpaceTogglesTheSelectedItem) {
    const TreeItem p = add(u"P");
    const TreeItem a = add(u"a", p);
    tree_.selectItem(p);
    // Space works on the selected item in the same way as its box: P is toggled and smart check
    // carries the state to a.
    EXPECT_TRUE(tree_.keyChar(u' '));
    EXPECT_TRUE(tree_.checkFlag(a));
    EXPECT_TRUE(tree_.GetCheck(p));
    EXPECT_TRUE(tree_.keyChar(u' '));
    EXPECT_FALSE(tree_.GetCheck(p));
    // Characters without a meaning here return false, which leaves them to the caller.
    EXPECT_FALSE(tree_.keyChar(u'x'));
}

TEST_F(TreeTest, DoubleClickFlipsTheRecordThenAsksThePageThenToggles) {
    const TreeItem f = add(u"F");
    add(u"a", f);
    tree_.doubleClick(f, kHitOnLabel);
    // The order matters to the page: when DoubleClicked arrives the record already says expanded,
    // but the tree has not opened yet. Only after the page answers 0 does the tree ask with
    // ItemExpanding and toggle.
    EXPECT_EQ(events_.events(), (std::vector<TreeEvent>{
                                    {Kind::ItemExpanded, f, 1},
                                    {Kind::DoubleClicked, f, 4},
                                    {Kind::ItemExpanding, f, 2},
                                }));
    EXPECT_TRUE(tree_.isExpanded(f));

    // A page that answers the double click keeps the tree as it is.
    events_.clear();
    // A nonzero answer to DoubleClicked stops the toggle. The record was flipped before the
    // question, so it now says collapsed while the item is still shown open.
    events_.answer = [](const TreeEvent& e) -> std::int64_t { return e.kind == Kind::DoubleClicked ? 1 : 0; };
    tree_.doubleClick(f, kHitOnLabel);
    EXPECT_TRUE(tree_.isExpanded(f));
    EXPECT_FALSE(tree_.recordExpanded(f));
    EXPECT_EQ(events_.eventsOf(Kind::ItemExpanding).size(), 0u);

    // A double click on a file only reaches the page.
    events_.clear();
    const TreeItem file = add(u"file");
    // Without children there is nothing to expand, so the record is not flipped and no
    // ItemExpanded is sent.
    tree_.doubleClick(file, kHitOnLabel);
    EXPECT_EQ(events_.events(), (std::vector<TreeEvent>{{Kind::DoubleClicked, file, 4}}));
}

TEST_F(TreeTest, TheClickHandlerCanReplaceAPlaceholder) {
    const TreeItem root = add(u"ROOT");
    const TreeItem f = add(u"F", root);
    add(u"..DUMY..", f);
    tree_.SetCheck(f, true);
    events_.answer = [&](const TreeEvent& e) -> std::int64_t {
        // The SetCheck calls below send events that come back into this handler, and this line
        // ends them at once.
        if (e.kind != Kind::ItemClicked) return 0;
        const TreeItem first = tree_.childItem(e.item);
        // An item with no children or with real ones is left alone, so a second click does not
        // fill it again.
        if (first == kNoItem || tree_.GetItemText(first) != u"..DUMY..") return 0;
        tree_.DeleteItem(first);
        // Must be read before the loop. After the deletion F still has its own flag, but the first
        // new child starts unchecked and would turn F unchecked.
        const bool state = tree_.GetCheck(e.item);
        // Each new child makes F incomplete for a moment, and checking it completes F again, so F
        // and ROOT end up checked.
        for (const char16_t* name : {u"a", u"b", u"c"}) tree_.SetCheck(add(name, e.item), state);
        return 0;
    };
    tree_.leftButtonDown(f, kHitOnLabel);
    ASSERT_EQ(tree_.children(f).size(), 3u);
    EXPECT_EQ(tree_.checkedDescendantCount(f), 3u);
    EXPECT_TRUE(tree_.GetCheck(f));
    EXPECT_TRUE(tree_.GetCheck(root));
    // F and its three new files.
    EXPECT_EQ(tree_.descendantCount(root), 4u);
}

TEST_F(TreeTest, RightClickOnlySelects) {
    const TreeItem a = add(u"a");
    tree_.rightButtonDown(a);
    EXPECT_EQ(tree_.selectedItem(), a);
    EXPECT_EQ(tree_.dropHighlightItem(), a);
    // Selecting is all a right click does: it sends no ItemClicked, and the check stays as it was.
    EXPECT_EQ(events_.events(), (std::vector<TreeEvent>{{Kind::SelectionChanged, a, 0}}));
}

// --- keyboard -----------------------------------------------------------------------------

TEST_F(TreeTest, KeypadStarExpandsTheWholeTreeIncludingLazilyFilledLevels) {
    const TreeItem root = add(u"ROOT");
    const TreeItem f = add(u"F", root);
    add(u"..DUMY..", f);
    const TreeItem g = add(u"G", root);
    const TreeItem g1 = add(u"G1", g);
    add(u"g1 file", g1);
    // Expanding F fills it with a folder that has its own placeholder, as the results page does.
    TreeItem filled = kNoItem;
    // Answers 0 each time, so it fills levels but never refuses one.
    events_.answer = [&](const TreeEvent& e) -> std::int64_t {
        if (e.kind != Kind::ItemExpanding) return 0;
        const TreeItem first = tree_.childItem(e.item);
        // G and G1 have real children and are left as they are.
        if (tree_.GetItemText(first) != u"..DUMY..") return 0;
        tree_.DeleteItem(first);
        // Expanding F produces a folder that has to be expanded in turn; that folder then takes
        // the other branch and gets a plain leaf.
        if (e.item == f) {
            filled = add(u"F1", f);
            add(u"..DUMY..", filled);
        } else {
            add(u"leaf", e.item);
        }
        return 0;
    };
    tree_.selectItem(root);
    // The walk has to read the children after each level has been filled. A list of items taken at
    // the start would miss F1, which does not exist yet.
    EXPECT_TRUE(tree_.keyDown(TreeKey::KeypadMultiply));
    // Fails first if F was never filled, since the loop below would otherwise look at no item.
    ASSERT_NE(filled, kNoItem);
    for (const TreeItem item : {root, f, g, g1, filled}) EXPECT_TRUE(tree_.isExpanded(item)) << item;
    EXPECT_EQ(tree_.GetItemText(tree_.childItem(filled)), u"leaf");
}

TEST_F(TreeTest, ArrowsExpandCollapseAndWalkTheVisibleItems) {
    const TreeItem root = add(u"ROOT");
    const TreeItem f = add(u"F", root);
    const TreeItem a = add(u"a", f);
    // G stays collapsed, so its child must be skipped when the selection moves down.
    const TreeItem g = add(u"G", root);
    add(u"hidden", g);
    tree_.Expand(root, ExpandCode::Expand);
    tree_.selectItem(f);

    EXPECT_TRUE(tree_.keyDown(TreeKey::Right));  // expands F
    EXPECT_TRUE(tree_.isExpanded(f));
    EXPECT_TRUE(tree_.keyDown(TreeKey::Down));
    EXPECT_EQ(tree_.selectedItem(), a);
    // a is the last child of F, so the step goes up to F's next sibling.
    EXPECT_TRUE(tree_.keyDown(TreeKey::Down));
    EXPECT_EQ(tree_.selectedItem(), g);           // G's child is hidden
    EXPECT_TRUE(tree_.keyDown(TreeKey::Down));    // nothing below: passed on, stays
    EXPECT_EQ(tree_.selectedItem(), g);
    EXPECT_TRUE(tree_.keyDown(TreeKey::Up));
    EXPECT_EQ(tree_.selectedItem(), a);
    // Left has two meanings: on an item that is not open it selects the parent, and on an open one
    // it collapses it. That is why it is pressed twice here.
    EXPECT_TRUE(tree_.keyDown(TreeKey::Left));    // a leaf: up to its parent
    EXPECT_EQ(tree_.selectedItem(), f);
    EXPECT_TRUE(tree_.keyDown(TreeKey::Left));    // collapses F
    EXPECT_FALSE(tree_.isExpanded(f));
    EXPECT_TRUE(tree_.keyDown(TreeKey::KeypadPlus));
    EXPECT_TRUE(tree_.isExpanded(f));
    EXPECT_TRUE(tree_.keyDown(TreeKey::KeypadMinus));
    EXPECT_FALSE(tree_.isExpanded(f));
    EXPECT_FALSE(tree_.keyDown(TreeKey::Other));
    // Keys the model passes on reach the page.
    EXPECT_EQ(events_.eventsOf(Kind::KeyDown).size(), 3u);
}

// --- tooltips -----------------------------------------------------------------------------

TEST_F(TreeTest, TooltipShowsTheFirst78CharactersOfACutOffLabel) {
    const std::u16string longName(100, u'n');
    const TreeItem a = add(longName);
    // A label that fits needs no tooltip, and the observer is not asked about it.
    EXPECT_EQ(tree_.tooltipText(a, false), std::nullopt);
    EXPECT_EQ(tree_.tooltipText(a, true), std::u16string(78, u'n'));
    // A nonzero answer to DisplayTooltip suppresses the tooltip.
    events_.answer = [](const TreeEvent& e) -> std::int64_t { return e.kind == Kind::DisplayTooltip ? 1 : 0; };
    EXPECT_EQ(tree_.tooltipText(a, true), std::nullopt);
    tree_.tooltipsReady();
    EXPECT_EQ(events_.eventsOf(Kind::InitTooltip), (std::vector<TreeEvent>{{Kind::InitTooltip, kNoItem, 0}}));
    // Three texts were requested, but only the two for a cut-off label were announced.
    EXPECT_EQ(events_.eventsOf(Kind::DisplayTooltip).size(), 2u);
}

// --- change notices for the view ----------------------------------------------------------

class RecordingListener final : public TreeChangeListener {
public:
    // Called before the tree changes, so the row is the place the new item will take: b is logged
    // as row 1 while a is still the only child.
    void beforeInsert(TreeItem parent, std::size_t row) override {
        log.push_back("insert " + std::to_string(parent) + ":" + std::to_string(row));
    }
    // Also called before the change, while the item still exists under its row, so a view can
    // still look it up.
    void beforeRemove(TreeItem parent, std::size_t row, TreeItem item) override {
        log.push_back("remove " + std::to_string(parent) + ":" + std::to_string(row) + " #" + std::to_string(item));
    }
    // Stands for the removal of everything; no single rows are reported with it.
    void beforeReset() override { log.push_back("reset"); }
    std::vector<std::string> log;
};

TEST_F(TreeTest, TheViewHearsRowsComeAndGo) {
    RecordingListener listener;
    tree_.setChangeListener(&listener);
    const TreeItem p = add(u"P");
    const TreeItem a = add(u"a", p);
    add(u"b", p);
    tree_.DeleteItem(a);
    tree_.DeleteAllItems();
    // Ids are handed out by the tree, so the expected log is built from the real ones. The parent
    // 0 in the first entry is the top level.
    const std::string pid = std::to_string(p);
    EXPECT_EQ(listener.log, (std::vector<std::string>{"insert 0:0", "insert " + pid + ":0",
                                                      "insert " + pid + ":1",
                                                      "remove " + pid + ":0 #" + std::to_string(a),
                                                      "reset"}));
    // The listener is local and is destroyed at the end of this test, before the fixture's tree,
    // which must not keep a pointer to it.
    tree_.setChangeListener(nullptr);
}

}  // namespace
}  // namespace dh::controls
