// FileReadSeekVdi: header and block map; exact-byte block mapping.
#include "storage/vdi/file_read_seek_vdi.h"

#include <algorithm>
#include <array>

#include "storage/entry_table.h"
#include "storage/vdi/vdi_layout.h"

namespace dh::storage {

bool FileReadSeekVdi::open(const std::filesystem::path& path) {
    auto file = platform::File::openReadOnly(path);  // read-only: the image is never written
    if (!file) {
        showInformation("Invalid handle.");
        return false;
    }
    image_ = std::move(*file);
    fileLength = static_cast<std::int64_t>(image_.size());

    std::array<std::byte, vdi::kHeaderSize> headerBytes{};
    if (!image_.readExactlyAt(0, headerBytes)) {
        showInformation("Not a valid vdi file");
        return false;
    }
    const auto header = vdi::decodeHeader(headerBytes);
    // No more entries than the disk needs, whatever the block count says.
    const std::uint64_t entryCount =
        std::min<std::uint64_t>(header->blockCount, entriesNeeded(header->diskSize, header->blockSize));
    auto map = readEntryTable(image_, header->blockMapOffset, entryCount, Endian::Little);
    if (!map) {
        showInformation("Not a valid vdi file");
        return false;
    }
    blockMap_ = std::move(*map);
    blockSize_ = header->blockSize;
    dataOffset_ = header->dataOffset;

    // The disk-size override of the first page does not apply to VDI images.
    app_.totalSectors = header->diskSize / kSectorSize;
    return static_cast<bool>(vdi::validateHeader(*header));
}

Mapping FileReadSeekVdi::mapPosition(std::int64_t diskPosition) const {
    if (blockMap_.empty() || blockSize_ == 0 || diskPosition < 0) return {};
    const auto p = static_cast<std::uint64_t>(diskPosition);
    const std::uint64_t block = p / blockSize_;
    if (block >= blockMap_.size()) return {};
    const std::uint64_t within = p % blockSize_;
    const std::uint64_t run = blockSize_ - within;
    const std::uint32_t entry = blockMap_[block];
    if (entry == vdi::kUnallocatedBlock || entry == vdi::kZeroBlock)
        return {Mapping::Kind::Hole, 0, run};
    // Widened first, as the product can pass 32 bits. With 1048576-byte blocks, data offset
    // 2097152 and entry 3, position 1049088 is block 1, byte 512, giving offset 5243392 and run
    // 1048064.
    return {Mapping::Kind::Data, std::uint64_t{entry} * blockSize_ + dataOffset_ + within, run};
}

}  // namespace dh::storage
