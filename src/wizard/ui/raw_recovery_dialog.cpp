// The carving page's window.
#include "wizard/ui/raw_recovery_dialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>

#include "carving/default_signatures.h"
#include "controls/ui/desktop_file_icons.h"
#include "controls/ui/xhtml_tree_view.h"
#include "wizard/ui/raw_setting_dlg.h"

namespace dh::wizard::ui {

using L = wizard::RawRecoveryDialog;

// Owns the page's logic and its icons; deleted with the window's children, after the frame's
// destructor has let go of the logic's controls.
class RawRecoveryLogicOwner final : public QObject {
public:
    explicit RawRecoveryLogicOwner(QObject* parent) : QObject{parent} {}
    controls::ui::DesktopFileIcons icons;
    std::unique_ptr<L> logic;
};

RawRecoveryDialog::RawRecoveryDialog(WindowContext& context, wizard::PopulateDriveDlg& owner, QWidget* parent)
    : PageWindow{context, parent} {
    auto* keeper = new RawRecoveryLogicOwner(this);
    keeper->logic = std::make_unique<L>(context.services, *this, owner, carving::runningProgramFolder(), keeper->icons);
    logic_ = keeper->logic.get();
    logic_->ownerKind = L::kVolumeListOwner;

    treeView_ = new controls::ui::CXHtmlTreeView(logic_->treeControl(), this);
    treeView_->setIconSource(keeper->icons.GetSystemImageList());
    addWidget(L::kTree, treeView_);
    list_ = new QListWidget(this);
    list_->setToolTip(QStringLiteral("File(s) List"));
    list_->setMinimumWidth(300);
    addWidget(L::kList, list_);
    bindControls(*logic_);

    auto* content = new QVBoxLayout;
    content->addLayout(rowStretchingFirst({L::kSignatureFile, L::kChooseFile, L::kLoadDefault, L::kParse, L::kSetting}));

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(treeView_);
    split->addWidget(list_);
    content->addWidget(split, 1);

    content->addLayout(rowStretchingFirst({L::kProgress, L::kPause, L::kResume, L::kStop}));
    content->addWidget(widget(L::kStatus));

    auto* hidden = new QHBoxLayout;
    hidden->addWidget(widget(L::kChooseFolder));
    hidden->addWidget(widget(L::kOutputFolder));
    content->addLayout(hidden);

    content->addLayout(buttonRow({L::kBack, L::kSave}));
    setPageContent(content);

    onClick(L::kChooseFile, [this] { logic_->ChooseSignatureFile(); });
    onClick(L::kChooseFolder, [this] { logic_->ChooseOutputFolder(); });
    onClick(L::kLoadDefault, [] {});  // the box's state reaches the logic; nothing more
    onClick(L::kParse, [this] { logic_->OnParse(); });
    onClick(L::kSetting, [this] { logic_->OnSetting(); });
    onClick(L::kPause, [this] { logic_->OnPause(); });
    onClick(L::kResume, [this] { logic_->OnResume(); });
    onClick(L::kStop, [this] { logic_->OnStop(); });
    onClick(L::kBack, [this] { logic_->OnBack(); });
    onClick(L::kSave, [this] { logic_->OnSave(); });
    logic_->onListChanged = [this] { refillList(); };
    logic_->runSettingDialog = [this] {
        RawSettingDlg editor(context_, this);
        editor.exec();
    };

    logic_->OnInitDialog();
}

RawRecoveryDialog::~RawRecoveryDialog() {
    logic_->onListChanged = nullptr;
    logic_->runSettingDialog = nullptr;
    unbindControls();
    delete treeView_;
    treeView_ = nullptr;
}

void RawRecoveryDialog::refillList() {
    list_->clear();
    for (const RawListRow& row : logic_->listRows())
        list_->addItem(QString::fromStdU16String(row.text));
}

void RawRecoveryDialog::destroyPage() {
    destroyOnceIdle([this] { return logic_->workerBusy(); });
}

}  // namespace dh::wizard::ui
