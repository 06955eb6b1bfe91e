// exFAT on-disk structures as the parser reads them: the main boot sector's geometry, the
// 32-byte directory entries of an entry set, timestamps, and the entry record kept per set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/byte_reader.h"
#include "platform/file_times.h"

namespace dh::filesystems::exfat {

inline constexpr std::size_t kBootSectorBytes = 512;
inline constexpr std::size_t kEntryBytes = 32;

// Entry types: the in-use bit (0x80) is clear in a deleted set.
inline constexpr std::uint8_t kFileEntry = 0x85;
inline constexpr std::uint8_t kDeletedFileEntry = 0x05;
inline constexpr std::uint8_t kStreamEntry = 0xC0;
inline constexpr std::uint8_t kDeletedStreamEntry = 0x40;
inline constexpr std::uint8_t kNameEntry = 0xC1;
inline constexpr std::uint8_t kDeletedNameEntry = 0x41;

// A name takes at most this many file name entries (the name buffer of 1024 bytes).
inline constexpr std::size_t kMaxNameEntries = 32;
inline constexpr std::size_t kNameUnitsPerEntry = 15;

// GeneralSecondaryFlags of a stream extension entry.
inline constexpr std::uint8_t kAllocationPossible = 0x01;
inline constexpr std::uint8_t kNoFatChain = 0x02;

// The FAT's end-of-chain value; the chain walks also end at 0 and at cluster numbers outside
// the cluster heap.
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFF;
inline constexpr std::uint32_t kFirstDataCluster = 2;

// A record link that names no record.
inline constexpr std::uint32_t kNoRecord = 0xFFFFFFFF;

// The name of record 0, the root folder, and of the advanced scan's orphan folder.
inline constexpr std::u16string_view kDummyEntryName = u"DUMMY ENTRY";
inline constexpr std::u16string_view kOrphanEntryName = u"ORPHAN ENTRY";

// The largest cluster the format allows (32 MiB) and the sector sizes it allows (512 B to
// 4 KiB): a boot sector outside them is not taken as an exFAT one.
inline constexpr unsigned kMinBytesPerSectorShift = 9;
inline constexpr unsigned kMaxBytesPerSectorShift = 12;
inline constexpr unsigned kMaxClusterShift = 25;

// The geometry read from the main boot sector; all offsets count from the volume's first byte.
struct Geometry {
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t bytesPerCluster = 0;
    std::uint64_t fatByteOffset = 0;          // FatOffset x bytes per sector
    std::uint64_t clusterHeapByteOffset = 0;  // ClusterHeapOffset x bytes per sector
    std::uint32_t rootFirstCluster = 0;       // FirstClusterOfRootDirectory
    std::uint32_t clusterCount = 0;           // ClusterCount
};

// The geometry of a boot sector whose FileSystemName begins "EXFAT" and whose sector and
// cluster shifts lie in the format's range; nullopt otherwise. Nothing else is checked (not
// the boot signature, the checksum or the lengths): a damaged volume is still read.
std::optional<Geometry> parseBootSector(platform::ByteView sector);

// FileAttributes.
inline constexpr std::uint16_t kAttrReadOnly = 0x01;
inline constexpr std::uint16_t kAttrHidden = 0x02;
inline constexpr std::uint16_t kAttrSystem = 0x04;
inline constexpr std::uint16_t kAttrDirectory = 0x10;
inline constexpr std::uint16_t kAttrArchive = 0x20;

// An entry set is read as a directory when its FileAttributes is one of 0x10-0x16 or 0x30
// (whole values); the tree shows the same set without 0x14 as folders.
bool isParsedAsDirectory(std::uint16_t fileAttributes);
bool isTreeFolder(std::uint16_t fileAttributes);

// One entry set: the fields of its file directory entry and stream extension entry, its
// joined name, and its place in the record array.
struct ExFatEntryRecord {
    std::uint8_t entryType = 0;  // 0x85 in use, 0x05 deleted
    std::uint16_t FileAttributes = 0;
    std::uint32_t CreateTimestamp = 0;
    std::uint32_t LastModifiedTimestamp = 0;
    std::uint32_t LastAccessedTimestamp = 0;
    std::uint8_t Create10msIncrement = 0;
    std::uint8_t LastModified10msIncrement = 0;
    std::uint8_t CreateUtcOffset = 0;
    std::uint8_t LastModifiedUtcOffset = 0;
    std::uint8_t LastAccessedUtcOffset = 0;

    std::uint8_t streamEntryType = 0;  // 0xC0 in use, 0x40 deleted, 0 none
    std::uint8_t GeneralSecondaryFlags = 0;
    std::uint8_t NameLength = 0;
    std::uint64_t ValidDataLength = 0;
    std::uint32_t FirstCluster = 0;
    std::uint64_t DataLength = 0;

    std::u16string name;
    std::uint32_t parentIndex = 0;
    std::uint32_t ownIndex = 0;
    std::uint32_t firstChild = kNoRecord;
    std::uint32_t nextSibling = kNoRecord;

    bool isDeleted() const { return entryType == kDeletedFileEntry; }
    bool isDirectorySet() const { return isParsedAsDirectory(FileAttributes); }
    bool isFolderInTree() const { return isTreeFolder(FileAttributes); }
    // The data follow the FAT chain (GeneralSecondaryFlags 1); otherwise they are one run.
    bool followsFatChain() const { return (GeneralSecondaryFlags & kNoFatChain) == 0; }
};

// Copies the file directory entry's fields (type, attributes, times) into `record`.
void readFileEntry(platform::ByteView entry, ExFatEntryRecord& record);
// Copies the stream extension entry's fields into `record`.
void readStreamEntry(platform::ByteView entry, ExFatEntryRecord& record);
// Appends the 15 name units of a file name entry, up to its first zero unit.
void appendNamePiece(platform::ByteView entry, std::u16string& name);

// The fields of an exFAT timestamp, as they stand.
struct TimestampFields {
    int year = 1980;  // 1980 + bits 25-31
    int month = 0;    // bits 21-24
    int day = 0;      // bits 16-20
    int hour = 0;     // bits 11-15
    int minute = 0;   // bits 5-10
    int second = 0;   // 2 x bits 0-4
};
TimestampFields decodeTimestamp(std::uint32_t timestamp);

// The instant a timestamp names. Its fields are the local time of the writer; the 10 ms
// increment (0-199) adds up to 1.99 s, and a UTC offset with its valid bit (0x80) set, in
// signed steps of 15 minutes, gives the instant in UTC. Without a valid offset the fields
// are taken as UTC. nullopt when the fields do not form a calendar time.
std::optional<platform::FileTime> timestampToFileTime(std::uint32_t timestamp, std::uint8_t tenMs,
                                                      std::uint8_t utcOffset);

}  // namespace dh::filesystems::exfat
