// Partition: finds the volumes of an opened image, from its partition tables (the MBR with its
// chain of extended boot records, or the GPT entry array) or by testing every sector for a
// boot sector, and hands each to the volume list as a VolumeEntry.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/byte_reader.h"
#include "platform/seams.h"
#include "storage/partitions/volume_entry.h"
#include "storage/partitions/volume_list_sink.h"
#include "storage/read_write_interface.h"
#include "storage/shared_state.h"

namespace dh::storage::partitions {

struct PartitionTypeRow;

// What a scan returns when a sector could not be read: the readers report a failed read only
// as false, so the scanner names it with the system's code for an I/O error.
inline constexpr std::uint32_t kSectorReadError = EIO;

// The table scan ends the extended chain after this many boot records.
inline constexpr int kMaxExtendedBootRecords = 50;
inline constexpr std::uint32_t kDeepScanChunkBytes = 1'048'576;
// An HFS+ volume header claiming more than this many MiB (20 TiB less 1 MiB) is not listed.
inline constexpr std::int64_t kMaxHfsPlusMiB = 20'971'519;
// The HFS+ volume header lies 1,024 bytes into its volume: in the volume's third sector.
inline constexpr std::uint64_t kHfsPlusHeaderSector = 2;
// The position the progress bar is set to when a table scan ends, and the deep scan's range.
inline constexpr std::int64_t kProgressEnd = 1000;

class Partition {
public:
    // The deep scan takes the disk's size from app.totalSectors; every call to the page's
    // seams goes through the dispatcher, so a scan on a worker thread changes the page on the
    // user-interface thread.
    Partition(const SharedState& app, platform::Dispatcher& dispatcher);
    Partition(const Partition&) = delete;
    Partition& operator=(const Partition&) = delete;

    // Reads the MBR and its extended chain, or the GPT entry array when useGpt is 1, through
    // the reader in disk offsets, and appends each volume to ownerPage. Returns 0, or
    // kSectorReadError when a sector the walk needed could not be read (the volumes found
    // before it stay listed).
    std::uint32_t ScanPartitionTables(readWriteInterface& reader);

    // Reads the disk (or deepStartSector..deepEndSector) in 1 MiB chunks and tests every
    // sector for an NTFS, FAT or exFAT boot sector or an HFS+ volume header; each volume is
    // appended to ownerPage and inserted as its top row. Returns 1 when the scan ended,
    // stopped or hit its end limit, kSectorReadError when a chunk could not be read.
    std::uint32_t DeepScanVolumes(readWriteInterface& reader);

    // True when the sector at startSector x 512 opens an exFAT boot sector: EB, then 3C, 58
    // or 76, then "EXFA" at byte 3. False when it cannot be read.
    static bool IsExFatBootSector(readWriteInterface& reader, std::int64_t startSector);
    // True when the sector at (startSector + 2) x 512 begins 'H', '+', 0. False when it cannot
    // be read.
    static bool HasHfsPlusHeader(readWriteInterface& reader, std::int64_t startSector);

    // Set by the page before a scan. All are 0 (or null) after construction.
    platform::ProgressSink* ownerWindow = nullptr;  // receives the progress range and position
    std::uint8_t skipFoundVolumes = 0;              // deep scan: continue behind each volume
    platform::StatusSink* statusLabel = nullptr;    // what was found last
    std::atomic<std::uint8_t> stopRequested{0};     // the page's Stop; polled between sectors
    std::uint64_t deepStartSector = 0;              // deep scan: first sector; 0 = the start
    std::uint64_t deepEndSector = 0;  // deep scan: no chunk starts after it; 0 = the disk's end
    VolumeListSink* ownerPage = nullptr;  // the page's list of records and its list control
    std::uint8_t useGpt = 0;              // 1: read the GPT instead of the MBR

private:
    std::uint32_t walkMbr(readWriteInterface& reader);
    std::uint32_t walkExtendedChain(readWriteInterface& reader, std::uint32_t extendedBase);
    std::uint32_t walkGpt(readWriteInterface& reader, platform::ByteView header);
    // Lists an MBR or extended-boot-record entry under the name and status of its type row.
    void listTypedVolume(readWriteInterface& reader, std::span<const PartitionTypeRow> table,
                         std::uint8_t type, std::int64_t startSector, std::string sizeText,
                         int& ntfsCount);

    // The page's seams, each carried out on the user-interface thread.
    void onPage(const std::function<void()>& call);
    void showStatus(const std::string& text);
    void sendProgressRange(std::int64_t low, std::int64_t high);
    void sendProgressPosition(std::int64_t position);
    void addVolume(const VolumeEntry& entry, bool withRow);
    void setFilterEntriesEnabled(bool enabled);

    const SharedState& app_;
    platform::Dispatcher& dispatcher_;
    std::int64_t ordinal_ = 0;  // the running number of the scan in progress
};

// Seeks to byteOffset and reads out.size() bytes; false when either fails or the offset does
// not fit the reader's signed positions.
bool readSectorsAt(readWriteInterface& reader, std::uint64_t byteOffset, std::span<std::byte> out);

}  // namespace dh::storage::partitions
