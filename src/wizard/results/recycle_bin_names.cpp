// Recycle-bin names: reading "$I" records and renaming "$R" entries.
#include "wizard/results/recycle_bin_names.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "filesystems/common/name_text.h"
#include "filesystems/common/saved_file.h"
#include "wizard/results/entry_walk.h"

namespace dh::wizard::results {

namespace common = filesystems::common;

std::optional<std::u16string> formerNameFromRecord(platform::ByteView record) {
    platform::ByteReader r{record};
    const std::uint64_t version = r.u64le(kRecycleVersionOffset);
    std::size_t pathOffset = 0;
    std::size_t pathBytes = 0;
    if (version == 1) {
        pathOffset = kRecyclePathOffsetV1;
        pathBytes = kRecyclePathFieldBytesV1;
    } else if (version == 2) {
        const std::uint32_t characters = r.u32le(kRecycleCharCountOffsetV2);
        pathOffset = kRecyclePathOffsetV2;
        pathBytes = std::size_t{characters} * 2;  // a 32-bit count: no overflow in 64 bits
    } else {
        return std::nullopt;
    }
    if (!r.ok() || record.size() < pathOffset) return std::nullopt;
    // A field cut short by the record's end is read as far as it goes.
    const platform::ByteView field = record.subspan(pathOffset, std::min(pathBytes, record.size() - pathOffset));
    std::u16string text;
    for (std::size_t at = 0; at + 1 < field.size(); at += 2) {
        const auto unit = static_cast<char16_t>(std::to_integer<unsigned>(field[at]) |
                                                std::to_integer<unsigned>(field[at + 1]) << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
    const std::size_t slash = text.rfind(u'\\');
    std::u16string name = slash == std::u16string::npos ? text : text.substr(slash + 1);
    if (name.empty() || name == u"." || name == u"..") return std::nullopt;
    return name;
}

bool isRecycleFolder(std::u16string_view text, int image, int folderIconIndex) {
    // Both spellings are matched exactly, case included, and the item must also show the folder
    // icon.
    return image == folderIconIndex && (text == u"$RECYCLE.BIN" || text == u"$RECYCLEBIN");
}

namespace {

// Reads a copy of at most kMaxRecycleRecordBytes - 1 bytes; nullopt when it cannot be read
// or is longer.
std::optional<platform::Bytes> readCopy(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(path, ec);
    // Tested before the buffer is allocated, so the size of the copy cannot ask for more memory
    // than the limit.
    if (ec || length >= kMaxRecycleRecordBytes) return std::nullopt;
    std::ifstream in{path, std::ios::binary};
    if (!in) return std::nullopt;
    platform::Bytes bytes(static_cast<std::size_t>(length));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read is refused as a whole, so no name is taken from half a record.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
    return bytes;
}

bool startsWithInfoPrefix(std::u16string_view name) { return name.starts_with(u"$I"); }

std::u16string recycledNameFor(std::u16string infoName) {
    // Changes each "$I" in the name, not just the leading one: "$IAB12.txt" becomes "$RAB12.txt".
    // The search resumes two characters on, behind the pair just changed.
    for (std::size_t at = infoName.find(u"$I"); at != std::u16string::npos;
         at = infoName.find(u"$I", at + 2))
        infoName[at + 1] = u'R';
    return infoName;
}

}  // namespace

void ReadRecycleBinInfo(ResultsAdapter& adapter, EntryKey folder,
                        const std::filesystem::path& tempFolder, RecycleBinNames& names) {
    VisitedEntries visited{folder};
    ChildCursor children{adapter, folder, visited};
    for (std::optional<EntryKey> child = children.next(); child; child = children.next()) {
        const std::u16string name = adapter.walkName(*child);
        if (!startsWithInfoPrefix(name)) continue;
        const std::filesystem::path target = common::safeChildPath(tempFolder, name);
        const std::optional<std::filesystem::path> copy = adapter.saveFile(*child, target);
        std::optional<platform::Bytes> bytes;
        if (copy) bytes = readCopy(*copy);
        std::error_code ignored;  // the copy goes in every case, read or not
        std::filesystem::remove(copy ? *copy : target, ignored);
        if (!bytes) continue;
        if (std::optional<std::u16string> former = formerNameFromRecord(*bytes)) names[name] = std::move(*former);
    }
}

void RenameRecycledEntry(ResultsAdapter& adapter, std::u16string_view recycledName,
                         EntryKey folder, const std::u16string& formerName) {
    if (recycledName.empty()) return;
    VisitedEntries visited{folder};
    ChildCursor children{adapter, folder, visited};
    // Does not stop at the first match: each direct child with this name is renamed.
    for (std::optional<EntryKey> child = children.next(); child; child = children.next())
        if (adapter.matchesRecycledName(*child, recycledName)) adapter.renameEntry(*child, formerName);
}

RecycleBinNames RestoreRecycleBinNames(ResultsAdapter& adapter,
                                       const std::vector<RecycleTopItem>& topItems,
                                       int folderIconIndex,
                                       const std::filesystem::path& tempFolder,
                                       const std::function<void(const std::function<void()>&)>& onInterface) {
    RecycleBinNames names;
    if (!adapter.rules().restoresRecycleBinNames) return names;
    const auto readAndRename = [&](EntryKey folder) {
        // Pairs belong to one folder, so the map starts empty for each. The map returned at the
        // end therefore holds the pairs of the last folder read.
        names.clear();
        ReadRecycleBinInfo(adapter, folder, tempFolder, names);
        if (names.empty()) return;
        // The callback captures the map, the adapter and the folder by reference, so onInterface
        // has to run it before returning.
        onInterface([&] {
            for (const auto& [infoName, formerName] : names)
                RenameRecycledEntry(adapter, recycledNameFor(infoName), folder, formerName);
        });
    };
    for (const RecycleTopItem& item : topItems) {
        if (!isRecycleFolder(item.text, item.image, folderIconIndex)) continue;
        if (!item.key || !adapter.isValidKey(*item.key)) continue;
        // Without this rule the records are looked for directly in the recycle folder; with it,
        // one level down in its subfolders.
        if (!adapter.rules().recycleBinPairsInSubfolders) {
            readAndRename(*item.key);
            continue;
        }
        VisitedEntries visited{*item.key};
        ChildCursor children{adapter, *item.key, visited};
        // The subfolders are gathered first, so the walk over the recycle folder is over before
        // any entry is renamed.
        std::vector<EntryKey> subfolders;
        for (std::optional<EntryKey> child = children.next(); child; child = children.next())
            if (adapter.isRecycleSubfolder(*child)) subfolders.push_back(*child);
        for (const EntryKey sub : subfolders) readAndRename(sub);
    }
    return names;
}

}  // namespace dh::wizard::results
