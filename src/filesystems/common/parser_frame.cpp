// ParserFrame: attach, root item, reports and tree insertion shared by every parser.
#include "filesystems/common/parser_frame.h"

#include "filesystems/common/list_texts.h"
#include "filesystems/common/name_text.h"
#include "platform/checked_math.h"

namespace dh::filesystems::common {

// Binds a parser to one volume on a reader and carries its reads, reports and tree changes.
// AttachReader turns the start sector into the reader's base offset, which readVolumeAt adds to
// each offset it is given, so attaching comes first. Tree changes go through withTree, which picks
// the thread and does nothing without a tree. The reader, tree and sinks are borrowed and must
// outlive their use here.
ParserFrame::ParserFrame(storage::SharedState& app, FrameRules rules) : app_{app}, rules_{rules} {}

ParserFrame::~ParserFrame() = default;

// --- attach -------------------------------------------------------------------------------

std::optional<std::int64_t> ParserFrame::volumeStartByte() const {
    // Tested before the cast, which would turn -1 into 2^64 - 1.
    if (volumeEntry.startSector < 0) return std::nullopt;
    const auto bytes = platform::mulChecked(static_cast<std::uint64_t>(volumeEntry.startSector),
                                            storage::kSectorSize);
    // The base offset is signed, so a product from 2^63 up is refused even though it fits the
    // unsigned multiplication.
    if (!bytes || *bytes > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(*bytes);
}

bool ParserFrame::AttachReader(storage::readWriteInterface* given) {
    // Without the rule `given` is ignored even when set; with it, a null `given` falls back to the
    // reader already held.
    storage::readWriteInterface* target = rules_.attachStoresGivenReader && given ? given : reader;
    if (!target) return false;
    // Worked out before reader or baseOffset is touched, so a failed attach leaves the earlier
    // binding as it was.
    const std::optional<std::int64_t> start = volumeStartByte();
    if (!start) return false;
    if (rules_.attachStoresGivenReader) reader = target;
    target->baseOffset = *start;
    // Must follow the new baseOffset, so that offset 0 means this volume's first byte.
    if (rules_.attachStoresGivenReader) target->seek(0, storage::kSeekBegin);

    if (!treeControl) return true;
    withTree([&](controls::CXHtmlTree& tree) {
        const int folder = icons().GetFolderIconIndex();
        rootItem = tree.InsertItem(app_.treeRootText, folder, folder, controls::kTreeTop);
    });
    return true;
}

// Only computes the value; volumeBytes keeps what it held until a caller assigns it.
std::uint64_t ParserFrame::volumeBytesFromEntry() const {
    return volumeBytesFromSizeText(volumeEntry.sizeText);
}

platform::Result<void> ParserFrame::readVolumeAt(std::uint64_t volumeOffset,
                                                 std::span<std::byte> out) const {
    if (!reader) return platform::Error::io("volume read: no reader");
    if (reader->baseOffset < 0) return platform::Error::io("volume read: negative base offset");
    const auto diskOffset =
        platform::addChecked(static_cast<std::uint64_t>(reader->baseOffset), volumeOffset);
    // The second sum only proves that the end of the read does not wrap: disk offset 2^64 - 512
    // with a 1024-byte buffer is refused.
    if (!diskOffset || !platform::addChecked(*diskOffset, out.size()))
        return platform::Error::io("volume read: offset out of range", volumeOffset);
    return reader->readAt(*diskOffset, out);
}

// --- reports ------------------------------------------------------------------------------

void ParserFrame::progressRange(std::int64_t upperBound) const {
    if (progressWindow) progressWindow->setRange(0, upperBound);
}

void ParserFrame::progressPosition(std::int64_t position) const {
    if (progressWindow) progressWindow->setPosition(position);
}

void ParserFrame::statusLine(const std::string& text) const {
    if (statusLabel) statusLabel->setStatus(text);
}

// --- tree ---------------------------------------------------------------------------------

bool ParserFrame::withTree(const std::function<void(controls::CXHtmlTree&)>& call) const {
    controls::CXHtmlTree* tree = treeControl;
    if (!tree) return false;
    // The wait is essential: the lambda refers to this call's locals, and insertEntryItem and
    // insertEntryItems read their results as soon as withTree returns.
    if (dispatcher) dispatcher->runAndWait([&] { call(*tree); });
    else call(*tree);
    return true;
}

const controls::CUseShGetFileInfo& ParserFrame::icons() const {
    return iconProvider ? *iconProvider : fallbackIcons_;
}

// Uses the tree directly, so call it only from inside a withTree callback.
controls::TreeItem ParserFrame::insertOne(controls::CXHtmlTree& tree, const TreeEntry& entry,
                                          controls::TreeItem parent) const {
    // The icon lookup gets the shortened name as well, so an extension standing after a NUL does
    // not choose the icon.
    const std::u16string_view text = upToFirstNul(entry.name);
    const int image = entry.isFolder ? icons().GetFolderIconIndex() : icons().GetFileIconIndex(text);
    const controls::TreeItem item = tree.InsertItem(text, image, image, parent);
    // Without an item there is nothing to hold the key or the colour.
    if (item == controls::kNoItem) return item;
    tree.setItemData(item, entry.key);
    if (entry.isDeleted) tree.SetItemTextColor(item, controls::kDeletedEntryColor);
    return item;
}

controls::TreeItem ParserFrame::insertEntryItem(const TreeEntry& entry, controls::TreeItem parent) {
    // Remains kNoItem when there is no tree, because withTree then never runs the lambda.
    controls::TreeItem item = controls::kNoItem;
    withTree([&](controls::CXHtmlTree& tree) { item = insertOne(tree, entry, parent); });
    return item;
}

std::vector<controls::TreeItem> ParserFrame::insertEntryItems(std::span<const TreeEntry> entries,
                                                              controls::TreeItem parent) {
    std::vector<controls::TreeItem> items;
    withTree([&](controls::CXHtmlTree& tree) {
        items.reserve(entries.size());
        // A failed insertion still adds its kNoItem, so with a tree items[i] belongs to
        // entries[i].
        for (const TreeEntry& entry : entries) items.push_back(insertOne(tree, entry, parent));
    });
    return items;
}

bool ParserFrame::expandRootItem() {
    // Covers a call before AttachReader, and an attach made without a tree.
    if (rootItem == controls::kNoItem) return false;
    return withTree([&](controls::CXHtmlTree& tree) { tree.Expand(rootItem, controls::ExpandCode::Expand); });
}

}  // namespace dh::filesystems::common
