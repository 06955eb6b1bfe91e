// Disk image saving: target names, the free-space probe and the output file.
#include "wizard/disk_image_saving.h"

#include "platform/aligned_buffer.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "storage/vhd/file_read_seek_vhd.h"
#include "storage/vhd/vhd_layout.h"

namespace dh::wizard {

namespace {

bool nameTaken(const std::filesystem::path& p) {
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(p, ec);
    // An error other than "not there" counts as taken: better a new number than a clash.
    if (ec) return ec != std::errc::no_such_file_or_directory;
    return st.type() != std::filesystem::file_type::not_found;
}

// Eight bytes at a time, a block at a time: the first non-zero block of data ends the test
// early, and a run of zeros is read once.
bool allZero(std::span<const std::byte> bytes) {
    constexpr std::size_t kBlock = 4096;
    std::size_t i = 0;
    for (; i + kBlock <= bytes.size(); i += kBlock) {
        std::uint64_t any = 0;
        for (std::size_t w = 0; w < kBlock; w += 8) {
            std::uint64_t v;
            std::memcpy(&v, bytes.data() + i + w, 8);
            any |= v;
        }
        if (any != 0) return false;
    }
    for (; i < bytes.size(); ++i)
        if (bytes[i] != std::byte{0}) return false;
    return true;
}

}  // namespace

std::optional<std::filesystem::path> freeImageTarget(const std::filesystem::path& folder,
                                                     const std::string& imagePath) {
    // The name is what follows the last separator; without one, or when nothing usable
    // follows it, the fixed name stands in, so the result can never leave the folder.
    std::string name;
    const auto slash = imagePath.find_last_of('/');
    if (slash != std::string::npos) name = imagePath.substr(slash + 1);
    const bool hasName = !name.empty() && name != "." && name != "..";
    const std::string base = hasName ? name + ".img" : std::string{kRecoveredImageName};

    std::filesystem::path candidate = folder / base;
    for (int n = 1; nameTaken(candidate); ++n) {
        if (n > kMaxImageNameNumber) return std::nullopt;
        candidate = folder / (std::to_string(n) + base);
    }
    return candidate;
}

std::string imageProgressLine(std::uint64_t doneBytes, std::uint64_t totalBytes) {
    const auto gb = [](std::uint64_t bytes) {
        char text[64];
        std::snprintf(text, sizeof text, "%Lf", static_cast<long double>(bytes) / 1073741824.0L);
        return std::string{text};
    };
    return std::to_string(doneBytes / 1'048'576) + " MB of " + std::to_string(totalBytes / 1'048'576) +
           " MB or " + gb(doneBytes) + " GB of " + gb(totalBytes) + " GB Saved";
}

ProbeOutcome FileSystemSpaceProbe::probe(const std::filesystem::path& target, std::uint64_t bytes) {
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files here: make the file at the target and unlink it at once; the open
        // descriptor keeps its space until it is closed.
        fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) ::unlink(target.c_str());
    }
    if (fd < 0) return ProbeOutcome::CannotCreate;

    ProbeOutcome outcome = ProbeOutcome::Fits;
    if (bytes > 0) {
        int rc = 0;
        do {
            rc = ::fallocate(fd, 0, 0, static_cast<off_t>(std::min<std::uint64_t>(bytes, INT64_MAX)));
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) {
                outcome = ProbeOutcome::DiskFull;
            } else {
                // The file system reserves no space (EOPNOTSUPP): ask for its free blocks.
                struct statvfs vfs {};
                if (::fstatvfs(fd, &vfs) == 0) {
                    const long double available =
                        static_cast<long double>(vfs.f_bavail) * static_cast<long double>(vfs.f_frsize);
                    outcome = available < static_cast<long double>(bytes) ? ProbeOutcome::DiskFull
                                                                          : ProbeOutcome::Fits;
                } else {
                    outcome = ProbeOutcome::Undecided;
                }
            }
        }
    }
    ::close(fd);
    return outcome;
}

int ImageOutputFile::create(const std::filesystem::path& path) {
    if (fd_ >= 0) return EBUSY;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    return fd_ < 0 ? errno : 0;
}

int ImageOutputFile::writeAt(std::uint64_t byteOffset, std::span<const std::byte> bytes) const {
    if (fd_ < 0) return EBADF;
    // A hole: nothing to write; finish() sets the length that covers it.
    if (allZero(bytes)) return 0;
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(byteOffset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        byteOffset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

int ImageOutputFile::finish(std::uint64_t length) {
    if (fd_ < 0) return EBADF;
    int error = 0;
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) error = errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    return error;
}

ImageOutputFile::~ImageOutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

PieceCopier::KnownZeros unallocatedRangesOf(const storage::readWriteInterface& reader) {
    const auto* vhd = dynamic_cast<const storage::FileReadSeekVHD*>(&reader);
    if (!vhd || vhd->blockSize() == 0) return {};
    return [vhd](std::uint64_t from, std::uint64_t count) {
        if (count == 0) return true;
        const std::uint64_t block = vhd->blockSize();
        const std::uint64_t first = from / block;
        const std::uint64_t last = (from + count - 1) / block;
        // Past the table the reader maps nothing, which is not the same as zeros.
        if (last >= vhd->blockTable.size()) return false;
        for (std::uint64_t b = first; b <= last; ++b)
            if (vhd->blockTable[b] != storage::vhd::kUnallocatedBlock) return false;
        return true;
    };
}

PieceCopier::PieceCopier(const storage::readWriteInterface& reader, const ImageOutputFile& output,
                         std::uint64_t diskBytes, KnownZeros knownZeros)
    : reader_{reader},
      output_{output},
      diskBytes_{diskBytes},
      pieceCount_{(diskBytes + kImagePieceBytes - 1) / kImagePieceBytes},
      knownZeros_{std::move(knownZeros)} {
    const std::uint64_t helpers = std::min<std::uint64_t>(kThreads, pieceCount_);
    for (std::uint64_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { run(); });
}

PieceCopier::~PieceCopier() {
    {
        std::lock_guard lock{mutex_};
        quit_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
}

std::optional<PieceCopier::Piece> PieceCopier::next() {
    std::unique_lock lock{mutex_};
    if (nextToHand_ >= pieceCount_) return std::nullopt;
    changed_.wait(lock, [this] { return finished_.contains(nextToHand_); });
    const auto it = finished_.find(nextToHand_);
    const Piece piece = it->second;
    finished_.erase(it);
    ++nextToHand_;
    lock.unlock();
    changed_.notify_all();  // a helper may start the piece the window now allows
    return piece;
}

void PieceCopier::run() {
    platform::AlignedBuffer buffer(kImagePieceBytes);
    std::unique_lock lock{mutex_};
    for (;;) {
        // At most kThreads pieces are ahead of the caller, so the buffers in use stay few.
        changed_.wait(lock, [this] {
            return quit_ || (nextToStart_ < pieceCount_ && nextToStart_ < nextToHand_ + kThreads);
        });
        if (quit_) return;
        const std::uint64_t index = nextToStart_++;
        lock.unlock();

        const std::uint64_t from = index * kImagePieceBytes;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kImagePieceBytes, diskBytes_ - from));
        Piece piece{.endByte = from + count};
        errno = 0;
        if (knownZeros_ && knownZeros_(from, count)) {
            // Nothing to read and nothing to write: the hole reads as the zeros it stands for.
        } else if (const auto r = reader_.readAt(from, {buffer.data(), count}); !r) {
            piece.readError = errno != 0 ? errno : EIO;
        } else {
            piece.writeError = output_.writeAt(from, {buffer.data(), count});
        }

        lock.lock();
        finished_.emplace(index, piece);
        changed_.notify_all();
    }
}

}  // namespace dh::wizard
