// The results page's window.
#include "wizard/ui/volume_scan_dlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "controls/ui/check_list_ctrl.h"
#include "controls/ui/desktop_file_icons.h"
#include "controls/ui/xhtml_tree_view.h"
#include "wizard/ui/results_file_list.h"

namespace dh::wizard::ui {

using L = results::VolumeScanDlg;

namespace {
constexpr int kTreeWidth = 240;
}  // namespace

// Owns the page's logic and its icon table; deleted with the window's children, after the
// frame's destructor has let go of the logic's controls.
class VolumeScanLogicOwner final : public QObject {
public:
    explicit VolumeScanLogicOwner(QObject* parent) : QObject{parent} {}
    controls::ui::DesktopFileIcons icons;
    std::unique_ptr<results::VolumeScanDlg> logic;
};

VolumeScanDlg::VolumeScanDlg(WindowContext& context, results::ResultsPageInput input, QWidget* parent)
    : PageWindow{context, parent} {
    auto* owner = new VolumeScanLogicOwner(this);
    owner->logic = std::make_unique<L>(context.services, *this, std::move(input), owner->icons);
    logic_ = owner->logic.get();
    bindControls(*logic_);

    treeView_ = new controls::ui::CXHtmlTreeView(logic_->treeControl(), this);
    treeView_->setIconSource(owner->icons.GetSystemImageList());
    addWidget(L::kTree, treeView_);

    list_ = new controls::ui::CCheckListCtrl(this);
    setUpResultsFileList(*list_);
    addWidget(L::kList, list_);
    bridge_ = std::make_unique<ResultsFileListBridge>(logic_->fileList(), *list_, logic_->results(),
                                                     logic_->treeControl(), owner->icons);
    // The header box sets every row without a click on a row: the rows' states follow.
    connect(list_, &controls::ui::CCheckListCtrl::rowCheckSet, this, [this](int row, bool checked) {
        if (row >= 0 && static_cast<std::size_t>(row) < logic_->fileList().size())
            logic_->fileList().setChecked(static_cast<std::size_t>(row), checked);
    });
    connect(list_, &controls::ui::CCheckListCtrl::rowCheckClicked, this, [this](int row, bool checked) {
        logic_->results().OnListRowChecked(static_cast<std::size_t>(row), checked);
    });

    // Layout: tree | list above; volume and search; progress and its buttons; status lines;
    // the page's buttons.
    auto* content = new QVBoxLayout;
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(treeView_);
    split->addWidget(list_);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // The list takes what the tree leaves: its columns are the wider part.
    split->setSizes({kTreeWidth, kWizardSize.width() - kTreeWidth});
    content->addWidget(split, 1);

    auto* volumeRow = new QHBoxLayout;
    volumeRow->addWidget(widget(L::kVolumeLabel));
    widget(L::kVolumeData)->setMaximumWidth(80);
    volumeRow->addWidget(widget(L::kVolumeData));
    volumeRow->addSpacing(20);
    volumeRow->addWidget(widget(L::kPattern), 1);
    volumeRow->addWidget(widget(L::kSearch));
    volumeRow->addWidget(widget(L::kSearchHint));
    content->addLayout(volumeRow);

    content->addLayout(rowStretchingFirst({L::kProgress, L::kPause, L::kResume, L::kStop}));
    content->addWidget(widget(L::kStatus));
    content->addWidget(widget(L::kFileSize));

    // The hidden controls of the advanced hand-over and the output folder.
    auto* hidden = new QHBoxLayout;
    for (const int id : {L::kCandidateLabel, L::kCandidates, L::kSectorsLabel, L::kSectors, L::kAdvancedGroup,
                         L::kHeapLabel, L::kHeap, L::kOutputFolder, L::kExit})
        hidden->addWidget(widget(id));
    content->addLayout(hidden);

    content->addLayout(buttonRow({L::kBack, L::kSave}));
    setPageContent(content);

    onClick(L::kBack, [this] { logic_->OnBack(); });
    onClick(L::kPause, [this] { logic_->OnPause(); });
    onClick(L::kResume, [this] { logic_->OnResume(); });
    onClick(L::kStop, [this] { logic_->OnStop(); });
    onClick(L::kSave, [this] { logic_->OnSave(); });
    onClick(L::kSearch, [this] { logic_->OnSearch(); });
    onClick(L::kExit, [this] { logic_->OnExit(); });
    if (auto* edit = widgetAs<QLineEdit>(L::kPattern))
        connect(edit, &QLineEdit::textEdited, this,
                [this](const QString& text) { logic_->controls.userSetText(L::kPattern, text.toStdString()); });

    logic_->OnInitDialog();
}

VolumeScanDlg::~VolumeScanDlg() {
    // The views hold the logic's tree and list: they go first.
    bridge_.reset();
    // Deleting a child removes it from its parent's list, so the base destructor does not delete
    // it again. The logic's owner object is still a child at this point and goes later.
    delete treeView_;
    delete list_;
    treeView_ = nullptr;
    list_ = nullptr;
}

void VolumeScanDlg::destroyPage() {
    destroyOnceIdle([this] { return logic_->workerBusy(); });
}

}  // namespace dh::wizard::ui
