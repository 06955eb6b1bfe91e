// The FAT16 and FAT32 rows of the scan table: one scan over either parser and its adapter.
#include <type_traits>

#include "filesystems/fat/fat16_parser.h"
#include "filesystems/fat/fat32_parser.h"
#include "wizard/fat_scan_worker.h"
#include "wizard/results/advanced_search.h"
#include "wizard/results/fat_results_adapter.h"
#include "wizard/results/volume_scan.h"

namespace dh::wizard::results {
namespace {

class FatVolumeScan final : public VolumeScan {
public:
    FatVolumeScan(std::unique_ptr<filesystems::fat::FatParser> parser, const FatResultsRow& row)
        : parser_{std::move(parser)}, adapter_{*parser_, row} {}

    filesystems::common::ParserFrame& frame() override { return *parser_; }
    ResultsAdapter& adapter() override { return adapter_; }
    // The page keeps its status line as it is for a FAT volume.
    std::string selectedStatus() const override { return {}; }
    void run(storage::readWriteInterface& reader, int recoveryMode) override {
        if (recoveryMode != 1) return;
        bootRefused_ = !ScanFatThread(*parser_, reader);
    }
    bool skipsClosingSteps() const override { return bootRefused_; }
    bool isDeleted(EntryKey key) const override {
        return key < parser_->records.size() && parser_->records[key].deleted == 1;
    }
    bool isFolder(EntryKey key) const override {
        return key < parser_->records.size() && adapter_.walkKind(key) == WalkKind::Folder;
    }

private:
    std::unique_ptr<filesystems::fat::FatParser> parser_;
    FatResultsAdapter adapter_;
    bool bootRefused_ = false;
};

// The advanced scan of either width: the candidate search for copies of the FAT and the deep
// scan from the chosen one, on the parser of the scan this search owns.
template <typename Parser>
class FatAdvancedSearch final : public AdvancedSearch {
public:
    FatAdvancedSearch(storage::SharedState& app, const FatResultsRow& row, const AdvancedPageLayout& layout)
        : parser_{new Parser{app}}, scan_{std::unique_ptr<filesystems::fat::FatParser>{parser_}, row}, layout_{layout} {}

    VolumeScan& scan() override { return scan_; }
    const AdvancedPageLayout& layout() const override { return layout_; }
    AdvancedSearchResult findCandidates(storage::readWriteInterface& reader, std::int32_t& maximumCount,
                                        const std::atomic<bool>&) override {
        if constexpr (std::is_same_v<Parser, filesystems::fat::Fat16Class>)
            return searchResultOf(FindFat16CandidatesThread(*parser_, reader, maximumCount));
        else
            return searchResultOf(FindFat32CandidatesThread(*parser_, reader, maximumCount));
    }
    void runAdvanced(const AdvancedChoice& choice) override {
        if constexpr (std::is_same_v<Parser, filesystems::fat::Fat16Class>)
            ScanFat16AdvancedThread(*parser_, choice.candidate, choice.sectorsValue);
        else
            ScanFat32AdvancedThread(*parser_, choice.candidate, choice.sectorsValue);
    }

private:
    Parser* parser_;  // owned by scan_
    FatVolumeScan scan_;
    const AdvancedPageLayout& layout_;
};

constexpr AdvancedPageLayout kFat16PageLayout{.candidateLabel = "Total fat16 Entries Found:"};
constexpr AdvancedPageLayout kFat32PageLayout{};

}  // namespace

std::unique_ptr<AdvancedSearch> makeFat16AdvancedSearch(storage::SharedState& app) {
    return std::make_unique<FatAdvancedSearch<filesystems::fat::Fat16Class>>(app, fat16ResultsRow(), kFat16PageLayout);
}

std::unique_ptr<AdvancedSearch> makeFat32AdvancedSearch(storage::SharedState& app) {
    return std::make_unique<FatAdvancedSearch<filesystems::fat::Fat32Class>>(app, fat32ResultsRow(), kFat32PageLayout);
}

std::unique_ptr<VolumeScan> makeFat16VolumeScan(storage::SharedState& app) {
    return std::make_unique<FatVolumeScan>(std::make_unique<filesystems::fat::Fat16Class>(app), fat16ResultsRow());
}

std::unique_ptr<VolumeScan> makeFat32VolumeScan(storage::SharedState& app) {
    return std::make_unique<FatVolumeScan>(std::make_unique<filesystems::fat::Fat32Class>(app), fat32ResultsRow());
}

}  // namespace dh::wizard::results
