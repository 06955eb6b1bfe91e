// HFSP: saving a found file with its times, its list row and its size text.
#include <algorithm>

#include "filesystems/common/list_texts.h"
#include "filesystems/common/saved_file.h"
#include "filesystems/hfsplus/hfsplus_parser.h"
#include "platform/checked_math.h"

namespace dh::filesystems::hfsplus {

namespace {

// The largest piece a save reads and writes at once.
constexpr std::uint64_t kCopyPieceBytes = 4u << 20;

struct PermissionLetter {
    std::uint16_t bit;
    std::string_view text;
};
// In the order the row shows them.
constexpr PermissionLetter kPermissionLetters[] = {
    {0x40, "-Owner:X"}, {0x80, "-Owner:W"}, {0x100, "-Owner:R"}, {0x1, "-OX"}, {0x2, "-OW"},
    {0x4, "-OR"},       {0x8, "-GX"},       {0x10, "-GW"},       {0x20, "-GR"},
};

std::string listTime(std::uint32_t hfsDate) {
    const std::optional<platform::CalendarTime> local = platform::fileTimeToLocalCalendar(hfsDateToFileTime(hfsDate));
    return local ? common::formatListTime(*local) : std::string{};
}

// A date of 0 is one the writer never set: the saved file keeps the time the host gives it.
std::optional<platform::FileTime> savedTime(std::uint32_t hfsDate) {
    if (hfsDate == 0) return std::nullopt;
    return hfsDateToFileTime(hfsDate);
}

}  // namespace

std::string permissionText(std::uint16_t fileMode) {
    std::string text;
    for (const PermissionLetter& p : kPermissionLetters)
        if (fileMode & p.bit) text += p.text;
    return text;
}

std::optional<HfsFileDates> HFSP::ReadFileDates(const HfsCatalogRecord& record) const {
    std::vector<std::byte> node;
    if (!record.isFile() || !readCatalogNode(record, node)) return std::nullopt;
    const std::optional<CatalogKey> key = decodeCatalogKey(node, record.recordOffset);
    if (!key) return std::nullopt;
    const std::optional<CatalogRecordData> data = decodeCatalogRecord(node, key->dataOffset);
    if (!data || data->recordType != kFileRecord) return std::nullopt;
    return HfsFileDates{data->createDate, data->contentModDate, data->attributeModDate, data->accessDate,
                        data->fileMode};
}

controls::FileListRow HFSP::FormatListRow(const HfsCatalogRecord& record) const {
    controls::FileListRow row;
    const std::optional<HfsFileDates> dates = ReadFileDates(dataRecord(record));
    if (!dates) return row;
    row.creationTimeText = listTime(dates->createDate);
    row.accessTimeText = listTime(dates->accessDate);
    row.modificationTimeText = listTime(dates->contentModDate);
    row.attributeText = permissionText(dates->fileMode);
    return row;
}

std::string HFSP::FormatSizeText(const HfsCatalogRecord& record) const {
    return common::formatSizeText(dataRecord(record).logicalSize);
}

// The saved file's modification time is the content's (contentModDate): attributeModDate
// moves with every change of mode or owner and says nothing about the data.
platform::SavedTimes HFSP::HfsRecordFileTimes(const HfsCatalogRecord& record) const {
    const std::optional<HfsFileDates> dates = ReadFileDates(dataRecord(record));
    if (!dates) return {};
    return platform::SavedTimes{
        .creation = savedTime(dates->createDate),
        .access = savedTime(dates->accessDate),
        .modification = savedTime(dates->contentModDate),
    };
}

bool HFSP::AppendOverflowExtents(std::uint64_t collected, std::uint32_t fileID, std::uint64_t totalBlocks) {
    std::vector<std::byte> node(extentsNodeSize);
    if (node.empty()) return false;
    while (collected < totalBlocks) {
        if (collected > UINT32_MAX) return false;  // beyond what a key can name
        const auto found = extentsIndex.find(extentIndexKey(collected, fileID));
        if (found == extentsIndex.end()) return false;
        const std::uint64_t forkOffset = static_cast<std::uint64_t>(found->second.nodeIndex) * extentsNodeSize;
        if (!readForkBytes(extentsFileExtents, forkOffset, node)) return false;
        const std::optional<ExtentRecord> rec = decodeExtentRecord(node, found->second.recordOffset, true);
        if (!rec) return false;
        std::uint64_t added = 0;
        for (const ExtentDescriptor& e : rec->extents) {
            if (e.startBlock == 0) continue;
            blockList.push_back(e);
            added += e.blockCount;
        }
        // A record that adds nothing would be found again by the same key.
        if (added == 0) return false;
        collected += added;
    }
    return true;
}

bool HFSP::SaveFile(const std::filesystem::path& path, const HfsCatalogRecord& link) {
    const HfsCatalogRecord& record = dataRecord(link);
    blockList.clear();
    if (record.extents.empty() || record.logicalSize <= 0 || blockSize == 0) return false;
    std::uint64_t collected = 0;
    for (const ExtentDescriptor& e : record.extents) {
        blockList.push_back(e);
        collected += e.blockCount;
    }
    auto created = common::SavedFile::create(path);
    if (!created) return false;
    common::SavedFile file = std::move(created.value());
    if (collected < record.totalBlocks) AppendOverflowExtents(collected, record.CNID, record.totalBlocks);

    // The data in order, up to the logical size. An unreadable block ends the file there:
    // what follows it is never moved up into its place.
    const auto logicalSize = static_cast<std::uint64_t>(record.logicalSize);
    const std::uint64_t limit = volumeBlockLimit();
    std::uint64_t written = 0;
    bool complete = true;
    std::vector<std::byte> piece;
    bool blockByBlock = false;  // after a piece that could not be read whole
    for (const ExtentDescriptor& run : blockList) {
        if (written >= logicalSize || !complete) break;
        for (std::uint64_t b = 0; b < run.blockCount && written < logicalSize;) {
            const std::uint64_t block = static_cast<std::uint64_t>(run.startBlock) + b;
            const std::uint64_t blocks = std::min<std::uint64_t>(
                {run.blockCount - b, blockByBlock ? 1 : std::max<std::uint64_t>(1, kCopyPieceBytes / blockSize),
                 (logicalSize - written + blockSize - 1) / blockSize});
            if (block + blocks > limit) {
                complete = false;
                break;
            }
            piece.resize(static_cast<std::size_t>(blocks * blockSize));
            if (!readVolumeAt(block * blockSize, piece)) {
                if (blocks > 1) {
                    blockByBlock = true;
                    continue;
                }
                complete = false;
                break;
            }
            const std::uint64_t n = std::min<std::uint64_t>(piece.size(), logicalSize - written);
            if (!file.write(std::span{piece}.first(static_cast<std::size_t>(n)))) {
                complete = false;
                break;
            }
            written += n;
            b += blocks;
        }
    }
    if (written < logicalSize) complete = false;
    const auto finished = file.finish(HfsRecordFileTimes(link));
    return complete && bool(finished);
}

}  // namespace dh::filesystems::hfsplus
