// Decoders for the VMDK sparse header and descriptor text.
#include "storage/vmdk/vmdk_layout.h"

#include <algorithm>
#include <charconv>

namespace dh::storage::vmdk {

using platform::Error;

// Decodes the fixed sparse header and parses the text descriptor embedded in the image. The header
// is decoded without judging its values; validateGrainGeometry checks the two that later serve as
// divisors, so it has to be called before any mapping arithmetic. parseDescriptor pulls single
// values out of the text by key and hands one slice to parseExtentLines, which builds the extent
// list. The text helpers work on views of the caller's buffer and copy only the values they
// return.
platform::Result<SparseHeader> decodeSparseHeader(platform::ByteView bytes) {
    if (bytes.size() < kHeaderSize) return Error::truncated("vmdk header", bytes.size(), kHeaderSize);
    platform::ByteReader r{bytes};
    return SparseHeader{
        .magic = r.u32le(0x00),
        .flags = r.u32le(0x08),
        .capacity = r.u64le(0x0C),
        .grainSize = r.u64le(0x14),
        .descriptorOffset = r.u64le(0x1C),
        .descriptorSize = r.u64le(0x24),
        .entriesPerGrainTable = r.u32le(0x2C),
        .redundantDirectoryOffset = r.u64le(0x30),
    };
}

platform::Result<void> validateGrainGeometry(const SparseHeader& h) {
    // Zero would cause a division by zero in the mapping, and the upper bounds keep grain size
    // times entries at 2^21 * 512 = 2^30 sectors or less.
    if (h.grainSize == 0 || h.grainSize > kMaxGrainSectors)
        return Error::corrupt("vmdk header: grain size " + std::to_string(h.grainSize) +
                              " sectors is outside 1.." + std::to_string(kMaxGrainSectors));
    if (h.entriesPerGrainTable == 0 || h.entriesPerGrainTable > kMaxEntriesPerGrainTable)
        return Error::corrupt("vmdk header: " + std::to_string(h.entriesPerGrainTable) +
                              " grain table entries is outside 1..512");
    return {};
}

namespace {

// Returns a view into the same text, empty when there is nothing but blanks.
std::string_view trim(std::string_view s) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The value after `key` up to the end of its line.
std::string lineValue(std::string_view text, std::string_view key) {
    // The first match anywhere in the text counts, not just one at the start of a line.
    const auto at = text.find(key);
    if (at == std::string_view::npos) return {};
    std::string_view rest = text.substr(at + key.size());
    // On a last line without a newline find gives npos, and substr then keeps all that is left.
    // Trimming also drops the carriage return of a CRLF line.
    rest = rest.substr(0, rest.find('\n'));
    return std::string{trim(rest)};
}

// The value after `key` (which ends in a quotation mark) up to the next quotation mark.
std::string quotedValue(std::string_view text, std::string_view key) {
    const auto at = text.find(key);
    if (at == std::string_view::npos) return {};
    std::string_view rest = text.substr(at + key.size());
    // Without a closing quotation mark the value runs to the end of the text.
    return std::string{rest.substr(0, rest.find('"'))};
}

}  // namespace

// Works from quote to quote: each quoted file name yields one extent, and the words before it on
// its line give the count and type. RW 2048 SPARSE "disk.vmdk" becomes 2048 sectors, type SPARSE,
// file disk.vmdk.
std::vector<VmdkExtent> parseExtentLines(std::string_view section) {
    constexpr std::string_view kBegin = "# Extent description";
    constexpr std::string_view kEnd = "# The Disk Data Base";
    // Without the section's heading there is no extent line to read.
    const auto b = section.find(kBegin);
    if (b == std::string_view::npos) return {};
    section.remove_prefix(b + kBegin.size());
    if (const auto e = section.find(kEnd); e != std::string_view::npos)
        section = section.substr(0, e);

    std::vector<VmdkExtent> extents;
    // Each pass consumes at least one closing quote, so the loop ends.
    while (section.size() > 10) {
        const auto open = section.find('"');
        if (open == std::string_view::npos) break;
        const auto close = section.find('"', open + 1);
        if (close == std::string_view::npos) break;
        std::string_view words = section.substr(0, open);
        // Keeps only the words on the quote's own line. This also drops what followed the previous
        // file name, such as the trailing offset of a FLAT line.
        if (const auto nl = words.find_last_of('\n'); nl != std::string_view::npos)
            words.remove_prefix(nl + 1);

        std::vector<std::string_view> parts;
        // Trimming after each word makes a run of spaces or tabs count as one separator.
        for (std::string_view w = trim(words); !w.empty();) {
            const auto blank = w.find_first_of(" \t");
            parts.push_back(w.substr(0, blank));
            if (blank == std::string_view::npos) break;
            w = trim(w.substr(blank));
        }
        VmdkExtent extent;
        if (parts.size() >= 2) {
            std::int64_t count = 0;
            const auto* first = parts[1].data();
            const auto res = std::from_chars(first, first + parts[1].size(), count);
            // A count that is negative, not a number or too large for 64 bits becomes 0, and the
            // extent is still listed. With fewer than three words the type stays empty.
            extent.sectorCount = res.ec == std::errc{} && count > 0 ? count : 0;
        }
        if (parts.size() >= 3) extent.extentType = std::string{parts[2]};
        extent.fileName = std::string{section.substr(open + 1, close - open - 1)};
        extents.push_back(std::move(extent));
        section.remove_prefix(close + 1);
    }
    return extents;
}

bool parseDescriptor(std::string_view text, VmdkDescriptorInfo& info) {
    // Cuts off the padding after the text, so that the searches below cannot match bytes behind
    // the first zero.
    text = text.substr(0, text.find('\0'));
    info.version = lineValue(text, "version=");
    info.CID = lineValue(text, "CID=");
    info.parentCID = lineValue(text, "parentCID=");

    constexpr std::string_view kCreateType = "createType=\"";
    const auto at = text.find(kCreateType);
    // Version, CID and parentCID are already stored in info when this fails.
    if (at == std::string_view::npos || at + kCreateType.size() >= text.size()) return false;
    info.createType = quotedValue(text, kCreateType);

    // The extent section lies within the descriptor's first sector.
    const std::size_t sectionStart = at + kCreateType.size();
    const std::size_t sectionEnd = std::min<std::size_t>(text.size(), 512);
    // The test keeps the unsigned subtraction from wrapping. With the key at 90 the section starts
    // at 102 and has at most 410 bytes; if it would start at 512 or later, the extent list is left
    // as it was and parsing still succeeds.
    if (sectionStart < sectionEnd)
        info.extents = parseExtentLines(text.substr(sectionStart, sectionEnd - sectionStart));

    // The geometry is looked up in the whole text, not just the first sector, and a missing key
    // leaves an empty string.
    info.cylinders = quotedValue(text, "ddb.geometry.cylinders = \"");
    info.heads = quotedValue(text, "ddb.geometry.heads = \"");
    info.sectors = quotedValue(text, "ddb.geometry.sectors = \"");
    return true;
}

}  // namespace dh::storage::vmdk
