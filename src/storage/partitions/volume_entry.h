// VolumeEntry: one found volume, as the scanners hand it to the volume list and the parsers.
#pragma once

#include <cstdint>
#include <string>

namespace dh::storage::partitions {

// Field order and names are the ones every page and parser copies. Copying copies all five.
struct VolumeEntry {
    // As the scanner found it ("NTFS", "FAT12", "FAT16", "FAT32", "FAT64", "extX", "HFS+",
    // "Unknown", "UNKNOWN" or a GPT partition's own name) or as the user overrode it. Readers
    // compare it without regard to case.
    std::string fileSystemName;
    std::string secondText;   // always empty; shown in place of the ordinal when it is not
    std::string ordinalText;  // running number in the order of finding, from 0 ("%d")
    std::string sizeText;     // MiB as text; readers take the leading number only
    std::int64_t startSector = 0;  // in 512-byte sectors from the start of the disk

    bool operator==(const VolumeEntry&) const = default;
};

// The size-text formats, exactly as the volume list shows them ("MB" means MiB).
enum class SizeTextFormat {
    IntThreeBlanks,   // "%d   MB": the value as a 32-bit int, as a "%d" of a wider value shows it
    LongThreeBlanks,  // "%lld   MB"
    LongTwoBlanks,    // "%lld  MB"
    LongNoUnit,       // "%lld"
};

std::string formatSizeText(SizeTextFormat format, std::int64_t mib);

// "%d" of a running number.
std::string ordinalTextOf(std::int64_t ordinal);

}  // namespace dh::storage::partitions
