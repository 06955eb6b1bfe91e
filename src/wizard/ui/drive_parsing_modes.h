// The scan-mode page's window: scan choices and disk image saving.
#pragma once

#include <memory>

#include "wizard/drive_parsing_modes.h"
#include "wizard/ui/page_window.h"

namespace dh::wizard::ui {

class DriveParsingModes final : public PageWindow {
    Q_OBJECT
public:
    DriveParsingModes(WindowContext& context, wizard::VhdInputDialog& owner, QWidget* parent);
    ~DriveParsingModes() override;

    wizard::DriveParsingModes& logic() { return *logic_; }
    bool openPage(NextPage page) override;

private:
    std::unique_ptr<wizard::DriveParsingModes> logic_;
};

}  // namespace dh::wizard::ui
