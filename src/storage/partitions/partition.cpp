// Partition: the table scan (MBR, extended chain, GPT), the boot-sector probes it shares with
// the deep scan, and the calls that reach the page.
#include "storage/partitions/partition.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "platform/checked_math.h"
#include "storage/partitions/boot_sector_layout.h"
#include "storage/partitions/gpt_layout.h"
#include "storage/partitions/mbr_layout.h"
#include "storage/partitions/partition_types.h"

namespace dh::storage::partitions {
namespace {

// The partition name that reserves space for the system's own use and holds no volume.
constexpr std::u16string_view kReservedPartitionName = u"Microsoft reserved partition";
// The type-GUID byte that marks an entry as the end of the list, whichever of the first four
// bytes holds it.
constexpr std::uint8_t kGptStopByte = 0x30;
// An entry whose first LBA lies inside the protective MBR, the header or the array's start
// ends the list.
constexpr std::int64_t kGptFirstUsableLba = 3;
// Table sizes are in whole 512-byte sectors; volume sizes in the texts are MiB of them.
constexpr std::uint32_t kSectorsPerMiB = 2048;

// The status text of a type row, its "%d" replaced by the walk's NTFS count.
std::string statusWithCount(std::string_view pattern, int count) {
    std::string text{pattern};
    if (const auto at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(count));
    return text;
}

std::optional<std::uint64_t> sectorToByte(std::int64_t sector) {
    if (sector < 0) return std::nullopt;
    return platform::mulChecked(static_cast<std::uint64_t>(sector), kSectorSize);
}

// The boot sector at a volume's start, or nullopt when it cannot be read.
std::optional<BootSector> readBootSector(readWriteInterface& reader, std::int64_t sector) {
    const auto at = sectorToByte(sector);
    std::array<std::byte, kBootSectorSize> bytes{};
    if (!at || !readSectorsAt(reader, *at, bytes)) return std::nullopt;
    return decodeBootSector(bytes);
}

// After a failed read of the whole GPT entry array (it runs off the disk, or a sector of it
// cannot be read): the array sector by sector up to the first that fails, the rest zero.
void readArraySectorBySector(readWriteInterface& reader, std::uint64_t arrayStart,
                             std::span<std::byte> array) {
    std::ranges::fill(array, std::byte{0});
    for (std::size_t at = 0; at < array.size(); at += kSectorSize) {
        const auto sectorAt = platform::addChecked(arrayStart, std::uint64_t{at});
        const auto sector = array.subspan(at, kSectorSize);
        if (!sectorAt || !readSectorsAt(reader, *sectorAt, sector)) {
            std::ranges::fill(sector, std::byte{0});  // a short read leaves bytes behind
            return;
        }
    }
}

}  // namespace

bool readSectorsAt(readWriteInterface& reader, std::uint64_t byteOffset, std::span<std::byte> out) {
    if (byteOffset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        out.size() > std::numeric_limits<std::uint32_t>::max())
        return false;
    if (!reader.seek(static_cast<std::int64_t>(byteOffset), kSeekBegin)) return false;
    return reader.read(out.data(), static_cast<std::uint32_t>(out.size()));
}

Partition::Partition(const SharedState& app, platform::Dispatcher& dispatcher)
    : app_{app}, dispatcher_{dispatcher} {}

bool Partition::IsExFatBootSector(readWriteInterface& reader, std::int64_t startSector) {
    const auto b = readBootSector(reader, startSector);
    return b && hasFatJump(*b) && hasOemLetters(*b, kExFatLetters);
}

bool Partition::HasHfsPlusHeader(readWriteInterface& reader, std::int64_t startSector) {
    const auto headerSector =
        platform::addChecked(startSector, static_cast<std::int64_t>(kHfsPlusHeaderSector));
    if (!headerSector) return false;
    const auto b = readBootSector(reader, *headerSector);
    return b && hasHfsPlusSignature(*b);
}

// --- the page ---------------------------------------------------------------------------

void Partition::onPage(const std::function<void()>& call) { dispatcher_.runAndWait(call); }

void Partition::showStatus(const std::string& text) {
    if (statusLabel) onPage([&] { statusLabel->setStatus(text); });
}

void Partition::sendProgressRange(std::int64_t low, std::int64_t high) {
    if (ownerWindow) onPage([&] { ownerWindow->setRange(low, high); });
}

void Partition::sendProgressPosition(std::int64_t position) {
    if (ownerWindow) onPage([&] { ownerWindow->setPosition(position); });
}

void Partition::addVolume(const VolumeEntry& entry, bool withRow) {
    if (!ownerPage) return;
    onPage([&] {
        ownerPage->appendRecord(entry);
        if (withRow) ownerPage->insertRowAtTop(entry);
    });
}

void Partition::setFilterEntriesEnabled(bool enabled) {
    if (ownerPage) onPage([&] { ownerPage->setFilterEntriesEnabled(enabled); });
}

// --- table scan -------------------------------------------------------------------------

std::uint32_t Partition::ScanPartitionTables(readWriteInterface& reader) {
    ordinal_ = 0;
    // The MBR and the sector after it, where a GPT header lies. Only the user's choice picks
    // the GPT walk: the header's signature is not tested.
    std::array<std::byte, 2 * kSectorSize> firstSectors{};
    const bool firstRead = readSectorsAt(reader, 0, firstSectors);
    if (firstRead && useGpt == 1)
        return walkGpt(reader, std::span{firstSectors}.subspan(kSectorSize));
    return walkMbr(reader);
}

void Partition::listTypedVolume(readWriteInterface& reader, std::span<const PartitionTypeRow> table,
                                std::uint8_t type, std::int64_t startSector, std::string sizeText,
                                int& ntfsCount) {
    const PartitionTypeRow& row = lookUpType(table, type);
    std::string name{row.name};
    std::string status{row.status};
    if (row.mayBeExFat && IsExFatBootSector(reader, startSector)) {
        name = kExFatName;
        status = kExFatStatus;
    } else if (row.mayBeExFat) {
        status = statusWithCount(status, ++ntfsCount);
    }
    if (!status.empty()) showStatus(status);
    addVolume({.fileSystemName = name,
               .secondText = {},
               .ordinalText = ordinalTextOf(ordinal_++),
               .sizeText = std::move(sizeText),
               .startSector = startSector},
              false);
}

std::uint32_t Partition::walkMbr(readWriteInterface& reader) {
    std::array<std::byte, kMbrSize> mbr{};
    if (!readSectorsAt(reader, 0, mbr)) {
        sendProgressPosition(kProgressEnd);
        return kSectorReadError;
    }
    // Every slot is read: an empty slot (a deleted partition) does not hide the ones behind it,
    // nor does an extended entry, whose chain is listed where its slot stands. A second
    // extended entry is not followed: a disk has one chain.
    int ntfsCount = 0;
    bool chainWalked = false;
    for (const MbrEntry& e : decodeMbrEntries(mbr)) {
        if (e.type == kTypeEmpty) continue;
        if (isExtendedType(e.type)) {
            if (chainWalked) continue;
            chainWalked = true;
            if (const std::uint32_t error = walkExtendedChain(reader, e.firstSector); error != 0) return error;
            continue;
        }
        listTypedVolume(reader, kPrimaryTypes, e.type, e.firstSector,
                        formatSizeText(SizeTextFormat::LongThreeBlanks, e.sectorCount / kSectorsPerMiB),
                        ntfsCount);
    }
    return 0;
}

std::uint32_t Partition::walkExtendedChain(readWriteInterface& reader, std::uint32_t extendedBase) {
    // Links are relative to the extended base and logical starts to their own record, both in
    // the entries' 32-bit sectors, so the sums wrap as 32-bit numbers do.
    std::uint32_t linkOffset = 0;
    // Records already read: a link back to one of them is a loop, which ends the chain
    // instead of listing the same volumes again until the record limit.
    std::vector<std::uint32_t> visited;
    int ntfsCount = 0;  // the logical table shows no count
    for (int record = 0; record < kMaxExtendedBootRecords; ++record) {
        const std::uint32_t recordSector = extendedBase + linkOffset;
        if (std::ranges::find(visited, recordSector) != visited.end()) return 0;
        visited.push_back(recordSector);

        reader.baseOffset = 0;
        std::array<std::byte, kMbrSize> ebr{};
        if (!readSectorsAt(reader, std::uint64_t{recordSector} * kSectorSize, ebr))
            return kSectorReadError;
        bool linked = false;
        for (const MbrEntry& e : decodeMbrEntries(ebr)) {
            if (isExtendedType(e.type)) {
                linkOffset = e.firstSector;
                linked = true;
                break;
            }
            if (e.type == kTypeEmpty) return 0;
            const std::uint32_t start = extendedBase + linkOffset + e.firstSector;
            listTypedVolume(reader, kLogicalTypes, e.type, start,
                            formatSizeText(SizeTextFormat::IntThreeBlanks, e.sectorCount / kSectorsPerMiB),
                            ntfsCount);
        }
        if (!linked) return 0;  // four volumes and no link
    }
    return 0;
}

std::uint32_t Partition::walkGpt(readWriteInterface& reader, platform::ByteView header) {
    // Zeros read as the end of the list, so whatever of the array cannot be read ends it.
    std::vector<std::byte> array(kGptEntriesRead * kGptEntrySize);
    const auto arrayStart = platform::mulChecked(decodeGptEntryLba(header), kSectorSize);
    if (arrayStart && !readSectorsAt(reader, *arrayStart, array))
        readArraySectorBySector(reader, *arrayStart, array);

    // Every entry the header declares, up to the limit: an unused entry (a deleted partition,
    // all-zero type) is passed over instead of ending the list.
    const std::uint32_t declared = decodeGptEntryCount(header);
    const std::size_t entryLimit = declared == 0 ? kGptEntriesUsed : std::min<std::size_t>(kGptEntriesUsed, declared);
    std::vector<GptEntry> entries;
    for (std::size_t i = 0; i < entryLimit; ++i) {
        GptEntry e = decodeGptEntry(std::span{array}.subspan(i * kGptEntrySize, kGptEntrySize));
        if (e.isUnused) continue;
        if (e.firstLba < kGptFirstUsableLba || std::ranges::find(e.typeGuidHead, kGptStopByte) !=
                                                   e.typeGuidHead.end())
            break;
        entries.push_back(std::move(e));
    }

    int ntfsKept = 0;
    for (const GptEntry& e : entries) {
        if (e.name == kReservedPartitionName) continue;
        const auto boot = readBootSector(reader, e.firstLba);
        if (!boot) return kSectorReadError;

        if (hasNtfsJump(*boot) && boot->bytesPerSector == kNtfsBytesPerSector) {
            // An NTFS entry takes its ordinal whether or not it is listed.
            const std::int64_t ordinal = ordinal_++;
            const std::uint64_t bytes = ntfsSizeBytes(*boot);
            if (bytes >= kMiB) {
                showStatus(statusWithCount("found NTFS %d...", ++ntfsKept));
                addVolume({.fileSystemName = "NTFS",
                           .secondText = {},
                           .ordinalText = ordinalTextOf(ordinal),
                           .sizeText = formatSizeText(SizeTextFormat::IntThreeBlanks,
                                                      static_cast<std::int64_t>(bytes / kMiB)),
                           .startSector = e.firstLba},
                          false);
            }
        } else if (hasFatJump(*boot) &&
                   (hasOemLetters(*boot, kFatLetters) || hasOemLetters(*boot, kExFatLetters))) {
            std::string name;
            std::uint64_t bytes = 0;
            if (hasOemLetters(*boot, kExFatLetters)) {
                name = "FAT64";
                showStatus("found FAT 64...");
                bytes = exFatSizeBytes(*boot);
            } else if (boot->sectorsPerFat == 0) {
                name = "FAT32";
                showStatus("found FAT 32...");
                bytes = fat32SizeBytes(*boot);
            } else if (isOneOf(boot->sectorsPerFat, kTableScanFat16SectorsPerFat)) {
                name = "FAT16";
                showStatus("found FAT 16...");
                bytes = fat16SizeBytes(*boot);
            } else {
                showStatus("found unknown...");  // "UNKNOWN" of size 0: never listed
            }
            // A FAT entry too small to list leaves its ordinal to the next volume.
            if (bytes >= kMiB) {
                addVolume({.fileSystemName = name,
                           .secondText = {},
                           .ordinalText = ordinalTextOf(ordinal_++),
                           .sizeText = formatSizeText(SizeTextFormat::LongTwoBlanks,
                                                      static_cast<std::int64_t>(bytes / kMiB)),
                           .startSector = e.firstLba},
                          false);
            }
        } else {
            // Neither NTFS nor FAT: listed under its own name (or as HFS+), sized by the entry.
            const std::int64_t ordinal = ordinal_++;
            // The difference wraps rather than overflows for a damaged entry.
            const auto lbaSpan = static_cast<std::int64_t>(static_cast<std::uint64_t>(e.lastLba) -
                                                           static_cast<std::uint64_t>(e.firstLba));
            addVolume({.fileSystemName = HasHfsPlusHeader(reader, e.firstLba) ? std::string{"HFS+"}
                                                                               : utf8FromUtf16(e.name),
                       .secondText = {},
                       .ordinalText = ordinalTextOf(ordinal),
                       .sizeText = formatSizeText(SizeTextFormat::LongNoUnit, lbaSpan / kSectorsPerMiB),
                       .startSector = e.firstLba},
                      false);
            continue;  // Stop is not looked at after such an entry
        }
        if (stopRequested.load() != 0) break;
    }
    sendProgressPosition(kProgressEnd);
    return 0;
}

}  // namespace dh::storage::partitions
