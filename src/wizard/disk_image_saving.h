// Disk image saving: the free name of the flat image file inside the chosen folder, the
// free-space probe of the target's file system, the file the copy is written to, and the
// copier that reads and writes the pieces.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "storage/read_write_interface.h"

namespace dh::wizard {

// Every piece the copy reads and writes: 5 MiB.
inline constexpr std::uint64_t kImagePieceBytes = 5'242'880;
// The progress bar moves when the copied length is a multiple of this.
inline constexpr std::uint64_t kImageProgressStepBytes = 10'485'760;
// The name used when the image path names no file.
inline constexpr std::string_view kRecoveredImageName = "Recovered_diskimg.img";
// The numbered names tried before giving up; far beyond any folder a person keeps.
inline constexpr int kMaxImageNameNumber = 1'000'000;

// The output file for the image at imagePath in folder: folder + name + ".img", where name is
// the image's file name with its extension, or, while that exists, folder + N + name + ".img"
// for N = 1, 2, ...; "Recovered_diskimg.img" (and N + that) when the path names no file. A
// name that exists as anything, a dangling link included, is taken. The result always lies
// directly inside folder. nullopt when every numbered name is taken.
std::optional<std::filesystem::path> freeImageTarget(const std::filesystem::path& folder,
                                                     const std::string& imagePath);

// The lines the copy shows: "<done MB> MB of <total MB> MB or <done GB> GB of <total GB> GB
// Saved", MB as whole MiB rounded down, GB as GiB with six decimals.
std::string imageProgressLine(std::uint64_t doneBytes, std::uint64_t totalBytes);

enum class ProbeOutcome {
    Fits,          // the space was there; the probe is gone again
    CannotCreate,  // no file can be made at the target
    DiskFull,      // the target's file system cannot hold the size
    Undecided,     // the file system could not say; the copy goes on
};

// Tests whether a file of `bytes` bytes fits where `target` would be, by reserving the space
// on the target's own file system and releasing it at once.
class FreeSpaceProbe {
public:
    virtual ~FreeSpaceProbe() = default;
    virtual ProbeOutcome probe(const std::filesystem::path& target, std::uint64_t bytes) = 0;
};

// The real probe: an unnamed file in the target's folder (or, where the file system cannot
// make one, a file at the target that is unlinked as soon as it exists), its space reserved
// with fallocate. The probe never outlives the call, not even when the process dies in it.
class FileSystemSpaceProbe final : public FreeSpaceProbe {
public:
    ProbeOutcome probe(const std::filesystem::path& target, std::uint64_t bytes) override;
};

// The flat image file: created new (never through a link and never over an existing file).
// Pieces of zeros are left as holes, which read back as zeros; finish() sets the length.
// writeAt may be called from several threads at once for pieces that do not overlap.
class ImageOutputFile {
public:
    // errno of the failure, or 0.
    int create(const std::filesystem::path& path);
    // Writes the bytes at byteOffset; errno of the failure, or 0.
    int writeAt(std::uint64_t byteOffset, std::span<const std::byte> bytes) const;
    // Sets the file's length and closes it; errno, or 0.
    int finish(std::uint64_t length);

    ImageOutputFile() = default;
    ImageOutputFile(const ImageOutputFile&) = delete;
    ImageOutputFile& operator=(const ImageOutputFile&) = delete;
    ~ImageOutputFile();

private:
    int fd_ = -1;
};

// Copies the virtual disk piece by piece on a few threads of its own and hands the pieces
// back in their order, so that the copy's caller sees what a piece-after-piece copy shows
// while the reads and writes of the next pieces already run. Pieces are read with the
// reader's position-free readAt, which several threads may use at once.
class PieceCopier {
public:
    struct Piece {
        std::uint64_t endByte = 0;  // the disk offset this piece ends at
        int readError = 0;          // errno of a failed read, or 0
        int writeError = 0;         // errno of a failed write, or 0 (not written after a read error)
    };

    // Pieces in flight at most, each with a buffer of its own.
    static constexpr unsigned kThreads = 4;

    // True when the disk's bytes [from, from + count) are known to be zeros without reading
    // them (a sparse image's unallocated blocks); such pieces are left as holes.
    using KnownZeros = std::function<bool(std::uint64_t from, std::uint64_t count)>;

    PieceCopier(const storage::readWriteInterface& reader, const ImageOutputFile& output,
                std::uint64_t diskBytes, KnownZeros knownZeros = {});
    // Starts no more pieces and waits for those in flight.
    ~PieceCopier();
    PieceCopier(const PieceCopier&) = delete;
    PieceCopier& operator=(const PieceCopier&) = delete;

    // The next piece in disk order, once it is read and written; nullopt after the last.
    std::optional<Piece> next();

private:
    void run();

    const storage::readWriteInterface& reader_;
    const ImageOutputFile& output_;
    const std::uint64_t diskBytes_;
    const std::uint64_t pieceCount_;
    const KnownZeros knownZeros_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t nextToStart_ = 0;
    std::uint64_t nextToHand_ = 0;
    std::map<std::uint64_t, Piece> finished_;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

// For a dynamic VHD: whether [from, from + count) lies wholly in unallocated blocks of its
// block table. Any other reader: never.
PieceCopier::KnownZeros unallocatedRangesOf(const storage::readWriteInterface& reader);

}  // namespace dh::wizard
