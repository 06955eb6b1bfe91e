// The NTFS row of the scan table: the ntfs parser, its adapter and ScanNtfsThread.
#include "filesystems/ntfs/ntfs_parser.h"
#include "wizard/ntfs_scan_worker.h"
#include "wizard/results/ntfs_results_adapter.h"
#include "wizard/results/volume_scan.h"

namespace dh::wizard::results {
namespace {

class NtfsVolumeScan final : public VolumeScan {
public:
    explicit NtfsVolumeScan(storage::SharedState& app) : parser_{app}, adapter_{parser_} {}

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

}  // namespace

std::unique_ptr<VolumeScan> makeNtfsVolumeScan(storage::SharedState& app) {
    return std::make_unique<NtfsVolumeScan>(app);
}

}  // namespace dh::wizard::results
