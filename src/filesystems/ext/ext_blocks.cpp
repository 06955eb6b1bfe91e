// ext2Class: the block map of an inode, from its extent tree or its block pointers.
#include <algorithm>

#include "filesystems/ext/ext_parser.h"
#include "platform/checked_math.h"

namespace dh::filesystems::ext {

namespace {

// Appends a run, joining it to the last one when it continues it.
void appendRun(std::vector<BlockRun>& runs, const BlockRun& run) {
    // Dropping empty runs keeps every stored run at one block or more, so an extent of length 0
    // cannot come between two runs that would join.
    if (run.count == 0) return;
    if (!runs.empty()) {
        BlockRun& last = runs.back();
        // {logical 0, physical 100, count 8} followed by {8, 108, 4} becomes {0, 100, 12}; with
        // physical 200 instead of 108 it stays a run of its own. Zero runs join on logical
        // position alone, because their physical number is not used.
        if (last.zeros == run.zeros && last.logical + last.count == run.logical &&
            (run.zeros || last.physical + last.count == run.physical)) {
            last.count += run.count;
            return;
        }
    }
    runs.push_back(run);
}

// The runs in logical order; a block claimed twice keeps its first claim.
void orderRuns(std::vector<BlockRun>& runs) {
    // The sort must be stable: of two runs with the same logical start, the one collected first
    // stays in front and so wins below.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const BlockRun& a, const BlockRun& b) { return a.logical < b.logical; });
    std::vector<BlockRun> out;
    out.reserve(runs.size());
    std::uint64_t covered = 0;  // logical blocks below this are taken
    for (BlockRun r : runs) {
        if (r.logical + r.count <= covered) continue;
        // An overlap is cut from the front. With covered at 10, the run {logical 8, physical 50,
        // count 5} loses 2 blocks and becomes {10, 52, 3}, and covered moves to 13.
        if (r.logical < covered) {
            const std::uint64_t skip = covered - r.logical;
            r.logical += skip;
            if (!r.zeros) r.physical += skip;
            r.count -= skip;
        }
        covered = r.logical + r.count;
        // Joining again matters here, since sorting can make neighbours of runs that were
        // collected far apart.
        appendRun(out, r);
    }
    runs = std::move(out);
}

}  // namespace

// On return the runs are sorted and do not overlap, and a gap between them is a hole. False means
// that part of the map was refused or could not be read; the runs found up to then are still
// there, and a caller may use them.
bool ext2Class::CollectBlocks(const Inode& inode, std::uint64_t logicalLimit, std::vector<BlockRun>& runs) const {
    runs.clear();
    if (blockSize == 0 || logicalLimit == 0) return true;
    const std::uint64_t blocks = volumeBlocks();
    std::unordered_set<std::uint64_t> visited;
    bool complete = true;
    if (inode.usesExtents()) {
        const ByteView area{reinterpret_cast<const std::byte*>(inode.blockBytes), kInodeBlockBytes};
        // The root's own depth becomes the expected depth, and from there on each level has to
        // match its parent.
        const ExtentHeader h = decodeExtentHeader(area);
        // Any other header gives no blocks.
        if (h.magic == kExtentMagic && h.entries != 0)
            complete = collectExtents(area, h.depth, logicalLimit, runs, visited, blocks);
    } else {
        complete = CollectBlockPointers(inode.block, logicalLimit, runs);
    }
    orderRuns(runs);
    return complete;
}

bool ext2Class::collectExtents(ByteView node, std::uint16_t expectedDepth, std::uint64_t logicalLimit,
                               std::vector<BlockRun>& runs, std::unordered_set<std::uint64_t>& visited,
                               std::uint64_t volumeBlocks) const {
    const ExtentHeader h = decodeExtentHeader(node);
    // A node must state a depth exactly one below its parent's, so a root of depth 2 takes only
    // children of depth 1 and these only leaves. This also ends the recursion.
    if (h.magic != kExtentMagic || h.depth != expectedDepth || h.depth > kMaxExtentDepth) return false;
    // The entry count on disk is capped by what the node can hold: (60 - 12) / 12 = 4 in the
    // inode, 340 in a 4096-byte block.
    const std::size_t fitting = (node.size() - kExtentHeaderSize) / kExtentEntrySize;
    const std::size_t entries = std::min<std::size_t>(h.entries, fitting);
    bool complete = true;
    for (std::size_t i = 0; i < entries; ++i) {
        const ByteView entry = node.subspan(kExtentHeaderSize + i * kExtentEntrySize, kExtentEntrySize);
        if (h.depth == 0) {
            const Extent e = decodeExtent(entry);
            if (e.logical >= logicalLimit) continue;
            // A file cannot have more pieces than the volume has blocks.
            if (runs.size() >= volumeBlocks) return false;
            // An extent of 10 blocks at logical 8 with a limit of 12 gives only 4 blocks.
            const std::uint64_t count = std::min<std::uint64_t>(e.length, logicalLimit - e.logical);
            appendRun(runs, {.logical = e.logical, .physical = e.start, .count = count, .zeros = e.uninitialized});
            continue;
        }
        const ExtentIndex index = decodeExtentIndex(entry);
        if (index.logical >= logicalLimit) continue;
        // A tree block met twice (a damaged or hostile tree) is not read again.
        if (index.child >= volumeBlocks || !visited.insert(index.child).second) {
            complete = false;
            continue;
        }
        Bytes child(blockSize, std::byte{0});
        if (!readBlocks(index.child, child).hasValue()) {
            complete = false;
            continue;
        }
        // The depth is at least 1 here, so the subtraction cannot wrap. A failed subtree only
        // clears the result; its siblings are still read.
        if (!collectExtents(child, static_cast<std::uint16_t>(h.depth - 1), logicalLimit, runs, visited, volumeBlocks))
            complete = false;
    }
    return complete;
}

// Appends to the runs without clearing or sorting them; CollectBlocks does both around this call.
bool ext2Class::CollectBlockPointers(const std::uint32_t (&block)[kInodeBlockWords], std::uint64_t logicalLimit,
                                     std::vector<BlockRun>& runs) const {
    if (blockSize == 0) return false;
    const std::uint64_t blocks = volumeBlocks();
    const std::uint64_t perBlock = blockSize / 4;
    // A zero pointer is a hole: its blocks read as zeros and later blocks keep their places.
    for (std::uint64_t i = 0; i < 12 && i < logicalLimit; ++i)
        if (block[i] != 0) appendRun(runs, {.logical = i, .physical = block[i], .count = 1});
    std::unordered_set<std::uint64_t> visited;
    bool complete = true;
    // With 4096-byte blocks a pointer block holds 1024 pointers: the single indirect tree starts
    // at logical block 12, the double at 1036 and the triple at 1049612. The start moves on even
    // when a tree's pointer is zero.
    std::uint64_t first = 12;
    std::uint64_t span = perBlock;
    for (int level = 1; level <= 3; ++level) {
        if (block[11 + level] != 0 &&
            !collectIndirect(block[11 + level], level, first, logicalLimit, runs, visited, blocks))
            complete = false;
        first += span;
        span *= perBlock;
    }
    return complete;
}

bool ext2Class::collectIndirect(std::uint64_t block, int level, std::uint64_t firstLogical, std::uint64_t logicalLimit,
                                std::vector<BlockRun>& runs, std::unordered_set<std::uint64_t>& visited,
                                std::uint64_t volumeBlocks) const {
    // Nothing from the limit on is wanted, so this counts as success and the block is neither read
    // nor marked as visited.
    if (firstLogical >= logicalLimit) return true;
    // Pointer blocks form a tree: one met twice is a damaged or hostile map.
    if (block >= volumeBlocks || !visited.insert(block).second) return false;
    Bytes pointers(blockSize, std::byte{0});
    if (!readBlocks(block, pointers).hasValue()) return false;
    const std::uint64_t perBlock = blockSize / 4;
    std::uint64_t span = 1;
    // One pointer at this level covers perBlock^(level - 1) blocks. At level 2 with 1024 pointers,
    // entry 3 of the tree that starts at 1036 begins at 1036 + 3 * 1024 = 4108.
    for (int l = 1; l < level; ++l) span *= perBlock;
    platform::ByteReader r{pointers};
    bool complete = true;
    for (std::uint64_t j = 0; j < perBlock; ++j) {
        const std::uint64_t logical = firstLogical + j * span;
        if (logical >= logicalLimit) break;
        const std::uint32_t p = r.u32le(j * 4);
        if (p == 0) continue;
        if (level == 1) {
            if (runs.size() >= volumeBlocks) return false;
            appendRun(runs, {.logical = logical, .physical = p, .count = 1});
        } else if (!collectIndirect(p, level - 1, logical, logicalLimit, runs, visited, volumeBlocks)) {
            complete = false;
        }
    }
    return complete;
}

}  // namespace dh::filesystems::ext
