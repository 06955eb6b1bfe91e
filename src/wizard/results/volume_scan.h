// VolumeScan: one file system's scan as the results page and harbor-probe run it. The page
// (or the probe) makes one by the volume's file-system name, sets the hand-over members of its
// parser frame, runs run() on a worker, and then browses, saves and searches through its
// adapter. Each file system is one row of the table in volume_scans.cpp.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "filesystems/common/parser_frame.h"
#include "storage/read_write_interface.h"
#include "storage/shared_state.h"
#include "wizard/results/results_adapter.h"

namespace dh::wizard::results {

// The parser a file-system name selects; None: "not a valid drive.".
enum class ParserKind { None, Hfs, Ntfs, Fat16, Fat32, ExFat, Ext };

// The choice by name, letter case ignored: "ntfs"; "fat32"; "fat16" or "fat"; "extX";
// "fat64" or "exFat"; "HFS+"; anything else None.
ParserKind parserKindFor(std::string_view fileSystemName);

// How a scan that could not go on ends on the page, in place of the closing steps: Back is
// enabled, the status line shows `status` and a message box `message` (each when not
// empty), and the progress bar, Pause, Resume and Stop are hidden when hidesScanControls.
struct ScanAbort {
    std::string status;
    std::string message;
    bool hidesScanControls = true;
};

class VolumeScan {
public:
    virtual ~VolumeScan() = default;

    // The parser's frame: the caller sets its hand-over members before run().
    virtual filesystems::common::ParserFrame& frame() = 0;
    // The records as the page browses, saves and searches them; lives as long as this scan.
    virtual ResultsAdapter& adapter() = 0;
    // The status line the page shows once the volume is chosen.
    virtual std::string selectedStatus() const = 0;
    // The worker body of a standard (1) or deep (3) scan: reads the volume through `reader`
    // and fills the tree. Ends early, with what it has, once the frame's stop flag is set.
    virtual void run(storage::readWriteInterface& reader, int recoveryMode) = 0;
    // After run(): the volume turned out not to be of this file system (its boot check
    // failed and said so); the page then only enables Back, without its closing steps.
    virtual bool skipsClosingSteps() const { return false; }
    // After run(): set when the scan ended without its closing steps (the volume not of this
    // file system, or a step that failed); how the page then ends it.
    virtual std::optional<ScanAbort> abortReason() const {
        if (skipsClosingSteps()) return ScanAbort{.status = {}, .message = {}, .hidesScanControls = false};
        return std::nullopt;
    }

    // What the probe's manifest shows of an entry.
    virtual bool isDeleted(EntryKey key) const = 0;
    virtual bool isFolder(EntryKey key) const = 0;
};

using VolumeScanMaker = std::unique_ptr<VolumeScan> (*)(storage::SharedState& app);

struct VolumeScanKind {
    ParserKind kind;
    VolumeScanMaker make;
};

// The file systems this build scans.
std::span<const VolumeScanKind> volumeScanKinds();

// A scan for `kind`; null when this build has none (the page then answers "not a valid
// drive.").
std::unique_ptr<VolumeScan> makeVolumeScan(ParserKind kind, storage::SharedState& app);

}  // namespace dh::wizard::results
