// The advanced candidate page's window.
#pragma once

#include <QPointer>
#include <memory>

#include "wizard/advance_options.h"
#include "wizard/ui/page_window.h"

class QTimer;

namespace dh::wizard::ui {

class advanceOptions final : public PageWindow {
    Q_OBJECT
public:
    advanceOptions(WindowContext& context, wizard::AdvancedPageInput input, QWidget* parent);
    ~advanceOptions() override;

    wizard::advanceOptions& logic() { return *logic_; }
    // Opens the results page in the advanced mode on this page's search.
    bool openPage(NextPage page) override;
    // The window goes once every worker has ended: the search worker uses the parser this page
    // owns, and a results page opened from here scans with it too.
    void destroyPage() override;

private:
    std::unique_ptr<wizard::advanceOptions> logic_;
    QPointer<QTimer> reaper_;
};

}  // namespace dh::wizard::ui
