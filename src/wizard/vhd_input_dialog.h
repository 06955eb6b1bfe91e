// VhdInputDialog: the first page. The user says whether the image is a dynamic or a fixed
// VHD, picks the file, sees what its headers say (format version, geometry, size, block-table
// entries) and may correct the size and the entry count before going on. The page records the
// kind of image, from which every later page makes its reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "wizard/wizard_page.h"

namespace dh::wizard {

// What a dynamic VHD's footer copy and dynamic header say, host order.
struct DynamicVhdInfo {
    std::uint32_t formatVersion = 0;    // footer 0x0C
    std::uint64_t currentSize = 0;      // footer 0x30, bytes
    std::uint16_t cylinders = 0;        // footer 0x38
    std::uint8_t heads = 0;             // footer 0x3A
    std::uint8_t sectorsPerTrack = 0;   // footer 0x3B
    std::optional<std::uint32_t> maxTableEntries;  // dynamic header 0x1C; nullopt: too short
};

// Reads the first 512 bytes (footer copy) and the next 1,024 (dynamic header). nullopt when
// the file cannot be opened or holds fewer than 512 bytes.
std::optional<DynamicVhdInfo> readDynamicVhdInfo(const std::filesystem::path& path);

class VhdInputDialog final : public WizardPage {
public:
    static constexpr int kDynamicDisk = 1270;
    static constexpr int kFixedDisk = 1271;
    static constexpr int kPath = 1276;
    static constexpr int kBrowse = 1106;
    static constexpr int kVersionLabel = 1113;
    static constexpr int kVersion = 1118;
    static constexpr int kSectorsLabel = 1114;
    static constexpr int kSectors = 1120;
    static constexpr int kHeadsLabel = 1116;
    static constexpr int kHeads = 1121;
    static constexpr int kCylindersLabel = 1117;
    static constexpr int kCylinders = 1122;
    static constexpr int kSizeLabel = 1112;
    static constexpr int kSize = 1329;
    static constexpr int kSizeUnit = 1119;
    static constexpr int kEntriesLabel = 1330;
    static constexpr int kEntries = 1328;
    static constexpr int kNext = 1053;

    // 0 = fixed VHD or raw image, 1 = dynamic VHD.
    static constexpr std::int32_t kFixedKind = 0;
    static constexpr std::int32_t kDynamicKind = 1;

    static const FileFilter kVhdFilter;

    VhdInputDialog(PageServices& services, PageChain& chain);

    void OnInitDialog();
    void OnDynamicDisk();
    void OnFixedDisk();
    void OnBrowse();
    void OnNext();
    void OnClose() override;

    // The kind of the image chosen last; 0 when the page is built.
    std::int32_t diskKind = 0;

    // What the later pages read from this page.
    const std::string& imagePath() const { return controls.text(kPath); }
    const std::string& sizeText() const { return controls.text(kSize); }
    const std::string& entriesText() const { return controls.text(kEntries); }
    bool dynamicChecked() const { return controls.isChecked(kDynamicDisk); }

    // Replaces the shared reader by a new, unopened one of the chosen kind, when an image was
    // chosen; otherwise leaves the shared reader as it is.
    void RenewReader() const;

private:
    void showInformation(bool withEntries);
    void readDynamicInformation(const std::string& path);
    void readFixedInformation(const std::string& path);
};

}  // namespace dh::wizard
