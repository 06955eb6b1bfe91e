// Fat64Class: the exFAT parser. It checks the boot sector, walks the directory tree from the
// root through entry sets (live and deleted), keeps one record per set linked into
// first-child / next-sibling lists, fills the tree's first level, formats list rows and size
// texts, and saves found files with their times.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "controls/file_list_row.h"
#include "filesystems/common/parser_frame.h"
#include "filesystems/exfat/exfat_layout.h"
#include "platform/saved_file_times.h"

namespace dh::filesystems::exfat {

// What a save did.
struct SaveOutcome {
    bool created = false;   // the host file exists (possibly shorter than the entry's size)
    bool complete = false;  // every byte of the entry's data was read and written, times set
};

// The piece a save reads and writes at once: a contiguous file of many GiB is streamed.
inline constexpr std::size_t kSavePieceBytes = 4u << 20;
// The FAT is read in windows of this size along a chain.
inline constexpr std::size_t kFatWindowBytes = 4096;

class Fat64Class : public common::ParserFrame {
public:
    explicit Fat64Class(storage::SharedState& app);
    ~Fat64Class() override;

    // --- state ----------------------------------------------------------------------------

    std::array<std::byte, kBootSectorBytes> bootSector{};
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t bytesPerCluster = 0;
    std::uint64_t fatByteOffset = 0;
    std::uint64_t clusterHeapByteOffset = 0;
    std::uint32_t rootFirstCluster = 0;
    std::uint32_t clusterCount = 0;  // from the boot sector; 0 when not known

    // The advanced scan's own geometry (a cluster heap the user picked): when set, cluster
    // offsets use userHeapByteOffset and the boot sector's cluster count is not a bound.
    bool userGeometry = false;
    std::uint64_t userHeapByteOffset = 0;

    // Index = position; record 0 ("DUMMY ENTRY") is the root folder. Not changed after
    // LinkEntryTree: tree items and list rows carry indices into it.
    std::vector<ExFatEntryRecord> records;
    // The copy of records taken before linking, where the page looks names up by ownIndex.
    std::vector<ExFatEntryRecord> recordCopy;
    // The synthetic orphan folder of the advanced scan (never shown in the deleted colour).
    std::uint32_t orphanIndex = kNoRecord;
    // The largest piece a save reads at once (tests lower it).
    std::size_t savePieceBytes = kSavePieceBytes;

    // --- the scan, in the worker's order ----------------------------------------------------

    // Reads the boot sector at volume offset 0 and takes its geometry. An unreadable sector
    // shows "cannot read file"; a sector that is not an exFAT one gives false silently.
    bool ReadBootSector();
    // The root directory's first cluster can be read (false: the worker shows "error...").
    bool ReadRootDirectory();
    // Walks the whole directory tree from the root and returns a copy of the records (not
    // linked). Every directory is read in all its clusters: along the FAT chain (bounded by
    // the cluster count, or for a subdirectory by its valid data length) or, for a
    // contiguous directory, up to its data length. Each cluster is read at most once per
    // scan, so cycles and cross-links end.
    std::vector<ExFatEntryRecord> ParseRootDirectory();
    // Links every record into its parent's child list, in index order.
    void LinkEntryTree();
    // Appends record a to its parent's child list (nothing when it is there already, when
    // its parent is not a record or when it is its own parent).
    void AppendChild(std::uint32_t a);
    // Inserts the root's children (records with parent 0, record 0 itself excepted) under
    // the root item: folders (tree rule) with the folder icon, expanded; deleted sets red.
    void FillTreeControl();

    // --- clusters ---------------------------------------------------------------------------

    // The FAT entry of cluster c, or kEndOfChain (drive-formatted mode, c outside the heap,
    // an unreadable FAT sector).
    std::uint32_t NextCluster(std::uint32_t c) const;
    // One past the highest heap cluster number: from the boot sector's cluster count, else from
    // volumeBytes (0 before the geometry is known).
    std::uint32_t clusterLimit() const;
    bool isHeapCluster(std::uint32_t c) const { return c >= kFirstDataCluster && c < clusterLimit(); }
    // Volume offset of cluster c (c must be a heap cluster).
    std::uint64_t clusterOffset(std::uint32_t c) const;
    std::uint64_t heapByteOffset() const { return userGeometry ? userHeapByteOffset : clusterHeapByteOffset; }

    // --- saving and rows ----------------------------------------------------------------------

    // Writes the record's ValidDataLength bytes to `path` (created or emptied) and sets its
    // times. The data follow the FAT chain, or the contiguous run from FirstCluster, or (drive
    // formatted) the consecutive clusters from FirstCluster whatever the FAT holds. A read
    // failure ends the file there, without times.
    SaveOutcome SaveFile(const std::filesystem::path& path, const ExFatEntryRecord& record) const;
    // Creation, access and modification instants of the record's timestamps.
    platform::SavedTimes TimestampsToFileTimes(const ExFatEntryRecord& record) const;
    controls::FileListRow FormatListRow(const ExFatEntryRecord& record) const;
    std::string FormatSizeText(const ExFatEntryRecord& record) const;

    // The record a key names; null when it is none.
    const ExFatEntryRecord* recordAt(std::uint64_t index) const {
        return index < records.size() ? &records[index] : nullptr;
    }

    // --- the advanced scan (a volume whose boot sector cannot be trusted) -------------------

    // The searches' candidates, volume byte offsets in the order found, and the copies the
    // candidate page's worker keeps for the results page's advanced worker.
    std::vector<std::int64_t> fatCandidateList;
    std::vector<std::int64_t> heapCandidateList;
    std::vector<std::int64_t> fatCandidates;
    std::vector<std::int64_t> heapCandidates;
    // Offsets of the file directory entries that start a plausible entry set, in volume order.
    std::vector<std::uint64_t> hitList;
    // The offset of the last volume label entry the deep scan met; 0: none.
    std::uint64_t labelPosition = 0;

    // Sectors whose first 8 bytes are F8 FF FF FF FF FF FF FF (a FAT's first two entries):
    // the first `max` of them, searched in whole chunks up to the volume's end.
    std::vector<std::int64_t> ScanForFatTables(std::int64_t max);
    // Sectors whose first 8 bytes are all FF (a filled allocation bitmap, which opens the
    // cluster heap): the first max + 1 of them.
    std::vector<std::int64_t> ScanForHeapOffsets(std::int64_t max);
    // The user's geometry: 512-byte sectors, 2^shift sectors per cluster. A shift past the
    // format's largest cluster (32 MiB) leaves no cluster size, and the scans find nothing.
    void SetClusterShift(std::uint8_t shift);
    // Reads the volume cluster by cluster and lists every entry set that passes the tests of
    // a file entry, its stream extension entry and its name entries, all within one cluster.
    void DeepScanEntrySets();
    // Builds the records from the hit list with the user's cluster heap and FAT: record 0 the
    // root, record 1 the orphan folder for sets that lie past the root directory's first
    // cluster, each found directory walked from its first cluster. Empties the hit list and
    // returns a copy of the records (not linked).
    std::vector<ExFatEntryRecord> BuildTreeFromScan(std::int64_t heap, std::int64_t fat);

    // The FAT read in windows along one chain walk: one read per window, not per lookup.
    // Each walk has its own, so a save beside a running scan shares nothing with it.
    class FatWindow {
    public:
        explicit FatWindow(const Fat64Class& parser, std::size_t bytes = kFatWindowBytes)
            : parser_{parser}, buffer_(bytes) {}
        // As NextCluster.
        std::uint32_t next(std::uint32_t c);

    private:
        const Fat64Class& parser_;
        std::vector<std::byte> buffer_;
        std::uint64_t start_ = 0;
        bool valid_ = false;
    };

protected:
    // What differs between the walks of the standard scan and those the advanced scan starts
    // from the sets it found.
    struct WalkRules {
        bool (*isDirectory)(std::uint16_t fileAttributes) = isParsedAsDirectory;
        bool deduplicatesByCluster = true;  // two sets naming one directory make one record
        bool makesRootRecord = true;        // the walk's first set also makes record 0
        // The advanced walk: the offsets of the file entries walks and hits have reached. A
        // set met a second time is recorded once more and ends the walk of its directory (a
        // directory so met gets no children); clusters are not shared between directories,
        // only a chain that comes back to one of its own clusters ends there.
        std::unordered_set<std::uint64_t>* visitedEntrySets = nullptr;
    };
    class DirectoryCursor;
    // Which clusters make up a directory.
    struct ClusterSpan {
        enum class Kind { Chain, Contiguous } kind = Kind::Chain;
        std::uint32_t first = 0;
        std::uint64_t maxClusters = 1;
    };
    // Walks the directory whose clusters `span` names, with the records
    // of its sets under `parent`, and every subdirectory below it, depth first.
    void walkDirectoryTree(const ClusterSpan& span, std::uint32_t parent, const WalkRules& rules);
    // The advanced scan's walk of the directory a hit names, below record `parent`.
    void ParseSubdirectoryDeep(const ExFatEntryRecord& directory, std::uint32_t parent);
    // The advanced scan's walk of the root directory, from the cluster of the label position.
    void walkRootDirectory();
    WalkRules deepWalkRules();

private:

    void takeGeometry(const Geometry& g);
    ClusterSpan directorySpan(const ExFatEntryRecord& record) const;
    bool readCluster(std::uint32_t c, std::span<std::byte> out) const;
    // Where the whole-volume searches end: the volume's size, or the image's end when the
    // image is shorter (a size text can claim far more than the image holds).
    std::uint64_t searchEnd() const;
    std::vector<std::int64_t> searchSectors(std::span<const std::uint8_t> prefix, std::size_t wanted,
                                            bool reports, std::vector<std::int64_t>& list);

    std::unordered_set<std::uint64_t> visitedEntrySets_;

    std::unordered_set<std::uint32_t> visitedClusters_;
    std::vector<std::uint32_t> lastChild_;  // per record: the tail of its child list
};

}  // namespace dh::filesystems::exfat
