// The NTFS rows of the scan tables: the ntfs parser, its adapter, ScanNtfsThread and the
// advanced scan's candidate search and worker.
#include "filesystems/ntfs/ntfs_parser.h"
#include "wizard/ntfs_scan_worker.h"
#include "wizard/results/ntfs_results_adapter.h"
#include "wizard/results/advanced_search.h"
#include "wizard/results/volume_scan.h"

namespace dh::wizard::results {
namespace {

class NtfsVolumeScan final : public VolumeScan {
public:
    explicit NtfsVolumeScan(storage::SharedState& app) : parser_{app}, adapter_{parser_} {}

    filesystems::ntfs::ntfs& parser() { return parser_; }
    filesystems::common::ParserFrame& frame() override { return parser_; }
    ResultsAdapter& adapter() override { return adapter_; }
    std::string selectedStatus() const override { return "ntfs partition selected...."; }
    void run(storage::readWriteInterface& reader, int recoveryMode) override {
        ScanNtfsThread(parser_, reader, recoveryMode);
    }
    bool isDeleted(EntryKey key) const override {
        return key < parser_.entries.size() && parser_.entries[key].isDeleted();
    }
    bool isFolder(EntryKey key) const override {
        return key < parser_.entries.size() && parser_.entries[key].isDirectory();
    }

private:
    filesystems::ntfs::ntfs parser_;
    NtfsResultsAdapter adapter_;
};

class NtfsAdvancedSearch final : public AdvancedSearch {
public:
    explicit NtfsAdvancedSearch(storage::SharedState& app) : scan_{app} {}

    VolumeScan& scan() override { return scan_; }
    const AdvancedPageLayout& layout() const override {
        static constexpr AdvancedPageLayout kLayout{.selectedStatus = "ntfs partition selected....",
                                                    .restartMessageWithoutReader = true};
        return kLayout;
    }
    AdvancedSearchResult findCandidates(storage::readWriteInterface& reader, std::int32_t& maximumCount,
                                        const std::atomic<bool>&) override {
        return searchResultOf(FindNtfsCandidatesThread(scan_.parser(), reader, maximumCount));
    }
    void runAdvanced(const AdvancedChoice& choice) override {
        // A position outside the list names no candidate: the scan then finds nothing.
        const std::uint64_t candidate = choice.candidate < 0 ? UINT64_MAX : static_cast<std::uint64_t>(choice.candidate);
        ScanNtfsAdvancedThread(scan_.parser(), candidate, choice.sectorsValue);
    }

private:
    NtfsVolumeScan scan_;
};

}  // namespace

std::unique_ptr<AdvancedSearch> makeNtfsAdvancedSearch(storage::SharedState& app) {
    return std::make_unique<NtfsAdvancedSearch>(app);
}

std::unique_ptr<VolumeScan> makeNtfsVolumeScan(storage::SharedState& app) {
    return std::make_unique<NtfsVolumeScan>(app);
}

}  // namespace dh::wizard::results
