// The HFS+ row of the scan table: the HFSP parser, its adapter and ScanHfsThread.
#include "filesystems/hfsplus/hfsplus_parser.h"
#include "wizard/hfs_scan_worker.h"
#include "wizard/results/hfs_results_adapter.h"
#include "wizard/results/volume_scan.h"

namespace dh::wizard::results {
namespace {

class HfsVolumeScan final : public VolumeScan {
public:
    explicit HfsVolumeScan(storage::SharedState& app) : parser_{app}, adapter_{parser_} {}

    filesystems::common::ParserFrame& frame() override { return parser_; }
    ResultsAdapter& adapter() override { return adapter_; }
    std::string selectedStatus() const override { return std::string{kHfsSelectedStatus}; }
    void run(storage::readWriteInterface& reader, int recoveryMode) override {
        aborted_ = !ScanHfsThread(parser_, reader, recoveryMode);
    }
    // Any failing step: the status alone, no message box and no placeholders.
    std::optional<ScanAbort> abortReason() const override {
        if (!aborted_) return std::nullopt;
        return ScanAbort{.status = std::string{kHfsAbortedStatus}, .message = {}, .hidesScanControls = true};
    }
    bool isDeleted(EntryKey) const override { return false; }
    bool isFolder(EntryKey key) const override { return adapter_.isTreeFolder(key); }

private:
    filesystems::hfsplus::HFSP parser_;
    HfsResultsAdapter adapter_;
    bool aborted_ = false;
};

}  // namespace

std::unique_ptr<VolumeScan> makeHfsVolumeScan(storage::SharedState& app) {
    return std::make_unique<HfsVolumeScan>(app);
}

}  // namespace dh::wizard::results
