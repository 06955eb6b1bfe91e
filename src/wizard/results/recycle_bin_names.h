// Recycle-bin names: after a scan, each "$I" record below a recycle folder ("$RECYCLE.BIN"
// or "$RECYCLEBIN" at the top level) is copied into the run's private temporary folder and
// read; the matching "$R" entry then takes the name the deleted file had.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_reader.h"
#include "wizard/results/results_adapter.h"

namespace dh::wizard::results {

// Records of this size or more are not read.
inline constexpr std::size_t kMaxRecycleRecordBytes = 2048;

// The two layouts of a "$I" record, told apart by the 64-bit version at 0x00 (then the file's
// size at 0x08 and its deletion time at 0x10, neither read here):
//   version 1: the former path from 0x18 in a field of 260 UTF-16LE characters (520 bytes);
//   version 2: the path's length in characters, its terminator included, at 0x18 (32 bits),
//              then the path from 0x1C.
inline constexpr std::size_t kRecycleVersionOffset = 0x00;
inline constexpr std::size_t kRecyclePathOffsetV1 = 0x18;
inline constexpr std::size_t kRecyclePathFieldBytesV1 = 520;
inline constexpr std::size_t kRecycleCharCountOffsetV2 = 0x18;
inline constexpr std::size_t kRecyclePathOffsetV2 = 0x1C;

// The former name a "$I" record holds: its path read by the record's version, as UTF-16LE up
// to the first zero character or the end of its field, after its last '' (the whole text
// without one). nullopt for a record of another version, a record too short for its path's
// start, and a name that is empty, "." or "..": the "$R" entry then keeps its own name.
std::optional<std::u16string> formerNameFromRecord(platform::ByteView record);

// Whether a top-level item is a recycle folder: the folder icon and exactly one of the two
// names (letter case counts).
bool isRecycleFolder(std::u16string_view text, int image, int folderIconIndex);

// One child of the root item as the step sees it.
struct RecycleTopItem {
    std::u16string text;
    int image = 0;
    std::optional<EntryKey> key;
};

// Ordered by code unit, as the names compare.
using RecycleBinNames = std::map<std::u16string, std::u16string>;

// Runs the step. The reading (saves into `tempFolder`) runs on the calling thread (the scan
// worker); `onInterface` runs the renaming on the user-interface thread. Every copy is
// removed again, also one too long to read. Returns the pairs of the last folder read.
RecycleBinNames RestoreRecycleBinNames(ResultsAdapter& adapter,
                                       const std::vector<RecycleTopItem>& topItems,
                                       int folderIconIndex,
                                       const std::filesystem::path& tempFolder,
                                       const std::function<void(const std::function<void()>&)>& onInterface);

// Reads one folder's "$I" records into `names` (key: the "$I" entry's name).
void ReadRecycleBinInfo(ResultsAdapter& adapter, EntryKey folder,
                        const std::filesystem::path& tempFolder, RecycleBinNames& names);

// Gives every child of `folder` whose name matches `recycledName` the former name.
void RenameRecycledEntry(ResultsAdapter& adapter, std::u16string_view recycledName,
                         EntryKey folder, const std::u16string& formerName);

}  // namespace dh::wizard::results
