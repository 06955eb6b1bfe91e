// The advanced scans' tests on raw volume bytes: the FAT signature of a candidate sector, the
// acceptance of a 32-byte slot as a directory entry, and FAT32's test for the first slot of
// the root directory. One table of rules per width (fat_advanced.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "filesystems/fat/fat_parser.h"

namespace dh::filesystems::fat {

// What the deep scan makes of one slot.
enum class SlotVerdict { Refused, LongName, Directory, File };

struct AdvancedRules {
    // The first bytes of a sector that begins a FAT.
    std::span<const std::uint8_t> fatSignature;
    // FAT32 reports the chunk it reads in the status line.
    bool reportsChunkPosition;
    // FAT16 clears the stop flag when its candidate search ends for it.
    bool clearsStopAfterSearch;
    // FAT32 clears the stop flag when the deep scan begins.
    bool clearsStopBeforeDeepScan;
    // FAT32 counts the hits in the status line; FAT16 reports the sector it reads.
    bool countsHitsInStatus;
    std::int64_t deepScanProgressRange;
    // Further clusters of a folder read by the walk from a hit, and by the walk of a folder
    // found in a folder.
    std::uint32_t topChainLimit;
    std::uint32_t nestedChainLimit;
    // FAT32 does not follow the chain of a folder whose first cluster is no folder.
    bool refusedFolderEndsChain;
    // The attributes a "." slot must carry to be skipped with the next one; empty: every
    // directory attribute.
    std::span<const std::uint8_t> dotFolderAttributes;
    // FAT32 looks for the first slot of the root directory while it tests.
    bool findsDataStart;
};

const AdvancedRules& advancedRules(const FatVariant& variant);

// The acceptance table. `clusterCount`: the clusters the volume holds at the user's cluster
// size. `slot` must hold 32 bytes (a shorter one is refused).
SlotVerdict classifySlot(const FatVariant& variant, platform::ByteView slot, std::uint32_t clusterCount);

// FAT32: a volume label or the recycle-bin folder's short name, as the root directory's first
// slot holds one.
bool isRootStartSlot(platform::ByteView slot);

}  // namespace dh::filesystems::fat
