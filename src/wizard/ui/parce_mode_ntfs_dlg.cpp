// The recovery-mode page's window.
#include "wizard/ui/parce_mode_ntfs_dlg.h"

#include "wizard/ui/advance_options.h"
#include "wizard/ui/volume_scan_dlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace dh::wizard::ui {

using L = wizard::ParceModeNtfsDlg;

ParceModeNtfsDlg::ParceModeNtfsDlg(WindowContext& context, wizard::PopulateDriveDlg& owner, QWidget* parent)
    : PageWindow{context, parent}, logic_{std::make_unique<L>(context.services, *this, owner)} {
    logic_->ownerKind = L::kVolumeListOwner;
    bindControls(*logic_);

    auto* content = new QVBoxLayout;
    auto* group = widgetAs<QGroupBox>(L::kModeGroup);
    auto* modes = new QVBoxLayout(group);
    modes->addWidget(widget(L::kStandard));
    modes->addWidget(widget(L::kAdvanced));
    modes->addWidget(widget(L::kDeep));
    content->addWidget(group);

    auto* grid = new QGridLayout;
    grid->addWidget(widget(L::kMaxCountLabel), 0, 0);
    widget(L::kMaxCount)->setMaximumWidth(80);
    grid->addWidget(widget(L::kMaxCount), 0, 1);
    grid->addWidget(widget(L::kDefaultNote), 0, 2);
    grid->addWidget(widget(L::kDriveFormatted), 1, 0, 1, 3);
    grid->setColumnStretch(3, 1);
    content->addLayout(grid);
    content->addStretch();

    content->addLayout(buttonRow({L::kBack, L::kNext}));
    setPageContent(content);

    onClick(L::kStandard, [this] { logic_->OnStandard(); });
    onClick(L::kAdvanced, [this] { logic_->OnAdvanced(); });
    onClick(L::kDeep, [this] { logic_->OnDeep(); });
    onClick(L::kDriveFormatted, [this] { logic_->OnDriveFormatted(); });
    onClick(L::kBack, [this] { logic_->OnBack(); });
    onClick(L::kNext, [this] { logic_->OnNext(); });

    logic_->OnInitDialog();
}

ParceModeNtfsDlg::~ParceModeNtfsDlg() {
    unbindControls();
}

bool ParceModeNtfsDlg::openPage(NextPage page) {
    if (page == NextPage::AdvancedCandidates)
        return showNextPage(new advanceOptions(context_, {logic_->volume(), logic_->maxCountText()}, this));
    if (page != NextPage::Results) return false;
    return showNextPage(new VolumeScanDlg(context_, {logic_->volume(), logic_->RecoveryMode}, this));
}

}  // namespace dh::wizard::ui
