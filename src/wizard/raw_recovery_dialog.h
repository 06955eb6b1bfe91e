// RawRecoveryDialog: the carving page. It loads the default signature list and a list of the
// user's into a carving engine, runs the engine over the chosen volume on a worker with
// Pause, Resume and Stop, shows the found files as a tree of type nodes with check boxes,
// lists the files of a clicked node, and saves the checked files into a chosen folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "carving/carved_save.h"
#include "carving/my_jpg.h"
#include "controls/use_sh_get_file_info.h"
#include "controls/xhtml_tree.h"
#include "platform/pause_gate.h"
#include "wizard/populate_drive_dlg.h"
#include "wizard/wizard_page.h"
#include "wizard/worker.h"
#include "wizard/worker_reports.h"

namespace dh::wizard {

// One row of the "File(s) List": a file item's text and the item.
struct RawListRow {
    std::u16string text;
    controls::TreeItem item = controls::kNoItem;
};

class RawRecoveryDialog final : public WizardPage, public controls::TreeObserver {
public:
    static constexpr int kSignatureFile = 1401;
    static constexpr int kChooseFile = 1402;
    static constexpr int kLoadDefault = 1403;
    static constexpr int kParse = 1404;
    static constexpr int kSetting = 1405;
    static constexpr int kTree = 1406;
    static constexpr int kList = 1407;
    static constexpr int kProgress = 1408;
    static constexpr int kPause = 1409;
    static constexpr int kResume = 1410;
    static constexpr int kStop = 1411;
    static constexpr int kStatus = 1412;
    static constexpr int kBack = 1413;
    static constexpr int kSave = 1414;
    static constexpr int kChooseFolder = 1415;
    static constexpr int kOutputFolder = 1416;

    static constexpr std::string_view kPleaseWait = "Please wait for the running process.";
    static constexpr std::string_view kSelectValidFile = "Please select a valid file..";
    static constexpr std::string_view kCannotOpen = "Cannot open the selected file";
    static constexpr std::string_view kEnterInfoFile = "Enter the info file first..";
    static constexpr std::string_view kZeroSize = "zero size volume..";
    static constexpr std::string_view kProcessing = "Processing.....";
    static constexpr std::string_view kScanDone = "Scanning processing done.Select save button to save the data.";
    static constexpr std::string_view kFolderTitle = "Please choose a folder.";
    static constexpr std::string_view kSelectValidFolder = "Please select valid output folder";
    static constexpr std::string_view kNothingChecked = "Please check the files to save.";
    static constexpr std::int32_t kVolumeListOwner = 134;

    // `programFolder` holds the default list "FileSetting.txt".
    RawRecoveryDialog(PageServices& services, PageChain& chain, PopulateDriveDlg& owner,
                      std::filesystem::path programFolder, const controls::CUseShGetFileInfo& icons);
    ~RawRecoveryDialog() override;

    void OnInitDialog();
    void ChooseSignatureFile();
    void ChooseOutputFolder();
    void OnParse();
    void OnStop();
    void OnPause();
    void OnResume();
    void OnSetting();
    void OnSave();
    void OnBack();
    void OnClose() override;
    // WM_TREE_ITEM_CLICKED: the files of a type node go into the list.
    void FillListFromTreeItem(controls::TreeItem item);

    bool LoadDefaultSignatures(const std::filesystem::path& path);
    bool LoadSignatureFile(const std::filesystem::path& path);

    // TreeObserver: the label click.
    std::int64_t onTreeEvent(const controls::TreeEvent& event) override;

    std::int32_t ownerKind = -1;
    // Runs the signature editor modally (the window sets it).
    std::function<void()> runSettingDialog;
    // Told when the list's rows change (the window sets it).
    std::function<void()> onListChanged;

    controls::CXHtmlTree& treeControl() { return tree_; }
    const std::vector<RawListRow>& listRows() const { return rows_; }
    carving::myJpg* engine() { return engine_.get(); }
    const std::filesystem::path& defaultListPath() const { return defaultList_; }
    bool busy() const { return busy_.load(std::memory_order_acquire) != 0; }
    bool workerBusy() const { return worker_.running(); }
    const platform::PauseGate& pauseGate() const { return pause_; }
    const std::string& outputFolder() const { return controls.text(kOutputFolder); }

private:
    void showProgressControls(bool on);
    // Ends a Parse that does not scan: the progress controls go, the page is no longer busy.
    void endParse();
    // Appends the list's records to the engine; false, after the page's message, when refused.
    bool readList(const std::filesystem::path& path, carving::SignatureListKind kind);
    void CarveThread();
    void runSave(std::vector<carving::CarvedItem> items, std::filesystem::path folder);
    void startWorker(std::function<void()> body);
    void stopEverything();

    PopulateDriveDlg& owner_;
    const controls::CUseShGetFileInfo& icons_;
    std::filesystem::path defaultList_;
    controls::CXHtmlTree tree_;
    std::vector<RawListRow> rows_;
    std::unique_ptr<carving::myJpg> engine_;
    std::size_t typeNumberBase_ = 0;
    platform::PauseGate pause_;
    WorkerReports reports_;
    std::atomic<int> busy_{0};
    std::atomic<bool> stopSaving_{false};
    Worker worker_;  // last: joined before the members its body uses go
};

}  // namespace dh::wizard
