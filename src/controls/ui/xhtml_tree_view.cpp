// CXHtmlTreeView: drawing, hit testing and input of the tree, over the core model.
#include "controls/ui/xhtml_tree_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace dh::controls::ui {

using controls::TreeItem;

// --- the item model -----------------------------------------------------------------------

TreeItemModel::TreeItemModel(controls::CXHtmlTree& tree, CXHtmlTreeView& view)
    : QAbstractItemModel{nullptr}, tree_{tree}, view_{view} {
    // The tree reports its changes to this model from here on. view_ is only stored, since the
    // view is still being built when it creates the model.
    tree_.setChangeListener(this);
}

// Clears the listener so the tree holds no pointer to a dead model; the tree must therefore still
// exist at this point.
TreeItemModel::~TreeItemModel() { tree_.setChangeListener(nullptr); }

// Packs the item handle into the index's internal id and asks the tree for its row afresh. Yields
// an invalid index for kNoItem and for an item the tree no longer holds.
QModelIndex TreeItemModel::indexOf(TreeItem item) const {
    if (item == controls::kNoItem || !tree_.contains(item)) return {};
    return createIndex(static_cast<int>(tree_.row(item)), 0, static_cast<quintptr>(item));
}

// Only unpacks the handle: an index kept from before a removal still gives the old item, so
// callers test tree_.contains() before they use it.
TreeItem TreeItemModel::itemOf(const QModelIndex& index) const {
    if (!index.isValid()) return controls::kNoItem;
    return static_cast<TreeItem>(index.internalId());
}

// An invalid parent stands for the top of the tree, while a valid one whose item is gone has no
// children. A row for which childAt() finds nothing ends as an invalid index.
QModelIndex TreeItemModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    const TreeItem p = parent.isValid() ? itemOf(parent) : controls::kTreeTop;
    if (parent.isValid() && !tree_.contains(p)) return {};
    const TreeItem child = tree_.childAt(p, static_cast<std::size_t>(row));
    if (child == controls::kNoItem) return {};
    return createIndex(row, 0, static_cast<quintptr>(child));
}

QModelIndex TreeItemModel::parent(const QModelIndex& child) const {
    const TreeItem c = itemOf(child);
    if (!tree_.contains(c)) return {};
    return indexOf(tree_.parentItem(c));
}

// By Qt's convention only column 0 has children, hence the zero for other columns.
int TreeItemModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    const TreeItem p = parent.isValid() ? itemOf(parent) : controls::kTreeTop;
    if (parent.isValid() && !tree_.contains(p)) return 0;
    return static_cast<int>(tree_.childCount(p));
}

int TreeItemModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TreeItemModel::data(const QModelIndex& index, int role) const {
    const TreeItem item = itemOf(index);
    if (!tree_.contains(item)) return {};
    switch (role) {
    case Qt::DisplayRole: {
        const std::u16string text = tree_.GetItemText(item);
        return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Qt::DecorationRole: {
        // The selected item may carry an image of its own; the delegate makes the same choice when
        // it paints.
        const int image = tree_.selectedItem() == item ? tree_.itemSelectedImage(item) : tree_.itemImage(item);
        if (image == controls::kNoImage) return {};
        return view_.iconFor(image);
    }
    case Qt::ForegroundRole:
        if (const auto c = tree_.itemTextColor(item)) return QColor(c->red, c->green, c->blue);
        return {};
    case kItemRole: return QVariant::fromValue<qulonglong>(item);
    case kStateImageRole: return tree_.stateImageIndex(item);
    default: return {};
    }
}

// Rows are enabled but not selectable: the selection lives in tree_, and Qt's selection model is
// kept out of it.
Qt::ItemFlags TreeItemModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

// Must be called before the tree changes, and be paired with afterInsert(), as Qt adjusts its
// persistent indexes between the two. One row comes at a time, so first and last are equal: an
// insert at row 2 announces 2 to 2.
void TreeItemModel::beforeInsert(TreeItem parent, std::size_t row) {
    beginInsertRows(indexOf(parent), static_cast<int>(row), static_cast<int>(row));
}
void TreeItemModel::afterInsert(TreeItem) { endInsertRows(); }
// The same pairing for a removal: the parent's index is taken while the old rows still stand, and
// afterRemove() closes the bracket.
void TreeItemModel::beforeRemove(TreeItem parent, std::size_t row, TreeItem) {
    beginRemoveRows(indexOf(parent), static_cast<int>(row), static_cast<int>(row));
}
void TreeItemModel::afterRemove(TreeItem) { endRemoveRows(); }
void TreeItemModel::beforeReset() { beginResetModel(); }
void TreeItemModel::afterReset() { endResetModel(); }
void TreeItemModel::itemChanged(TreeItem item) {
    const QModelIndex i = indexOf(item);
    if (i.isValid()) emit dataChanged(i, i);
}
// Repaints without dataChanged: the delegate reads each box's state from the tree while painting,
// so no index has to be named here.
void TreeItemModel::checksChanged() { view_.viewport()->update(); }
void TreeItemModel::expansionChanged(TreeItem item) { view_.followExpansion(item); }
void TreeItemModel::highlightChanged() { view_.followHighlight(); }
void TreeItemModel::ensureVisible(TreeItem item) { view_.scrollToLeftEdge(item); }

// --- drawing ------------------------------------------------------------------------------

class TreeItemDelegate final : public QStyledItemDelegate {
public:
    explicit TreeItemDelegate(CXHtmlTreeView& view) : QStyledItemDelegate{&view}, view_{view} {}

    // Draws from partsOf(), the same geometry hitTest() uses, so what is drawn and what is clicked
    // agree. A change of layout belongs in partsOf(), not here.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const TreeItem item = view_.itemModel().itemOf(index);
        controls::CXHtmlTree& tree = view_.tree();
        if (!tree.contains(item)) return;
        const CXHtmlTreeView::ItemParts parts = view_.partsOf(item);
        const QPalette& pal = option.palette;
        painter->save();
        painter->setClipRect(option.rect);

        if (tree.hasCheckBoxes())
            painter->drawPixmap(parts.state.topLeft(), view_.checkImages().image(tree.stateImageIndex(item)));
        const int image = tree.selectedItem() == item ? tree.itemSelectedImage(item) : tree.itemImage(item);
        if (image != controls::kNoImage) view_.iconFor(image).paint(painter, parts.icon);

        const bool highlighted = tree.selectedItem() == item || tree.dropHighlightItem() == item;
        // Only the label is filled, so the highlight leaves the box and icon alone. A drop target
        // is highlighted like the selected item, and in both cases the highlight's text colour
        // wins over the item's own.
        painter->fillRect(parts.label, highlighted ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        QColor text = pal.color(QPalette::Text);
        if (highlighted) text = pal.color(QPalette::HighlightedText);
        else if (const auto c = tree.itemTextColor(item)) text = QColor(c->red, c->green, c->blue);
        painter->setPen(text);
        painter->setFont(option.font);
        const QRect textRect = parts.label.adjusted(CXHtmlTreeView::kLabelPadding, 0, -CXHtmlTreeView::kLabelPadding, 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    // The width reserves room for both box and icon even when the item has neither, so it is never
    // less than partsOf() needs. The height depends on the font and not on the item, which is what
    // lets the view use uniform row heights.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const TreeItem item = view_.itemModel().itemOf(index);
        const int h = std::max(CXHtmlTreeView::kImageEdge + 2, option.fontMetrics.height() + 4);
        const int w = 2 * (CXHtmlTreeView::kImageEdge + CXHtmlTreeView::kGap) + view_.labelTextWidth(item) +
                      2 * CXHtmlTreeView::kLabelPadding;
        return {w, h};
    }

private:
    CXHtmlTreeView& view_;
};

// --- the view -----------------------------------------------------------------------------

CXHtmlTreeView::CXHtmlTreeView(controls::CXHtmlTree& tree, QWidget* parent)
    : QTreeView{parent}, tree_{tree}, checkImages_{std::make_unique<CheckImages>(this)} {
    // Qt's setModel() takes no ownership, so the view keeps the model itself. Creating it also
    // registers it as the tree's listener.
    model_ = std::make_unique<TreeItemModel>(tree_, *this);
    setModel(model_.get());
    setItemDelegate(new TreeItemDelegate(*this));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    // Selection and editing by Qt are off: tree_ holds the state, and the view passes input to it
    // and follows its notifications.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setExpandsOnDoubleClick(false);
    // Moves must arrive with no button held, or mouseMoveEvent() could not tell that the pointer
    // has left the hot check box.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setTextElideMode(Qt::ElideNone);
}

CXHtmlTreeView::~CXHtmlTreeView() {
    // The model goes first, so that it detaches from the tree before the view is gone.
    setModel(nullptr);
    // Runs the model's destructor, which detaches it from tree_; no notification can then reach a
    // view that is partly destroyed.
    model_.reset();
}

// The function is kept and called at each paint, so whatever it captures must live as long as it
// is set here. An empty function gives empty icons.
void CXHtmlTreeView::setIconSource(std::function<QIcon(int)> icons) {
    icons_ = std::move(icons);
    viewport()->update();
}

QIcon CXHtmlTreeView::iconFor(int imageIndex) const { return icons_ ? icons_(imageIndex) : QIcon{}; }

// Measures with the view's own font. The size hint, the label rectangle and the cut-off test all
// rest on this width.
int CXHtmlTreeView::labelTextWidth(TreeItem item) const {
    const std::u16string text = tree_.GetItemText(item);
    return fontMetrics().horizontalAdvance(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

// Lays the parts out from left to right in viewport coordinates, so the result holds only until
// the next scroll or layout. A missing part stays a null rectangle, and all are null for an item
// with no visual rectangle. For instance, with a row starting at 40, an edge of 16 and a gap of 3,
// the box starts at 40, the icon at 59 and the label at 78.
CXHtmlTreeView::ItemParts CXHtmlTreeView::partsOf(TreeItem item) const {
    ItemParts parts;
    const QModelIndex index = model_->indexOf(item);
    if (!index.isValid()) return parts;
    const QRect r = visualRect(index);
    if (!r.isValid()) return parts;
    parts.row = r;
    // The visual rectangle begins after the indentation, so the button is the one indentation step
    // just left of it.
    parts.button = QRect(r.left() - indentation(), r.top(), indentation(), r.height());
    int x = r.left();
    const int imageTop = r.top() + (r.height() - kImageEdge) / 2;
    if (tree_.hasCheckBoxes()) {
        parts.state = QRect(x, imageTop, kImageEdge, kImageEdge);
        x += kImageEdge + kGap;
    }
    if (tree_.itemImage(item) != controls::kNoImage) {
        parts.icon = QRect(x, imageTop, kImageEdge, kImageEdge);
        x += kImageEdge + kGap;
    }
    parts.label = QRect(x, r.top(), labelTextWidth(item) + 2 * kLabelPadding, r.height());
    return parts;
}

// itemOut may be null; otherwise it is always written, with kNoItem when no row is hit. indexAt()
// settles the row, so only x is compared, from left to right, and each test can rely on the
// earlier ones having failed.
std::uint32_t CXHtmlTreeView::hitTest(const QPoint& p, TreeItem* itemOut) const {
    TreeItem none = controls::kNoItem;
    TreeItem& item = itemOut ? *itemOut : none;
    item = controls::kNoItem;
    const QModelIndex index = indexAt(p);
    if (!index.isValid()) return controls::kHitNowhere;
    item = model_->itemOf(index);
    const ItemParts parts = partsOf(item);
    if (p.x() < parts.row.left()) {
        if (p.x() >= parts.button.left() && tree_.itemHasChildren(item)) return controls::kHitOnButton;
        return controls::kHitOnIndent;
    }
    // The gap after a part belongs to it, so there is no dead pixel between the parts.
    if (!parts.state.isNull() && p.x() < parts.state.right() + 1 + kGap) return controls::kHitOnStateIcon;
    // QRect::right() is the last pixel inside, hence the + 1. An icon from 59 to 74 with a gap of
    // 3 takes x up to 77, and the label starts at 78.
    if (!parts.icon.isNull() && p.x() < parts.icon.right() + 1 + kGap) return controls::kHitOnIcon;
    if (p.x() <= parts.label.right()) return controls::kHitOnLabel;
    return controls::kHitOnRight;
}

// Looks at the right edge only: text scrolled out on the left does not count. The padding is taken
// off first, so it is the text that must run into the margin, not the label's blank border.
bool CXHtmlTreeView::labelCutOff(TreeItem item) const {
    const ItemParts parts = partsOf(item);
    if (parts.label.isNull()) return false;
    const int textRight = parts.label.right() - kLabelPadding;
    return textRight > viewport()->width() - kCutOffMargin;
}

// Copies the state from the tree instead of toggling, so a repeated notification does no harm.
void CXHtmlTreeView::followExpansion(TreeItem item) {
    const QModelIndex index = model_->indexOf(item);
    if (index.isValid()) setExpanded(index, tree_.isExpanded(item));
}

// The whole viewport is repainted because the row that lost the highlight must change too, and a
// drop highlight can move without the selection.
void CXHtmlTreeView::followHighlight() {
    viewport()->update();
    const QModelIndex index = model_->indexOf(tree_.selectedItem());
    if (index.isValid()) {
        setCurrentIndex(index);
        scrollTo(index);
    }
}

void CXHtmlTreeView::scrollToLeftEdge(TreeItem item) {
    const QModelIndex index = model_->indexOf(item);
    if (index.isValid()) scrollTo(index);
    // Comes after scrollTo(), which may itself scroll sideways to reach the item.
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
}

// The base class is not called, so Qt neither expands nor selects by itself. A press on empty
// space is passed on too, as kNoItem with kHitNowhere.
void CXHtmlTreeView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    TreeItem item = controls::kNoItem;
    const std::uint32_t flags = hitTest(event->position().toPoint(), &item);
    if (event->button() == Qt::LeftButton) tree_.leftButtonDown(item, flags);
    else if (event->button() == Qt::RightButton) tree_.rightButtonDown(item);
    event->accept();
}

void CXHtmlTreeView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// Qt delivers the second press of a double click here instead of to mousePressEvent(), so the tree
// gets no second leftButtonDown() for it.
void CXHtmlTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        TreeItem item = controls::kNoItem;
        const std::uint32_t flags = hitTest(event->position().toPoint(), &item);
        tree_.doubleClick(item, flags);
    }
    event->accept();
}

void CXHtmlTreeView::mouseMoveEvent(QMouseEvent* event) {
    const TreeItem hot = tree_.hotItem();
    if (hot != controls::kNoItem) {
        TreeItem item = controls::kNoItem;
        const std::uint32_t flags = hitTest(event->position().toPoint(), &item);
        // The item stays hot only while the pointer is on its own check box, including the gap
        // after it; another part of the same row clears it.
        if (item != hot || flags != controls::kHitOnStateIcon) tree_.clearHotItem();
    }
    event->accept();
}

// Space goes to the tree as a character and the arrows and keypad signs as keys. Home, End and the
// page keys are worked out here and end in selectByKey(). Nothing reaches QTreeView's own key
// handling.
void CXHtmlTreeView::keyPressEvent(QKeyEvent* event) {
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    controls::TreeKey key = controls::TreeKey::Other;
    switch (event->key()) {
    case Qt::Key_Space:
        tree_.keyChar(u' ');
        event->accept();
        return;
    case Qt::Key_Left: key = controls::TreeKey::Left; break;
    case Qt::Key_Right: key = controls::TreeKey::Right; break;
    case Qt::Key_Up: key = controls::TreeKey::Up; break;
    case Qt::Key_Down: key = controls::TreeKey::Down; break;
    case Qt::Key_Asterisk:
        // The same sign on the main keyboard stays TreeKey::Other and is treated as an unhandled
        // key below.
        if (keypad) key = controls::TreeKey::KeypadMultiply;
        break;
    case Qt::Key_Plus:
        if (keypad) key = controls::TreeKey::KeypadPlus;
        break;
    case Qt::Key_Minus:
        if (keypad) key = controls::TreeKey::KeypadMinus;
        break;
    case Qt::Key_Home:
        selectByKey(tree_.rootItem());
        event->accept();
        return;
    case Qt::Key_End: {
        // The last item shown: the last top-level item, down its last expanded children.
        TreeItem last = tree_.lastChildItem(controls::kTreeTop);
        // The child test keeps the walk on an item that is marked expanded but has nothing below
        // it.
        while (last != controls::kNoItem && tree_.isExpanded(last) && tree_.itemHasChildren(last))
            last = tree_.lastChildItem(last);
        selectByKey(last);
        event->accept();
        return;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // As the native tree: the selection goes to the first (last) item wholly shown; when
        // it is there already, the tree scrolls a page and the selection follows.
        const bool down = event->key() == Qt::Key_PageDown;
        TreeItem to = edgeVisibleItem(down);
        if (to != controls::kNoItem && to == tree_.selectedItem()) {
            // The scroll takes effect at once, so the second call sees the new page. At the end of
            // the range nothing moves and the selection stays where it is.
            verticalScrollBar()->triggerAction(down ? QAbstractSlider::SliderPageStepAdd
                                                    : QAbstractSlider::SliderPageStepSub);
            to = edgeVisibleItem(down);
        }
        selectByKey(to);
        event->accept();
        return;
    }
    default: break;
    }
    // The tree still hears of the key, but the event is ignored so that a parent widget can use
    // it.
    if (key == controls::TreeKey::Other) {
        tree_.keyDown(controls::TreeKey::Other);
        event->ignore();
        return;
    }
    tree_.keyDown(key);
    event->accept();
}

// With kNoItem the selection stays as it was, which covers an empty tree and a page without a
// wholly shown row.
void CXHtmlTreeView::selectByKey(TreeItem item) {
    if (item == controls::kNoItem) return;
    tree_.selectItem(item);
    scrollTo(model_->indexOf(item));
}

// Walks down from the row at the top of the viewport, or from the root item if none is there. With
// a height of 100 and rows of 20 whose tops are at -10, 10, 30, 50, 70 and 90, the first wholly
// shown is at 10 and the last at 70. Gives kNoItem when no row fits whole.
TreeItem CXHtmlTreeView::edgeVisibleItem(bool last) const {
    const int height = viewport()->height();
    TreeItem item = model_->itemOf(indexAt(QPoint(0, 0)));
    if (item == controls::kNoItem) item = tree_.rootItem();
    TreeItem found = controls::kNoItem;
    // Only the rows of one page are walked.
    for (; item != controls::kNoItem; item = tree_.nextVisibleItem(item)) {
        const QRect r = visualRect(model_->indexOf(item));
        if (r.top() >= height) break;
        if (r.top() < 0 || r.bottom() >= height) continue;
        found = item;
        if (!last) break;
    }
    return found;
}

// A window under 200 wide allows half its width, so 180 gives 90; from 200 on it is three quarters
// of the tree's width, rounded down, so 301 gives 225.
int CXHtmlTreeView::tooltipMaxWidth(int treeWidth, int windowWidth) {
    return windowWidth < 200 ? windowWidth / 2 : treeWidth * 3 / 4;
}

int CXHtmlTreeView::tooltipMaxWidth() const { return tooltipMaxWidth(width(), window()->width()); }

// Breaks between characters, not words. With characters 20 wide and a limit of 50, "abcde" becomes
// "ab", "cd" and "e". A character wider than the limit still gets a line of its own, since an
// empty line is never broken.
QString CXHtmlTreeView::wrapToWidth(const QString& text, const QFontMetrics& metrics, int maxWidth) {
    QString out;
    QString line;
    for (const QChar c : text) {
        // The second half of a surrogate pair stays with the first.
        if (!line.isEmpty() && !c.isLowSurrogate() && metrics.horizontalAdvance(line + c) > maxWidth) {
            out += line + QLatin1Char('\n');
            line.clear();
        }
        line += c;
    }
    return out + line;
}

bool CXHtmlTreeView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        TreeItem item = controls::kNoItem;
        const std::uint32_t flags = hitTest(help->pos(), &item);
        const bool onItem = flags & (controls::kHitOnLabel | controls::kHitOnIcon | controls::kHitOnStateIcon);
        std::optional<std::u16string> tip;
        // The tree decides whether there is a tip and what it says; the view only adds whether the
        // label is cut off.
        if (onItem) tip = tree_.tooltipText(item, labelCutOff(item));
        if (tip) {
            const QString text = QString::fromUtf16(tip->data(), static_cast<qsizetype>(tip->size()));
            // The row's rectangle, in viewport coordinates, makes Qt drop the tip once the pointer
            // leaves the row.
            QToolTip::showText(help->globalPos(), wrapToWidth(text, QFontMetrics(QToolTip::font()), tooltipMaxWidth()),
                               viewport(), partsOf(item).row);
        } else {
            // Without this a tip from another row could stay up over a place that has none.
            QToolTip::hideText();
        }
        return true;
    }
    return QTreeView::viewportEvent(event);
}

void CXHtmlTreeView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    // Told after the base class has handled the new size, as in showEvent().
    tree_.tooltipsReady();
}

void CXHtmlTreeView::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    tree_.tooltipsReady();
}

void CXHtmlTreeView::changeEvent(QEvent* event) {
    QTreeView::changeEvent(event);
    // The images are made for this widget, so a new style or palette needs a new set. The old set
    // is freed here, so nothing may hold on to it across such an event.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        checkImages_ = std::make_unique<CheckImages>(this);
}

}  // namespace dh::controls::ui
