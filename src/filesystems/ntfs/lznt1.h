// LZNT1: the decompression of one NTFS compression unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dh::filesystems::ntfs {

// Input and output of one decompression. The output span is the unit buffer (its size is the
// output capacity); outputPosition tells how many bytes were produced.
struct DecompressionContext {
    std::span<const std::byte> input;
    std::span<std::byte> output;
    std::size_t outputPosition = 0;
};

inline constexpr std::size_t kLznt1ChunkBytes = 4096;  // output of one full chunk

// Decodes chunks while at least two input bytes remain: a 16-bit header whose low 12 bits
// are the chunk's length less 3 (header included) and whose bit 15 marks a compressed chunk.
// A header with a zero length field ends the stream. A chunk with bit 15 clear and a total
// length of 4098 is copied as stored; any other chunk is decoded as flag bytes of eight
// tokens (literal or back-reference; the offset/length split of a back-reference follows the
// position within the chunk's output).
//
// Returns 0, or 1 on an error: a chunk that ends beyond the input, a literal (or stored byte)
// that finds the output full, or a back-reference to before the chunk's first output byte.
// Back-references copy byte by byte and stop silently at the output's end. On an error the
// bytes produced so far stay in the output and outputPosition counts them.
int Lznt1Decompress(DecompressionContext& context);

}  // namespace dh::filesystems::ntfs
