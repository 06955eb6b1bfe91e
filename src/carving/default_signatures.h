// The default signature list that goes with the program ("FileSetting.txt" next to it): a
// table of editor field texts, one row per kind of file, turned into records by the editor's
// own record code.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "platform/byte_reader.h"

namespace dh::carving {

inline constexpr std::string_view kDefaultListName = "FileSetting.txt";

// One row as the editor's fields would be typed.
struct DefaultSignatureRow {
    std::string_view extension, startSignature, startOffset, endSignature, sizeFieldOffset,
        sizeFieldWidth;
    bool sizeIncludesHeader;
    std::string_view headerSize, skipSize, approximateSize, typeName;
};

std::span<const DefaultSignatureRow> defaultSignatureRows();

// The bytes of the default list: every row appended with the editor's record code.
platform::Bytes defaultSignatureList();

// The default list's place: the folder of the running program + "FileSetting.txt".
std::filesystem::path defaultListPath(const std::filesystem::path& programFolder);

// The folder of the running program (empty when it cannot be found).
std::filesystem::path runningProgramFolder();

}  // namespace dh::carving
