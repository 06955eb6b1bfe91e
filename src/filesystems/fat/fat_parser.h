// FatParser: what the FAT16 and FAT32 parsers share — the entry record, the slot-by-slot walk
// of directory buffers with long names and de-duplication, the descent into folders and their
// chains, linking, the tree's first level, saving and list rows. Fat16Class and Fat32Class
// (fat16_parser.h, fat32_parser.h) add their boot checks, FAT lookups and addressing, and a
// FatVariant row for the plain differences.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "controls/file_list_row.h"
#include "filesystems/common/parser_frame.h"
#include "filesystems/fat/fat_layout.h"

namespace dh::filesystems::fat {

inline constexpr std::uint32_t kNoRecord = 0xFFFFFFFF;
inline constexpr std::u16string_view kDummyEntryName = u"DUMMY ENTRY";
inline constexpr std::u16string_view kOrphanEntryName = u"ORPHAN ENTRY";

// A long name is read from at most this many consecutive slots; the next one is passed over.
inline constexpr std::size_t kMaxLongNameSlots = 10;
// Folders nested deeper than this are kept as records but not read, so that a hostile chain
// of folders cannot exhaust the stack. Paths on the systems that write FAT are at most 260
// (Windows) or 4096 (Linux) characters, so real volumes stay far below it.
inline constexpr unsigned kMaxDirectoryDepth = 512;
// The largest cluster the parsers read: 128 sectors of 4096 bytes. A parameter block that
// claims more is absurd, and its clusters are not read (nothing is allocated for them).
inline constexpr std::uint32_t kMaxClusterBytes = 512 * 1024;

// One directory entry found.
struct FatEntryRecord {
    std::uint8_t attr = 0;
    std::uint8_t crtTimeTenth = 0;
    std::uint16_t crtTime = 0;
    std::uint16_t crtDate = 0;
    std::uint16_t lstAccDate = 0;
    std::uint16_t fstClusHi = 0;
    std::uint16_t wrtTime = 0;
    std::uint16_t wrtDate = 0;
    std::uint16_t fstClusLo = 0;
    std::uint32_t fileSize = 0;
    std::uint8_t deleted = 0;   // 1: the entry is deleted
    std::u16string name;
    std::uint32_t parentIndex = 0;  // the parent's index in the record array; 0: the root level
    std::uint32_t ownIndex = 0;
    std::uint32_t firstChild = kNoRecord;   // set by linking
    std::uint32_t nextSibling = kNoRecord;  // set by linking

    std::uint32_t firstCluster() const {
        return static_cast<std::uint32_t>(fstClusHi) << 16 | fstClusLo;
    }
};

// The plain differences between the two widths.
struct FatVariant {
    std::string_view name;               // "FAT16", "FAT32"
    std::uint32_t endMark;               // the next-cluster lookup's end of chain
    bool zeroSlotEndsCluster;            // FAT32; FAT16 skips a 0x00 slot of a subdirectory
    bool trimsTrailingBlanks;            // the short-name trim's last step (FAT32)
    bool visitedClusterEndsChain;        // FAT16: a cluster walked before stops its chain
    std::uint32_t nestedChainLimit;      // further clusters read of a folder found in a folder; 0: all
    bool linkReportsProgress;            // FAT16 reports progress while linking, and ends
                                         // the scan with a full progress bar
    std::span<const std::uint8_t> treeFolderAttributes;  // first-level folder items
    std::string_view bootFailureMessage;
    std::string_view collectStatus;
};

extern const FatVariant kFat16Variant;
extern const FatVariant kFat32Variant;

// What a save did.
enum class SaveOutcome {
    Written,     // created, data written (as far as the chain or the run reaches), times set
    Partial,     // drive-formatted run ended at the volume's last cluster: data kept, no times
    NotCreated,  // cluster size 0 or the file could not be created: nothing written
    Failed,      // a read or write failed: the partial file is removed
};

class FatParser : public common::ParserFrame {
public:
    FatParser(storage::SharedState& app, const FatVariant& variant);

    const FatVariant& variant() const { return variant_; }

    // --- the members a scan fills ---------------------------------------------------------

    std::vector<FatEntryRecord> records;     // tree items and the page refer to them by index
    std::vector<FatEntryRecord> recordCopy;  // the collect step's copy, taken before linking
    FatEntryRecord workRecord;               // the template each decoded entry overwrites
    std::vector<LfnNamePiece> namePieces;
    std::vector<std::uint32_t> parentStack;
    std::set<std::uint32_t> visitedClusters;  // directory clusters walked in this parser's life
    platform::Bytes bootSector;
    std::uint8_t sectorsPerCluster = 0;
    // Set by the advanced scan: saving then uses these instead of the parameter block.
    std::uint32_t userGeometry = 0;
    std::uint16_t userBytesPerSector = 0;
    std::uint8_t userSectorsPerCluster = 0;
    // The advanced scan's finds: the offsets of sectors that begin a FAT, every slot the deep
    // scan accepted (in volume order), and the slots already turned into records.
    std::vector<std::uint64_t> fatCandidateList;
    std::vector<std::uint64_t> entryHits;
    std::set<std::uint64_t> recordedOffsets;

    // --- the scan's steps -----------------------------------------------------------------

    virtual bool ReadBootSector() = 0;
    // Reads the FAT (FAT16) or counts the root chain (FAT32), then reads the root directory.
    virtual void ReadFatAndRoot() = 0;
    // The next cluster of a chain, or the variant's end mark.
    virtual std::uint32_t NextCluster(std::uint32_t cluster) = 0;
    // Walks the root directory read before and everything below it; returns a copy of records.
    std::vector<FatEntryRecord> ParseRootDirectory();
    // Sets firstChild and nextSibling of every record.
    void LinkEntryTree();
    void AppendChild(std::uint32_t index);
    // Inserts the tree's first level and expands the root item.
    void FillTreeControl();
    // The display name of a file's 11-character short name.
    std::u16string TrimShortName(std::u16string name) const;
    // True when `value`, returned by NextCluster, ends a chain.
    bool endsChain(std::uint32_t value) const;

    // --- the advanced scan -----------------------------------------------------------------

    // Searches the volume, 10 MiB at a time, for sectors that begin a FAT; stops at
    // `maximum` finds. Returns a copy of fatCandidateList.
    std::vector<std::uint64_t> ScanForFatTables(std::int32_t maximum);
    // Takes the FAT that begins at `offset` (a candidate) for the chain lookups.
    virtual void LoadFatAt(std::uint64_t offset) = 0;
    // Tests every 32-byte slot of the volume, one user cluster at a time, and keeps the
    // offsets of those the acceptance table takes in entryHits.
    void DeepScanEntries();
    // Turns the hits into records, walks the folders among them, and hangs every hit beyond
    // the root directory's first cluster that no walk reached under "ORPHAN ENTRY". Returns a
    // copy of records.
    std::vector<FatEntryRecord> BuildTreeFromScan();
    // Reads one folder cluster as the standard walk does, recording each slot's offset; a
    // slot recorded before ends the folder's walk.
    enum class DirWalk { Walked, Refused, AlreadyWalked };
    DirWalk ParseSubdirectoryDeep(std::uint32_t cluster, bool isFirst, unsigned depth);

    // --- saving and rows ------------------------------------------------------------------

    SaveOutcome SaveFile(const std::filesystem::path& path, const FatEntryRecord& record);
    static controls::FileListRow FormatListRow(const FatEntryRecord& record);
    static std::string FormatSizeText(const FatEntryRecord& record);

    // The bytes of one cluster; 0 when the geometry is absurd (nothing is read then).
    std::uint32_t clusterBytes() const;
    // Where cluster c begins, from the volume's first byte; nullopt for c below 2 or past the
    // volume.
    std::optional<std::uint64_t> clusterOffset(std::uint32_t cluster) const;

protected:
    // The parameter block's cluster size (FAT32: as the advanced scan may have set it).
    virtual std::uint64_t declaredClusterBytes() const = 0;
    // The byte offset of cluster 2.
    virtual std::uint64_t dataAreaOffset() const = 0;
    // The root directory as read by the variant's root step.
    virtual platform::ByteView rootDirectoryBytes() const = 0;
    virtual void releaseRootDirectory() = 0;
    // The last cluster number a drive-formatted save reads up to.
    virtual std::uint64_t driveFormattedLastCluster() const = 0;
    // Called at the start of every save (FAT32 then stops ending chains at clusters met).
    virtual void onSaveStarted() {}
    // The advanced scan: each slot the deep scan tests at `offset` (FAT32 finds the root there).
    virtual void noteTestedSlot(std::uint64_t /*offset*/, platform::ByteView /*slot*/) {}
    // The advanced scan: the byte offset of the data area (FAT16: the root directory's; FAT32:
    // cluster 2's) once the first hit at `firstHit` is processed.
    virtual std::uint64_t advancedDataBase(std::uint64_t firstHit) = 0;

    // One cluster read; nullopt when it cannot be read (no data is made up for it).
    std::optional<platform::Bytes> readCluster(std::uint32_t cluster) const;

    // Continuation: a further cluster of a subdirectory.
    enum class BufferKind { Root, Subdirectory, Continuation };

    // Walks one directory buffer slot by slot. `deepAt`: the advanced walk, with the buffer's
    // offset on the volume; it records every slot and returns false when a slot recorded
    // before (or the 0xCD attribute) ended the walk.
    bool walkDirectoryBuffer(platform::ByteView buffer, BufferKind kind, unsigned depth,
                             std::optional<std::uint64_t> deepAt = std::nullopt);
    // Reads and walks one cluster of a directory (its first one when isFirst).
    DirWalk parseSubdirectory(std::uint32_t cluster, bool isFirst, unsigned depth);
    // The descent into a folder just recorded: its first cluster, then its chain.
    void followDirectory(std::uint32_t firstCluster, bool nested, unsigned depth);
    // The advanced walk's descent: the first cluster, then at most `further` clusters of the
    // chain.
    void followDirectoryDeep(std::uint32_t firstCluster, std::uint32_t further, unsigned depth);
    // A long-name group starting at slot `slotIndex` (continuing: the rest of a group that
    // ran to the end of the directory's previous cluster); returns the number of slots taken.
    std::size_t readLongNameGroup(platform::ByteView buffer, std::size_t slotIndex, bool continuing);
    // Copies a slot's fields into workRecord and names it (pending long name or short name).
    void decodeAndName(platform::ByteView slot, bool isFolder);
    // The 11 short-name characters: byte 0 widened as a signed byte, bytes 1-10 by code page.
    static std::u16string shortNameOf(platform::ByteView slot);

    // The long name waiting for the next named entry, with its group's deleted mark.
    std::optional<std::u16string> pendingName_;
    std::uint8_t pendingDeleted_ = 0;
    std::uint8_t groupDeleted_ = 0;
    bool groupOpen_ = false;  // the last group reached the end of its cluster

private:
    const FatVariant& variant_;
    std::vector<std::uint32_t> linkTails_;  // the last child linked per parent (LinkEntryTree)
};

}  // namespace dh::filesystems::fat
