// Fat64Class: saving a found file, its times, its list row and size text.
#include <algorithm>
#include <memory>
#include <map>

#include "filesystems/common/list_texts.h"
#include "filesystems/common/saved_file.h"
#include "filesystems/exfat/exfat_parser.h"

namespace dh::filesystems::exfat {

namespace {

// The clusters a chain walk has met, kept as runs: a file of a million clusters in a few
// pieces needs a few entries.
class ClusterRuns {
public:
    bool contains(std::uint32_t c) const {
        auto it = runs_.upper_bound(c);
        if (it == runs_.begin()) return false;
        --it;
        return c < it->second;
    }
    void add(std::uint32_t start, std::uint64_t count) {
        runs_[start] = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{start} + count, UINT32_MAX));
    }

private:
    std::map<std::uint32_t, std::uint32_t> runs_;  // first cluster -> one past the last
};

}  // namespace

platform::SavedTimes Fat64Class::TimestampsToFileTimes(const ExFatEntryRecord& r) const {
    return platform::SavedTimes{
        .creation = timestampToFileTime(r.CreateTimestamp, r.Create10msIncrement, r.CreateUtcOffset),
        .access = timestampToFileTime(r.LastAccessedTimestamp, 0, r.LastAccessedUtcOffset),
        .modification =
            timestampToFileTime(r.LastModifiedTimestamp, r.LastModified10msIncrement, r.LastModifiedUtcOffset),
    };
}

controls::FileListRow Fat64Class::FormatListRow(const ExFatEntryRecord& r) const {
    const auto text = [](std::uint32_t timestamp) {
        const TimestampFields f = decodeTimestamp(timestamp);
        return common::formatListTime(f.month, f.day, f.year, f.hour, f.minute);
    };
    controls::FileListRow row;
    row.creationTimeText = text(r.CreateTimestamp);
    row.accessTimeText = text(r.LastAccessedTimestamp);
    row.modificationTimeText = text(r.LastModifiedTimestamp);
    struct Letter {
        std::uint16_t bit;
        const char* text;
    };
    static constexpr Letter kLetters[] = {
        {kAttrReadOnly, "-R"}, {kAttrHidden, "-H"}, {kAttrSystem, "-S"}, {kAttrArchive, "-A"}};
    for (const Letter& l : kLetters)
        if (r.FileAttributes & l.bit) row.attributeText += l.text;
    return row;
}

std::string Fat64Class::FormatSizeText(const ExFatEntryRecord& r) const {
    return common::formatSizeText(static_cast<std::int64_t>(std::min<std::uint64_t>(r.ValidDataLength, INT64_MAX)));
}

SaveOutcome Fat64Class::SaveFile(const std::filesystem::path& path, const ExFatEntryRecord& r) const {
    SaveOutcome outcome;
    auto created = common::SavedFile::create(path);
    if (!created) return outcome;
    outcome.created = true;
    common::SavedFile& file = *created;
    const platform::SavedTimes times = TimestampsToFileTimes(r);

    std::uint64_t remaining = r.ValidDataLength;
    const std::uint64_t bpc = bytesPerCluster;
    if (remaining == 0 || bpc == 0) {
        outcome.complete = remaining == 0 && bool(file.finish(times));
        if (!outcome.complete) (void)file.close();
        return outcome;
    }

    // The data in pieces of whole clusters, no larger than the file needs.
    const std::uint64_t pieceClusters = std::clamp<std::uint64_t>(
        (remaining + bpc - 1) / bpc, 1, std::max<std::uint64_t>(1, savePieceBytes / bpc));
    const auto storage = std::make_unique_for_overwrite<std::byte[]>(pieceClusters * bpc);
    bool failed = false;
    // Writes `clusters` clusters from c (all heap clusters), cut to what remains.
    const auto copyRun = [&](std::uint32_t c, std::uint64_t clusters) {
        const std::uint64_t bytes = std::min(clusters * bpc, remaining);
        const std::span<std::byte> piece{storage.get(), static_cast<std::size_t>((bytes + bpc - 1) / bpc * bpc)};
        if (!readVolumeAt(clusterOffset(c), piece) ||
            !file.write(platform::ByteView{piece}.first(static_cast<std::size_t>(bytes)))) {
            failed = true;
            return;
        }
        remaining -= bytes;
    };

    const std::uint32_t limit = clusterLimit();
    const bool consecutive = driveFormattedMode() || !r.followsFatChain();
    if (consecutive) {
        // Drive formatted: the clusters from FirstCluster on, whatever the FAT holds; a
        // contiguous file: its run. Either ends at the volume's last cluster.
        std::uint64_t c = r.FirstCluster;
        while (remaining > 0 && !failed && c >= kFirstDataCluster && c < limit) {
            const std::uint64_t n = std::min<std::uint64_t>({pieceClusters, limit - c, (remaining + bpc - 1) / bpc});
            copyRun(static_cast<std::uint32_t>(c), n);
            c += n;
        }
    } else {
        // Along the FAT chain, at most as many clusters as the valid data length needs.
        // Clusters that follow each other in the chain are read as one run.
        // A cluster met a second time (a cycle or a cross-link) ends the chain.
        FatWindow fat{*this};
        const std::uint64_t maxClusters = r.ValidDataLength / bpc + 2;
        ClusterRuns seen;
        std::uint64_t count = 0;
        std::uint32_t c = r.FirstCluster;
        while (remaining > 0 && !failed && count < maxClusters && isHeapCluster(c) && !seen.contains(c)) {
            const std::uint32_t start = c;
            std::uint64_t n = 1;
            ++count;
            std::uint32_t next = fat.next(c);
            while (n < pieceClusters && n * bpc < remaining && count < maxClusters && next == c + 1 &&
                   isHeapCluster(next) && !seen.contains(next)) {
                c = next;
                ++n;
                ++count;
                next = fat.next(c);
            }
            seen.add(start, n);
            copyRun(start, n);
            c = next;
        }
    }
    if (failed) {  // a read or write failed: the file ends there, without times
        (void)file.close();
        return outcome;
    }
    if (remaining > 0) {
        // The chain or the volume ended first: the file keeps what was found. Its times are
        // set, except in drive-formatted mode, where the clusters simply ran out.
        if (driveFormattedMode()) (void)file.close();
        else (void)file.finish(times);
        return outcome;
    }
    outcome.complete = bool(file.finish(times));
    return outcome;
}

}  // namespace dh::filesystems::exfat
