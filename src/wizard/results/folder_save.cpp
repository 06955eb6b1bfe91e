// Count and recursive save of a folder.
#include "wizard/results/folder_save.h"

#include <system_error>
#include <vector>

#include "filesystems/common/list_texts.h"
#include "filesystems/common/name_text.h"
#include "filesystems/common/saved_file.h"
#include "wizard/results/entry_walk.h"

namespace dh::wizard::results {

namespace common = filesystems::common;

// Walks a folder's entries through the adapter, either to count the files or to write them below a
// host folder. Both walks go depth first over an explicit stack of child cursors that share one
// set of visited entries. In a save, runLevels takes the next child of the top level and hands it
// to saveChild, which writes a file or pushes a new level for a folder. SaveEntriesRecursive
// starts with the folder on the stack; SaveEntry handles its one entry first and then runs
// whatever level that pushed.
std::uint64_t countFilesUnder(const ResultsAdapter& adapter, EntryKey folder) {
    std::uint64_t count = 0;
    VisitedEntries visited{folder};
    std::vector<ChildCursor> stack;
    stack.emplace_back(adapter, folder, visited);
    while (!stack.empty()) {
        const std::optional<EntryKey> child = stack.back().next();
        if (!child) {
            stack.pop_back();
            continue;
        }
        // A skipped entry is neither counted nor entered, so whatever lies below it stays out of
        // the count as well.
        switch (walkKindOf(adapter, *child)) {
        case WalkKind::Folder: stack.emplace_back(adapter, *child, visited); break;
        case WalkKind::File: ++count; break;
        case WalkKind::Skip: break;
        }
    }
    return count;
}

std::string fileSizeLine(const ResultsAdapter& adapter, EntryKey key) {
    if (adapter.rules().sizeLineShowsSizeText)
        return std::string{kFileSizePrefix} + adapter.sizeText(key);
    // The division drops the remainder: 1535 bytes give "File size: 1 kb" and 1023 bytes give
    // "File size: 0 kb".
    return std::string{kFileSizePrefix} +
           common::printfText("%ld", static_cast<long>(adapter.sizeBytes(key) / 1024)) + " kb";
}

std::filesystem::path savedFilePath(const ResultsAdapter& adapter, EntryKey key,
                                    const std::filesystem::path& folder) {
    const std::u16string name = adapter.walkName(key);
    // The cut at the NUL comes before the trim, because blanks in front of the NUL become trailing
    // ones only then: "a.txt ", a NUL and leftover text end up as "a.txt".
    return common::safeChildPath(folder, common::trimWhiteSpace(common::upToFirstNul(name)));
}

namespace {

// One folder being saved: the cursor over its children, the host folder they are written into, and
// its own key, which the observer gets as their parent.
struct Level {
    ChildCursor children;
    std::filesystem::path path;
    EntryKey folder;
};

bool stopped(const SaveChannels& channels) {
    // The gate comes before the flag, so a stop requested during a pause is seen as soon as the
    // thread goes on. Without a flag the save runs to its end.
    if (channels.pause) channels.pause->passThrough();
    return channels.stopSaving && channels.stopSaving->load(std::memory_order_acquire);
}

// The folder component a folder child adds to the path; nullopt: it adds none (its files go
// into the current folder).
std::optional<std::filesystem::path> folderComponent(const ResultsAdapter& adapter, EntryKey key,
                                                     const std::filesystem::path& parent) {
    // Owns the text that the views below point into, so it has to live until the path is built.
    const std::u16string stored = adapter.walkName(key);
    const std::u16string_view name = common::upToFirstNul(stored);
    if (adapter.rules().trimsFolderNames)
        return common::safeChildPath(parent, common::trimWhiteSpace(name));
    // A host folder cannot keep trailing blanks on the system these names come from, and the
    // files below must land in the folder made here: the blanks go before both.
    const std::u16string_view trimmed = common::trimTrailingWhiteSpace(name);
    // A name made only of blanks adds no folder. This is reached only when the rules do not trim
    // folder names on both sides; the branch above always yields a component.
    if (trimmed.empty()) return std::nullopt;
    return common::safeChildPath(parent, trimmed);
}

}  // namespace

namespace {

// One child of a folder being saved; descends by pushing a level.
void saveChild(ResultsAdapter& adapter, EntryKey child, EntryKey parent, const std::filesystem::path& here,
               const SaveChannels& channels, std::uint64_t& counter, std::vector<Level>& stack,
               VisitedEntries& visited) {
    const ResultsRules& rules = adapter.rules();
    // Reports the count before this entry is handled, so the first entry shows position 0.
    if (channels.progress) channels.progress->setPosition(static_cast<std::int64_t>(counter));
    switch (walkKindOf(adapter, child)) {
    case WalkKind::Folder: {
        const std::optional<std::filesystem::path> sub = folderComponent(adapter, child, here);
        std::filesystem::path next = here;
        if (sub) {
            std::error_code ignored;  // an existing folder is used; a failure shows in its files
            std::filesystem::create_directory(*sub, ignored);
            next = *sub;
        }
        // Told before the level is pushed, so the observer hears of a folder ahead of its
        // contents.
        if (channels.observer) channels.observer->folderEntered(child, parent, next);
        stack.push_back({ChildCursor{adapter, child, visited}, std::move(next), child});
        break;
    }
    case WalkKind::File: {
        // Exactly one of the two increments runs for a file, so it counts once whether or not it
        // gets written.
        if (!rules.countsAfterWrite) ++counter;
        const std::filesystem::path file = savedFilePath(adapter, child, here);
        if (channels.status) channels.status->setStatus(std::string{kSavingFilePrefix} + file.string());
        if (channels.sizeLine) channels.sizeLine->setStatus(fileSizeLine(adapter, child));
        std::optional<std::filesystem::path> written;
        // The stored name is compared whole and untrimmed; an empty rule switches the test off. A
        // file held back here is still counted and reported, with written left as nullopt.
        if (rules.neverWrittenName.empty() || adapter.walkName(child) != rules.neverWrittenName)
            written = adapter.saveFile(child, file);
        if (channels.sizeLine) channels.sizeLine->setStatus("");
        if (rules.countsAfterWrite) ++counter;
        if (channels.observer) channels.observer->fileHandled(child, parent, written);
        break;
    }
    case WalkKind::Skip:
        if (channels.observer) channels.observer->entrySkipped(child, parent);
        break;
    }
}

// Saves the levels on the stack until it is empty or the save is stopped.
void runLevels(ResultsAdapter& adapter, std::vector<Level>& stack, VisitedEntries& visited,
               const SaveChannels& channels, std::uint64_t& counter) {
    while (!stack.empty()) {
        // A stop takes effect between entries: the file in hand is finished first, and the levels
        // still on the stack are dropped.
        if (stopped(channels)) break;
        const std::optional<EntryKey> child = stack.back().children.next();
        if (!child) {
            stack.pop_back();
            continue;
        }
        // A copy, because saveChild may push onto the stack, and a reallocation would invalidate a
        // reference into its top level.
        const std::filesystem::path here = stack.back().path;
        saveChild(adapter, *child, stack.back().folder, here, channels, counter, stack, visited);
    }
}

}  // namespace

std::uint64_t SaveEntriesRecursive(ResultsAdapter& adapter, EntryKey folder,
                                   const std::filesystem::path& target,
                                   const SaveChannels& channels) {
    std::uint64_t counter = 0;
    VisitedEntries visited{folder};
    std::vector<Level> stack;
    // The target is used as it stands and not created here. create_directory makes just one level,
    // so the subfolders need the target to exist already.
    stack.push_back({ChildCursor{adapter, folder, visited}, target, folder});
    runLevels(adapter, stack, visited, channels, counter);
    return counter;
}

std::uint64_t SaveEntry(ResultsAdapter& adapter, EntryKey entry, EntryKey parent,
                        const std::filesystem::path& target, const SaveChannels& channels) {
    std::uint64_t counter = 0;
    // runLevels tests for a stop only before the entries below this one, so the first entry needs
    // its own test.
    if (stopped(channels)) return counter;
    VisitedEntries visited{entry};
    std::vector<Level> stack;
    saveChild(adapter, entry, parent, target, channels, counter, stack, visited);
    // After a file the stack is still empty and this returns at once; after a folder it holds the
    // one level to fill.
    runLevels(adapter, stack, visited, channels, counter);
    return counter;
}

}  // namespace dh::wizard::results
