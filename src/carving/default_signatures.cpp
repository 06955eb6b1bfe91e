// The default signature list. Sizes follow the engine's rules: a type with an end signature
// is bounded by its end (found only at a sector's start) or by the next start of its type,
// capped at the approximate size; BMP carries its size in its header; the others are cut at
// the approximate size. Office files of 2007 and later are ZIP files and are found as such.
#include "carving/default_signatures.h"

#include <system_error>

#include "carving/signature_fields.h"

namespace dh::carving {
namespace {

constexpr DefaultSignatureRow kRows[] = {
    // ext     start signature                               off  end signature                            size off  width  incl   header skip  approx      type name
    {"jpg",  "0xFF,0xD8,0xFF",                               "0", "0xFF,0xD9",                               "",  "",  false, "", "0", "20971520",  "Pictures"},
    {"png",  "0x89,0x50,0x4E,0x47,0x0D,0x0A,0x1A,0x0A",      "0", "0x49,0x45,0x4E,0x44,0xAE,0x42,0x60,0x82", "",  "",  false, "", "0", "10485760",  "Pictures"},
    {"gif",  "0x47,0x49,0x46,0x38",                          "0", "0x00,0x3B",                               "",  "",  false, "", "0", "5242880",   "Pictures"},
    {"bmp",  "0x42,0x4D",                                    "0", "",                                        "2", "4", true,  "", "0", "52428800",  "Pictures"},
    {"tif",  "0x49,0x49,0x2A,0x00",                          "0", "",                                        "",  "",  false, "", "0", "20971520",  "Pictures"},
    {"pdf",  "0x25,0x50,0x44,0x46,0x2D",                     "0", "0x25,0x25,0x45,0x4F,0x46",                "",  "",  false, "", "0", "20971520",  "Documents"},
    {"doc",  "0xD0,0xCF,0x11,0xE0,0xA1,0xB1,0x1A,0xE1",      "0", "",                                        "",  "",  false, "", "0", "10485760",  "Documents"},
    {"rtf",  "0x7B,0x5C,0x72,0x74,0x66",                     "0", "",                                        "",  "",  false, "", "0", "5242880",   "Documents"},
    {"zip",  "0x50,0x4B,0x03,0x04",                          "0", "",                                        "",  "",  false, "", "0", "10485760",  "Archives"},
    {"rar",  "0x52,0x61,0x72,0x21,0x1A,0x07",                "0", "",                                        "",  "",  false, "", "0", "20971520",  "Archives"},
    {"7z",   "0x37,0x7A,0xBC,0xAF,0x27,0x1C",                "0", "",                                        "",  "",  false, "", "0", "20971520",  "Archives"},
    {"gz",   "0x1F,0x8B,0x08",                               "0", "",                                        "",  "",  false, "", "0", "20971520",  "Archives"},
    {"mp3",  "0x49,0x44,0x33",                               "0", "",                                        "",  "",  false, "", "0", "10485760",  "Audio"},
    {"wav",  "0x52,0x49,0x46,0x46,0x2A,0x2A,0x2A,0x2A,0x57,0x41", "0", "",                                   "",  "",  false, "", "0", "20971520",  "Audio"},
    {"flac", "0x66,0x4C,0x61,0x43",                          "0", "",                                        "",  "",  false, "", "0", "20971520",  "Audio"},
    {"avi",  "0x52,0x49,0x46,0x46,0x2A,0x2A,0x2A,0x2A,0x41,0x56", "0", "",                                   "",  "",  false, "", "0", "52428800",  "Video"},
    {"mov",  "0x66,0x74,0x79,0x70,0x71,0x74",                "4", "",                                        "",  "",  false, "", "0", "104857600", "Video"},
    {"mp4",  "0x66,0x74,0x79,0x70",                          "4", "",                                        "",  "",  false, "", "0", "104857600", "Video"},
};

}  // namespace

std::span<const DefaultSignatureRow> defaultSignatureRows() { return kRows; }

platform::Bytes defaultSignatureList() {
    platform::Bytes list;
    for (const DefaultSignatureRow& row : kRows) {
        const SignatureFields fields{
            .extension = std::string{row.extension},
            .startSignature = std::string{row.startSignature},
            .startOffset = std::string{row.startOffset},
            .endSignature = std::string{row.endSignature},
            .sizeFieldOffset = std::string{row.sizeFieldOffset},
            .sizeFieldWidth = std::string{row.sizeFieldWidth},
            .sizeIncludesHeader = row.sizeIncludesHeader,
            .headerSize = std::string{row.headerSize},
            .skipSize = std::string{row.skipSize},
            .approximateSize = std::string{row.approximateSize},
            .typeName = std::string{row.typeName},
        };
        // Every row has an extension and a start signature, which the table test checks.
        (void)appendSignatureRecord(list, fields);
    }
    return list;
}

std::filesystem::path defaultListPath(const std::filesystem::path& programFolder) {
    return programFolder / kDefaultListName;
}

std::filesystem::path runningProgramFolder() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path();
}

}  // namespace dh::carving
