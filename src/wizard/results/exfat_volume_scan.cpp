// The exFAT row of the scan table: the Fat64Class parser, its adapter and ScanExFatThread.
#include "filesystems/exfat/exfat_parser.h"
#include "wizard/exfat_scan_worker.h"
#include "wizard/results/exfat_results_adapter.h"
#include "wizard/results/volume_scan.h"

namespace dh::wizard::results {
namespace {

class ExFatVolumeScan final : public VolumeScan {
public:
    explicit ExFatVolumeScan(storage::SharedState& app) : parser_{app}, adapter_{parser_} {}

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

}  // namespace

std::unique_ptr<VolumeScan> makeExFatVolumeScan(storage::SharedState& app) {
    return std::make_unique<ExFatVolumeScan>(app);
}

}  // namespace dh::wizard::results
