// The ext2/3/4 row of the scan table: the ext2Class parser, its adapter and ScanExtThread.
#include "filesystems/ext/ext_parser.h"
#include "wizard/ext_scan_worker.h"
#include "wizard/results/ext_results_adapter.h"
#include "wizard/results/volume_scan.h"

namespace dh::wizard::results {
namespace {

class ExtVolumeScan final : public VolumeScan {
public:
    explicit ExtVolumeScan(storage::SharedState& app) : parser_{app}, adapter_{parser_} {}

    filesystems::common::ParserFrame& frame() override { return parser_; }
    ResultsAdapter& adapter() override { return adapter_; }
    // The ext page shows no status of its own when the volume is chosen.
    std::string selectedStatus() const override { return ""; }
    void run(storage::readWriteInterface& reader, int recoveryMode) override {
        ScanExtThread(parser_, reader, recoveryMode);
    }
    bool isDeleted(EntryKey) const override { return false; }
    bool isFolder(EntryKey key) const override {
        return adapter_.isValidKey(key) && adapter_.isTreeFolder(key);
    }

private:
    filesystems::ext::ext2Class parser_;
    ExtResultsAdapter adapter_;
};

}  // namespace

std::unique_ptr<VolumeScan> makeExtVolumeScan(storage::SharedState& app) {
    return std::make_unique<ExtVolumeScan>(app);
}

}  // namespace dh::wizard::results
