// ntfs: the NTFS parser. It locates the $MFT (from the boot sector, or by searching the
// volume), collects one entry per MFT record, links the entries into a tree, fills the tree's
// first level, formats list rows and size texts, and saves found files with their times.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "controls/file_list_row.h"
#include "filesystems/common/parser_frame.h"
#include "filesystems/common/saved_file.h"
#include "filesystems/ntfs/lznt1.h"
#include "filesystems/ntfs/ntfs_layout.h"
#include "platform/messages.h"

namespace dh::filesystems::ntfs {

// The synthetic folder that takes every entry whose parent cannot be found.
inline constexpr std::u16string_view kOrphanFolderName = u"ORPHAN_ENTRY";

// One entry per MFT record (in the deep scan: per record found, in the order found). Entries
// link by index into the parser's `entries`: firstChild 0 is none, a nextSibling of 0 or -1
// ends a chain (record 0, the $MFT itself, is never a child).
struct MftEntry {
    std::uint32_t signature = 0;   // the record's first four bytes
    std::uint64_t diskOffset = 0;  // volume offset of the record
    // The name of the record's last $FILE_NAME that is not a DOS 8.3 name (the last DOS name
    // when it has no other); none when it has no $FILE_NAME. Name, parent and size come from
    // that one $FILE_NAME. An extension record gives its name to its base record, which
    // stands for the file in the tree. The entry owns its text, so a copy (a candidate) stays
    // valid whatever happens to the entries.
    std::optional<std::u16string> name;
    std::int64_t parent = 0;        // that $FILE_NAME's parent, sign-extended from bit 47
    std::uint64_t size = 0;         // allocated size in that $FILE_NAME (0x28)
    std::uint16_t headerFlags = 0;  // bit 0 in use, bit 1 directory
    std::uint8_t kind = 0;          // 'D' when a $FILE_NAME has the directory bit
    std::uint64_t index = 0;        // the entry's own position in `entries`
    std::uint8_t orphan = 0;        // 1 when the parent cannot take the entry
    std::int64_t firstChild = 0;
    std::int64_t nextSibling = 0;
    // From the record's header: the base record of an extension record (0 in a base record)
    // with the sequence number its reference expects, the record's own sequence number and
    // record number (0x2C).
    std::uint64_t baseRecord = 0;
    std::uint16_t baseSequence = 0;
    std::uint16_t sequenceNumber = 0;
    std::uint32_t recordNumber = 0;
    bool nameIsDos = false;  // the name is a DOS 8.3 name

    bool isDirectory() const { return kind == 'D'; }
    bool isDeleted() const { return (headerFlags & kRecordInUse) == 0; }
    std::u16string_view nameText() const { return name ? std::u16string_view{*name} : std::u16string_view{}; }
};

inline constexpr std::uint8_t kDirectoryKind = 'D';

// An extension record's base reference is never 0 (not even for the $MFT's own, record 0).
inline bool isExtensionRecord(const MftEntry& e) { return e.baseRecord != 0 || e.baseSequence != 0; }
// Whether an extension record belongs to the base record (number baseNumber) it names.
bool extensionBelongsTo(const MftEntry& extension, const MftEntry& base, std::uint64_t baseNumber);

// scanMode values.
inline constexpr std::uint32_t kStandardScan = 1;
inline constexpr std::uint32_t kDeepScan = 3;

// Bounds on what disk fields may make the parser allocate or loop over.
//
// A compression unit is 16 clusters of at most 4 KiB on every volume a writer compresses
// (64 KiB); a unit of more than 32 MiB cannot come from a real volume and is not decoded.
inline constexpr std::uint64_t kMaxCompressionUnitBytes = 32u << 20;
// Writers keep attribute lists far below this (a list of 256 KiB describes millions of runs).
inline constexpr std::uint64_t kMaxAttributeListBytes = 256u << 10;
// The deep scan keeps at most this many folders directly below the orphan folder.
inline constexpr std::uint64_t kDeepScanFolderLimit = 100'000;
// Records read at once while collecting and parsing the MFT, and the largest piece a save
// reads and writes in one go.
inline constexpr std::size_t kMftReadBytes = 4u << 20;
inline constexpr std::size_t kCopyPieceBytes = 4u << 20;

class ntfs : public common::ParserFrame {
public:
    explicit ntfs(storage::SharedState& app);
    ~ntfs() override;

    // --- hand-over besides the frame's ------------------------------------------------------

    // The folder a save writes into, set by the caller before each save; afterwards it holds
    // the path of the written file.
    std::filesystem::path outputFolder;
    // When not empty, the name the next save gives its file inside outputFolder instead of
    // the entry's own (a save that found the entry's name taken picks another); each save
    // clears it.
    std::string outputFileName;
    // The largest file a save writes (a sparse run can claim terabytes); the rest is left
    // out. Tools and fuzzing lower it; the page keeps it unbounded.
    std::uint64_t maxSavedFileBytes = UINT64_MAX;

    // --- state ----------------------------------------------------------------------------

    std::array<std::byte, kSectorSize> bootSector{};  // the volume's first sector
    std::int64_t clusterSize = 0;                    // bytes
    std::uint64_t position = 0;                      // the volume offset last sought
    std::uint32_t recordsPerCluster = 0;
    std::uint32_t totalClusters = 0;  // cluster count of the attribute whose runs were decoded last
    std::uint16_t compressionUnit = 0;
    std::uint8_t mftRunsKnown = 0;       // mftRuns holds the $MFT's runs
    std::vector<DataRun> mftRuns;
    std::vector<MftEntry> entries;       // index = MFT record number (deep scan: order found)
    std::vector<MftEntry> candidates;    // $MFT records the candidate search found
    std::int64_t orphanIndex = -1;
    std::int64_t rootIndex = 5;
    std::uint32_t scanMode = 0;  // 1 standard, 3 deep, set by the results page

    // --- volume and MFT location ------------------------------------------------------------

    // Reads the boot sector and sets volumeBytes: total sectors x 512 when it carries "NTFS",
    // else the volume's size text. The workers ignore the result.
    bool ReadBootSector();
    // The standard location (the $MFT's runs from the record the boot sector names), or the
    // fallback search when the boot sector is not an NTFS one.
    bool LocateMft();
    // The runs of the first non-resident attribute of `type` in the record at recordOffset;
    // sets totalClusters.
    std::vector<DataRun> GetDataRuns(std::uint64_t recordOffset, std::uint32_t type);
    // The record's $DATA runs as one cluster number per cluster (sparse: 0), at most as many
    // clusters as the volume holds.
    std::vector<std::uint32_t> ListDataClusters(std::uint64_t recordOffset);

    // --- records and the tree -----------------------------------------------------------------

    // One entry per 1024-byte record along mftRuns.
    void CollectMftRecords();
    // Parses every collected record, adds the orphan folder, finds the root, places the
    // orphans and fills the tree. False when no entry is named ".".
    bool BuildMftTree();
    // Reads the record (as stored), lists its attribute headers and interprets them.
    bool ParseMftRecord(std::uint64_t recordOffset, std::uint64_t index);
    // Name, parent, size and kind from the record's $FILE_NAME attributes (BuildMftTree links
    // the entries once every record is known).
    void InterpretAttributes(ByteView storedRecord, const RecordHeader& header,
                             std::span<const AttributeHeader> attributes, std::uint64_t index);
    // Appends entry `index` to its parent's child chain.
    void LinkToParent(std::uint64_t index);
    // Hangs the orphans under the orphan folder (the deep scan: every entry, as found).
    void LinkOrphans();
    // Inserts the root's children (deep scan: only the orphan folder) and expands the root.
    bool FillTreeControl();

    // --- searches -------------------------------------------------------------------------------

    // The advanced scan's search: $MFT records recognised by the $Boot record seven records
    // later. Returns how many were found (the maximum is tested between chunks only).
    std::int64_t FindMftCandidates(std::int64_t maximumCount);
    // Takes candidate c's $DATA runs as mftRuns (and the cluster size it proves, if any);
    // true when it has runs.
    bool UseMftCandidate(std::uint64_t candidate);
    // The cluster size candidate c proves (its first data run starts where it lies).
    std::optional<std::int64_t> candidateClusterSize(std::uint64_t candidate) const;
    // Keeps every named record found on the volume, each as an orphan. Returns false.
    bool DeepScanForMft();
    // Drops every entry's name (entries and candidates keep their own copies elsewhere).
    void FreeNameBuffers();

    // --- list texts and saving --------------------------------------------------------------------

    // Creation, access and modification time (local time) and the attribute letters.
    void FormatListRow(controls::FileListRow& row, const MftEntry& entry) const;
    // The size of the entry's data as "%.2f GB", "%.2f MB", "%.2f KB" or "%lld Bytes".
    std::string FormatSizeText(std::uint64_t index) const;
    // The record's $STANDARD_INFORMATION times and its attribute letters.
    StandardInformation ReadStandardInformation(std::uint64_t recordOffset) const;
    // Writes the entry (its index as decimal text) into outputFolder under its name, with
    // its times. False when it has no name, the file cannot be created or the record is not a
    // "FILE" record.
    bool SaveFile(std::string_view indexText);

    // A record as loaded for extraction: its header and fixed-up bytes with their attribute
    // headers.
    struct LoadedRecord {
        RecordHeader header;
        RecordBytes fixed{};
        std::vector<AttributeHeader> attributes;
        bool dataInAttributeList = false;
    };
    // Entry i's record (empty when i is not an entry or cannot be read).
    LoadedRecord LoadRecord(std::uint64_t index) const;
    // The summary of the loaded record's first $DATA; nullopt when it has none.
    std::optional<DataAttributeInfo> GetDataAttributeInfo(const LoadedRecord& record) const;
    // The record numbers of the $DATA entries of the record's attribute list, in list order.
    std::vector<std::uint64_t> ReadAttributeList(const LoadedRecord& record) const;
    // The record a file's data and times live in: the entry's own, or its base record when
    // the entry's record is an extension record that carries the name.
    std::uint64_t dataRecordOffset(std::uint64_t index) const;
    // The volume offset of MFT record `recordNumber`: the entry of that number in the
    // standard and advanced scans, the record found with that number in the deep scan.
    std::optional<std::uint64_t> recordOffsetOf(std::uint64_t recordNumber) const;
    // The value of the record's first $ATTRIBUTE_LIST, resident or in clusters; at most
    // kMaxAttributeListBytes.
    Bytes attributeListValue(const LoadedRecord& record) const;
    // The $MFT's runs from its record at recordOffset: its own $DATA extent and those of the
    // extension records its attribute list names, in VCN order; sets totalClusters.
    std::vector<DataRun> mftRunsOf(std::uint64_t recordOffset);
    // The cluster size a $MFT record found at recordOffset proves: its first data run starts
    // where it lies. nullopt when it is no such record.
    std::optional<std::int64_t> clusterSizeFromMft(ByteView storedRecord, std::uint64_t recordOffset) const;

    // The volume bytes that can really be read: the smaller of volumeBytes and what the
    // image holds behind the volume's start (either alone when the other is unknown).
    std::uint64_t volumeLimitBytes() const;
    // What the image holds behind the volume's start; nullopt when its size is unknown.
    std::optional<std::uint64_t> imageBytesBehindBase() const;

private:
    enum class SearchKind { Fallback, Candidates, Deep };
    bool readRecordAt(std::uint64_t volumeOffset, std::span<std::byte, kRecordSize> out) const;
public:
    // The second half's volume offset of a record split over two runs (512-byte clusters).
    std::optional<std::uint64_t> secondHalfOf(std::uint64_t recordOffset) const {
        if (splitRecords_.empty()) return std::nullopt;
        const auto it = splitRecords_.find(recordOffset);
        return it == splitRecords_.end() ? std::nullopt : std::optional<std::uint64_t>{it->second};
    }
private:
    LoadedRecord loadRecordAt(std::uint64_t volumeOffset) const;
    std::vector<DataRun> runsOfRecord(std::uint64_t recordOffset, std::uint32_t type,
                                      std::uint32_t* totalOut) const;
    bool parseRecordBytes(ByteView stored, std::uint64_t index);
    bool searchVolume(SearchKind kind, std::int64_t maximumCount);
    void joinExtensionRecords();
    void linkEntries(std::int64_t root);
    void placeCycles();
    void linkDeep();
    bool isSeekable(std::int64_t volumeOffset) const;
    void syncChainTails();

    struct DataSource;
    std::optional<DataSource> dataSourceOf(const LoadedRecord& record) const;
    void writeData(const DataSource& source, const LoadedRecord& record,
                   common::SavedFile& file) const;
    void writePlain(const DataSource& source, common::SavedFile& file) const;
    void writeCompressed(const DataSource& source, common::SavedFile& file) const;
    void showMessage(std::string text) const;

    // Entry i's position in its parent's chain is its end: the tail of each parent's chain,
    // kept while parsing so that a folder of N entries links in N steps, not N^2 / 2.
    std::vector<std::int64_t> chainTail_;
    // Records of 1024 bytes over clusters of 512 whose second half lies in another run of the
    // $MFT: the volume offset of the first half -> that of the second.
    std::unordered_map<std::uint64_t, std::uint64_t> splitRecords_;
    // The deep scan: the volume offset of every record found, by record number (the first
    // found of each number), named or not, for the lookups of a save.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> recordOffsets_;
};

}  // namespace dh::filesystems::ntfs
