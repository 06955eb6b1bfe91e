// FileReadSeekVmdk: a hosted sparse VMDK extent (header, embedded descriptor, redundant grain
// directory and grain tables). Extent files named by the descriptor are never opened.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "storage/block_mapped_reader.h"
#include "storage/vmdk/vmdk_layout.h"

namespace dh::storage {

class FileReadSeekVmdk final : public BlockMappedReader {
public:
    FileReadSeekVmdk(SharedState& app, platform::MessageSink& messages)
        : BlockMappedReader{app, messages} {}

    bool open(const std::filesystem::path& path) override;

    const vmdk::VmdkDescriptorInfo& descriptorInfo() const { return info_; }
    const std::vector<std::uint32_t>& grainDirectory() const { return grainDirectory_; }
    const std::string& lastExtentType() const { return lastExtentType_; }

protected:
    Mapping mapPosition(std::int64_t diskPosition) const override;
    bool positionsToSectorStart() const override { return mode_ == Mode::Sparse; }

private:
    enum class Mode { None, Flat, Sparse };
    using GrainTable = std::vector<std::uint32_t>;

    // The grain table at `tableSector`, read once and kept; null when it cannot be read.
    std::shared_ptr<const GrainTable> grainTable(std::uint32_t tableSector) const;
    void chooseMode();

    vmdk::VmdkDescriptorInfo info_;
    std::string lastExtentType_;
    std::vector<std::uint32_t> grainDirectory_;
    // The directory entries the capacity needs; those the file does not hold are unreadable.
    std::uint64_t directoryEntriesNeeded_ = 0;
    std::uint64_t grainSize_ = 0;
    std::uint64_t entriesPerGrainTable_ = 0;
    std::uint64_t sectorsPerGrainTable_ = 0;
    Mode mode_ = Mode::None;

    // Grain tables never change (the image is read-only), so each is read once. The cache is
    // emptied when it grows past kMaxCachedTableBytes, so a damaged directory cannot grow it
    // without bound.
    static constexpr std::size_t kMaxCachedTableBytes = 64u << 20;
    mutable std::mutex cacheMutex_;
    mutable std::unordered_map<std::uint32_t, std::shared_ptr<const GrainTable>> tableCache_;
    mutable std::size_t cachedBytes_ = 0;
};

}  // namespace dh::storage
