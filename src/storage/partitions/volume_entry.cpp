// VolumeEntry: the size and ordinal texts.
#include "storage/partitions/volume_entry.h"

namespace dh::storage::partitions {

std::string formatSizeText(SizeTextFormat format, std::int64_t mib) {
    switch (format) {
    case SizeTextFormat::IntThreeBlanks:
        // A "%d" shows the low 32 bits of the value; only a damaged boot sector gets there.
        return std::to_string(static_cast<std::int32_t>(mib)) + "   MB";
    case SizeTextFormat::LongThreeBlanks: return std::to_string(mib) + "   MB";
    case SizeTextFormat::LongTwoBlanks: return std::to_string(mib) + "  MB";
    case SizeTextFormat::LongNoUnit: return std::to_string(mib);
    }
    return {};
}

std::string ordinalTextOf(std::int64_t ordinal) { return std::to_string(ordinal); }

}  // namespace dh::storage::partitions
