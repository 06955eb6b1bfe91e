// advanceOptions: set-up, the candidate search worker and the page's buttons.
#include "wizard/advance_options.h"

#include <limits>

#include "wizard/number_text.h"

namespace dh::wizard {

using K = ControlKind;
using P = advanceOptions;

namespace {

constexpr ControlSpec kSpecs[] = {
    {P::kGroup, K::GroupBox, "Advanced Input:"},
    {P::kCandidateLabel, K::Label, "TFS :"},
    {P::kCandidates, K::DropDownList, ""},
    {P::kSectorsLabel, K::Label, "Sector Per Cluster :"},
    {P::kSectors, K::DropDownList, ""},
    {P::kHeapLabel, K::Label, "Heap Offset :"},
    {P::kHeap, K::DropDownList, ""},
    {P::kProgress, K::ProgressBar, ""},
    {P::kPause, K::ImageButton, "Pause", "Pause", 173},
    {P::kResume, K::ImageButton, "Resume", "Resume", 161},
    {P::kStop, K::ImageButton, "Stop", "Stop", 165},
    {P::kStatus, K::Value, ""},
    {P::kBack, K::ImageButton, "Back", "Back", 167},
    {P::kNext, K::ImageButton, "Next", "Next", 166},
    {WizardPage::kHelp, K::HelpButton, "Help", "Help", 174},
};

// The count as a signed 32-bit decimal number (leading digits; 0 without any).
std::int32_t countOf(const std::string& text) {
    const std::int64_t value = leadingInt64(text);
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) return 0;
    return static_cast<std::int32_t>(value);
}

}  // namespace

advanceOptions::advanceOptions(PageServices& services, PageChain& chain, AdvancedPageInput input)
    : WizardPage{services, chain, kSpecs},
      input_{std::move(input)},
      reports_{pause_, services.dispatcher, controls, kStatus, kProgress},
      worker_{services.workers} {}

advanceOptions::~advanceOptions() {
    // The window keeps the page until its worker has ended; this is the last guard.
    if (worker_.running()) stopSearch();
}

void advanceOptions::stopSearch() {
    pageStop_.store(true, std::memory_order_release);
    if (search_) search_->scan().frame().stopRequested.store(true, std::memory_order_release);
    pause_.openForGood();
}

void advanceOptions::showSearchControls(bool on) {
    for (const int id : {kProgress, kStop, kPause, kResume}) controls.show(id, on);
}

void advanceOptions::OnInitDialog() {
    controls.disable(kNext);
    controls.disable(kBack);
    for (const int id : {kSectorsLabel, kSectors, kHeapLabel, kHeap}) controls.hide(id);
    maximumCount_ = countOf(input_.maximumCountText);

    const results::ParserKind kind = results::parserKindFor(input_.volume.fileSystemName);
    std::unique_ptr<results::AdvancedSearch> search = results::makeAdvancedSearch(kind, services_.app);
    // A file system without an advanced scan: no search; Back and Next stay disabled, the Help
    // menu and the close box remain.
    if (!search) return;
    const results::AdvancedPageLayout& layout = search->layout();
    if (!layout.selectedStatus.empty()) controls.setText(kStatus, std::string{layout.selectedStatus});
    controls.show(kSectorsLabel, layout.showsSectorsLabel);
    controls.show(kSectors);
    controls.show(kHeapLabel, layout.showsHeapOffsets);
    controls.show(kHeap, layout.showsHeapOffsets);
    controls.setText(kCandidateLabel, std::string{layout.candidateLabel});
    if (!services_.app.currentReader) {
        if (layout.restartMessageWithoutReader)
            show(platform::Message{std::string{kRestart}, caption(), platform::MessageIcon::Information});
        return;
    }
    search_ = std::move(search);
    filesystems::common::ParserFrame& parser = search_->scan().frame();
    parser.volumeEntry = input_.volume;
    parser.progressWindow = &reports_;
    parser.statusLabel = &reports_;
    parser.reader = services_.app.currentReader.get();
    parser.dispatcher = &services_.dispatcher;
    parser.messages = &services_.messages;
    parser.pauseGate = &pause_;
    worker_.start([this] { runSearch(); }, [this] { stopSearch(); });
}

void advanceOptions::runSearch() {
    std::int32_t count = maximumCount_;
    results::AdvancedSearchResult found = search_->findCandidates(*services_.app.currentReader, count, pageStop_);
    reports_.flush();
    onInterface([&] {
        maximumCount_ = count;
        searchReturned_ = true;
        if (found.pageGoing) return;
        controls.setItems(kCandidates, found.lists.candidates);
        controls.setItems(kSectors, found.lists.sectorsPerCluster);
        controls.setItems(kHeap, found.lists.heapOffsets);
        for (const int id : {kCandidates, kSectors, kHeap})
            if (!controls.state(id).items.empty()) controls.selectItem(id, 0);
        controls.enable(kBack);
        controls.enable(kNext);
        if (!found.message.empty())
            show(platform::Message{found.message, caption(), platform::MessageIcon::Information});
        showSearchControls(false);
        if (found.status) controls.setText(kStatus, *found.status);
        if (nextPending_) {
            nextPending_ = false;
            OnNext();
        }
    });
}

results::ResultsPageInput advanceOptions::resultsInput() const {
    results::ResultsPageInput in;
    in.volume = input_.volume;
    in.recoveryMode = 2;
    in.advanced.search = search_.get();
    in.advanced.lists = {controls.state(kCandidates).items, controls.state(kSectors).items,
                         controls.state(kHeap).items};
    in.advanced.candidateSelected = controls.selectedItem(kCandidates);
    in.advanced.sectorsSelected = controls.selectedItem(kSectors);
    in.advanced.heapSelected = controls.selectedItem(kHeap);
    return in;
}

void advanceOptions::OnNext() {
    // After a Stop the search may still be on its way out, using the parser and the reader:
    // the results page, which scans with both, opens once it has returned.
    if (search_ && !searchReturned_) {
        nextPending_ = true;
        return;
    }
    if (controls.selectedItem(kCandidates) < 0) {
        show(platform::Message{std::string{kNoCandidate}, caption(), platform::MessageIcon::Information});
        return;
    }
    if (controls.selectedItem(kSectors) < 0) return;
    chain_.openPage(NextPage::Results);
}

void advanceOptions::OnBack() {
    // The window destroys the page (and its search) only once the worker has returned.
    nextPending_ = false;
    stopSearch();
    goBack();
}

void advanceOptions::OnPause() {
    if (!worker_.started()) return;
    pause_.pause();
    controls.setText(kStatus, "Pause button pressed");
}

void advanceOptions::OnResume() {
    if (!worker_.started()) return;
    pause_.resume();
    controls.setText(kStatus, "Resume button pressed");
}

void advanceOptions::OnStop() {
    if (!search_) return;
    search_->scan().frame().stopRequested.store(true, std::memory_order_release);
    pause_.openForGood();
    controls.setText(kStatus, "stop button pressed");
    controls.enable(kBack);
    controls.enable(kNext);
}

void advanceOptions::OnClose() {
    if (!confirmClose(platform::MessageIcon::Question)) return;
    OnExit();
}

void advanceOptions::OnExit() {
    nextPending_ = false;
    pageStop_.store(true, std::memory_order_release);
    if (search_) {
        search_->scan().frame().stopRequested.store(true, std::memory_order_release);
        controls.setText(kStatus, "All thread Stopped");
    }
    pause_.openForGood();
    chain_.hidePage();
    chain_.destroyPage();
    chain_.endProgram();
}

}  // namespace dh::wizard
