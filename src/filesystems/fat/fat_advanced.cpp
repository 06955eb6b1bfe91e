// The FAT16 and FAT32 advanced scans: the search for FAT copies, the deep scan of every slot
// with its acceptance table, and the records built from its hits.
#include "filesystems/fat/fat_advanced.h"

#include <algorithm>
#include <cstring>

#include "filesystems/common/list_texts.h"

namespace dh::filesystems::fat {

namespace {

// Recovers directory records from raw volume bytes without needing a readable root directory.
// ScanForFatTables lists the sectors that begin like a FAT; DeepScanEntries puts 32-byte slots
// through classifySlot and leaves the byte offsets of the accepted ones in entryHits.
// BuildTreeFromScan, which must run after it, reads those offsets again, appends to records and
// follows each folder's chain through followDirectoryDeep and ParseSubdirectoryDeep. The steps
// share workRecord, recordedOffsets and the stop flag. FAT16 and FAT32 differ through the two rule
// tables and the isFat32 tests.
constexpr std::uint8_t kFat16Signature[] = {0xF8, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kFat32Signature[] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kFat16DotFolders[] = {0x10, 0x11, 0x13};

// The chain limits count clusters after the first: with topChainLimit 1 a folder hit is read for
// at most two clusters, where FAT32's 19 allows twenty.
const AdvancedRules kFat16Rules{
    .fatSignature = kFat16Signature,
    .reportsChunkPosition = false,
    .clearsStopAfterSearch = true,
    .clearsStopBeforeDeepScan = false,
    .countsHitsInStatus = false,
    .deepScanProgressRange = 100'000,
    .topChainLimit = 1,
    .nestedChainLimit = 2,
    .refusedFolderEndsChain = false,
    .dotFolderAttributes = kFat16DotFolders,
    .findsDataStart = false,
};

const AdvancedRules kFat32Rules{
    .fatSignature = kFat32Signature,
    .reportsChunkPosition = true,
    .clearsStopAfterSearch = false,
    .clearsStopBeforeDeepScan = true,
    .countsHitsInStatus = true,
    .deepScanProgressRange = 1000,
    .topChainLimit = 19,
    .nestedChainLimit = 20,
    .refusedFolderEndsChain = true,
    .dotFolderAttributes = {},
    .findsDataStart = true,
};

// The bytes a hit is re-read with: its sector and the three after it.
constexpr std::size_t kHitWindowBytes = 2048;
constexpr std::uint64_t kSectorBytes = 512;

// Compares addresses, not contents, so the variant passed in has to be kFat32Variant itself; a
// copy of it would be handled as FAT16.
bool isFat32(const FatVariant& variant) { return &variant == &kFat32Variant; }

// Letters: A to [ (the bracket too), and a to z (FAT16) or _ to z (FAT32).
bool isLetter(const FatVariant& variant, std::uint8_t c) {
    if (c >= 0x41 && c <= 0x5B) return true;
    return isFat32(variant) ? c >= 0x5F && c <= 0x7A : c >= 0x61 && c <= 0x7A;
}
bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool isOneOf(std::uint8_t c, std::string_view set) { return set.find(static_cast<char>(c)) != std::string_view::npos; }

// Day not 0, month 1 to 12.
bool datePasses(std::uint16_t date) {
    // The month is bits 5 to 8 and the day bits 0 to 4: 0x5A21 gives month 1, day 1. A zero date
    // fails on its day.
    const int month = (date >> 5) & 0x0F;
    return (date & 0x1F) != 0 && month >= 1 && month <= 12;
}
// Hours at most 23, minutes at most 59, two-second count at most 29.
bool timePasses(std::uint16_t time) { return (time >> 11) <= 23 && ((time >> 5) & 0x3F) <= 59 && (time & 0x1F) <= 29; }

// A zero in one of the three dates refuses the slot, while a zero time passes as midnight.
bool datesAndTimesPass(const ShortEntry& e) {
    return datePasses(e.wrtDate) && datePasses(e.crtDate) && datePasses(e.lstAccDate) && timePasses(e.crtTime) &&
           timePasses(e.wrtTime);
}

// The high half is widened before the shift, so its top bit cannot land in the sign of an int.
// High 1 and low 2 give 65538.
std::uint32_t firstClusterOf(const ShortEntry& e) { return static_cast<std::uint32_t>(e.fstClusHi) << 16 | e.fstClusLo; }

}  // namespace

const AdvancedRules& advancedRules(const FatVariant& variant) { return isFat32(variant) ? kFat32Rules : kFat16Rules; }

// The attribute byte picks the branch, and each branch tests the first two name bytes against its
// own character set. Attributes no branch takes end in Refused, among them 0, so a zeroed slot is
// never a hit, and 0x08, a volume label.
SlotVerdict classifySlot(const FatVariant& variant, platform::ByteView slot, std::uint32_t clusterCount) {
    if (slot.size() < kDirEntryBytes) return SlotVerdict::Refused;
    const auto at = [&](std::size_t i) { return std::to_integer<std::uint8_t>(slot[i]); };
    const std::uint8_t b0 = at(0), b1 = at(1), attr = at(0x0B), ntRes = at(0x0C);
    const bool fat32 = isFat32(variant);
    const auto letterOrDigit = [&](std::uint8_t c) { return isLetter(variant, c) || isDigit(c); };
    const auto e5 = [](std::uint8_t c) { return c == kDeletedMark; };

    if (attr == kAttrLongName) {
        if (at(12) != 0 || at(26) != 0) return SlotVerdict::Refused;
        // Byte 0 of a long-name slot is a sequence number, so the name test falls on byte 1, the
        // low half of the slot's first UTF-16 character. FAT32 already takes the underscore as a
        // letter; FAT16 needs the extra clause and grants it to live slots only.
        const bool second = letterOrDigit(b1) || e5(b1) || isOneOf(b1, fat32 ? " ),.~" : " ).~") ||
                            (!fat32 && b1 == '_' && b0 != kDeletedMark);
        return second ? SlotVerdict::LongName : SlotVerdict::Refused;
    }
    const ShortEntry e = decodeShortEntry(slot);
    const std::uint32_t cluster = firstClusterOf(e);
    const bool deleted = b0 == kDeletedMark;
    if (isDirectoryAttribute(attr) && attr != 0x13) {
        // A dot is not in this set, so the "." and ".." slots of a folder do not become hits.
        if (!(letterOrDigit(b0) || e5(b0) || isOneOf(b0, "$~"))) return SlotVerdict::Refused;
        if (!(letterOrDigit(b1) || e5(b1) || isOneOf(b1, fat32 ? " )._~" : " ).~"))) return SlotVerdict::Refused;
        if (!datesAndTimesPass(e)) return SlotVerdict::Refused;
        // Cluster numbers are held below the volume's cluster count: 1 GiB at 4096 bytes gives
        // 262,144, so 262,143 is the highest accepted.
        const bool clusterInside = cluster > 0 && cluster < clusterCount;
        if (fat32) {
            if (!clusterInside) return SlotVerdict::Refused;
            // Zero dates have failed already; what this adds for FAT32 is the refusal of midnight
            // times and of a zero crtTimeTenth, both of which FAT16 accepts.
            if (e.lstAccDate == 0 || e.crtDate == 0 || e.crtTime == 0 || e.wrtTime == 0 || e.wrtDate == 0 ||
                e.crtTimeTenth == 0)
                return SlotVerdict::Refused;
        }
        // A live folder must have size 0 and a usable first cluster. A deleted one is let off both
        // here, though on FAT32 its cluster was tested above.
        if (!deleted && (e.fileSize != 0 || !clusterInside)) return SlotVerdict::Refused;
        return SlotVerdict::Directory;
    }
    if (attr == 0x20 || (!fat32 && attr == 0x26)) {
        if (!(letterOrDigit(b0) || e5(b0) || b0 == '~')) return SlotVerdict::Refused;
        if (!(letterOrDigit(b1) || e5(b1) || isOneOf(b1, fat32 ? " ._~" : " ).~"))) return SlotVerdict::Refused;
        if (ntRes != 0 && ntRes != 0x18) return SlotVerdict::Refused;
        // An empty file has no cluster, so FAT16 accepts cluster 0. FAT32 refuses it, as it
        // refuses a size of 0 below.
        if (cluster >= clusterCount || (fat32 && cluster == 0)) return SlotVerdict::Refused;
        if (fat32 && (e.lstAccDate == 0 || e.crtDate == 0 || e.crtTime == 0 || e.wrtTime == 0 ||
                      e.crtTimeTenth == 0 || e.fileSize == 0 || e.wrtDate == 0))
            return SlotVerdict::Refused;
        if (!datesAndTimesPass(e)) return SlotVerdict::Refused;
        return SlotVerdict::File;
    }
    return SlotVerdict::Refused;
}

bool isRootStartSlot(platform::ByteView slot) {
    if (slot.size() < kDirEntryBytes) return false;
    const auto at = [&](std::size_t i) { return std::to_integer<std::uint8_t>(slot[i]); };
    // Compares name bytes 1 to 7 and leaves byte 0 to the test below, so a deleted folder, whose
    // first byte was overwritten by the mark, still matches.
    const bool recycle = std::memcmp(slot.data() + 1, "RECYCLE", 7) == 0;
    if (at(0x0B) != 0x08 && !recycle) return false;
    const auto alnum = [](std::uint8_t c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == kDeletedMark;
    };
    if (!(alnum(at(0)) || isOneOf(at(0), "$~"))) return false;
    if (!(alnum(at(1)) || isOneOf(at(1), " ).~"))) return false;
    if (at(0x0C) != 0 && at(0x0C) != 0x18) return false;
    return at(28) == 0;
}

// --- the candidate search ----------------------------------------------------------------

std::vector<std::uint64_t> FatParser::ScanForFatTables(std::int32_t maximum) {
    const AdvancedRules& rules = advancedRules(variant_);
    // A maximum of zero or less still searches for one candidate.
    const auto wanted = static_cast<std::size_t>(std::max(maximum, 1));
    fatCandidateList.clear();
    progressRange(1000);
    platform::Bytes chunk;
    for (std::uint64_t start = 0; start < volumeBytes; start += kScanChunkBytes) {
        progressPosition(static_cast<std::int64_t>(static_cast<double>(start) / static_cast<double>(volumeBytes) * 1000));
        if (rules.reportsChunkPosition)
            statusLine(common::printfText("Parsing Disk Currently at position %f of the disk of size %f",
                                          static_cast<double>(start), static_cast<double>(volumeBytes)));
        // The last chunk ends with the volume; a chunk that cannot be read is passed over.
        chunk.assign(static_cast<std::size_t>(std::min<std::uint64_t>(kScanChunkBytes, volumeBytes - start)), std::byte{0});
        if (readVolumeAt(start, chunk)) {
            // Sectors are counted from the chunk's start, so kScanChunkBytes has to stay a
            // multiple of 512. A tail shorter than a sector is not tested, which also keeps the
            // signature compare inside the chunk.
            for (std::size_t at = 0; at + kSectorBytes <= chunk.size() && fatCandidateList.size() < wanted;
                 at += kSectorBytes) {
                if (std::memcmp(chunk.data() + at, rules.fatSignature.data(), rules.fatSignature.size()) != 0) continue;
                fatCandidateList.push_back(start + at);
                statusLine(common::printfText("found fat entry  %d ", static_cast<int>(fatCandidateList.size())));
            }
        }
        // Tested after the chunk's sectors, so candidates found before the stop are kept. FAT16
        // lowers the flag here because its deep scan does not do so at its start; FAT32 leaves it
        // up until DeepScanEntries begins.
        if (isStopRequested()) {
            if (rules.clearsStopAfterSearch) stopRequested = false;
            break;
        }
        if (fatCandidateList.size() >= wanted) break;
    }
    progressPosition(1000);
    return fatCandidateList;
}

// --- the deep scan -----------------------------------------------------------------------

void FatParser::DeepScanEntries() {
    const AdvancedRules& rules = advancedRules(variant_);
    if (rules.clearsStopBeforeDeepScan) stopRequested = false;
    // A second scan on the same parser starts afresh rather than finding every slot twice.
    entryHits.clear();
    const std::uint32_t bytes = clusterBytes();
    if (bytes == 0 || volumeBytes == 0) return;
    const std::uint64_t clusters64 = volumeBytes / bytes;
    // classifySlot takes a 32-bit count. Capping keeps a huge volume from wrapping: 2^32 + 5
    // clusters would otherwise become 5 and nearly every slot would be refused.
    const auto clusters = static_cast<std::uint32_t>(std::min<std::uint64_t>(clusters64, UINT32_MAX));
    progressRange(rules.deepScanProgressRange);
    const std::uint64_t volumeSectors = volumeBytes / kSectorBytes;
    platform::Bytes chunk(bytes);
    // Steps from the volume's first byte, not from the data area, so the slots are found without
    // knowing where clusters begin.
    for (std::uint64_t offset = 0; offset < volumeBytes; offset += bytes) {
        if (isStopRequested()) {
            stopRequested = false;
            break;
        }
        if (rules.countsHitsInStatus) {
            // Thins out the updates: with 4096-byte clusters the offset is a multiple of 1000 once
            // in 125 clusters.
            if (offset % 1000 == 0)
                progressPosition(static_cast<std::int64_t>(static_cast<double>(offset) / static_cast<double>(volumeBytes) * 1000));
        } else {
            const std::uint64_t sector = offset / kSectorBytes;
            statusLine(common::printfText("currently at sector %lld of %lld", static_cast<long long>(sector),
                                          static_cast<long long>(volumeSectors)));
            progressPosition(static_cast<std::int64_t>(static_cast<double>(sector) / static_cast<double>(volumeSectors) *
                                                       static_cast<double>(rules.deepScanProgressRange)));
        }
        if (!readVolumeAt(offset, chunk)) continue;  // nothing is made up for a cluster not read
        for (std::size_t at = 0; at + kDirEntryBytes <= chunk.size(); at += kDirEntryBytes) {
            const platform::ByteView slot{chunk.data() + at, kDirEntryBytes};
            // Has to come before classifySlot, which refuses volume labels: after the continue
            // below, a label could no longer mark the root's start.
            if (rules.findsDataStart) noteTestedSlot(offset + at, slot);
            const SlotVerdict verdict = classifySlot(variant_, slot, clusters);
            if (verdict == SlotVerdict::Refused) continue;
            // Offsets go in ascending and without repeats. BuildTreeFromScan relies on that order
            // to meet a long name before its short entry.
            entryHits.push_back(offset + at);
            const bool liveLongName =
                verdict == SlotVerdict::LongName && std::to_integer<std::uint8_t>(slot[0]) != kDeletedMark;
            // Live long-name slots are counted but not announced, so the number can jump: two of
            // them and then a file as the first hits show 3 at once.
            if (rules.countsHitsInStatus && !liveLongName)
                statusLine(common::printfText("found file or directory =  %d ", static_cast<int>(entryHits.size())));
        }
    }
}

// --- records from the hits ---------------------------------------------------------------

FatParser::DirWalk FatParser::ParseSubdirectoryDeep(std::uint32_t cluster, bool isFirst, unsigned depth) {
    if (isFirst) workRecord.parentIndex = workRecord.ownIndex;  // the folder just named
    // Pushed and popped once per call; a return added in between would leave the stack one level
    // too deep.
    parentStack.push_back(workRecord.parentIndex);
    DirWalk result = DirWalk::Walked;
    // A cluster that is out of range or unreadable leaves the result at Walked, so the caller goes
    // on along the chain.
    const std::optional<std::uint64_t> offset = clusterOffset(cluster);
    // A cluster beyond the volume is not read; nor is one whose read failed.
    if (offset && *offset < volumeBytes) {
        if (const std::optional<platform::Bytes> buffer = readCluster(cluster)) {
            // A folder's first cluster opens with its "." slot, so another first byte means the
            // cluster no longer holds that folder. Later clusters have no such slot and are not
            // tested.
            if (isFirst && (buffer->empty() || std::to_integer<std::uint8_t>((*buffer)[0]) != kDotMark))
                result = DirWalk::Refused;
            else if (!walkDirectoryBuffer(*buffer, isFirst ? BufferKind::Subdirectory : BufferKind::Continuation,
                                          depth, *offset))
                result = DirWalk::AlreadyWalked;
        }
    }
    parentStack.pop_back();
    return result;
}

void FatParser::followDirectoryDeep(std::uint32_t firstCluster, std::uint32_t further, unsigned depth) {
    if (depth > kMaxDirectoryDepth || isStopRequested()) return;
    const AdvancedRules& rules = advancedRules(variant_);
    const DirWalk walk = ParseSubdirectoryDeep(firstCluster, true, depth);
    if (walk == DirWalk::AlreadyWalked || (walk == DirWalk::Refused && rules.refusedFolderEndsChain)) return;
    std::uint32_t count = 0;
    // The count bounds the walk even where a FAT16 chain loops. On FAT32, NextCluster remembers
    // each cluster it is asked about until a save starts and answers a repeat with the end mark,
    // so an extra lookup here would cut chains short.
    for (std::uint32_t next = NextCluster(firstCluster); count < further && !endsChain(next); next = NextCluster(next)) {
        ++count;
        if (ParseSubdirectoryDeep(next, false, depth) == DirWalk::AlreadyWalked || isStopRequested()) break;
    }
}

std::vector<FatEntryRecord> FatParser::BuildTreeFromScan() {
    const AdvancedRules& rules = advancedRules(variant_);
    pendingName_.reset();
    namePieces.clear();
    groupOpen_ = false;
    bool firstHit = true;
    std::uint64_t rootLimit = 0;
    // A long name names the short entry right after its slots only: a name whose entry the
    // scan refused is not given to another entry.
    std::uint64_t namedSlot = 0;
    platform::Bytes window(kHitWindowBytes);
    // Entries past the root's first cluster with no known parent go under record 1. With a base of
    // 0x100000 and 4096-byte clusters, a hit at 0x101000 stays at parent 0 and one at 0x101020
    // becomes an orphan.
    const auto appendWithOrphanRule = [&](std::uint64_t hit) {
        if (hit > rootLimit && workRecord.parentIndex == 0 && workRecord.name != kDummyEntryName)
            workRecord.parentIndex = 1;
        records.push_back(workRecord);
    };
    for (const std::uint64_t hit : entryHits) {
        if (isStopRequested()) break;
        // Skips slots already taken as part of a long name. The offset is noted before the read,
        // so a failed read is not tried again.
        if (!recordedOffsets.insert(hit).second) continue;
        if (firstHit) {
            firstHit = false;
            // On FAT32 this call may also settle dataStart, so it must precede the first folder
            // walk. The two records pushed next take positions 0 and 1, the parent numbers used
            // below, which requires records to be empty on entry.
            rootLimit = advancedDataBase(hit) + clusterBytes();
            FatEntryRecord synthetic;
            synthetic.attr = kAttrLongName;
            synthetic.name = std::u16string{kDummyEntryName};
            records.push_back(synthetic);
            synthetic.attr = 0x10;
            synthetic.name = std::u16string{kOrphanEntryName};
            synthetic.ownIndex = 1;
            records.push_back(synthetic);
        }
        // Following an earlier folder changes workRecord.parentIndex, so it is reset for each hit.
        workRecord.parentIndex = 0;
        // Hit 5024 gives sector 4608 and slot 13 of the window. A long name needs at most 20
        // slots, so even one starting in slot 15 fits the 64-slot window with its short entry.
        const std::uint64_t sector = hit / kSectorBytes * kSectorBytes;
        // The window ends with the volume; a hit whose sector cannot be read adds nothing.
        window.assign(static_cast<std::size_t>(std::min<std::uint64_t>(kHitWindowBytes, volumeBytes - sector)), std::byte{0});
        if (!readVolumeAt(sector, window)) continue;
        const std::size_t inWindow = static_cast<std::size_t>(hit - sector);
        if (inWindow + kDirEntryBytes > window.size()) continue;
        const platform::ByteView slot{window.data() + inWindow, kDirEntryBytes};
        const std::uint8_t first = std::to_integer<std::uint8_t>(slot[0]);
        const std::uint8_t attr = std::to_integer<std::uint8_t>(slot[0x0B]);
        if (pendingName_ && hit != namedSlot) pendingName_.reset();
        if (first == kDotMark) continue;
        if (isDirectoryAttribute(attr)) {
            decodeAndName(slot, true);
            // Taken before the append, so it equals the record's position; the folder must be
            // stored before its walk, as its children name this index as parent.
            workRecord.ownIndex = static_cast<std::uint32_t>(records.size());
            appendWithOrphanRule(hit);
            followDirectoryDeep(workRecord.firstCluster(), rules.topChainLimit, 1);
            // Drops any name left over from the walk, which would otherwise reach the next hit.
            pendingName_.reset();
            namePieces.clear();
        } else if (attr == kAttrLongName) {
            const std::size_t taken = readLongNameGroup(window, inWindow / kDirEntryBytes, false);
            for (std::size_t k = 1; k < taken; ++k) recordedOffsets.insert(hit + k * kDirEntryBytes);
            // Three slots from 4096 make 4192 the one offset that may use the name.
            namedSlot = hit + taken * kDirEntryBytes;
        } else {
            decodeAndName(slot, false);
            workRecord.ownIndex = static_cast<std::uint32_t>(records.size());
            if (first != 0x00) appendWithOrphanRule(hit);
        }
    }
    recordedOffsets.clear();
    return records;
}

}  // namespace dh::filesystems::fat
