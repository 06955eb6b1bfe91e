// readWriteInterface: an image as a flat run of 512-byte sectors, with a movable base offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/messages.h"
#include "platform/result.h"
#include "storage/shared_state.h"

namespace dh::storage {

inline constexpr std::uint32_t kSectorSize = 512;

// Seek origins; every caller passes kSeekBegin.
inline constexpr std::uint32_t kSeekBegin = 0;
inline constexpr std::uint32_t kSeekCurrent = 1;
inline constexpr std::uint32_t kSeekEnd = 2;

class readWriteInterface {
public:
    virtual ~readWriteInterface() = default;
    readWriteInterface(const readWriteInterface&) = delete;
    readWriteInterface& operator=(const readWriteInterface&) = delete;

    // Opens the image once, reads the headers and maps the reader needs, sets fileLength and
    // the shared totalSectors. False when the image cannot be used, after any message box.
    virtual bool open(const std::filesystem::path& path) = 0;

    // Reads byteCount bytes at the current position. The base does nothing and returns true.
    virtual bool read(void* buffer, std::uint32_t byteCount);

    // Positions at offset + baseOffset. The base does nothing and returns true.
    virtual bool seek(std::int64_t offset, std::uint32_t origin);

    // Position-free and safe from several threads: the virtual disk's bytes at diskOffset
    // (baseOffset is not added), holes as zeros. Fails where the image maps nothing or the
    // file cannot be read; the bytes after a failure are unspecified.
    virtual platform::Result<void> readAt(std::uint64_t diskOffset,
                                          std::span<std::byte> out) const = 0;

    std::uint64_t blockTableEntriesRead = 0;  // entries the dynamic VHD reader's open read
    std::vector<std::uint32_t> blockTable;    // the dynamic VHD block table, host order
    std::int64_t baseOffset = 0;              // added to every seek position
    std::int64_t fileLength = 0;              // length of the image file in bytes
    std::uint8_t allocated = 1;               // 0 while positioned in an unallocated block

protected:
    readWriteInterface(SharedState& app, platform::MessageSink& messages)
        : app_{app}, messages_{messages} {}

    void showInformation(std::string text) const;

    SharedState& app_;
    platform::MessageSink& messages_;
};

}  // namespace dh::storage
