// FileReadSeekVHD: a dynamic VHD read through its block allocation table.
#pragma once

#include "storage/block_mapped_reader.h"

namespace dh::storage {

// Plugs one image format into the block-mapped reader by overriding how an image is opened and how
// a disk position is mapped. The block size starts at 0, and image saving then skips the table
// lookup and reads every piece.
class FileReadSeekVHD final : public BlockMappedReader {
public:
    FileReadSeekVHD(SharedState& app, platform::MessageSink& messages)
        : BlockMappedReader{app, messages} {}

    bool open(const std::filesystem::path& path) override;

    std::uint32_t blockSize() const { return blockSize_; }

protected:
    Mapping mapPosition(std::int64_t diskPosition) const override;
    bool positionsToSectorStart() const override { return true; }

private:
    std::uint32_t blockSize_ = 0;
    std::uint64_t bitmapBytes_ = 0;
};

}  // namespace dh::storage
