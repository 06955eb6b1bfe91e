// Partition::DeepScanVolumes: the disk read in 1 MiB chunks, every sector tested for an NTFS,
// FAT or exFAT boot sector or an HFS+ volume header.
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "platform/aligned_buffer.h"
#include "storage/partitions/boot_sector_layout.h"
#include "storage/partitions/partition.h"

namespace dh::storage::partitions {
namespace {

constexpr std::uint64_t kChunkSectors = kDeepScanChunkBytes / kSectorSize;

// Sums and products of disk fields saturate: a skip past the end of any disk ends the scan
// just as well, and saturation cannot wrap back to an earlier sector.
std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}
std::uint64_t mulSaturating(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

bool seekTo(readWriteInterface& reader, std::uint64_t byteOffset) {
    return byteOffset <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
           reader.seek(static_cast<std::int64_t>(byteOffset), kSeekBegin);
}

enum class Kind { Ntfs, Fat32, Fat16, OtherFat, ExFat, HfsPlus };

// A sector that passed one of the tests, with the size its fields give.
struct Recognised {
    Kind kind;
    std::uint64_t bytes;  // 0 when the fields give no usable size
};

// The tests in their order: NTFS, the FAT family (FAT, then exFAT), HFS+.
std::optional<Recognised> recognise(platform::ByteView sector) {
    // Most sectors fail on their first byte; decode only those that may pass.
    const auto first = std::to_integer<std::uint8_t>(sector[0]);
    if (first != kJumpOpcode && first != 'H') return std::nullopt;
    const BootSector b = decodeBootSector(sector);
    if (hasNtfsJump(b)) {
        if (hasOemLetters(b, kNtfsLetters) && b.bytesPerSector == kNtfsBytesPerSector)
            return Recognised{Kind::Ntfs, ntfsSizeBytes(b)};
        return std::nullopt;
    }
    if (hasFatJump(b)) {
        if (hasOemLetters(b, kFatLetters)) {
            if (b.sectorsPerFat == 0) return Recognised{Kind::Fat32, fat32SizeBytes(b)};
            if (isOneOf(b.sectorsPerFat, kDeepScanFat16SectorsPerFat))
                return Recognised{Kind::Fat16, fat16SizeBytes(b)};
            return Recognised{Kind::OtherFat, 0};
        }
        if (hasOemLetters(b, kExFatLetters)) return Recognised{Kind::ExFat, exFatSizeBytes(b)};
        return std::nullopt;
    }
    if (hasHfsPlusSignature(b)) return Recognised{Kind::HfsPlus, hfsPlusSizeBytes(b)};
    return std::nullopt;
}

// Sectors from the recognised sector to the first sector behind its volume, where the scan
// goes on when it skips found volumes. An NTFS volume's total sectors leave out its backup
// boot sector, which follows them; a FAT or exFAT size is the whole volume from its boot
// sector; an HFS+ size is the whole volume from two sectors before its header.
std::uint64_t sectorsToTheVolumesEnd(Kind kind, std::uint64_t bytes) {
    const std::uint64_t sectors = bytes / kSectorSize;
    switch (kind) {
    case Kind::Ntfs: return addSaturating(sectors, 1);
    case Kind::HfsPlus: return sectors - std::min<std::uint64_t>(sectors, kHfsPlusHeaderSector);
    case Kind::Fat32:
    case Kind::Fat16:
    case Kind::ExFat:
    case Kind::OtherFat: break;
    }
    return sectors;
}

std::int64_t progressOf(std::uint64_t sectorsDone, std::uint64_t total) {
    const double share = static_cast<double>(sectorsDone) / static_cast<double>(total);
    // A skip can carry the count past the disk's end; the bar stops at its end.
    return std::min(kProgressEnd, static_cast<std::int64_t>(share * static_cast<double>(kProgressEnd)));
}

}  // namespace

std::uint32_t Partition::DeepScanVolumes(readWriteInterface& reader) {
    setFilterEntriesEnabled(false);
    stopRequested.store(0);
    showStatus("Scanning partition.....");

    const std::uint64_t total = app_.totalSectors;
    std::uint64_t sectorsDone = deepStartSector;
    std::uint64_t position = mulSaturating(deepStartSector, kSectorSize);
    const std::optional<std::uint64_t> endLimit =
        deepEndSector > 0 ? std::optional{mulSaturating(deepEndSector, kSectorSize)} : std::nullopt;
    sendProgressRange(0, kProgressEnd);
    // Zeroed, page-aligned (reads into it run at full speed), and the only allocation.
    platform::AlignedBuffer buffer(kDeepScanChunkBytes);
    (void)seekTo(reader, position);  // a failed seek fails the first read

    std::int64_t ordinal = 0;
    int ntfsFound = 0;
    bool stopped = false;
    while (!stopped && deepStartSector < total) {
        // The last chunk ends with the disk, so a disk that is not a whole number of chunks
        // has its tail scanned too instead of failing on a read past its end.
        const std::uint64_t chunkSectors = std::min(kChunkSectors, total - sectorsDone);
        if (!reader.read(buffer.data(), static_cast<std::uint32_t>(chunkSectors * kSectorSize)))
            return kSectorReadError;
        if (endLimit && *endLimit < position) break;

        std::uint64_t i = 0;
        while (i < chunkSectors) {
            if (stopRequested.load() != 0) {
                showStatus("Scanned Partitions");
                stopped = true;
                break;
            }
            auto found = recognise(buffer.span().subspan(i * kSectorSize, kSectorSize));
            // An HFS+ header in the disk's first two sectors would put its volume before the
            // disk's start: it is no volume header.
            if (found && found->kind == Kind::HfsPlus && sectorsDone + i < kHfsPlusHeaderSector) found.reset();
            if (found) {
                const std::uint64_t mib = found->bytes / kMiB;
                const auto sector = static_cast<std::int64_t>(sectorsDone + i);
                VolumeEntry entry;
                bool add = mib >= 1;
                switch (found->kind) {
                case Kind::Ntfs:
                    if (add) showStatus("found NTFS " + std::to_string(++ntfsFound) + "...");
                    entry.fileSystemName = "NTFS";
                    entry.sizeText = formatSizeText(SizeTextFormat::IntThreeBlanks,
                                                    static_cast<std::int64_t>(mib));
                    entry.startSector = sector;
                    break;
                case Kind::Fat32:
                case Kind::Fat16:
                case Kind::ExFat:
                    showStatus(found->kind == Kind::Fat32   ? "found FAT 32..."
                               : found->kind == Kind::Fat16 ? "found FAT 16..."
                                                            : "found FAT 64...");
                    entry.fileSystemName = found->kind == Kind::Fat32   ? "FAT32"
                                           : found->kind == Kind::Fat16 ? "FAT16"
                                                                        : "FAT64";
                    entry.sizeText = formatSizeText(SizeTextFormat::LongTwoBlanks,
                                                    static_cast<std::int64_t>(mib));
                    entry.startSector = sector;
                    break;
                case Kind::OtherFat:
                    showStatus("found unknown...");  // "UNKNOWN" of size 0: never listed
                    break;
                case Kind::HfsPlus:
                    add = add && static_cast<std::int64_t>(mib) <= kMaxHfsPlusMiB;
                    if (add) showStatus("found HFS+...");
                    entry.fileSystemName = "HFS+";
                    entry.sizeText = formatSizeText(SizeTextFormat::LongTwoBlanks,
                                                    static_cast<std::int64_t>(mib));
                    // The volume header lies 1,024 bytes into its volume.
                    entry.startSector = sector - static_cast<std::int64_t>(kHfsPlusHeaderSector);
                    break;
                }
                if (add) {
                    entry.ordinalText = ordinalTextOf(ordinal++);
                    addVolume(entry, true);
                }
                if (stopRequested.load() != 0) {
                    showStatus("Scanned Partitions");
                    stopped = true;
                    break;
                }
                // On exactly behind the volume, whether or not it was listed (an HFS+ volume
                // over the limit is skipped too), so that the next volume's first sector is
                // tested.
                if (mib >= 1 && skipFoundVolumes != 0) {
                    i = addSaturating(i, sectorsToTheVolumesEnd(found->kind, found->bytes));
                    continue;
                }
            }
            i = addSaturating(i, 1);
        }
        if (stopped) break;

        sectorsDone = addSaturating(sectorsDone, i);
        sendProgressPosition(progressOf(sectorsDone, total));
        position = addSaturating(position, mulSaturating(i, kSectorSize));
        if (!seekTo(reader, position) || sectorsDone >= total) break;
    }

    setFilterEntriesEnabled(true);
    return 1;
}

}  // namespace dh::storage::partitions
