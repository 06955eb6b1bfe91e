// Builders of NTFS structures in memory for the unit tests: MFT records with their attributes
// and update-sequence protection, run lists, boot sectors, whole small volumes, and a reader
// over a byte buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/messages.h"
#include "storage/read_write_interface.h"
#include "support/memory_reader.h"

namespace dh::test::ntfs {

using platform::Bytes;

// Builds NTFS structures byte by byte in memory and serves them to code that expects a disk.
// Little-endian stores at fixed offsets underlie all of it. Record collects finished attributes in
// call order, and its build() lays them behind a header and applies the update sequence last.
// Volume places such records and raw cluster data on a disk image, supplying a boot sector and the
// first two records where asked or needed. MemoryReader then answers reads from the resulting
// buffer.
inline void putU16(Bytes& b, std::size_t at, std::uint16_t v) {
    // The buffer must already hold at + 2 bytes, as indexing does not grow it. The same holds for
    // the wider stores below.
    b[at] = std::byte(v & 0xFF);
    b[at + 1] = std::byte(v >> 8);
}
inline void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) b[at + i] = std::byte((v >> (8 * i)) & 0xFF);
}
inline void putU64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = std::byte((v >> (8 * i)) & 0xFF);
}
// Taking int lets callers mix character literals and values such as 0xB0 without casts; the low 8
// bits of each are kept.
inline Bytes bytesOf(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) b.push_back(std::byte(v));
    return b;
}
inline Bytes bytesOf(std::string_view text) {
    Bytes b;
    for (char c : text) b.push_back(std::byte(static_cast<unsigned char>(c)));
    return b;
}
// The two buffers must be distinct, since a vector cannot insert a range of its own elements.
inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// A 512-byte NTFS boot sector.
struct BootSectorFields {
    bool signature = true;
    std::uint16_t bytesPerSector = 512;
    std::uint8_t sectorsPerCluster = 8;
    std::uint64_t totalSectors = 0;
    std::uint64_t mftCluster = 0;
};
inline Bytes bootSector(const BootSectorFields& s) {
    Bytes b(512);
    b[0] = std::byte(0xEB);
    b[1] = std::byte(0x52);
    b[2] = std::byte(0x90);
    // Both strings have exactly 8 characters, the width of the field, so the copy leaves out their
    // closing NUL.
    const char* oem = s.signature ? "NTFS    " : "XXXX    ";
    std::memcpy(b.data() + 3, oem, 8);
    putU16(b, 0x0B, s.bytesPerSector);
    b[0x0D] = std::byte(s.sectorsPerCluster);
    putU64(b, 0x28, s.totalSectors);
    putU64(b, 0x30, s.mftCluster);
    b[510] = std::byte(0x55);
    b[511] = std::byte(0xAA);
    return b;
}

// The reference of record n with sequence number 1.
inline std::uint64_t ref(std::uint64_t recordNumber) { return recordNumber | (1ull << 48); }

// An MFT record of 1024 bytes, attributes in the order added. build() protects the record
// with an update sequence (offset 0x30, 3 entries, sequence number 0x0001): the last two bytes
// of each sector move into the array, as a writer stores them.
class Record {
public:
    // Bit 0 marks the record as in use and bit 1 as a folder, so the default is a live file.
    explicit Record(std::uint16_t flags = 1) : flags_{flags} {}

    Record& signature(std::string_view four) {
        signature_ = std::string{four};
        return *this;
    }
    Record& updateSequence(std::uint16_t offset, std::uint16_t count) {
        usaOffset_ = offset;
        usaCount_ = count;
        return *this;
    }
    // An extension record: the reference of its base record (header 0x20).
    Record& baseRecord(std::uint64_t recordNumber) {
        base_ = ref(recordNumber);
        return *this;
    }
    // The record's own number (header 0x2C); Volume fills it in for the records it places.
    Record& number(std::uint32_t recordNumber) {
        number_ = recordNumber;
        return *this;
    }
    Record& firstAttributeOffset(std::uint16_t offset) {
        firstAttribute_ = offset;
        return *this;
    }

    // A resident attribute with the given value.
    Record& resident(std::uint32_t type, const Bytes& value, std::uint16_t flags = 0) {
        Bytes a(24);
        putU32(a, 0, type);
        a[8] = std::byte(0);
        putU16(a, 0x0C, flags);
        putU32(a, 0x10, static_cast<std::uint32_t>(value.size()));
        putU16(a, 0x14, 24);
        append(a, value);
        pad8(a);
        // The total length is taken after padding, so the next attribute starts on a multiple of
        // 8, while the field at 0x10 keeps the exact size. A 5-byte value gives 24 + 5 = 29,
        // padded to a length of 32.
        putU32(a, 4, static_cast<std::uint32_t>(a.size()));
        append(attributes_, a);
        return *this;
    }

    Record& standardInformation(std::uint64_t creation, std::uint64_t modification,
                                std::uint64_t access) {
        Bytes v(72);
        putU64(v, 0x00, creation);
        putU64(v, 0x08, modification);
        // The record-change time at 0x10 has no parameter of its own and repeats the modification
        // time.
        putU64(v, 0x10, modification);
        putU64(v, 0x18, access);
        return resident(0x10, v);
    }

    Record& fileName(std::uint64_t parentReference, std::u16string_view name,
                     std::uint32_t fileAttributes = 0x20, std::uint64_t allocatedSize = 0,
                     std::uint8_t nameSpace = 1) {
        // The fixed part takes 0x42 bytes and each UTF-16 unit two more. The length byte counts
        // units, not bytes, so a name must not exceed 255 units.
        Bytes v(0x42 + 2 * name.size());
        putU64(v, 0x00, parentReference);
        putU64(v, 0x28, allocatedSize);
        putU64(v, 0x30, allocatedSize);
        putU32(v, 0x38, fileAttributes);
        v[0x40] = std::byte(static_cast<std::uint8_t>(name.size()));
        v[0x41] = std::byte(nameSpace);
        for (std::size_t i = 0; i < name.size(); ++i) putU16(v, 0x42 + 2 * i, name[i]);
        return resident(0x30, v);
    }
    // A $FILE_NAME whose length byte is given explicitly (255: no usable name).
    Record& fileNameWithLength(std::uint64_t parentReference, std::uint8_t lengthByte,
                               std::uint32_t fileAttributes = 0x20) {
        // No name bytes follow the fixed part, so a non-zero length byte claims characters that
        // the value does not hold.
        Bytes v(0x42);
        putU64(v, 0x00, parentReference);
        putU32(v, 0x38, fileAttributes);
        v[0x40] = std::byte(lengthByte);
        return resident(0x30, v);
    }

    Record& residentData(const Bytes& value, std::uint16_t flags = 0) {
        return resident(0x80, value, flags);
    }

    // A non-resident attribute with the given run list.
    Record& nonResident(std::uint32_t type, const Bytes& runList, std::uint64_t firstVcn,
                        std::uint64_t lastVcn, std::uint64_t realSize,
                        std::uint16_t flags = 0, std::uint16_t compressionUnit = 0,
                        std::uint64_t allocatedSize = 0, std::u16string_view name = {}) {
        // A compressed attribute has a header 8 bytes longer, so everything after it moves from
        // 0x40 to 0x48.
        const std::size_t headerBytes = compressionUnit ? 0x48 : 0x40;
        Bytes a(headerBytes);
        putU32(a, 0, type);
        a[8] = std::byte(1);
        a[9] = std::byte(static_cast<std::uint8_t>(name.size()));
        std::size_t runAt = headerBytes;
        // The name sits between header and run list, and the run list starts at the next multiple
        // of 8. Three characters after a 0x40 header end at 0x46, so the runs begin at 0x48.
        if (!name.empty()) {
            putU16(a, 0x0A, static_cast<std::uint16_t>(headerBytes));
            for (char16_t c : name) {
                a.push_back(std::byte(c & 0xFF));
                a.push_back(std::byte(c >> 8));
            }
            pad8(a);
            runAt = a.size();
        }
        putU16(a, 0x0C, flags);
        putU64(a, 0x10, firstVcn);
        // The last VCN is inclusive: an extent of n clusters from 0 ends at n - 1.
        putU64(a, 0x18, lastVcn);
        putU16(a, 0x20, static_cast<std::uint16_t>(runAt));
        putU16(a, 0x22, compressionUnit);
        // Zero stands for "same as the real size", so callers that do not care about allocation
        // can omit it.
        putU64(a, 0x28, allocatedSize ? allocatedSize : realSize);
        putU64(a, 0x30, realSize);
        putU64(a, 0x38, realSize);
        append(a, runList);
        pad8(a);
        putU32(a, 4, static_cast<std::uint32_t>(a.size()));
        append(attributes_, a);
        return *this;
    }
    Record& nonResidentData(const Bytes& runList, std::uint64_t firstVcn, std::uint64_t lastVcn,
                            std::uint64_t realSize, std::uint16_t flags = 0,
                            std::uint16_t compressionUnit = 0) {
        return nonResident(0x80, runList, firstVcn, lastVcn, realSize, flags, compressionUnit);
    }

    // A resident $ATTRIBUTE_LIST whose entries name the records holding $DATA extents.
    Record& attributeList(const std::vector<std::pair<std::uint32_t, std::uint64_t>>& typeAndRecord) {
        std::vector<ListEntry> entries;
        for (const auto& [type, record] : typeAndRecord) entries.push_back({type, record, 0});
        return attributeListOf(entries);
    }
    struct ListEntry {
        std::uint32_t type;
        std::uint64_t record;
        std::uint64_t startVcn;
    };
    // The list's bytes, for a list stored resident (attributeListOf) or in clusters.
    static Bytes attributeListValue(const std::vector<ListEntry>& entries) {
        Bytes v;
        for (const ListEntry& l : entries) {
            Bytes e(32);
            putU32(e, 0, l.type);
            putU16(e, 4, 32);
            putU64(e, 0x08, l.startVcn);
            putU64(e, 0x10, ref(l.record));
            append(v, e);
        }
        return v;
    }
    Record& attributeListOf(const std::vector<ListEntry>& entries) { return resident(0x20, attributeListValue(entries)); }

    // Raw bytes appended as they are (for broken attribute headers).
    Record& raw(const Bytes& bytes) {
        // Neither padding nor a length is added, so attributes added later start right after these
        // bytes, aligned or not.
        append(attributes_, bytes);
        return *this;
    }

    Bytes build(bool endMarker = true) const {
        Bytes r(1024);
        std::memcpy(r.data(), signature_.data(), std::min<std::size_t>(4, signature_.size()));
        putU16(r, 0x04, usaOffset_);
        putU16(r, 0x06, usaCount_);
        putU16(r, 0x10, 1);
        putU16(r, 0x12, 1);
        putU16(r, 0x14, firstAttribute_);
        putU16(r, 0x16, flags_);
        putU64(r, 0x20, base_);
        putU32(r, 0x2C, number_);
        std::size_t at = firstAttribute_;
        const std::size_t n = std::min(attributes_.size(), r.size() - std::min<std::size_t>(at, r.size()));
        if (n > 0) std::memcpy(r.data() + at, attributes_.data(), n);
        at += n;
        if (endMarker && at + 8 <= r.size()) {
            putU32(r, at, 0xFFFFFFFF);
            at += 8;
        }
        putU32(r, 0x18, static_cast<std::uint32_t>(at));
        putU32(r, 0x1C, 1024);
        if (usaCount_ >= 2 && usaOffset_ + 2u * usaCount_ <= 1024) {
            putU16(r, usaOffset_, 0x0001);
            for (std::size_t k = 1; k < usaCount_ && k <= 2; ++k) {
                const std::size_t end = 512 * k - 2;
                r[usaOffset_ + 2 * k] = r[end];
                r[usaOffset_ + 2 * k + 1] = r[end + 1];
                putU16(r, end, 0x0001);
            }
        }
        return r;
    }

private:
    static void pad8(Bytes& b) {
        while (b.size() % 8 != 0) b.push_back(std::byte{0});
    }

    std::string signature_ = "FILE";
    std::uint16_t usaOffset_ = 0x30;
    std::uint16_t usaCount_ = 3;
    std::uint16_t firstAttribute_ = 0x38;
    std::uint16_t flags_;
    std::uint64_t base_ = 0;
    std::uint32_t number_ = 0;
    Bytes attributes_;
};

using test::MemoryReader;

}  // namespace dh::test::ntfs

namespace dh::test::ntfs {

// Encodes a run list: each run is (first cluster, count); first cluster 0 makes a sparse run.
// Lengths and offsets get the fewest bytes that hold them (offsets as signed deltas).
inline Bytes runList(const std::vector<std::pair<std::int64_t, std::uint32_t>>& runs) {
    Bytes out;
    std::int64_t previous = 0;
    // Signed values need room for the sign bit: 127 takes one byte and 128 two, while unsigned 255
    // still takes one. Width 8 is accepted without a test, which avoids shifting by 64.
    const auto widthOf = [](std::int64_t v, bool isSigned) {
        int w = 1;
        while (w < 8) {
            const std::int64_t lo = isSigned ? -(std::int64_t{1} << (8 * w - 1)) : 0;
            const std::int64_t hi = isSigned ? (std::int64_t{1} << (8 * w - 1)) - 1 : (std::int64_t{1} << (8 * w)) - 1;
            if (v >= lo && v <= hi) break;
            ++w;
        }
        return w;
    };
    // The runs (0x100, 8), (0, 16), (0x80, 4) become 21 08 00 01, then 01 10, then 11 04 80, and
    // the closing 00. The header byte holds the offset width in its high half and the length width
    // in its low half. The last delta is 0x80 - 0x100 = -128, which fits one signed byte.
    for (const auto& [first, count] : runs) {
        const int lw = widthOf(count, false);
        const bool sparse = first == 0;
        const std::int64_t delta = first - previous;
        const int ow = sparse ? 0 : widthOf(delta, true);
        out.push_back(std::byte(static_cast<std::uint8_t>(ow << 4 | lw)));
        for (int i = 0; i < lw; ++i) out.push_back(std::byte((std::uint64_t{count} >> (8 * i)) & 0xFF));
        for (int i = 0; i < ow; ++i) out.push_back(std::byte((static_cast<std::uint64_t>(delta) >> (8 * i)) & 0xFF));
        // A sparse run has no place on disk, so the next delta is still measured from the last
        // real run.
        if (!sparse) previous = first;
    }
    out.push_back(std::byte{0});
    return out;
}

// A whole small NTFS volume in memory: boot sector, an MFT of the records given (record 0,
// the $MFT, is made from the MFT's place and record 1, $MFTMirr, as a file in the root, unless
// given or left out) and data clusters. The MFT spans whole clusters, at least 16 records.
class Volume {
public:
    explicit Volume(std::uint32_t clusterSize = 4096, std::uint64_t clusters = 512, std::uint64_t mftCluster = 16)
        : clusterSize_{clusterSize}, mftCluster_{mftCluster}, disk_(clusters * clusterSize) {}

    // Record n of the MFT.
    Volume& record(std::uint64_t n, Bytes bytes) {
        // Slots skipped over stay empty, which build() takes as "not given".
        if (records_.size() <= n) records_.resize(n + 1);
        records_[n] = std::move(bytes);
        return *this;
    }
    Volume& clusters(std::uint64_t first, const Bytes& bytes) {
        // The data must fit into the disk size chosen at construction. build() lays the boot
        // sector and records over it, so those win where they overlap.
        std::memcpy(disk_.data() + first * clusterSize_, bytes.data(), bytes.size());
        return *this;
    }
    std::uint64_t mftClusters() const {
        // Rounds up to whole clusters: 17 records of 1024 bytes need 4.25 clusters of 4096 and get
        // 5, which gives 20 slots.
        return (std::max<std::size_t>(records_.size(), 16) * 1024 + clusterSize_ - 1) / clusterSize_;
    }
    std::uint64_t recordOffset(std::uint64_t n) const { return mftCluster_ * clusterSize_ + n * 1024; }
    // Record slots the MFT's run covers.
    std::uint64_t slots() const { return mftClusters() * clusterSize_ / 1024; }

    // When false, record 1 is left out unless the test supplied one.
    bool withMirrorRecord = true;

    Bytes build(bool withBootSector = true) const {
        Bytes disk = disk_;
        if (withBootSector) {
            const Bytes boot = bootSector({.bytesPerSector = 512,
                                           .sectorsPerCluster = static_cast<std::uint8_t>(clusterSize_ / 512),
                                           .totalSectors = disk.size() / 512 - 1,
                                           .mftCluster = mftCluster_});
            std::memcpy(disk.data(), boot.data(), boot.size());
        }
        std::vector<Bytes> records = records_;
        if (records.size() < 16) records.resize(16);
        if (records[1].empty() && withMirrorRecord)
            records[1] = Record{}.fileName(ref(5), u"$MFTMirr", 0x06).build();
        if (records[0].empty()) {
            const std::uint64_t n = mftClusters();
            records[0] = Record{}
                             .fileName(ref(5), u"$MFT", 0x06)
                             .nonResidentData(runList({{static_cast<std::int64_t>(mftCluster_), static_cast<std::uint32_t>(n)}}),
                                              0, n - 1, records.size() * 1024)
                             .build();
        }
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].empty()) continue;
            std::memcpy(disk.data() + recordOffset(i), records[i].data(), 1024);
            if (std::all_of(disk.begin() + recordOffset(i) + 0x2C, disk.begin() + recordOffset(i) + 0x30,
                            [](std::byte b) { return b == std::byte{0}; }))
                putU32(disk, recordOffset(i) + 0x2C, static_cast<std::uint32_t>(i));
        }
        return disk;
    }

private:
    std::uint32_t clusterSize_;
    std::uint64_t mftCluster_;
    Bytes disk_;
    std::vector<Bytes> records_;
};

// The root folder's record (5).
inline Bytes rootRecord() { return Record{0x0003}.standardInformation(1, 2, 3).fileName(ref(5), u".", 0x10000006).build(); }
// Passing 0x0002 clears the in-use bit and gives a deleted folder. The attribute 0x10000000 marks
// the name itself as a folder's, separately from the record flags.
inline Bytes folderRecord(std::uint64_t parent, std::u16string_view name, std::uint16_t flags = 0x0003) {
    return Record{flags}.standardInformation(1, 2, 3).fileName(ref(parent), name, 0x10000000).build();
}

}  // namespace dh::test::ntfs
