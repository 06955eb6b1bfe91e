// Fuzz target for run lists: the input is the mapping-pairs bytes of one or two non-resident
// $DATA attributes of a record (the first two bytes give the VCN range and the split).
#include <cstring>

#include "filesystems/ntfs/ntfs_layout.h"

// Builds one file record in memory from the input, then runs the attribute walk and the run
// decoders over it. The first two input bytes set the last VCN and the split; the rest becomes the
// mapping pairs of up to two attributes. A final loop decodes single pairs straight from the raw
// input, free of any record framing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dh::filesystems::ntfs;
    if (size < 2) return 0;
    const std::uint64_t lastVcn = std::uint64_t{data[0]} << (data[0] % 40);
    const std::size_t split = std::min<std::size_t>(size - 2, data[1] * 4u);
    RecordBytes record{};
    const auto put = [&](std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) record[at + i] = std::byte((v >> (8 * i)) & 0xFF);
    };
    put(0x00, kSignatureFile, 4);
    put(0x14, 0x38, 2);
    std::size_t at = 0x38;
    const std::uint8_t* pairs = data + 2;
    const std::size_t lengths[2] = {split, size - 2 - split};
    for (int k = 0; k < 2; ++k) {
        // Room is kept for the 0x40-byte attribute header and 8 bytes at the record's end, so the
        // end marker fits after the longest run list.
        const std::size_t n = std::min(lengths[k], kRecordSize - 8 - at - 0x40);
        put(at, kData, 4);
        put(at + 4, 0x40 + n, 4);
        record[at + 8] = std::byte{1};
        put(at + 0x18, lastVcn, 8);
        put(at + 0x20, 0x40, 2);
        std::memcpy(record.data() + at + 0x40, pairs, n);
        // Advances by the full share, not the clipped n, so the second attribute starts at the
        // split.
        pairs += lengths[k];
        at += 0x40 + n;
        // Past this point the unsigned subtraction for the next n could wrap.
        if (at + 0x48 >= kRecordSize) break;
    }
    put(at, kEndOfAttributes, 4);
    const auto attributes = WalkAttributes(record, 0x38);
    (void)GetDataRuns(record, attributes, kData);
    (void)DataClusterRuns(record, attributes);
    (void)ListDataClusters(record, attributes, 1 << 16);
    std::size_t consumed = 0;
    const ByteView whole{reinterpret_cast<const std::byte*>(data), size};
    // A pair that consumes nothing still moves p by one, so the loop ends.
    for (std::size_t p = 0; p < size; p += consumed ? consumed : 1) (void)decodeRunPair(whole.subspan(p), consumed);
    return 0;
}
