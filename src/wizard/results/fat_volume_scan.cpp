// The FAT16 and FAT32 rows of the scan table: one scan over either parser and its adapter.
#include "filesystems/fat/fat16_parser.h"
#include "filesystems/fat/fat32_parser.h"
#include "wizard/fat_scan_worker.h"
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

}  // namespace

std::unique_ptr<VolumeScan> makeFat16VolumeScan(storage::SharedState& app) {
    return std::make_unique<FatVolumeScan>(std::make_unique<filesystems::fat::Fat16Class>(app), fat16ResultsRow());
}

std::unique_ptr<VolumeScan> makeFat32VolumeScan(storage::SharedState& app) {
    return std::make_unique<FatVolumeScan>(std::make_unique<filesystems::fat::Fat32Class>(app), fat32ResultsRow());
}

}  // namespace dh::wizard::results
