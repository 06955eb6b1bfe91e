// ntfs: the three searches of the volume for MFT records (the fallback of the standard
// location, the candidate search of the advanced scan and the deep scan), the use of a chosen
// candidate, and dropping the names before an advanced scan starts over.
#include <algorithm>
#include <climits>
#include <new>
#include <unordered_map>

#include "filesystems/common/list_texts.h"
#include "filesystems/ntfs/ntfs_parser.h"
#include "platform/checked_math.h"

namespace dh::filesystems::ntfs {
namespace nl = ::dh::filesystems::ntfs;

using common::printfText;

namespace {

// The hit test of the candidate search and the deep scan: "FILE" with the update-sequence
// offset and count and the first-attribute offset each below 512.
bool opensRecordStrictly(ByteView sector) {
    platform::ByteReader r{sector};
    return r.u32le(0x00) == kSignatureFile && r.u16le(0x04) < 512 && r.u16le(0x06) < 512 &&
           r.u16le(0x14) < 512 && r.ok();
}

bool opensRecord(ByteView sector) {
    platform::ByteReader r{sector};
    return r.u32le(0x00) == kSignatureFile && r.ok();
}

bool startsWith(std::u16string_view name, std::u16string_view prefix) {
    return name.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::int64_t ntfs::FindMftCandidates(std::int64_t maximumCount) {
    searchVolume(SearchKind::Candidates, maximumCount);
    return static_cast<std::int64_t>(candidates.size());
}

bool ntfs::DeepScanForMft() {
    searchVolume(SearchKind::Deep, 0);
    return false;
}

std::optional<std::int64_t> ntfs::candidateClusterSize(std::uint64_t candidate) const {
    if (candidate >= candidates.size()) return std::nullopt;
    RecordBytes stored{};
    if (!readRecordAt(candidates[candidate].diskOffset, stored)) return std::nullopt;
    return clusterSizeFromMft(stored, candidates[candidate].diskOffset);
}

bool ntfs::UseMftCandidate(std::uint64_t candidate) {
    mftRunsKnown = 0;
    // A position outside the list takes no runs (none left over from an earlier choice).
    if (candidate < candidates.size()) {
        if (const auto proven = candidateClusterSize(candidate)) clusterSize = *proven;
        mftRuns = mftRunsOf(candidates[candidate].diskOffset);
    } else {
        mftRuns.clear();
    }
    if (mftRuns.empty()) return false;
    mftRunsKnown = 1;
    return true;
}

void ntfs::FreeNameBuffers() {
    for (MftEntry& e : entries) e.name.reset();
}

// One sequential pass over the volume in chunks of 10 MiB, each 512-byte sector tested in
// memory. The three searches differ as the rows of `kind` say.
bool ntfs::searchVolume(SearchKind kind, std::int64_t maximumCount) {
    const bool candidateSearch = kind == SearchKind::Candidates;
    mftRunsKnown = 0;
    syncChainTails();
    // The deep scan's entries are the records in the order found; position 0 stays empty, as
    // an index of 0 means "none" in the links, and the first record found would never show.
    const bool deepPlaceholder = kind == SearchKind::Deep && entries.empty();
    if (kind == SearchKind::Deep) recordOffsets_.clear();
    if (deepPlaceholder) entries.emplace_back();
    if (kind == SearchKind::Fallback) {
        clusterSize = kDefaultClusterSize;
        statusLine("boot sector corrupt.Scanning for first mft entry...");
    } else {
        // Without a usable boot sector every cluster would be read from the volume's start;
        // the usual cluster size is the better guess.
        clusterSize = clusterSizeOf(decodeBootSector(bootSector));
        if (clusterSize == 0) clusterSize = kDefaultClusterSize;
    }
    // Without a boot sector the deep scan takes the cluster size the first $MFT record it
    // meets proves.
    bool clusterSizeWanted = kind == SearchKind::Deep && clusterSizeOf(decodeBootSector(bootSector)) == 0;
    position = 0;
    if (candidateSearch) {
        volumeBytes = volumeBytesFromEntry();
        if (volumeBytes == 0) return false;
    }

    const std::uint64_t chunkBytes = kScanChunkBytes;
    const std::uint64_t wholeChunks = volumeBytes / chunkBytes;
    progressRange(static_cast<std::int64_t>(std::min<std::uint64_t>(wholeChunks, INT64_MAX)));

    // The search ends at the volume's end, and at the image's end: a size field can claim far
    // more than the image holds, and the rest would only read as zeros.
    std::uint64_t end = candidateSearch ? volumeBytes - std::min<std::uint64_t>(volumeBytes, kRecordSize)
                                        : volumeBytes;
    const std::optional<std::uint64_t> imageEnd = imageBytesBehindBase();
    if (imageEnd) end = std::min(end, *imageEnd);

    Bytes chunk;
    try {
        const std::uint64_t held = imageEnd ? (*imageEnd + kSectorSize - 1) / kSectorSize * kSectorSize : chunkBytes;
        chunk.assign(std::min(chunkBytes, held), std::byte{0});
    } catch (const std::bad_alloc&) {
        return false;
    }

    std::string candidateMessage;
    std::string message;
    bool candidateFound = false;
    std::uint64_t offset = 0;
    std::uint64_t chunkIndex = 0;
    bool firstChunk = true;
    while ((candidateSearch && firstChunk) || offset < end) {
        firstChunk = false;
        if (candidateSearch && candidateFound && maximumCount >= 0 &&
            candidates.size() >= static_cast<std::uint64_t>(maximumCount))
            break;
        if (isStopRequested()) {
            if (candidateSearch) stopRequested = false;
            break;
        }
        if (kind != SearchKind::Fallback || chunkIndex % 100 == 0)
            progressPosition(static_cast<std::int64_t>(chunkIndex));

        // The last chunk is requested whole; what lies past the image reads as zeros, which
        // open no record, so only the part the image holds is read and tested. A chunk that
        // cannot be read in one piece is read sector by sector.
        std::uint64_t testBytes = chunkBytes;
        if (imageEnd)
            testBytes = *imageEnd > offset
                            ? std::min(chunkBytes, (*imageEnd - offset + kSectorSize - 1) / kSectorSize * kSectorSize)
                            : 0;
        testBytes = std::min<std::uint64_t>(testBytes, chunk.size());
        const std::span<std::byte> window{chunk.data(), testBytes};
        if (!readVolumeAt(offset, window)) {
            for (std::uint64_t s = 0; s < testBytes; s += kSectorSize) {
                const std::span<std::byte> sector{chunk.data() + s, kSectorSize};
                if (!readVolumeAt(offset + s, sector)) std::fill(sector.begin(), sector.end(), std::byte{0});
            }
        }

        std::uint64_t carry = 0;  // a hit on the chunk's last sector skips the next chunk's first
        for (std::uint64_t s = 0; s < testBytes; s += kSectorSize) {
            if (kind != SearchKind::Fallback && isStopRequested()) break;
            const ByteView sector{chunk.data() + s, kSectorSize};
            if (!(kind == SearchKind::Fallback ? opensRecord(sector) : opensRecordStrictly(sector))) continue;

            const std::uint64_t recordOffset = offset + s;
            RecordBytes record{};
            if (s + kRecordSize <= testBytes) {
                std::copy_n(chunk.data() + s, kRecordSize, record.data());
            } else {
                std::copy_n(chunk.data() + s, kSectorSize, record.data());
                const std::span<std::byte> rest{record.data() + kSectorSize, kSectorSize};
                if (!readVolumeAt(recordOffset + kSectorSize, rest)) std::fill(rest.begin(), rest.end(), std::byte{0});
            }
            MftEntry e;
            e.signature = decodeRecordHeader(record).signature;
            e.diskOffset = recordOffset;
            e.index = entries.size();
            entries.push_back(std::move(e));
            const std::uint64_t index = entries.size() - 1;

            if (kind == SearchKind::Fallback) {
                parseRecordBytes(record, index);
                // The $MFT record by its name, or (its name moved to an extension record) by
                // being record 0 whose first run starts where it lies, which also proves the
                // cluster size; 4 KiB is the guess when nothing proves it.
                const std::optional<std::int64_t> proven = clusterSizeFromMft(record, recordOffset);
                if (proven || startsWith(entries[index].nameText(), u"$MF")) {
                    statusLine("found mft entry.getting its run ...");
                    clusterSize = proven.value_or(kDefaultClusterSize);
                    mftRuns = mftRunsOf(recordOffset);
                    statusLine("got run ...");
                    if (!mftRuns.empty()) {
                        mftRunsKnown = 1;
                        entries.clear();
                        syncChainTails();
                        return true;
                    }
                }
            } else if (candidateSearch) {
                statusLine(candidateMessage);
                parseRecordBytes(record, index);
                if (startsWith(entries[index].nameText(), u"$Boot") && entries.size() >= 8) {
                    const MftEntry& earlier = entries[index - 7];
                    const std::u16string_view name = earlier.nameText();
                    // The $MFT by its name, or, when its name lives in an extension record,
                    // as record 0 whose first run starts where it lies.
                    const auto provesItself = [&] {
                        if (earlier.name || earlier.recordNumber != 0) return false;
                        RecordBytes stored{};
                        return readRecordAt(earlier.diskOffset, stored) &&
                               clusterSizeFromMft(stored, earlier.diskOffset).has_value();
                    };
                    if ((startsWith(name, u"$MFT") && (name.size() == 4 || name[4] != u'M')) || provesItself()) {
                        candidates.push_back(earlier);
                        candidateFound = true;
                        candidateMessage = printfText("MFT ENTRY %d Found.Parsing it ...",
                                                      static_cast<int>(entries.size()));
                    }
                }
            } else {
                message = printfText("MFT ENTRY %d Found.Parsing it ..",
                                     static_cast<int>(entries.size() - (deepPlaceholder ? 1 : 0)));
                parseRecordBytes(record, index);
                // Every record found, named or not, for the save's lookups by record number.
                recordOffsets_.emplace_back(entries[index].recordNumber, recordOffset);
                if (clusterSizeWanted) {
                    if (const auto proven = clusterSizeFromMft(record, recordOffset)) {
                        clusterSize = *proven;
                        clusterSizeWanted = false;
                    }
                }
                if (entries[index].name) {
                    entries[index].orphan = 1;
                    statusLine(message);
                } else {
                    entries.pop_back();
                    syncChainTails();
                }
            }
            // A record is two sectors long: the next sector is its second half, unless it opens
            // a record itself (the MFT grown in pieces of 512-byte clusters puts the first half
            // of a record just before another run).
            const ByteView secondHalf{record.data() + kSectorSize, kSectorSize};
            if (!(kind == SearchKind::Fallback ? opensRecord(secondHalf) : opensRecordStrictly(secondHalf))) {
                s += kSectorSize;
                if (s >= chunkBytes) carry = kSectorSize;
            }
        }
        offset += chunkBytes + carry;
        ++chunkIndex;
    }
    if (kind != SearchKind::Fallback)
        progressPosition(static_cast<std::int64_t>(std::min<std::uint64_t>(wholeChunks, INT64_MAX)));
    if (kind == SearchKind::Deep) {
        // One entry per file: a named extension record stands for its file only when its base
        // record was not found with a name, and then only the first such extension.
        std::unordered_map<std::uint64_t, std::size_t> namedBase, firstExtension;  // record number -> entry
        for (std::size_t k = 0; k < entries.size(); ++k)
            if (entries[k].name && !isExtensionRecord(entries[k])) namedBase.emplace(entries[k].recordNumber, k);
        std::vector<std::uint8_t> drop(entries.size(), 0);
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const MftEntry& e = entries[k];
            if (!e.name || !isExtensionRecord(e)) continue;
            const auto base = namedBase.find(e.baseRecord);
            if (base != namedBase.end() && extensionBelongsTo(e, entries[base->second], e.baseRecord)) {
                drop[k] = 1;
                continue;
            }
            const auto [first, isFirst] = firstExtension.emplace(e.baseRecord, k);
            if (!isFirst && entries[first->second].baseSequence == e.baseSequence &&
                entries[first->second].isDeleted() == e.isDeleted())
                drop[k] = 1;
        }
        if (std::find(drop.begin(), drop.end(), 1) != drop.end()) {
            std::vector<MftEntry> kept;
            kept.reserve(entries.size());
            for (std::size_t k = 0; k < entries.size(); ++k) {
                if (drop[k]) continue;
                entries[k].index = kept.size();
                kept.push_back(std::move(entries[k]));
            }
            entries = std::move(kept);
            syncChainTails();
        }
        // By record number, the first found of each number first.
        std::stable_sort(recordOffsets_.begin(), recordOffsets_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        recordOffsets_.erase(std::unique(recordOffsets_.begin(), recordOffsets_.end(),
                                         [](const auto& a, const auto& b) { return a.first == b.first; }),
                             recordOffsets_.end());
    }
    return false;
}

}  // namespace dh::filesystems::ntfs
