// Fuzz target for LZNT1: one compression unit of arbitrary input into an output of the size
// the first two bytes give (up to 64 KiB, the unit of 16 clusters of 4 KiB).
#include <vector>

#include "filesystems/ntfs/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dh::filesystems::ntfs;
    if (size < 2) return 0;
    const std::size_t capacity = (std::size_t{data[0]} | std::size_t{data[1]} << 8) + 1;
    std::vector<std::byte> output(capacity);
    DecompressionContext context{{reinterpret_cast<const std::byte*>(data + 2), size - 2}, output};
    const int result = Lznt1Decompress(context);
    if (context.outputPosition > capacity || (result != 0 && result != 1)) __builtin_trap();
    return 0;
}
