// Fuzz target for every file system the results page scans: the input is the volume; its last
// byte picks the file system (bits 2-4, the ParserKind value, so that a seed keeps its file
// system as the table grows) and the mode (bits 0-1) (standard, deep, or the advanced search
// and scan from its first candidate where the file system has one). Then the first levels of
// the tree are walked through the adapter as the page browses them (list rows, size texts),
// and a few files are saved.
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "controls/xhtml_tree.h"
#include "fuzz_support.h"
#include "platform/temp_folder.h"
#include "storage/image_kind.h"
#include "wizard/results/advanced_search.h"
#include "wizard/results/volume_scan.h"


namespace {

using namespace dh;
using wizard::results::EntryKey;

// Browses like the page: the first-level items, then a bounded walk down the child links.
void browse(wizard::results::ResultsAdapter& adapter, const controls::CXHtmlTree& tree,
            const std::filesystem::path& out) {
    if (tree.rootItem() == controls::kNoItem) return;
    std::vector<EntryKey> pending;
    for (const controls::TreeItem item : tree.children(tree.rootItem()))
        if (const auto key = tree.itemData(item); key && adapter.isValidKey(*key)) pending.push_back(*key);
    std::set<EntryKey> seen;
    std::size_t saved = 0;
    while (!pending.empty() && seen.size() < 4096) {
        const EntryKey key = pending.back();
        pending.pop_back();
        if (!adapter.isValidKey(key) || !seen.insert(key).second) continue;
        (void)adapter.name(key);
        (void)adapter.listRow(key);
        (void)adapter.sizeText(key);
        if (adapter.walkKind(key) == wizard::results::WalkKind::File && saved < 4) {
            (void)adapter.saveFile(key, out / std::to_string(saved));
            ++saved;
        }
        if (!adapter.isTreeFolder(key)) continue;
        std::size_t level = 0;
        for (auto c = adapter.firstChild(key); c && level < 4096; c = adapter.nextSibling(*c), ++level)
            pending.push_back(*c);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static std::optional<platform::TempFolder> out;
    if (!out) {
        auto folder = platform::TempFolder::create("fuzz-volume");
        if (!folder) return 0;
        out.emplace(std::move(*folder));
    }
    const std::uint8_t pick = data[size - 1];
#ifdef DH_FUZZ_ONE_KIND
    // A target of one file system: the last byte picks only the mode.
    const auto kind = wizard::results::ParserKind::DH_FUZZ_ONE_KIND;
#else
    const auto kind = static_cast<wizard::results::ParserKind>((pick >> 2) & 7);
#endif
    const int mode = pick & 3;  // 0 standard, 1 deep, 2 advanced (3: standard)

    fuzz::MemoryFile file{data, size};
    if (!file.ok()) return 0;
    storage::SharedState app;
    app.initialise();
    platform::RecordingMessageSink messages;
    auto reader = storage::makeReader(storage::ImageKind::Raw, app, messages);
    if (!reader->open(file.path())) return 0;
    const storage::partitions::VolumeEntry volume{"", "", "0", "1", 0};

    controls::CXHtmlTree tree;
    tree.Initialize(true, false);
    auto handOver = [&](filesystems::common::ParserFrame& frame) {
        frame.volumeEntry = volume;
        frame.reader = reader.get();
        frame.messages = &messages;
    };
    if (mode == 2) {
        if (auto search = wizard::results::makeAdvancedSearch(kind, app)) {
            handOver(search->scan().frame());
            std::int32_t max = 2;
            const std::atomic<bool> pageStop{false};
            const auto found = search->findCandidates(*reader, max, pageStop);
            search->scan().frame().treeControl = &tree;
            search->runAdvanced({found.lists.candidates.empty() ? -1 : 0, 8, found.lists.heapOffsets.empty() ? -1 : 0});
            browse(search->scan().adapter(), tree, out->path());
        }
    } else if (auto scan = wizard::results::makeVolumeScan(kind, app)) {
        handOver(scan->frame());
        scan->frame().treeControl = &tree;
        scan->run(*reader, mode == 1 ? 3 : 1);
        browse(scan->adapter(), tree, out->path());
    }
    for (const auto& e : std::filesystem::directory_iterator(out->path())) std::filesystem::remove_all(e.path());
    return 0;
}
