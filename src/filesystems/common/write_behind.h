// WriteBehind: the bytes of a large saved file written on a thread of its own, so that reading
// the next piece from the image (and unpacking it) overlaps with writing this one. The caller
// hands pieces with their file offsets; at most kPiecesInFlight pieces wait at a time, so the
// memory stays bounded whatever the file's size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/result.h"

namespace dh::filesystems::common {

class WriteBehind {
public:
    static constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
    static constexpr std::size_t kPiecesInFlight = 3;

    explicit WriteBehind(int fd);
    ~WriteBehind();  // writes what is pending, then ends the thread
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Queues a copy of `bytes`, to be written at `offset`.
    void write(std::uint64_t offset, platform::ByteView bytes);
    // Waits until everything queued is written; the first write error's errno, or 0.
    int drain();
    // The first write error's errno so far, or 0.
    int error() const;

private:
    struct Piece {
        std::uint64_t offset = 0;
        std::vector<std::byte> bytes;
    };
    void submit(std::unique_lock<std::mutex>& lock);
    void run();

    const int fd_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Piece current_;                  // filled by the caller, not yet queued
    std::deque<Piece> queued_;
    std::vector<std::vector<std::byte>> spare_;  // buffers to fill again
    bool writing_ = false;
    bool quit_ = false;
    int error_ = 0;
    std::thread thread_;  // last: started once the members it uses exist
};

}  // namespace dh::filesystems::common
