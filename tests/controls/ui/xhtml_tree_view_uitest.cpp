// The tree view over the tree model, driven with the mouse and keys as a user does: what a
// click on the label, the box and the expand button sends, double click, the keys, the
// tooltip of a cut-off label, the check images and red text.
#include "controls/ui/xhtml_tree_view.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include "controls/ui/desktop_file_icons.h"

namespace dh::controls::ui {
namespace {

using controls::TreeEvent;
using controls::TreeEventKind;
using controls::TreeItem;

// Puts a real view over the tree model, sends mouse, key and help events to it, and compares the
// model's state, the recorded events and the drawn pixels. An event travels from the view into the
// model, which changes its items and notifies the observer; the view then follows the model. SetUp
// builds ROOT with Documents (a.txt, b.jpg), Pictures and one very long label, and leaves
// Documents collapsed. Item positions come from the view's own layout, so they must be asked for
// after the layout has changed.
class TreeViewTest : public ::testing::Test {
protected:
    controls::CXHtmlTree tree;
    controls::RecordingTreeObserver observer;
    DesktopFileIcons icons;
    // Declared after the tree, so it is destroyed first and never outlives the model it shows.
    std::unique_ptr<CXHtmlTreeView> view;
    TreeItem root = 0, folder = 0, a = 0, b = 0, other = 0, longItem = 0;

    void SetUp() override {
        // Initialize() switches smart check off again, so it has to come before the setters.
        tree.Initialize(true, true);
        tree.setSmartCheck(true);
        tree.setUseImages(true);
        tree.setObserver(&observer);
        view = std::make_unique<CXHtmlTreeView>(tree);
        view->setIconSource(icons.GetSystemImageList());
        const int folderIcon = icons.GetFolderIconIndex();
        root = tree.InsertItem(u"ROOT", folderIcon, folderIcon);
        folder = tree.InsertItem(u"Documents", folderIcon, folderIcon, root);
        a = tree.InsertItem(u"a.txt", icons.GetFileIconIndex(u"a.txt"), icons.GetFileIconIndex(u"a.txt"), folder);
        b = tree.InsertItem(u"b.jpg", icons.GetFileIconIndex(u"b.jpg"), icons.GetFileIconIndex(u"b.jpg"), folder);
        other = tree.InsertItem(u"Pictures", folderIcon, folderIcon, root);
        // 120 + 8 = 128 characters, too wide for the 260-pixel view and longer than the 78
        // characters a tooltip shows.
        longItem = tree.InsertItem(std::u16string(120, u'x') + u"-the-end", 0, 0, root);
        view->resize(260, 220);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Opens the first level only: a and b stay hidden until a test expands their folder.
        tree.Expand(root, controls::ExpandCode::Expand);
        // Drops what the set-up itself sent, so that a test can compare the complete list of
        // events of a kind.
        observer.clear();
    }

    // The rectangles are in viewport coordinates. A label that is not on screen comes back null.
    CXHtmlTreeView::ItemParts parts(TreeItem item) { return view->partsOf(item); }
    // Mouse events go to the viewport, whose coordinates the rectangles use; keys go to the view
    // itself.
    void clickAt(QPoint p) { QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, p); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(view.get(), k, m); }
    std::vector<TreeEvent> events(TreeEventKind kind) { return observer.eventsOf(kind); }
};

// The value 4 is the label hit flag. The click also selects the folder and highlights it as a drop
// target, but leaves its check alone.
TEST_F(TreeViewTest, ALabelClickSendsTheItemClickedEventWithTheLabelFlag) {
    clickAt(parts(folder).label.center());
    EXPECT_EQ(events(TreeEventKind::ItemClicked), (std::vector<TreeEvent>{{TreeEventKind::ItemClicked, folder, 4}}));
    EXPECT_EQ(tree.selectedItem(), folder);
    EXPECT_EQ(tree.dropHighlightItem(), folder);
    EXPECT_FALSE(tree.GetCheck(folder));
}

TEST_F(TreeViewTest, ABoxClickTogglesTheCheckAndSendsNoItemClicked) {
    clickAt(parts(folder).state.center());
    EXPECT_TRUE(tree.GetCheck(folder));
    EXPECT_TRUE(tree.GetCheck(a));
    EXPECT_TRUE(tree.GetCheck(b));
    // ROOT now holds 3 checked of its 5 descendants.
    EXPECT_EQ(tree.stateImageIndex(root), 3);
    EXPECT_EQ(tree.stateImageIndex(folder), 2 + 8);  // checked, hot
    EXPECT_TRUE(events(TreeEventKind::ItemClicked).empty());
    // One event for the folder that was clicked; the two files that changed with it send none of
    // their own.
    EXPECT_EQ(events(TreeEventKind::CheckboxClicked), (std::vector<TreeEvent>{{TreeEventKind::CheckboxClicked, folder, 1}}));
    // Leaving the box ends the hot form.
    QTest::mouseMove(view->viewport(), parts(other).label.center());
    EXPECT_EQ(tree.stateImageIndex(folder), 2);

    // The second click clears the folder and both files, so ROOT goes from 3 of 5 checked to 0 of
    // 5 and shows image 1.
    clickAt(parts(folder).state.center());
    EXPECT_FALSE(tree.GetCheck(a));
    EXPECT_EQ(tree.stateImageIndex(root), 1);
}

TEST_F(TreeViewTest, TheExpandButtonExpandsAndSendsNeitherClickEvent) {
    ASSERT_FALSE(tree.isExpanded(folder));
    clickAt(parts(folder).button.center());
    EXPECT_TRUE(tree.isExpanded(folder));
    // The model and the view each keep an expanded state, so both are checked after the click.
    EXPECT_TRUE(view->isExpanded(view->itemModel().indexOf(folder)));
    EXPECT_TRUE(events(TreeEventKind::ItemClicked).empty());
    EXPECT_TRUE(events(TreeEventKind::CheckboxClicked).empty());
    EXPECT_FALSE(tree.GetCheck(folder));
    clickAt(parts(folder).button.center());
    EXPECT_FALSE(view->isExpanded(view->itemModel().indexOf(folder)));
}

TEST_F(TreeViewTest, ADoubleClickOnAFolderTogglesItAndTellsThePage) {
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, parts(folder).label.center());
    EXPECT_TRUE(tree.isExpanded(folder));
    // Exactly one event with value 1: the toggle that follows the double click does not report the
    // expansion a second time.
    EXPECT_EQ(events(TreeEventKind::ItemExpanded), (std::vector<TreeEvent>{{TreeEventKind::ItemExpanded, folder, 1}}));
    ASSERT_EQ(events(TreeEventKind::DoubleClicked).size(), 1u);
    EXPECT_EQ(events(TreeEventKind::DoubleClicked)[0].item, folder);
}

TEST_F(TreeViewTest, KeysMoveCheckAndExpand) {
    clickAt(parts(root).label.center());
    key(Qt::Key_Down);
    EXPECT_EQ(tree.selectedItem(), folder);
    key(Qt::Key_Right);
    EXPECT_TRUE(tree.isExpanded(folder));
    key(Qt::Key_Down);
    EXPECT_EQ(tree.selectedItem(), a);
    key(Qt::Key_Space);
    EXPECT_TRUE(tree.GetCheck(a));
    // One of the folder's two files is checked, so its image is the partly checked one.
    EXPECT_EQ(tree.stateImageIndex(folder), 3);
    key(Qt::Key_Up);
    EXPECT_EQ(tree.selectedItem(), folder);
    key(Qt::Key_Left);
    EXPECT_FALSE(tree.isExpanded(folder));
    // '+' and '-' act only from the keypad.
    key(Qt::Key_Plus);
    EXPECT_FALSE(tree.isExpanded(folder));
    key(Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_TRUE(tree.isExpanded(folder));
    key(Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_FALSE(tree.isExpanded(folder));

    // The partly checked folder counts as unchecked, so Space would normally check it; in
    // read-only mode it must stay as it is.
    tree.setReadOnly(true);
    key(Qt::Key_Space);
    EXPECT_FALSE(tree.GetCheck(folder));
}

TEST_F(TreeViewTest, KeypadStarOnTheRootExpandsTheWholeTree) {
    // ROOT starts collapsed, so the star key has to open two levels before b can be on screen.
    tree.Expand(root, controls::ExpandCode::Collapse);
    clickAt(parts(root).label.center());
    key(Qt::Key_Asterisk, Qt::KeypadModifier);
    for (const TreeItem item : {root, folder}) EXPECT_TRUE(view->isExpanded(view->itemModel().indexOf(item))) << item;
    EXPECT_FALSE(parts(b).label.isNull());  // b is on screen
}

TEST_F(TreeViewTest, ACutOffLabelShowsItsTextAsATooltip) {
    const QPoint onLong = parts(longItem).label.topLeft() + QPoint(40, 4);
    ASSERT_TRUE(view->labelCutOff(longItem));
    QHelpEvent tip(QEvent::ToolTip, onLong, view->viewport()->mapToGlobal(onLong));
    QApplication::sendEvent(view->viewport(), &tip);
    EXPECT_TRUE(QToolTip::isVisible());
    // The first 78 characters, in lines no wider than three quarters of the tree.
    const QStringList lines = QToolTip::text().split('\n');
    EXPECT_GT(lines.size(), 1);
    EXPECT_EQ(lines.join(QString{}), QString(78, 'x'));
    const QFontMetrics metrics{QToolTip::font()};
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), 260 * 3 / 4) << line.toStdString();
    EXPECT_EQ(events(TreeEventKind::DisplayTooltip).size(), 1u);

    QToolTip::hideText();
    ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
    const QPoint onShort = parts(other).label.center();
    ASSERT_FALSE(view->labelCutOff(other));
    QHelpEvent none(QEvent::ToolTip, onShort, view->viewport()->mapToGlobal(onShort));
    QApplication::sendEvent(view->viewport(), &none);
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST(TreeViewTooltip, IsAtMostThreeQuartersOfTheTreeOrHalfANarrowWindow) {
    struct Case {
        int tree, window, expected;
    };
    for (const Case c : {Case{400, 800, 300}, Case{200, 200, 150}, Case{180, 199, 99}, Case{100, 150, 75}, Case{0, 0, 0}})
        EXPECT_EQ(CXHtmlTreeView::tooltipMaxWidth(c.tree, c.window), c.expected) << c.tree << " in " << c.window;
}

TEST(TreeViewTooltip, WrappingKeepsEveryCharacterAndEachLineFits) {
    const QFontMetrics metrics{QApplication::font()};
    struct Case {
        QString text;
        int maxWidth;
    };
    const QString wide = QString(78, 'W');
    const QString pairs = QString::fromUtf16(u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600");
    for (const Case& c : {Case{wide, 60}, Case{wide, 1}, Case{QStringLiteral("short"), 500}, Case{pairs, 20}, Case{{}, 50}}) {
        const QString wrapped = CXHtmlTreeView::wrapToWidth(c.text, metrics, c.maxWidth);
        const QStringList lines = wrapped.split('\n');
        EXPECT_EQ(lines.join(QString{}), c.text);
        for (const QString& line : lines) {
            // A line holds at least one whole character, however narrow the limit.
            if (line.size() > 1 && !(line.size() == 2 && line[0].isHighSurrogate()))
                EXPECT_LE(metrics.horizontalAdvance(line), c.maxWidth) << line.toStdString();
            if (!line.isEmpty()) EXPECT_FALSE(line[0].isLowSurrogate()) << "a pair was split";
        }
    }
    EXPECT_EQ(CXHtmlTreeView::wrapToWidth(QStringLiteral("short"), metrics, 500), "short");
}

// PgUp and PgDn go to the first and last item wholly shown, then a page further; Home and End
// to the first and last item shown.
TEST(TreeViewPaging, PageKeysHomeAndEndMoveTheSelectionAsTheNativeTree) {
    controls::CXHtmlTree tree;
    tree.Initialize(true, true);
    CXHtmlTreeView view{tree};
    const TreeItem root = tree.InsertItem(u"ROOT", 0, 0);
    std::vector<TreeItem> rows{root};
    for (int i = 0; i < 60; ++i) rows.push_back(tree.InsertItem(QString("file%1.txt").arg(i).toStdU16String(), 0, 0, root));
    view.resize(220, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    tree.Expand(root, controls::ExpandCode::Expand);
    tree.selectItem(root);
    view.setFocus();
    const auto whollyShown = [&](TreeItem item) {
        const QRect r = view.visualRect(view.itemModel().indexOf(item));
        return r.top() >= 0 && r.bottom() < view.viewport()->height();
    };
    const auto position = [&](TreeItem item) { return std::find(rows.begin(), rows.end(), item) - rows.begin(); };

    QTest::keyClick(&view, Qt::Key_PageDown);
    const TreeItem firstPage = tree.selectedItem();
    ASSERT_NE(firstPage, root);
    EXPECT_TRUE(whollyShown(firstPage));
    EXPECT_FALSE(whollyShown(tree.nextVisibleItem(firstPage))) << "the last item wholly shown";
    QTest::keyClick(&view, Qt::Key_PageDown);
    const TreeItem secondPage = tree.selectedItem();
    EXPECT_GT(position(secondPage), position(firstPage));
    EXPECT_TRUE(whollyShown(secondPage));
    EXPECT_FALSE(whollyShown(tree.nextVisibleItem(secondPage)));

    QTest::keyClick(&view, Qt::Key_PageUp);
    const TreeItem up = tree.selectedItem();
    EXPECT_LT(position(up), position(secondPage));
    EXPECT_TRUE(whollyShown(up));
    EXPECT_FALSE(whollyShown(tree.previousVisibleItem(up))) << "the first item wholly shown";

    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(tree.selectedItem(), rows.back());
    EXPECT_TRUE(whollyShown(rows.back()));
    QTest::keyClick(&view, Qt::Key_PageDown);  // at the end already: it stays
    EXPECT_EQ(tree.selectedItem(), rows.back());
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(tree.selectedItem(), root);
    EXPECT_TRUE(whollyShown(root));
}

// Counts clearly red pixels. Pure red (255, 0, 0) counts, while a half-blended edge on white such
// as (255, 127, 127) does not, so the result is lower than the number of pixels the text touches.
int redPixels(const QImage& image, const QRect& area) {
    int n = 0;
    // QRect's right and bottom edges belong to the rectangle, hence <=. A long label can reach
    // past the image, so x is also stopped at the image width.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++n;
        }
    return n;
}

TEST_F(TreeViewTest, ADeletedEntryIsDrawnRedUnlessSelected) {
    EXPECT_EQ(tree.SetItemTextColor(other, controls::kDeletedEntryColor), std::nullopt);
    // The model's colour is checked through the item model first, then in the painted pixels, so a
    // failure shows which of the two is wrong.
    EXPECT_EQ(view->itemModel().indexOf(other).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    const QImage plain = view->viewport()->grab().toImage();
    EXPECT_GT(redPixels(plain, parts(other).label), 10);
    // The folder's label has no red, which shows that the colour stays with its own item.
    EXPECT_EQ(redPixels(plain, parts(folder).label), 0);

    clickAt(parts(other).label.center());
    const QImage selected = view->viewport()->grab().toImage();
    // The stored colour is still red, but the selected row is painted in another text colour.
    EXPECT_EQ(redPixels(selected, parts(other).label), 0);
}

TEST_F(TreeViewTest, TheCheckImagesHaveEveryMarkInEveryForm) {
    const CheckImages& images = view->checkImages();
    // QByteArray copies the pixels here, because the image they belong to is gone when the lambda
    // returns.
    const auto bytes = [&](int i) {
        const QImage img = images.image(i).toImage();
        return QByteArray(reinterpret_cast<const char*>(img.constBits()), static_cast<qsizetype>(img.sizeInBytes()));
    };
    const QByteArray empty = bytes(0);
    // The images come in groups of four, and the first of each group is blank, as is image 0 for
    // an item without a box.
    for (const int i : {4, 8, 12}) EXPECT_EQ(bytes(i), empty) << i;
    for (const int i : {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15}) EXPECT_NE(bytes(i), empty) << i;
    EXPECT_NE(bytes(1), bytes(2));
    EXPECT_NE(bytes(2), bytes(3));
    EXPECT_NE(bytes(1), bytes(3));
    EXPECT_NE(bytes(2), bytes(6));  // disabled
    // Adding 8 gives the hot form and adding 4 the disabled one. With both added the disabled look
    // wins: image 14 equals image 6.
    for (const int i : {13, 14, 15}) EXPECT_EQ(bytes(i), bytes(i - 8)) << i;
    EXPECT_EQ(images.image(2).width(), 16);
}

TEST_F(TreeViewTest, TheViewFollowsInsertionsAndDeletions) {
    tree.Expand(folder, controls::ExpandCode::Expand);
    // The index is used again after rows below the folder change; the folder's own row under ROOT
    // stays the same.
    const QModelIndex f = view->itemModel().indexOf(folder);
    EXPECT_EQ(view->itemModel().rowCount(f), 2);
    const TreeItem c = tree.InsertItem(u"c.pdf", 0, 0, folder);
    EXPECT_EQ(view->itemModel().rowCount(f), 3);
    EXPECT_EQ(view->itemModel().index(2, 0, f).data().toString(), "c.pdf");
    tree.DeleteItem(a);
    // With a gone, b moves up from row 1 to row 0 and c from row 2 to row 1.
    EXPECT_EQ(view->itemModel().rowCount(f), 2);
    EXPECT_EQ(view->itemModel().index(0, 0, f).data().toString(), "b.jpg");
    EXPECT_FALSE(parts(c).label.isNull());
    tree.DeleteAllItems();
    // The empty index stands for the top level, which must be empty as well.
    EXPECT_EQ(view->itemModel().rowCount({}), 0);
}

TEST_F(TreeViewTest, Screenshot) {
    tree.Expand(folder, controls::ExpandCode::Expand);
    // One file of two is checked, so the picture also shows partly checked boxes on Documents and
    // ROOT.
    tree.SetCheck(a, true);
    tree.SetItemTextColor(b, controls::kDeletedEntryColor);
    clickAt(parts(other).label.center());
    QDir().mkpath(DH_SCREENSHOT_DIR);
    EXPECT_TRUE(view->grab().save(DH_SCREENSHOT_DIR "/controls-tree.png"));
}

}  // namespace
}  // namespace dh::controls::ui
