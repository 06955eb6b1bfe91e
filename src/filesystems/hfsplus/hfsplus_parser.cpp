// HFSP: volume header, the catalog walks (standard and deep), the extents-overflow index,
// the catalog records, their links and the tree's first level.
#include "filesystems/hfsplus/hfsplus_parser.h"

#include <algorithm>
#include <climits>

#include "filesystems/common/list_texts.h"
#include "platform/checked_math.h"

namespace dh::filesystems::hfsplus {

using common::printfText;

HFSP::HFSP(storage::SharedState& app) : ParserFrame{app, common::FrameRules{}} {}

HFSP::~HFSP() = default;

// --- reading ------------------------------------------------------------------------------

namespace {

// The volume size in bytes from a size text read as a signed 64-bit decimal number of MiB
// (leading white space and a sign allowed; 0 without a digit or when negative).
std::uint64_t volumeBytesFromSizeText64(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::uint64_t mib = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        mib = mib * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (mib > (UINT64_MAX >> 20) / 10) return negative ? 0 : UINT64_MAX;
    }
    return negative ? 0 : mib << 20;
}

std::uint64_t coveredBlocks(const std::vector<ExtentDescriptor>& extents) {
    std::uint64_t sum = 0;
    for (const ExtentDescriptor& e : extents) sum += e.blockCount;
    return sum;
}

// "iNode<decimal>" gives its number.
std::optional<std::uint32_t> iNodeNumber(std::u16string_view name) {
    constexpr std::u16string_view prefix = u"iNode";
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::uint64_t n = 0;
    for (const char16_t c : name.substr(prefix.size())) {
        if (c < u'0' || c > u'9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - u'0');
        if (n > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

}  // namespace

std::uint64_t HFSP::imageBlocksBehindBase() const {
    const std::uint64_t sectors = sharedState().totalSectors;
    if (sectors == 0 || !reader || blockSize == 0) return UINT64_MAX;
    const std::uint64_t imageBytes = platform::mulChecked(sectors, storage::kSectorSize).value_or(UINT64_MAX);
    const auto base = static_cast<std::uint64_t>(std::max<std::int64_t>(0, reader->baseOffset));
    return imageBytes > base ? (imageBytes - base) / blockSize : 0;
}

// The blocks a read may touch: those of the volume header's count, and never more than the
// image holds behind the volume's start (a damaged count must not send a walk through
// billions of blocks that cannot be read).
std::uint64_t HFSP::volumeBlockLimit() const {
    if (blockSize == 0) return 0;
    const std::uint64_t counted = volumeHeader.totalBlocks != 0 ? volumeHeader.totalBlocks : UINT64_MAX;
    return std::min(counted, imageBlocksBehindBase());
}

std::optional<std::int64_t> HFSP::forkBlockToVolumeBlock(const std::vector<ExtentDescriptor>& extents,
                                                         std::uint64_t forkBlock) const {
    for (const ExtentDescriptor& e : extents) {
        if (forkBlock < e.blockCount) return static_cast<std::int64_t>(e.startBlock) + static_cast<std::int64_t>(forkBlock);
        forkBlock -= e.blockCount;
    }
    return std::nullopt;
}

// Reads `out` from the fork at `forkOffset`, piece by piece through its extents. False when
// any byte lies beyond the extents or the volume, or a read fails.
bool HFSP::readForkBytes(const std::vector<ExtentDescriptor>& extents, std::uint64_t forkOffset,
                         std::span<std::byte> out) const {
    if (blockSize == 0) return false;
    const std::uint64_t limit = volumeBlockLimit();
    std::size_t done = 0;
    std::uint64_t extentStart = 0;  // fork byte offset of the extent's first block
    for (const ExtentDescriptor& e : extents) {
        if (done == out.size()) break;
        const std::uint64_t extentBytes = static_cast<std::uint64_t>(e.blockCount) * blockSize;
        const std::uint64_t at = forkOffset + done;
        if (at >= extentStart + extentBytes) {
            extentStart += extentBytes;
            continue;
        }
        if (static_cast<std::uint64_t>(e.startBlock) + e.blockCount > limit) return false;
        const std::uint64_t within = at - extentStart;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(extentBytes - within, out.size() - done));
        const std::uint64_t volumeOffset = static_cast<std::uint64_t>(e.startBlock) * blockSize + within;
        if (!readVolumeAt(volumeOffset, out.subspan(done, n))) return false;
        done += n;
        extentStart += extentBytes;
    }
    return done == out.size();
}

// The extents of a fork: those of its fork data up to its total blocks, then, when they
// cover fewer, the extents-overflow records of the file (data fork), each found by the
// blocks collected before it. A missing record or one that adds no blocks ends the list.
std::vector<ExtentDescriptor> HFSP::forkExtents(const ForkData& fork, std::uint32_t fileID) const {
    std::vector<ExtentDescriptor> extents;
    std::uint64_t collected = 0;
    for (const ExtentDescriptor& e : fork.extents) {
        if (e.blockCount == 0 || collected >= fork.totalBlocks) break;
        extents.push_back(e);
        collected += e.blockCount;
    }
    std::vector<std::byte> node(extentsNodeSize);
    while (collected < fork.totalBlocks && collected <= UINT32_MAX && !node.empty()) {
        const auto found = extentsIndex.find(extentIndexKey(collected, fileID));
        if (found == extentsIndex.end()) break;
        if (!readForkBytes(extentsFileExtents, static_cast<std::uint64_t>(found->second.nodeIndex) * extentsNodeSize, node))
            break;
        const auto rec = decodeExtentRecord(node, found->second.recordOffset, true);
        if (!rec) break;
        std::uint64_t added = 0;
        for (const ExtentDescriptor& e : rec->extents) {
            if (e.blockCount == 0) break;
            extents.push_back(e);
            added += e.blockCount;
        }
        if (added == 0) break;
        collected += added;
    }
    return extents;
}

// --- volume header ------------------------------------------------------------------------

bool HFSP::ReadVolumeHeader(std::uint64_t offset) {
    if (!reader) return false;
    std::array<std::byte, kVolumeHeaderSize> bytes{};
    const auto at = platform::addChecked(offset, static_cast<std::uint64_t>(kVolumeHeaderOffset));
    if (!at || !readVolumeAt(*at, bytes)) return false;
    const std::optional<VolumeHeader> header = decodeVolumeHeader(bytes);
    if (!header) return false;
    volumeHeader = *header;
    blockSize = volumeHeader.blockSize;
    volumeBytes = static_cast<std::uint64_t>(volumeHeader.totalBlocks) * volumeHeader.blockSize;
    extentsFileExtents = forkExtents(volumeHeader.extentsFile, kExtentsFileId);
    catalogExtents = forkExtents(volumeHeader.catalogFile, kCatalogFileId);
    return true;
}

// --- tree walks ---------------------------------------------------------------------------

// The header node of a tree: the start of the tree file's first block (at most the largest
// node, whatever block size a damaged header claims), its descriptor and header record.
bool HFSP::readTreeHeader(const std::vector<ExtentDescriptor>& extents, std::vector<std::byte>& node,
                          NodeDescriptor& descriptor, HeaderRecord& header) const {
    node.assign(std::min(blockSize, kMaxNodeSize), std::byte{0});
    if (!readForkBytes(extents, 0, node)) return false;
    descriptor = decodeNodeDescriptor(node);
    header = decodeHeaderRecord(node);
    return true;
}

namespace {

BtreeNodeEntry keptNode(std::int64_t index, ByteView node) {
    const NodeDescriptor d = decodeNodeDescriptor(node);
    return BtreeNodeEntry{index, d.kind, d.height, d.numRecords, recordOffsets(node, d.numRecords)};
}

bool isKeptKind(const NodeDescriptor& d) { return d.hasKnownKind() && d.numRecords != 0; }

}  // namespace

// Nodes 1 to totalNodes - 1 of a tree file, each read whole at node number x node size
// through the file's extents; nodes of a known kind with records are kept. Nodes beyond
// the file's extents cannot be read, so the walk ends there.
bool HFSP::walkTree(const std::vector<ExtentDescriptor>& extents, std::uint32_t nodeSize,
                    std::uint32_t totalNodes, std::vector<BtreeNodeEntry>& kept) {
    // Only nodes that can be read are walked: the file's blocks inside the volume.
    std::uint64_t readableBlocks = 0;
    const std::uint64_t limit = volumeBlockLimit();
    for (const ExtentDescriptor& e : extents) {
        if (static_cast<std::uint64_t>(e.startBlock) + e.blockCount > limit) break;
        readableBlocks += e.blockCount;
    }
    const std::uint64_t fileBytes = readableBlocks * blockSize;
    const std::uint64_t readable = nodeSize == 0 ? 0 : fileBytes / nodeSize;
    const std::uint64_t last = std::min<std::uint64_t>(totalNodes, readable);
    const std::uint32_t blocksPerNode = std::max<std::uint32_t>(1, nodeSize / blockSize);
    std::vector<std::byte> node(nodeSize);
    for (std::uint64_t n = 1; n < last; ++n) {
        if (isStopRequested()) break;
        progressPosition(static_cast<std::int64_t>(n * blocksPerNode));
        if (!readForkBytes(extents, n * nodeSize, node)) continue;
        if (isKeptKind(decodeNodeDescriptor(node))) kept.push_back(keptNode(static_cast<std::int64_t>(n), node));
    }
    return true;
}

bool HFSP::ScanCatalogNodes() {
    if (blockSize == 0 || blockSize > kMaxStandardBlockSize) return false;
    catalogNodes.clear();
    // A catalog that has grown beyond the eight extents of its fork data continues in
    // extents-overflow records of file ID 4: they are needed to find its later nodes.
    if (coveredBlocks(catalogExtents) < volumeHeader.catalogFile.totalBlocks) {
        ScanExtentsOverflowNodes();
        catalogExtents = forkExtents(volumeHeader.catalogFile, kCatalogFileId);
    }
    std::vector<std::byte> headerBlock;
    NodeDescriptor descriptor;
    HeaderRecord header;
    // A catalog whose header node cannot be read leaves nothing to show: the scan is aborted
    // rather than reported done on an empty tree.
    if (!readTreeHeader(catalogExtents, headerBlock, descriptor, header)) return false;
    catalogNodeSize = header.nodeSize;
    catalogBlocksPerNode = catalogNodeSize / blockSize;
    if (isKeptKind(descriptor) && catalogNodeSize > 0) {
        std::vector<std::byte> node(catalogNodeSize);
        if (readForkBytes(catalogExtents, 0, node)) catalogNodes.push_back(keptNode(0, node));
    }
    const std::uint32_t blocksPerNode = std::max<std::uint32_t>(1, catalogBlocksPerNode);
    progressRange(static_cast<std::int64_t>(header.totalNodes) * blocksPerNode);
    bool result = true;
    if (header.totalNodes > 1) {
        if (catalogNodeSize == 0) result = false;
        else walkTree(catalogExtents, catalogNodeSize, header.totalNodes, catalogNodes);
    }
    stopRequested = false;
    return result;
}

bool HFSP::DeepScanCatalogNodes() {
    if (blockSize == 0) return false;
    catalogNodes.clear();
    std::vector<std::byte> headerBlock;
    NodeDescriptor descriptor;
    HeaderRecord header;
    if (readTreeHeader(catalogExtents, headerBlock, descriptor, header)) catalogNodeSize = header.nodeSize;
    catalogBlocksPerNode = catalogNodeSize / blockSize;
    deepMode = true;

    // The size text counts whole MiB (rounded down), so the volume header's own size, when
    // larger, keeps the volume's last part in the scan; what the image holds behind the
    // volume's start bounds both.
    const std::uint64_t volumeBlocks = std::min(
        std::max<std::uint64_t>(volumeBytesFromSizeText64(volumeEntry.sizeText) / blockSize, volumeHeader.totalBlocks),
        imageBlocksBehindBase());
    if (volumeBlocks == 0 || volumeBlocks > static_cast<std::uint64_t>(INT64_MAX) || catalogBlocksPerNode == 0 ||
        catalogNodeSize < kMinNodeSize || catalogNodeSize > kMaxNodeSize) {
        statusLine(std::string{kBlockSizeNotValid});
        return false;
    }
    progressRange(static_cast<std::int64_t>(volumeBlocks));
    const std::uint64_t chunkBlocks = std::max<std::uint64_t>(1, deepScanChunkBytes / blockSize);
    const std::uint64_t nodeBlocks = catalogBlocksPerNode;
    std::vector<std::byte> chunk;
    std::vector<bool> blockRead;
    for (std::uint64_t start = 0; start < volumeBlocks; start += chunkBlocks) {
        if (isStopRequested()) break;
        progressPosition(static_cast<std::int64_t>(start));
        // The chunk and one node more, so that a node starting in its last blocks is whole.
        const std::uint64_t blocks = std::min(chunkBlocks + nodeBlocks, volumeBlocks - start);
        chunk.resize(static_cast<std::size_t>(blocks * blockSize));
        blockRead.assign(static_cast<std::size_t>(blocks), true);
        if (!readVolumeAt(start * blockSize, chunk)) {
            // One unreadable spot must not hide the whole chunk: block by block, and a
            // candidate with an unreadable block is not taken.
            for (std::uint64_t b = 0; b < blocks; ++b)
                blockRead[b] = bool(readVolumeAt((start + b) * blockSize,
                                                 std::span{chunk}.subspan(b * blockSize, blockSize)));
        }
        const std::uint64_t end = std::min(start + chunkBlocks, volumeBlocks);
        for (std::uint64_t b = start; b < end; ++b) {
            if (b + nodeBlocks >= volumeBlocks) break;
            if (((b - start) & 1023) == 0 && isStopRequested()) break;
            const std::uint64_t at = b - start;
            if (at + nodeBlocks > blocks) break;
            if (!std::all_of(blockRead.begin() + static_cast<std::ptrdiff_t>(at),
                             blockRead.begin() + static_cast<std::ptrdiff_t>(at + nodeBlocks), [](bool ok) { return ok; }))
                continue;
            const ByteView node = std::span{chunk}.subspan(at * blockSize, catalogNodeSize);
            const NodeDescriptor d = decodeNodeDescriptor(node);
            platform::ByteReader r{node};
            if (d.kind != kLeafNode || d.height == 0 || r.u16be(catalogNodeSize - 2) != kNodeDescriptorSize ||
                d.numRecords < 1 || d.numRecords > kDeepScanMaxRecords)
                continue;
            progressPosition(static_cast<std::int64_t>(b));
            BtreeNodeEntry entry{static_cast<std::int64_t>(b), d.kind, d.height, d.numRecords, {}};
            for (const std::uint16_t offset : recordOffsets(node, d.numRecords)) {
                const auto signedOffset = static_cast<std::int16_t>(offset);
                if (signedOffset >= 1) entry.recordOffsets.push_back(offset);
            }
            catalogNodes.push_back(std::move(entry));
        }
    }
    stopRequested = false;
    return true;
}

bool HFSP::ScanExtentsOverflowNodes() {
    extentsNodes.clear();
    extentsIndex.clear();
    if (blockSize == 0) return false;
    std::vector<std::byte> headerBlock;
    NodeDescriptor descriptor;
    HeaderRecord header;
    if (!readTreeHeader(extentsFileExtents, headerBlock, descriptor, header) || !isKeptKind(descriptor))
        return false;
    extentsNodeSize = header.nodeSize;
    extentsBlocksPerNode = extentsNodeSize / blockSize;
    {
        std::vector<std::byte> node(extentsNodeSize);
        if (!node.empty() && readForkBytes(extentsFileExtents, 0, node)) extentsNodes.push_back(keptNode(0, node));
        else extentsNodes.push_back(keptNode(0, headerBlock));
    }
    const std::uint32_t blocksPerNode = std::max<std::uint32_t>(1, extentsBlocksPerNode);
    progressRange(static_cast<std::int64_t>(header.totalNodes) * blocksPerNode);
    if (header.totalNodes > 1 && extentsNodeSize > 0)
        walkTree(extentsFileExtents, extentsNodeSize, header.totalNodes, extentsNodes);
    stopRequested = false;

    std::vector<std::byte> node(extentsNodeSize);
    for (std::size_t i = 0; i < extentsNodes.size() && !node.empty(); ++i) {
        const BtreeNodeEntry& kept = extentsNodes[i];
        if (kept.kind != kLeafNode) continue;
        progressPosition(static_cast<std::int64_t>(i));
        const std::uint64_t forkOffset = static_cast<std::uint64_t>(kept.nodeIndex) * extentsNodeSize;
        if (!readForkBytes(extentsFileExtents, forkOffset, node)) continue;
        const std::int64_t position = forkBlockToVolumeBlock(extentsFileExtents, forkOffset / blockSize).value_or(-1);
        for (const std::uint16_t offset : kept.recordOffsets) {
            const auto rec = decodeExtentRecord(node, offset, false);
            // Only data forks are read: a resource-fork record with the same file ID and
            // start block must not take the place of the data fork's.
            if (!rec || rec->forkType != 0) continue;
            extentsIndex[extentIndexKey(rec->startBlock, rec->fileID)] =
                HfsExtentKeyEntry{rec->keyLength, rec->forkType, rec->pad, rec->startBlock, offset, position, kept.nodeIndex};
        }
    }
    // The catalog may continue in records just indexed.
    catalogExtents = forkExtents(volumeHeader.catalogFile, kCatalogFileId);
    return true;
}

// --- records ------------------------------------------------------------------------------

bool HFSP::readCatalogNode(const HfsCatalogRecord& record, std::vector<std::byte>& node) const {
    node.assign(catalogNodeSize, std::byte{0});
    if (node.empty()) return false;
    if (record.nodeIndex >= 0)
        return readForkBytes(catalogExtents, static_cast<std::uint64_t>(record.nodeIndex) * catalogNodeSize, node);
    if (record.nodePosition < 0) return false;
    const auto offset = platform::mulChecked(static_cast<std::uint64_t>(record.nodePosition), blockSize);
    return offset && bool(readVolumeAt(*offset, node));
}

bool HFSP::ParseCatalogRecords() {
    progressRange(static_cast<std::int64_t>(catalogNodes.size()));
    for (std::size_t i = 0; i < catalogNodes.size(); ++i) {
        const BtreeNodeEntry& kept = catalogNodes[i];
        if (kept.kind != kLeafNode) continue;
        if (isStopRequested()) break;
        progressPosition(static_cast<std::int64_t>(i));
        HfsCatalogRecord where;
        if (deepMode) {
            where.nodePosition = kept.nodeIndex;
        } else {
            where.nodeIndex = kept.nodeIndex;
            const std::uint64_t forkBlock = static_cast<std::uint64_t>(kept.nodeIndex) * catalogNodeSize / blockSize;
            where.nodePosition = forkBlockToVolumeBlock(catalogExtents, forkBlock).value_or(-1);
        }
        std::vector<std::byte> node;
        if (!readCatalogNode(where, node)) continue;
        for (const std::uint16_t offset : kept.recordOffsets) {
            const std::optional<CatalogKey> key = decodeCatalogKey(node, offset);
            if (!key) continue;
            const std::optional<CatalogRecordData> data = decodeCatalogRecord(node, key->dataOffset);
            if (!data) continue;
            if (data->recordType == kFolderRecord && data->id == 0) continue;
            if (data->recordType == kFileRecord && static_cast<std::int32_t>(data->id) <= 0) continue;
            if (catalogRecords.contains(data->id)) continue;  // the first one read wins
            HfsCatalogRecord record = where;
            record.type = data->recordType;
            record.parentID = key->parentID;
            record.CNID = data->id;
            record.name = key->name;
            record.recordOffset = offset;
            if (data->recordType == kFileRecord) {
                record.totalBlocks = data->dataFork.totalBlocks;
                record.logicalSize = static_cast<std::int64_t>(std::min<std::uint64_t>(data->dataFork.logicalSize, INT64_MAX));
                for (const ExtentDescriptor& e : data->dataFork.extents)
                    if (e.startBlock != 0) record.extents.push_back(e);
                if (data->fileType == kHardLinkFileType && data->fileCreator == kHardLinkCreator)
                    record.hardLinkNumber = data->special;
            }
            catalogRecords.emplace(record.CNID, std::move(record));
        }
    }
    findPrivateDataFolder();
    stopRequested = false;
    return true;
}

void HFSP::findPrivateDataFolder() {
    iNodeFiles_.clear();
    std::optional<std::uint32_t> privateFolder;
    for (const auto& [cnid, r] : catalogRecords)
        if (r.isFolder() && r.parentID == kRootFolderId && r.name == kPrivateDataFolderName) privateFolder = cnid;
    if (!privateFolder) return;
    for (const auto& [cnid, r] : catalogRecords)
        if (r.isFile() && r.parentID == *privateFolder)
            if (const auto n = iNodeNumber(r.name)) iNodeFiles_.emplace(*n, cnid);
}

const HfsCatalogRecord* HFSP::findRecord(std::int64_t cnid) const {
    if (cnid <= 0 || cnid > UINT32_MAX) return nullptr;
    const auto found = catalogRecords.find(static_cast<std::uint32_t>(cnid));
    return found == catalogRecords.end() ? nullptr : &found->second;
}

const HfsCatalogRecord& HFSP::dataRecord(const HfsCatalogRecord& record) const {
    if (record.hardLinkNumber == 0) return record;
    const auto found = iNodeFiles_.find(record.hardLinkNumber);
    if (found == iNodeFiles_.end()) return record;
    const HfsCatalogRecord* target = findRecord(found->second);
    return target ? *target : record;
}

// --- links --------------------------------------------------------------------------------

bool HFSP::LinkParentChild() {
    statusLine(std::string{kMaintainingParentChild});
    progressRange(static_cast<std::int64_t>(catalogRecords.size()));
    if (deepMode) {
        if (!catalogRecords.empty()) linkDeep();
    } else {
        linkStandard();
    }
    stopRequested = false;
    return true;
}

// Every folder flat under "ORPHAN_ENTRY" (highest CNID first), each file under the folder
// with the nearest lower CNID. Links hold CNIDs as signed 32-bit values, so records whose
// CNID does not fit (folders with the top bit set) stay unlinked rather than end the
// orphan folder's list.
void HFSP::linkDeep() {
    std::uint32_t largest = 0;
    for (const auto& [cnid, r] : catalogRecords)
        if (cnid < static_cast<std::uint32_t>(INT32_MAX)) largest = cnid;
    if (largest <= 1 || catalogRecords.contains(largest + 1)) return;
    orphanCNID = largest + 1;
    HfsCatalogRecord orphan;
    orphan.type = kFolderRecord;
    orphan.parentID = kRootFolderId;
    orphan.CNID = orphanCNID;
    orphan.name = std::u16string{kOrphanFolderName};
    orphan.nodePosition = -1;
    auto& orphanRecord = catalogRecords.emplace(orphanCNID, std::move(orphan)).first->second;

    HfsCatalogRecord* current = &orphanRecord;
    for (auto& [cnid, r] : catalogRecords) {
        if (cnid == orphanCNID) continue;
        if (cnid >= static_cast<std::uint32_t>(INT32_MAX)) break;
        const auto link = static_cast<std::int32_t>(cnid);
        if (r.isFolder()) {
            // Files met before the first folder stay reachable behind it.
            r.parentID = orphanCNID;
            r.nextSibling = orphanRecord.firstChild;
            orphanRecord.firstChild = link;
            current = &r;
        } else {
            r.nextSibling = current->firstChild;
            current->firstChild = link;
        }
    }
}

// Each record at the front of its parent folder's list, so a folder lists its children in
// descending CNID order. A record whose parent is missing, not a folder or itself stays
// unlinked, and so does a record that is its parent's parent (two folders naming each other
// would make a loop of child lists).
void HFSP::linkStandard() {
    const auto count = static_cast<int>(std::min<std::size_t>(catalogRecords.size(), INT_MAX));
    int i = 0;
    for (auto& [cnid, r] : catalogRecords) {
        if (isStopRequested()) break;
        statusLine(printfText("Maintaining Parent Child for record %d of %d....", i, count));
        progressPosition(static_cast<std::int64_t>(i) + 1);
        ++i;
        if (static_cast<std::int32_t>(r.parentID) <= 0 || r.parentID == cnid) continue;
        if (cnid > static_cast<std::uint32_t>(INT32_MAX)) continue;  // no link can name it
        const auto parent = catalogRecords.find(r.parentID);
        if (parent == catalogRecords.end() || !parent->second.isFolder()) continue;
        HfsCatalogRecord& p = parent->second;
        if (p.parentID == cnid) continue;
        r.nextSibling = p.firstChild;
        p.firstChild = static_cast<std::int32_t>(cnid);
    }
}

// --- tree ---------------------------------------------------------------------------------

bool HFSP::FillTreeControl() {
    std::vector<common::TreeEntry> entries;
    std::int64_t counted = 0;
    for (const auto& [cnid, r] : catalogRecords) {
        if (isStopRequested()) break;
        if (r.parentID == kRootFolderId) {
            entries.push_back({r.name, r.isFolder(), false, cnid});
            statusLine(printfText(r.isFolder() ? "found folder at Node %lld" : "found file at Node %lld",
                                  static_cast<long long>(counted)));
        }
        ++counted;
    }
    if (!entries.empty()) insertEntryItems(entries, rootItem);
    if (counted > 0) expandRootItem();
    return true;
}

}  // namespace dh::filesystems::hfsplus
