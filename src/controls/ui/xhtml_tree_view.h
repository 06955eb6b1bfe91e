// CXHtmlTreeView: the Qt view of the CXHtmlTree model. It draws each item (check-box image,
// icon, label in the item's colour, highlighted when selected or drop-highlighted), turns
// mouse and keys into the model's view-input calls, follows the model's expansion and
// selection, and shows the full text of a cut-off label as a tooltip. All decisions (what a
// click does, which events the page hears) are the model's.
#pragma once

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QIcon>
#include <QTreeView>

#include <functional>
#include <memory>

#include "controls/tree_events.h"
#include "controls/ui/check_images.h"
#include "controls/xhtml_tree.h"

namespace dh::controls::ui {

class CXHtmlTreeView;

// The Qt item model over the tree: column 0 only, one row per item, the item id as the
// index's internal id.
class TreeItemModel final : public QAbstractItemModel, public controls::TreeChangeListener {
    Q_OBJECT
public:
    static constexpr int kItemRole = Qt::UserRole + 1;        // the TreeItem, as qulonglong
    static constexpr int kStateImageRole = Qt::UserRole + 2;  // the check-box image index

    TreeItemModel(controls::CXHtmlTree& tree, CXHtmlTreeView& view);
    ~TreeItemModel() override;

    QModelIndex indexOf(controls::TreeItem item) const;
    controls::TreeItem itemOf(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void beforeInsert(controls::TreeItem parent, std::size_t row) override;
    void afterInsert(controls::TreeItem item) override;
    void beforeRemove(controls::TreeItem parent, std::size_t row, controls::TreeItem item) override;
    void afterRemove(controls::TreeItem parent) override;
    void beforeReset() override;
    void afterReset() override;
    void itemChanged(controls::TreeItem item) override;
    void checksChanged() override;
    void expansionChanged(controls::TreeItem item) override;
    void highlightChanged() override;
    void ensureVisible(controls::TreeItem item) override;

private:
    controls::CXHtmlTree& tree_;
    CXHtmlTreeView& view_;
};

class CXHtmlTreeView final : public QTreeView {
    Q_OBJECT
public:
    // Gap between the check box, the icon and the label.
    static constexpr int kGap = 2;
    static constexpr int kImageEdge = 16;
    static constexpr int kLabelPadding = 2;
    // A label whose drawn text ends closer than this to the right edge counts as cut off.
    static constexpr int kCutOffMargin = 3;

    explicit CXHtmlTreeView(controls::CXHtmlTree& tree, QWidget* parent = nullptr);
    ~CXHtmlTreeView() override;

    controls::CXHtmlTree& tree() { return tree_; }
    TreeItemModel& itemModel() { return *model_; }

    // The icon of an image index (the system small-icon list of the pages).
    void setIconSource(std::function<QIcon(int)> icons);
    QIcon iconFor(int imageIndex) const;
    const CheckImages& checkImages() const { return *checkImages_; }

    // Where an item's parts lie, in viewport coordinates (empty rects for an unseen item).
    struct ItemParts {
        QRect row;    // the item's whole rectangle
        QRect button; // the expand button (left of the item)
        QRect state;  // the check-box image
        QRect icon;
        QRect label;  // the label as drawn: the text and its padding
    };
    ItemParts partsOf(controls::TreeItem item) const;
    // The item under a viewport point and the model's hit-test flags for it.
    std::uint32_t hitTest(const QPoint& viewportPoint, controls::TreeItem* item) const;
    // Whether the item's label ends less than kCutOffMargin inside the right edge.
    bool labelCutOff(controls::TreeItem item) const;
    // The widest a tooltip may be: three quarters of the tree's width, or half the window's
    // when that is under 200 pixels.
    static int tooltipMaxWidth(int treeWidth, int windowWidth);
    int tooltipMaxWidth() const;
    // The text broken into lines that each fit `maxWidth` in `metrics` (a line holds at least
    // one character); nothing is lost or added but the line breaks.
    static QString wrapToWidth(const QString& text, const QFontMetrics& metrics, int maxWidth);
    // The first or the last item wholly inside the viewport; kNoItem when none is.
    controls::TreeItem edgeVisibleItem(bool last) const;

    // The model's notices, forwarded by the item model.
    void followExpansion(controls::TreeItem item);
    void followHighlight();
    void scrollToLeftEdge(controls::TreeItem item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TreeItemDelegate;
    int labelTextWidth(controls::TreeItem item) const;
    // Selects the item as the native keys do and brings it into view.
    void selectByKey(controls::TreeItem item);

    controls::CXHtmlTree& tree_;
    std::unique_ptr<TreeItemModel> model_;
    std::unique_ptr<CheckImages> checkImages_;
    std::function<QIcon(int)> icons_;
};

}  // namespace dh::controls::ui
