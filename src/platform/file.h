// File: an owned read-only file or block device with position-free, thread-safe reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "platform/result.h"

namespace dh::platform {

// Disk geometry as a disk device reports it; sectors are taken as 512 bytes by the readers.
struct DiskGeometry {
    std::uint64_t cylinders = 0;
    std::uint32_t tracksPerCylinder = 0;
    std::uint32_t sectorsPerTrack = 0;
    std::uint32_t bytesPerSector = 512;

    std::uint64_t totalSectors() const {
        return cylinders * tracksPerCylinder * sectorsPerTrack;
    }
};

// Geometry of a device of `byteCount` bytes with the given heads and sectors per track:
// whole cylinders only, as disk drivers report it.
DiskGeometry geometryFromSize(std::uint64_t byteCount, std::uint32_t tracksPerCylinder,
                              std::uint32_t sectorsPerTrack);

class File {
public:
    // Opens an existing file or device for reading only.
    static Result<File> openReadOnly(const std::filesystem::path& path);

    File() = default;
    File(File&& other) noexcept : fd_{std::exchange(other.fd_, -1)}, isDevice_{other.isDevice_} {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool isOpen() const { return fd_ >= 0; }
    bool isBlockDevice() const { return isDevice_; }

    // Reads up to out.size() bytes at `offset`; retries EINTR and short reads until end of
    // file. Returns the number of bytes read (less than requested only at end of file).
    Result<std::size_t> readAt(std::uint64_t offset, std::span<std::byte> out) const;

    // Like readAt, but a short read at end of file is Errc::Truncated.
    Result<void> readExactlyAt(std::uint64_t offset, std::span<std::byte> out) const;

    // Length in bytes: the file's size, or a block device's capacity.
    std::uint64_t size() const;

    // The drive geometry of a block device; nullopt for a plain file.
    std::optional<DiskGeometry> deviceGeometry() const;

private:
    explicit File(int fd, bool isDevice) : fd_{fd}, isDevice_{isDevice} {}
    int fd_ = -1;
    bool isDevice_ = false;
};

}  // namespace dh::platform
