// FileReadSeekVdi: a VDI image read through its block map.
#pragma once

#include <vector>

#include "storage/block_mapped_reader.h"

namespace dh::storage {

// Supplies BlockMappedReader with the mapping for VDI images: open fills the three private fields,
// and mapPosition only reads them.
class FileReadSeekVdi final : public BlockMappedReader {
public:
    FileReadSeekVdi(SharedState& app, platform::MessageSink& messages)
        : BlockMappedReader{app, messages} {}

    bool open(const std::filesystem::path& path) override;

    const std::vector<std::uint32_t>& blockMap() const { return blockMap_; }
    std::uint64_t blockMapCount() const { return blockMap_.size(); }

protected:
    Mapping mapPosition(std::int64_t diskPosition) const override;
    bool positionsToSectorStart() const override { return false; }

private:
    // Indexed by virtual block; an entry is the stored block's index, counted in whole blocks from
    // dataOffset_, or a hole marker.
    std::vector<std::uint32_t> blockMap_;
    std::uint32_t blockSize_ = 0;
    std::uint32_t dataOffset_ = 0;
};

}  // namespace dh::storage
