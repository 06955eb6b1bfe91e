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
    if (volumeOffset > static_cast<std::uint64_t>(INT64_MAX) ||
        !isSeekable(static_cast<std::int64_t>(volumeOffset)))
        return false;
    if (const std::optional<std::uint64_t> second = secondHalfOf(volumeOffset)) {
        const std::span<std::byte> first = out.first(kSectorSize), rest = out.subspan(kSectorSize);
        if (!readVolumeAt(volumeOffset, first) || !readVolumeAt(*second, rest))
            std::fill(out.begin(), out.end(), std::byte{0});
        return true;
    }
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

bool ntfs::LocateMft() {
    const BootSector boot = decodeBootSector(bootSector);
    clusterSize = clusterSizeOf(boot);
    if (!boot.hasNtfsSignature) return searchVolume(SearchKind::Fallback, 0);

    mftRunsKnown = 1;
    const auto mftOffset =
        platform::mulChecked(boot.mftCluster, static_cast<std::uint64_t>(clusterSize));
    position = mftOffset.value_or(UINT64_MAX);
    if (!mftOffset || *mftOffset > static_cast<std::uint64_t>(INT64_MAX) ||
        !isSeekable(static_cast<std::int64_t>(*mftOffset))) {
        mftRuns.clear();
        return true;
    }
    statusLine("boot sector is fine.Getting run of mft entry...");
    mftRuns = mftRunsOf(position);
    statusLine("Got run...");
    return true;
}

Bytes ntfs::attributeListValue(const LoadedRecord& record) const {
    for (const AttributeHeader& a : record.attributes) {
        if (a.type != kAttributeList) continue;
        if (a.nonResident == 0) {
            const ByteView v = residentValue(record.fixed, a);
            return Bytes(v.begin(), v.end());
        }
        if (clusterSize <= 0) return {};
        const auto cs = static_cast<std::uint64_t>(clusterSize);
        const std::uint64_t length = std::min({a.realSize, kMaxAttributeListBytes, volumeLimitBytes()});
        Bytes value;
        Bytes cluster(cs);
        for (const DataRun& run : nl::GetDataRuns(record.fixed, record.attributes, kAttributeList).runs) {
            for (std::uint32_t k = 0; k < run.clusterCount && value.size() < length; ++k) {
                const std::uint64_t at = (std::uint64_t{run.firstCluster} + k) * cs;
                if (!readVolumeAt(at, cluster)) std::fill(cluster.begin(), cluster.end(), std::byte{0});
                value.insert(value.end(), cluster.begin(),
                             cluster.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(cs, length - value.size())));
            }
        }
        return value;
    }
    return {};
}

// Once the MFT has grown in many pieces, record 0 keeps the runs of its first extent only; an
// attribute list names the extension records that hold the others. Those lie inside the MFT,
// and are found through the runs known so far; the extents are taken in VCN order while each
// starts where the previous ended (a gap would shift every later record number).
std::vector<DataRun> ntfs::mftRunsOf(std::uint64_t recordOffset) {
    position = recordOffset;
    const LoadedRecord base = loadRecordAt(recordOffset);
    DecodedRuns own = nl::GetDataRuns(base.fixed, base.attributes, kData);
    std::vector<DataRun> runs = std::move(own.runs);
    std::uint64_t clusters = 0;
    for (const DataRun& r : runs) clusters += r.clusterCount;
    if (own.matched) totalClusters = own.totalClusters;
    if (std::none_of(base.attributes.begin(), base.attributes.end(),
                     [](const AttributeHeader& a) { return a.type == kAttributeList; }))
        return runs;
    if (clusterSize <= 0) return runs;
    const auto cs = static_cast<std::uint64_t>(clusterSize);
    const std::uint32_t ownNumber = base.header.recordNumber;

    std::vector<AttributeListEntry> extents;
    for (const AttributeListEntry& e : attributeListEntries(attributeListValue(base)))
        if (e.type == kData && e.nameLength == 0 && e.recordNumber != ownNumber) extents.push_back(e);
    std::stable_sort(extents.begin(), extents.end(),
                     [](const AttributeListEntry& a, const AttributeListEntry& b) { return a.startVcn < b.startVcn; });
    // The volume offset of MFT record r along the runs known so far.
    const auto offsetOf = [&](std::uint64_t r) -> std::optional<std::uint64_t> {
        const std::optional<std::uint64_t> byte = platform::mulChecked(r, std::uint64_t{kRecordSize});
        if (!byte) return std::nullopt;
        std::uint64_t vcn = *byte / cs;
        for (const DataRun& run : runs) {
            if (vcn < run.clusterCount) {
                if (run.firstCluster == 0) return std::nullopt;
                return (std::uint64_t{run.firstCluster} + vcn) * cs + *byte % cs;
            }
            vcn -= run.clusterCount;
        }
        return std::nullopt;
    };
    for (const AttributeListEntry& e : extents) {
        if (e.startVcn != clusters) break;
        const std::optional<std::uint64_t> at = offsetOf(e.recordNumber);
        if (!at) break;
        const LoadedRecord ext = loadRecordAt(*at);
        if (ext.header.signature != kSignatureFile || ext.header.baseRecord != ownNumber) break;
        const DecodedRuns more = nl::GetDataRuns(ext.fixed, ext.attributes, kData);
        if (more.runs.empty()) break;
        for (const DataRun& r : more.runs) {
            runs.push_back(r);
            clusters += r.clusterCount;
        }
    }
    totalClusters = static_cast<std::uint32_t>(std::min<std::uint64_t>(clusters, UINT32_MAX));
    return runs;
}

std::optional<std::int64_t> ntfs::clusterSizeFromMft(ByteView storedRecord, std::uint64_t recordOffset) const {
    const RecordHeader header = decodeRecordHeader(storedRecord);
    if (header.signature != kSignatureFile || header.recordNumber != 0 || header.baseRecord != 0) return std::nullopt;
    RecordBytes fixed{};
    nl::ApplyFixup(fixed, storedRecord, header);
    const std::vector<AttributeHeader> attributes = WalkAttributes(fixed, header.firstAttributeOffset);
    const auto data = std::find_if(attributes.begin(), attributes.end(), [](const AttributeHeader& a) {
        return a.type == kData && a.nonResident != 0 && a.firstVcn == 0;
    });
    if (data == attributes.end()) return std::nullopt;
    const DecodedRuns runs = nl::GetDataRuns(fixed, std::span{&*data, 1}, kData);
    if (runs.runs.empty() || runs.runs.front().firstCluster == 0) return std::nullopt;
    const std::uint64_t first = runs.runs.front().firstCluster;
    if (recordOffset % first != 0) return std::nullopt;
    const std::uint64_t size = recordOffset / first;
    // Cluster sizes run from one sector to 2 MiB, in powers of two.
    if (size < kSectorSize || size > (2u << 20) || (size & (size - 1)) != 0) return std::nullopt;
    return static_cast<std::int64_t>(size);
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
    explicit RecordBatch(const ntfs& parser) : frame_{parser}, parser_{parser} {}

    // The slot's bytes, read with its neighbours (those `next` gives) when not yet read.
    template <typename NextOffset>
    ByteView get(std::uint64_t offset, NextOffset&& next) {
        if (offset >= start_ && offset - start_ + kRecordSize <= filled_ &&
            (offset - start_) % kRecordSize == 0)
            return ByteView{buffer_}.subspan(offset - start_, kRecordSize);
        // A record split over two runs is read in its two halves, alone.
        if (const std::optional<std::uint64_t> second = parser_.secondHalfOf(offset)) {
            buffer_.assign(kRecordSize, std::byte{0});
            start_ = offset;
            filled_ = 0;  // never served as a neighbour
            const std::span<std::byte> first{buffer_.data(), kSectorSize}, rest{buffer_.data() + kSectorSize, kSectorSize};
            if (!frame_.readVolumeAt(offset, first) || !frame_.readVolumeAt(*second, rest))
                std::fill(buffer_.begin(), buffer_.end(), std::byte{0});
            return ByteView{buffer_};
        }
        std::size_t count = 1;
        while (count < kMftReadBytes / kRecordSize) {
            const std::optional<std::uint64_t> n = next(count);
            if (!n || *n != offset + count * kRecordSize || parser_.secondHalfOf(*n)) break;
            ++count;
        }
        buffer_.resize(count * kRecordSize);
        start_ = offset;
        filled_ = buffer_.size();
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
    const ntfs& parser_;
    Bytes buffer_;
    std::uint64_t start_ = 0;
    // 0 means that nothing is loaded, which makes the window test in get fail on the first call.
    std::size_t filled_ = 0;
};

}  // namespace

void ntfs::CollectMftRecords() {
    if (!mftRunsKnown || isStopRequested()) return;
    if (clusterSize == 0) clusterSize = kDefaultClusterSize;
    entries.clear();
    chainTail_.clear();

    // No MFT holds more records than the volume has room for.
    const std::uint64_t maxEntries = volumeLimitBytes() / kRecordSize + 1;
    const auto cs = static_cast<std::uint64_t>(clusterSize);

    // The slots in the order the runs give them; read in batches of back-to-back slots.
    std::vector<std::uint64_t> slots;
    splitRecords_.clear();
    bool full = false;
    if (clusterSize < static_cast<std::int64_t>(kRecordSize)) {
        // Two clusters of 512 bytes to a record. A run of an odd count ends with the first half
        // of a record whose second half begins the next run: the record is read from both
        // places, and the records after it keep their numbers.
        std::optional<std::int64_t> firstHalf;  // a record's first cluster's position, waiting
        bool firstPositioned = false;
        for (const DataRun& run : mftRuns) {
            std::int64_t c = static_cast<std::int32_t>(run.firstCluster);
            statusLine(printfText("parsing %d cluster of MFT run.", static_cast<int>(c)));
            if (isStopRequested()) break;
            recordsPerCluster = 1;
            for (std::uint64_t j = 0; j < run.clusterCount && !isStopRequested() && !full; ++j, ++c) {
                std::int64_t pos = 0;
                const bool positioned = !__builtin_mul_overflow(clusterSize, c, &pos) && isSeekable(pos);
                position = static_cast<std::uint64_t>(pos);
                if (!firstHalf) {
                    firstHalf = pos;
                    firstPositioned = positioned;
                    continue;
                }
                const auto first = static_cast<std::uint64_t>(*firstHalf);
                firstHalf.reset();
                if (!firstPositioned || !positioned) continue;  // a cluster that cannot be read: no slot
                if (slots.size() >= maxEntries) {
                    full = true;
                    break;
                }
                slots.push_back(first);
                if (static_cast<std::uint64_t>(pos) != first + kSectorSize)
                    splitRecords_[first] = static_cast<std::uint64_t>(pos);
            }
            if (full) break;
        }
    }
    for (const DataRun& run : clusterSize < static_cast<std::int64_t>(kRecordSize) ? std::span<const DataRun>{}
                                                                                   : std::span<const DataRun>{mftRuns}) {
        std::int64_t c = static_cast<std::int32_t>(run.firstCluster);
        statusLine(printfText("parsing %d cluster of MFT run.", static_cast<int>(c)));
        if (isStopRequested()) break;
        for (std::uint64_t j = 0; j < run.clusterCount && !isStopRequested() && !full;) {
            std::int64_t pos = 0;
            const bool positioned = !__builtin_mul_overflow(clusterSize, c, &pos) && isSeekable(pos);
            position = static_cast<std::uint64_t>(pos);
            recordsPerCluster = static_cast<std::uint32_t>(std::min<std::uint64_t>(cs / kRecordSize, UINT32_MAX));
            if (positioned) {
                for (std::uint32_t k = 0; k < recordsPerCluster; ++k) {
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
    constexpr std::size_t kPieceRecords = kMftReadBytes / kRecordSize;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Stop and Pause are heard once per piece read.
        if (i % kPieceRecords == 0 && isStopRequested()) break;
        const ByteView record = batch.get(slots[i], [&](std::size_t ahead) -> std::optional<std::uint64_t> {
            if (i + ahead >= slots.size()) return std::nullopt;
            return slots[i + ahead];
        });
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

void ntfs::InterpretAttributes(ByteView storedRecord, const RecordHeader& header,
                               std::span<const AttributeHeader> attributes, std::uint64_t index) {
    if (index >= entries.size()) return;
    syncChainTails();
    MftEntry& e = entries[index];
    e.baseRecord = header.baseRecord;
    e.baseSequence = header.baseSequence;
    e.sequenceNumber = header.sequenceNumber;
    e.recordNumber = header.recordNumber;
    e.headerFlags = header.flags;
    RecordBytes fixed{};
    bool fixedMade = false;
    for (const AttributeHeader& a : attributes) {
        if (a.type != kFileName || a.nonResident != 0) continue;
        const std::size_t valueAt = std::size_t{a.startOffset} + a.valueOffset;
        if (valueAt >= kRecordSize) continue;
        if (!fixedMade) {
            nl::ApplyFixup(fixed, storedRecord, header);
            fixedMade = true;
        }
        const FileNameValue fn = decodeFileName(fixed, valueAt);
        if (fn.fileAttributes & kFileAttributeDirectory) e.kind = kDirectoryKind;
        // Name, parent and size come from one $FILE_NAME, so that a file with hard links in
        // several folders shows at a path that exists. A DOS 8.3 name counts only when the
        // record has no other. Every length (0 to 255) is a legal name.
        const bool dos = fn.nameSpace == kDosNameSpace;
        if (e.name && dos && !e.nameIsDos) continue;
        e.name = fn.name;
        e.nameIsDos = dos;
        e.size = fn.allocatedSize;
        e.parent = parentRecordNumber(fn.parentReference);
    }
}

// An extension record belongs to the base record it names when that is a base record of the
// same state: both in use with the sequence number the reference expects, or both deleted
// (freeing a record moves its sequence number on by one).
bool extensionBelongsTo(const MftEntry& extension, const MftEntry& base, std::uint64_t baseNumber) {
    if (base.signature != kSignatureFile || base.baseRecord != 0 || base.baseSequence != 0) return false;
    if (base.recordNumber != 0 && base.recordNumber != static_cast<std::uint32_t>(baseNumber)) return false;
    if (extension.isDeleted() != base.isDeleted()) return false;
    if (extension.baseSequence == 0 || base.sequenceNumber == extension.baseSequence) return true;
    return base.isDeleted() && base.sequenceNumber == static_cast<std::uint16_t>(extension.baseSequence + 1);
}

// Names kept in extension records go to their base record, which the folders' indexes and
// the children's parent references name: the base then stands for the file in the tree, and
// the extension record, which is only part of it, stays out.
void ntfs::joinExtensionRecords() {
    const std::uint64_t n = entries.size();
    for (std::uint64_t x = 0; x < n; ++x) {
        MftEntry& ext = entries[x];
        // The base reference of an extension record is never 0, not even for one of the
        // $MFT's own (record 0, with its sequence number).
        if ((ext.baseRecord == 0 && ext.baseSequence == 0) || !ext.name) continue;
        const std::uint64_t b = ext.baseRecord;
        if (b >= n || b == x || !extensionBelongsTo(ext, entries[b], b)) continue;
        MftEntry& base = entries[b];
        if (ext.kind == kDirectoryKind) base.kind = kDirectoryKind;
        if (!base.name || (base.nameIsDos && !ext.nameIsDos)) {
            base.name = std::move(ext.name);
            base.nameIsDos = ext.nameIsDos;
            base.parent = ext.parent;
            base.size = ext.size;
        }
        ext.name.reset();
        ext.kind = 0;
    }
}

// The link step, in record order once every record is known: an entry joins the end of its
// parent's chain when the parent is a named folder; otherwise it is an orphan. The root is its
// own parent and is never its own child, except that a root without earlier children keeps
// itself as its first child, as the tree has always shown it.
void ntfs::linkEntries(std::int64_t root) {
    syncChainTails();
    const auto n = static_cast<std::int64_t>(entries.size());
    for (std::int64_t i = 0; i < n; ++i) {
        MftEntry& e = entries[i];
        if (!e.name) continue;
        const std::int64_t p = e.parent;
        if (p == i && i == root) {
            e.nextSibling = 0;
            if (entries[p].firstChild == 0) entries[p].firstChild = i;
            continue;
        }
        if (p < 0 || p >= n || p == i || !entries[p].name || !entries[p].isDirectory()) {
            e.orphan = 1;
            continue;
        }
        LinkToParent(static_cast<std::uint64_t>(i));
    }
}

// Folders whose parents lead round in a cycle cannot be reached from the root: the first
// entry of each cycle leaves its parent's chain and becomes an orphan, taking the rest of the
// cycle and everything below it along.
void ntfs::placeCycles() {
    const auto n = static_cast<std::int64_t>(entries.size());
    std::vector<std::uint8_t> reached(static_cast<std::size_t>(n), 0);
    std::vector<std::int64_t> pending;
    const auto reach = [&](std::int64_t top) {
        pending.assign(1, top);
        while (!pending.empty()) {
            const std::int64_t k = pending.back();
            pending.pop_back();
            if (k <= 0 || k >= n || reached[k]) continue;
            reached[k] = 1;
            for (std::int64_t c = entries[k].firstChild, steps = 0; c > 0 && c < n && steps < n;
                 c = entries[c].nextSibling, ++steps) {
                if (reached[c]) break;
                pending.push_back(c);
            }
        }
    };
    if (rootIndex > 0 && rootIndex < n) reach(rootIndex);
    for (std::int64_t k = 0; k < n; ++k)
        if (entries[k].orphan) reach(k);

    std::vector<std::uint8_t> onPath(static_cast<std::size_t>(n), 0);
    std::vector<std::int64_t> path;
    for (std::int64_t k = 1; k < n; ++k) {
        if (reached[k] || !entries[k].name || k == orphanIndex) continue;
        // Up along the parents until a reached entry (nothing to do) or a repeat (a cycle).
        path.clear();
        std::int64_t a = k;
        while (a > 0 && a < n && !reached[a] && !onPath[a]) {
            onPath[a] = 1;
            path.push_back(a);
            a = entries[a].parent;
        }
        const bool cycle = a > 0 && a < n && onPath[a] && !reached[a];
        for (std::int64_t p : path) onPath[p] = 0;
        if (!cycle) continue;
        // a is on the cycle: take it out of its parent's chain.
        MftEntry& x = entries[a];
        const std::int64_t p = x.parent;
        if (p >= 0 && p < n) {
            std::int64_t before = 0;
            std::int64_t c = entries[p].firstChild;
            for (std::int64_t steps = 0; c > 0 && c < n && c != a && steps < n; ++steps) {
                before = c;
                c = entries[c].nextSibling;
            }
            if (c == a) {
                const std::int64_t after = x.nextSibling > 0 ? x.nextSibling : 0;
                if (before == 0) entries[p].firstChild = after;
                else entries[before].nextSibling = after;
                if (p < static_cast<std::int64_t>(chainTail_.size()) && chainTail_[p] == a) chainTail_[p] = before;
            }
        }
        x.nextSibling = 0;
        x.orphan = 1;
        reach(a);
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
                parseRecordBytes(record, i);
            }
            if (isStopRequested()) break;
        }
    }

    if (scanMode != kDeepScan) {
        joinExtensionRecords();
        std::int64_t root = -1;
        for (std::int64_t k = 0; k < static_cast<std::int64_t>(entries.size()); ++k)
            if (entries[k].nameText() == u".") {
                root = k;
                break;
            }
        linkEntries(root);
    }

    MftEntry orphanFolder;
    orphanFolder.signature = kSignatureFile;
    orphanFolder.name = std::u16string{kOrphanFolderName};
    orphanFolder.kind = kDirectoryKind;
    entries.push_back(std::move(orphanFolder));
    orphanIndex = static_cast<std::int64_t>(entries.size()) - 1;
    const auto n = static_cast<std::int64_t>(entries.size());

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
    if (scanMode != kDeepScan) placeCycles();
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

void ntfs::linkDeep() {
    const auto n = static_cast<std::int64_t>(entries.size());
    progressRange(n);
    if (orphanIndex < 0 || orphanIndex >= n) return;
    const std::int64_t o = orphanIndex;
    std::int64_t current = o;
    std::uint64_t folderCount = 0;
    bool firstFolderSeen = false;
    const auto putInFront = [&](std::int64_t folder, std::int64_t k) {
        entries[k].nextSibling = entries[folder].firstChild;
        entries[folder].firstChild = k;
    };
    for (std::int64_t k = 1; k < n; ++k) {  // 0 is the empty first position, never a child
        if (k == o || k == rootIndex || !entries[k].name) continue;
        MftEntry& e = entries[k];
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

bool ntfs::FillTreeControl() {
    const auto n = static_cast<std::int64_t>(entries.size());
    // Without a root (record 5 damaged or never found) what was found still shows, under the
    // orphan folder alone; when nothing was found, nothing shows.
    const bool rootFound = rootIndex >= 0 && rootIndex < n;
    if (!rootFound && (orphanIndex < 0 || orphanIndex >= n || entries[orphanIndex].firstChild <= 0)) return false;
    std::vector<common::TreeEntry> items;
    bool orphanListed = false;
    const auto itemOf = [&](std::int64_t k, bool neverRed) {
        const MftEntry& e = entries[k];
        return common::TreeEntry{e.nameText(), e.isDirectory(), !neverRed && e.isDeleted(),
                                 static_cast<std::uint64_t>(k)};
    };
    if (rootFound && scanMode != kDeepScan) {
        std::int64_t a = entries[rootIndex].firstChild;
        for (std::int64_t steps = 0; a > 0 && a < n && steps < n; ++steps) {
            items.push_back(itemOf(a, false));
            if (a == orphanIndex) orphanListed = true;
            a = entries[a].nextSibling;
        }
    }
    if (!orphanListed && orphanIndex >= 0 && orphanIndex < n) items.push_back(itemOf(orphanIndex, true));
    insertEntryItems(items, rootItem);
    expandRootItem();
    return rootFound;
}

}  // namespace dh::filesystems::ntfs
