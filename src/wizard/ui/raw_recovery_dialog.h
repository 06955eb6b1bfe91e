// The carving page's window: the signature-file edit with "...", "Load Default Items", Parse
// and Setting, the tree of found files beside the "File(s) List", the progress bar with
// Pause, Resume and Stop, the status line, Back, Save and Help. All decisions are the
// logic's (wizard/raw_recovery_dialog.h).
#pragma once

#include <QPointer>

#include <memory>

#include "wizard/raw_recovery_dialog.h"
#include "wizard/ui/page_window.h"

class QListWidget;

namespace dh::controls::ui {
class CXHtmlTreeView;
}

namespace dh::wizard::ui {

class RawRecoveryLogicOwner;

class RawRecoveryDialog final : public PageWindow {
    Q_OBJECT
public:
    RawRecoveryDialog(WindowContext& context, wizard::PopulateDriveDlg& owner, QWidget* parent);
    ~RawRecoveryDialog() override;

    wizard::RawRecoveryDialog& logic() { return *logic_; }
    controls::ui::CXHtmlTreeView* treeView() const { return treeView_; }
    QListWidget* fileList() const { return list_; }

    bool openPage(NextPage) override { return false; }
    // The window goes once its worker has ended.
    void destroyPage() override;

private:
    void refillList();

    wizard::RawRecoveryDialog* logic_ = nullptr;
    controls::ui::CXHtmlTreeView* treeView_ = nullptr;
    QListWidget* list_ = nullptr;
};

}  // namespace dh::wizard::ui
