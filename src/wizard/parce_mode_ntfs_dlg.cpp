// ParceModeNtfsDlg: the modes a file system offers and the drive-formatted flag.
#include "wizard/parce_mode_ntfs_dlg.h"

#include "wizard/number_text.h"

namespace dh::wizard {

namespace {

using K = ControlKind;
using M = ParceModeNtfsDlg;

constexpr ControlSpec kSpecs[] = {
    {M::kModeGroup, K::GroupBox, "Select Recovery Mode:"},
    {M::kStandard, K::Radio, "Standard"},
    {M::kAdvanced, K::Radio, "Advanced"},
    {M::kDeep, K::Radio, "Deep"},
    {M::kMaxCountLabel, K::Label, "Please Enter Max File Systems to Find :"},
    {M::kMaxCount, K::DigitsEdit, ""},
    {M::kDefaultNote, K::Label, "( By  Default  it's  = 3 )"},
    {M::kDriveFormatted, K::CheckBox, "Is Drive Formated..?"},
    {M::kBack, K::ImageButton, "Back", "Back", 167},
    {M::kNext, K::ImageButton, "Next", "Next", 169},
    {WizardPage::kHelp, K::HelpButton, "Help", "Help", 174},
};

}  // namespace

ParceModeNtfsDlg::ParceModeNtfsDlg(PageServices& services, PageChain& chain, PopulateDriveDlg& owner)
    : WizardPage{services, chain, kSpecs}, owner_{owner} {}

void ParceModeNtfsDlg::OnInitDialog() {
    controls.setText(kMaxCount, "3");
    controls.disable(kMaxCount);
    controls.disable(kDriveFormatted);
    // The volume is copied into this page, so later changes to the list page's record do not reach
    // it. ownerKind has to be set before this runs; with another kind, or with no chosen volume,
    // volume_ stays default.
    if (ownerKind == kVolumeListOwner && owner_.chosenVolume()) volume_ = *owner_.chosenVolume();

    const std::string& name = volume_.fileSystemName;
    const auto first = name.find_first_not_of(' ');
    // At most three characters after the leading spaces are kept: " NTFS" gives "NTF" and "exFAT"
    // gives "exF". An empty or all-blank name gives an empty prefix, which matches no case below,
    // so all three modes stay on offer.
    prefix_ = first == std::string::npos ? std::string{} : name.substr(first, 3);
    if (equalsNoCase(prefix_, "fat") || equalsNoCase(prefix_, "exF")) {
        controls.hide(kDeep);
    } else if (equalsNoCase(prefix_, "ext")) {
        controls.hide(kDeep);
        controls.hide(kAdvanced);
    } else if (equalsNoCase(prefix_, "HFS")) {
        controls.hide(kAdvanced);
    }
    // Standard is offered for every file system, so starting there gives RecoveryMode a valid
    // value before the user touches a radio.
    OnStandard();
}

// The flag sits in the shared application state and not in the page, so every mode change resets
// it together with its check box to keep the two in step.
void ParceModeNtfsDlg::clearDriveFormatted() {
    services_.app.DriveFormattedMode = 0;
    controls.setChecked(kDriveFormatted, false);
}

void ParceModeNtfsDlg::OnStandard() {
    clearDriveFormatted();
    controls.disable(kMaxCount);
    controls.disable(kDriveFormatted);
    controls.setChecked(kStandard, true);
    controls.setChecked(kAdvanced, false);
    controls.setChecked(kDeep, false);
    RecoveryMode = 1;
}

void ParceModeNtfsDlg::OnAdvanced() {
    clearDriveFormatted();
    controls.enable(kMaxCount);
    // Only prefix "fat" unlocks the box; exFAT has prefix "exF" and does not. Nothing is disabled
    // here, because OnStandard has already done that when the page opened.
    if (equalsNoCase(prefix_, "fat")) controls.enable(kDriveFormatted);
    controls.setChecked(kAdvanced, true);
    controls.setChecked(kStandard, false);
    controls.setChecked(kDeep, false);
    RecoveryMode = 2;
}

void ParceModeNtfsDlg::OnDeep() {
    clearDriveFormatted();
    controls.disable(kMaxCount);
    controls.disable(kDriveFormatted);
    controls.setChecked(kDeep, true);
    controls.setChecked(kStandard, false);
    controls.setChecked(kAdvanced, false);
    RecoveryMode = 3;
}

void ParceModeNtfsDlg::OnDriveFormatted() {
    services_.app.DriveFormattedMode = controls.isChecked(kDriveFormatted) ? 1 : 0;
}

void ParceModeNtfsDlg::OnNext() {
    // RecoveryMode is -1 until OnInitDialog has run, and no page opens for it.
    if (RecoveryMode <= 0) return;
    chain_.openPage(RecoveryMode == 2 ? NextPage::AdvancedCandidates : NextPage::Results);
}

void ParceModeNtfsDlg::OnClose() {
    if (!confirmClose(platform::MessageIcon::Question)) return;
    chain_.hidePage();
    chain_.endProgram();
}

}  // namespace dh::wizard
