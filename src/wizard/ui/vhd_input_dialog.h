// The first page's window: image kind, file choice, the image's information. It runs
// modally; its modal run is the life of the program.
#pragma once

#include <QPointer>

#include <memory>

#include "wizard/ui/page_window.h"
#include "wizard/vhd_input_dialog.h"

class QEventLoop;

namespace dh::wizard::ui {

class VhdInputDialog final : public PageWindow {
    Q_OBJECT
public:
    // Takes over context.endProgram: the program ends with this page's modal run.
    explicit VhdInputDialog(WindowContext& context, QWidget* parent = nullptr);
    ~VhdInputDialog() override;

    wizard::VhdInputDialog& logic() { return *logic_; }

    // Shows the page modally and returns when its run ends (the close confirmation here, or
    // the end of the program from a later page).
    void runModal();
    // Ends the modal run (or, before it started, keeps it from starting).
    void endModalRun();
    bool modalRunEnded() const { return ended_; }

    bool openPage(NextPage page) override;

private:
    std::unique_ptr<wizard::VhdInputDialog> logic_;
    QEventLoop* loop_ = nullptr;
    bool ended_ = false;
};

}  // namespace dh::wizard::ui
