// MBR entry decoding.
#include "storage/partitions/mbr_layout.h"

namespace dh::storage::partitions {

// Reads the four partition slots by position and leaves their meaning, such as empty or extended,
// to the caller.
std::array<MbrEntry, kMbrEntryCount> decodeMbrEntries(platform::ByteView sector) {
    std::array<MbrEntry, kMbrEntryCount> entries{};
    for (std::size_t i = 0; i < kMbrEntryCount; ++i) {
        // With a new reader for each slot, ok() speaks for that slot alone.
        platform::ByteReader r{sector};
        const std::size_t at = kMbrEntriesOffset + i * kMbrEntrySize;
        MbrEntry e{
            .type = r.u8(at + 0x04),
            .firstSector = r.u32le(at + 0x08),
            .sectorCount = r.u32le(at + 0x0C),
        };
        if (r.ok()) entries[i] = e;
    }
    return entries;
}

}  // namespace dh::storage::partitions
