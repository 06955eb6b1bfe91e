// Fuzz target for the partition scanners: arbitrary bytes as a raw disk, scanned by the MBR
// walk, the GPT walk and the deep scan (skipping and not, and over a range the first bytes
// choose). Besides not crashing, each scan must keep its own promises.
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/messages.h"
#include "platform/seams.h"
#include "storage/image_kind.h"
#include "storage/partitions/partition.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dh;
    using storage::partitions::Partition;
    using storage::partitions::RecordingVolumeList;

    fuzz::MemoryFile file{data, size};
    if (!file.ok()) return 0;
    storage::SharedState app;
    app.initialise();
    platform::RecordingMessageSink messages;
    auto reader = storage::makeReader(storage::ImageKind::Raw, app, messages);
    if (!reader->open(file.path())) return 0;
    const auto total = static_cast<std::int64_t>(app.totalSectors);
    platform::DirectDispatcher dispatcher;

    for (const std::uint8_t useGpt : {std::uint8_t{0}, std::uint8_t{1}}) {
        RecordingVolumeList list;
        platform::RecordingStatus status;
        platform::RecordingProgress progress;
        Partition p{app, dispatcher};
        p.ownerPage = &list;
        p.statusLabel = &status;
        p.ownerWindow = &progress;
        p.useGpt = useGpt;
        const std::uint32_t result = p.ScanPartitionTables(*reader);
        check(result == 0 || result == storage::partitions::kSectorReadError);
        // A primary table, a chain of at most 50 records of four, or at most 72 GPT entries.
        check(list.records().size() <= 4 + 50 * 4);
        check(list.rows().empty());
    }

    struct Range {
        std::uint8_t skip;
        std::uint64_t start, end;
    };
    const Range ranges[] = {
        {1, 0, 0},
        {0, 0, 0},
        {static_cast<std::uint8_t>(size > 0 ? data[0] & 1 : 0), size > 1 ? data[1] % 8u : 0u,
         size > 2 ? data[2] % 4u : 0u},
    };
    for (const Range& r : ranges) {
        RecordingVolumeList list;
        platform::RecordingStatus status;
        platform::RecordingProgress progress;
        Partition p{app, dispatcher};
        p.ownerPage = &list;
        p.statusLabel = &status;
        p.ownerWindow = &progress;
        p.skipFoundVolumes = r.skip;
        p.deepStartSector = r.start;
        p.deepEndSector = r.end;
        const std::uint32_t result = p.DeepScanVolumes(*reader);
        check(result == 1 || result == storage::partitions::kSectorReadError);
        const auto records = list.records();
        const auto rows = list.rows();
        check(records.size() == rows.size());
        // At most one volume per sector, each starting where its sector lies (HFS+ two before).
        check(records.size() <= app.totalSectors);
        for (std::size_t i = 0; i < records.size(); ++i) {
            check(records[i].startSector >= -2 && records[i].startSector < total);
            check(rows[rows.size() - 1 - i] == records[i]);
        }
        for (const auto& e : progress.events())
            check(e.isRange ? (e.a == 0 && e.b == 1000) : (e.a >= 0 && e.a <= 1000));
    }
    return 0;
}
