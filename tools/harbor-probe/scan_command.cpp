// harbor-probe scan: runs a volume's scan worker sequence without a window, saves everything
// below the root into a host folder, and prints one tab-separated manifest line per entry
// found: path below the root, kind, size text, SHA-256 of the saved file (or "-"),
// modification and access time of the saved file (POSIX seconds, or "-"), deleted flag.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "controls/xhtml_tree.h"
#include "filesystems/common/name_text.h"
#include "filesystems/common/saved_file.h"
#include "filesystems/ntfs/ntfs_parser.h"
#include "platform/sha256.h"
#include "probe_commands.h"
#include "storage/partitions/partition.h"
#include "wizard/ntfs_scan_worker.h"
#include "wizard/results/folder_save.h"
#include "wizard/results/advanced_search.h"
#include "wizard/results/volume_scan.h"
#include "wizard/results/recycle_bin_names.h"
#include "wizard/results/name_search.h"
#include "wizard/results/results_tree.h"
#include "wizard/results/file_list.h"
#include "platform/temp_folder.h"

namespace dh::probe {
namespace {

using wizard::results::EntryKey;
using wizard::results::ResultsAdapter;
using wizard::results::VolumeScan;

struct ScanOptions {
    std::optional<std::int64_t> volume;
    std::optional<std::int64_t> start;
    std::string fs;
    std::optional<std::int64_t> sizeMb;
    std::string mode = "standard";
    std::int32_t max = 0;
    std::uint64_t candidate = 0;
    std::optional<std::int64_t> spc;
    std::optional<std::int64_t> heap;
    std::string save;
    std::optional<std::string> pattern;  // the search verb: its pattern (UTF-8)
    bool noSave = false;  // list the entries only
    std::optional<std::string> only;  // the first-level entry of this name alone
    bool noHash = false;  // "-" in place of each saved file's SHA-256
    bool verbose = false;
};

// True only when the whole text is a number that fits: "-5" passes, while "", "12k", "+5" and a
// number past 64 bits fail. On failure out may still have changed, as "12k" leaves 12 in it.
bool parseNumber(std::string_view text, std::int64_t& out) {
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && p == text.data() + text.size();
}

// Takes the verb's own options (with their values) out of args; the rest goes to
// takeCommonOptions. `searching`: the options of the search verb.
std::optional<ScanOptions> takeScanOptions(Args args, std::vector<std::string_view>& rest, bool searching) {
    ScanOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--verbose" || a == "--no-save" || a == "--no-hash") {
            (a == "--verbose" ? o.verbose : a == "--no-save" ? o.noSave : o.noHash) = true;
            continue;
        }
        const bool numeric = a == "--volume" || a == "--start" || a == "--size-mb" || a == "--max" ||
                             a == "--candidate" || a == "--spc" || a == "--heap";
        const bool textual = a == "--fs" || a == "--mode" || a == "--save" || a == "--only" || a == "--pattern";
        if (!numeric && !textual) {
            rest.push_back(a);
            if (a == "--kind" && i + 1 < args.size()) rest.push_back(args[++i]);
            continue;
        }
        if (i + 1 >= args.size()) return std::nullopt;
        const std::string_view value = args[++i];
        std::int64_t n = 0;
        if (numeric && !parseNumber(value, n)) return std::nullopt;
        if (a == "--volume") o.volume = n;
        else if (a == "--start") o.start = n;
        else if (a == "--size-mb") o.sizeMb = n;
        else if (a == "--max") o.max = static_cast<std::int32_t>(n);
        else if (a == "--candidate") o.candidate = static_cast<std::uint64_t>(n);
        else if (a == "--spc") o.spc = n;
        else if (a == "--heap") o.heap = n;
        else if (a == "--fs") o.fs = std::string{value};
        else if (a == "--only") o.only = std::string{value};
        else if (a == "--mode") o.mode = std::string{value};
        else if (a == "--pattern") o.pattern = std::string{value};
        else o.save = std::string{value};
    }
    // scan saves or lists; search does neither.
    if (searching != o.pattern.has_value()) return std::nullopt;
    if (searching ? (!o.save.empty() || o.noSave) : o.save.empty() == !o.noSave) return std::nullopt;
    if (o.volume.has_value() == o.start.has_value()) return std::nullopt;
    if (o.start && o.fs.empty()) return std::nullopt;
    if (o.mode != "standard" && o.mode != "deep" && o.mode != "advanced") return std::nullopt;
    return o;
}

std::string timeText(const struct timespec& t) {
    char text[48];
    // The nanoseconds are padded to nine digits, as 12 seconds and 5 nanoseconds have to read
    // 12.000000005 and not 12.5.
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(t.tv_sec), t.tv_nsec);
    return text;
}

// Tabs and line ends in a name would break the manifest's lines.
std::string manifestName(std::u16string_view name) {
    std::string out;
    // Replacing single bytes after the conversion is correct, because in UTF-8 the bytes of tab
    // and newline never occur inside a longer character.
    for (char c : filesystems::common::utf16ToUtf8(name)) {
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// --- the save and manifest ----------------------------------------------------------------------

// The manifest of a save made with the results page's own save code (the count, save and
// search body over the file system's adapter): one line per entry as the save meets it.
class ManifestWriter final : public wizard::results::SaveObserver {
public:
    ManifestWriter(VolumeScan& scan, std::FILE* manifest, bool hash = true)
        : scan_{scan}, adapter_{scan.adapter()}, manifest_{manifest}, hash_{hash} {}

    // --no-save: the entries below the first-level item `index`, listed without writing
    // anything, each at most once.
    void listTop(std::uint64_t index) {
        std::set<std::uint64_t> seen;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> pending{{index, kTop}};  // entry, parent
        while (!pending.empty()) {
            const auto [entry, parent] = pending.back();
            pending.pop_back();
            if (!adapter_.isValidKey(entry) || !seen.insert(entry).second) continue;
            if (!scan_.isFolder(entry)) {
                std::fprintf(manifest_, "%s\tf\t%s\t-\t-\t-\t%s\n", pathOf(entry, parent).c_str(),
                             adapter_.sizeText(entry).c_str(), deleted(entry));
                continue;
            }
            folderLine(entry, parent);
            if (adapter_.walkName(entry) == u".") continue;
            // A sibling chain that comes back on itself ends where it repeats.
            std::vector<std::uint64_t> children;
            std::set<std::uint64_t> inLevel;
            for (auto c = adapter_.firstChild(entry); c && inLevel.insert(*c).second; c = adapter_.nextSibling(*c))
                children.push_back(*c);
            for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({*it, entry});
        }
    }

    // The first-level item `index` and everything below it, saved into `folder`.
    void saveTop(std::uint64_t index, const std::filesystem::path& folder) {
        paths_[kTop] = "";
        saving_ = true;
        wizard::results::SaveChannels channels;
        channels.observer = this;
        channels.session = &session_;  // the first-level items share one output folder
        wizard::results::SaveEntry(adapter_, index, kTop, folder, channels);
    }

    void folderEntered(std::uint64_t folder, std::uint64_t parent, const std::filesystem::path&) override {
        folderLine(folder, parent);
    }
    void entrySkipped(std::uint64_t entry, std::uint64_t parent) override {
        if (scan_.isFolder(entry)) folderLine(entry, parent);
    }
    void fileHandled(std::uint64_t file, std::uint64_t parent,
                     const std::optional<std::filesystem::path>& written) override {
        // Hash and times are taken once the whole save is done (finish): they then say what
        // the disk holds at its end, whatever a later file did to the same path.
        lines_.push_back({pathOf(file, parent) + "\tf\t" + adapter_.sizeText(file), true, written, deleted(file)});
    }

    // Writes the lines held back during the saves, each saved file with its hash and times
    // as they are now.
    void finish() {
        for (const Line& line : lines_) {
            if (!line.isFile) {
                std::fprintf(manifest_, "%s\n", line.head.c_str());
                continue;
            }
            std::string sha = "-", mtime = "-", atime = "-";
            struct stat st{};
            if (line.written && ::stat(line.written->c_str(), &st) == 0) {
                if (hash_) sha = fileSha256(*line.written);
                mtime = timeText(st.st_mtim);
                atime = timeText(st.st_atim);
            }
            std::fprintf(manifest_, "%s\t%s\t%s\t%s\t%s\n", line.head.c_str(), sha.c_str(), mtime.c_str(),
                         atime.c_str(), line.deletedFlag);
        }
        lines_.clear();
    }

private:
    // The parent key of a first-level item: no entry has it.
    static constexpr std::uint64_t kTop = UINT64_MAX;

    const char* deleted(std::uint64_t index) const { return scan_.isDeleted(index) ? "1" : "0"; }
    std::string pathOf(std::uint64_t entry, std::uint64_t parent) const {
        const std::string name = manifestName(adapter_.walkName(entry));
        const auto p = paths_.find(parent);
        const std::string& above = p == paths_.end() ? std::string{} : p->second;
        return above.empty() ? name : above + "/" + name;
    }
    void folderLine(std::uint64_t folder, std::uint64_t parent) {
        const std::string path = pathOf(folder, parent);
        paths_[folder] = path;
        std::string line = path + "\td\t-\t-\t-\t-\t" + deleted(folder);
        if (saving_) lines_.push_back({std::move(line), false, std::nullopt, ""});
        else std::fprintf(manifest_, "%s\n", line.c_str());
    }

    // A manifest line held back while saving: its first fields and, for a file, the path
    // whose hash and times complete it.
    struct Line {
        std::string head;
        bool isFile = false;
        std::optional<std::filesystem::path> written;
        const char* deletedFlag = "";
    };
    std::vector<Line> lines_;
    bool saving_ = false;

    VolumeScan& scan_;
    ResultsAdapter& adapter_;
    std::FILE* manifest_;
    std::map<std::uint64_t, std::string> paths_;
    bool hash_;
    wizard::results::SaveSession session_;
};

// Gives recycle-bin entries their former names; the copies go into a private folder of this run.
void restoreRecycleBinNames(const controls::CXHtmlTree& tree, ResultsAdapter& adapter,
                            const controls::CUseShGetFileInfo& icons) {
    auto temp = platform::TempFolder::create("harbor-probe-recycle");
    if (!temp) return;
    std::vector<wizard::results::RecycleTopItem> top;
    for (const controls::TreeItem item : tree.children(tree.rootItem()))
        top.push_back({tree.GetItemText(item), tree.itemImage(item), tree.itemData(item)});
    wizard::results::RestoreRecycleBinNames(adapter, top, icons.GetFolderIconIndex(), temp->path(),
                                            [](const std::function<void()>& call) { call(); });
}

// Status goes to stderr, so that --verbose does not mix with the manifest on stdout.
class VerboseStatus final : public platform::StatusSink {
public:
    void setStatus(const std::string& text) override { std::fprintf(stderr, "status: %s\n", text.c_str()); }
};

// The hand-over members a page sets, with the probe's sinks.
struct ProbeSinks {
    platform::NullProgress progress;
    platform::NullStatus quiet;
    VerboseStatus verbose;
};

void handOver(filesystems::common::ParserFrame& parser, const ScanOptions& o, ProbeSinks& sinks,
              storage::readWriteInterface& reader, const storage::partitions::VolumeEntry& volume,
              StderrMessages& messages) {
    parser.volumeEntry = volume;
    parser.progressWindow = &sinks.progress;
    parser.reader = &reader;
    parser.statusLabel = o.verbose ? static_cast<platform::StatusSink*>(&sinks.verbose) : &sinks.quiet;
    parser.messages = &messages;
}

// The position in `items` the option names, or the page's preselected first item.
int chosenPosition(const std::optional<std::int64_t>& option, const std::vector<std::string>& items) {
    if (option) return static_cast<int>(std::clamp<std::int64_t>(*option, -1, INT32_MAX));
    return items.empty() ? -1 : 0;
}

int saveAndList(const ScanOptions& o, VolumeScan& scan, controls::CXHtmlTree& tree);

// The advanced mode: the candidate page's search, then the results page's advanced worker
// from the chosen candidate, sectors-per-cluster value and heap offset.
int scanAdvanced(const ScanOptions& o, wizard::results::AdvancedSearch& search, storage::readWriteInterface& reader,
                 const storage::partitions::VolumeEntry& volume, StderrMessages& messages) {
    controls::CXHtmlTree tree;
    tree.Initialize(true, false);
    tree.setSmartCheck(true);
    ProbeSinks sinks;
    filesystems::common::ParserFrame& parser = search.scan().frame();
    handOver(parser, o, sinks, reader, volume, messages);

    std::int32_t max = o.max;
    const std::atomic<bool> pageStop{false};
    const wizard::results::AdvancedSearchResult found = search.findCandidates(reader, max, pageStop);
    const wizard::results::AdvancedLists& lists = found.lists;
    for (const std::string& item : lists.candidates) std::fprintf(stderr, "candidate\t%s\n", item.c_str());
    for (const std::string& item : lists.heapOffsets) std::fprintf(stderr, "heap\t%s\n", item.c_str());
    if (lists.candidates.empty()) {
        std::fputs("harbor-probe: No File system Entry Found.Process cannot be continue...\n", stderr);
        return 1;
    }
    wizard::results::AdvancedChoice choice;
    choice.candidate = static_cast<int>(std::min<std::uint64_t>(o.candidate, INT32_MAX));
    choice.sectorsValue = o.spc ? *o.spc
                                : lists.sectorsPerCluster.empty() ? 0
                                                                  : wizard::sectorsPerClusterOf(lists.sectorsPerCluster.front());
    choice.heapOffset = chosenPosition(o.heap, lists.heapOffsets);
    parser.treeControl = &tree;
    search.runAdvanced(choice);
    return saveAndList(o, search.scan(), tree);
}

int scanVolume(const ScanOptions& o, VolumeScan& scan, storage::readWriteInterface& reader,
               const storage::partitions::VolumeEntry& volume, StderrMessages& messages) {
    controls::CXHtmlTree tree;
    tree.Initialize(true, false);
    tree.setSmartCheck(true);
    ProbeSinks sinks;
    filesystems::common::ParserFrame& parser = scan.frame();
    handOver(parser, o, sinks, reader, volume, messages);
    parser.treeControl = &tree;
    scan.run(reader, o.mode == "deep" ? 3 : 1);
    // Not this file system (the message said so), or a step that failed.
    if (const auto abort = scan.abortReason()) {
        if (!abort->status.empty()) std::fprintf(stderr, "harbor-probe: %s\n", abort->status.c_str());
        return 1;
    }
    return saveAndList(o, scan, tree);
}

// Prints each row of a search as it arrives: its path below the root and the file's name.
class PrintingSearchHost final : public wizard::results::SearchHost {
public:
    explicit PrintingSearchHost(const ResultsAdapter& adapter) : adapter_{adapter} {}
    void beginFolderWalk() override {}
    void endFolderWalk() override {}
    void progressRange(std::int64_t) override {}
    void progressPosition(std::int64_t) override {}
    void addRows(std::vector<wizard::results::FileListEntry> rows, std::string) override {
        for (const auto& row : rows) {
            const std::string name = manifestName(adapter_.walkName(row.data));
            std::printf("%s\t%s\n", row.columns[0].c_str(), name.c_str());
        }
    }

private:
    const ResultsAdapter& adapter_;
};

// The page's name search after the scan's closing steps, with the placeholders the page puts
// under first-level folders (they decide which items the search walks).
int searchAndList(const std::string& pattern, VolumeScan& scan, controls::CXHtmlTree& tree) {
    ResultsAdapter& adapter = scan.adapter();
    wizard::results::FileList list;
    wizard::results::ResultsTree results{tree, list, scan.frame().icons()};
    results.setAdapter(&adapter);
    results.AddExpandPlaceholders();
    const wizard::results::SearchInput input =
        wizard::results::searchInputFrom(tree, filesystems::common::utf8ToUtf16(pattern));
    PrintingSearchHost host{adapter};
    std::atomic<bool> stop{false};
    if (wizard::results::runNameSearch(adapter, input, host, stop) == wizard::results::SearchOutcome::BadPattern) {
        std::fprintf(stderr, "harbor-probe: %s\n", std::string{wizard::results::kBadPatternMessage}.c_str());
        return 1;
    }
    return 0;
}

// The page's closing steps and the save of everything below the root, with its manifest.
int saveAndList(const ScanOptions& o, VolumeScan& scan, controls::CXHtmlTree& tree) {
    std::error_code ec;
    if (!o.noSave) std::filesystem::create_directories(o.save, ec);
    ResultsAdapter& adapter = scan.adapter();
    const controls::TreeItem root = tree.rootItem();
    if (root == controls::kNoItem) return 0;
    // The page's closing steps: placeholders (nothing to save) and the recycle-bin names,
    // whose copies go into a private folder of this run.
    if (adapter.rules().restoresRecycleBinNames) restoreRecycleBinNames(tree, adapter, scan.frame().icons());
    if (o.pattern) return searchAndList(*o.pattern, scan, tree);
    ManifestWriter manifest{scan, stdout, !o.noHash};
    for (const controls::TreeItem item : tree.children(root)) {
        const std::optional<std::uint64_t> key = tree.itemData(item);
        if (!key || !adapter.isValidKey(*key)) continue;
        if (o.only && tree.GetItemText(item) != filesystems::common::utf8ToUtf16(*o.only)) continue;
        if (o.noSave) manifest.listTop(*key);
        else manifest.saveTop(*key, o.save);
    }
    manifest.finish();
    return 0;
}

}  // namespace

namespace {

// scan and search: the same worker sequence; search runs the name search where scan saves.
int runScanOrSearch(Args args, bool searching) {
    std::vector<std::string_view> afterVerb;
    const auto options = takeScanOptions(args, afterVerb, searching);
    std::vector<std::string_view> rest;
    const auto common = options ? takeCommonOptions(afterVerb, rest) : std::nullopt;
    if (!options || !common || !rest.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    storage::SharedState app;
    app.initialise();
    StderrMessages messages;
    auto reader = openImage(*common, app, messages);
    if (!reader) return 1;

    storage::partitions::VolumeEntry volume;
    if (options->volume) {
        platform::DirectDispatcher dispatcher;
        storage::partitions::RecordingVolumeList list;
        storage::partitions::Partition partition{app, dispatcher};
        partition.ownerPage = &list;
        partition.ScanPartitionTables(*reader);
        const auto records = list.records();
        if (*options->volume < 0 || static_cast<std::size_t>(*options->volume) >= records.size()) {
            std::fprintf(stderr, "harbor-probe: no volume %lld (the table scan found %zu)\n",
                         static_cast<long long>(*options->volume), records.size());
            return 1;
        }
        volume = records[static_cast<std::size_t>(*options->volume)];
    } else {
        volume.fileSystemName = options->fs;
        volume.ordinalText = "0";
        volume.startSector = *options->start;
        std::int64_t mib = 0;
        if (options->sizeMb) {
            mib = *options->sizeMb;
        } else {
            const auto sectors = static_cast<std::int64_t>(app.totalSectors);
            mib = sectors > volume.startSector ? (sectors - volume.startSector) * 512 / (1 << 20) : 0;
        }
        volume.sizeText = std::to_string(mib);
    }

    const wizard::results::ParserKind kind = wizard::results::parserKindFor(volume.fileSystemName);
    if (options->mode == "advanced") {
        const std::unique_ptr<wizard::results::AdvancedSearch> search = wizard::results::makeAdvancedSearch(kind, app);
        if (search) return scanAdvanced(*options, *search, *reader, volume, messages);
        std::fprintf(stderr, "harbor-probe: no advanced scan for the volume's file system (%s)\n",
                     volume.fileSystemName.c_str());
        return 1;
    }
    const std::unique_ptr<VolumeScan> scan = wizard::results::makeVolumeScan(kind, app);
    if (scan) return scanVolume(*options, *scan, *reader, volume, messages);
    std::fprintf(stderr, "harbor-probe: no scan for the volume's file system (%s)\n", volume.fileSystemName.c_str());
    return 1;
}

}  // namespace

int runScan(Args args) { return runScanOrSearch(args, false); }
int runSearch(Args args) { return runScanOrSearch(args, true); }

}  // namespace dh::probe
