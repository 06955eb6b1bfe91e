// Fat32Class: the FAT32 parser — the boot check, the root directory guessed from the start of
// the FAT, FAT lookups sector by sector with the map of clusters already met.
#pragma once

#include <unordered_set>

#include "filesystems/fat/fat_parser.h"

namespace dh::filesystems::fat {

// The root chain is counted in the first FAT sector: entries below byte 508.
inline constexpr std::uint32_t kMaxRootChainEntries = 127;

class Fat32Class final : public FatParser {
public:
    explicit Fat32Class(storage::SharedState& app) : FatParser{app, kFat32Variant} {}

    BootParameters bpb;
    std::uint8_t bpbValid = 0;
    std::uint32_t bytesPerCluster = 0;
    std::uint64_t fatOffset = 0;
    std::uint64_t dataStart = 0;
    std::uint32_t rootChainCount = 0;
    platform::Bytes rootBuffer;
    std::uint32_t rootBytes = 0;
    // Every cluster NextCluster was asked about while no save had started.
    std::unordered_set<std::uint32_t> chainClusters;
    std::uint32_t savesStarted = 0;

    // True when the OEM name begins with MSDOS or BSD and FATSz16 is 0.
    bool ReadBootSector() override;
    void CountRootChainEntries();
    // Returns the root directory's size in bytes as read.
    std::uint32_t ReadRootDirectory();
    std::uint32_t NextCluster(std::uint32_t cluster) override;
    void ReadFatAndRoot() override {
        CountRootChainEntries();
        ReadRootDirectory();
    }
    // The advanced scan: the chain lookups read the FAT at `offset` (a candidate).
    void LoadFatAt(std::uint64_t offset) override;
    // Drops the FAT sector held and the clusters met, so that a new scan follows chains afresh.
    void FreeFatBuffers();

protected:
    std::uint64_t declaredClusterBytes() const override { return bytesPerCluster; }
    std::uint64_t dataAreaOffset() const override { return dataStart; }
    platform::ByteView rootDirectoryBytes() const override { return rootBuffer; }
    void releaseRootDirectory() override { platform::Bytes{}.swap(rootBuffer); }
    std::uint64_t driveFormattedLastCluster() const override;
    void onSaveStarted() override { ++savesStarted; }
    // The first volume label or recycle-bin folder the deep scan meets begins the root
    // directory, which is cluster 2: without a parameter block it gives dataStart.
    void noteTestedSlot(std::uint64_t offset, platform::ByteView slot) override;
    std::uint64_t advancedDataBase(std::uint64_t firstHit) override;

private:
    // The 32-bit FAT entry `index`; nullopt when its sector cannot be read.
    std::optional<std::uint32_t> fatEntry(std::uint32_t index);

    bool rootStartSeen_ = false;
    platform::Bytes fatSector_;  // the FAT sector read last
    std::optional<std::uint64_t> fatSectorOffset_;
};

}  // namespace dh::filesystems::fat
