// ext2Class: the scan from the superblock to the tree's first level.
#include "filesystems/ext/ext_parser.h"

#include <algorithm>

#include "filesystems/common/list_texts.h"
#include "platform/checked_math.h"

namespace dh::filesystems::ext {

using common::printfText;

ext2Class::ext2Class(storage::SharedState& app) : ParserFrame{app} {}
ext2Class::~ext2Class() = default;

// --- bounds ------------------------------------------------------------------------------------

std::uint64_t ext2Class::readableBytes() const {
    // Stays empty unless both the sector count and a reader are known; then only the volume size
    // bounds the result, and without that either it is UINT64_MAX, which means no bound.
    std::optional<std::uint64_t> image;
    const std::uint64_t sectors = sharedState().totalSectors;
    if (sectors != 0 && reader) {
        // A product that overflows becomes UINT64_MAX, so a huge sector count lifts this bound
        // instead of wrapping to a small one.
        const std::uint64_t imageBytes = platform::mulChecked(sectors, storage::kSectorSize).value_or(UINT64_MAX);
        const auto base = static_cast<std::uint64_t>(std::max<std::int64_t>(0, reader->baseOffset));
        // A volume that starts at or behind the image's end has 0 readable bytes.
        image = imageBytes > base ? imageBytes - base : 0;
    }
    // The size text counts whole MiB, so the volume may reach up to 1 MiB beyond it.
    const std::uint64_t volume =
        volumeBytes != 0 ? platform::addChecked(volumeBytes, std::uint64_t{1} << 20).value_or(UINT64_MAX) : UINT64_MAX;
    return image ? std::min(*image, volume) : volume;
}

// Counts whole blocks only. Without a block size the answer is 0, which makes the tree walks
// refuse every block number.
std::uint64_t ext2Class::volumeBlocks() const {
    return blockSize != 0 ? readableBytes() / blockSize : 0;
}

// The length comes from the buffer, not from the block size: the call starts at the block and may
// read a whole table or less than one block.
platform::Result<void> ext2Class::readBlocks(std::uint64_t block, std::span<std::byte> out) const {
    const std::optional<std::uint64_t> at = platform::mulChecked(block, blockSize);
    // A wrapped product would read from a wrong, low offset, so it is an error instead.
    if (!at) return platform::Error::io("ext block number out of range");
    return readVolumeAt(*at, out);
}

// --- superblock and group descriptors ----------------------------------------------------------

bool ext2Class::FindSuperblock() {
    superblockCopy.assign(kSuperblockSize, std::byte{0});
    // A volume size of 0 leaves no candidates: the buffer stays zeroed and the result is false.
    const std::uint64_t limit = std::min(volumeBytes, readableBytes());
    // The candidates are read in large pieces and tested in memory; where a piece cannot be
    // read whole, each candidate in it is read alone.
    Bytes piece;
    std::uint64_t pieceStart = 0;
    bool pieceRead = false;
    bool lastHadMagic = false;
    // The primary superblock lies at byte 1024 of the volume. Going on in steps of 512 also meets
    // the backup copies, so a volume with a damaged primary can still be found; superblockOffset
    // then names the copy.
    for (std::uint64_t o = 1024, tried = 0; o + 512 < limit; o += 512, ++tried) {
        // The stop request is looked at once in 256 candidates, which is every 128 KiB, and is
        // cleared so that it ends this stage only.
        if (tried % 256 == 0 && isStopRequested()) {
            stopRequested = false;
            break;
        }
        // The new piece starts at the candidate itself, so no candidate is ever split between two
        // pieces.
        if (piece.empty() || o + kSuperblockSize > pieceStart + piece.size()) {
            const std::uint64_t behind = readableBytes() > o ? readableBytes() - o : 0;
            // The lower bound leaves room for one whole candidate near the volume's end; such a
            // read may fail and is then tried again alone. The clamp needs kReadPieceBytes to be
            // at least kSuperblockSize.
            piece.assign(std::clamp<std::uint64_t>(behind, kSuperblockSize, kReadPieceBytes), std::byte{0});
            pieceStart = o;
            pieceRead = readVolumeAt(o, piece).hasValue();
        }
        if (pieceRead) {
            std::copy_n(piece.begin() + static_cast<std::ptrdiff_t>(o - pieceStart), kSuperblockSize,
                        superblockCopy.begin());
        } else if (!readVolumeAt(o, superblockCopy).hasValue()) {
            // Without this, what the failed read left in the buffer could pass for a superblock.
            std::fill(superblockCopy.begin(), superblockCopy.end(), std::byte{0});
        }
        const Superblock s = decodeSuperblock(superblockCopy);
        lastHadMagic = s.hasMagic();
        // The two magic bytes also turn up by chance in other data, so a usable block size is
        // required before the scan ends.
        if (lastHadMagic && s.blockSize() != 0 && s.blockSize() <= kMaxBlockSize) {
            superblockOffset = o;
            break;
        }
    }
    // Decodes the last candidate tried, accepted or not, so after a failed scan the fields
    // describe that one. ReadGroupDescriptors checks them before they are used.
    superblock = decodeSuperblock(superblockCopy);
    blockSize = superblock.blockSize();
    inodesPerGroup = superblock.inodesPerGroup;
    inodeSize = superblock.inodeSize;
    inodeCount = superblock.inodesCount;
    groupCount = superblock.groupCount();
    filetypeFlag = superblock.hasFiletype();
    return lastHadMagic;
}

bool ext2Class::ReadGroupDescriptors() {
    // Without these nothing on the volume can be found; the group bitmaps of one block each
    // bound the inodes and blocks of a group.
    const std::uint64_t bitmapBits = blockSize * kBitsPerBitmapByte;
    // Besides plausibility, these tests keep zeros out of the later divisions by the block size,
    // the inode size and the inodes per group. The later stages divide without testing again, so
    // they have to run after this one succeeded.
    if (blockSize == 0 || blockSize > kMaxBlockSize || inodesPerGroup == 0 || inodesPerGroup > bitmapBits ||
        superblock.blocksPerGroup == 0 || superblock.blocksPerGroup > bitmapBits || inodeSize < kMinInodeSize ||
        inodeSize > blockSize || groupCount == 0)
        return false;
    // The inodes the scan takes: those of s_inodes_count that the groups hold and whose
    // tables fit on the volume.
    const std::uint64_t groupInodes = platform::mulChecked(groupCount, inodesPerGroup).value_or(UINT64_MAX);
    const std::uint64_t fitting = readableBytes() / inodeSize;
    // The cast loses nothing, since the minimum is never above the 32-bit s_inodes_count. From
    // here on inodeCount is the limit for every inode number met on the volume.
    inodeCount = static_cast<std::uint32_t>(std::min<std::uint64_t>({superblock.inodesCount, groupInodes, fitting}));
    // Groups past the last inode need no descriptor.
    groupCount = std::min<std::uint64_t>(groupCount, (std::uint64_t{inodeCount} + inodesPerGroup - 1) / inodesPerGroup);
    if (groupCount == 0) return false;

    // The superblock at byte 1024 is in block 1 with 1024-byte blocks and in block 0 with larger
    // ones; the table starts in the block after it in both cases.
    const std::uint64_t superblockBlock = superblockOffset / blockSize;
    std::uint64_t bytes = groupCount * superblock.descriptorSize();
    // 40 descriptors of 32 bytes are 1280 bytes, which become 1536, so that the read covers whole
    // sectors.
    if (bytes % blockSize != 0) bytes = (bytes / 512 + 1) * 512;
    // Has to come before the allocation, which is sized from numbers on the disk.
    if (bytes > readableBytes()) return false;
    groupDescriptors.assign(bytes, std::byte{0});
    if (!superblock.hasMetaBg()) return readBlocks(superblockBlock + 1, groupDescriptors).hasValue();
    // With meta_bg each block of descriptors lives in the first group of its meta group.
    for (std::uint64_t i = 0; i * blockSize < bytes; ++i) {
        const std::span<std::byte> piece =
            std::span{groupDescriptors}.subspan(i * blockSize, std::min<std::uint64_t>(blockSize, bytes - i * blockSize));
        // One unreadable piece fails the whole table, since the groups it describes would
        // otherwise appear with zeroed descriptors.
        if (!readBlocks(superblock.descriptorBlock(i, superblockBlock), piece).hasValue()) return false;
    }
    return true;
}

// --- inode tables --------------------------------------------------------------------------------

bool ext2Class::ParseGroups() {
    progressRange(static_cast<std::int64_t>(groupCount));
    records.clear();
    groupFirstRecord_.clear();
    directories_.clear();
    // At the top of each pass inodeBase equals g * inodesPerGroup. Every path that goes on to the
    // next group must add inodesPerGroup exactly once, here or in ReadInodeTable; otherwise all
    // later inodes get wrong numbers.
    inodeBase = 0;
    for (std::uint64_t g = 0; g < groupCount; ++g) {
        if (inodeBase >= inodeCount) break;
        if (isStopRequested()) {
            stopRequested = false;
            break;
        }
        statusLine(printfText("parsing group %d  of %d ", static_cast<int>(g + 1), static_cast<int>(groupCount)));
        progressPosition(static_cast<std::int64_t>(g + 1));
        const std::optional<GroupDescriptor> d =
            decodeGroupDescriptor(groupDescriptors, g, superblock.descriptorSize());
        // Pushed before any group can be skipped, so that entry g belongs to group g. The -1 means
        // no records, and ReadInodeTable replaces it once the table was read.
        groupFirstRecord_.push_back(-1);
        if (!d) {
            inodeBase += inodesPerGroup;
            continue;
        }
        // A group whose inode table was never set up holds whatever lay there before the
        // volume was made: its inodes are not this file system's.
        const bool uninitialized = superblock.hasGroupChecksums() && (d->flags & kGroupInodeUninit) != 0;
        if (uninitialized) {
            inodeBase += inodesPerGroup;
            continue;
        }
        ReadInodeTable(g, d->inodeTable);
    }
    return true;
}

void ext2Class::ReadInodeTable(std::uint64_t group, std::uint64_t tableBlock) {
    const std::uint64_t first = inodeBase;
    // Advanced ahead of all the returns below, so that a failed table does not shift the numbers
    // of the next group.
    inodeBase += inodesPerGroup;
    if (first >= inodeCount || group >= groupFirstRecord_.size()) return;
    // The last group may be cut short: with 10000 inodes and 8192 per group, the second one gives
    // 1808.
    const std::uint64_t count = std::min<std::uint64_t>(inodesPerGroup, inodeCount - first);
    const std::optional<std::uint64_t> tableAt = platform::mulChecked(tableBlock, blockSize);
    if (!tableAt) return;

    const std::size_t recordStart = records.size();
    // At least one inode per piece, or the loop below would not advance.
    const std::size_t perPiece = std::max<std::size_t>(1, kReadPieceBytes / inodeSize);
    Bytes piece;
    for (std::uint64_t i = 0; i < count; i += perPiece) {
        const std::uint64_t n = std::min<std::uint64_t>(perPiece, count - i);
        piece.assign(n * inodeSize, std::byte{0});
        // Earlier pieces of this table have already added records and directories, so both are
        // taken back. Directories are collected in rising inode order, so this group's are all at
        // the end of the list.
        if (!readVolumeAt(*tableAt + i * inodeSize, piece).hasValue()) {
            // The group contributes no records; the inode base still counts its inodes.
            records.resize(recordStart);
            while (!directories_.empty() && directories_.back().inodeIndex >= first) directories_.pop_back();
            return;
        }
        for (std::uint64_t k = 0; k < n; ++k) {
            const ByteView slot{piece.data() + k * inodeSize, inodeSize};
            // In the test below, block[0] serves both kinds of map: it is the first block pointer,
            // or the extent header's first word, which its magic makes nonzero. Inline data is
            // left out because i_block then holds content instead of a map.
            const Inode inode = decodeInode(slot);
            // Every slot gets a record, used or not, because recordAt finds an inode by its
            // distance from the group's first record.
            records.push_back({.size = inode.size, .nameIndex = kUnnamed, .mode = inode.mode});
            // Directories are walked later; an inode no entry links to any more (links count
            // 0) is a removed directory, whose stale entries would rename live files.
            if (inode.isDirectory() && inode.block[0] != 0 && inode.linksCount != 0 &&
                (inode.flags & kInodeFlagInlineData) == 0)
                directories_.push_back({static_cast<std::uint32_t>(first + i + k), inode});
        }
    }
    // Set only after the whole table was read, so recordAt cannot reach a group that was read in
    // part.
    groupFirstRecord_[group] = static_cast<std::int64_t>(recordStart);
}

// Takes an index from 0, not an inode number. With 8192 inodes per group, index 8195 is the fourth
// inode of group 1; if group 0 was skipped, group 1 starts at record 0 and the result is
// records[3]. The pointer holds only until the records change.
ext2Class::ScanInode* ext2Class::recordAt(std::uint64_t inodeIndex) {
    if (inodesPerGroup == 0 || inodeIndex >= inodeCount) return nullptr;
    const std::uint64_t group = inodeIndex / inodesPerGroup;
    if (group >= groupFirstRecord_.size() || groupFirstRecord_[group] < 0) return nullptr;
    const std::uint64_t at = static_cast<std::uint64_t>(groupFirstRecord_[group]) + inodeIndex % inodesPerGroup;
    return at < records.size() ? &records[at] : nullptr;
}

// --- directories ---------------------------------------------------------------------------------

void ext2Class::nameRecord(std::uint32_t inodeNumber, std::string name, std::int64_t parent) {
    // Inode numbers start at 1, indices at 0. A number of 0 would wrap to the largest index, which
    // recordAt refuses.
    ScanInode* r = recordAt(inodeNumber - 1);
    if (!r) return;
    // A name met twice for one inode (hard links) leaves the last one read.
    if (r->nameIndex == kUnnamed) {
        // The index is taken before the push and so names the new element. Each named inode has
        // its own element in scanNames, which BuildInodeMap relies on when it moves the names out.
        r->nameIndex = static_cast<std::uint32_t>(scanNames.size());
        scanNames.push_back({std::move(name), parent});
    } else {
        scanNames[r->nameIndex] = {std::move(name), parent};
    }
}

void ext2Class::walkDirectoryBlock(ByteView block, std::int64_t currentDirectory) {
    // An inode number of 0 marks an unused entry: it gives no name, but the walk steps over it.
    const auto valid = [&](std::uint32_t inode) { return inode != 0 && inode <= inodeCount; };
    std::uint64_t q = 0;
    while (q < block.size()) {
        const DirectoryEntry e = decodeDirectoryEntry(block.subspan(q), filetypeFlag);
        // Fewer than 8 bytes are left, too few for an entry's header.
        if (!e.complete) break;
        if (filetypeFlag && valid(e.inode)) {
            // The entry's file type replaces the whole mode.
            if (ScanInode* r = recordAt(e.inode - 1)) {
                // Other types, such as symbolic links, leave the mode from the inode table in
                // place. The entries "." and ".." come through here too.
                if (e.fileType == kFileTypeDirectory) r->mode = kModeDirectory;
                else if (e.fileType == kFileTypeRegular) r->mode = kModeRegular;
            }
        }
        // Without file types the step is rec_len itself, so a 0 would keep the walk on the same
        // entry forever.
        if (e.nameLen == 0 || e.recLen == 0) break;
        if (!filetypeFlag && e.nameLen > 1024) break;
        // A number beyond the inode count suggests that this is not directory data, so the rest of
        // the block is given up.
        if (filetypeFlag && e.inode > inodeCount) break;
        // A name reaching past the block's end is not this block's.
        if (8 + std::uint64_t{e.nameLen} > block.size() - q) break;
        const auto* text = reinterpret_cast<const char*>(block.data() + q + 8);
        // The name is copied, since the caller reuses the block's buffer for the next block.
        std::string name{text, e.nameLen};
        if (name == ".") {
            // The root directory's own record: the folder "." under "ROOT".
            if (e.inode == kRootKey && firstEntry_) {
                // Done once per scan, as ParseDirectories sets the flag. The "." of any other
                // directory gives no name.
                firstEntry_ = false;
                nameRecord(e.inode, std::move(name), kRootKey);
            }
        } else if (name != ".." && valid(e.inode)) {
            nameRecord(e.inode, std::move(name), currentDirectory);
        }
        // The step is never 0: rec_len 0 has ended the walk above, and with file types the
        // shortest step is 12, for a name of 1 to 4 bytes.
        q += directoryEntryStep(e, filetypeFlag);
    }
}

bool ext2Class::ParseDirectories() {
    const auto n = static_cast<std::int64_t>(records.size());
    progressRange(n);
    firstEntry_ = true;
    Bytes piece;
    // What a sound volume's directories hold together at most: every block once. A directory
    // block met again (a damaged or hostile map) is not walked again.
    std::uint64_t blocksLeft = volumeBlocks();
    std::unordered_set<std::uint64_t> walked;
    // No group has this number, so the first directory reports its progress too.
    std::uint64_t lastGroup = UINT64_MAX;
    for (const DirectoryInode& d : directories_) {
        if (isStopRequested()) {
            stopRequested = false;
            break;
        }
        const std::uint64_t group = d.inodeIndex / inodesPerGroup;
        if (group != lastGroup) {
            lastGroup = group;
            const std::int64_t k = static_cast<std::int64_t>(group * inodesPerGroup);
            statusLine(printfText("parsing inode entry %d  of %d ", static_cast<int>(k + 1), static_cast<int>(n)));
            progressPosition(k + 1);
        }
        if (blocksLeft == 0) break;
        // Rounds up without a sum that could overflow: 5000 bytes in 4096-byte blocks take 2.
        const std::uint64_t sizeBlocks = d.inode.size / blockSize + (d.inode.size % blockSize != 0 ? 1 : 0);
        std::vector<BlockRun> runs;
        // The result is not looked at, because a map that is complete only in part still gives the
        // names in the blocks it has.
        CollectBlocks(d.inode, std::min(sizeBlocks, blocksLeft), runs);
        // The root directory's entries hang under "ROOT"; any other directory's under its own
        // record, whatever its blocks say of themselves.
        const std::int64_t current = d.inodeIndex == kRootKey - 1 ? kRootKey : static_cast<std::int64_t>(d.inodeIndex);
        for (const BlockRun& run : runs) {
            // Uninitialized extents read as zeros and hold no entries.
            if (run.zeros) continue;
            for (std::uint64_t b = 0; b < run.count && blocksLeft > 0; ++b) {
                const std::uint64_t physical = run.physical + b;
                // Counted before the repeat test, so that maps naming the same blocks over and
                // over also use up the allowance and the walk ends.
                --blocksLeft;
                // The set spans all directories: a block that two of them claim gives its names to
                // the one walked first.
                if (!walked.insert(physical).second) continue;
                piece.assign(blockSize, std::byte{0});
                if (!readBlocks(physical, piece).hasValue()) continue;  // an unreadable block is skipped
                walkDirectoryBlock(piece, current);
            }
        }
    }
    statusLine(printfText("parsed inode entry %d  of %d ", static_cast<int>(n), static_cast<int>(n)));
    progressPosition(n);
    // Each element holds a whole decoded inode. clear() alone would keep that memory, hence the
    // request to shrink.
    directories_.clear();
    directories_.shrink_to_fit();
    // Tells whether any inode was read at all, not whether a name was found.
    return n != 0;
}

// --- map, links and tree -----------------------------------------------------------------------

bool ext2Class::BuildInodeMap() {
    statusLine("clearing vector....");
    for (std::uint64_t g = 0; g < groupFirstRecord_.size(); ++g) {
        if (groupFirstRecord_[g] < 0) continue;
        const std::optional<GroupDescriptor> d =
            decodeGroupDescriptor(groupDescriptors, g, superblock.descriptorSize());
        const auto start = static_cast<std::uint64_t>(groupFirstRecord_[g]);
        // The second bound is for the last group, which may hold fewer than inodesPerGroup
        // records.
        for (std::uint64_t i = 0; i < inodesPerGroup && start + i < records.size(); ++i) {
            const ScanInode& s = records[start + i];
            // No directory entry led to this inode, so it has no name or place in the tree and is
            // left out.
            if (s.nameIndex == kUnnamed) continue;
            // The reverse of the lookup in recordAt: group and place in the group give the index
            // back.
            const std::uint64_t index = g * inodesPerGroup + i;
            ExtInodeRecord r;
            // Moving is possible because no other record uses this element; only its parent is
            // still read afterwards.
            r.name = std::move(scanNames[s.nameIndex].name);
            r.inodeIndex = static_cast<std::uint32_t>(index);
            r.parent = scanNames[s.nameIndex].parent;
            r.mode = s.mode;
            r.size = s.size;
            r.inodeTableBlock = d ? d->inodeTable : 0;
            r.indexInGroup = static_cast<std::uint32_t>(i);
            inodeMap.emplace(static_cast<std::int64_t>(index), std::move(r));
        }
    }
    // The top node is not read from the disk. It has to be in the map before LinkParentChild runs,
    // which looks it up as the parent of the root directory's entries.
    ExtInodeRecord root;
    root.name = std::string{kRootName};
    root.inodeIndex = static_cast<std::uint32_t>(kRootKey);
    root.mode = kModeDirectory;
    inodeMap.emplace(kRootKey, std::move(root));
    // From here on recordAt finds nothing, so names can no longer be added; the map has taken
    // over.
    records.clear();
    records.shrink_to_fit();
    scanNames.clear();
    scanNames.shrink_to_fit();
    return true;
}

bool ext2Class::LinkParentChild() {
    statusLine("Maintaining Parent Child....");
    const auto total = static_cast<std::int64_t>(inodeMap.size());
    progressRange(total);
    std::int64_t c = 0;
    for (auto& [key, record] : inodeMap) {
        // A stop leaves the remaining records in the map but without a place under their parents.
        if (isStopRequested()) break;
        statusLine(printfText("Maintaining Parent Child for record %d of %d....", static_cast<int>(c),
                              static_cast<int>(total)));
        progressPosition(c + 1);
        ++c;
        if (record.parent <= 0) continue;
        const auto p = inodeMap.find(record.parent);
        // A record that is its own parent would become its own child and close a loop. The root
        // directory's "." record passes, since its index is one below that of the top node.
        if (p == inodeMap.end() || p->second.inodeIndex == record.inodeIndex) continue;
        // Each child is put in front of the chain, so children met as A, B, C end up as C, B, A.
        // The old first child has to be saved here before the next line replaces it.
        record.nextSibling = p->second.firstChild;
        p->second.firstChild = key;
    }
    return true;
}

// Fills the top node and its direct children only; deeper levels are not touched here.
void ext2Class::FillTreeControl() {
    statusLine("filling root entries in  tree....");
    const auto root = inodeMap.find(kRootKey);
    if (root == inodeMap.end() || !treeControl) return;
    withTree([&](controls::CXHtmlTree& tree) {
        const int folder = icons().GetFolderIconIndex();
        rootItem = tree.InsertItem(nameToUtf16(root->second.name.value_or("")), folder, folder, controls::kTreeTop);
        tree.setItemData(rootItem, static_cast<std::uint64_t>(kRootKey));
    });
    if (rootItem == controls::kNoItem) return;

    std::vector<std::u16string> names;
    std::vector<common::TreeEntry> entries;
    std::vector<std::int64_t> keys;
    std::size_t steps = 0;
    // The step count limits the walk to the number of records, so a chain that loops still ends.
    for (std::int64_t link = root->second.firstChild; link > 0 && steps < inodeMap.size(); ++steps) {
        const ExtInodeRecord* c = recordOf(link);
        if (!c) break;
        // Records that are neither folder nor file are not shown, but the walk goes on through
        // them to their siblings.
        if (c->name && (c->isFolder() || c->isFile())) {
            names.push_back(nameToUtf16(*c->name));
            keys.push_back(link);
        }
        link = c->nextSibling;
    }
    entries.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Cannot be null: the loop above found each of these keys, and the map has not changed
        // since.
        const ExtInodeRecord& c = *recordOf(keys[i]);
        entries.push_back({.name = names[i], .isFolder = c.isFolder(), .isDeleted = false,
                           .key = static_cast<std::uint64_t>(keys[i])});
    }
    insertEntryItems(entries, rootItem);
    expandRootItem();
}

const ExtInodeRecord* ext2Class::recordOf(std::int64_t key) const {
    const auto it = inodeMap.find(key);
    return it == inodeMap.end() ? nullptr : &it->second;
}

// --- names -----------------------------------------------------------------------------------------

std::u16string nameToUtf16(std::string_view name) {
    std::u16string out;
    // Enough for any name: sequences of 1 to 3 bytes give one unit and those of 4 bytes give two.
    out.reserve(name.size());
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(name[i]); };
    for (std::size_t i = 0; i < name.size();) {
        const std::uint8_t b = byte(i);
        std::size_t length = 0;
        std::uint32_t cp = 0, min = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // The lead byte sets the length, its own payload bits and the smallest code point allowed
        // for that length. A stray continuation byte matches none of the cases and keeps length 0,
        // which fails below.
        if ((b & 0xE0) == 0xC0) length = 2, cp = b & 0x1F, min = 0x80;
        else if ((b & 0xF0) == 0xE0) length = 3, cp = b & 0x0F, min = 0x800;
        else if ((b & 0xF8) == 0xF0) length = 4, cp = b & 0x07, min = 0x10000;
        // The length test comes before the loop, so a sequence cut off by the name's end is
        // refused without reading past it.
        bool ok = length != 0 && i + length <= name.size();
        for (std::size_t k = 1; ok && k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) ok = false;
            else cp = cp << 6 | (byte(i + k) & 0x3F);
        }
        // The minimum refuses overlong forms: C0 AF would decode to 0x2F, below 0x80. Surrogate
        // values are not characters and would give broken UTF-16.
        ok = ok && cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (!ok) {
            out.push_back(b);  // a byte of a single-byte code page: shown as itself
            // Only one byte is consumed, so a valid sequence right behind a bad byte is still
            // decoded. A lone E9 becomes U+00E9.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give D83D and its lower ten bits
            // 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return out;
}

}  // namespace dh::filesystems::ext
