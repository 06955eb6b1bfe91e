// ntfs: boot sector, MFT location, collection of the records, their parsing and the tree.
#include "filesystems/ntfs/ntfs_parser.h"

#include <algorithm>
#include <climits>

#include "filesystems/common/list_texts.h"
#include "platform/checked_math.h"

namespace dh::filesystems::ntfs {
namespace nl = ::dh::filesystems::ntfs;

using common::printfText;

// Rebuilds the folder tree of an NTFS volume from its MFT. ReadBootSector must run first, as
// LocateMft decodes the sector it stored; LocateMft finds the MFT's runs, CollectMftRecords turns
// them into one entry per record slot, and BuildMftTree parses the records, links them and fills
// the tree view. The steps share the entries list, in which parent, first child and next sibling
// are indexes into the list itself and 0 stands for none. Offsets and counts come from the disk,
// so they are checked against the volume or image size, and chain walks have step limits.
ntfs::ntfs(storage::SharedState& app) : ParserFrame{app, common::FrameRules{}} {}

ntfs::~ntfs() = default;

// --- reading ------------------------------------------------------------------------------------

std::optional<std::uint64_t> ntfs::imageBytesBehindBase() const {
    // No value means that the image size is unknown, while 0 means that the base lies at or behind
    // the image's end. volumeLimitBytes treats the two differently.
    const std::uint64_t sectors = sharedState().totalSectors;
    if (sectors == 0 || !reader) return std::nullopt;
    // A product too large for 64 bits becomes the largest value, so an absurd sector count acts as
    // no limit instead of wrapping to a small one.
    const std::uint64_t imageBytes = platform::mulChecked(sectors, storage::kSectorSize).value_or(UINT64_MAX);
    const auto base = static_cast<std::uint64_t>(std::max<std::int64_t>(0, reader->baseOffset));
    return imageBytes > base ? imageBytes - base : 0;
}

// Takes the smaller of the size the volume states and what the image holds behind the base, and
// whichever is known when the other is not. A volume that claims 8 GiB in an image with 2 GiB left
// is limited to 2 GiB.
std::uint64_t ntfs::volumeLimitBytes() const {
    const std::optional<std::uint64_t> image = imageBytesBehindBase();
    if (!image) return volumeBytes;
    return volumeBytes != 0 ? std::min(volumeBytes, *image) : *image;
}

// A volume offset the reader can be positioned at: the seek adds the base offset to a
// signed 64-bit position.
bool ntfs::isSeekable(std::int64_t volumeOffset) const {
    if (volumeOffset < 0 || !reader) return false;
    std::int64_t sum = 0;
    // The builtin returns true on overflow, hence the negation. The sum is tested as well, because
    // a negative base offset could lead to a position before the start.
    return !__builtin_add_overflow(volumeOffset, reader->baseOffset, &sum) && sum >= 0;
}

// Reads the record at the offset. False when the reader cannot be positioned there; a read
// that fails gives zeros (a record without attributes).
bool ntfs::readRecordAt(std::uint64_t volumeOffset, std::span<std::byte, kRecordSize> out) const {
    std::fill(out.begin(), out.end(), std::byte{0});
    // The upper bound must be tested before the cast, as a larger unsigned value would turn into a
    // negative offset.
    if (volumeOffset > static_cast<std::uint64_t>(INT64_MAX) ||
        !isSeekable(static_cast<std::int64_t>(volumeOffset)))
        return false;
    // Wipes whatever a failed read left behind, so that half a record is not parsed as a whole
    // one.
    if (!readVolumeAt(volumeOffset, out)) std::fill(out.begin(), out.end(), std::byte{0});
    return true;
}

// The header is decoded from the bytes as stored because ApplyFixup needs its array offset; the
// attributes are then walked on the repaired copy. When the offset cannot be reached, the result
// is an empty record without attributes, and callers see no runs rather than an error.
ntfs::LoadedRecord ntfs::loadRecordAt(std::uint64_t volumeOffset) const {
    LoadedRecord loaded;
    RecordBytes stored{};
    if (!readRecordAt(volumeOffset, stored)) return loaded;
    loaded.header = decodeRecordHeader(stored);
    loaded.header.diskOffset = volumeOffset;
    nl::ApplyFixup(loaded.fixed, stored, loaded.header);
    loaded.attributes = WalkAttributes(loaded.fixed, loaded.header.firstAttributeOffset);
    loaded.dataInAttributeList = dataIsInAttributeList(loaded.attributes);
    return loaded;
}

std::vector<DataRun> ntfs::runsOfRecord(std::uint64_t recordOffset, std::uint32_t type,
                                        std::uint32_t* totalOut) const {
    const LoadedRecord r = loadRecordAt(recordOffset);
    // The qualifier picks the free function; the bare name would find this class's own
    // GetDataRuns, which takes other arguments.
    DecodedRuns decoded = nl::GetDataRuns(r.fixed, r.attributes, type);
    // The total is written only after a match, so without one the caller's variable keeps its
    // previous value.
    if (decoded.matched && totalOut) *totalOut = decoded.totalClusters;
    // A member of a local object is not moved on return by itself; the explicit move saves a copy
    // of the list.
    return std::move(decoded.runs);
}

// --- boot sector and MFT location ---------------------------------------------------------------

bool ntfs::ReadBootSector() {
    bootSector.fill(std::byte{0});
    // A failed read leaves an all-zero sector, which lacks the signature and so leads to the size
    // from volumeBytesFromEntry below.
    if (!readVolumeAt(0, bootSector)) bootSector.fill(std::byte{0});
    const BootSector boot = decodeBootSector(bootSector);
    if (boot.hasNtfsSignature) {
        // A count too large for 64 bits of bytes says nothing real; what the image holds
        // bounds every use of the size.
        volumeBytes = platform::mulChecked(boot.totalSectors, kSectorSize).value_or(UINT64_MAX);
        // A signature with a sector count of 0 is reported as failure, since the volume would have
        // no extent to work on.
        return volumeBytes != 0;
    }
    volumeBytes = volumeBytesFromEntry();
    return volumeBytes != 0;
}

// Works on the sector kept by ReadBootSector and does not read it again. Without the signature the
// cluster number cannot be relied on, so the volume is searched instead.
bool ntfs::LocateMft() {
    const BootSector boot = decodeBootSector(bootSector);
    clusterSize = clusterSizeOf(boot);
    if (!boot.hasNtfsSignature) return searchVolume(SearchKind::Fallback, 0);

    // Says that the run list is settled, even if it turns out empty below. CollectMftRecords does
    // nothing without it, and BuildMftTree skips its parsing loop.
    mftRunsKnown = 1;
    // Cluster 786432 with 4096-byte clusters gives byte offset 3221225472. The checked product
    // matters because the cluster number is a free 64-bit value from the disk.
    const auto mftOffset =
        platform::mulChecked(boot.mftCluster, static_cast<std::uint64_t>(clusterSize));
    position = mftOffset.value_or(UINT64_MAX);
    if (!mftOffset || *mftOffset > static_cast<std::uint64_t>(INT64_MAX) ||
        !isSeekable(static_cast<std::int64_t>(*mftOffset))) {
        // An unreachable MFT still counts as located, but with no runs, so the collection that
        // follows finds no slots.
        mftRuns.clear();
        return true;
    }
    statusLine("boot sector is fine.Getting run of mft entry...");
    // The first MFT record describes the MFT itself, so the runs of its $DATA attribute tell where
    // all the other records lie.
    mftRuns = GetDataRuns(position, kData);
    statusLine("Got run...");
    return true;
}

// Also leaves traces in the object: position moves to the record, and totalClusters changes when a
// matching attribute is found.
std::vector<DataRun> ntfs::GetDataRuns(std::uint64_t recordOffset, std::uint32_t type) {
    position = recordOffset;
    return runsOfRecord(recordOffset, type, &totalClusters);
}

std::vector<std::uint32_t> ntfs::ListDataClusters(std::uint64_t recordOffset) {
    position = recordOffset;
    const LoadedRecord r = loadRecordAt(recordOffset);
    // Bounds the list by the clusters the volume can hold: 1 GiB with 4096-byte clusters allows
    // 262144. An unset cluster size gives 0, which avoids a division by zero and yields an empty
    // list.
    const std::uint64_t volumeClusters =
        clusterSize > 0 ? volumeLimitBytes() / static_cast<std::uint64_t>(clusterSize) : 0;
    return nl::ListDataClusters(r.fixed, r.attributes, volumeClusters);
}

// --- collecting the records ---------------------------------------------------------------------

namespace {

// Reads neighbouring records in large pieces: consecutive slots that lie back to back on the
// volume are read with one call. A piece that cannot be read whole is read record by record,
// so each record fares as it would alone.
class RecordBatch {
public:
    // Keeps a reference to the frame, so a batch must not outlive the parser that made it.
    explicit RecordBatch(const common::ParserFrame& frame) : frame_{frame} {}

    // The slot's bytes, read with its neighbours (those `next` gives) when not yet read.
    template <typename NextOffset>
    ByteView get(std::uint64_t offset, NextOffset&& next) {
        // A hit needs the whole record inside the loaded window and on a 1024-byte step from its
        // start. The first comparison has to stay first, as it keeps the subtractions from
        // wrapping.
        if (offset >= start_ && offset - start_ + kRecordSize <= filled_ &&
            (offset - start_) % kRecordSize == 0)
            return ByteView{buffer_}.subspan(offset - start_, kRecordSize);
        std::size_t count = 1;
        while (count < kMftReadBytes / kRecordSize) {
            const std::optional<std::uint64_t> n = next(count);
            // The batch grows while the slots ahead follow without a gap: from offset 4096, the
            // next ones must be 5120, then 6144. The first gap, or the end of the slots, closes
            // it.
            if (!n || *n != offset + count * kRecordSize) break;
            ++count;
        }
        // Loading a new window reuses the buffer and may move it, so a view returned earlier is no
        // longer valid after another call of get.
        buffer_.resize(count * kRecordSize);
        start_ = offset;
        filled_ = buffer_.size();
        // One unreadable spot fails the large read, so the records are tried singly; those that
        // still fail become zeros and the others keep their data.
        if (!frame_.readVolumeAt(offset, buffer_)) {
            for (std::size_t k = 0; k < count; ++k) {
                const std::span<std::byte> one{buffer_.data() + k * kRecordSize, kRecordSize};
                if (!frame_.readVolumeAt(offset + k * kRecordSize, one))
                    std::fill(one.begin(), one.end(), std::byte{0});
            }
        }
        return ByteView{buffer_}.first(kRecordSize);
    }

private:
    const common::ParserFrame& frame_;
    Bytes buffer_;
    std::uint64_t start_ = 0;
    // 0 means that nothing is loaded, which makes the window test in get fail on the first call.
    std::size_t filled_ = 0;
};

}  // namespace

// Works in two passes: first the runs are turned into a list of record offsets, then the records
// are read in batches and each slot gets an entry. Names and links are left to BuildMftTree.
void ntfs::CollectMftRecords() {
    if (!mftRunsKnown || isStopRequested()) return;
    // Needed before the loop below, where a cluster size of 0 would place all clusters at offset
    // 0.
    if (clusterSize == 0) clusterSize = kDefaultClusterSize;
    entries.clear();
    // The tails are indexes into the list just emptied, so the two must be cleared together.
    chainTail_.clear();

    // No MFT holds more records than the volume has room for.
    const std::uint64_t maxEntries = volumeLimitBytes() / kRecordSize + 1;
    const auto cs = static_cast<std::uint64_t>(clusterSize);

    // The slots in the order the runs give them; read in batches of back-to-back slots.
    std::vector<std::uint64_t> slots;
    bool full = false;
    for (const DataRun& run : mftRuns) {
        // Run starts are kept as unsigned 32-bit values; the cast brings back the sign. A start of
        // 0xFFFFFFFF becomes -1, whose negative offset isSeekable refuses.
        std::int64_t c = static_cast<std::int32_t>(run.firstCluster);
        statusLine(printfText("parsing %d cluster of MFT run.", static_cast<int>(c)));
        if (isStopRequested()) break;
        // The loop header has no step: the body advances j and c itself, by one for large clusters
        // and by two for small ones.
        for (std::uint64_t j = 0; j < run.clusterCount && !isStopRequested() && !full;) {
            std::int64_t pos = 0;
            const bool positioned = !__builtin_mul_overflow(clusterSize, c, &pos) && isSeekable(pos);
            position = static_cast<std::uint64_t>(pos);
            if (clusterSize >= static_cast<std::int64_t>(kRecordSize)) {
                // Clusters of 4096 bytes hold 4 records. For cluster 10 the slots are then 40960,
                // 41984, 43008 and 44032.
                recordsPerCluster = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(cs / kRecordSize, UINT32_MAX));
            } else {
                // One record fills two clusters of 512 bytes.
                recordsPerCluster = 1;
                // Together with the steps at the loop's end this moves on two clusters per record,
                // so with 512-byte clusters, cluster 100 at 51200 is followed by cluster 102 at
                // 52224.
                ++j;
                ++c;
            }
            if (positioned) {
                for (std::uint32_t k = 0; k < recordsPerCluster; ++k) {
                    // Run lengths come from the disk and may be far too large; this limit keeps
                    // the slot list within what the volume could hold.
                    if (slots.size() >= maxEntries) {
                        full = true;
                        break;
                    }
                    slots.push_back(static_cast<std::uint64_t>(pos) + std::uint64_t{k} * kRecordSize);
                }
            }
            ++c;
            ++j;
        }
        if (full) break;
    }

    RecordBatch batch{*this};
    entries.reserve(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const ByteView record = batch.get(slots[i], [&](std::size_t ahead) -> std::optional<std::uint64_t> {
            if (i + ahead >= slots.size()) return std::nullopt;
            return slots[i + ahead];
        });
        // A slot becomes an entry whatever its signature, because parent references are used as
        // indexes into this list, and leaving out a bad record would shift those behind it.
        MftEntry e;
        e.signature = decodeRecordHeader(record).signature;
        e.diskOffset = slots[i];
        e.index = entries.size();
        entries.push_back(std::move(e));
    }
}

// --- parsing ------------------------------------------------------------------------------------

// Entries only grow at their end while records are parsed, or lose their last entry (the deep
// scan drops a record without a name), so the kept tails stay those of the entries' indexes.
void ntfs::syncChainTails() {
    // New places get -1, meaning no tail known, which makes LinkToParent walk the chain from the
    // first child.
    chainTail_.resize(entries.size(), -1);
}

// Reads and parses a single record on its own, without the batches of BuildMftTree. The entry at
// index must already exist; false means that it does not or that the offset cannot be reached.
bool ntfs::ParseMftRecord(std::uint64_t recordOffset, std::uint64_t index) {
    RecordBytes stored{};
    if (!readRecordAt(recordOffset, stored)) return false;
    return parseRecordBytes(stored, index);
}

bool ntfs::parseRecordBytes(ByteView stored, std::uint64_t index) {
    if (index >= entries.size()) return false;
    const RecordHeader header = decodeRecordHeader(stored);
    const std::vector<AttributeHeader> attributes = WalkAttributes(stored, header.firstAttributeOffset);
    InterpretAttributes(stored, header, attributes, index);
    return true;
}

// Fills one entry from the record's resident $FILE_NAME attributes and links it into its parent's
// chain. With several names the last usable one gives the name and size, while the first usable
// one fixes the parent, so a second name does not move the entry elsewhere.
void ntfs::InterpretAttributes(ByteView storedRecord, const RecordHeader& header,
                               std::span<const AttributeHeader> attributes, std::uint64_t index) {
    if (index >= entries.size()) return;
    syncChainTails();
    RecordBytes fixed{};
    bool fixedMade = false;
    bool nameTaken = false;
    for (const AttributeHeader& a : attributes) {
        if (a.type != kFileName || a.nonResident != 0) continue;
        const std::size_t valueAt = std::size_t{a.startOffset} + a.valueOffset;
        if (valueAt >= kRecordSize) continue;
        // The repaired copy is made at the first name that needs it and then reused, so records
        // without a name skip the work.
        if (!fixedMade) {
            nl::ApplyFixup(fixed, storedRecord, header);
            fixedMade = true;
        }
        const FileNameValue fn = decodeFileName(fixed, valueAt);
        MftEntry& e = entries[index];
        // Done before the length test, so a folder is recognised even when its name is unusable.
        if (fn.fileAttributes & kFileAttributeDirectory) e.kind = kDirectoryKind;
        if (fn.nameLength == kUnusableNameLength) continue;
        e.name = fn.name;
        e.headerFlags = header.flags;
        e.size = fn.allocatedSize;
        if (!nameTaken) {
            e.parent = parentRecordNumber(fn.parentReference);
            nameTaken = true;
        }

        // The link step. A parent parsed earlier must be a folder; a parent still to come is
        // taken on trust (records are parsed in order).
        const auto i = static_cast<std::int64_t>(index);
        const auto n = static_cast<std::int64_t>(entries.size());
        const std::int64_t p = e.parent;
        // Makes this entry the parent's first child if there is none yet. Entry 0 is not recorded
        // as a tail, because 0 means none in the links.
        const auto adoptFirst = [&] {
            if (entries[p].firstChild == 0) {
                entries[p].firstChild = i;
                if (i != 0) chainTail_[p] = i;
            }
        };
        if (p >= 0 && p < i) {
            if (entries[p].isDirectory()) {
                adoptFirst();
                // If adoptFirst has just made this entry the first child, LinkToParent finds it at
                // the chain's head and returns unchanged; otherwise it appends the entry.
                LinkToParent(index);
            } else {
                e.orphan = 1;
            }
        } else if (p >= i && p < n) {
            e.nextSibling = 0;
            adoptFirst();
            LinkToParent(index);
        } else {
            // The parent number is negative or beyond the list, so there is no entry to hang this
            // one under; LinkOrphans collects it later.
            e.orphan = 1;
        }
    }
}

// Appends the entry to its parent's chain of children. It may be called again for the same entry,
// as happens with a second name: the checks against i then leave the chain as it is.
void ntfs::LinkToParent(std::uint64_t index) {
    const auto n = static_cast<std::int64_t>(entries.size());
    if (index >= entries.size()) return;
    syncChainTails();
    const auto i = static_cast<std::int64_t>(index);
    MftEntry& e = entries[index];
    // Entry 0 cannot be linked, since a link of 0 reads as the end of a chain.
    if (e.index < 1 || e.index >= static_cast<std::uint64_t>(n)) return;
    const std::int64_t p = e.parent;
    if (p < 0 || p >= n) return;
    const std::int64_t c = p == 0 ? 0 : entries[p].firstChild;
    if (c == 0) {
        entries[p].firstChild = i;
        chainTail_[p] = i;
        return;
    }
    if (c < 0 || c >= n) return;
    // Refuses to extend a chain whose head is not a FILE record, and skips an entry that is
    // already the head or is its own parent, as the root folder is in NTFS; linking that one would
    // put it among its own children.
    if (entries[c].signature != kSignatureFile || c == i || e.parent == i) return;

    // The end of the chain. While parsing, chains only grow at their end, so the tail kept
    // for the parent is where a walk from its first child would end; the walk itself (with
    // a step limit, as chains come from the disk) serves when no tail is known.
    std::int64_t last = chainTail_[p];
    // The kept tail is used only if that entry still names p as its parent. This saves a walk over
    // all siblings for each file of a large folder.
    const bool tailKnown = last > 0 && last < n && entries[last].parent == p;
    if (!tailKnown) last = c;
    for (std::int64_t steps = 0; steps <= n; ++steps) {
        if (last == i) return;  // already linked
        const std::int64_t next = entries[last].nextSibling;
        if (next == 0 || next == last || next < 0 || next >= n) break;
        last = next;
    }
    if (last == i) return;
    // With a chain 41, 42 under the parent and 42 as its tail, adding 45 sets the sibling of 42 to
    // 45 and makes 45 the new tail.
    entries[last].nextSibling = i;
    chainTail_[p] = i;
}

// Parses the records in index order, adds the folder for orphans, finds the root, and then links
// and shows the result. A stop request ends the parsing loop only; the tree is still built from
// what was read by then.
bool ntfs::BuildMftTree() {
    if (mftRunsKnown && !isStopRequested()) {
        progressRange(static_cast<std::int64_t>(entries.size()));
        RecordBatch batch{*this};
        for (std::size_t i = 0; i < entries.size(); ++i) {
            statusLine(printfText("parsing MFT entry %d...", static_cast<int>(i)));
            progressPosition(static_cast<std::int64_t>(i));
            const std::uint64_t offset = entries[i].diskOffset;
            if (offset <= static_cast<std::uint64_t>(INT64_MAX) &&
                isSeekable(static_cast<std::int64_t>(offset))) {
                const ByteView record = batch.get(offset, [&](std::size_t ahead) -> std::optional<std::uint64_t> {
                    if (i + ahead >= entries.size()) return std::nullopt;
                    return entries[i + ahead].diskOffset;
                });
                // The view points into the batch's buffer, so it has to be used up before the next
                // get.
                parseRecordBytes(record, i);
            }
            if (isStopRequested()) break;
        }
    }

    MftEntry orphanFolder;
    orphanFolder.signature = kSignatureFile;
    orphanFolder.name = std::u16string{kOrphanFolderName};
    orphanFolder.kind = kDirectoryKind;
    // Added after parsing, behind the records, so the indexes that parent references stand for do
    // not change.
    entries.push_back(std::move(orphanFolder));
    orphanIndex = static_cast<std::int64_t>(entries.size()) - 1;
    const auto n = static_cast<std::int64_t>(entries.size());

    // n means that no root was found; FillTreeControl then returns false. The first entry named
    // "." is taken.
    rootIndex = n;
    for (std::int64_t k = 0; k < n; ++k) {
        if (entries[k].nameText() == u".") {
            rootIndex = k;
            break;
        }
    }

    if (rootIndex > 0 && rootIndex < n) {
        MftEntry& folder = entries[orphanIndex];
        folder.parent = rootIndex;
        folder.nextSibling = 0;
        folder.index = static_cast<std::uint64_t>(orphanIndex);
        folder.headerFlags = kRecordInUse;
        // The folder for orphans goes to the end of the root's children. The step limit keeps a
        // ring of siblings from looping without end, and a root without children is left alone
        // here, as FillTreeControl adds the folder itself.
        std::int64_t a = entries[rootIndex].firstChild;
        if (a > 0 && a < n) {
            for (std::int64_t steps = 0; steps < n; ++steps) {
                const std::int64_t next = entries[a].nextSibling;
                if (next <= 0 || next >= n || next == a) break;
                a = next;
            }
            entries[a].nextSibling = orphanIndex;
        }
    }
    LinkOrphans();
    return FillTreeControl();
}

// Needs the orphan folder that BuildMftTree appends, and replaces the sibling links of orphans, so
// it must run after the records are parsed.
void ntfs::LinkOrphans() {
    if (scanMode == kDeepScan) {
        linkDeep();
        return;
    }
    const auto n = static_cast<std::int64_t>(entries.size());
    progressRange(n);
    if (orphanIndex < 0 || orphanIndex >= n) return;
    MftEntry& folder = entries[orphanIndex];
    bool first = true;
    for (std::int64_t k = 0; k < n; ++k) {
        MftEntry& e = entries[k];
        if (!e.orphan) continue;
        if (first) {
            folder.firstChild = k;
            e.parent = orphanIndex;
            // The first orphan found ends up last in the chain, and -1 ends it, as walks stop at
            // values that are not positive. Orphans 7, 9 and 12 give the chain 12, 9, 7.
            e.nextSibling = -1;
            first = false;
        } else {
            e.nextSibling = folder.firstChild;
            folder.firstChild = k;
        }
    }
}

// Drops the links of the parsed records and hangs them up anew by position: folders go under the
// orphan folder, other entries under the folder met last. Folder 1, files 2 and 3, folder 4, file
// 5 give folders 4, 1 at the top, with 3, 2 under folder 1 and 5 under folder 4.
void ntfs::linkDeep() {
    const auto n = static_cast<std::int64_t>(entries.size());
    progressRange(n);
    if (orphanIndex < 0 || orphanIndex >= n) return;
    const std::int64_t o = orphanIndex;
    // Files that come before the first folder land directly in the orphan folder.
    std::int64_t current = o;
    std::uint64_t folderCount = 0;
    bool firstFolderSeen = false;
    const auto putInFront = [&](std::int64_t folder, std::int64_t k) {
        entries[k].nextSibling = entries[folder].firstChild;
        entries[folder].firstChild = k;
    };
    for (std::int64_t k = 0; k < n; ++k) {
        if (k == o || k == rootIndex) continue;
        MftEntry& e = entries[k];
        // Entries are hung only under folders already passed, or under the orphan folder, which is
        // skipped above, so this reset loses no child added by the loop.
        e.firstChild = 0;
        e.parent = 0;
        e.nextSibling = 0;
        if (e.isDirectory() && !firstFolderSeen) {
            firstFolderSeen = true;
            putInFront(o, k);
            e.parent = o;
            current = k;
        } else if (e.isDirectory() && folderCount < kDeepScanFolderLimit) {
            putInFront(o, k);
            e.parent = o;
            ++folderCount;
            current = k;
        } else {
            putInFront(current, k);
        }
    }
}

// Lists just the top level: the root's children and the folder for orphans. Without a root it
// returns false and inserts nothing.
bool ntfs::FillTreeControl() {
    const auto n = static_cast<std::int64_t>(entries.size());
    if (rootIndex < 0 || rootIndex >= n) return false;
    std::vector<common::TreeEntry> items;
    bool orphanListed = false;
    // Each item carries its entry's index as its last value, which ties it back to the list.
    // neverRed suppresses the deleted mark.
    const auto itemOf = [&](std::int64_t k, bool neverRed) {
        const MftEntry& e = entries[k];
        return common::TreeEntry{e.nameText(), e.isDirectory(), !neverRed && e.isDeleted(),
                                 static_cast<std::uint64_t>(k)};
    };
    if (scanMode != kDeepScan) {
        std::int64_t a = entries[rootIndex].firstChild;
        // The root's chain is built from disk data, so the walk ends at a link outside the list
        // and after n steps at the latest.
        for (std::int64_t steps = 0; a > 0 && a < n && steps < n; ++steps) {
            items.push_back(itemOf(a, false));
            if (a == orphanIndex) orphanListed = true;
            a = entries[a].nextSibling;
        }
    }
    // Covers a deep scan, where the root's children are not listed, and a chain that did not lead
    // to the folder, so that the orphans can still be reached.
    if (!orphanListed && orphanIndex >= 0 && orphanIndex < n) items.push_back(itemOf(orphanIndex, true));
    insertEntryItems(items, rootItem);
    expandRootItem();
    return true;
}

}  // namespace dh::filesystems::ntfs
