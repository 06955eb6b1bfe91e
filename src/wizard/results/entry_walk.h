// The child-chain walk shared by the count, the save, the search and the recycle-bin step:
// a folder's children in link order, each entry at most once per walk, so that a chain that
// leads back to an entry already met (damaged or hostile records) ends instead of looping.
#pragma once

#include <optional>
#include <string_view>
#include <unordered_set>

#include "wizard/results/results_adapter.h"

namespace dh::wizard::results {

// How the count, the save and the search treat `key`, with the dot-folder rule applied.
inline WalkKind walkKindOf(const ResultsAdapter& adapter, EntryKey key) {
    const WalkKind kind = adapter.walkKind(key);
    if (kind == WalkKind::Folder && adapter.rules().skipsDotFolders && adapter.walkName(key) == u".")
        return WalkKind::Skip;
    return kind;
}

// One walk's memory of the entries it has met. A walk starts it with the folder it walks.
class VisitedEntries {
public:
    explicit VisitedEntries(EntryKey start) { seen_.insert(start); }
    // True the first time an entry is met.
    bool firstVisit(EntryKey key) { return seen_.insert(key).second; }

private:
    std::unordered_set<EntryKey> seen_;
};

// The children of one folder along its links; ends at the chain's end or at an entry the
// walk has met before.
class ChildCursor {
public:
    ChildCursor(const ResultsAdapter& adapter, EntryKey folder, VisitedEntries& visited)
        : adapter_{&adapter}, visited_{&visited}, next_{adapter.firstChild(folder)} {}

    std::optional<EntryKey> next() {
        if (!next_ || !visited_->firstVisit(*next_)) return std::nullopt;
        const EntryKey current = *next_;
        next_ = adapter_->nextSibling(current);
        return current;
    }

private:
    const ResultsAdapter* adapter_;
    VisitedEntries* visited_;
    std::optional<EntryKey> next_;
};

}  // namespace dh::wizard::results
