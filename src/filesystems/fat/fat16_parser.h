// Fat16Class: the FAT16 parser — the boot check, the first FAT held in memory, the fixed root
// directory after the FATs, and cluster addressing behind it.
#pragma once

#include "filesystems/fat/fat_parser.h"

namespace dh::filesystems::fat {

// A FAT16 has at most 65,536 two-byte entries; a larger FATSz16 is not loaded beyond that.
inline constexpr std::uint32_t kMaxFat16Bytes = 65536 * 2;

class Fat16Class final : public FatParser {
public:
    explicit Fat16Class(storage::SharedState& app) : FatParser{app, kFat16Variant} {}

    BootParameters bpb;
    platform::Bytes fatBuffer;   // the first FAT as read (at most kMaxFat16Bytes)
    std::uint32_t fatBytes = 0;  // FATSz16 x BPB_BytsPerSec, as the parameter block says
    platform::Bytes rootBuffer;
    std::uint32_t rootBytes = 0;
    std::uint64_t rootOffset = 0;

    // True when the OEM name begins with MSDOS and FATSz16 is not 0.
    bool ReadBootSector() override;
    // False when the FAT cannot be read (every chain then ends at once).
    bool LoadFat();
    // False when the root directory is empty or cannot be read (it is then taken as empty).
    bool ReadRootDirectory();
    std::uint32_t NextCluster(std::uint32_t cluster) override;
    void ReadFatAndRoot() override {
        LoadFat();
        ReadRootDirectory();
    }
    // The advanced scan: the FAT at `offset` (a candidate), as long as the volume's clusters
    // at the user's size need, and the root directory after two copies of it (rootOffset).
    void LoadFatAt(std::uint64_t offset) override;
    // The bytes of one FAT copy and where the root directory lies for the candidate at
    // `offset`, when the volume holds `clusters` clusters: a copy is taken to end where the
    // next candidate begins (the second copy follows the first), or, without one within
    // reach, to be floor(clusters / 256) + 1 sectors long; a candidate just one such copy
    // after the one before it is the second copy.
    struct FatPlacement {
        std::uint64_t copyBytes;
        std::uint64_t rootOffset;
    };
    static FatPlacement placeFat(std::uint64_t offset, std::uint32_t clusters,
                                 std::span<const std::uint64_t> candidates);

protected:
    std::uint64_t declaredClusterBytes() const override { return bpb.bytesPerCluster(); }
    std::uint64_t dataAreaOffset() const override { return rootOffset + rootBytes; }
    platform::ByteView rootDirectoryBytes() const override { return rootBuffer; }
    void releaseRootDirectory() override { platform::Bytes{}.swap(rootBuffer); }
    std::uint64_t driveFormattedLastCluster() const override { return fatBytes; }
    std::uint64_t advancedDataBase(std::uint64_t) override { return rootOffset; }
};

}  // namespace dh::filesystems::fat
