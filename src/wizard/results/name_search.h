// The name search of the results page: the pattern as an ECMAScript regular expression,
// case-insensitive (letters beyond ASCII included), tested against the names of the files below every top-level item of
// the tree (a name counts when any part of it matches); every matching file becomes a row
// with its path below the root item. One body for every file system.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/xhtml_tree.h"
#include "platform/pause_gate.h"
#include "wizard/results/file_list.h"
#include "wizard/results/results_adapter.h"

namespace dh::wizard::results {

inline constexpr std::string_view kBadPatternMessage =
    "such characters are not allowed for search.Try again with different pattern.";
inline constexpr std::string_view kSearchingFinished = "Searching Finished";
inline constexpr std::string_view kSearchedFileFormat = "searched file %lld";

// The compiled pattern. Names are UTF-16; the expression works on code points. Every match
// is bounded (kMaxMatchSteps): a pattern that backtracks without end on a name gives Error
// for that name within a fraction of a second, so Stop, Back and Exit are never held up.
class NamePattern {
public:
    // nullopt when the pattern is not a valid expression.
    static std::optional<NamePattern> compile(std::u16string_view pattern);

    enum class Match { Yes, No, Error };
    // Error: the expression facility gave up on this name (complexity or stack limits).
    Match test(std::u16string_view name) const;

    struct Compiled;

private:
    std::shared_ptr<const Compiled> expression_;
};

// One child of the tree's root item, as the search sees it when it starts.
struct SearchTopItem {
    std::u16string text;
    std::optional<std::uint64_t> data;  // the item's key, if any
    bool hasChildItem = false;          // a placeholder or real children
};

// What the search does to the page; the calls come from the search's worker thread.
class SearchHost {
public:
    virtual ~SearchHost() = default;
    // Before and after the walk of one top-level folder: the tree and the Search and Save
    // buttons are disabled for its time.
    virtual void beginFolderWalk() = 0;
    virtual void endFolderWalk() = 0;
    virtual void progressRange(std::int64_t high) = 0;
    virtual void progressPosition(std::int64_t position) = 0;
    // New rows, in order, and the status text after the last of them.
    virtual void addRows(std::vector<FileListEntry> rows, std::string status) = 0;
};

enum class SearchOutcome { Finished, BadPattern };

struct SearchInput {
    std::u16string pattern;
    std::u16string rootText;
    std::vector<SearchTopItem> topItems;
};

// What the search takes from the tree when it starts: the root item's text and its first
// level (an item has a child item when it shows a placeholder or real children).
SearchInput searchInputFrom(const controls::CXHtmlTree& tree, std::u16string pattern);

// Steps of the search after the page has emptied the list: an empty pattern lists nothing;
// an invalid one ends with BadPattern. `stop` is the parser's stop flag: it ends the walk of
// the top-level folder being searched and is cleared after each one.
SearchOutcome runNameSearch(const ResultsAdapter& adapter, const SearchInput& input,
                            SearchHost& host, std::atomic<bool>& stop,
                            platform::PauseGate* pause = nullptr);

}  // namespace dh::wizard::results
