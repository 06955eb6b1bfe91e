// Decoders of the FAT boot sector, directory entries and long-name slots.
#include "filesystems/fat/fat_layout.h"

namespace dh::filesystems::fat {

// Copies fields out of raw FAT structures and converts name bytes to UTF-16, keeping no state
// between calls. The boot decoder reports a short buffer as an error but judges no values; that is
// left to its callers. The slot decoders make no length check of their own, so they expect a full
// 32-byte slot. A long-name slot goes through decodeLfnNamePiece and then lfnPieceText.
platform::Result<BootParameters> decodeBootParameters(platform::ByteView bytes) {
    if (bytes.size() < kBootSectorBytes)
        return platform::Error::truncated("fat boot sector", bytes.size(), kBootSectorBytes);
    platform::ByteReader r{bytes};
    BootParameters p;
    for (std::size_t i = 0; i < p.oemName.size(); ++i) p.oemName[i] = static_cast<char>(r.u8(0x03 + i));
    p.bytesPerSector = r.u16le(0x0B);
    p.sectorsPerCluster = r.u8(0x0D);
    p.reservedSectorCount = r.u16le(0x0E);
    p.numberOfFats = r.u8(0x10);
    p.rootEntryCount = r.u16le(0x11);
    p.fatSize16 = r.u16le(0x16);
    p.fatSize32 = r.u32le(0x24);
    return p;
}

ShortEntry decodeShortEntry(platform::ByteView slot) {
    platform::ByteReader r{slot};
    ShortEntry e;
    for (std::size_t i = 0; i < e.name.size(); ++i) e.name[i] = r.u8(i);
    e.attr = r.u8(0x0B);
    e.ntRes = r.u8(0x0C);
    e.crtTimeTenth = r.u8(0x0D);
    e.crtTime = r.u16le(0x0E);
    e.crtDate = r.u16le(0x10);
    e.lstAccDate = r.u16le(0x12);
    e.fstClusHi = r.u16le(0x14);
    e.wrtTime = r.u16le(0x16);
    e.wrtDate = r.u16le(0x18);
    e.fstClusLo = r.u16le(0x1A);
    e.fileSize = r.u32le(0x1C);
    return e;
}

LfnNamePiece decodeLfnNamePiece(platform::ByteView slot) {
    platform::ByteReader r{slot};
    LfnNamePiece piece{};
    std::size_t n = 0;
    for (std::size_t off = 0x01; off < 0x0B; off += 2) piece[n++] = r.u16le(off);  // 1-5
    for (std::size_t off = 0x0E; off < 0x1A; off += 2) piece[n++] = r.u16le(off);  // 6-11
    for (std::size_t off = 0x1C; off < 0x20; off += 2) piece[n++] = r.u16le(off);  // 12-13
    // The loops store 5 + 6 + 2 = 13 units, so the terminator goes to index 13 and the array needs
    // 14.
    piece[n] = 0;
    return piece;
}

// Stops at the first zero, which leaves out the 0xFFFF padding after a short last piece.
std::u16string_view lfnPieceText(const LfnNamePiece& piece) {
    std::size_t length = 0;
    while (length < piece.size() && piece[length] != 0) ++length;
    return {piece.data(), length};
}

bool isDirectoryAttribute(std::uint8_t attr) {
    // 0x30 is a folder with the archive bit; 0x17 and 0x31 are not accepted.
    return (attr >= 0x10 && attr <= 0x16) || attr == 0x30;
}

char16_t ansiToUtf16(std::uint8_t byte) {
    static constexpr char16_t k80to9F[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    // Outside this range the byte equals its code point: 0xE9 stays U+00E9, while 0x80 becomes
    // U+20AC.
    if (byte >= 0x80 && byte <= 0x9F) return k80to9F[byte - 0x80];
    return static_cast<char16_t>(byte);
}

}  // namespace dh::filesystems::fat
