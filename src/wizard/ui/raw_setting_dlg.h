// The signature editor's window: the fields with their help buttons, the list file's path
// with "..." and "Save", "OK" and "Cancel". Run modally from the carving page.
#pragma once

#include <memory>

#include "wizard/raw_setting_dlg.h"
#include "wizard/ui/page_window.h"

namespace dh::wizard::ui {

class RawSettingDlg final : public PageWindow {
    Q_OBJECT
public:
    RawSettingDlg(WindowContext& context, QWidget* parent);
    ~RawSettingDlg() override;

    wizard::RawSettingDlg& logic() { return *logic_; }
    // The editor leads nowhere.
    bool openPage(NextPage) override { return false; }
    // "OK", "Cancel" and the close box end the modal run.
    void hidePage() override { done(QDialog::Accepted); }

private:
    std::unique_ptr<wizard::RawSettingDlg> logic_;
};

}  // namespace dh::wizard::ui
