// WriteBehind: one writer thread per large saved file.
#include "filesystems/common/write_behind.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace dh::filesystems::common {

WriteBehind::WriteBehind(int fd) : fd_{fd}, thread_{[this] { run(); }} {}

WriteBehind::~WriteBehind() {
    (void)drain();
    {
        std::lock_guard lock{mutex_};
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WriteBehind::write(std::uint64_t offset, platform::ByteView bytes) {
    std::unique_lock lock{mutex_};
    while (!bytes.empty()) {
        if (!current_.bytes.empty() && offset != current_.offset + current_.bytes.size()) submit(lock);
        if (current_.bytes.empty()) {
            current_.offset = offset;
            if (current_.bytes.capacity() < kPieceBytes) current_.bytes.reserve(kPieceBytes);
        }
        const std::size_t n = std::min(bytes.size(), kPieceBytes - current_.bytes.size());
        const std::size_t at = current_.bytes.size();
        // Copied without the lock held: the writer thread never touches current_.
        lock.unlock();
        current_.bytes.resize(at + n);
        std::memcpy(current_.bytes.data() + at, bytes.data(), n);
        lock.lock();
        bytes = bytes.subspan(n);
        offset += n;
        if (current_.bytes.size() == kPieceBytes) submit(lock);
    }
}

void WriteBehind::submit(std::unique_lock<std::mutex>& lock) {
    if (current_.bytes.empty()) return;
    changed_.wait(lock, [this] { return queued_.size() < kPiecesInFlight; });
    queued_.push_back(std::move(current_));
    current_ = Piece{};
    if (!spare_.empty()) {
        current_.bytes = std::move(spare_.back());
        spare_.pop_back();
        current_.bytes.clear();
    }
    changed_.notify_all();
}

int WriteBehind::drain() {
    std::unique_lock lock{mutex_};
    submit(lock);
    changed_.wait(lock, [this] { return queued_.empty() && !writing_; });
    return error_;
}

int WriteBehind::error() const {
    std::lock_guard lock{mutex_};
    return error_;
}

void WriteBehind::run() {
    std::unique_lock lock{mutex_};
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || !queued_.empty(); });
        if (queued_.empty()) return;  // quit_, nothing left
        Piece piece = std::move(queued_.front());
        queued_.pop_front();
        writing_ = true;
        const bool failed = error_ != 0;
        lock.unlock();
        int error = 0;
        // After a failure the rest is dropped: the file is not saved anyway.
        for (std::size_t done = 0; !failed && done < piece.bytes.size();) {
            const ssize_t n = ::pwrite(fd_, piece.bytes.data() + done, piece.bytes.size() - done,
                                       static_cast<off_t>(piece.offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        lock.lock();
        if (error != 0 && error_ == 0) error_ = error;
        writing_ = false;
        if (spare_.size() < kPiecesInFlight) spare_.push_back(std::move(piece.bytes));
        changed_.notify_all();
    }
}

}  // namespace dh::filesystems::common
