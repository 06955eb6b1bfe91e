// Fuzz target for a whole NTFS scan of an arbitrary small volume: the input is the volume,
// its last byte picks the mode (standard, deep, or the candidate search and the advanced
// scan from its first candidate). Then every entry's list row and size text, and the save of
// a few entries.
#include <filesystem>
#include <optional>

#include "controls/xhtml_tree.h"
#include "filesystems/ntfs/ntfs_parser.h"
#include "fuzz_support.h"
#include "platform/temp_folder.h"
#include "storage/image_kind.h"
#include "wizard/ntfs_scan_worker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dh;
    if (size == 0) return 0;
    static std::optional<platform::TempFolder> out;
    if (!out) {
        auto folder = platform::TempFolder::create("fuzz-ntfs");
        if (!folder) return 0;
        out.emplace(std::move(*folder));
    }
    const int mode = data[size - 1] % 3;
    fuzz::MemoryFile file{data, size};
    if (!file.ok()) return 0;
    storage::SharedState app;
    app.initialise();
    platform::RecordingMessageSink messages;
    auto reader = storage::makeReader(storage::ImageKind::Raw, app, messages);
    if (!reader->open(file.path())) return 0;

    controls::CXHtmlTree tree;
    tree.Initialize(true, false);
    filesystems::ntfs::ntfs parser{app};
    parser.volumeEntry = {"NTFS", "", "0", "1", 0};
    parser.reader = reader.get();
    parser.messages = &messages;
    parser.maxSavedFileBytes = 1 << 16;  // a sparse run may claim terabytes
    if (mode == 2) {
        std::int32_t max = 2;
        wizard::FindNtfsCandidatesThread(parser, *reader, max);
        parser.treeControl = &tree;
        wizard::ScanNtfsAdvancedThread(parser, 0, 8);
    } else {
        parser.treeControl = &tree;
        wizard::ScanNtfsThread(parser, *reader, mode == 0 ? 1 : 3);
    }

    std::size_t saved = 0;
    for (std::size_t i = 0; i < parser.entries.size(); ++i) {
        controls::FileListRow row;
        parser.FormatListRow(row, parser.entries[i]);
        (void)parser.FormatSizeText(i);
        if (parser.entries[i].name && saved < 4) {
            parser.outputFolder = out->path();
            parser.SaveFile(std::to_string(i));
            ++saved;
        }
    }
    for (const auto& e : std::filesystem::directory_iterator(out->path())) std::filesystem::remove_all(e.path());
    return 0;
}
