// LZNT1 decompression of one compression unit.
#include "filesystems/ntfs/lznt1.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace dh::filesystems::ntfs {
namespace {

constexpr std::uint16_t kChunkLengthMask = 0x0FFF;
constexpr std::uint16_t kChunkCompressed = 0x8000;
constexpr std::size_t kStoredChunkTotal = kLznt1ChunkBytes + 2;

// The number of length bits of a back-reference token made when `produced` bytes of the
// chunk are out: 12 at the start, one less each time the position passes a power of two
// from 16 on, never below 4 (a chunk produces at most 4096 bytes when it is well formed).
unsigned lengthBitsAt(std::size_t produced) {
    // 16 bytes out: one bit fewer; every doubling after that one more (bit_width(15) is 4).
    const unsigned width = static_cast<unsigned>(std::bit_width(produced - 1));
    return width <= 4 ? 12 : std::max(4u, 16 - width);
}

}  // namespace

int Lznt1Decompress(DecompressionContext& context) {
    const auto in = context.input;
    const auto out = context.output;
    std::size_t& pos = context.outputPosition;
    std::size_t at = 0;
    while (in.size() - at >= 2) {
        const auto header = static_cast<std::uint16_t>(std::to_integer<unsigned>(in[at]) |
                                                       std::to_integer<unsigned>(in[at + 1]) << 8);
        const std::size_t dataLength = header & kChunkLengthMask;
        if (dataLength == 0) return 0;
        const std::size_t total = dataLength + 3;
        if (total > in.size() - at) return 1;
        const std::size_t dataBegin = at + 2;
        const std::size_t chunkEnd = at + total;
        at = chunkEnd;

        if (!(header & kChunkCompressed) && total == kStoredChunkTotal) {
            const std::size_t room = out.size() - pos;
            const std::size_t n = std::min(room, kLznt1ChunkBytes);
            std::memcpy(out.data() + pos, in.data() + dataBegin, n);
            pos += n;
            if (n < kLznt1ChunkBytes) return 1;
            continue;
        }

        const std::size_t chunkStart = pos;
        std::size_t p = dataBegin;
        while (p < chunkEnd) {
            const auto flags = std::to_integer<unsigned>(in[p++]);
            for (int bit = 0; bit < 8 && p < chunkEnd; ++bit) {
                if (!(flags & (1u << bit))) {
                    if (pos >= out.size()) return 1;
                    out[pos++] = in[p++];
                    continue;
                }
                if (chunkEnd - p < 2) {
                    p = chunkEnd;
                    break;
                }
                const auto token = static_cast<std::uint16_t>(std::to_integer<unsigned>(in[p]) |
                                                              std::to_integer<unsigned>(in[p + 1]) << 8);
                p += 2;
                const std::size_t produced = pos - chunkStart;
                if (produced == 0) return 1;  // nothing to refer back to yet
                const unsigned lengthBits = lengthBitsAt(produced);
                const std::size_t back = (std::size_t{token} >> lengthBits) + 1;
                std::size_t length = (token & ((1u << lengthBits) - 1)) + 3;
                if (back > produced) return 1;
                length = std::min(length, out.size() - pos);
                if (back >= length) {
                    // Apart from what it writes: one copy.
                    std::memcpy(out.data() + pos, out.data() + pos - back, length);
                    pos += length;
                } else {
                    // Byte by byte: the source overlaps what this copy writes.
                    for (; length > 0; --length, ++pos) out[pos] = out[pos - back];
                }
            }
        }
    }
    return 0;
}

}  // namespace dh::filesystems::ntfs
