// advanceOptions: the advanced candidate page. It makes the volume's advanced search (the
// parser of its file system), runs the candidate search on a worker with Pause, Resume and
// Stop, and lets the user pick a candidate and a sectors-per-cluster value (and for exFAT a
// cluster-heap offset). Next opens the results page in the advanced mode on this page's
// search, which this page owns and keeps until it is itself gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pause_gate.h"
#include "storage/partitions/volume_entry.h"
#include "wizard/results/advanced_search.h"
#include "wizard/results/volume_scan_dlg.h"
#include "wizard/wizard_page.h"
#include "wizard/worker.h"
#include "wizard/worker_reports.h"

namespace dh::wizard {

// What the recovery-mode page hands over.
struct AdvancedPageInput {
    storage::partitions::VolumeEntry volume;
    std::string maximumCountText;  // the candidate count as typed
};

class advanceOptions final : public WizardPage {
public:
    static constexpr int kGroup = 1070;
    static constexpr int kCandidateLabel = 1062;
    static constexpr int kCandidates = 1063;
    static constexpr int kSectorsLabel = 1068;
    static constexpr int kSectors = 1069;
    static constexpr int kHeapLabel = 1076;
    static constexpr int kHeap = 1077;
    static constexpr int kProgress = 1055;
    static constexpr int kPause = 1060;
    static constexpr int kResume = 1061;
    static constexpr int kStop = 1059;
    static constexpr int kStatus = 1033;
    static constexpr int kBack = 1051;
    static constexpr int kNext = 1067;

    static constexpr std::string_view kNoCandidate = "No File system Entry Found.Process cannot be continue...";
    static constexpr std::string_view kRestart =
        "Please Restart the program to re begin necessary initialization...";

    advanceOptions(PageServices& services, PageChain& chain, AdvancedPageInput input);
    ~advanceOptions() override;

    void OnInitDialog();
    void OnNext();
    void OnBack();
    void OnPause();
    void OnResume();
    void OnStop();
    void OnClose() override;
    void OnExit();

    std::int32_t maximumCount() const { return maximumCount_; }
    bool workerBusy() const { return worker_.running(); }
    results::AdvancedSearch* search() { return search_.get(); }
    // What Next hands to the results page: the search and the lists with their selections.
    results::ResultsPageInput resultsInput() const;

private:
    void runSearch();
    void showSearchControls(bool on);
    void stopSearch();

    AdvancedPageInput input_;
    std::int32_t maximumCount_ = 0;
    std::unique_ptr<results::AdvancedSearch> search_;
    std::atomic<bool> pageStop_{false};
    // Next pressed after a Stop while the search had not yet returned: the results page opens
    // when it has.
    bool nextPending_ = false;
    bool searchReturned_ = false;
    platform::PauseGate pause_;
    WorkerReports reports_;
    Worker worker_;  // last: joined before the members its body uses go
};

}  // namespace dh::wizard
