// Fat16Class: boot check, FAT and root directory loading, next-cluster lookup.
#include "filesystems/fat/fat16_parser.h"

#include <algorithm>

namespace dh::filesystems::fat {

bool Fat16Class::ReadBootSector() {
    bootSector.assign(kBootSectorBytes, std::byte{0});
    if (!readVolumeAt(0, bootSector)) return false;
    platform::Result<BootParameters> decoded = decodeBootParameters(bootSector);
    if (!decoded) return false;
    if (decoded.value().oem().substr(0, 5) != "MSDOS") return false;
    if (decoded.value().fatSize16 == 0) return false;  // FAT32 keeps its FAT size elsewhere
    bpb = decoded.value();
    sectorsPerCluster = bpb.sectorsPerCluster;
    return true;
}

bool Fat16Class::LoadFat() {
    fatBytes = static_cast<std::uint32_t>(bpb.fatSize16) * bpb.bytesPerSector;
    fatBuffer.assign(std::min(fatBytes, kMaxFat16Bytes), std::byte{0});
    const std::uint64_t fatStart = std::uint64_t{bpb.reservedSectorCount} * bpb.bytesPerSector;
    if (fatBuffer.empty() || !readVolumeAt(fatStart, fatBuffer)) {
        platform::Bytes{}.swap(fatBuffer);
        return false;
    }
    return true;
}

bool Fat16Class::ReadRootDirectory() {
    rootBytes = static_cast<std::uint32_t>(bpb.rootEntryCount) * kDirEntryBytes;
    rootBuffer.clear();
    rootOffset = (std::uint64_t{bpb.numberOfFats} * bpb.fatSize16 + bpb.reservedSectorCount) * bpb.bytesPerSector;
    // Without a sector size the root's place is unknown (it would land on the boot sector).
    if (rootBytes == 0 || bpb.bytesPerSector == 0) return false;
    rootBuffer.assign(rootBytes, std::byte{0});
    if (!readVolumeAt(rootOffset, rootBuffer)) {
        rootBuffer.clear();
        return false;
    }
    return true;
}

Fat16Class::FatPlacement Fat16Class::placeFat(std::uint64_t offset, std::uint32_t clusters,
                                              std::span<const std::uint64_t> candidates) {
    const std::uint64_t reach = 512 * (std::uint64_t{clusters} / 256 + 1);
    const auto next = std::upper_bound(candidates.begin(), candidates.end(), offset);
    if (next != candidates.end() && *next - offset <= reach) return {*next - offset, offset + 2 * (*next - offset)};
    const auto self = std::lower_bound(candidates.begin(), candidates.end(), offset);
    if (self != candidates.begin() && self != candidates.end() && *self == offset) {
        const std::uint64_t gap = offset - *(self - 1);
        if (gap <= reach) return {gap, offset + gap};
    }
    // Alone: the reserved area ends at the candidate and a second copy follows it.
    return {reach, offset + 2 * reach};
}

void Fat16Class::LoadFatAt(std::uint64_t offset) {
    const std::uint32_t bytes = clusterBytes();
    const std::uint64_t clusters64 = bytes == 0 ? 0 : volumeBytes / bytes;
    const auto clusters = static_cast<std::uint32_t>(std::min<std::uint64_t>(clusters64, UINT32_MAX));
    const FatPlacement placement = placeFat(offset, clusters, fatCandidateList);
    rootOffset = placement.rootOffset;
    // Two bytes per cluster, up to the largest FAT16.
    const std::uint64_t wanted = std::min<std::uint64_t>({placement.copyBytes, 2 * std::uint64_t{clusters} + 4, kMaxFat16Bytes});
    fatBuffer.assign(static_cast<std::size_t>(wanted), std::byte{0});
    fatBytes = static_cast<std::uint32_t>(wanted);
    if (fatBuffer.empty() || !readVolumeAt(offset, fatBuffer)) {
        // Without the FAT every chain ends at its first cluster.
        platform::Bytes{}.swap(fatBuffer);
        fatBytes = 0;
    }
}

std::uint32_t Fat16Class::NextCluster(std::uint32_t cluster) {
    constexpr std::uint32_t kEnd = 0xFFFF;
    if (driveFormattedMode() || cluster < 2 || cluster >= fatBytes) return kEnd;
    if (2 * std::int64_t{cluster} >= std::int64_t{fatBytes} - 2) return kEnd;
    const std::size_t at = 2 * std::size_t{cluster};
    if (at + 1 >= fatBuffer.size()) return kEnd;  // beyond what was loaded (or a failed load)
    return std::to_integer<std::uint32_t>(fatBuffer[at]) | std::to_integer<std::uint32_t>(fatBuffer[at + 1]) << 8;
}

}  // namespace dh::filesystems::fat
