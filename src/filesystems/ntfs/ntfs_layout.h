// NTFS on-disk structures: boot sector, MFT record header with its update-sequence fix-up,
// attribute headers and their walk, run lists, $STANDARD_INFORMATION, $FILE_NAME and
// $ATTRIBUTE_LIST values. Pure functions over byte spans; all fields little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/file_times.h"

namespace dh::filesystems::ntfs {

using platform::ByteView;
using platform::Bytes;

inline constexpr std::size_t kSectorSize = 512;
// Records are always read as 1024 bytes; the boot sector's clusters-per-record field is not
// consulted (volumes with 4096-byte records are read as their first 1024 bytes).
inline constexpr std::size_t kRecordSize = 1024;
inline constexpr std::size_t kRecordHeaderSize = 48;
// The part of each attribute copied as its header: enough for every field below.
inline constexpr std::size_t kAttributeHeaderCopySize = 64;
// The cluster size assumed when the boot sector gives none.
inline constexpr std::int64_t kDefaultClusterSize = 4096;

inline constexpr std::uint32_t kSignatureFile = 0x454C4946;  // "FILE" as a little-endian u32
inline constexpr std::string_view kNtfsOemLetters = "NTFS";   // bytes 3..6 of the boot sector

inline constexpr std::uint32_t kStandardInformation = 0x10;
inline constexpr std::uint32_t kAttributeList = 0x20;
inline constexpr std::uint32_t kFileName = 0x30;
inline constexpr std::uint32_t kData = 0x80;
inline constexpr std::uint32_t kEndOfAttributes = 0xFFFFFFFF;

inline constexpr std::uint16_t kRecordInUse = 0x0001;
inline constexpr std::uint16_t kRecordIsDirectory = 0x0002;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10000000;  // $FILE_NAME flags bit 28
// $FILE_NAME name spaces (0x41): a DOS 8.3 name stands beside a long name of the same link.
inline constexpr std::uint8_t kDosNameSpace = 2;

// $DATA attribute flags.
inline constexpr std::uint16_t kAttributeCompressed = 0x0001;
inline constexpr std::uint16_t kAttributeEncrypted = 0x4000;
// Resident $DATA flags use the file-attribute bits instead.
inline constexpr std::uint16_t kResidentCompressed = 0x0800;

// --- boot sector ----------------------------------------------------------------------------

struct BootSector {
    bool hasNtfsSignature = false;       // 0x03..0x06 "NTFS"
    std::uint16_t bytesPerSector = 0;    // 0x0B
    std::uint8_t sectorsPerCluster = 0;  // 0x0D, taken as a plain count
    std::uint64_t totalSectors = 0;      // 0x28
    std::uint64_t mftCluster = 0;        // 0x30
};

// A buffer shorter than 512 bytes decodes as all zeros.
BootSector decodeBootSector(ByteView sector);

// sectors per cluster x bytes per sector (0 when either is 0).
std::int64_t clusterSizeOf(const BootSector& boot);

// --- MFT record header ------------------------------------------------------------------------

struct RecordHeader {
    std::uint32_t signature = 0;             // 0x00 "FILE"
    std::uint16_t updateSequenceOffset = 0;  // 0x04
    std::uint16_t updateSequenceCount = 0;   // 0x06, the sequence number itself included
    std::uint64_t logSequenceNumber = 0;     // 0x08
    std::uint16_t sequenceNumber = 0;        // 0x10
    std::uint16_t hardLinkCount = 0;         // 0x12
    std::uint16_t firstAttributeOffset = 0;  // 0x14
    std::uint16_t flags = 0;                 // 0x16 bit 0 in use, bit 1 directory
    std::uint32_t bytesInUse = 0;            // 0x18
    std::uint32_t bytesAllocated = 0;        // 0x1C
    std::uint64_t baseRecord = 0;            // 0x20, low 48 bits
    std::uint16_t baseSequence = 0;          // 0x26
    std::uint16_t nextAttributeId = 0;       // 0x28
    std::uint16_t reserved = 0;              // 0x2A
    std::uint32_t recordNumber = 0;          // 0x2C
    std::uint64_t diskOffset = 0;            // not on disk: the record's volume offset
};

// Fields beyond the buffer decode as 0.
RecordHeader decodeRecordHeader(ByteView record);

using RecordBytes = std::array<std::byte, kRecordSize>;

// Copies the first 1024 bytes of `source` (zeros for what it lacks) into `target`, then, when
// the array holds 2 entries or more, puts entry k back at the end of sector k (k = 1, 2) where
// the array offset is below 1024 and the entry lies within the record. The update sequence
// number is not compared with the sector ends: a torn record is used as it is.
void ApplyFixup(std::span<std::byte, kRecordSize> target, ByteView source,
                const RecordHeader& header);

// --- attributes ---------------------------------------------------------------------------

struct AttributeHeader {
    std::uint32_t startOffset = 0;   // not on disk: the attribute's offset in the record
    std::uint32_t type = 0;          // 0x00
    std::uint32_t length = 0;        // 0x04; only its low 16 bits are used
    std::uint8_t nonResident = 0;    // 0x08
    std::uint8_t nameLength = 0;     // 0x09
    std::uint16_t nameOffset = 0;    // 0x0A
    std::uint16_t flags = 0;         // 0x0C
    // resident
    std::uint32_t valueLength = 0;   // 0x10
    std::uint16_t valueOffset = 0;   // 0x14
    // non-resident
    std::uint64_t firstVcn = 0;          // 0x10
    std::uint64_t lastVcn = 0;           // 0x18
    std::uint16_t runListOffset = 0;     // 0x20
    std::uint16_t compressionUnit = 0;   // 0x22, a power of two of clusters
    std::uint64_t allocatedSize = 0;     // 0x28
    std::uint64_t realSize = 0;          // 0x30

    std::uint16_t usedLength() const { return static_cast<std::uint16_t>(length & 0xFFFF); }
};

// Decodes the 64-byte header copy of the attribute at `startOffset` of a record; the copy
// never reads past the record, bytes it lacks are zeros.
AttributeHeader decodeAttributeHeader(ByteView record, std::uint32_t startOffset);

// The attribute walk: from the first-attribute offset, while the offset is at most 1024,
// take the header there and move on by its length's low 16 bits; the walk ends after an
// attribute whose length is 0 or whose type is 0xFFFFFFFF, which is kept in the list too.
// Each step moves forward, so a record yields at most 1025 headers and cannot loop.
std::vector<AttributeHeader> WalkAttributes(ByteView record, std::uint16_t firstAttributeOffset);

// --- run lists ------------------------------------------------------------------------------

// One decoded run: first cluster (0 for a sparse run) and cluster count.
struct DataRun {
    std::uint32_t firstCluster = 0;
    std::uint32_t clusterCount = 0;
    bool operator==(const DataRun&) const = default;
};

struct DecodedRuns {
    std::vector<DataRun> runs;
    // lastVcn - firstVcn + 1 of the last matching attribute, on the VCNs' low 32 bits.
    std::uint32_t totalClusters = 0;
    bool matched = false;  // a non-resident attribute of the type was met
};

// The runs of the non-resident attributes of `type` in a fixed-up record: pairs are read
// until a header byte with a zero low nibble ends the list (which ends the decoding), or the
// attribute's end (which goes on with the next matching attribute, keeping the running
// cluster number and count). A run is kept only while the running count is at most the
// attribute's cluster total. Fields that would run past the attribute's end, or past the
// record, end that attribute's list.
DecodedRuns GetDataRuns(ByteView fixedRecord, std::span<const AttributeHeader> attributes,
                        std::uint32_t type);

// The same decoding for extraction: always $DATA, with the full 64-bit cluster total of each
// attribute. Returns the runs kept (sparse runs with first cluster 0).
std::vector<DataRun> DataClusterRuns(ByteView fixedRecord,
                                     std::span<const AttributeHeader> attributes);

// DataClusterRuns expanded to one cluster number per cluster, stopping after maxClusters:
// callers pass the volume's cluster count, since no file can hold more.
std::vector<std::uint32_t> ListDataClusters(ByteView fixedRecord,
                                            std::span<const AttributeHeader> attributes,
                                            std::uint64_t maxClusters);

// One pair decoded from a run list, for tests and tools.
struct RunPair {
    std::uint8_t lengthWidth = 0;
    std::uint8_t offsetWidth = 0;  // 0: sparse run
    std::uint32_t length = 0;
    std::int32_t offset = 0;
};
// Decodes the pair at the start of `bytes`; nullopt for a zero low nibble (end of list) or a
// pair that does not fit. `consumed` is set to the pair's size.
std::optional<RunPair> decodeRunPair(ByteView bytes, std::size_t& consumed);

// --- attribute values -----------------------------------------------------------------------

// The bytes of a resident attribute's value, cut at the record's end.
ByteView residentValue(ByteView record, const AttributeHeader& attribute);

// The parent reference's low 48 bits, sign-extended from bit 47.
std::int64_t parentRecordNumber(std::uint64_t parentReference);

struct FileNameValue {
    std::uint64_t parentReference = 0;  // 0x00
    std::uint64_t allocatedSize = 0;    // 0x28
    std::uint32_t fileAttributes = 0;   // 0x38
    std::uint8_t nameLength = 0;        // 0x40, in UTF-16 units (up to 255)
    std::uint8_t nameSpace = 0;         // 0x41: 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
    // 0x42: the name; characters that would lie past the record are left out.
    std::u16string name;
};

// Decodes a $FILE_NAME value starting at `valueOffset` of a fixed-up record; fields past the
// record read as 0.
FileNameValue decodeFileName(ByteView record, std::size_t valueOffset);

struct StandardInformation {
    platform::FileTime creation = 0;      // $STANDARD_INFORMATION 0x00
    platform::FileTime modification = 0;  // 0x08
    platform::FileTime access = 0;        // 0x18
    std::string attributeLetters;         // from the last resident $FILE_NAME's flags
};

// The times of the record's $STANDARD_INFORMATION and the letters of its last resident
// $FILE_NAME ("-R" 0x0001, "-H" 0x0002, "-S" 0x0200, "-A" 0x0020, "-C" 0x0800, "-E" 0x4000,
// in that order). Zero times and no letters without them.
StandardInformation decodeStandardInformation(ByteView fixedRecord,
                                              std::span<const AttributeHeader> attributes);

std::string attributeLettersOf(std::uint16_t fileAttributeFlags);

struct AttributeListEntry {
    std::uint32_t type = 0;         // 0x00
    std::uint16_t length = 0;       // 0x04
    std::uint8_t nameLength = 0;    // 0x06
    std::uint64_t startVcn = 0;     // 0x08
    std::uint64_t recordNumber = 0; // 0x10, low 48 bits of the reference
};

// The entries of an attribute list value, in list order. The walk advances by each entry's
// length and ends at an entry of type 0 or 0xFFFFFFFF, of length 0, or at the value's end; an
// entry whose fields run past the value ends it too.
std::vector<AttributeListEntry> attributeListEntries(ByteView listValue);

// Record numbers of the $DATA entries of an attribute list value (named streams included),
// in list order.
std::vector<std::uint64_t> dataRecordsOfAttributeList(ByteView listValue);

// --- $DATA summary ----------------------------------------------------------------------------

enum class DataKind { None, Normal, Compressed, Encrypted };

struct DataAttributeInfo {
    std::uint32_t valueOffset = 0;  // resident: value offset in the record; else run-list offset
    std::uint32_t valueLength = 0;  // resident: value length; else run-list length in bytes
    std::uint16_t compressionExponent = 0;
    std::uint64_t firstVcn = 0;
    std::uint64_t lastVcn = 0;
    char residency = 0;  // 'R', 'N', or 0 without $DATA
    // None stands for the null kind: flags that are neither compression nor encryption alone.
    DataKind kind = DataKind::None;
    std::uint64_t allocatedSize = 0;
    std::uint64_t realSize = 0;
};

// The summary of the record's first $DATA attribute; nullopt when it has none.
std::optional<DataAttributeInfo> dataAttributeInfoOf(std::span<const AttributeHeader> attributes);

// True when the walk ends with an $ATTRIBUTE_LIST and no $DATA after it.
bool dataIsInAttributeList(std::span<const AttributeHeader> attributes);

}  // namespace dh::filesystems::ntfs
