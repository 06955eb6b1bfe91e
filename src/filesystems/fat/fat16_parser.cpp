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

std::uint32_t Fat16Class::NextCluster(std::uint32_t cluster) {
    constexpr std::uint32_t kEnd = 0xFFFF;
    if (driveFormattedMode() || cluster < 2 || cluster >= fatBytes) return kEnd;
    if (2 * std::int64_t{cluster} >= std::int64_t{fatBytes} - 2) return kEnd;
    const std::size_t at = 2 * std::size_t{cluster};
    if (at + 1 >= fatBuffer.size()) return kEnd;  // beyond what was loaded (or a failed load)
    return std::to_integer<std::uint32_t>(fatBuffer[at]) | std::to_integer<std::uint32_t>(fatBuffer[at + 1]) << 8;
}

}  // namespace dh::filesystems::fat
