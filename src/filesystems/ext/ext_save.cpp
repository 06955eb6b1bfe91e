// ext2Class: saving a found file with its times, its list row and its size text. Each reads
// the record's inode again, and only that inode, from its group's inode table.
#include <algorithm>
#include <array>

#include "filesystems/common/list_texts.h"
#include "filesystems/ext/ext_parser.h"
#include "platform/checked_math.h"

namespace dh::filesystems::ext {

namespace {

struct PermissionBit {
    std::uint16_t bit;
    std::string_view letters;
};
// Lowest bit first: others, group, user; execute, write, read.
constexpr std::array<PermissionBit, 9> kPermissionBits{{
    {0x001, "-OE"}, {0x002, "-OW"}, {0x004, "-OR"},
    {0x008, "-GE"}, {0x010, "-GW"}, {0x020, "-GR"},
    {0x040, "-UE"}, {0x080, "-UW"}, {0x100, "-UR"},
}};

platform::FileTime fileTimeOf(std::int64_t seconds, std::uint32_t nanos) {
    return platform::unixSecondsToFileTime(seconds, nanos);
}

// Created (i_ctime), accessed and modified: the inode's own instants (UTC), so that the saved
// file shows what the volume's own system showed.
platform::SavedTimes timesOf(const Inode& inode) {
    return platform::SavedTimes{
        .creation = fileTimeOf(inode.changeTime, inode.changeNanos),
        .access = fileTimeOf(inode.accessTime, inode.accessNanos),
        .modification = fileTimeOf(inode.modifyTime, inode.modifyNanos),
    };
}

std::string listTimeText(std::int64_t seconds) {
    const std::optional<platform::CalendarTime> local =
        platform::fileTimeToLocalCalendar(platform::unixSecondsToFileTime(seconds));
    return local ? common::formatListTime(*local) : std::string{};
}

}  // namespace

std::string permissionText(std::uint16_t mode) {
    std::string text;
    for (const PermissionBit& p : kPermissionBits)
        if ((mode & p.bit) != 0) text += p.letters;
    return text;
}

std::optional<Inode> ext2Class::ReadInode(const ExtInodeRecord& record) const {
    if (blockSize == 0 || inodeSize < kMinInodeSize || inodeSize > kMaxInodeSize) return std::nullopt;
    const std::optional<std::uint64_t> table = platform::mulChecked(record.inodeTableBlock, blockSize);
    const std::optional<std::uint64_t> slot = platform::mulChecked(record.indexInGroup, inodeSize);
    if (!table || !slot) return std::nullopt;
    const std::optional<std::uint64_t> at = platform::addChecked(*table, *slot);
    if (!at) return std::nullopt;
    Bytes bytes(inodeSize, std::byte{0});
    if (!readVolumeAt(*at, bytes).hasValue()) return std::nullopt;
    return decodeInode(bytes);
}

bool ext2Class::SaveFile(const std::filesystem::path& path, const ExtInodeRecord& record) {
    const std::optional<Inode> inode = ReadInode(record);
    if (!inode) return false;  // nothing is created
    const std::uint64_t size = inode->size;

    std::vector<BlockRun> runs;
    bool complete = true;
    const bool inlineBytes = inode->isFastSymlink() || (inode->flags & kInodeFlagInlineData) != 0;
    if (!inlineBytes) {
        const std::uint64_t sizeBlocks = size / blockSize + (size % blockSize != 0 ? 1 : 0);
        complete = CollectBlocks(*inode, sizeBlocks, runs);
    }

    platform::Result<common::SavedFile> made = common::SavedFile::create(path);
    if (!made) return false;
    common::SavedFile& file = made.value();
    bool ok = true;
    if (inlineBytes) {
        // A short symbolic link keeps its target, and an inline-data file its first bytes, in
        // i_block itself.
        const std::uint64_t n = std::min<std::uint64_t>(size, kInodeBlockBytes);
        ok = file.write(ByteView{reinterpret_cast<const std::byte*>(inode->blockBytes), n}).hasValue();
        complete = complete && n == size;
    } else {
        Bytes piece;
        for (const BlockRun& run : runs) {
            if (!ok) break;
            const std::uint64_t start = run.logical * blockSize;
            if (start >= size) break;
            // A hole before the run reads as zeros.
            if (start > file.bytesWritten()) ok = file.writeZeros(start - file.bytesWritten()).hasValue();
            const std::uint64_t runBytes = std::min(run.count * blockSize, size - start);
            if (run.zeros) {
                ok = ok && file.writeZeros(runBytes).hasValue();
                continue;
            }
            for (std::uint64_t done = 0; ok && done < runBytes;) {
                const std::uint64_t n = std::min<std::uint64_t>(kReadPieceBytes, runBytes - done);
                piece.resize(n);
                const std::optional<std::uint64_t> at =
                    platform::addChecked(platform::mulChecked(run.physical, blockSize).value_or(UINT64_MAX), done);
                // A piece that cannot be read ends the file there: nothing after it moves up
                // into its place, and the save reports the file as incomplete.
                if (!at || !readVolumeAt(*at, piece).hasValue()) {
                    complete = false;
                    break;
                }
                ok = file.write(piece).hasValue();
                done += n;
            }
            if (!complete) break;
        }
        // The end of a file past its last mapped block is a hole.
        if (ok && complete && file.bytesWritten() < size) ok = file.writeZeros(size - file.bytesWritten()).hasValue();
    }
    // The times of the inode read above: the same as ExtInodeFileTimes gives, without a
    // second read.
    const platform::Result<platform::TimesApplied> finished = file.finish(timesOf(*inode));
    return ok && complete && finished.hasValue();
}

platform::SavedTimes ext2Class::ExtInodeFileTimes(const ExtInodeRecord& record) const {
    const std::optional<Inode> inode = ReadInode(record);
    if (!inode) return {};
    return timesOf(*inode);
}

controls::FileListRow ext2Class::FormatListRow(const ExtInodeRecord& record) const {
    controls::FileListRow row;
    const std::optional<Inode> inode = ReadInode(record);
    if (!inode) return row;
    row.creationTimeText = listTimeText(inode->changeTime);
    row.accessTimeText = listTimeText(inode->accessTime);
    row.modificationTimeText = listTimeText(inode->modifyTime);
    row.attributeText = permissionText(inode->mode);
    return row;
}

std::string ext2Class::FormatSizeText(const ExtInodeRecord& record) const {
    return common::formatSizeText(static_cast<std::int64_t>(std::min<std::uint64_t>(record.size, INT64_MAX)));
}

}  // namespace dh::filesystems::ext
