// The exFAT row of the scan table: the Fat64Class parser, its adapter and ScanExFatThread.
#include "filesystems/exfat/exfat_parser.h"
#include "wizard/exfat_scan_worker.h"
#include "wizard/results/advanced_search.h"
#include "wizard/results/exfat_results_adapter.h"
#include "wizard/results/volume_scan.h"

namespace dh::wizard::results {
namespace {

class ExFatVolumeScan final : public VolumeScan {
public:
    explicit ExFatVolumeScan(storage::SharedState& app) : parser_{app}, adapter_{parser_} {}

    filesystems::exfat::Fat64Class& parser() { return parser_; }
    filesystems::common::ParserFrame& frame() override { return parser_; }
    ResultsAdapter& adapter() override { return adapter_; }
    // The page names no exFAT partition in its status line.
    std::string selectedStatus() const override { return {}; }
    void run(storage::readWriteInterface& reader, int recoveryMode) override {
        end_ = ScanExFatThread(parser_, reader, recoveryMode);
    }
    bool skipsClosingSteps() const override { return end_ == ExFatScanEnd::NotExFat; }
    bool isDeleted(EntryKey key) const override {
        const auto* r = parser_.recordAt(key);
        return r && r->isDeleted();
    }
    bool isFolder(EntryKey key) const override {
        const auto* r = parser_.recordAt(key);
        return r && r->isFolderInTree();
    }

private:
    filesystems::exfat::Fat64Class parser_;
    ExFatResultsAdapter adapter_;
    ExFatScanEnd end_ = ExFatScanEnd::Skipped;
};

// The advanced scan: the searches for the FAT and the cluster heap, and the deep scan from the
// chosen pair with the chosen cluster shift, on the parser of the scan this search owns.
class ExFatAdvancedSearch final : public AdvancedSearch {
public:
    explicit ExFatAdvancedSearch(storage::SharedState& app) : scan_{app} {}

    VolumeScan& scan() override { return scan_; }
    const AdvancedPageLayout& layout() const override {
        static constexpr AdvancedPageLayout kLayout{
            .candidateLabel = "Total fat64 Entries Found:", .showsSectorsLabel = false, .showsHeapOffsets = true};
        return kLayout;
    }
    AdvancedSearchResult findCandidates(storage::readWriteInterface& reader, std::int32_t& maximumCount,
                                        const std::atomic<bool>& pageStop) override {
        ExFatCandidateLists found = FindExFatCandidatesThread(scan_.parser(), reader, maximumCount, pageStop);
        AdvancedSearchResult result;
        result.pageGoing = found.pageGoing;
        if (found.pageGoing) return result;
        result.lists.candidates = std::move(found.candidateItems);
        result.lists.sectorsPerCluster = std::move(found.clusterShiftItems);
        result.lists.heapOffsets = std::move(found.heapItems);
        result.message = std::move(found.message);
        result.status = std::move(found.status);
        return result;
    }
    void runAdvanced(const AdvancedChoice& choice) override {
        ScanExFatAdvancedThread(scan_.parser(), choice.candidate, choice.sectorsValue, choice.heapOffset);
    }

private:
    ExFatVolumeScan scan_;
};

}  // namespace

std::unique_ptr<AdvancedSearch> makeExFatAdvancedSearch(storage::SharedState& app) {
    return std::make_unique<ExFatAdvancedSearch>(app);
}

std::unique_ptr<VolumeScan> makeExFatVolumeScan(storage::SharedState& app) {
    return std::make_unique<ExFatVolumeScan>(app);
}

}  // namespace dh::wizard::results
