// VolumeScanDlg: the results page's logic. It picks the parser by the volume's file-system
// name, runs the scan on a worker with Pause, Resume and Stop, and then lets the user browse
// the tree and the file list, save a folder or a double-clicked file, search names and see
// recycle-bin entries under their former names. The Qt window draws its controls, tree and
// list, and hands the user's input here.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "controls/use_sh_get_file_info.h"
#include "controls/xhtml_tree.h"
#include "filesystems/common/parser_frame.h"
#include "platform/pause_gate.h"
#include "platform/temp_folder.h"
#include "storage/partitions/volume_entry.h"
#include "wizard/results/advanced_search.h"
#include "wizard/results/file_list.h"
#include "wizard/results/recycle_bin_names.h"
#include "wizard/results/results_adapter.h"
#include "wizard/results/results_tree.h"
#include "wizard/results/volume_scan.h"
#include "wizard/wizard_page.h"
#include "wizard/worker.h"
#include "wizard/worker_reports.h"

namespace dh::wizard::results {

// What the recovery-mode page (or the advanced page) hands over.
// What the advanced candidate page hands over in the advanced mode: its search (which it
// owns, with the parser) and its three lists with their selected positions.
struct AdvancedHandOver {
    AdvancedSearch* search = nullptr;
    AdvancedLists lists;
    int candidateSelected = -1;
    int sectorsSelected = -1;
    int heapSelected = -1;
};

struct ResultsPageInput {
    storage::partitions::VolumeEntry volume;
    std::int32_t recoveryMode = -1;  // 1 standard, 2 advanced, 3 deep
    AdvancedHandOver advanced;       // the advanced mode only
};

class VolumeScanDlg final : public WizardPage {
public:
    static constexpr int kTree = 1042;
    static constexpr int kList = 1268;
    static constexpr int kVolumeLabel = 65020;
    static constexpr int kVolumeData = 1325;
    static constexpr int kPattern = 1319;
    static constexpr int kSearch = 1318;
    static constexpr int kSearchHint = 65021;
    static constexpr int kProgress = 1055;
    static constexpr int kPause = 1060;
    static constexpr int kResume = 1061;
    static constexpr int kStop = 1059;
    static constexpr int kStatus = 1033;
    static constexpr int kFileSize = 1119;
    static constexpr int kBack = 1057;
    static constexpr int kSave = 1269;
    static constexpr int kExit = 1;
    static constexpr int kCandidateLabel = 1062;
    static constexpr int kCandidates = 1063;
    static constexpr int kSectorsLabel = 1068;
    static constexpr int kSectors = 1069;
    static constexpr int kAdvancedGroup = 1070;
    static constexpr int kHeapLabel = 1076;
    static constexpr int kHeap = 1077;
    static constexpr int kOutputFolder = 1107;

    static constexpr std::string_view kPleaseWait = "Please wait for the running process.";
    static constexpr std::string_view kNotValidDrive = "not a valid drive.";
    static constexpr std::string_view kNotValidDriveStatus = "Not a valid Drive .Go back";
    static constexpr std::string_view kRestart =
        "Please Restart the program to re begin necessary initialization...";
    static constexpr std::string_view kScanDone =
        "Scanning processing done.Select save button to save the data.";
    static constexpr std::string_view kChooseFolder = "Please choose a folder.";
    static constexpr std::string_view kSelectValidFolder = "Please select valid output folder";

    VolumeScanDlg(PageServices& services, PageChain& chain, ResultsPageInput input,
                  const controls::CUseShGetFileInfo& icons);
    ~VolumeScanDlg() override;

    // Set-up, the parser by file-system name, the scan worker.
    void OnInitDialog();
    void OnBack();
    void OnPause();
    void OnResume();
    void OnStop();
    void OnClose() override;
    void OnExit();
    // Save (button 1269): the selected folder with everything below it.
    void OnSave();
    // Search (button 1318).
    void OnSearch();
    // A click on a list row; onCheckBox when it hit the row's check box.
    void OnListClick(std::size_t row, bool onCheckBox) { results_.OnListClick(row, onCheckBox); }

    controls::CXHtmlTree& treeControl() { return tree_; }
    FileList& fileList() { return list_; }
    ResultsTree& results() { return results_; }
    ResultsAdapter* adapter() { return adapter_; }
    VolumeScan* volumeScan() { return scan_; }
    filesystems::common::ParserFrame* activeParser() { return activeParser_; }
    ParserKind parserKind() const { return kind_; }

    // 1 while a worker of the page (scan, search, folder save) runs.
    bool scanRunning() const { return scanRunning_.load(std::memory_order_acquire) != 0; }
    // Whether the worker thread has not yet ended (the window keeps the page until it has).
    bool workerBusy() const { return worker_.running(); }
    // Joins an ended worker.
    void reapWorker() { worker_.reap(); }
    const RecycleBinNames& recycleBinNames() const { return recycleBinNames_; }
    // The gate Pause and Resume act on (a paused worker waits in it at its next stop test or
    // report).
    const platform::PauseGate& pauseGate() const { return pause_; }
    std::int32_t recoveryMode = -1;

    // The text of hidden edit 1107, the output folder of the saves.
    const std::string& outputFolder() const { return controls.text(kOutputFolder); }

private:
    void startWorker(std::function<void()> body);
    void runScan();
    void runAdvancedScan();
    void takeAdvancedLists();
    void closingSteps();
    void abortSteps(const ScanAbort& abort);
    void showScanControls(bool on);
    void runSearch();
    void runFolderSave(EntryKey folder, std::filesystem::path target, std::uint64_t count);
    void saveDoubleClickedFile(controls::TreeItem item, EntryKey key);
    // The output folder of a save: the edit's text, or for the double click a fresh choice
    // when there is none. nullopt: none (the message was shown).
    std::optional<std::filesystem::path> chooseOutputFolder();
    void showPleaseWait() { showTitled(std::string{kPleaseWait}); }
    void stopEverything();
    const std::filesystem::path& tempFolder();

    ResultsPageInput input_;
    const controls::CUseShGetFileInfo& icons_;
    controls::CXHtmlTree tree_;
    FileList list_;
    ResultsTree results_;
    ParserKind kind_ = ParserKind::None;

    std::unique_ptr<VolumeScan> ownScan_;  // standard and deep modes
    VolumeScan* scan_ = nullptr;           // ownScan_, or the advanced page's
    filesystems::common::ParserFrame* activeParser_ = nullptr;  // scan_'s frame
    ResultsAdapter* adapter_ = nullptr;                          // scan_'s adapter

    platform::PauseGate pause_;
    WorkerReports reports_;      // status line and progress bar
    WorkerReports sizeReports_;  // the file-size line of a folder save
    std::atomic<int> scanRunning_{0};
    std::atomic<bool> stopSaving_{false};
    RecycleBinNames recycleBinNames_;
    std::optional<platform::TempFolder> temp_;
    std::filesystem::path noTempFolder_;
    Worker worker_;  // last: joined before the members its body uses go
};

}  // namespace dh::wizard::results
