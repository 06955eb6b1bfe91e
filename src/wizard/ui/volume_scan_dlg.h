// The results page's window: the found-files tree, the file list with its check boxes, the
// search field, the progress bar with Pause, Resume and Stop, the status and file-size lines,
// Back, Save and Help. All decisions are the logic's (wizard/results/volume_scan_dlg.h).
#pragma once

#include <QPointer>

#include <memory>

#include "controls/use_sh_get_file_info.h"
#include "wizard/results/volume_scan_dlg.h"
#include "wizard/ui/page_window.h"


namespace dh::controls::ui {
class CCheckListCtrl;
class CXHtmlTreeView;
}  // namespace dh::controls::ui

namespace dh::wizard::ui {

class ResultsFileListBridge;
class VolumeScanLogicOwner;

class VolumeScanDlg final : public PageWindow {
    Q_OBJECT
public:
    // Opens the page on `input` and starts its scan; `parent` is the page it was opened from.
    VolumeScanDlg(WindowContext& context, results::ResultsPageInput input, QWidget* parent);
    ~VolumeScanDlg() override;

    results::VolumeScanDlg& logic() { return *logic_; }
    controls::ui::CXHtmlTreeView* treeView() const { return treeView_; }
    controls::ui::CCheckListCtrl* fileList() const { return list_; }

    // The results page is the last page.
    bool openPage(NextPage) override { return false; }
    // The window goes once its worker has ended: the worker may still be waiting on this
    // thread for a change it sent, and it uses the parser the page owns.
    void destroyPage() override;

private:
    // The logic lives in a child object, so that it outlives the frame's own teardown (the
    // frame detaches from the logic's controls in its destructor).
    results::VolumeScanDlg* logic_ = nullptr;
    controls::ui::CXHtmlTreeView* treeView_ = nullptr;
    controls::ui::CCheckListCtrl* list_ = nullptr;
    std::unique_ptr<ResultsFileListBridge> bridge_;
};

}  // namespace dh::wizard::ui
