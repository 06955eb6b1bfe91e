// The scan-mode page's window.
#include "wizard/ui/drive_parsing_modes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "wizard/ui/populate_drive_dlg.h"

namespace dh::wizard::ui {

using L = wizard::DriveParsingModes;

DriveParsingModes::DriveParsingModes(WindowContext& context, wizard::VhdInputDialog& owner, QWidget* parent)
    : PageWindow{context, parent}, logic_{std::make_unique<L>(context.services, *this, owner)} {
    bindControls(*logic_);

    auto* content = new QVBoxLayout;
    auto* drive = new QHBoxLayout;
    drive->addWidget(widget(L::kDriveLabel));
    widgetAs<QLabel>(L::kDrive)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    drive->addWidget(widget(L::kDrive), 1);
    content->addLayout(drive);

    auto* grid = new QGridLayout;
    grid->addWidget(widget(L::kStandardScan), 0, 0);
    grid->addWidget(widget(L::kAdvanceScan), 0, 1);
    grid->addWidget(widget(L::kGptFormat), 1, 0);
    grid->addWidget(widget(L::kGptNote), 1, 1, 1, 3);
    grid->addWidget(widget(L::kDoNotSkip), 2, 0, 1, 4);
    grid->addWidget(widget(L::kCustomSetting), 3, 0);
    grid->addWidget(widget(L::kStartLabel), 4, 0);
    grid->addWidget(widget(L::kStartSector), 4, 1);
    grid->addWidget(widget(L::kEndLabel), 4, 2);
    grid->addWidget(widget(L::kEndSector), 4, 3);
    grid->setColumnStretch(4, 1);
    content->addLayout(grid);

    auto* image = new QGridLayout;
    image->addWidget(widget(L::kSaveImageCheck), 0, 0);
    image->addWidget(widget(L::kImageTarget), 0, 1);
    image->addWidget(widget(L::kSaveImage), 0, 2);
    image->addWidget(widget(L::kProgress), 1, 0, 1, 2);
    image->addWidget(widget(L::kStop), 1, 2);
    image->setColumnStretch(1, 1);
    content->addLayout(image);
    widgetAs<QLabel>(L::kStatus)->setWordWrap(true);
    content->addWidget(widget(L::kStatus));
    content->addStretch();

    content->addLayout(buttonRow({L::kBack, L::kNext}));
    setPageContent(content);

    onClick(L::kStandardScan, [this] { logic_->OnStandardScan(); });
    onClick(L::kAdvanceScan, [this] { logic_->OnAdvanceScan(); });
    onClick(L::kGptFormat, [] {});
    onClick(L::kDoNotSkip, [] {});
    onClick(L::kCustomSetting, [this] { logic_->OnCustomSetting(); });
    onClick(L::kSaveImageCheck, [this] { logic_->OnSaveImageCheck(); });
    onClick(L::kSaveImage, [this] { logic_->ChooseDiskImageTarget(); });
    onClick(L::kStop, [this] { logic_->OnStop(); });
    onClick(L::kBack, [this] { logic_->OnBack(); });
    onClick(L::kNext, [this] { logic_->OnNext(); });

    logic_->OnInitDialog();
}

DriveParsingModes::~DriveParsingModes() {
    // Must happen in this body: logic_ is destroyed right after it, before the base destructor
    // runs, and the later pages still refer to the logic.
    unbindControls();
}

// False means that no page was opened and this one stays shown. The new page gets this window as
// its parent, which owns it and is the page it returns to.
bool DriveParsingModes::openPage(NextPage page) {
    if (page != NextPage::VolumeList) return false;
    return showNextPage(new PopulateDriveDlg(context_, *logic_, logic_->nextChoices(), this));
}

}  // namespace dh::wizard::ui
