// File: open, pread loop, size and geometry of block devices.
#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dh::platform {

// Opens a file or block device read-only, reads it at absolute offsets, and reports its size and
// disk geometry. Opening settles whether the descriptor is a block device, and the size and
// geometry queries branch on that flag. Reads use pread, which leaves the descriptor's file
// position alone, so no call depends on an earlier seek. Move assignment hands the descriptor over
// and leaves -1 behind, which the destructor skips.
DiskGeometry geometryFromSize(std::uint64_t byteCount, std::uint32_t tracksPerCylinder,
                              std::uint32_t sectorsPerTrack) {
    DiskGeometry g;
    g.tracksPerCylinder = tracksPerCylinder;
    g.sectorsPerTrack = sectorsPerTrack;
    const std::uint64_t cylinderBytes = std::uint64_t{tracksPerCylinder} * sectorsPerTrack * 512;
    // A partial last cylinder is dropped: 255 heads and 63 sectors make 8225280 bytes, so 1 GiB
    // gives 130 cylinders.
    g.cylinders = cylinderBytes == 0 ? 0 : byteCount / cylinderBytes;
    return g;
}

Result<File> File::openReadOnly(const std::filesystem::path& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Error::io("open " + path.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close() may overwrite errno, so it is saved first.
        const int e = errno;
        ::close(fd);
        return Error::io("stat " + path.string() + ": " + std::strerror(e));
    }
    // A read-only open succeeds on a folder, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Error::io("open " + path.string() + ": is a folder");
    }
    return File{fd, S_ISBLK(st.st_mode)};
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        isDevice_ = other.isDevice_;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> File::readAt(std::uint64_t offset, std::span<std::byte> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        // off_t is signed; a larger offset would turn negative, so it ends the read like end of
        // file.
        if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) break;
        const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::io(std::string{"read: "} + std::strerror(errno), offset + done);
        }
        // End of file is no error here: the caller gets a short count, which readExactlyAt turns
        // into a truncation error.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Result<void> File::readExactlyAt(std::uint64_t offset, std::span<std::byte> out) const {
    auto got = readAt(offset, out);
    if (!got) return got.error();
    if (*got != out.size()) {
        Error e = Error::truncated("read", *got, out.size());
        e.offset = offset;
        return e;
    }
    return {};
}

std::uint64_t File::size() const {
    if (fd_ < 0) return 0;
    // fstat reports no usable st_size for a block device, so the kernel is asked for its byte
    // count.
    if (isDevice_) {
        std::uint64_t bytes = 0;
        if (::ioctl(fd_, BLKGETSIZE64, &bytes) == 0) return bytes;
        return 0;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<DiskGeometry> File::deviceGeometry() const {
    if (fd_ < 0 || !isDevice_) return std::nullopt;
    std::uint32_t heads = 255;
    std::uint32_t sectors = 63;
    // The geometry ioctl's cylinder field is 16 bits wide, so only heads and sectors are taken
    // from it and the cylinders are counted from the device's 64-bit size.
    hd_geometry geo{};
    // If either value is zero, both defaults stay, so the pair is never mixed.
    if (::ioctl(fd_, HDIO_GETGEO, &geo) == 0 && geo.heads != 0 && geo.sectors != 0) {
        heads = geo.heads;
        sectors = geo.sectors;
    }
    return geometryFromSize(size(), heads, sectors);
}

}  // namespace dh::platform
