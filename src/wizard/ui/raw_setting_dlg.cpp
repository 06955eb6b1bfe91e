// The signature editor's window.
#include "wizard/ui/raw_setting_dlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace dh::wizard::ui {

using L = wizard::RawSettingDlg;

RawSettingDlg::RawSettingDlg(WindowContext& context, QWidget* parent)
    : PageWindow{context, parent}, logic_{std::make_unique<L>(context.services, *this)} {
    bindControls(*logic_);

    auto* content = new QVBoxLayout;
    auto* fields = widgetAs<QGroupBox>(L::kFieldGroup);
    auto* grid = new QGridLayout(fields);
    int row = 0;
    for (const L::Field& f : L::fields()) {
        if (f.kind == ControlKind::CheckBox) {
            grid->addWidget(widget(f.id), row, 0, 1, 2);
        } else {
            grid->addWidget(widget(f.id + L::kLabelOffset), row, 0);
            grid->addWidget(widget(f.id), row, 1);
        }
        grid->addWidget(widget(f.id + L::kHelpOffset), row, 2);
        ++row;
    }
    content->addWidget(fields);

    auto* pathGroup = widgetAs<QGroupBox>(L::kPathGroup);
    auto* path = new QHBoxLayout(pathGroup);
    path->addWidget(widget(L::kPath), 1);
    path->addWidget(widget(L::kChoosePath));
    path->addWidget(widget(L::kSave));
    content->addWidget(pathGroup);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(widget(L::kOk));
    buttons->addWidget(widget(L::kCancel));
    content->addLayout(buttons);
    setPageContent(content);

    onClick(L::kIncludesHeader, [] {});  // a click toggles the box and does nothing more
    onClick(L::kChoosePath, [this] { logic_->ChooseSignatureFile(); });
    onClick(L::kSave, [this] { logic_->SaveSignatureRecord(); });
    onClick(L::kOk, [this] { logic_->OnOk(); });
    onClick(L::kCancel, [this] { logic_->OnCancel(); });
}

RawSettingDlg::~RawSettingDlg() { unbindControls(); }

}  // namespace dh::wizard::ui
