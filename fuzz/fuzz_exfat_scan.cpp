// Fuzz target for a whole exFAT scan of an arbitrary volume: the input is the volume. The
// standard scan runs through the results page's worker sequence, then every record's list
// row and size text are made and a few files are saved.
#include <filesystem>
#include <optional>

#include "controls/xhtml_tree.h"
#include "filesystems/exfat/exfat_parser.h"
#include "fuzz_support.h"
#include "platform/temp_folder.h"
#include "storage/image_kind.h"
#include "wizard/exfat_scan_worker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dh;
    if (size == 0) return 0;
    static std::optional<platform::TempFolder> out;
    if (!out) {
        auto folder = platform::TempFolder::create("fuzz-exfat");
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

    controls::CXHtmlTree tree;
    tree.Initialize(true, false);
    filesystems::exfat::Fat64Class parser{app};
    // The size text claims more than the input holds, as a damaged volume's entry can.
    parser.volumeEntry = {"FAT64", "", "0", std::to_string((size >> 20) + 2), 0};
    parser.reader = reader.get();
    parser.messages = &messages;
    parser.treeControl = &tree;
    // The last byte sets drive-formatted mode for a quarter of the inputs.
    app.DriveFormattedMode = (data[size - 1] & 3) == 3 ? 1 : 0;
    wizard::ScanExFatThread(parser, *reader, 1);

    std::size_t saved = 0;
    for (const auto& r : parser.records) {
        (void)parser.FormatListRow(r);
        (void)parser.FormatSizeText(r);
        if (!r.isFolderInTree() && saved < 4) parser.SaveFile(out->path() / std::to_string(saved++), r);
    }
    for (const auto& e : std::filesystem::directory_iterator(out->path())) std::filesystem::remove_all(e.path());
    return 0;
}
