// DriveParsingModes: the scan-mode page. It takes the disk size and block-table size from the
// first page into the shared state, lets the user choose how the volumes are to be found
// (partition tables, MBR or GPT, or a sector scan with an optional range), hands the choices
// to the volume-list page, and can copy the whole virtual disk into a flat image file.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "wizard/vhd_input_dialog.h"
#include "wizard/wizard_page.h"
#include "wizard/worker.h"

namespace dh::wizard {

// What the scan-mode page hands to the volume-list page before that page exists.
struct PopulateChoices {
    std::string imagePath;
    std::uint8_t useGpt = 0;      // "GPT format"
    std::uint8_t doNotSkip = 0;   // "Do not Skip Volume Size While Parsing in Advance  Scan "
    std::int32_t scanMode = 0;    // 1 standard, 2 advanced
    std::int64_t rangeStart = 0;  // "Custom Setting:" range; 0 and 0 otherwise
    std::int64_t rangeEnd = 0;

    bool operator==(const PopulateChoices&) const = default;
};

class DriveParsingModes final : public WizardPage {
public:
    static constexpr int kDriveLabel = 1028;
    static constexpr int kDrive = 1263;
    static constexpr int kStandardScan = 1322;
    static constexpr int kAdvanceScan = 1323;
    static constexpr int kGptFormat = 1253;
    static constexpr int kGptNote = 65001;
    static constexpr int kDoNotSkip = 1144;
    static constexpr int kCustomSetting = 1153;
    static constexpr int kStartLabel = 1155;
    static constexpr int kStartSector = 1157;
    static constexpr int kEndLabel = 1156;
    static constexpr int kEndSector = 1158;
    static constexpr int kSaveImageCheck = 1255;
    static constexpr int kImageTarget = 1328;
    static constexpr int kSaveImage = 1327;
    static constexpr int kProgress = 1027;
    static constexpr int kStop = 1329;
    static constexpr int kStatus = 1074;
    static constexpr int kBack = 1051;
    static constexpr int kNext = 1229;

    DriveParsingModes(PageServices& services, PageChain& chain, VhdInputDialog& owner);
    ~DriveParsingModes() override;

    void OnInitDialog();
    void OnStandardScan();
    void OnAdvanceScan();
    void OnCustomSetting();
    void OnSaveImageCheck();
    void OnNext();
    void OnBack();
    void OnClose() override;
    // The window could not create the volume-list page.
    void reportPageCreationFailed();
    // The volume-list page opened from here was left while its stopped scan still returns:
    // until it has (false), this page renews, drops and frees nothing that scan reads, so its
    // Next, Back and disk-image saving wait.
    void setChildLeaving(bool leaving);
    bool childLeaving() const { return childLeaving_; }

    // "Save Disk Image": picks the output file and starts SaveDiskImageThread.
    void ChooseDiskImageTarget();
    // "Stop": asks, and on Yes asks the copy to stop after its current piece.
    void OnStop();

    // The copy itself, on the worker thread: 1 after it ran its course, 0 when it ended early
    // (no reader, no probe file, no space).
    int SaveDiskImageThread();

    const std::string& imagePath() const { return imagePath_; }
    const std::filesystem::path& outputPath() const { return outputPath_; }
    // The choices of the last Next, for the volume-list page.
    const PopulateChoices& nextChoices() const { return nextChoices_; }
    VhdInputDialog& owner() { return owner_; }
    bool isSaving() const { return saveWorker_.running(); }
    // Joins a copy that has ended; for the window after the copy's closing steps.
    void reapWorker() { saveWorker_.reap(); }

private:
    // The four controls that stay disabled while the copy runs.
    void enableSavingControls(bool on);
    void dropReader();
    void onPage(const std::function<void()>& call) { onInterface(call); }

    VhdInputDialog& owner_;
    std::string imagePath_;
    std::filesystem::path outputPath_;
    std::atomic<std::uint8_t> stopSaving_{0};
    PopulateChoices nextChoices_;
    bool childLeaving_ = false;
    Worker saveWorker_;
};

}  // namespace dh::wizard
