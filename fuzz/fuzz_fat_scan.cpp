// Fuzz target for one FAT parser class (DH_FUZZ_FAT32 picks FAT32, else FAT16): the input is the
// volume. The standard scan runs as the page's worker runs it, then every record's list row and
// size text are formatted and a few files are saved along their chains, and once more as on a
// formatted drive.
#include <filesystem>
#include <optional>

#include "filesystems/fat/fat16_parser.h"
#include "filesystems/fat/fat32_parser.h"
#include "fuzz_support.h"
#include "platform/temp_folder.h"
#include "storage/image_kind.h"
#include "wizard/fat_scan_worker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dh;
    static std::optional<platform::TempFolder> out;
    if (!out) {
        auto folder = platform::TempFolder::create("fuzz-fat");
        if (!folder) return 0;
        out.emplace(std::move(*folder));
    }
    fuzz::MemoryFile file{data, size};
    if (!file.ok()) return 0;
    storage::SharedState app;
    app.initialise();
    platform::RecordingMessageSink messages;
    auto reader = storage::makeReader(storage::ImageKind::Raw, app, messages);
    if (!reader->open(file.path())) return 0;
#ifdef DH_FUZZ_FAT32
    filesystems::fat::Fat32Class parser{app};
#else
    filesystems::fat::Fat16Class parser{app};
#endif
    parser.volumeEntry = {"", "", "0", "1", 0};
    parser.reader = reader.get();
    controls::CXHtmlTree tree;
    tree.Initialize(true, false);
    parser.treeControl = &tree;
    if (!wizard::ScanFatThread(parser, *reader)) return 0;
    std::size_t saved = 0;
    for (const auto& record : parser.records) {
        (void)filesystems::fat::FatParser::FormatListRow(record);
        (void)filesystems::fat::FatParser::FormatSizeText(record);
        if (record.attr == 0x20 && saved < 4) {
            app.DriveFormattedMode = saved % 2;
            (void)parser.SaveFile(out->path() / std::to_string(saved), record);
            ++saved;
        }
    }
    for (const auto& e : std::filesystem::directory_iterator(out->path())) std::filesystem::remove_all(e.path());
    return 0;
}
