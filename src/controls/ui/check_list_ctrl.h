// CCheckListCtrl: the report list with a check box in every row and, in the header over the
// first column, a check box (CCheckHeadCtrl) that checks or unchecks every row and follows
// the rows: checked exactly when no row is unchecked.
#pragma once

#include <QHeaderView>
#include <QTreeWidget>

#include <unordered_map>

namespace dh::controls::ui {

class CCheckListCtrl;

class CCheckHeadCtrl final : public QHeaderView {
    Q_OBJECT
public:
    // The header box's image: 0 none, 1 unchecked, 2 checked.
    static constexpr int kNoImage = 0;
    static constexpr int kUnchecked = 1;
    static constexpr int kChecked = 2;

    explicit CCheckHeadCtrl(CCheckListCtrl& list);

    int headerImage() const { return image_; }
    void setHeaderImage(int image);
    // Where the box is drawn, in header coordinates.
    QRect checkBoxRect() const;

    // A click on a section: column 0 toggles the box and sets every row to match it.
    void OnItemClicked(int column);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    CCheckListCtrl& list_;
    int image_ = kNoImage;
};

class CCheckListCtrl final : public QTreeWidget {
    Q_OBJECT
public:
    explicit CCheckListCtrl(QWidget* parent = nullptr);
    ~CCheckListCtrl() override;

    // Once per control (later calls return at once): the header box appears, unchecked.
    bool Init();
    bool headerReady() const { return headerReady_; }
    CCheckHeadCtrl& header() { return *head_; }

    int rowCount() const { return topLevelItemCount(); }
    // The row of one of this list's items, in constant time; -1 for none.
    int rowOf(const QTreeWidgetItem* item) const;
    bool isRowChecked(int row) const;
    // Sets a row's box as the program does, without a rowCheckClicked signal.
    void setRowChecked(int row, bool checked);

    // The list's item-changed handling: the header box follows the rows (checked exactly
    // when no row is unchecked, which a count kept with every change tells at once).
    void OnItemChanged();
    int uncheckedRowCount() const { return uncheckedRows_; }

    // Lines between the cells.
    void setGridLines(bool on);
    bool gridLines() const { return gridLines_; }
    // A cell whose text is cut off shows the whole text as its tooltip.
    void setInfoTips(bool on) { infoTips_ = on; }
    bool infoTips() const { return infoTips_; }
    // Whether a cell's text (with its icon and box in column 0) is wider than the cell.
    bool cellCutOff(int row, int column) const;
    // The width column 0 needs beside its text: the row's box and icon.
    int leadingWidth(int column) const;

protected:
    bool viewportEvent(QEvent* event) override;

signals:
    // The user clicked a row's box (not the header, not the program).
    void rowCheckClicked(int row, bool checked);
    // The header box set this row, as it sets every row in turn.
    void rowCheckSet(int row, bool checked);

private:
    friend class CCheckHeadCtrl;
    void setAllRows(bool checked);
    // A row's box changed (or appeared, or went): the count follows; true when it changed.
    bool noteCheck(QTreeWidgetItem* item);

    CCheckHeadCtrl* head_;
    bool headerReady_ = false;
    int programChanges_ = 0;  // > 0 while the program (or the header) sets rows
    int uncheckedRows_ = 0;
    // Each row's box as last seen: itemChanged comes for any change of a row's data. Kept
    // beside the rows, as writing it into them would raise a change for every new row.
    std::unordered_map<const QTreeWidgetItem*, bool> checkMemo_;
    bool gridLines_ = false;
    bool infoTips_ = false;
};

}  // namespace dh::controls::ui
