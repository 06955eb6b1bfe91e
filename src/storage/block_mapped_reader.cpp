// BlockMappedReader: the sector walk, served run by run.
#include "storage/block_mapped_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace dh::storage {
namespace {

// Serves a virtual disk through mapPosition, which each format supplies. On the stateful path,
// seek stores the position and applySeek turns it into `allocated`, a file position and a run
// length; read then loops over runs and calls applySeek after each, so these fields carry over
// from call to call. readAt maps each piece afresh and leaves that state alone.
constexpr std::uint64_t kUnboundedRun = std::numeric_limits<std::uint64_t>::max();

// Rounds up without adding first, so a large count cannot wrap: 512 gives 1, 513 gives 2, 0 gives
// 0.
std::uint64_t sectorsCovering(std::uint64_t bytes) {
    return bytes / kSectorSize + (bytes % kSectorSize != 0);
}

}  // namespace

bool BlockMappedReader::seek(std::int64_t offset, std::uint32_t /*origin: always the start*/) {
    lastPosition_ = offset;
    return applySeek();
}

bool BlockMappedReader::applySeek() {
    std::int64_t p = 0;
    if (__builtin_add_overflow(lastPosition_, baseOffset, &p)) {
        positioned_ = false;
        return false;
    }
    if (positionsToSectorStart() && p > 0) p -= p % kSectorSize;
    const Mapping m = mapPosition(p);
    switch (m.kind) {
    case Mapping::Kind::Outside:
        positioned_ = false;  // `allocated` and the file position keep their values
        return false;
    case Mapping::Kind::Hole:
        allocated = 0;
        runBytes_ = m.runBytes;
        break;
    case Mapping::Kind::Data:
        allocated = 1;
        filePosition_ = m.hostOffset;
        runBytes_ = m.runBytes;
        break;
    case Mapping::Kind::Unmoved:
        runBytes_ = kUnboundedRun;
        break;
    case Mapping::Kind::Unreadable:
        allocated = 1;
        runBytes_ = m.runBytes;
        break;
    }
    runKind_ = m.kind;
    positioned_ = true;
    return true;
}

bool BlockMappedReader::read(void* buffer, std::uint32_t byteCount) {
    if (!positioned_) return false;
    auto* out = static_cast<std::byte*>(buffer);
    std::uint64_t done = 0;
    while (done < byteCount) {
        if (runKind_ == Mapping::Kind::Unreadable) return false;
        const std::uint64_t left = byteCount - done;
        // Every sector that starts inside the current run maps the same way, so the whole
        // run is served at once; any other state is served one sector at a time.
        std::uint64_t runSectors = 1;
        if (allocated == 0 && runKind_ == Mapping::Kind::Hole) runSectors = sectorsCovering(runBytes_);
        if (allocated == 1 && runKind_ == Mapping::Kind::Data) runSectors = sectorsCovering(runBytes_);
        if (allocated == 1 && runKind_ == Mapping::Kind::Unmoved) runSectors = sectorsCovering(left);
        // A run that ends within its first sector still serves that sector: the walk always
        // moves on, even at the far end of the positions a mapping covers.
        runSectors = std::max<std::uint64_t>(runSectors, 1);
        const std::uint64_t chunk = std::min(left, runSectors * kSectorSize);

        if (allocated == 1) {
            const auto got = image_.readAt(filePosition_, {out + done, chunk});
            const std::uint64_t n = got ? *got : 0;
            if (n < chunk) {
                lastPosition_ += static_cast<std::int64_t>(n / kSectorSize * kSectorSize);
                filePosition_ += n;
                return false;
            }
            filePosition_ += chunk;
        } else {
            std::memset(out + done, 0, chunk);
            allocated = 1;
        }
        done += chunk;
        // At the far end of the positions the walk cannot go on: the next seek fails.
        if (__builtin_add_overflow(lastPosition_, static_cast<std::int64_t>(sectorsCovering(chunk) * kSectorSize),
                                   &lastPosition_)) {
            positioned_ = false;
            return done == byteCount;
        }
        // The seek after the request's last sector only positions a following read.
        if (!applySeek() && done < byteCount) return false;
    }
    return true;
}

platform::Result<void> BlockMappedReader::readAt(std::uint64_t diskOffset,
                                                 std::span<std::byte> out) const {
    std::uint64_t done = 0;
    while (done < out.size()) {
        const std::uint64_t pos = diskOffset + done;
        if (pos > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return platform::Error::corrupt("position beyond the virtual disk", pos);
        const Mapping m = mapPosition(static_cast<std::int64_t>(pos));
        const std::uint64_t chunk = std::min<std::uint64_t>(out.size() - done, m.runBytes);
        switch (m.kind) {
        case Mapping::Kind::Outside: {
            auto e = platform::Error::truncated("virtual disk", pos, diskOffset + out.size());
            e.offset = pos;
            return e;
        }
        case Mapping::Kind::Unmoved:
            return platform::Error::unsupported("the image maps no virtual disk positions");
        case Mapping::Kind::Unreadable: {
            auto e = platform::Error::io("the table that maps this part of the virtual disk cannot be read");
            e.offset = pos;
            return e;
        }
        case Mapping::Kind::Hole:
            std::memset(out.data() + done, 0, chunk);
            break;
        case Mapping::Kind::Data:
            if (auto r = image_.readExactlyAt(m.hostOffset, out.subspan(done, chunk)); !r)
                return r.error();
            break;
        }
        if (chunk == 0) return platform::Error::corrupt("empty mapping run", pos);
        done += chunk;
    }
    return {};
}

}  // namespace dh::storage
