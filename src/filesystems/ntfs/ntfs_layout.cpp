// NTFS on-disk structures: decoders over byte spans.
#include "filesystems/ntfs/ntfs_layout.h"

#include <algorithm>
#include <cstring>

namespace dh::filesystems::ntfs {

using platform::ByteReader;

// Turns raw NTFS bytes into plain structs and lists; nothing here reads a disk or keeps state
// between calls. A record normally passes through decodeRecordHeader, then ApplyFixup with the
// offsets found there, then WalkAttributes, whose list of headers feeds the run-list, value and
// summary functions. The fix-up has to come before run lists and values are decoded, because until
// then the last two bytes of each sector hold the update sequence number instead of data. Damaged
// input is met by cutting spans to the 1024-byte record, reading missing bytes as zeros and ending
// walks early.
BootSector decodeBootSector(ByteView sector) {
    if (sector.size() < kSectorSize) return {};
    ByteReader r{sector};
    return BootSector{
        .hasNtfsSignature = r.matches(0x03, kNtfsOemLetters),
        .bytesPerSector = r.u16le(0x0B),
        .sectorsPerCluster = r.u8(0x0D),
        .totalSectors = r.u64le(0x28),
        .mftCluster = r.u64le(0x30),
    };
}

// The product is formed in 64 bits, for example 8 sectors of 512 bytes give 4096. Both factors
// come straight from the disk, so callers must expect 0 and must not divide by the result
// unchecked.
std::int64_t clusterSizeOf(const BootSector& boot) {
    return static_cast<std::int64_t>(boot.sectorsPerCluster) * boot.bytesPerSector;
}

RecordHeader decodeRecordHeader(ByteView record) {
    ByteReader r{record};
    RecordHeader h;
    h.signature = r.u32le(0x00);
    h.updateSequenceOffset = r.u16le(0x04);
    h.updateSequenceCount = r.u16le(0x06);
    h.logSequenceNumber = r.u64le(0x08);
    h.sequenceNumber = r.u16le(0x10);
    h.hardLinkCount = r.u16le(0x12);
    h.firstAttributeOffset = r.u16le(0x14);
    h.flags = r.u16le(0x16);
    h.bytesInUse = r.u32le(0x18);
    h.bytesAllocated = r.u32le(0x1C);
    // The eight bytes at 0x20 hold two values: the low 48 bits are the base record's number and
    // the top 16 its sequence number, which is read separately from 0x26.
    h.baseRecord = r.u64le(0x20) & 0x0000FFFFFFFFFFFFull;
    h.baseSequence = r.u16le(0x26);
    h.nextAttributeId = r.u16le(0x28);
    h.reserved = r.u16le(0x2A);
    h.recordNumber = r.u32le(0x2C);
    return h;
}

// The header must be the one decoded from the same source, as it says where the update sequence
// array lies. Source and target must not overlap, because the bytes are moved with memcpy.
void ApplyFixup(std::span<std::byte, kRecordSize> target, ByteView source,
                const RecordHeader& header) {
    const std::size_t have = std::min(source.size(), kRecordSize);
    if (have > 0) std::memcpy(target.data(), source.data(), have);
    // The target may hold bytes of an earlier record; clearing the rest keeps them from being read
    // as part of a short one.
    std::fill(target.begin() + static_cast<std::ptrdiff_t>(have), target.end(), std::byte{0});
    // Entry 0 is the sequence number itself, so a count below 2 brings no sector bytes. Leaving
    // here also keeps the subtraction below from wrapping when the count is 0.
    if (header.updateSequenceCount < 2) return;
    const std::size_t arrayOffset = header.updateSequenceOffset;
    if (arrayOffset >= kRecordSize) return;
    // A 1024-byte record has two sectors, so at most entries 1 and 2 are used.
    const std::size_t sectors = std::min<std::size_t>(header.updateSequenceCount - 1u, 2);
    for (std::size_t k = 1; k <= sectors; ++k) {
        // With the array at 48, k = 1 copies bytes 50 and 51 to 510 and 511, and k = 2 copies
        // bytes 52 and 53 to 1022 and 1023. The entries are read from the target, so the copy
        // above must be complete first.
        const std::size_t entry = arrayOffset + 2 * k;
        if (entry + 2 > kRecordSize) break;
        const std::size_t end = kSectorSize * k - 2;
        target[end] = target[entry];
        target[end + 1] = target[entry + 1];
    }
}

// Works on a zeroed 64-byte copy, so the fields can be read at fixed offsets even when the
// attribute starts close to the record's end. A start at or past the end copies nothing and yields
// type 0 and length 0, which is what stops WalkAttributes.
AttributeHeader decodeAttributeHeader(ByteView record, std::uint32_t startOffset) {
    std::array<std::byte, kAttributeHeaderCopySize> copy{};
    const ByteView within = record.first(std::min(record.size(), kRecordSize));
    if (startOffset < within.size()) {
        const std::size_t n = std::min<std::size_t>(kAttributeHeaderCopySize,
                                                    within.size() - startOffset);
        std::memcpy(copy.data(), within.data() + startOffset, n);
    }
    ByteReader r{copy};
    AttributeHeader a;
    a.startOffset = startOffset;
    a.type = r.u32le(0x00);
    a.length = r.u32le(0x04);
    a.nonResident = r.u8(0x08);
    a.nameLength = r.u8(0x09);
    a.nameOffset = r.u16le(0x0A);
    a.flags = r.u16le(0x0C);
    // The resident and non-resident layouts share the bytes from 0x10 on. Both sets are decoded
    // here without a choice, so a reader of these fields must look at nonResident first:
    // valueLength, for instance, is the low half of firstVcn.
    a.valueLength = r.u32le(0x10);
    a.valueOffset = r.u16le(0x14);
    a.firstVcn = r.u64le(0x10);
    a.lastVcn = r.u64le(0x18);
    a.runListOffset = r.u16le(0x20);
    a.compressionUnit = r.u16le(0x22);
    a.allocatedSize = r.u64le(0x28);
    a.realSize = r.u64le(0x30);
    return a;
}

std::vector<AttributeHeader> WalkAttributes(ByteView record, std::uint16_t firstAttributeOffset) {
    std::vector<AttributeHeader> out;
    std::uint32_t offset = firstAttributeOffset;
    // An offset of exactly 1024 is still taken: it decodes as an all-zero header, which is stored
    // and ends the walk. A length that leads beyond 1024 ends the walk without such a closing
    // element, so users of the list must not count on one.
    while (offset <= kRecordSize) {
        const AttributeHeader a = decodeAttributeHeader(record, offset);
        out.push_back(a);
        if (a.usedLength() == 0 || a.type == kEndOfAttributes) break;
        // The step is at most 65535, so the 32-bit offset cannot wrap. An attribute at 56 with
        // length 96 puts the next one at 152.
        offset += a.usedLength();
    }
    return out;
}

// The header byte gives the width of the length field in its low nibble and of the offset field in
// its high nibble. The bytes 21 18 34 56 decode as widths 1 and 2, length 0x18 = 24 and offset
// 0x5634 = 22068, with 4 bytes consumed. On nullopt, consumed stays 0, so a caller must stop
// instead of advancing by it.
std::optional<RunPair> decodeRunPair(ByteView bytes, std::size_t& consumed) {
    consumed = 0;
    if (bytes.empty()) return std::nullopt;
    const auto header = std::to_integer<std::uint8_t>(bytes[0]);
    RunPair p;
    p.lengthWidth = header & 0x0F;
    p.offsetWidth = header >> 4;
    if (p.lengthWidth == 0) return std::nullopt;
    const std::size_t size = 1u + p.lengthWidth + p.offsetWidth;
    // This one check covers all the byteAt calls below: they stay within the two fields, and those
    // end at size.
    if (size > bytes.size()) return std::nullopt;
    const auto byteAt = [&](std::size_t i) {
        return std::to_integer<std::uint32_t>(bytes[i]);
    };
    // Length: 1 or 2 bytes as they are; any other width as a 32-bit value of its first
    // bytes (a 3-byte field completed with a zero byte, a wider one cut to four).
    const std::size_t lengthBytes = std::min<std::size_t>(p.lengthWidth, 4);
    for (std::size_t i = 0; i < lengthBytes; ++i) p.length |= byteAt(1 + i) << (8 * i);
    // Offset: signed; a 3-byte field is sign-extended from its last byte, a wider one is cut
    // to its first four bytes.
    const std::size_t at = 1u + p.lengthWidth;
    switch (p.offsetWidth) {
    case 0: p.offset = 0; break;
    // The offset is a signed distance, since a run may lie before the previous one: the single
    // byte F0 means -16, not 240.
    case 1: p.offset = static_cast<std::int8_t>(byteAt(at)); break;
    case 2: p.offset = static_cast<std::int16_t>(byteAt(at) | byteAt(at + 1) << 8); break;
    case 3: {
        std::uint32_t v = byteAt(at) | byteAt(at + 1) << 8 | byteAt(at + 2) << 16;
        // Bit 23 is the sign of a 3-byte field. The bytes 38 FF FF give 0x00FFFF38, and filling
        // the top byte makes that 0xFFFFFF38, which is -200.
        if (v & 0x00800000u) v |= 0xFF000000u;
        p.offset = static_cast<std::int32_t>(v);
        break;
    }
    default: {
        const std::uint32_t v =
            byteAt(at) | byteAt(at + 1) << 8 | byteAt(at + 2) << 16 | byteAt(at + 3) << 24;
        p.offset = static_cast<std::int32_t>(v);
        break;
    }
    }
    // The full size is reported even when a wide field was cut to four bytes, so that the caller
    // lands on the next pair's header byte.
    consumed = size;
    return p;
}

namespace {

// Shared by GetDataRuns and DataClusterRuns: they differ in the width of the cluster total.
template <typename TotalFn>
std::vector<DataRun> decodeRunLists(ByteView fixedRecord,
                                    std::span<const AttributeHeader> attributes,
                                    std::uint32_t type, TotalFn&& totalOf) {
    std::vector<DataRun> runs;
    const ByteView record = fixedRecord.first(std::min(fixedRecord.size(), kRecordSize));
    // Both running values live outside the attribute loop, so a list that stops at its attribute's
    // end is continued by the next matching attribute from the same cluster and count.
    std::int64_t runningCluster = 0;
    std::uint64_t runningCount = 0;
    for (const AttributeHeader& a : attributes) {
        if (a.type != type || a.nonResident == 0) continue;
        // Called once per matching attribute, before its list is read, even if that list proves
        // empty. GetDataRuns relies on this call to note the match and the total.
        const std::uint64_t total = totalOf(a);
        // The run list lies between the run-list offset and the attribute's end, and never
        // beyond the record.
        const std::size_t begin = std::size_t{a.startOffset} + a.runListOffset;
        // Cut at the record's end, because the attribute's length comes from the disk and may
        // point further. If begin is not below end, the loop does not run and the next attribute
        // is tried.
        const std::size_t end = std::min<std::size_t>(std::size_t{a.startOffset} + a.usedLength(),
                                                      record.size());
        std::size_t at = begin;
        bool listEnded = false;
        while (at < end) {
            if (std::to_integer<std::uint8_t>(record[at]) & 0x0F) {
                std::size_t consumed = 0;
                const auto pair = decodeRunPair(record.subspan(at, end - at), consumed);
                if (!pair) break;  // runs past the attribute's end
                at += consumed;
                DataRun run{0, pair->length};
                // A sparse run has no offset field. It keeps first cluster 0 and leaves the
                // running cluster alone, so the next offset counts from the last run that had a
                // place: offsets +100, none, +20 give clusters 100, 0 and 120.
                if (pair->offsetWidth != 0) {
                    runningCluster += pair->offset;
                    run.firstCluster = static_cast<std::uint32_t>(runningCluster);
                }
                runningCount += pair->length;
                // The run's own clusters are already in the count. With a total of 10, runs of 6
                // and 5 keep the first, and the second is dropped since 11 exceeds 10.
                if (runningCount <= total) runs.push_back(run);
            } else {
                listEnded = true;
                break;
            }
        }
        // An end marker finishes the whole decoding, even when more attributes of the type follow.
        if (listEnded) return runs;
    }
    return runs;
}

}  // namespace

DecodedRuns GetDataRuns(ByteView fixedRecord, std::span<const AttributeHeader> attributes,
                        std::uint32_t type) {
    DecodedRuns out;
    // The callback fills matched and totalClusters as a side effect while the runs are decoded.
    // First VCN 0 and last VCN 63 give 64 clusters; a later matching attribute overwrites the
    // total of an earlier one.
    out.runs = decodeRunLists(fixedRecord, attributes, type, [&](const AttributeHeader& a) {
        out.matched = true;
        out.totalClusters = static_cast<std::uint32_t>(a.lastVcn) -
                            static_cast<std::uint32_t>(a.firstVcn) + 1u;
        return std::uint64_t{out.totalClusters};
    });
    return out;
}

std::vector<DataRun> DataClusterRuns(ByteView fixedRecord,
                                     std::span<const AttributeHeader> attributes) {
    return decodeRunLists(fixedRecord, attributes, kData, [](const AttributeHeader& a) {
        return a.lastVcn - a.firstVcn + 1u;
    });
}

std::vector<std::uint32_t> ListDataClusters(ByteView fixedRecord,
                                            std::span<const AttributeHeader> attributes,
                                            std::uint64_t maxClusters) {
    std::vector<std::uint32_t> clusters;
    for (const DataRun& run : DataClusterRuns(fixedRecord, attributes)) {
        for (std::uint32_t k = 0; k < run.clusterCount; ++k) {
            // Tested before each push, since a damaged run may claim up to 4294967295 clusters and
            // would otherwise exhaust memory. A limit of 0 gives an empty list.
            if (clusters.size() >= maxClusters) return clusters;
            // A sparse run yields a 0 for each of its clusters, which keeps list positions in step
            // with the file's clusters: runs {100, 3} and {0, 2} become 100, 101, 102, 0, 0.
            clusters.push_back(run.firstCluster == 0 ? 0u : run.firstCluster + k);
        }
    }
    return clusters;
}

// The result is a view into the record, not a copy, so the record's buffer must outlive it. The
// resident fields are used without a look at nonResident; that choice is the caller's.
ByteView residentValue(ByteView record, const AttributeHeader& attribute) {
    const ByteView within = record.first(std::min(record.size(), kRecordSize));
    const std::size_t begin = std::size_t{attribute.startOffset} + attribute.valueOffset;
    // Besides giving an empty value, this keeps the subtraction below from wrapping.
    if (begin >= within.size()) return {};
    return within.subspan(begin, std::min<std::size_t>(attribute.valueLength,
                                                       within.size() - begin));
}

// The top 16 bits of a reference are a sequence number and are dropped: 0x0005000000000005 gives
// 5. With all 48 low bits set the result is -1, and InterpretAttributes treats negative parents as
// orphans.
std::int64_t parentRecordNumber(std::uint64_t parentReference) {
    std::uint64_t v = parentReference & 0x0000FFFFFFFFFFFFull;
    if (v & 0x0000800000000000ull) v |= 0xFFFF000000000000ull;
    return static_cast<std::int64_t>(v);
}

FileNameValue decodeFileName(ByteView record, std::size_t valueOffset) {
    const ByteView within = record.first(std::min(record.size(), kRecordSize));
    ByteReader r{within};
    FileNameValue f;
    f.parentReference = r.u64le(valueOffset + 0x00);
    f.allocatedSize = r.u64le(valueOffset + 0x28);
    f.fileAttributes = r.u32le(valueOffset + 0x38);
    f.nameLength = r.u8(valueOffset + 0x40);
    f.nameSpace = r.u8(valueOffset + 0x41);
    const std::size_t nameAt = valueOffset + 0x42;
    f.name.reserve(f.nameLength);
    for (std::size_t k = 0; k < f.nameLength; ++k) {
        const std::size_t at = nameAt + 2 * k;
        if (at + 2 > within.size()) break;
        f.name.push_back(static_cast<char16_t>(r.u16le(at)));
    }
    return f;
}

// The order of the tests fixes the order of the letters, whatever the bit values: 0x0023 gives
// "-R-H-A", and no known bit gives an empty string.
std::string attributeLettersOf(std::uint16_t flags) {
    std::string letters;
    if (flags & 0x0001) letters += "-R";
    if (flags & 0x0002) letters += "-H";
    if (flags & 0x0200) letters += "-S";  // the sparse bit; the system bit gives no letter
    if (flags & 0x0020) letters += "-A";
    if (flags & 0x0800) letters += "-C";
    if (flags & 0x4000) letters += "-E";
    return letters;
}

StandardInformation decodeStandardInformation(ByteView fixedRecord,
                                              std::span<const AttributeHeader> attributes) {
    const ByteView record = fixedRecord.first(std::min(fixedRecord.size(), kRecordSize));
    StandardInformation out;
    // The loop does not stop at a match and the fields are assigned, not added to, so a later
    // attribute of the same type replaces what an earlier one gave.
    for (const AttributeHeader& a : attributes) {
        const std::size_t value = std::size_t{a.startOffset} + a.valueOffset;
        ByteReader r{record};
        if (a.type == kStandardInformation) {
            out.creation = r.u64le(value + 0x00);
            out.modification = r.u64le(value + 0x08);
            out.access = r.u64le(value + 0x18);
        } else if (a.type == kFileName && a.nonResident == 0) {
            out.attributeLetters =
                attributeLettersOf(static_cast<std::uint16_t>(r.u32le(value + 0x38) & 0xFFFF));
        }
    }
    return out;
}

std::vector<AttributeListEntry> attributeListEntries(ByteView listValue) {
    std::vector<AttributeListEntry> entries;
    ByteReader r{listValue};
    std::size_t at = 0;
    while (at < listValue.size()) {
        AttributeListEntry e;
        e.type = r.u32le(at);
        e.length = r.u16le(at + 0x04);
        // Type and length are checked before the other fields are read, so a short tail or an end
        // marker does not become an entry. The length test also matters for the step below, which
        // would stand still on 0.
        if (!r.ok() || e.type == 0 || e.type == kEndOfAttributes || e.length == 0) break;
        e.nameLength = r.u8(at + 0x06);
        e.startVcn = r.u64le(at + 0x08);
        e.recordNumber = r.u64le(at + 0x10) & 0x0000FFFFFFFFFFFFull;
        if (!r.ok()) break;
        entries.push_back(e);
        at += e.length;  // moves forward by at least one byte: the walk ends
    }
    return entries;
}

// A record named by several $DATA entries appears once for each of them; callers that want
// distinct records must remove the repeats.
std::vector<std::uint64_t> dataRecordsOfAttributeList(ByteView listValue) {
    std::vector<std::uint64_t> records;
    for (const AttributeListEntry& e : attributeListEntries(listValue))
        if (e.type == kData) records.push_back(e.recordNumber);
    return records;
}

std::optional<DataAttributeInfo> dataAttributeInfoOf(std::span<const AttributeHeader> attributes) {
    for (const AttributeHeader& a : attributes) {
        if (a.type != kData) continue;
        DataAttributeInfo info;
        if (a.nonResident == 0) {
            info.valueOffset = a.startOffset + a.valueOffset;
            info.valueLength = a.valueLength;
            info.residency = 'R';
            // The flags are compared as a whole, not bit by bit, so a compressed attribute with
            // one more flag set is reported as None.
            info.kind = a.flags == kResidentCompressed   ? DataKind::Compressed
                        : a.flags == kAttributeEncrypted ? DataKind::Encrypted
                        : a.flags == 0                   ? DataKind::Normal
                                                         : DataKind::None;
        } else {
            // Unlike the resident case, this offset counts from the attribute's start, not the
            // record's. With a length of 72 and a run list at 64, valueLength becomes 8.
            info.valueOffset = a.runListOffset;
            info.valueLength = static_cast<std::uint32_t>(a.usedLength()) - a.runListOffset;
            info.compressionExponent = a.compressionUnit;
            info.firstVcn = a.firstVcn;
            info.lastVcn = a.lastVcn;
            info.allocatedSize = a.allocatedSize;
            info.realSize = a.realSize;
            info.residency = 'N';
            info.kind = a.flags == kAttributeCompressed  ? DataKind::Compressed
                        : a.flags == kAttributeEncrypted ? DataKind::Encrypted
                        : a.flags == 0                   ? DataKind::Normal
                                                         : DataKind::None;
        }
        return info;
    }
    return std::nullopt;
}

// The later of the two types decides: types 0x10, 0x20, 0x30 give true, while 0x20 followed by
// 0x80 gives false, because the record then holds a $DATA attribute itself.
bool dataIsInAttributeList(std::span<const AttributeHeader> attributes) {
    bool inList = false;
    for (const AttributeHeader& a : attributes) {
        if (a.type == kAttributeList) inList = true;
        else if (a.type == kData) inList = false;
    }
    return inList;
}

}  // namespace dh::filesystems::ntfs
