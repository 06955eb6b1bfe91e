// Fat32Class: boot check, the root chain, the root directory, next-cluster lookup.
#include "filesystems/fat/fat32_parser.h"

#include "filesystems/fat/fat_advanced.h"

namespace dh::filesystems::fat {

namespace {
constexpr std::uint32_t kEnd = 0x0FFFFFFF;
constexpr std::uint64_t kFatSectorBytes = 512;
}  // namespace

bool Fat32Class::ReadBootSector() {
    bpbValid = 0;
    bootSector.assign(kBootSectorBytes, std::byte{0});
    if (!readVolumeAt(0, bootSector)) return false;
    platform::Result<BootParameters> decoded = decodeBootParameters(bootSector);
    if (!decoded) return false;
    const std::string_view oem = decoded.value().oem();
    if (oem.substr(0, 5) != "MSDOS" && oem.substr(0, 3) != "BSD") return false;
    if (decoded.value().fatSize16 != 0) return false;  // a FAT16 volume keeps its FAT size there
    bpb = decoded.value();
    bytesPerCluster = bpb.bytesPerCluster();
    sectorsPerCluster = bpb.sectorsPerCluster;
    dataStart = (std::uint64_t{bpb.reservedSectorCount} + std::uint64_t{bpb.numberOfFats} * bpb.fatSize32) *
                bpb.bytesPerSector;
    bpbValid = 1;
    return true;
}

std::optional<std::uint32_t> Fat32Class::fatEntry(std::uint32_t index) {
    const std::uint64_t byteOffset = fatOffset + 4 * std::uint64_t{index};
    const std::uint64_t sectorOffset = byteOffset / kFatSectorBytes * kFatSectorBytes;
    if (fatSectorOffset_ != sectorOffset) {
        fatSector_.assign(kFatSectorBytes, std::byte{0});
        fatSectorOffset_.reset();
        if (!readVolumeAt(sectorOffset, fatSector_)) return std::nullopt;
        fatSectorOffset_ = sectorOffset;
    }
    platform::ByteReader r{fatSector_};
    return r.u32le(static_cast<std::size_t>(byteOffset - sectorOffset));
}

void Fat32Class::CountRootChainEntries() {
    rootChainCount = 0;
    fatOffset = std::uint64_t{bpb.reservedSectorCount} * bpb.bytesPerSector;
    fatSectorOffset_.reset();
    for (std::uint32_t i = 0; i < kMaxRootChainEntries; ++i) {
        const std::optional<std::uint32_t> entry = fatEntry(i);
        if (!entry || *entry == kEnd) break;
        ++rootChainCount;
    }
}

std::uint32_t Fat32Class::ReadRootDirectory() {
    rootBuffer.clear();
    rootBytes = 0;
    const std::uint32_t bytes = clusterBytes();
    if (rootChainCount <= 1 || bytes == 0) return 0;
    // Cluster 2 first, then the clusters the root chain's entries name; a cluster that
    // cannot be read is left out rather than read as empty slots.
    const auto append = [&](std::uint32_t cluster) {
        if (std::optional<platform::Bytes> data = readCluster(cluster))
            rootBuffer.insert(rootBuffer.end(), data->begin(), data->end());
    };
    append(2);
    for (std::uint32_t i = 2; i < rootChainCount; ++i)
        if (const std::optional<std::uint32_t> next = fatEntry(i)) append(*next);
    rootBytes = static_cast<std::uint32_t>(rootBuffer.size());
    return rootBytes;
}

std::uint32_t Fat32Class::NextCluster(std::uint32_t cluster) {
    if (driveFormattedMode()) return kEnd;
    // While scanning, a cluster met a second time ends its chain; saves follow chains in full
    // (their length is bounded by the file's size), so nothing is recorded for them.
    if (savesStarted == 0 && !chainClusters.insert(cluster).second) return kEnd;
    if (cluster < 2 || bytesPerCluster == 0 || cluster >= volumeBytes / bytesPerCluster) return kEnd;
    return fatEntry(cluster).value_or(kEnd);
}

void Fat32Class::LoadFatAt(std::uint64_t offset) {
    fatOffset = offset;
    fatSectorOffset_.reset();
}

void Fat32Class::FreeFatBuffers() {
    platform::Bytes{}.swap(fatSector_);
    fatSectorOffset_.reset();
    chainClusters.clear();
    rootStartSeen_ = false;
}

void Fat32Class::noteTestedSlot(std::uint64_t offset, platform::ByteView slot) {
    if (rootStartSeen_ || !isRootStartSlot(slot)) return;
    rootStartSeen_ = true;
    if (bpbValid == 0) dataStart = offset;
}

std::uint64_t Fat32Class::advancedDataBase(std::uint64_t firstHit) {
    if (dataStart == 0) dataStart = firstHit >= kDirEntryBytes ? firstHit - kDirEntryBytes : 0;
    return dataStart;
}

std::uint64_t Fat32Class::driveFormattedLastCluster() const {
    const std::uint32_t bytes = clusterBytes();
    return bytes == 0 ? 0 : volumeBytes / bytes;
}

}  // namespace dh::filesystems::fat
