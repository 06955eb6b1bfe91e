// Saving a found file on the host: the name rule that keeps every saved file inside its
// output folder, and the file itself (create or empty, write, then set the times).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "filesystems/common/write_behind.h"
#include "platform/byte_reader.h"
#include "platform/result.h"
#include "platform/saved_file_times.h"

namespace dh::filesystems::common {

// The longest file name component the host takes (NAME_MAX on Linux), in UTF-8 bytes.
inline constexpr std::size_t kMaxHostNameBytes = 255;

// A name read from a volume made into one safe file name component of the host:
//  - UTF-16 is converted to UTF-8 (an unpaired surrogate becomes U+FFFD); for the byte form,
//    bytes that are not valid UTF-8 become U+FFFD;
//  - '/', '\' (a separator on the disk side, whose paths are written with '\') and NUL each
//    become '_';
//  - the empty name becomes "_", "." becomes "_" and ".." becomes "__";
//  - a name longer than kMaxHostNameBytes is cut at a character boundary, keeping its last
//    extension when that is short (up to 16 bytes), so the file can still be created.
// Nothing else changes: blanks, case and other characters stay as on the disk (callers trim
// where their file system's rule says so, before calling).
std::string safeFileName(std::u16string_view nameFromDisk);
std::string safeFileName(std::string_view nameFromDisk);

// The n-th name of a family (n from 2): "stem (n).ext" for a file, "name (n)" for a folder,
// from a name safeFileName made; cut so that it still fits in kMaxHostNameBytes. Used when two
// entries of one save would get the same host name.
std::string numberedVariant(std::string_view safeName, unsigned n, bool isFolder);

// folder / safeFileName(name): always a direct child of folder, whatever the name says.
std::filesystem::path safeChildPath(const std::filesystem::path& folder,
                                    std::u16string_view nameFromDisk);
std::filesystem::path safeChildPath(const std::filesystem::path& folder,
                                    std::string_view nameFromDisk);

// A file being saved. create() makes it, or empties a file of that name, with read and write
// access; it never follows a symbolic link standing at the path.
class SavedFile {
public:
    static constexpr std::uint64_t kWriteBehindFrom = std::uint64_t{8} << 20;

    static platform::Result<SavedFile> create(const std::filesystem::path& path);

    SavedFile(SavedFile&& other) noexcept;
    SavedFile& operator=(SavedFile&& other) noexcept;
    SavedFile(const SavedFile&) = delete;
    SavedFile& operator=(const SavedFile&) = delete;
    ~SavedFile();  // closes without setting times

    // Writes all of bytes at the end of what was written so far.
    platform::Result<void> write(platform::ByteView bytes);
    // Appends count zero bytes (sparse runs) as a hole: no memory and no disk space for them.
    platform::Result<void> writeZeros(std::uint64_t count);

    // Fixes the file's length, sets its times on the open file (never by path, so a link put
    // at the path meanwhile cannot take them) and closes it. The file is closed even when
    // setting the times fails. Fails when any write before it failed: a file that lacks part
    // of its data is not a saved file.
    platform::Result<platform::TimesApplied> finish(const platform::SavedTimes& times);
    // Closes the file and leaves its times as they are; fails as finish does.
    platform::Result<void> close();

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t bytesWritten() const { return bytesWritten_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    SavedFile(int fd, std::filesystem::path path) : fd_{fd}, path_{std::move(path)} {}

    // Drains the write-behind thread into writeError_.
    void endWriteBehind();

    int fd_ = -1;
    std::filesystem::path path_;
    std::uint64_t bytesWritten_ = 0;
    // Once a file grows past kWriteBehindFrom, its bytes go through a writer thread.
    std::unique_ptr<WriteBehind> behind_;
    bool holeAtEnd_ = false;  // the last bytes were skipped over by writeZeros
    std::optional<platform::Error> writeError_;  // the first write that failed
};

}  // namespace dh::filesystems::common
