// The FAT family's shared scan: the directory walk, the descent into folders, linking and the
// tree's first level.
#include "filesystems/fat/fat_parser.h"

#include <algorithm>
#include <map>

#include "filesystems/common/list_texts.h"
#include "filesystems/common/name_text.h"
#include "filesystems/fat/fat_advanced.h"

namespace dh::filesystems::fat {

namespace {

constexpr std::uint8_t kFat16TreeFolders[] = {0x10, 0x11, 0x13};
constexpr std::uint8_t kFat32TreeFolders[] = {0x10, 0x11, 0x12, 0x13, 0x15, 0x16, 0x30};

std::uint8_t byteAt(platform::ByteView bytes, std::size_t at) {
    return at < bytes.size() ? std::to_integer<std::uint8_t>(bytes[at]) : 0;
}

// The size text is the volume's size in whole MiB, cut down: the last partial MiB of a volume
// still belongs to it.
constexpr std::uint64_t kSizeTextSlackBytes = 1u << 20;

}  // namespace

const FatVariant kFat16Variant{
    .name = "FAT16",
    .endMark = 0xFFFF,
    .zeroSlotEndsCluster = false,
    .trimsTrailingBlanks = false,
    .visitedClusterEndsChain = true,
    .nestedChainLimit = 0,
    .linkReportsProgress = true,
    .treeFolderAttributes = kFat16TreeFolders,
    .bootFailureMessage = "Selected Drive is not in Fat16 Format",
    .collectStatus = "Finding Fat16 File And Directory entries recursively....",
};

const FatVariant kFat32Variant{
    .name = "FAT32",
    .endMark = 0x0FFFFFFF,
    .zeroSlotEndsCluster = true,
    .trimsTrailingBlanks = true,
    .visitedClusterEndsChain = false,
    .nestedChainLimit = 20,
    .linkReportsProgress = false,
    .treeFolderAttributes = kFat32TreeFolders,
    .bootFailureMessage = "Selected Drive is not in Fat32 Format",
    .collectStatus = "Finding Fat32 File And Directory entries recursively....",
};

FatParser::FatParser(storage::SharedState& app, const FatVariant& variant)
    : ParserFrame{app, common::FrameRules{.attachStoresGivenReader = true}},
      bootSector(kBootSectorBytes),
      variant_{variant} {}

bool FatParser::endsChain(std::uint32_t value) const {
    if (value == variant_.endMark) return true;
    // FAT32 compares as a signed number: values from 0x80000000 up end the chain too.
    if (variant_.endMark == kFat32Variant.endMark) return static_cast<std::int32_t>(value) < 2;
    return value < 2;
}

std::uint32_t FatParser::clusterBytes() const {
    const std::uint64_t bytes =
        userGeometry != 0 ? std::uint64_t{userBytesPerSector} * userSectorsPerCluster : declaredClusterBytes();
    return bytes > kMaxClusterBytes ? 0 : static_cast<std::uint32_t>(bytes);
}

std::optional<std::uint64_t> FatParser::clusterOffset(std::uint32_t cluster) const {
    const std::uint32_t bytes = clusterBytes();
    if (cluster < 2 || bytes == 0) return std::nullopt;
    const std::uint64_t offset = dataAreaOffset() + std::uint64_t{cluster - 2} * bytes;
    if (volumeBytes != 0 && offset >= volumeBytes + kSizeTextSlackBytes) return std::nullopt;
    return offset;
}

std::optional<platform::Bytes> FatParser::readCluster(std::uint32_t cluster) const {
    const std::optional<std::uint64_t> offset = clusterOffset(cluster);
    if (!offset) return std::nullopt;
    platform::Bytes buffer(clusterBytes());
    if (!readVolumeAt(*offset, buffer)) return std::nullopt;
    return buffer;
}

// --- names -------------------------------------------------------------------------------

std::u16string FatParser::shortNameOf(platform::ByteView slot) {
    std::u16string name;
    name.reserve(11);
    // Byte 0 is widened as a signed byte: 0x80-0xFF become U+FF80-U+FFFF (0xE5: U+FFE5).
    name.push_back(static_cast<char16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(byteAt(slot, 0)))));
    for (std::size_t i = 1; i < 11; ++i) name.push_back(ansiToUtf16(byteAt(slot, i)));
    return name;
}

std::u16string FatParser::TrimShortName(std::u16string name) const {
    if (name.size() > 3) name.insert(name.size() - 3, 1, u'.');
    for (;;) {
        const std::size_t space = name.rfind(u' ');
        const std::size_t dot = name.rfind(u'.');
        if (space == std::u16string::npos || space == 0 || dot != space + 1) break;
        name.erase(space, 1);
    }
    if (variant_.trimsTrailingBlanks) {
        name.resize(common::trimTrailingWhiteSpace(std::u16string_view{name}).size());
        while (!name.empty() && name.back() == u'.') name.pop_back();
    }
    return name;
}

void FatParser::decodeAndName(platform::ByteView slot, bool isFolder) {
    const ShortEntry e = decodeShortEntry(slot);
    workRecord.attr = e.attr;
    workRecord.crtTimeTenth = e.crtTimeTenth;
    workRecord.crtTime = e.crtTime;
    workRecord.crtDate = e.crtDate;
    workRecord.lstAccDate = e.lstAccDate;
    workRecord.fstClusHi = e.fstClusHi;
    workRecord.wrtTime = e.wrtTime;
    workRecord.wrtDate = e.wrtDate;
    workRecord.fstClusLo = e.fstClusLo;
    workRecord.fileSize = e.fileSize;
    workRecord.deleted = 0;
    if (pendingName_) {
        workRecord.name = std::move(*pendingName_);
        workRecord.deleted = pendingDeleted_;
        pendingName_.reset();
        return;
    }
    workRecord.name = isFolder ? shortNameOf(slot) : TrimShortName(shortNameOf(slot));
    workRecord.deleted = e.name[0] == kDeletedMark ? 1 : 0;
}

std::size_t FatParser::readLongNameGroup(platform::ByteView buffer, std::size_t slotIndex, bool continuing) {
    const std::size_t slots = buffer.size() / kDirEntryBytes;
    const auto slotAt = [&](std::size_t i) { return buffer.subspan(i * kDirEntryBytes, kDirEntryBytes); };
    if (!continuing) {
        namePieces.clear();
        groupDeleted_ = byteAt(slotAt(slotIndex), 0) == kDeletedMark ? 1 : 0;
    }
    std::size_t taken = 0;
    while (slotIndex + taken < slots && namePieces.size() < kMaxLongNameSlots &&
           byteAt(slotAt(slotIndex + taken), 0x0B) == kAttrLongName) {
        namePieces.push_back(decodeLfnNamePiece(slotAt(slotIndex + taken)));
        ++taken;
    }
    // The slots hold the name last part first.
    std::u16string name;
    for (auto piece = namePieces.rbegin(); piece != namePieces.rend(); ++piece) name += lfnPieceText(*piece);
    pendingName_ = std::move(name);
    pendingDeleted_ = groupDeleted_;
    // An 11th consecutive long-name slot is passed over with the group.
    if (namePieces.size() == kMaxLongNameSlots && slotIndex + taken < slots &&
        byteAt(slotAt(slotIndex + taken), 0x0B) == kAttrLongName)
        ++taken;
    // A group that runs to the end of a cluster goes on in the directory's next cluster.
    groupOpen_ = slotIndex + taken == slots && namePieces.size() < kMaxLongNameSlots;
    if (!groupOpen_) namePieces.clear();
    return taken;
}

// --- the walk ----------------------------------------------------------------------------

bool FatParser::walkDirectoryBuffer(platform::ByteView buffer, BufferKind kind, unsigned depth,
                                    std::optional<std::uint64_t> deepAt) {
    // Folders met twice in one buffer (the same first cluster) become one record; the
    // advanced walk keeps every slot instead and records its offset.
    std::map<std::uint32_t, std::uint32_t> foldersByCluster;
    const auto* rules = deepAt ? &advancedRules(variant_) : nullptr;
    const std::size_t slots = buffer.size() / kDirEntryBytes;
    std::size_t at = 0;
    const bool continuesGroup = groupOpen_ && kind == BufferKind::Continuation && slots > 0 &&
                                byteAt(buffer, 0x0B) == kAttrLongName;
    if (continuesGroup) {
        at = readLongNameGroup(buffer, 0, true);
        if (deepAt)
            for (std::size_t k = 0; k < at; ++k) recordedOffsets.insert(*deepAt + k * kDirEntryBytes);
    } else {
        groupOpen_ = false;
        namePieces.clear();
    }
    if (kind == BufferKind::Continuation) kind = BufferKind::Subdirectory;
    while (at < slots) {
        const platform::ByteView slot = buffer.subspan(at * kDirEntryBytes, kDirEntryBytes);
        const std::uint8_t first = byteAt(slot, 0);
        const std::uint8_t attr = byteAt(slot, 0x0B);
        if (kind == BufferKind::Root) {
            workRecord.parentIndex = 0;
            if (records.empty()) {
                // Index 0 stands for the root directory itself.
                decodeAndName(slot, true);
                workRecord.name = std::u16string{kDummyEntryName};
                workRecord.deleted = 0;
                workRecord.ownIndex = 0;
                records.push_back(workRecord);
            }
        } else {
            const bool dotFolder =
                rules && !rules->dotFolderAttributes.empty()
                    ? std::find(rules->dotFolderAttributes.begin(), rules->dotFolderAttributes.end(), attr) !=
                          rules->dotFolderAttributes.end()
                    : isDirectoryAttribute(attr);
            if (first == kDotMark && dotFolder) {  // the "." and ".." pair
                workRecord.parentIndex = workRecord.ownIndex;
                at += 2;
                continue;
            }
            if (first == 0x00) {
                if (variant_.zeroSlotEndsCluster) break;
                ++at;
                continue;
            }
            if (first == kDotMark) {  // neither decoded nor kept
                ++at;
                continue;
            }
            if (deepAt) {
                // A slot met before (a cycle, or a folder reached twice) ends this folder.
                if (!recordedOffsets.insert(*deepAt + at * kDirEntryBytes).second) return false;
                if (attr == 0xCD) return false;
            }
        }
        if (isDirectoryAttribute(attr)) {
            decodeAndName(slot, true);
            workRecord.ownIndex = static_cast<std::uint32_t>(records.size());
            if (deepAt) {
                records.push_back(workRecord);
                followDirectoryDeep(workRecord.firstCluster(), rules->nestedChainLimit, depth + 1);
                if (!parentStack.empty()) workRecord.parentIndex = parentStack.back();
                ++at;
                continue;
            }
            const auto [known, isNew] = foldersByCluster.try_emplace(workRecord.firstCluster(), workRecord.ownIndex);
            if (isNew) {
                records.push_back(workRecord);
            } else if (known->second < records.size()) {
                records[known->second].name = workRecord.name;
                records[known->second].deleted = workRecord.deleted;
            }
            followDirectory(workRecord.firstCluster(), kind == BufferKind::Subdirectory, depth + 1);
            if (kind == BufferKind::Subdirectory && !parentStack.empty()) workRecord.parentIndex = parentStack.back();
            ++at;
        } else if (attr == kAttrLongName) {
            const std::size_t taken = readLongNameGroup(buffer, at, false);
            // The group's further slots are taken with it: no hit of the deep scan stays there.
            if (deepAt)
                for (std::size_t k = 1; k < taken; ++k) recordedOffsets.insert(*deepAt + (at + k) * kDirEntryBytes);
            at += taken;
        } else {
            decodeAndName(slot, false);
            workRecord.ownIndex = static_cast<std::uint32_t>(records.size());
            if (first != 0x00) records.push_back(workRecord);
            ++at;
        }
    }
    return true;
}

FatParser::DirWalk FatParser::parseSubdirectory(std::uint32_t cluster, bool isFirst, unsigned depth) {
    if (isFirst) workRecord.parentIndex = workRecord.ownIndex;  // the folder just named
    parentStack.push_back(workRecord.parentIndex);
    DirWalk result = DirWalk::Walked;
    if (!visitedClusters.insert(cluster).second) {
        result = DirWalk::AlreadyWalked;  // a directory cluster is walked at most once
    } else if (const std::optional<platform::Bytes> buffer = readCluster(cluster)) {
        // A folder's first cluster begins with its "." entry; one that does not is no folder.
        if (isFirst && byteAt(*buffer, 0) != kDotMark)
            result = DirWalk::Refused;
        else
            walkDirectoryBuffer(*buffer, isFirst ? BufferKind::Subdirectory : BufferKind::Continuation, depth);
    }
    parentStack.pop_back();
    return result;
}

void FatParser::followDirectory(std::uint32_t firstCluster, bool nested, unsigned depth) {
    if (depth > kMaxDirectoryDepth || isStopRequested()) return;
    const auto endsWalk = [&](DirWalk walk) {
        return walk == DirWalk::Refused || (walk == DirWalk::AlreadyWalked && variant_.visitedClusterEndsChain);
    };
    if (endsWalk(parseSubdirectory(firstCluster, true, depth))) return;
    const std::uint32_t limit = nested ? variant_.nestedChainLimit : 0;
    std::uint32_t further = 0;
    // Every chain ends: FAT16 stops at a cluster walked before, FAT32's lookup ends a chain at
    // a cluster it was asked about before.
    for (std::uint32_t next = NextCluster(firstCluster); !endsChain(next); next = NextCluster(next)) {
        if (limit != 0 && further == limit) break;
        ++further;
        if (endsWalk(parseSubdirectory(next, false, depth)) || isStopRequested()) break;
    }
}

std::vector<FatEntryRecord> FatParser::ParseRootDirectory() {
    pendingName_.reset();
    namePieces.clear();
    walkDirectoryBuffer(rootDirectoryBytes(), BufferKind::Root, 0);
    releaseRootDirectory();
    return records;
}

// --- linking and the tree ----------------------------------------------------------------

void FatParser::AppendChild(std::uint32_t index) {
    if (index >= records.size()) return;
    const std::uint32_t parent = records[index].parentIndex;
    if (parent >= records.size() || parent == index) return;
    std::uint32_t at = records[parent].firstChild;
    if (at == kNoRecord) return;
    // Linking appends in index order, so the walk may start at the last child linked.
    if (parent < linkTails_.size() && linkTails_[parent] != kNoRecord) at = linkTails_[parent];
    // A record whose own index disagrees with its place must not be linked to itself (that
    // would make a chain that never ends), and no walk is longer than the array.
    for (std::size_t steps = 0;; ++steps) {
        if (at == index || records[at].ownIndex == index || steps == records.size()) return;
        if (records[at].nextSibling == kNoRecord) break;
        at = records[at].nextSibling;
    }
    records[at].nextSibling = index;
    if (parent < linkTails_.size()) linkTails_[parent] = index;
}

void FatParser::LinkEntryTree() {
    const std::size_t count = records.size();
    linkTails_.assign(count, kNoRecord);
    if (variant_.linkReportsProgress) progressRange(1000);
    for (std::size_t i = 0; i < count; ++i) {
        if (variant_.linkReportsProgress)
            progressPosition(static_cast<std::int64_t>(static_cast<double>(i) / static_cast<double>(count) * 1000));
        const std::uint32_t parent = records[i].parentIndex;
        if (parent >= count) continue;
        if (parent != i && records[parent].firstChild == kNoRecord) {
            records[parent].firstChild = static_cast<std::uint32_t>(i);
            linkTails_[parent] = static_cast<std::uint32_t>(i);
        }
        AppendChild(static_cast<std::uint32_t>(i));
    }
    if (variant_.linkReportsProgress) progressPosition(1000);
    linkTails_.clear();
    linkTails_.shrink_to_fit();
}

void FatParser::FillTreeControl() {
    std::vector<common::TreeEntry> entries;
    for (std::size_t i = 0; i < records.size(); ++i) {
        statusLine(common::printfText("filling entry =%d in tree ", static_cast<int>(i)));
        const FatEntryRecord& r = records[i];
        if (r.name == kDummyEntryName || r.parentIndex != 0) continue;
        const auto& folders = variant_.treeFolderAttributes;
        const bool isFolder = std::find(folders.begin(), folders.end(), r.attr) != folders.end();
        if (!isFolder && r.attr != 0x20) continue;
        // A folder item is expanded as it goes in; with no children yet that changes nothing
        // in the tree, so the step is left out.
        entries.push_back({.name = r.name, .isFolder = isFolder, .isDeleted = r.deleted == 1, .key = i});
    }
    insertEntryItems(entries, rootItem);
    expandRootItem();
}

}  // namespace dh::filesystems::fat
