// A reader over a byte buffer for unit tests: seek/read and readAt alike; reads beyond the
// buffer fail (and fill what they were given with zeros).
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/byte_reader.h"
#include "platform/messages.h"
#include "storage/read_write_interface.h"
#include "storage/shared_state.h"

namespace dh::test {

class MemoryReader final : public storage::readWriteInterface {
public:
    MemoryReader(storage::SharedState& app, platform::MessageSink& messages, platform::Bytes disk)
        : readWriteInterface{app, messages}, disk_{std::move(disk)} {
        fileLength = static_cast<std::int64_t>(disk_.size());
        app.totalSectors = disk_.size() / 512;
    }
    bool open(const std::filesystem::path&) override { return true; }
    bool read(void* buffer, std::uint32_t byteCount) override {
        auto r = readAt(static_cast<std::uint64_t>(position_), {static_cast<std::byte*>(buffer), byteCount});
        position_ += byteCount;
        return bool(r);
    }
    bool seek(std::int64_t offset, std::uint32_t) override {
        if (offset + baseOffset < 0) return false;
        position_ = offset + baseOffset;
        return true;
    }
    platform::Result<void> readAt(std::uint64_t diskOffset, std::span<std::byte> out) const override {
        ++readCount;
        if (onRead) onRead(diskOffset, out.size());
        if (diskOffset > disk_.size() || disk_.size() - diskOffset < out.size()) {
            std::fill(out.begin(), out.end(), std::byte{0});
            return platform::Error::io("beyond the memory disk", diskOffset);
        }
        if (!out.empty()) std::memcpy(out.data(), disk_.data() + diskOffset, out.size());
        return {};
    }
    platform::Bytes& disk() { return disk_; }
    mutable std::uint64_t readCount = 0;
    // Called before every read (offset, length), for tests that act in the middle of a scan.
    std::function<void(std::uint64_t, std::size_t)> onRead;

private:
    platform::Bytes disk_;
    std::int64_t position_ = 0;
};

}  // namespace dh::test
