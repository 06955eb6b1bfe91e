// FileReadSeek: a plain file or device read where it stands.
#include "storage/file_read_seek.h"

#include <cstring>

namespace dh::storage {

// Serves an image whose bytes are the disk itself, with no table in between. open has to succeed
// first; it records the length and puts the sector count into the shared app_ state. seek then
// sets position_ and read goes on from there, while readAt takes its own offset and leaves
// position_ alone.
bool FileReadSeek::open(const std::filesystem::path& path) {
    auto file = platform::File::openReadOnly(path);
    if (!file) {
        showInformation("Invalid handle .");
        return false;
    }
    fileHandle_ = std::move(*file);
    fileLength = static_cast<std::int64_t>(fileHandle_.size());
    // A device reports its own sector count; a plain file's length is divided, dropping a partial
    // sector, so 1300 bytes give 2.
    if (const auto geometry = fileHandle_.deviceGeometry())
        app_.totalSectors = geometry->totalSectors();
    else
        app_.totalSectors = static_cast<std::uint64_t>(fileLength) / kSectorSize;
    // A non-zero diskSizeBytes overrides either count.
    if (app_.diskSizeBytes != 0) app_.totalSectors = static_cast<std::uint64_t>(app_.diskSizeBytes) >> 9;
    return true;
}

bool FileReadSeek::read(void* buffer, std::uint32_t byteCount) {
    if (!fileHandle_.isOpen() || byteCount == 0) return byteCount == 0;
    auto* out = static_cast<std::byte*>(buffer);
    const auto got = fileHandle_.readAt(static_cast<std::uint64_t>(position_), {out, byteCount});
    const std::size_t n = got ? *got : 0;
    if (n == 0) return false;  // nothing arrived: pread left the caller's buffer as it was
    std::memset(out + n, 0, byteCount - n);  // the bytes read, then zeros
    position_ += static_cast<std::int64_t>(n);
    // A short read returns false although its data was delivered: 200 of 512 bytes advance
    // position_ by 200, and 312 zeros follow them in the buffer.
    return n == byteCount;
}

bool FileReadSeek::seek(std::int64_t offset, std::uint32_t origin) {
    if (!fileHandle_.isOpen()) return false;
    std::int64_t from = 0;
    if (origin == kSeekCurrent) from = position_;
    else if (origin == kSeekEnd) from = fileLength;
    else if (origin != kSeekBegin) return false;
    std::int64_t target = 0;
    // position_ changes only when both sums fit and the target is not negative, so a failed seek
    // leaves it as it was.
    if (__builtin_add_overflow(from, offset, &target) ||
        __builtin_add_overflow(target, baseOffset, &target) || target < 0)
        return false;
    position_ = target;
    return true;
}

platform::Result<void> FileReadSeek::readAt(std::uint64_t diskOffset,
                                            std::span<std::byte> out) const {
    if (!fileHandle_.isOpen()) return platform::Error::io("image not open");
    const auto got = fileHandle_.readAt(diskOffset, out);
    if (!got) return got.error();
    if (*got < out.size()) {
        // The tail is zeroed, yet the caller still gets an error, which carries the offset where
        // the request began.
        std::memset(out.data() + *got, 0, out.size() - *got);
        auto e = platform::Error::truncated("raw image", *got, out.size());
        e.offset = diskOffset;
        return e;
    }
    return {};
}

}  // namespace dh::storage
