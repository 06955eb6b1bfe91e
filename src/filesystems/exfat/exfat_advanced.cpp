// Fat64Class: the advanced scan of a volume whose boot sector cannot be trusted: the searches
// for the FAT and the cluster heap, the scan of every cluster for entry sets, and the records
// built from those hits with the user's geometry.
#include <algorithm>
#include <array>
#include <cstring>

#include "filesystems/common/list_texts.h"
#include "filesystems/exfat/exfat_parser.h"
#include "platform/checked_math.h"

namespace dh::filesystems::exfat {

namespace {

constexpr std::size_t kSectorBytes = 512;
// The FAT's first two entries, 0xFFFFFFF8 and 0xFFFFFFFF.
constexpr std::array<std::uint8_t, 8> kFatStart{0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The first bytes of a filled allocation bitmap.
constexpr std::array<std::uint8_t, 8> kFilledBitmap{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// A hit's set is read from this many bytes at its sector: enough for the largest set that
// fits in the cluster it was found in, up to 32 name entries.
constexpr std::size_t kHitWindowBytes = 2048;
// The largest shift of 512-byte sectors the format's 32 MiB cluster allows.
constexpr unsigned kMaxUserClusterShift = kMaxClusterShift - kMinBytesPerSectorShift;
// A set of a file entry, a stream extension entry and up to 32 name entries that starts in
// the last slots of a cluster ends within this many bytes after it.
constexpr std::uint64_t kSetTailBytes = (2 + kMaxNameEntries) * kEntryBytes;
// The deep scan reads this many bytes at once, whole clusters, and tests them cluster by cluster.
constexpr std::uint64_t kDeepScanReadBytes = common::ParserFrame::kScanChunkBytes;

std::uint8_t byteAt(platform::ByteView entry, std::size_t at) { return std::to_integer<std::uint8_t>(entry[at]); }

bool allZero(platform::ByteView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

// The attributes of a found directory: the deep scan takes 0x14 and 0x16 for no directory.
bool isScannedDirectory(std::uint16_t a) { return (a >= 0x10 && a <= 0x13) || a == 0x15 || a == 0x30; }

// The attributes a set's file entry may carry to be taken as a hit (its low byte).
bool isHitAttribute(std::uint8_t a) { return isScannedDirectory(a) || a == 0x20; }

// The entry count of the set that starts at `k` in `cluster` when it passes the tests; 0 when
// it does not, with `failedAt` the entry at which it failed. `cluster` may go on past the
// cluster's end with the bytes that follow it on the volume, where a directory's next cluster
// usually lies.
std::size_t plausibleSet(platform::ByteView cluster, std::size_t k, std::size_t& failedAt) {
    const auto entryAt = [&](std::size_t n) { return cluster.subspan(k + n * kEntryBytes, kEntryBytes); };
    const std::size_t entries = (cluster.size() - k) / kEntryBytes;
    failedAt = 0;
    platform::ByteReader file{entryAt(0)};
    if (!isHitAttribute(byteAt(entryAt(0), 4)) || file.u16le(6) != 0 || !allZero(entryAt(0).subspan(25))) return 0;
    failedAt = 1;
    if (entries < 2) return 0;
    const platform::ByteView stream = entryAt(1);
    const std::uint8_t streamType = byteAt(stream, 0);
    platform::ByteReader s{stream};
    const std::uint8_t flags = byteAt(stream, 1);
    if ((streamType != kStreamEntry && streamType != kDeletedStreamEntry) || byteAt(stream, 2) != 0 ||
        s.u16le(6) != 0 || s.u32le(16) != 0 || (flags != 1 && flags != 3))
        return 0;
    const std::size_t names = (std::size_t{byteAt(stream, 3)} + kNameUnitsPerEntry - 1) / kNameUnitsPerEntry;
    if (names == 0) return 0;
    for (std::size_t n = 0; n < names; ++n) {
        failedAt = 2 + n;
        if (2 + n >= entries) return 0;
        const platform::ByteView name = entryAt(2 + n);
        const std::uint8_t type = byteAt(name, 0);
        if ((type != kNameEntry && type != kDeletedNameEntry) || byteAt(name, 1) > 3) return 0;
    }
    return 2 + names;
}

}  // namespace

// --- the searches -------------------------------------------------------------------------

std::uint64_t Fat64Class::searchEnd() const {
    const std::uint64_t sectors = sharedState().totalSectors;
    if (sectors == 0 || !reader) return volumeBytes;
    const std::uint64_t imageBytes = platform::mulChecked(sectors, kSectorBytes).value_or(UINT64_MAX);
    const auto base = static_cast<std::uint64_t>(std::max<std::int64_t>(0, reader->baseOffset));
    return std::min(volumeBytes, imageBytes > base ? imageBytes - base : 0);
}

std::vector<std::int64_t> Fat64Class::searchSectors(std::span<const std::uint8_t> prefix, std::size_t wanted,
                                                    bool reports, std::vector<std::int64_t>& list) {
    const std::uint64_t end = searchEnd();
    if (reports) progressRange(1000);
    platform::Bytes chunk;
    try {
        chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kScanChunkBytes, end)));
    } catch (const std::bad_alloc&) {
        return list;
    }
    for (std::uint64_t p = 0; p < end && list.size() < wanted; p += kScanChunkBytes) {
        if (reports)
            progressPosition(static_cast<std::int64_t>(static_cast<double>(p) / static_cast<double>(volumeBytes) * 1000));
        // The last chunk ends with the volume; a chunk that cannot be read is passed over.
        const std::span<std::byte> window{chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - p))};
        if (readVolumeAt(p, window)) {
            for (std::size_t k = 0; k + kSectorBytes <= window.size() && list.size() < wanted; k += kSectorBytes) {
                if (std::memcmp(window.data() + k, prefix.data(), prefix.size()) != 0) continue;
                list.push_back(static_cast<std::int64_t>(p + k));
                if (reports) statusLine(common::printfText("found fat entry  %d ", static_cast<int>(list.size())));
            }
        }
        if (isStopRequested()) break;
    }
    return list;
}

std::vector<std::int64_t> Fat64Class::ScanForFatTables(std::int64_t max) {
    fatCandidateList.clear();
    if (max < 1) return fatCandidateList;
    return searchSectors(kFatStart, static_cast<std::size_t>(std::min<std::int64_t>(max, INT32_MAX)), true,
                         fatCandidateList);
}

std::vector<std::int64_t> Fat64Class::ScanForHeapOffsets(std::int64_t max) {
    heapCandidateList.clear();
    if (max < 0) return heapCandidateList;
    // One more than the FAT search: the search ends once the list holds more than max.
    return searchSectors(kFilledBitmap, static_cast<std::size_t>(std::min<std::int64_t>(max, INT32_MAX)) + 1, false,
                         heapCandidateList);
}

// --- the user's geometry and the deep scan -----------------------------------------------------

void Fat64Class::SetClusterShift(std::uint8_t shift) {
    userGeometry = true;
    bytesPerSector = 512;
    if (shift > kMaxUserClusterShift) {
        sectorsPerCluster = bytesPerCluster = 0;
        return;
    }
    sectorsPerCluster = 1u << shift;
    bytesPerCluster = bytesPerSector * sectorsPerCluster;
}

void Fat64Class::DeepScanEntrySets() {
    // A second scan on the same parser starts afresh rather than finding every set twice.
    hitList.clear();
    labelPosition = 0;
    const std::uint64_t bpc = bytesPerCluster;
    progressRange(1000);
    if (bpc == 0) return;
    const std::uint64_t end = searchEnd();
    const std::uint64_t readBytes = std::max(bpc, kDeepScanReadBytes / bpc * bpc);
    platform::Bytes chunk;
    try {
        chunk.resize(static_cast<std::size_t>(std::min(readBytes + kSetTailBytes, end)));
    } catch (const std::bad_alloc&) {
        return;
    }
    std::uint64_t next = 0;  // the next entry to examine: the one after the last hit's set
    for (std::uint64_t start = 0; start < end; start += readBytes) {
        // The sets that start in this run may end in the bytes after it.
        const std::uint64_t run = std::min(readBytes, end - start);
        const auto held = static_cast<std::size_t>(std::min(run + kSetTailBytes, end - start));
        const bool whole = bool(readVolumeAt(start, std::span{chunk.data(), held}));
        for (std::uint64_t c = 0; c < run; c += bpc) {
            const std::uint64_t p = start + c;
            if (p % 1000 == 0)
                progressPosition(static_cast<std::int64_t>(static_cast<double>(p) / static_cast<double>(volumeBytes) * 1000));
            if (isStopRequested()) return;
            const auto clusterBytes = static_cast<std::size_t>(std::min(bpc, run - c));
            // A run that cannot be read whole is read cluster by cluster; a cluster that cannot
            // be read gives no entries.
            const std::size_t from = static_cast<std::size_t>(c);
            if (!whole && !readVolumeAt(p, std::span{chunk.data() + from, clusterBytes})) continue;
            const platform::ByteView area{chunk.data() + from, whole ? held - from : clusterBytes};
            std::size_t k = next > p ? static_cast<std::size_t>(std::min<std::uint64_t>(next - p, clusterBytes)) : 0;
            while (k + kEntryBytes <= clusterBytes) {
                const platform::ByteView entry = area.subspan(k, kEntryBytes);
                const std::uint8_t type = byteAt(entry, 0);
                if (type == 0x83 && allZero(entry.subspan(24))) labelPosition = p + k;
                if (type != kFileEntry && type != kDeletedFileEntry) {
                    k += kEntryBytes;
                    continue;
                }
                std::size_t failedAt = 0;
                if (const std::size_t entries = plausibleSet(area, k, failedAt); entries != 0) {
                    hitList.push_back(p + k);
                    statusLine(common::printfText("found Entry %d ", static_cast<int>(hitList.size())));
                    k += entries * kEntryBytes;
                } else {
                    // The entry after the one that failed is the next examined.
                    k += (failedAt + 1) * kEntryBytes;
                }
            }
            next = p + k;
        }
    }
}

// --- records from the hits ----------------------------------------------------------------------

Fat64Class::WalkRules Fat64Class::deepWalkRules() {
    WalkRules rules;
    rules.isDirectory = isScannedDirectory;
    rules.deduplicatesByCluster = false;
    rules.makesRootRecord = false;
    rules.visitedEntrySets = &visitedEntrySets_;
    return rules;
}

void Fat64Class::ParseSubdirectoryDeep(const ExFatEntryRecord& directory, std::uint32_t parent) {
    if (!isHeapCluster(directory.FirstCluster)) return;
    // A directory found by the scan is read in all its clusters, as its subdirectories are:
    // a set that runs from one of its clusters into the next is no hit, and would be lost.
    walkDirectoryTree(directorySpan(directory), parent, deepWalkRules());
}

std::vector<ExFatEntryRecord> Fat64Class::BuildTreeFromScan(std::int64_t heap, std::int64_t fat) {
    userHeapByteOffset = static_cast<std::uint64_t>(std::max<std::int64_t>(heap, 0));
    fatByteOffset = static_cast<std::uint64_t>(std::max<std::int64_t>(fat, 0));
    records.clear();
    orphanIndex = kNoRecord;
    visitedEntrySets_.clear();
    std::uint64_t rootEnd = 0;
    const std::uint64_t end = searchEnd();
    platform::Bytes window(kHitWindowBytes);
    for (const std::uint64_t h : hitList) {
        if (isStopRequested()) break;
        if (visitedEntrySets_.contains(h)) continue;
        const std::uint64_t sector = h / kSectorBytes * kSectorBytes;
        // The window ends with the volume; a hit whose window cannot be read adds nothing.
        const std::span<std::byte> held{
            window.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kHitWindowBytes, end - std::min(end, sector)))};
        if (h - sector + kEntryBytes > held.size() || !readVolumeAt(sector, held)) continue;
        const platform::ByteView set = platform::ByteView{held}.subspan(static_cast<std::size_t>(h - sector));
        const std::uint8_t type = byteAt(set, 0);
        if (type != kFileEntry && type != kDeletedFileEntry) continue;

        ExFatEntryRecord work;
        readFileEntry(set.subspan(0, kEntryBytes), work);
        if (records.empty()) {
            // Without a volume label the first set found stands for the root directory.
            if (labelPosition == 0) labelPosition = h;
            rootEnd = labelPosition + bytesPerCluster;
            ExFatEntryRecord root = work;
            root.name = std::u16string{kDummyEntryName};
            records.push_back(root);
            // The orphan folder is a folder whatever the first set is: with a file's
            // attributes the tree would show it as a file and its entries could be neither
            // browsed nor saved.
            ExFatEntryRecord orphan = work;
            orphan.entryType = kFileEntry;
            orphan.FileAttributes = kAttrDirectory;
            orphan.name = std::u16string{kOrphanEntryName};
            orphan.ownIndex = 1;
            records.push_back(orphan);
            orphanIndex = 1;
            walkRootDirectory();
            if (visitedEntrySets_.contains(h)) continue;
        }
        visitedEntrySets_.insert(h);
        const std::size_t entries = set.size() / kEntryBytes;
        const auto entryAt = [&](std::size_t n) { return set.subspan(n * kEntryBytes, kEntryBytes); };
        if (entries > 1) {
            readStreamEntry(entryAt(1), work);
            const std::size_t own = std::min<std::size_t>(
                kMaxNameEntries, (std::size_t{work.NameLength} + kNameUnitsPerEntry - 1) / kNameUnitsPerEntry);
            std::u16string name;
            for (std::size_t n = 0; n < own && 2 + n < entries; ++n) appendNamePiece(entryAt(2 + n), name);
            if (name.size() > work.NameLength) name.resize(work.NameLength);
            work.name = std::move(name);
        }
        work.ownIndex = static_cast<std::uint32_t>(records.size());
        work.parentIndex = h > rootEnd ? 1 : 0;
        records.push_back(work);
        if (isScannedDirectory(work.FileAttributes)) ParseSubdirectoryDeep(work, work.ownIndex);
    }
    visitedEntrySets_.clear();
    hitList.clear();
    return records;
}

void Fat64Class::walkRootDirectory() {
    // The root directory is the one whose first cluster holds the volume label (or the first
    // set found). Its sets are hits too, but a set that runs from one of its clusters into a
    // next one elsewhere on the volume is none: walking the root along the FAT finds those,
    // and keeps the root's further clusters at the root rather than under the orphan folder.
    if (bytesPerCluster == 0 || labelPosition < userHeapByteOffset) return;
    const std::uint64_t cluster = (labelPosition - userHeapByteOffset) / bytesPerCluster + kFirstDataCluster;
    if (cluster >= clusterLimit()) return;
    ClusterSpan root;
    root.first = static_cast<std::uint32_t>(cluster);
    root.maxClusters = clusterLimit();
    walkDirectoryTree(root, 0, deepWalkRules());
}

}  // namespace dh::filesystems::exfat
