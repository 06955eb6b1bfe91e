// VolumeScanDlg: the results page's set-up, workers and handlers.
#include "wizard/results/volume_scan_dlg.h"

#include "filesystems/common/list_texts.h"
#include "filesystems/common/name_text.h"
#include "wizard/ntfs_scan_worker.h"
#include "wizard/results/entry_walk.h"
#include "wizard/results/folder_save.h"
#include "wizard/results/name_search.h"

namespace dh::wizard::results {

namespace common = filesystems::common;
using K = ControlKind;
using P = VolumeScanDlg;

namespace {

// Runs the results page: it builds the NTFS parser and its adapter for the chosen volume, then
// scans, saves folders and searches on one shared worker. OnInitDialog prepares everything and
// starts the scan. startWorker marks the page busy through scanRunning_, and Back, Save, Search
// and double-click saves are refused until the worker body stores 0 again. Worker bodies reach the
// controls through onInterface or the dispatcher, and WorkerReports limits how often progress gets
// through. Stop requests travel in two flags, the parser's stopRequested and the page's
// stopSaving_.
constexpr ControlSpec kSpecs[] = {
    {P::kTree, K::List, ""},
    {P::kList, K::List, ""},
    {P::kVolumeLabel, K::Label, "Volume Data:"},
    {P::kVolumeData, K::ReadOnlyEdit, ""},
    {P::kPattern, K::Edit, ""},
    {P::kSearch, K::ImageButton, "Search", "Search", 163},
    {P::kSearchHint, K::Label, "* Use \"|\" to find multiple file type "},
    {P::kProgress, K::ProgressBar, ""},
    {P::kPause, K::ImageButton, "Pause", "Pause", 173},
    {P::kResume, K::ImageButton, "Resume", "Resume", 161},
    {P::kStop, K::ImageButton, "Stop", "Stop", 165},
    {P::kStatus, K::Value, ""},
    {P::kFileSize, K::Value, ""},
    {P::kBack, K::ImageButton, "Back", "Back", 167},
    {P::kSave, K::ImageButton, "Save", "Save", 162},
    {WizardPage::kHelp, K::HelpButton, "Help", "Help", 174},
    {P::kExit, K::Button, "EXIT"},
    {P::kCandidateLabel, K::Label, "TFS :"},
    {P::kCandidates, K::DropDownList, ""},
    {P::kSectorsLabel, K::Label, "Sector Per Cluster :"},
    {P::kSectors, K::DropDownList, ""},
    {P::kAdvancedGroup, K::GroupBox, "ADVANCED INPUT :"},
    {P::kHeapLabel, K::Label, "Heap Offset :"},
    {P::kHeap, K::DropDownList, ""},
    {P::kOutputFolder, K::Edit, ""},
};

// OnInitDialog hides these, yet they stay usable by id. kOutputFolder serves as storage: the save
// handlers put the chosen path there and read it back through outputFolder().
constexpr int kHiddenControls[] = {P::kExit,        P::kCandidateLabel, P::kCandidates, P::kSectorsLabel,
                                   P::kSectors,     P::kAdvancedGroup,  P::kHeapLabel,  P::kHeap,
                                   P::kOutputFolder};

// A plain text replacement, not printf: other percent signs stay as they are, and a format without
// "%lld" comes back unchanged. With 12, "= %lld .Do" becomes "= 12 .Do".
std::string replaceCount(std::string_view format, std::uint64_t count) {
    std::string text{format};
    const std::size_t at = text.find("%lld");
    if (at != std::string::npos) text.replace(at, 4, std::to_string(count));
    return text;
}

}  // namespace

// --- page ---------------------------------------------------------------------------------

VolumeScanDlg::VolumeScanDlg(PageServices& services, PageChain& chain, ResultsPageInput input,
                             const controls::CUseShGetFileInfo& icons)
    : WizardPage{services, chain, kSpecs},
      input_{std::move(input)},
      icons_{icons},
      results_{tree_, list_, icons},
      reports_{pause_, services.dispatcher, controls, kStatus, kProgress},
      sizeReports_{pause_, services.dispatcher, controls, kFileSize, kProgress},
      worker_{services.workers} {
    results_.onFileDoubleClicked = [this](controls::TreeItem item, EntryKey key) {
        saveDoubleClickedFile(item, key);
    };
}

VolumeScanDlg::~VolumeScanDlg() {
    // The window keeps the page until its worker has ended; this is the last guard.
    if (worker_.running()) stopEverything();
    tree_.setObserver(nullptr);
    // A parser this page does not own outlives it: nothing of this page may stay in it.
    if (!ownScan_ && activeParser_ && !worker_.running()) {
        filesystems::common::ParserFrame& parser = *activeParser_;
        parser.treeControl = nullptr;
        parser.progressWindow = nullptr;
        parser.statusLabel = nullptr;
        parser.dispatcher = nullptr;
        parser.iconProvider = nullptr;
        parser.messages = nullptr;
        parser.pauseGate = nullptr;
    }
}

// The gate is opened last, so a worker woken from a pause finds both flags already set. The flags
// alone would not reach a worker that is held at the gate.
void VolumeScanDlg::stopEverything() {
    if (activeParser_) activeParser_->stopRequested.store(true, std::memory_order_release);
    stopSaving_.store(true, std::memory_order_release);
    pause_.openForGood();
}

// Created on first use and then kept in temp_. If creation fails, the caller gets noTempFolder_
// and must test for an empty path; the next call tries again.
const std::filesystem::path& VolumeScanDlg::tempFolder() {
    if (!temp_) {
        auto made = platform::TempFolder::create("diskharbor-recycle");
        if (!made) return noTempFolder_;
        temp_.emplace(std::move(made.value()));
    }
    return temp_->path();
}

void VolumeScanDlg::showScanControls(bool on) {
    for (const int id : {kProgress, kPause, kResume, kStop}) controls.show(id, on);
}

void VolumeScanDlg::OnInitDialog() {
    tree_.Initialize(/*checkBoxes=*/true, /*tooltips=*/true);
    tree_.setSmartCheck(true);
    tree_.setUseImages(true);
    tree_.setReadOnly(false);
    tree_.setObserver(&results_);
    for (const int id : kHiddenControls) controls.hide(id);
    controls.disable(kBack);

    const storage::partitions::VolumeEntry& volume = input_.volume;
    controls.setText(kVolumeData, volume.secondText.empty() ? volume.ordinalText : volume.secondText);
    recoveryMode = input_.recoveryMode;

    kind_ = parserKindFor(volume.fileSystemName);
    if (recoveryMode == 2) {
        // The advanced page's parser, which that page owns and keeps until this page is gone.
        if (input_.advanced.search) scan_ = &input_.advanced.search->scan();
        takeAdvancedLists();
    } else {
        ownScan_ = makeVolumeScan(kind_, services_.app);
        scan_ = ownScan_.get();
    }
    if (!scan_) {
        kind_ = ParserKind::None;
        showTitled(std::string{kNotValidDrive});
        controls.enable(kBack);
        controls.setText(kStatus, std::string{kNotValidDriveStatus});
        return;
    }
    if (!services_.app.currentReader) {
        showTitled(std::string{kRestart});
        return;
    }
    controls.setText(kStatus, scan_->selectedStatus());
    if (recoveryMode < 1 || recoveryMode > 3) return;

    filesystems::common::ParserFrame& parser = scan_->frame();
    parser.volumeEntry = volume;
    parser.treeControl = &tree_;
    parser.progressWindow = &reports_;
    parser.reader = services_.app.currentReader.get();
    parser.statusLabel = &reports_;
    parser.dispatcher = &services_.dispatcher;
    parser.iconProvider = &icons_;
    parser.messages = &services_.messages;
    parser.pauseGate = &pause_;
    activeParser_ = &parser;
    adapter_ = &scan_->adapter();
    results_.setAdapter(adapter_);
    if (recoveryMode == 2) startWorker([this] { runAdvancedScan(); });
    else startWorker([this] { runScan(); });
}

void VolumeScanDlg::takeAdvancedLists() {
    const AdvancedHandOver& from = input_.advanced;
    const std::pair<int, const std::vector<std::string>*> copies[] = {
        {kCandidates, &from.lists.candidates}, {kSectors, &from.lists.sectorsPerCluster}, {kHeap, &from.lists.heapOffsets}};
    for (const auto& [id, items] : copies) controls.setItems(id, *items);
    controls.selectItem(kCandidates, from.candidateSelected);
    controls.selectItem(kSectors, from.sectorsSelected);
    controls.selectItem(kHeap, from.heapSelected);
}

// Callers must have made sure that no worker is busy. The flag goes to 1 before the start: set
// afterwards, it could overwrite the 0 of a body that ended quickly and leave the page busy for
// good. Each body has to store that 0 itself. The gate is reset so that a pause from an earlier
// run does not hold the new one.
void VolumeScanDlg::startWorker(std::function<void()> body) {
    worker_.reap();
    pause_.reset();
    scanRunning_.store(1, std::memory_order_release);
    worker_.start(std::move(body), [this] { stopEverything(); });
}

void VolumeScanDlg::runScan() {
    scan_->run(*services_.app.currentReader, recoveryMode);
    if (const std::optional<ScanAbort> abort = scan_->abortReason()) {
        abortSteps(*abort);
        return;
    }
    closingSteps();
}

void VolumeScanDlg::runAdvancedScan() {
    AdvancedChoice choice;
    onInterface([&] {
        choice.candidate = controls.selectedItem(kCandidates);
        choice.sectorsValue = sectorsPerClusterOf(controls.selectedItemText(kSectors));
        choice.heapOffset = controls.selectedItem(kHeap);
    });
    activeParser_->stopRequested.store(false, std::memory_order_release);
    input_.advanced.search->runAdvanced(choice);
    closingSteps();
}

void VolumeScanDlg::abortSteps(const ScanAbort& abort) {
    reports_.flush();
    onInterface([&] {
        controls.enable(kBack);
        if (!abort.message.empty()) showTitled(abort.message);
        if (!abort.status.empty()) controls.setText(kStatus, abort.status);
        if (abort.hidesScanControls) showScanControls(false);
    });
    scanRunning_.store(0, std::memory_order_release);
}

void VolumeScanDlg::closingSteps() {
    // Brings out the last report that the interval held back. Flushed later, it would overwrite
    // the closing status text.
    reports_.flush();
    onInterface([this] { results_.AddExpandPlaceholders(); });
    if (adapter_ && adapter_->rules().restoresRecycleBinNames) {
        std::vector<RecycleTopItem> top;
        // The tree belongs to the interface thread, so the top level is copied there and the
        // recycle-bin step works on the copies from the worker.
        onInterface([&] {
            const controls::TreeItem root = tree_.rootItem();
            if (root == controls::kNoItem) return;
            for (const controls::TreeItem a : tree_.children(root))
                top.push_back({tree_.GetItemText(a), tree_.itemImage(a), tree_.itemData(a)});
        });
        const std::filesystem::path& temp = tempFolder();
        // An empty tree or a failed temporary folder only skips the renaming; the scan still
        // closes normally.
        if (!top.empty() && !temp.empty())
            recycleBinNames_ = RestoreRecycleBinNames(*adapter_, top, results_.folderIconIndex(), temp,
                                                      [this](const std::function<void()>& call) { onInterface(call); });
    }
    // The button is usable from here, but OnBack goes on refusing until scanRunning_ drops to 0 in
    // the last step.
    onInterface([this] { controls.enable(kBack); });
    onInterface([this] { showTitled(std::string{kScanDone}); });
    onInterface([this] {
        controls.setText(kStatus, std::string{kScanDone});
        showScanControls(false);
    });
    // Comes last, so that no save or search can start while the steps above still work on the tree
    // and the entry names.
    scanRunning_.store(0, std::memory_order_release);
}

// --- handlers -----------------------------------------------------------------------------

void VolumeScanDlg::OnBack() {
    if (scanRunning()) {
        showPleaseWait();
        return;
    }
    goBack();
}

void VolumeScanDlg::OnPause() {
    if (!scanRunning()) return;
    // The worker is not held at once; it runs on until it next passes the gate, for instance with
    // its next report.
    pause_.pause();
    controls.setText(kStatus, "Pause button pressed");
}

void VolumeScanDlg::OnResume() {
    if (!scanRunning()) return;
    pause_.resume();
    controls.setText(kStatus, "Resume button pressed");
}

// Only raises the flags; the worker ends when it next checks them. Since scanRunning() is not
// asked, a flag can be raised with nothing running, which is why OnSave clears stopSaving_ and
// runSearch clears stopRequested before they begin.
void VolumeScanDlg::OnStop() {
    if (!activeParser_) return;
    activeParser_->stopRequested.store(true, std::memory_order_release);
    stopSaving_.store(true, std::memory_order_release);
    controls.setText(kStatus, "stop button pressed.Please wait for the process to be stopped.");
}

void VolumeScanDlg::OnClose() {
    if (!confirmClose(platform::MessageIcon::Question)) return;
    OnExit();
}

void VolumeScanDlg::OnExit() {
    if (activeParser_) {
        activeParser_->stopRequested.store(true, std::memory_order_release);
        controls.setText(kStatus, "All thread Stopped");
    }
    // A paused or saving worker must reach its end too; the window keeps the page until then.
    stopSaving_.store(true, std::memory_order_release);
    pause_.openForGood();
    chain_.hidePage();
    chain_.destroyPage();
    chain_.endProgram();
}

// --- saving -------------------------------------------------------------------------------

std::optional<std::filesystem::path> VolumeScanDlg::chooseOutputFolder() {
    // Asks only while the edit is empty, so one choice serves all later double-click saves until
    // OnSave replaces it. After a cancel the edit is still empty, and the second test turns that
    // into the notice and nullopt.
    if (outputFolder().empty()) {
        const std::optional<std::filesystem::path> chosen = services_.chooser.chooseFolder(std::string{kChooseFolder});
        controls.setText(kOutputFolder, chosen ? chosen->string() : std::string{});
    }
    if (outputFolder().empty()) {
        showTitled(std::string{kSelectValidFolder});
        return std::nullopt;
    }
    return std::filesystem::path{outputFolder()};
}

void VolumeScanDlg::OnSave() {
    if (scanRunning()) {
        showPleaseWait();
        return;
    }
    // keyOf gives no key without an adapter, so past the next line adapter_ can be used without a
    // test of its own.
    const std::optional<EntryKey> key = results_.keyOf(tree_.selectedItem());
    if (!key || walkKindOf(*adapter_, *key) != WalkKind::Folder) return;
    const ResultsRules& rules = adapter_->rules();
    if (rules.saveNeedsFirstChild && !adapter_->firstChild(*key)) return;

    // Every Save asks for the folder anew; a cancelled choice leaves the edit empty.
    const std::optional<std::filesystem::path> chosen = services_.chooser.chooseFolder(std::string{kChooseFolder});
    controls.setText(kOutputFolder, chosen ? chosen->string() : std::string{});
    if (outputFolder().empty()) {
        showTitled(std::string{kSelectValidFolder});
        return;
    }
    // Counted on the interface thread before the question is asked. The same number fills the
    // question and ends the range: 12 files give "= 12 ." and a bar from 0 to 12.
    const std::uint64_t count = countFilesUnder(*adapter_, *key);
    controls.setRange(kProgress, 0, static_cast<std::int64_t>(count));
    const platform::Message question{replaceCount(rules.countQuestion, count), {},
                                     platform::MessageIcon::None, platform::MessageButtons::YesNo};
    if (show(question) != platform::MessageAnswer::Yes) return;
    // A flag left over from an earlier Stop would end this save at once. It is cleared before the
    // worker starts, because clearing it in the worker could wipe out a Stop pressed in between.
    stopSaving_.store(false, std::memory_order_release);
    runFolderSave(*key, std::filesystem::path{outputFolder()}, count);
}

void VolumeScanDlg::runFolderSave(EntryKey folder, std::filesystem::path target, std::uint64_t count) {
    // The save runs on the page's worker, so that the page stays responsive and Stop can end
    // it; like a scan it keeps Back, Save and Search waiting.
    showScanControls(true);
    startWorker([this, folder, target = std::move(target), count] {
        SaveSession session;
        const SaveChannels channels{.progress = &reports_,
                                    .status = &reports_,
                                    .sizeLine = &sizeReports_,
                                    .stopSaving = &stopSaving_,
                                    .pause = &pause_,
                                    .session = &session};
        SaveEntriesRecursive(*adapter_, folder, target, channels);
        reports_.flush();
        sizeReports_.flush();
        onInterface([this, count] {
            controls.setText(kFileSize, "");
            controls.setPosition(kProgress, static_cast<std::int64_t>(count));
            showScanControls(false);
        });
        scanRunning_.store(0, std::memory_order_release);
        onInterface([this, &session] { showTitled(saveEndText(session)); });
    });
}

void VolumeScanDlg::saveDoubleClickedFile(controls::TreeItem, EntryKey key) {
    if (scanRunning()) {
        showPleaseWait();
        return;
    }
    // Without an output folder the user is asked for one: nothing is written to a place the
    // user did not choose.
    const std::optional<std::filesystem::path> folder = chooseOutputFolder();
    if (!folder) return;
    const std::filesystem::path target = savedFilePath(*adapter_, key, *folder);
    // Runs on the interface thread without startWorker, so scanRunning_ stays 0 and the page does
    // not respond until the file is written.
    const std::optional<std::filesystem::path> written = adapter_->saveFile(key, target);
    // The parser may choose the last path component itself, so the path it returns takes
    // precedence over the one asked for.
    const std::string notice = "file is dumped in path  :  " + (written ? *written : target).string() + "   ";
    switch (adapter_->rules().doubleClickNotice) {
    case DoubleClickNotice::None: break;
    case DoubleClickNotice::Uncaptioned: showUncaptioned(notice); break;
    case DoubleClickNotice::Titled: showTitled(notice); break;
    }
}

// --- search -------------------------------------------------------------------------------

namespace {

// Carries the search's calls from the worker to the page: rows and button states go through the
// dispatcher, progress through the rate-limited reports_. It holds only references, so it may live
// on runSearch's stack for the length of one search.
class PageSearchHost final : public SearchHost {
public:
    PageSearchHost(platform::Dispatcher& dispatcher, PageControls& controls, FileList& list,
                   WorkerReports& reports)
        : dispatcher_{dispatcher}, controls_{controls}, list_{list}, reports_{reports} {}

    // Tree, Search and Save stay disabled until endFolderWalk, so every begin needs its matching
    // end.
    void beginFolderWalk() override { enableBrowsing(false); }
    void endFolderWalk() override {
        reports_.flush();
        enableBrowsing(true);
    }
    void progressRange(std::int64_t high) override { reports_.setRange(0, high); }
    void progressPosition(std::int64_t position) override { reports_.setPosition(position); }
    void addRows(std::vector<FileListEntry> rows, std::string status) override {
        // Rows and status change in one trip, so they are never seen out of step. The call waits
        // for the lambda, which keeps the captured references valid.
        dispatcher_.runAndWait([&] {
            list_.append(std::move(rows));
            controls_.setText(VolumeScanDlg::kStatus, status);
        });
    }

private:
    void enableBrowsing(bool on) {
        dispatcher_.runAndWait([&] {
            for (const int id : {VolumeScanDlg::kTree, VolumeScanDlg::kSearch, VolumeScanDlg::kSave})
                controls_.enable(id, on);
        });
    }
    platform::Dispatcher& dispatcher_;
    PageControls& controls_;
    FileList& list_;
    WorkerReports& reports_;
};

}  // namespace

void VolumeScanDlg::OnSearch() {
    if (scanRunning()) {
        showPleaseWait();
        return;
    }
    startWorker([this] { runSearch(); });
}

void VolumeScanDlg::runSearch() {
    SearchInput input;
    onInterface([&] {
        showScanControls(true);
        services_.app.searchPattern = common::utf8ToUtf16(controls.text(kPattern));
        list_.clear();
        results_.searchResultsShown = true;
        input = searchInputFrom(tree_, services_.app.searchPattern);
    });
    SearchOutcome outcome = SearchOutcome::Finished;
    if (adapter_ && activeParser_) {
        // A Stop meant for an earlier scan or save must not cut this search short.
        activeParser_->stopRequested.store(false, std::memory_order_release);
        PageSearchHost host{services_.dispatcher, controls, list_, reports_};
        outcome = runNameSearch(*adapter_, input, host, activeParser_->stopRequested, &pause_);
        reports_.flush();
    }
    if (outcome == SearchOutcome::BadPattern) {
        onInterface([this] { showTitled(std::string{kBadPatternMessage}); });
        scanRunning_.store(0, std::memory_order_release);
        onInterface([this] { showScanControls(false); });
        return;
    }
    scanRunning_.store(0, std::memory_order_release);
    onInterface([this] {
        showTitled(std::string{kSearchingFinished});
        showScanControls(false);
    });
}

}  // namespace dh::wizard::results
