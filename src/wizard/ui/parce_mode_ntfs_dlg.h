// The recovery-mode page's window.
#pragma once

#include <memory>

#include "wizard/parce_mode_ntfs_dlg.h"
#include "wizard/ui/page_window.h"

namespace dh::wizard::ui {

class ParceModeNtfsDlg final : public PageWindow {
    Q_OBJECT
public:
    ParceModeNtfsDlg(WindowContext& context, wizard::PopulateDriveDlg& owner, QWidget* parent);
    ~ParceModeNtfsDlg() override;

    wizard::ParceModeNtfsDlg& logic() { return *logic_; }
    // Opens the results page for a standard or deep scan, the advanced candidate page for the
    // advanced mode.
    bool openPage(NextPage page) override;

private:
    std::unique_ptr<wizard::ParceModeNtfsDlg> logic_;
};

}  // namespace dh::wizard::ui
