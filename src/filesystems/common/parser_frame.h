// ParserFrame: what the six file-system parsers share — the members a page hands over, the
// attach step and the root item, the stop flag, progress and status reports, and how
// first-level entries go into the results tree.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "controls/use_sh_get_file_info.h"
#include "controls/xhtml_tree.h"
#include "platform/messages.h"
#include "platform/pause_gate.h"
#include "platform/result.h"
#include "platform/seams.h"
#include "storage/partitions/volume_entry.h"
#include "storage/read_write_interface.h"
#include "storage/shared_state.h"

namespace dh::filesystems::common {

// What differs between the parsers in the shared steps.
struct FrameRules {
    // The FAT family keeps the reader its attach step is given and seeks it to offset 0
    // there; NTFS and HFS+ use the reader the page handed over and do not seek.
    bool attachStoresGivenReader = false;
};

// One entry to show in the tree.
struct TreeEntry {
    std::u16string_view name;   // shown up to its first NUL, as a zero-terminated name shows
    bool isFolder = false;      // folder icon; otherwise the icon for the name
    bool isDeleted = false;     // shown in kDeletedEntryColor
    std::uint64_t key = 0;      // the item key: the parser's record index or id
};

// Each parser derives from the frame (class ntfs : public common::ParserFrame, ...), sets its
// FrameRules in its constructor and adds its own steps. The page constructs the parser, sets
// the hand-over members, then runs the parser's operations on one worker thread.
//
// Threads: the hand-over members are set before the worker starts. Tree changes made through
// the frame run on the user-interface thread via `dispatcher` (directly when it is null, for
// tests and tools); progress and status go to their sinks directly, which carry them over
// themselves. `stopRequested` may be set from any thread.
class ParserFrame {
public:
    explicit ParserFrame(storage::SharedState& app, FrameRules rules = {});
    virtual ~ParserFrame();
    ParserFrame(const ParserFrame&) = delete;
    ParserFrame& operator=(const ParserFrame&) = delete;

    // --- hand-over: set by the page after construction ------------------------------------

    storage::partitions::VolumeEntry volumeEntry;  // a copy of the chosen volume
    controls::CXHtmlTree* treeControl = nullptr;    // not owned; null: no item is inserted
    platform::ProgressSink* progressWindow = nullptr;  // not owned; null: no progress
    storage::readWriteInterface* reader = nullptr;     // not owned; the only way to the volume
    platform::StatusSink* statusLabel = nullptr;       // not owned; null: no status lines
    controls::TreeItem rootItem = controls::kNoItem;   // set by AttachReader
    std::atomic<bool> stopRequested{false};            // a request to end the running loop
    platform::PauseGate* pauseGate = nullptr;          // the page's Pause and Resume; null: none
    platform::MessageSink* messages = nullptr;         // not owned; null: no message boxes
    std::uint64_t volumeBytes = 0;                     // the bound of whole-volume scans
    // Where tree changes run (the user-interface thread); null: on the calling thread.
    platform::Dispatcher* dispatcher = nullptr;
    // The icons; null: a fixed extension table (controls::ExtensionIconTable).
    const controls::CUseShGetFileInfo* iconProvider = nullptr;

    // Whole-volume searches read the volume in chunks of this size and test each 512-byte
    // sector of a chunk in memory.
    static constexpr std::size_t kScanChunkBytes = 10'485'760;

    // --- attach ---------------------------------------------------------------------------

    // The attach step of every parser: the reader's baseOffset := the volume's start sector
    // x 512, so that later seeks are relative to the volume's first byte; the FAT family
    // (FrameRules) also keeps `given` as its reader and seeks it to 0. Then, with a tree,
    // inserts the root item at the top level (after any existing one) with the shared
    // treeRootText and the folder icon, and keeps it in rootItem; the root is not expanded
    // here. False, with nothing changed, when there is no reader or the start sector gives
    // no valid byte offset (negative, or beyond 2^63 bytes).
    bool AttachReader(storage::readWriteInterface* given);

    // The volume's first byte on the disk (start sector x 512); nullopt when out of range.
    std::optional<std::int64_t> volumeStartByte() const;

    // The volume size from the entry's size text (leading number of MiB x 2^20).
    std::uint64_t volumeBytesFromEntry() const;

    // Position-free read relative to the volume's first byte, safe beside a running worker
    // (it uses readAt, not the reader's position). Fails without a reader, on overflow and
    // where the reader fails.
    platform::Result<void> readVolumeAt(std::uint64_t volumeOffset,
                                        std::span<std::byte> out) const;

    // --- stop, progress and status --------------------------------------------------------

    // The one test every long loop makes between reads. A paused worker is held here first,
    // at a point where it holds nothing the page needs.
    bool isStopRequested() const {
        if (pauseGate) pauseGate->passThrough();
        return stopRequested.load(std::memory_order_relaxed);
    }

    // The progress-range report: lower bound 0, upper bound `upperBound`; once before a loop.
    void progressRange(std::int64_t upperBound) const;
    // The progress-position report: the 0-based index of the piece now handled.
    void progressPosition(std::int64_t position) const;
    // Replaces the status line.
    void statusLine(const std::string& text) const;

    // --- tree -----------------------------------------------------------------------------

    // Inserts one entry below `parent` (rootItem for the first level) after its last child:
    // its name as text, the folder icon or the icon for its name as image and selected
    // image, its key as item data, the deleted colour when deleted. kNoItem without a tree.
    controls::TreeItem insertEntryItem(const TreeEntry& entry, controls::TreeItem parent);
    controls::TreeItem insertEntryItem(const TreeEntry& entry) {
        return insertEntryItem(entry, rootItem);
    }
    // The same for many entries in order, in one trip to the user-interface thread. Returns
    // the new items (empty without a tree).
    std::vector<controls::TreeItem> insertEntryItems(std::span<const TreeEntry> entries,
                                                     controls::TreeItem parent);
    // Expands rootItem (after the first level is in), which also records it as expanded and
    // sends the tree's expanded event. False without a tree or root item.
    bool expandRootItem();
    // Runs `call` with the tree on the user-interface thread; false without a tree.
    bool withTree(const std::function<void(controls::CXHtmlTree&)>& call) const;

    // The icons the frame uses (the handed-over provider or its fallback).
    const controls::CUseShGetFileInfo& icons() const;

    // --- shared state ---------------------------------------------------------------------

    const storage::SharedState& sharedState() const { return app_; }
    // "Is Drive Formated..?": the FAT family then reads a chain as its first cluster alone
    // and a file's clusters as one consecutive run.
    bool driveFormattedMode() const { return app_.DriveFormattedMode != 0; }

protected:
    storage::SharedState& app_;
    FrameRules rules_;

private:
    controls::TreeItem insertOne(controls::CXHtmlTree& tree, const TreeEntry& entry,
                                 controls::TreeItem parent) const;

    controls::ExtensionIconTable fallbackIcons_;
};

}  // namespace dh::filesystems::common
