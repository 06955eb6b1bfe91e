// The first page's window.
#include "wizard/ui/vhd_input_dialog.h"

#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "wizard/ui/drive_parsing_modes.h"

namespace dh::wizard::ui {

using L = wizard::VhdInputDialog;

VhdInputDialog::VhdInputDialog(WindowContext& context, QWidget* parent)
    : PageWindow{context, parent}, logic_{std::make_unique<L>(context.services, *this)} {
    context_.endProgram = [this] {
        QMetaObject::invokeMethod(this, [this] { endModalRun(); }, Qt::QueuedConnection);
    };
    bindControls(*logic_);

    auto* content = new QVBoxLayout;
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(widget(L::kDynamicDisk));
    kinds->addWidget(widget(L::kFixedDisk));
    kinds->addStretch();
    content->addLayout(kinds);

    auto* pathRow = new QHBoxLayout;
    widgetAs<QLineEdit>(L::kPath)->setMinimumWidth(360);
    pathRow->addWidget(widget(L::kPath), 1);
    widget(L::kBrowse)->setMaximumWidth(40);
    pathRow->addWidget(widget(L::kBrowse));
    content->addLayout(pathRow);

    auto* grid = new QGridLayout;
    const int rows[][2] = {{L::kVersionLabel, L::kVersion},
                           {L::kSectorsLabel, L::kSectors},
                           {L::kHeadsLabel, L::kHeads},
                           {L::kCylindersLabel, L::kCylinders}};
    int r = 0;
    for (const auto& row : rows) {
        grid->addWidget(widget(row[0]), r, 0);
        grid->addWidget(widget(row[1]), r, 1, 1, 2);
        ++r;
    }
    grid->addWidget(widget(L::kSizeLabel), r, 0);
    grid->addWidget(widget(L::kSize), r, 1);
    grid->addWidget(widget(L::kSizeUnit), r, 2);
    ++r;
    grid->addWidget(widget(L::kEntriesLabel), r, 0);
    grid->addWidget(widget(L::kEntries), r, 1);
    grid->setColumnStretch(3, 1);
    content->addLayout(grid);
    content->addStretch();

    content->addLayout(buttonRow({L::kNext}));
    setPageContent(content);

    onClick(L::kDynamicDisk, [this] { logic_->OnDynamicDisk(); });
    onClick(L::kFixedDisk, [this] { logic_->OnFixedDisk(); });
    onClick(L::kBrowse, [this] { logic_->OnBrowse(); });
    onClick(L::kNext, [this] { logic_->OnNext(); });

    logic_->OnInitDialog();
}

VhdInputDialog::~VhdInputDialog() {
    // The scan-mode page and those after it go here, while this page's logic still exists.
    unbindControls();
    // The callback captures this window, and the context can outlive it, so it must not stay set.
    context_.endProgram = nullptr;
}

void VhdInputDialog::runModal() {
    // The end may have been asked for before the loop began; starting it then would leave nothing
    // to quit it.
    if (ended_) return;
    setWindowModality(Qt::ApplicationModal);
    show();
    // A loop of its own instead of QDialog::exec, which returns as soon as the dialog is hidden,
    // and this page hides whenever the next one opens.
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
    hide();
}

// ended_ records the request even when no loop runs; loop_ is set just while runModal is inside
// exec, as the loop lives on its stack.
void VhdInputDialog::endModalRun() {
    ended_ = true;
    if (loop_) loop_->quit();
}

// The scan-mode page becomes a child of this window and the start of the chain of later pages.
bool VhdInputDialog::openPage(NextPage page) {
    if (page != NextPage::ScanMode) return false;
    return showNextPage(new DriveParsingModes(context_, *logic_, this));
}

}  // namespace dh::wizard::ui
