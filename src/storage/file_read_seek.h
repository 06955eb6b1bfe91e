// FileReadSeek: raw disk images, fixed VHD files (footer included) and disk devices.
#pragma once

#include "platform/file.h"
#include "storage/read_write_interface.h"

namespace dh::storage {

class FileReadSeek final : public readWriteInterface {
public:
    FileReadSeek(SharedState& app, platform::MessageSink& messages)
        : readWriteInterface{app, messages} {}

    bool open(const std::filesystem::path& path) override;
    bool read(void* buffer, std::uint32_t byteCount) override;
    bool seek(std::int64_t offset, std::uint32_t origin) override;
    platform::Result<void> readAt(std::uint64_t diskOffset,
                                  std::span<std::byte> out) const override;

private:
    platform::File fileHandle_;
    std::int64_t position_ = 0;  // the file position seek and read move
};

}  // namespace dh::storage
