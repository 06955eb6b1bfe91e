// ParceModeNtfsDlg: the recovery-mode page. It keeps its own copy of the chosen volume and
// lets the user choose Standard, Advanced (candidate search first; NTFS and the FAT family)
// or Deep (every plausible record; NTFS and HFS+), with the candidate count and, for a FAT
// volume in the advanced mode, "Is Drive Formated..?".
#pragma once

#include <cstdint>
#include <string>

#include "wizard/populate_drive_dlg.h"
#include "wizard/wizard_page.h"

namespace dh::wizard {

class ParceModeNtfsDlg final : public WizardPage {
public:
    static constexpr int kModeGroup = 1050;
    static constexpr int kStandard = 1047;
    static constexpr int kAdvanced = 1048;
    static constexpr int kDeep = 1049;
    static constexpr int kMaxCountLabel = 1128;
    static constexpr int kMaxCount = 1129;
    static constexpr int kDefaultNote = 1130;
    static constexpr int kDriveFormatted = 1255;
    static constexpr int kBack = 1051;
    static constexpr int kNext = 1053;

    // The owner kind the volume-list page gives before the page exists.
    static constexpr std::int32_t kVolumeListOwner = 134;

    ParceModeNtfsDlg(PageServices& services, PageChain& chain, PopulateDriveDlg& owner);

    void OnInitDialog();
    void OnStandard();
    void OnAdvanced();
    void OnDeep();
    void OnDriveFormatted();
    void OnNext();
    void OnBack() { goBack(); }
    void OnClose() override;

    std::int32_t ownerKind = -1;
    // -1 until a radio was handled; 1 Standard, 2 Advanced, 3 Deep.
    std::int32_t RecoveryMode = -1;
    const VolumeEntry& volume() const { return volume_; }
    const std::string& fileSystemPrefix() const { return prefix_; }
    const std::string& maxCountText() const { return controls.text(kMaxCount); }
    PopulateDriveDlg& owner() { return owner_; }

private:
    void clearDriveFormatted();

    PopulateDriveDlg& owner_;
    VolumeEntry volume_;
    std::string prefix_;
};

}  // namespace dh::wizard
