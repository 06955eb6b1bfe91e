// CCheckListCtrl and CCheckHeadCtrl.
#include "controls/ui/check_list_ctrl.h"

#include <QHelpEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>

namespace dh::controls::ui {

namespace {
constexpr int kBoxEdge = 14;
constexpr int kBoxMargin = 4;
}  // namespace

CCheckHeadCtrl::CCheckHeadCtrl(CCheckListCtrl& list) : QHeaderView{Qt::Horizontal, &list}, list_{list} {
    setSectionsClickable(true);
    setHighlightSections(false);
    connect(this, &QHeaderView::sectionClicked, this, &CCheckHeadCtrl::OnItemClicked);
}

void CCheckHeadCtrl::setHeaderImage(int image) {
    if (image_ == image) return;
    image_ = image;
    viewport()->update();
    updateSection(0);
}

QRect CCheckHeadCtrl::checkBoxRect() const {
    // The viewport position makes the box follow horizontal scrolling. In a header 24 high, the
    // box's top is at (24 - 14) / 2 = 5.
    const int x = sectionViewportPosition(0) + kBoxMargin;
    return QRect(x, (height() - kBoxEdge) / 2, kBoxEdge, kBoxEdge);
}

void CCheckHeadCtrl::OnItemClicked(int column) {
    if (column != 0 || image_ == kNoImage) return;
    const int next = image_ == kUnchecked ? kChecked : kUnchecked;
    setHeaderImage(next);
    // Uses next rather than image_, because each row that changes recomputes the header image
    // while this call is still running.
    list_.setAllRows(next == kChecked);
}

void CCheckHeadCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (logicalIndex != 0 || image_ == kNoImage) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // Section 0 is drawn with its text moved right of the box.
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    // The style option filled above does not carry the section's text, so it is read from the
    // model.
    opt.text = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString{};
    opt.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    opt.position = QStyleOptionHeader::Beginning;
    painter->save();
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    QStyleOptionHeader label = opt;
    // The label starts 14 + 2 * 4 = 22 pixels in, the same width sectionSizeFromContents adds to
    // the section.
    label.rect = rect.adjusted(kBoxEdge + 2 * kBoxMargin, 0, 0, 0);
    style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
    QStyleOptionButton box;
    box.rect = QRect(rect.left() + kBoxMargin, rect.top() + (rect.height() - kBoxEdge) / 2, kBoxEdge, kBoxEdge);
    box.state = QStyle::State_Enabled | (image_ == kChecked ? QStyle::State_On : QStyle::State_Off);
    box.palette = palette();
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
    painter->restore();
}

QSize CCheckHeadCtrl::sectionSizeFromContents(int logicalIndex) const {
    QSize s = QHeaderView::sectionSizeFromContents(logicalIndex);
    if (logicalIndex == 0 && image_ != kNoImage) s.rwidth() += kBoxEdge + 2 * kBoxMargin;
    return s;
}

namespace {

// Draws each cell and then its right and bottom edge.
class GridLineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

}  // namespace

CCheckListCtrl::CCheckListCtrl(QWidget* parent) : QTreeWidget{parent}, head_{new CCheckHeadCtrl(*this)} {
    setHeader(head_);
    // The tree view makes its header clickable only for sorting; this one's first section is
    // a button.
    head_->setSectionsClickable(true);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // itemChanged comes for every change of the row's data; only the box matters here.
        if (column != 0 || !noteCheck(item)) return;
        OnItemChanged();
        if (programChanges_ == 0) emit rowCheckClicked(rowOf(item), item->checkState(0) == Qt::Checked);
    });
    // A new row comes with its box, which the count and the header box follow like any other
    // change: a row added checked then reports its first uncheck.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        if (parent.isValid()) return;
        for (int r = first; r <= last; ++r) noteCheck(topLevelItem(r));
        OnItemChanged();
    });
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                if (parent.isValid()) return;
                for (int r = first; r <= last; ++r) {
                    const auto it = checkMemo_.find(topLevelItem(r));
                    if (it == checkMemo_.end()) continue;
                    if (!it->second) --uncheckedRows_;
                    checkMemo_.erase(it);
                }
            });
    // Removing rows is no change of a row's box: the header box stays as it is.
    connect(model(), &QAbstractItemModel::modelReset, this, [this] {
        checkMemo_.clear();
        uncheckedRows_ = 0;
    });
}

void CCheckListCtrl::setGridLines(bool on) {
    if (gridLines_ == on) return;
    gridLines_ = on;
    setItemDelegate(on ? new GridLineDelegate(this) : new QStyledItemDelegate(this));
}

int CCheckListCtrl::leadingWidth(int column) const {
    if (column != 0) return 0;
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    return box + iconSize().width() + 4 * margin;
}

bool CCheckListCtrl::cellCutOff(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount()) return false;
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int needed = fontMetrics().horizontalAdvance(item->text(column)) + 2 * margin + leadingWidth(column);
    return needed > columnWidth(column);
}

bool CCheckListCtrl::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && infoTips_) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && cellCutOff(index.row(), index.column()))
            QToolTip::showText(help->globalPos(), index.data(Qt::DisplayRole).toString(), viewport(), visualRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

// The base class removes the rows after this class's members are gone: the handlers that
// keep the count must not hear of it.
CCheckListCtrl::~CCheckListCtrl() {
    disconnect(model(), nullptr, this, nullptr);
    disconnect(this, nullptr, this, nullptr);
}

int CCheckListCtrl::rowOf(const QTreeWidgetItem* item) const {
    if (!item || item->treeWidget() != this || item->parent()) return -1;
    return indexFromItem(item).row();
}

bool CCheckListCtrl::noteCheck(QTreeWidgetItem* item) {
    const bool checked = item->checkState(0) == Qt::Checked;
    const auto [it, isNew] = checkMemo_.try_emplace(item, checked);
    if (isNew) {
        if (!checked) ++uncheckedRows_;
        return true;
    }
    if (it->second == checked) return false;
    it->second = checked;
    uncheckedRows_ += checked ? -1 : 1;
    return true;
}

bool CCheckListCtrl::Init() {
    if (headerReady_) return true;
    head_->setHeaderImage(CCheckHeadCtrl::kUnchecked);
    headerReady_ = true;
    return true;
}

bool CCheckListCtrl::isRowChecked(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item && item->checkState(0) == Qt::Checked;
}

void CCheckListCtrl::setRowChecked(int row, bool checked) {
    QTreeWidgetItem* item = topLevelItem(row);
    // A row out of range has no item and is ignored.
    if (!item) return;
    ++programChanges_;
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    --programChanges_;
}

// Each row is set once and counted here; the header box follows after the last row, as it
// would after each row. The model stays quiet meanwhile: its change notice looks for the
// row's place among all rows, which over every row would cost their number squared.
void CCheckListCtrl::setAllRows(bool checked) {
    ++programChanges_;
    {
        const QSignalBlocker quiet{model()};
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = topLevelItem(i);
            item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
            checkMemo_[item] = checked;
            emit rowCheckSet(i, checked);
        }
    }
    uncheckedRows_ = checked ? 0 : topLevelItemCount();
    --programChanges_;
    viewport()->update();
    // An empty list has no row to report a change: the header box keeps its new image.
    if (topLevelItemCount() > 0) OnItemChanged();
}

void CCheckListCtrl::OnItemChanged() {
    if (!headerReady_) return;
    head_->setHeaderImage(uncheckedRows_ > 0 ? CCheckHeadCtrl::kUnchecked : CCheckHeadCtrl::kChecked);
}

}  // namespace dh::controls::ui
