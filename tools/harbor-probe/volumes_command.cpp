// harbor-probe volumes: the volumes the table scan or the deep scan finds, one tab-separated
// line per record of the page's list (ordinal text, file-system name, size text, start sector).
#include <charconv>
#include <cstdio>
#include <vector>

#include "probe_commands.h"
#include "storage/partitions/deep_scan_worker.h"
#include "storage/partitions/partition.h"

namespace dh::probe {
namespace {

struct VolumesOptions {
    bool gpt = false;
    bool deep = false;
    bool noSkip = false;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

bool parseSector(std::string_view text, std::uint64_t& out) {
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && p == text.data() + text.size();
}

// Takes the verb's own options out of args (--start and --end with their values first, so
// the values are not taken for the image path); the rest goes to takeCommonOptions.
std::optional<VolumesOptions> takeVolumesOptions(Args args, std::vector<std::string_view>& rest) {
    VolumesOptions o;
    bool ranged = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--gpt") {
            o.gpt = true;
        } else if (args[i] == "--deep") {
            o.deep = true;
        } else if (args[i] == "--no-skip") {
            o.noSkip = true;
            ranged = true;
        } else if ((args[i] == "--start" || args[i] == "--end") && i + 1 < args.size()) {
            if (!parseSector(args[i + 1], args[i] == "--start" ? o.start : o.end)) return std::nullopt;
            ranged = true;
            ++i;
        } else {
            rest.push_back(args[i]);
        }
    }
    if (ranged && !o.deep) return std::nullopt;  // these shape the deep scan only
    return o;
}

void printRecords(const std::vector<storage::partitions::VolumeEntry>& records) {
    for (const auto& r : records)
        std::printf("%s\t%s\t%s\t%lld\n", r.ordinalText.c_str(), r.fileSystemName.c_str(),
                    r.sizeText.c_str(), static_cast<long long>(r.startSector));
}

}  // namespace

int runVolumes(Args args) {
    std::vector<std::string_view> afterVerb;
    const auto options = takeVolumesOptions(args, afterVerb);
    std::vector<std::string_view> rest;
    const auto common = options ? takeCommonOptions(afterVerb, rest) : std::nullopt;
    if (!options || !common || !rest.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    storage::SharedState app;
    app.initialise();
    StderrMessages messages;
    auto reader = openImage(*common, app, messages);
    if (!reader) return 1;

    platform::DirectDispatcher dispatcher;
    storage::partitions::RecordingVolumeList list;
    storage::partitions::Partition partition{app, dispatcher};
    partition.ownerPage = &list;

    std::uint32_t result = 0;
    bool ended = false;
    if (options->deep) {
        partition.skipFoundVolumes = options->noSkip ? 0 : 1;
        partition.deepStartSector = options->start;
        partition.deepEndSector = options->end;
        storage::partitions::DeepScanWorker worker{partition, *reader};
        result = worker.wait();
        ended = result == 1;
    } else {
        partition.useGpt = options->gpt ? 1 : 0;
        result = partition.ScanPartitionTables(*reader);
        ended = result == 0;
    }
    printRecords(list.records());
    if (!ended) {
        std::fprintf(stderr, "harbor-probe: the scan stopped at an unreadable sector (error %u)\n",
                     result);
        return 1;
    }
    return 0;
}

}  // namespace dh::probe
