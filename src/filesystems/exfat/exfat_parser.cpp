// Fat64Class: boot sector, the directory walk, linking and the tree's first level.
#include "filesystems/exfat/exfat_parser.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "filesystems/common/list_texts.h"
#include "platform/messages.h"

namespace dh::filesystems::exfat {

Fat64Class::Fat64Class(storage::SharedState& app)
    : common::ParserFrame{app, common::FrameRules{.attachStoresGivenReader = true}} {}

Fat64Class::~Fat64Class() = default;

// --- boot sector ------------------------------------------------------------------------------

void Fat64Class::takeGeometry(const Geometry& g) {
    bytesPerSector = g.bytesPerSector;
    sectorsPerCluster = g.sectorsPerCluster;
    bytesPerCluster = g.bytesPerCluster;
    fatByteOffset = g.fatByteOffset;
    clusterHeapByteOffset = g.clusterHeapByteOffset;
    rootFirstCluster = g.rootFirstCluster;
    clusterCount = g.clusterCount;
}

bool Fat64Class::ReadBootSector() {
    if (!readVolumeAt(0, bootSector)) {
        if (messages) messages->show(platform::titledMessage("cannot read file"));
        return false;
    }
    const std::optional<Geometry> g = parseBootSector(bootSector);
    if (!g) return false;
    takeGeometry(*g);
    return true;
}

// --- clusters ---------------------------------------------------------------------------------

std::uint32_t Fat64Class::clusterLimit() const {
    if (bytesPerCluster == 0) return 0;
    // The boot sector's cluster count says where the heap ends. The volume's size text is
    // rounded down to whole MiB and would cut off the clusters of the last part MiB; it bounds
    // the heap only where the boot sector gives no count (or the user chose the geometry).
    // Clusters beyond the image cannot be read, which ends every walk that reaches them.
    const std::uint64_t limit = !userGeometry && clusterCount != 0 ? std::uint64_t{clusterCount} + 2
                                                                   : volumeBytes / bytesPerCluster;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, kEndOfChain));
}

std::uint64_t Fat64Class::clusterOffset(std::uint32_t c) const {
    return std::uint64_t{c - kFirstDataCluster} * bytesPerCluster + heapByteOffset();
}

bool Fat64Class::readCluster(std::uint32_t c, std::span<std::byte> out) const {
    return isHeapCluster(c) && readVolumeAt(clusterOffset(c), out);
}

std::uint32_t Fat64Class::FatWindow::next(std::uint32_t c) {
    if (parser_.driveFormattedMode() || c < kFirstDataCluster || c >= parser_.clusterLimit()) return kEndOfChain;
    const std::uint64_t at = parser_.fatByteOffset + std::uint64_t{c} * 4;
    if (!valid_ || at < start_ || at + 4 > start_ + buffer_.size()) {
        start_ = at / 512 * 512;
        valid_ = false;
        // Near the volume's end a whole window may not be there: one sector then.
        if (!parser_.readVolumeAt(start_, buffer_)) {
            buffer_.resize(512);
            if (!parser_.readVolumeAt(start_, buffer_)) return kEndOfChain;
        }
        valid_ = true;
    }
    platform::ByteReader r{buffer_};
    return r.u32le(static_cast<std::size_t>(at - start_));
}

std::uint32_t Fat64Class::NextCluster(std::uint32_t c) const {
    FatWindow one{*this, 512};
    return one.next(c);
}

// --- the directory walk ---------------------------------------------------------------------

Fat64Class::ClusterSpan Fat64Class::directorySpan(const ExFatEntryRecord& r) const {
    ClusterSpan span;
    span.first = r.FirstCluster;
    const std::uint64_t bpc = bytesPerCluster;
    if (r.GeneralSecondaryFlags & kNoFatChain) {
        span.kind = ClusterSpan::Kind::Contiguous;
        span.maxClusters = std::max<std::uint64_t>(1, (r.DataLength + bpc - 1) / bpc);
    } else if (r.GeneralSecondaryFlags == kAllocationPossible) {
        span.maxClusters = r.ValidDataLength / bpc + 1;
    } else {
        span.maxClusters = 1;  // no chain to follow: the first cluster alone
    }
    return span;
}

// The entries of one directory in order across its clusters, each cluster read when reached
// and at most once per scan. A directory waiting for a subdirectory to be walked may give its
// cluster buffer back and read it again when it goes on.
class Fat64Class::DirectoryCursor {
public:
    DirectoryCursor(const Fat64Class& parser, ClusterSpan span, std::uint32_t parent)
        : parser_{&parser}, span_{span}, parent_{parent} {}

    std::uint32_t parent() const { return parent_; }
    std::unordered_map<std::uint32_t, std::uint32_t>& directoriesByCluster() { return byCluster_; }

    // The next entry, without consuming it; empty at the directory's end or on a stop.
    // `visited`: the clusters the whole scan has read; null: only this directory's own.
    platform::ByteView peek(FatWindow& fat, std::unordered_set<std::uint32_t>* visited) {
        while (!ended_) {
            if (loaded_ && pos_ < buffer_.size()) return platform::ByteView{buffer_}.subspan(pos_, kEntryBytes);
            if (!loaded_ && started_ && pos_ < parser_->bytesPerCluster) {
                reload();
                continue;
            }
            advanceCluster(fat, visited ? *visited : ownClusters_);
        }
        return {};
    }
    void consume() { pos_ += kEntryBytes; }
    // The volume offset of the entry peek() gave last.
    std::uint64_t entryOffset() const { return parser_->clusterOffset(current_) + pos_; }
    // The rest of the directory is passed over.
    void end() { ended_ = true; }

    // Gives the buffer back while a subdirectory is walked (deep trees of large clusters).
    void release() {
        buffer_ = {};
        loaded_ = false;
    }

private:
    void reload() {
        buffer_.resize(parser_->bytesPerCluster);
        loaded_ = true;
        if (parser_->readCluster(current_, buffer_)) return;
        // An unreadable cluster gives no entries. A chain goes on with the FAT's next cluster;
        // a contiguous run ends, since what follows cannot be read either.
        pos_ = buffer_.size();
        if (span_.kind == ClusterSpan::Kind::Contiguous) ended_ = true;
    }

    void advanceCluster(FatWindow& fat, std::unordered_set<std::uint32_t>& visited) {
        if (parser_->isStopRequested() || taken_ >= span_.maxClusters) {
            ended_ = true;
            return;
        }
        std::uint32_t c = span_.first;
        if (started_) {
            c = span_.kind == ClusterSpan::Kind::Chain ? fat.next(current_) : current_ + 1;
            if (span_.kind == ClusterSpan::Kind::Contiguous && current_ == kEndOfChain) c = 0;
        }
        started_ = true;
        // A cluster outside the heap, the chain's end, or a cluster this scan has read
        // already (a cycle or a cross-link) ends the directory.
        if (!parser_->isHeapCluster(c) || !visited.insert(c).second) {
            ended_ = true;
            return;
        }
        current_ = c;
        ++taken_;
        pos_ = 0;
        reload();
    }

    const Fat64Class* parser_;
    ClusterSpan span_;
    std::uint32_t parent_;
    std::unordered_map<std::uint32_t, std::uint32_t> byCluster_;  // first cluster -> record
    std::unordered_set<std::uint32_t> ownClusters_;
    std::vector<std::byte> buffer_;
    std::size_t pos_ = 0;
    std::uint32_t current_ = 0;
    std::uint64_t taken_ = 0;
    bool started_ = false;
    bool loaded_ = false;
    bool ended_ = false;
};

namespace {

bool isFileEntryType(std::uint8_t t) { return t == kFileEntry || t == kDeletedFileEntry; }
bool isStreamEntryType(std::uint8_t t) { return t == kStreamEntry || t == kDeletedStreamEntry; }
bool isNameEntryType(std::uint8_t t) { return t == kNameEntry || t == kDeletedNameEntry; }
std::uint8_t typeOf(platform::ByteView entry) { return std::to_integer<std::uint8_t>(entry[0]); }

// Stacked directories whose cluster buffers together exceed this give theirs back while a
// subdirectory is walked.
constexpr std::uint64_t kHeldDirectoryBytes = 64u << 20;

}  // namespace

std::vector<ExFatEntryRecord> Fat64Class::ParseRootDirectory() {
    records.clear();
    visitedClusters_.clear();
    if (bytesPerCluster == 0) return records;
    ClusterSpan root;
    root.first = rootFirstCluster;
    root.maxClusters = clusterLimit();
    walkDirectoryTree(root, 0, WalkRules{});
    visitedClusters_.clear();
    return records;
}

bool Fat64Class::ReadRootDirectory() {
    if (bytesPerCluster == 0) return false;
    std::vector<std::byte> cluster;
    try {
        cluster.resize(bytesPerCluster);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return readCluster(rootFirstCluster, cluster);
}

void Fat64Class::walkDirectoryTree(const ClusterSpan& span, std::uint32_t parent, const WalkRules& rules) {
    // An explicit stack in place of recursion: a hostile volume can nest directories as deep
    // as it has clusters. Each directory's entries are walked in order; a subdirectory is
    // walked as soon as its set is read, so records come in depth-first order.
    FatWindow fat{*this};
    std::vector<DirectoryCursor> stack;
    stack.emplace_back(*this, span, parent);
    ExFatEntryRecord work;  // the template each set overwrites
    std::unordered_set<std::uint32_t>* const visited = rules.visitedEntrySets ? nullptr : &visitedClusters_;
    while (!stack.empty()) {
        DirectoryCursor& dir = stack.back();
        platform::ByteView entry = dir.peek(fat, visited);
        if (entry.empty()) {
            stack.pop_back();
            continue;
        }
        if (!isFileEntryType(typeOf(entry))) {
            dir.consume();
            continue;
        }
        const bool metBefore = rules.visitedEntrySets && !rules.visitedEntrySets->insert(dir.entryOffset()).second;
        dir.consume();

        readFileEntry(entry, work);
        if (rules.makesRootRecord && records.empty()) {
            // Record 0 stands for the root folder: the first set's file fields, its own parent.
            ExFatEntryRecord dummy = work;
            dummy.name = std::u16string{kDummyEntryName};
            dummy.parentIndex = 0;
            dummy.ownIndex = 0;
            records.push_back(std::move(dummy));
        }
        platform::ByteView next = dir.peek(fat, visited);
        const bool hasStream = !next.empty() && isStreamEntryType(typeOf(next));
        if (hasStream) {
            readStreamEntry(next, work);
            dir.consume();
        } else {
            // Without a stream entry the set's data cannot be found: none, rather than the
            // data of the set read before.
            readStreamEntry(std::array<std::byte, kEntryBytes>{}, work);
        }
        // The stream's NameLength tells how many name entries are the set's own: a deleted
        // set often lies over the slots of a longer one, whose stale name entries follow.
        const std::size_t ownPieces =
            hasStream && work.NameLength > 0 ? (work.NameLength + kNameUnitsPerEntry - 1) / kNameUnitsPerEntry
                                             : kMaxNameEntries;
        std::u16string name;
        std::size_t pieces = 0;
        for (; pieces < std::min(ownPieces, kMaxNameEntries); ++pieces) {
            next = dir.peek(fat, visited);
            if (next.empty() || !isNameEntryType(typeOf(next))) break;
            appendNamePiece(next, name);
            dir.consume();
        }
        if (hasStream && work.NameLength > 0 && name.size() > work.NameLength) name.resize(work.NameLength);
        if (pieces > 0) work.name = std::move(name);  // without a name entry: the name before

        work.parentIndex = dir.parent();
        work.ownIndex = static_cast<std::uint32_t>(records.size());
        if (metBefore) {
            // Reached a second time: recorded under this directory once more, without its
            // children, and the rest of the directory, which another walk has read, is not
            // read again. So each walk adds at most one record twice, however many
            // directories share one chain.
            records.push_back(work);
            dir.end();
            continue;
        }
        if (!rules.isDirectory(work.FileAttributes)) {
            records.push_back(work);
            continue;
        }
        if (!isHeapCluster(work.FirstCluster)) {  // an empty directory has no cluster
            records.push_back(work);
            continue;
        }
        auto& byCluster = dir.directoriesByCluster();
        const auto [known, added] = rules.deduplicatesByCluster ? byCluster.try_emplace(work.FirstCluster, work.ownIndex)
                                                                : std::pair{byCluster.end(), true};
        if (!added) {
            // A second set naming the same directory: the earlier record takes its name.
            if (known->second < records.size()) records[known->second].name = work.name;
            continue;
        }
        records.push_back(work);
        if (stack.size() * std::uint64_t{bytesPerCluster} > kHeldDirectoryBytes) dir.release();
        stack.emplace_back(*this, directorySpan(work), work.ownIndex);
    }
}

// --- links and tree ---------------------------------------------------------------------------

void Fat64Class::LinkEntryTree() {
    for (ExFatEntryRecord& r : records) r.firstChild = r.nextSibling = kNoRecord;
    lastChild_.assign(records.size(), kNoRecord);
    for (std::uint32_t i = 0; i < records.size(); ++i) AppendChild(i);
}

void Fat64Class::AppendChild(std::uint32_t a) {
    if (a >= records.size()) return;
    if (lastChild_.size() != records.size()) lastChild_.assign(records.size(), kNoRecord);
    const std::uint32_t p = records[a].parentIndex;
    if (p >= records.size() || p == a) return;
    ExFatEntryRecord& parent = records[p];
    // Already linked: a record's own link is set or it is the tail of its parent's list.
    if (records[a].nextSibling != kNoRecord || lastChild_[p] == a || parent.firstChild == a) return;
    if (parent.firstChild == kNoRecord) {
        parent.firstChild = a;
    } else {
        std::uint32_t tail = lastChild_[p];
        if (tail == kNoRecord) {  // a list made before this walk: find its end once
            tail = parent.firstChild;
            std::size_t steps = 0;
            while (records[tail].nextSibling != kNoRecord && steps++ < records.size()) {
                if (tail == a) return;
                tail = records[tail].nextSibling;
            }
            if (tail == a) return;
        }
        records[tail].nextSibling = a;
    }
    lastChild_[p] = a;
}

void Fat64Class::FillTreeControl() {
    std::vector<common::TreeEntry> entries;
    std::vector<bool> expand;
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        statusLine(common::printfText("filling entry =%d in tree ", static_cast<int>(i)));
        const ExFatEntryRecord& r = records[i];
        if (i == 0 || r.parentIndex != 0) continue;  // record 0 is the root itself
        entries.push_back(common::TreeEntry{
            .name = r.name,
            .isFolder = r.isFolderInTree(),
            .isDeleted = r.isDeleted() && i != orphanIndex,
            .key = i,
        });
        expand.push_back(r.isFolderInTree());
    }
    const std::vector<controls::TreeItem> items = insertEntryItems(entries, rootItem);
    withTree([&](controls::CXHtmlTree& tree) {
        for (std::size_t k = 0; k < items.size(); ++k)
            if (expand[k] && items[k] != controls::kNoItem) tree.Expand(items[k], controls::ExpandCode::Expand);
    });
    expandRootItem();
}

}  // namespace dh::filesystems::exfat
