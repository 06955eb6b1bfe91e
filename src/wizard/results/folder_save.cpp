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

std::filesystem::path SaveSession::claim(const std::filesystem::path& wanted, bool isFolder) {
    if (used_.insert(wanted.string()).second) return wanted;
    const std::string name = wanted.filename().string();
    // Each try takes a new number; the tries end because only finitely many names are used.
    for (unsigned n = 2;; ++n) {
        std::filesystem::path variant = wanted.parent_path() / common::numberedVariant(name, n, isFolder);
        if (used_.insert(variant.string()).second) return variant;
    }
}

std::string saveEndText(const SaveSession& session) {
    const std::uint64_t failed = session.notWritten();
    if (failed == 0) return std::string{kWorkDone};
    return std::string{kWorkDone} + ". " + std::to_string(failed) +
           (failed == 1 ? " file could not be written." : " files could not be written.");
}

namespace {

// A child of a folder being saved, with the host path the session gave it: the file's path,
// or the folder's (nullopt: a folder that adds no level, or an entry that is skipped).
struct PlannedChild {
    EntryKey key;
    WalkKind kind;
    std::optional<std::filesystem::path> path;
};

struct Level {
    std::vector<PlannedChild> children;
    std::size_t next = 0;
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

bool isNeverWritten(const ResultsAdapter& adapter, EntryKey key) {
    const std::u16string_view never = adapter.rules().neverWrittenName;
    return !never.empty() && adapter.walkName(key) == never;
}

// The level of `folder`'s children (or of the given ones) with their host paths. The names
// are claimed live children first, so that a deleted entry never takes the name of a live
// one beside it, then in chain order.
Level planLevel(const ResultsAdapter& adapter, std::vector<EntryKey> keys, EntryKey folder,
                const std::filesystem::path& path, SaveSession& session) {
    Level level{.children = {}, .next = 0, .path = path, .folder = folder};
    level.children.reserve(keys.size());
    for (const EntryKey key : keys) {
        const WalkKind kind = walkKindOf(adapter, key);
        std::optional<std::filesystem::path> wanted;
        if (kind == WalkKind::Folder) wanted = folderComponent(adapter, key, path);
        if (kind == WalkKind::File && !isNeverWritten(adapter, key)) wanted = savedFilePath(adapter, key, path);
        level.children.push_back({key, kind, std::move(wanted)});
    }
    for (const bool deletedPass : {false, true})
        for (PlannedChild& child : level.children)
            if (child.path && adapter.isDeletedChild(child.key, folder) == deletedPass)
                child.path = session.claim(*child.path, child.kind == WalkKind::Folder);
    return level;
}

Level planChildren(const ResultsAdapter& adapter, EntryKey folder, const std::filesystem::path& path,
                   VisitedEntries& visited, SaveSession& session) {
    std::vector<EntryKey> keys;
    ChildCursor children{adapter, folder, visited};
    for (std::optional<EntryKey> child = children.next(); child; child = children.next())
        keys.push_back(*child);
    return planLevel(adapter, std::move(keys), folder, path, session);
}

// One child of a folder being saved; descends by pushing a level.
void saveChild(ResultsAdapter& adapter, const PlannedChild& child, EntryKey parent,
               const std::filesystem::path& here, const SaveChannels& channels, SaveSession& session,
               std::uint64_t& counter, std::vector<Level>& stack, VisitedEntries& visited) {
    const ResultsRules& rules = adapter.rules();
    if (channels.progress) channels.progress->setPosition(static_cast<std::int64_t>(counter));
    switch (child.kind) {
    case WalkKind::Folder: {
        std::filesystem::path next = here;
        if (child.path) {
            std::error_code ignored;  // an existing folder is used; a failure shows in its files
            std::filesystem::create_directory(*child.path, ignored);
            next = *child.path;
        }
        if (channels.observer) channels.observer->folderEntered(child.key, parent, next);
        stack.push_back(planChildren(adapter, child.key, next, visited, session));
        break;
    }
    case WalkKind::File: {
        if (!rules.countsAfterWrite) ++counter;
        const std::filesystem::path file = child.path ? *child.path : savedFilePath(adapter, child.key, here);
        if (channels.status) channels.status->setStatus(std::string{kSavingFilePrefix} + file.string());
        if (channels.sizeLine) channels.sizeLine->setStatus(fileSizeLine(adapter, child.key));
        std::optional<std::filesystem::path> written;
        if (child.path) {
            written = adapter.saveFile(child.key, file);
            if (!written) session.countNotWritten();
        }
        if (channels.sizeLine) channels.sizeLine->setStatus("");
        if (rules.countsAfterWrite) ++counter;
        if (channels.observer) channels.observer->fileHandled(child.key, parent, written);
        break;
    }
    case WalkKind::Skip:
        if (channels.observer) channels.observer->entrySkipped(child.key, parent);
        break;
    }
}

// Saves the levels on the stack until it is empty or the save is stopped.
std::uint64_t runLevels(ResultsAdapter& adapter, std::vector<Level>& stack, VisitedEntries& visited,
                        const SaveChannels& channels, SaveSession& session) {
    std::uint64_t counter = 0;
    while (!stack.empty()) {
        if (stopped(channels)) break;
        Level& level = stack.back();
        if (level.next == level.children.size()) {
            stack.pop_back();
            continue;
        }
        const PlannedChild child = level.children[level.next++];
        const std::filesystem::path here = level.path;
        const EntryKey parent = level.folder;
        saveChild(adapter, child, parent, here, channels, session, counter, stack, visited);
    }
    return counter;
}

}  // namespace

std::uint64_t SaveEntriesRecursive(ResultsAdapter& adapter, EntryKey folder,
                                   const std::filesystem::path& target,
                                   const SaveChannels& channels) {
    SaveSession own;
    SaveSession& session = channels.session ? *channels.session : own;
    VisitedEntries visited{folder};
    std::vector<Level> stack;
    stack.push_back(planChildren(adapter, folder, target, visited, session));
    return runLevels(adapter, stack, visited, channels, session);
}

std::uint64_t SaveEntry(ResultsAdapter& adapter, EntryKey entry, EntryKey parent,
                        const std::filesystem::path& target, const SaveChannels& channels) {
    SaveSession own;
    SaveSession& session = channels.session ? *channels.session : own;
    VisitedEntries visited{entry};
    std::vector<Level> stack;
    stack.push_back(planLevel(adapter, {entry}, parent, target, session));
    return runLevels(adapter, stack, visited, channels, session);
}

}  // namespace dh::wizard::results
