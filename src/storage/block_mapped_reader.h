// BlockMappedReader: the seek/read walk shared by the dynamic VHD, VDI and sparse VMDK readers.
//
// Each of these images maps fixed-size blocks (or grains) of the virtual disk through a table.
// The reader contract is a walk over 512-byte sectors: a seek maps one position and sets
// `allocated`; a read delivers one sector from the mapped file position (or zeros while
// `allocated` is 0), advances the position by 512 and seeks again. This class keeps exactly that
// result but serves each run of sectors that share one mapping with a single file read.
#pragma once

#include "platform/file.h"
#include "storage/read_write_interface.h"

namespace dh::storage {

// Where a virtual-disk position lands in the image file.
struct Mapping {
    enum class Kind {
        Outside,  // beyond what the table maps: the seek fails and nothing changes
        Hole,     // not allocated: the sectors read as zeros
        Data,     // in the file at hostOffset
        Unmoved,  // the seek succeeds without moving the file position or `allocated`
        // The table that maps the position cannot be read (it lies past the file's end or the
        // read fails): the seek succeeds, as for a grain that cannot be read, and reading
        // there fails. Never zeros: a lost table is not a hole.
        Unreadable,
    };
    Kind kind = Kind::Outside;
    std::uint64_t hostOffset = 0;  // Data: file offset of the position itself
    // Bytes from the position to the end of the run that shares this mapping (the end of its
    // block or grain); Data runs are contiguous in the file.
    std::uint64_t runBytes = 0;
};

class BlockMappedReader : public readWriteInterface {
public:
    bool read(void* buffer, std::uint32_t byteCount) override;
    bool seek(std::int64_t offset, std::uint32_t origin) override;
    platform::Result<void> readAt(std::uint64_t diskOffset,
                                  std::span<std::byte> out) const override;

protected:
    BlockMappedReader(SharedState& app, platform::MessageSink& messages)
        : readWriteInterface{app, messages} {}

    // The mapping of a virtual disk byte position (baseOffset already added).
    virtual Mapping mapPosition(std::int64_t diskPosition) const = 0;
    // True when a seek goes to the start of the sector that holds the position rather than to
    // the exact byte.
    virtual bool positionsToSectorStart() const = 0;

    // The file position open leaves behind, for Unmoved seeks that read from it.
    void setFilePosition(std::uint64_t hostOffset) { filePosition_ = hostOffset; }

    platform::File image_;

private:
    // Applies the mapping of lastPosition_; false when the seek fails.
    bool applySeek();

    std::int64_t lastPosition_ = 0;        // position last given to seek, relative to baseOffset
    std::uint64_t filePosition_ = 0;       // where the next sector is read from the file
    Mapping::Kind runKind_ = Mapping::Kind::Outside;
    std::uint64_t runBytes_ = 0;           // bytes left in the run of the last seek
    bool positioned_ = false;              // false after a failed seek, until one succeeds
};

}  // namespace dh::storage
