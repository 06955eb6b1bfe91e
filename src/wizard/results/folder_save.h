// Saving found files: the count of the files below a folder, the save of a folder with
// everything below it into a host folder, and the save of one file. One body for every file
// system; the adapter's rules carry their differences.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "platform/pause_gate.h"
#include "platform/seams.h"
#include "wizard/results/results_adapter.h"

namespace dh::wizard::results {

inline constexpr std::string_view kSavingFilePrefix = "saving File  ";
inline constexpr std::string_view kFileSizePrefix = "File size: ";
inline constexpr std::string_view kWorkDone = "work done";

// The number of files below `folder`, walked iteratively (no recursion on disk data) with
// each entry counted at most once.
std::uint64_t countFilesUnder(const ResultsAdapter& adapter, EntryKey folder);

// Told of every entry a save meets, in walk order (a folder before what is below it); for
// tools that list what was saved.
class SaveObserver {
public:
    virtual ~SaveObserver() = default;
    // A folder that is entered (its files go below `hostFolder`).
    virtual void folderEntered(EntryKey /*folder*/, EntryKey /*parent*/, const std::filesystem::path& /*hostFolder*/) {}
    // An entry neither entered nor written (a "." folder, an inode of neither kind).
    virtual void entrySkipped(EntryKey /*entry*/, EntryKey /*parent*/) {}
    // A file handled; `written` is where it was written, nullopt when it was not.
    virtual void fileHandled(EntryKey /*file*/, EntryKey /*parent*/,
                             const std::optional<std::filesystem::path>& /*written*/) {}
};

// What one save keeps from its first entry to its last: the host names it has used, so that
// no entry overwrites a file or folder this save wrote for another entry, and the files it
// could not write. A file or folder that was there before the save is replaced or reused, as
// a repeated save into one folder expects.
class SaveSession {
public:
    // `wanted`, or when this save has already used that path, the first unused
    // "name (n).ext" beside it (n from 2). The path returned counts as used.
    std::filesystem::path claim(const std::filesystem::path& wanted, bool isFolder);
    std::uint64_t notWritten() const { return notWritten_; }
    void countNotWritten() { ++notWritten_; }

private:
    std::unordered_set<std::string> used_;
    std::uint64_t notWritten_ = 0;
};

// The message at the end of a folder save: "work done", and how many files could not be
// written when there were any.
std::string saveEndText(const SaveSession& session);

// Where a folder save reports and what ends it. Sinks may be null.
struct SaveChannels {
    platform::ProgressSink* progress = nullptr;  // position: the save counter
    platform::StatusSink* status = nullptr;      // "saving File  " and the target path
    platform::StatusSink* sizeLine = nullptr;    // "File size: ..." while a file is written
    const std::atomic<bool>* stopSaving = nullptr;  // tested before each entry
    platform::PauseGate* pause = nullptr;           // passed at each test
    SaveObserver* observer = nullptr;
    // The names used and the failures counted; a save without one keeps its own. Saves that
    // together make one result (a tool's save of a whole first level) share one.
    SaveSession* session = nullptr;
};

// The file-size line's text for one entry.
std::string fileSizeLine(const ResultsAdapter& adapter, EntryKey key);

// Writes everything below `folder` into `target`: folders are made by full path (the
// process's current folder is never changed) and reused when they exist; every name from the
// volume becomes one safe name component, so nothing lands outside `target`. Two entries that
// come to one host name never overwrite each other: the later one gets a numbered name, and
// of a folder's children the live ones take their names before the deleted ones. Returns the
// save counter (files handled, including one not written because of its name or a failure).
std::uint64_t SaveEntriesRecursive(ResultsAdapter& adapter, EntryKey folder,
                                   const std::filesystem::path& target,
                                   const SaveChannels& channels);

// Saves one entry as if it were a child of a folder being saved into `target`: a folder is
// made inside `target` and filled, a file is written into it. For tools that save the tree's
// first level; `parent` is what the observer is told. Returns the files handled.
std::uint64_t SaveEntry(ResultsAdapter& adapter, EntryKey entry, EntryKey parent,
                        const std::filesystem::path& target, const SaveChannels& channels);

// The path one file of a folder save or a double-click save is written to.
std::filesystem::path savedFilePath(const ResultsAdapter& adapter, EntryKey key,
                                    const std::filesystem::path& folder);

}  // namespace dh::wizard::results
