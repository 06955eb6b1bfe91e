// ResultsTree: placeholders, level fills, red marking, check inheritance and the file list,
// on a small file system built in code.
#include "wizard/results/results_tree.h"

#include <gtest/gtest.h>

#include "fake_results_adapter.h"

namespace dh::wizard::results {
namespace {

using controls::TreeItem;
using testing::FakeResultsAdapter;

constexpr int kFolderIcon = controls::ExtensionIconTable::kFolderIcon;

// The tree as a scan leaves it: the root item and the root folder's first level.
struct Browsing {
    // The observer and the adapter are connected before the first item is inserted. The loop
    // follows the sibling chain of record 1, the root folder, until 0 and has no guard against
    // loops, so a test must keep that chain finite.
    explicit Browsing(FakeResultsAdapter& fake) : adapter{fake} {
        tree.Initialize(true, false);
        tree.setSmartCheck(true);
        tree.setObserver(&results);
        results.setAdapter(&adapter);
        root = tree.InsertItem(u"ROOT", kFolderIcon, kFolderIcon, controls::kTreeTop);
        for (std::uint64_t c = adapter.records[1].firstChild; c != 0; c = adapter.records[c].nextSibling) {
            const auto& r = adapter.records[c];
            const int image = r.isFolder ? kFolderIcon : icons.GetFileIconIndex(r.name);
            const TreeItem item = tree.InsertItem(r.name, image, image, root);
            // The item data is the record number; it links a tree item to its entry. The root item
            // gets none.
            tree.setItemData(item, c);
        }
    }
    // Top-level items keep the order in which the fake received them. With Volume, 0 is Docs, 1 is
    // Empty and 2 is a.txt; at() throws when the index is too large.
    TreeItem top(std::size_t i) const { return tree.children(root).at(i); }
    std::vector<std::u16string> texts(TreeItem parent) const {
        std::vector<std::u16string> out;
        for (TreeItem c : tree.children(parent)) out.push_back(tree.GetItemText(c));
        return out;
    }
    std::vector<std::string> listNames() const {
        std::vector<std::string> out;
        for (const auto& r : list.rows()) out.push_back(r.columns[0]);
        return out;
    }

    // Held by reference, so the fake has to outlive this object. The tests therefore declare the
    // Volume or the fake first.
    FakeResultsAdapter& adapter;
    controls::CXHtmlTree tree;
    FileList list;
    controls::ExtensionIconTable icons;
    // Works on the three objects above, so it has to be declared after them.
    ResultsTree results{tree, list, icons};
    TreeItem root = controls::kNoItem;
};

// Docs: three files and a subfolder with one file; Empty: no children; a.txt at the top.
struct Volume {
    Volume() : Volume(testing::ntfsLikeRules()) {}
    // The order of these calls fixes both the order of siblings and the positions the tests index
    // by. A new entry in the middle would shift expectations such as children(...).at(1) for Sub.
    explicit Volume(ResultsRules rules) : fake{rules} {
        docs = fake.folder(1, u"Docs");
        f1 = fake.file(docs, u"one.txt", "1", /*deleted=*/true);
        // Sub is deleted and still has a child, so it serves both the red marking and the
        // placeholder tests.
        sub = fake.folder(docs, u"Sub", /*deleted=*/true);
        fake.file(sub, u"inner.jpg");
        f2 = fake.file(docs, u"two.pdf", "22");
        f3 = fake.file(docs, u"three", "333");
        empty = fake.folder(1, u"Empty");
        topFile = fake.file(1, u"a.txt");
    }
    FakeResultsAdapter fake;
    std::uint64_t docs, f1, sub, f2, f3, empty, topFile;
};

TEST(ResultsTree, PlaceholdersGoToFirstLevelFoldersWithChildrenOnly) {
    Volume v;
    Browsing b{v.fake};
    b.results.AddExpandPlaceholders();
    EXPECT_EQ(b.texts(b.top(0)), std::vector<std::u16string>{u"..DUMY.."});
    EXPECT_EQ(b.tree.itemImage(b.tree.childItem(b.top(0))), 1);
    // A placeholder carries no record number, which sets it apart from the items made for real
    // entries.
    EXPECT_EQ(b.tree.itemData(b.tree.childItem(b.top(0))), std::nullopt);
    EXPECT_TRUE(b.texts(b.top(1)).empty()) << "Empty has no children";
    EXPECT_TRUE(b.texts(b.top(2)).empty()) << "a file";
    b.results.AddExpandPlaceholders();  // a second run adds no second placeholder
    EXPECT_EQ(b.texts(b.top(0)).size(), 1u);
}

TEST(ResultsTree, ItemWithIconZeroGetsNoPlaceholder) {
    Volume v;
    Browsing b{v.fake};
    // The record is still a folder with children; just the icon changes. That the placeholder is
    // then missing shows that the icon is consulted and not the record alone.
    b.tree.setItemImage(b.top(0), 0, 0);
    b.results.AddExpandPlaceholders();
    EXPECT_TRUE(b.texts(b.top(0)).empty());
}

TEST(ResultsTree, LabelClickFillsOnceAndListsTheFiles) {
    Volume v;
    Browsing b{v.fake};
    b.results.AddExpandPlaceholders();
    b.tree.leftButtonDown(b.top(0), controls::kHitOnLabel);
    const std::vector<std::u16string> expected{u"one.txt", u"Sub", u"two.pdf", u"three"};
    // The placeholder is gone and the real children stand in the order of the sibling chain,
    // folders and files mixed.
    EXPECT_EQ(b.texts(b.top(0)), expected);
    const TreeItem sub = b.tree.children(b.top(0)).at(1);
    EXPECT_EQ(b.texts(sub), std::vector<std::u16string>{u"..DUMY.."});
    EXPECT_EQ(b.tree.itemImage(sub), kFolderIcon);
    EXPECT_EQ(b.tree.itemImage(b.tree.children(b.top(0)).at(0)), 70) << ".txt icon";
    ASSERT_EQ(b.listNames(), (std::vector<std::string>{"one.txt", "two.pdf", "three"}));
    const FileListEntry& row1 = b.list.row(1);
    // The texts come from the fake: the size is the length of the content "22", hence "2 Bytes".
    const std::array<std::string, 6> cols{"two.pdf", "c6", "a6", "m6", "2 Bytes", "-A"};
    EXPECT_EQ(row1.columns, cols);
    // Each list row points back to its tree item. Sub is in the tree but not in the list, so row 1
    // belongs to child 2.
    EXPECT_EQ(row1.data, b.tree.children(b.top(0)).at(2));
    EXPECT_FALSE(b.results.searchResultsShown);

    // The second click rebuilds the list without touching the tree, so the item count stays while
    // the three names are listed again and not doubled.
    const std::size_t items = b.tree.itemCount();
    b.tree.leftButtonDown(b.top(0), controls::kHitOnLabel);
    EXPECT_EQ(b.tree.itemCount(), items) << "a filled level is not filled again";
    EXPECT_EQ(b.listNames(), (std::vector<std::string>{"one.txt", "two.pdf", "three"}));
}

TEST(ResultsTree, LabelClickMarksDeletedChildrenRedAndExpansionDoesNot) {
    // Both ways fill the same four children, so the colour is the one thing that may differ.
    // one.txt and Sub are deleted, two.pdf is not.
    for (const bool byClick : {true, false}) {
        Volume v;
        Browsing b{v.fake};
        b.results.AddExpandPlaceholders();
        if (byClick) b.tree.leftButtonDown(b.top(0), controls::kHitOnLabel);
        else b.tree.Expand(b.top(0), controls::ExpandCode::Expand);
        const auto& kids = b.tree.children(b.top(0));
        ASSERT_EQ(kids.size(), 4u);
        const controls::TextColor red = controls::kDeletedEntryColor;
        EXPECT_EQ(b.tree.itemTextColor(kids[0]), byClick ? red : controls::TextColor{});
        EXPECT_EQ(b.tree.itemTextColor(kids[1]), byClick ? red : controls::TextColor{});
        EXPECT_EQ(b.tree.itemTextColor(kids[2]), controls::TextColor{});
    }
}

TEST(ResultsTree, FolderWithoutChildrenLeavesTheListAsItWas) {
    Volume v;
    Browsing b{v.fake};
    b.tree.leftButtonDown(b.top(2), controls::kHitOnLabel);  // a.txt
    // Clicking a file lists that file alone. The row has to be there first, or the unchanged list
    // after the click on Empty would prove nothing.
    ASSERT_EQ(b.listNames(), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(b.list.row(0).data, b.top(2)) << "the file's own item";
    b.tree.leftButtonDown(b.top(1), controls::kHitOnLabel);  // Empty
    EXPECT_EQ(b.listNames(), std::vector<std::string>{"a.txt"});
}

TEST(ResultsTree, RootPlaceholderAndUnknownItemsDoNothing) {
    Volume v;
    Browsing b{v.fake};
    b.results.AddExpandPlaceholders();
    // A marker row: any call below that cleared or filled the list would remove it or add to it.
    b.list.append(FileListEntry{.columns = {"kept"}});
    b.results.FillListFromTreeItem(b.root);
    b.results.FillListFromTreeItem(b.tree.childItem(b.top(0)));
    b.results.FillListFromTreeItem(controls::kNoItem);
    // A number that this small tree has not handed out as an item.
    b.results.FillListFromTreeItem(9999);
    EXPECT_EQ(b.listNames(), std::vector<std::string>{"kept"});
}

// One row of the parameter table. The flags pick the rules for the volume and the expected outcome
// for the list.
struct ExpansionCase {
    const char* name;
    bool fatLike;
    bool listEmptied;
};
class ResultsTreeExpansion : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(ResultsTreeExpansion, EmptiesTheListOnlyWhereTheRulesSay) {
    Volume v{GetParam().fatLike ? testing::fatLikeRules() : testing::ntfsLikeRules()};
    Browsing b{v.fake};
    b.results.AddExpandPlaceholders();
    b.tree.leftButtonDown(b.top(0), controls::kHitOnLabel);
    // The list must hold rows before the expansion, otherwise an emptied list and an untouched one
    // would look alike.
    ASSERT_EQ(b.list.size(), 3u);
    b.tree.Expand(b.top(0), controls::ExpandCode::Collapse);
    b.tree.Expand(b.top(0), controls::ExpandCode::Expand);
    // Calls the handler directly as well, so the check does not hinge on the control reporting an
    // expansion of a level that is already filled.
    b.results.OnTreeItemExpanding(b.top(0));
    EXPECT_EQ(b.list.size(), GetParam().listEmptied ? 0u : 3u);
}

// The last argument names the test cases after the struct's name field, so those names have to be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Rules, ResultsTreeExpansion,
                         ::testing::Values(ExpansionCase{"NtfsLike", false, false},
                                           ExpansionCase{"FatLike", true, true}),
                         [](const auto& p) { return std::string{p.param.name}; });

TEST(ResultsTree, ExpansionStopsAtTheFirstNamelessChildLabelClickDoesNot) {
    for (const bool byClick : {false, true}) {
        FakeResultsAdapter fake;
        const auto f = fake.folder(1, u"F");
        fake.file(f, u"first");
        fake.file(f, u"second");
        // The third of four children has no name. A click adds it with an empty text and goes on
        // to "fourth"; an expansion ends there and leaves two items.
        fake.add(f, {.name = u"", .hasName = false});
        fake.file(f, u"fourth");
        Browsing b{fake};
        b.results.AddExpandPlaceholders();
        if (byClick) b.tree.leftButtonDown(b.top(0), controls::kHitOnLabel);
        else b.tree.Expand(b.top(0), controls::ExpandCode::Expand);
        const std::vector<std::u16string> expected =
            byClick ? std::vector<std::u16string>{u"first", u"second", u"", u"fourth"}
                    : std::vector<std::u16string>{u"first", u"second"};
        EXPECT_EQ(b.texts(b.top(0)), expected) << (byClick ? "click" : "expansion");
    }
}

TEST(ResultsTree, NewChildrenTakeTheFolderCheckOnNtfsOnly) {
    struct Case { bool ntfsLike; bool folderChecked; bool childExpected; };
    // The third value is the expected check: with NTFS-like rules it follows the folder, with
    // FAT-like rules it stays off even under a checked folder.
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        Volume v{c.ntfsLike ? testing::ntfsLikeRules() : testing::fatLikeRules()};
        Browsing b{v.fake};
        b.results.AddExpandPlaceholders();
        // Checked before the click, while the real children do not exist yet, so their flags have
        // to come from the filling step.
        b.tree.SetCheck(b.top(0), c.folderChecked);
        b.tree.leftButtonDown(b.top(0), controls::kHitOnLabel);
        for (TreeItem child : b.tree.children(b.top(0)))
            EXPECT_EQ(b.tree.checkFlag(child), c.childExpected)
                << "ntfs " << c.ntfsLike << " checked " << c.folderChecked;
    }
}

TEST(ResultsTree, ListCheckClickChecksTheTreeItemUnlessSearchRowsShow) {
    Volume v;
    Browsing b{v.fake};
    b.results.AddExpandPlaceholders();
    b.tree.leftButtonDown(b.top(0), controls::kHitOnLabel);
    const TreeItem two = b.list.row(1).data;
    b.results.OnListClick(1, /*onCheckBox=*/false);
    EXPECT_FALSE(b.tree.checkFlag(two)) << "a click beside the box";
    // A click on the box switches the state of the tree item and the row together; the same click
    // again switches it back.
    b.results.OnListClick(1, true);
    EXPECT_TRUE(b.tree.checkFlag(two));
    EXPECT_TRUE(b.list.row(1).checked);
    b.results.OnListClick(1, true);
    EXPECT_FALSE(b.tree.checkFlag(two));

    // In this state the row's data is a record number. Used as a tree item it could check an
    // unrelated entry, so the handler has to leave the tree alone.
    b.results.searchResultsShown = true;
    b.results.OnListClick(1, true);
    EXPECT_FALSE(b.tree.checkFlag(two)) << "search rows carry record keys, not items";
    // The list has three rows, so 7 is out of range and the call has to return without touching
    // anything.
    b.results.OnListClick(7, true);  // no such row
}

TEST(ResultsTree, DoubleClickListsNonFolderItemsWithoutRowTexts) {
    Volume v;
    Browsing b{v.fake};
    b.results.AddExpandPlaceholders();
    b.tree.doubleClick(b.top(0), controls::kHitOnLabel);  // lists Sub too (no row texts)
    ASSERT_EQ(b.listNames(), (std::vector<std::string>{"one.txt", "two.pdf", "three"}));
    // double click lists items whose icon is not the folder icon, so Sub is left out
    b.results.OnListClick(0, true);
    EXPECT_TRUE(b.tree.checkFlag(b.list.row(0).data));
    EXPECT_EQ(b.list.row(0).columns[1], "") << "double-click rows have no row texts";
}

TEST(ResultsTree, DoubleClickOnFolderFillsChildrenLevelsToo) {
    Volume v;
    Browsing b{v.fake};
    b.results.AddExpandPlaceholders();
    b.tree.doubleClick(b.top(0), controls::kHitOnLabel);
    // After a label click Sub would still hold its placeholder. The double click goes one level
    // further and fills Sub too, yet leaves it collapsed.
    const TreeItem sub = b.tree.children(b.top(0)).at(1);
    EXPECT_EQ(b.texts(sub), std::vector<std::u16string>{u"inner.jpg"})
        << "the placeholder child was opened and closed, which filled it";
    EXPECT_FALSE(b.tree.isExpanded(sub));
}

TEST(ResultsTree, DoubleClickOnFatFolderWithPlaceholderDoesNotFillIt) {
    Volume v{testing::fatLikeRules()};
    Browsing b{v.fake};
    b.results.AddExpandPlaceholders();
    // The handler is called directly, bypassing the control. Under these rules the level is not
    // filled, so the placeholder stays, and it is listed like a file because its icon is not the
    // folder icon.
    EXPECT_EQ(b.results.OnTreeDoubleClick(b.top(0)), DoubleClickAction::FolderFilled);
    EXPECT_EQ(b.texts(b.top(0)), std::vector<std::u16string>{u"..DUMY.."});
    EXPECT_EQ(b.listNames(), std::vector<std::string>{"..DUMY.."});
}

TEST(ResultsTree, DoubleClickOnFileAsksThePageToSaveIt) {
    Volume v;
    Browsing b{v.fake};
    std::vector<EntryKey> asked;
    // Records the key handed to the page, which is the record number of the file. Nothing is saved
    // by ResultsTree itself in this test.
    b.results.onFileDoubleClicked = [&](TreeItem, EntryKey key) { asked.push_back(key); };
    b.tree.doubleClick(b.top(2), controls::kHitOnLabel);
    EXPECT_EQ(asked, std::vector<EntryKey>{v.topFile});
    // The root item is neither filled nor saved.
    EXPECT_EQ(b.results.OnTreeDoubleClick(b.root), DoubleClickAction::Nothing);
}

TEST(ResultsTree, LoopingSiblingChainEndsTheLevel) {
    FakeResultsAdapter fake;
    const auto f = fake.folder(1, u"F");
    const auto a = fake.file(f, u"a");
    const auto c = fake.file(f, u"c");
    // Both loops lie below the top level. The chain from F to G still ends, which the constructor
    // of Browsing needs.
    fake.records[c].nextSibling = a;  // c -> a -> c -> ...
    const auto g = fake.folder(1, u"G");
    fake.records[g].firstChild = g;  // a folder that is its own child
    Browsing b{fake};
    b.results.AddExpandPlaceholders();
    b.tree.leftButtonDown(b.top(0), controls::kHitOnLabel);
    // The chain runs a, c, a: the level stops at the first repeated record, so each name appears
    // once.
    EXPECT_EQ(b.texts(b.top(0)), (std::vector<std::u16string>{u"a", u"c"}));
    b.tree.leftButtonDown(b.top(1), controls::kHitOnLabel);
    EXPECT_EQ(b.texts(b.top(1)), std::vector<std::u16string>{u"G"});
    // G's only child item is G again; opening it once more stops after one level per click
    const TreeItem inner = b.tree.childItem(b.top(1));
    b.tree.leftButtonDown(inner, controls::kHitOnLabel);
    EXPECT_EQ(b.texts(inner), std::vector<std::u16string>{u"G"});
}

}  // namespace
}  // namespace dh::wizard::results
