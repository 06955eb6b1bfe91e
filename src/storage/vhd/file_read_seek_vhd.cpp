// FileReadSeekVHD: footer copy, dynamic header and block allocation table; block mapping.
#include "storage/vhd/file_read_seek_vhd.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "storage/entry_table.h"
#include "storage/vhd/vhd_layout.h"

namespace dh::storage {
namespace {

// Opens a dynamic VHD image and turns virtual-disk positions into file offsets. open reads the
// footer copy at offset 0, follows its dataOffset to the dynamic header and that header's
// tableOffset to the block table, showing a message at each step that fails. mapPosition then
// works only from what open stored: the block table, the block size and the bitmap size. The disk
// size in sectors goes to the shared state, where the overrides are read too.
constexpr const char* kNotVhd = "Not a valid vhd file";

bool endsWithVhd(const std::string& path) {
    // Only the last three characters count, whatever precedes them, and upper case passes. A path
    // of three characters or fewer is let through to the later checks.
    if (path.size() <= 3) return true;  // too short to test
    const std::string tail = path.substr(path.size() - 3);
    return std::tolower(static_cast<unsigned char>(tail[0])) == 'v' &&
           std::tolower(static_cast<unsigned char>(tail[1])) == 'h' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'd';
}

}  // namespace

bool FileReadSeekVHD::open(const std::filesystem::path& path) {
    if (!endsWithVhd(path.string())) {
        showInformation(kNotVhd);
        return false;
    }
    // Read-only: the image is evidence and is never written.
    auto file = platform::File::openReadOnly(path);
    if (!file) {
        showInformation("Invalid handle.");
        return false;
    }
    image_ = std::move(*file);
    fileLength = static_cast<std::int64_t>(image_.size());

    std::array<std::byte, vhd::kFooterSize> footerBytes{};
    if (!image_.readExactlyAt(0, footerBytes)) {
        showInformation(kNotVhd);
        return false;
    }
    const auto footer = vhd::decodeFooter(footerBytes);
    app_.totalSectors = footer->currentSize / kSectorSize;

    std::array<std::byte, vhd::kDynamicHeaderSize> headerBytes{};
    if (!image_.readExactlyAt(footer->dataOffset, headerBytes)) {
        showInformation(kNotVhd);
        return false;
    }
    const auto header = vhd::decodeDynamicHeader(headerBytes);
    // A block size of 0 or a part of a sector cannot be mapped (it would divide by zero).
    if (!vhd::validateBlockSize(header->blockSize)) {
        showInformation(kNotVhd);
        return false;
    }
    blockSize_ = header->blockSize;
    bitmapBytes_ = vhd::bitmapBytes(blockSize_);

    // The size override must be applied before the entry limit below, which is computed from
    // totalSectors. An override of 1073741824 bytes gives 2097152 sectors.
    if (app_.diskSizeBytes != 0) app_.totalSectors = static_cast<std::uint64_t>(app_.diskSizeBytes) >> 9;
    std::uint64_t entryCount = header->maxTableEntries;
    if (app_.maxTableEntries != 0) entryCount = static_cast<std::uint32_t>(app_.maxTableEntries);
    // No more entries than the virtual disk needs, whatever the header or the override says.
    entryCount = std::min(entryCount, entriesNeeded(app_.totalSectors * kSectorSize, blockSize_));

    blockTableEntriesRead = 0;
    auto table = readEntryTable(image_, header->tableOffset, entryCount, Endian::Big);
    if (!table) {
        showInformation(kNotVhd);
        return false;
    }
    blockTable = std::move(*table);
    // This is the number of entries obtained, not the number asked for.
    blockTableEntriesRead = blockTable.size();
    return true;
}

Mapping FileReadSeekVHD::mapPosition(std::int64_t diskPosition) const {
    if (diskPosition < 0 || blockTable.empty() || blockSize_ == 0) return {};
    const auto p = static_cast<std::uint64_t>(diskPosition);
    const std::uint64_t block = p / blockSize_;
    if (block >= blockTable.size()) return {};
    const std::uint64_t within = p % blockSize_;
    const std::uint64_t run = blockSize_ - within;
    const std::uint32_t entry = blockTable[block];
    if (entry == vhd::kUnallocatedBlock) return {Mapping::Kind::Hole, 0, run};
    // Entries count sectors and point at the block's bitmap, so the bitmap is skipped to reach the
    // data. With 2 MiB blocks (512 bitmap bytes), position 2098152 is block 1, within 1000; entry
    // 8 gives 8 * 512 + 512 + 1000 = 5608. The widening comes first because a 32-bit product would
    // wrap from entry 8388608 on.
    return {Mapping::Kind::Data, std::uint64_t{entry} * kSectorSize + bitmapBytes_ + within, run};
}

}  // namespace dh::storage
