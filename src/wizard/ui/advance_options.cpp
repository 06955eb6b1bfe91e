// The advanced candidate page's window.
#include "wizard/ui/advance_options.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "wizard/ui/volume_scan_dlg.h"
#include "wizard/worker.h"

namespace dh::wizard::ui {

using L = wizard::advanceOptions;

advanceOptions::advanceOptions(WindowContext& context, wizard::AdvancedPageInput input, QWidget* parent)
    : PageWindow{context, parent}, logic_{std::make_unique<L>(context.services, *this, std::move(input))} {
    bindControls(*logic_);

    auto* content = new QVBoxLayout;
    auto* group = widgetAs<QGroupBox>(L::kGroup);
    auto* grid = new QGridLayout(group);
    grid->addWidget(widget(L::kCandidateLabel), 0, 0);
    grid->addWidget(widget(L::kCandidates), 0, 1);
    grid->addWidget(widget(L::kSectorsLabel), 1, 0);
    grid->addWidget(widget(L::kSectors), 1, 1);
    grid->addWidget(widget(L::kHeapLabel), 2, 0);
    grid->addWidget(widget(L::kHeap), 2, 1);
    grid->setColumnStretch(1, 1);
    content->addWidget(group);
    content->addStretch();

    content->addLayout(rowStretchingFirst({L::kProgress, L::kPause, L::kResume, L::kStop}));
    content->addWidget(widget(L::kStatus));

    content->addLayout(buttonRow({L::kBack, L::kNext}));
    setPageContent(content);

    onClick(L::kPause, [this] { logic_->OnPause(); });
    onClick(L::kResume, [this] { logic_->OnResume(); });
    onClick(L::kStop, [this] { logic_->OnStop(); });
    onClick(L::kBack, [this] { logic_->OnBack(); });
    onClick(L::kNext, [this] { logic_->OnNext(); });

    logic_->OnInitDialog();
}

advanceOptions::~advanceOptions() {
    unbindControls();
}

bool advanceOptions::openPage(NextPage page) {
    if (page != NextPage::Results) return false;
    return showNextPage(new VolumeScanDlg(context_, logic_->resultsInput(), this));
}

void advanceOptions::destroyPage() {
    hide();
    WorkerRegistry& workers = context_.services.workers;
    if (workers.allFinished()) {
        deleteLater();
        return;
    }
    if (reaper_) return;
    reaper_ = new QTimer(this);
    connect(reaper_, &QTimer::timeout, this, [this, &workers] {
        if (!workers.allFinished()) return;
        reaper_->stop();
        deleteLater();
    });
    reaper_->start(20);
}

}  // namespace dh::wizard::ui
