// readEntryTable: one bounded read, then byte order.
#include "storage/entry_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace dh::storage {

std::uint64_t entriesNeeded(std::uint64_t virtualBytes, std::uint64_t spanBytes) {
    if (spanBytes == 0) return 0;
    return virtualBytes / spanBytes + (virtualBytes % spanBytes != 0);
}

platform::Result<std::vector<std::uint32_t>> readEntryTable(const platform::File& file,
                                                            std::uint64_t byteOffset,
                                                            std::uint64_t count, Endian order) {
    const std::uint64_t fileBytes = file.size();
    const std::uint64_t available = byteOffset < fileBytes ? (fileBytes - byteOffset) / 4 : 0;
    const std::uint64_t n = std::min(count, available);
    if (n > kMaxTableEntries)
        return platform::Error::unsupported("a table of " + std::to_string(n) + " entries is more than " +
                                            std::to_string(kMaxTableEntries) + " an image can need");
    std::vector<std::uint32_t> entries;
    try {
        entries.resize(n);
    } catch (const std::bad_alloc&) {
        return platform::Error::io("no memory for a table of " + std::to_string(n) + " entries");
    }
    if (n == 0) return entries;
    std::span<std::byte> raw{reinterpret_cast<std::byte*>(entries.data()), n * 4};
    const auto got = file.readAt(byteOffset, raw);
    if (!got) return got.error();
    entries.resize(*got / 4);
    for (auto& e : entries) {
        const auto* b = reinterpret_cast<const unsigned char*>(&e);
        e = order == Endian::Big
                ? (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3])
                : (std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0]);
    }
    return entries;
}

}  // namespace dh::storage
