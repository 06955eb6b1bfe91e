// SharedState: what the wizard pages, the image readers and the parsers share. The application
// object owns the one instance and hands it on by reference; nothing here is global.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace dh::storage {

class readWriteInterface;

// The marker the first page leaves once it has chosen an image file.
inline constexpr std::int32_t kImageChosenMarker = 142;

struct SharedState {
    SharedState();
    ~SharedState();
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    // Resets the fields the application's initialisation sets, as at start-up.
    void initialise();

    // Replaces the current reader, deleting the old one first.
    void replaceReader(std::unique_ptr<readWriteInterface> reader);

    std::uint8_t DriveFormattedMode = 0;  // "Is Drive Formated..?" on the recovery-mode page
    std::uint64_t totalSectors = 0;       // size of the opened image in 512-byte sectors; 0 unknown
    std::unique_ptr<readWriteInterface> currentReader;  // the reader in use; owned here
    std::int32_t imageSourceMarker = 0;   // kImageChosenMarker once an image was chosen
    std::u16string searchPattern;         // the results page's current search text
    std::int64_t diskSizeBytes = 0;       // disk-size override in bytes; 0 = none
    std::uint64_t maxTableEntries = 0;    // block-table entry override (32-bit count); 0 = none
    std::u16string treeRootText;          // text of the root item every parser inserts
};

}  // namespace dh::storage
