// The name search: pattern, walks and rows.

// The most steps one match may take before it gives up with a complexity error. The library's
// own bound (a hundred million) lets one pathological match run close to a second here, and
// far longer in sanitizer builds; a tenth of it still covers every pattern a user types for
// names of at most 255 characters, and keeps one match to well under a second. It must be
// set before the library's headers; the match code for UTF-16 input is made in this file
// only, so nothing else sees another bound.
#define BOOST_REGEX_MAX_STATE_COUNT 10000000

#include "wizard/results/name_search.h"

#include <boost/regex/icu.hpp>
#include <new>
#include <stdexcept>

#include "filesystems/common/list_texts.h"
#include "filesystems/common/name_text.h"
#include "wizard/results/entry_walk.h"
#include "wizard/results/folder_save.h"

namespace dh::wizard::results {

namespace common = filesystems::common;

namespace {

// Rows go to the page in batches: one trip to the user-interface thread per batch, not per
// row, keeps a search with many hits from waiting on the page for each one.
constexpr std::size_t kRowBatch = 256;

// Searches one top-level item and buffers its rows. run goes depth first over a stack of cursors,
// testAndAdd tests each file name, addRow fills the buffer and flush hands it to the host. The row
// counter belongs to runNameSearch and is held by reference, so the count in the status text runs
// on from one item to the next.
class Walk {
public:
    Walk(const ResultsAdapter& adapter, const NamePattern& pattern, SearchHost& host,
         std::atomic<bool>& stop, platform::PauseGate* pause, std::int64_t& rowCounter)
        : adapter_{adapter}, pattern_{pattern}, host_{host}, stop_{stop}, pause_{pause},
          rows_{rowCounter} {}

    // Delivers the last, partly filled batch on every way out of the walk, a stop included.
    // Whoever needs the rows to be with the host must end the Walk's scope first.
    ~Walk() { flush(); }

    // Tests one name; adds its row on a match. Error when the expression gave up.
    NamePattern::Match testAndAdd(EntryKey key, const std::u16string& name, std::u16string path) {
        const NamePattern::Match m = pattern_.test(name);
        if (m == NamePattern::Match::Yes) addRow(key, path + u'\\' + name);
        return m;
    }

    // Walks `folder` below path `path` (the top-level folder's path, trimmed).
    void run(EntryKey folder, const std::u16string& path, std::int64_t fileCount) {
        struct Level {
            ChildCursor children;
            std::u16string path;
        };
        const ResultsRules& rules = adapter_.rules();
        VisitedEntries visited{folder};
        std::vector<Level> stack;
        stack.push_back({ChildCursor{adapter_, folder, visited}, path});
        std::int64_t filesMet = 0;
        std::int64_t reported = -1;
        // Limits progress calls to about 200 per folder. With 1000 files the step is 6, and since
        // reported starts at -1 the calls come at 5, 11, 17 and so on; with no files the step is
        // 1, never 0.
        const std::int64_t step = fileCount / 200 + 1;
        while (!stack.empty()) {
            if (pause_) pause_->passThrough();
            // Ends this walk only; rows found so far still reach the host through the destructor.
            if (stop_.load(std::memory_order_acquire)) return;
            const std::optional<EntryKey> child = stack.back().children.next();
            if (!child) {
                stack.pop_back();
                continue;
            }
            if (filesMet - reported >= step) {
                host_.progressPosition(filesMet);
                reported = filesMet;
            }
            switch (walkKindOf(adapter_, *child)) {
            case WalkKind::Folder: {
                std::u16string sub{common::trimTrailingWhiteSpace(std::u16string_view{stack.back().path})};
                const std::u16string stored = adapter_.walkName(*child);
                std::u16string_view name = common::upToFirstNul(stored);
                if (rules.trimsFolderNames) name = common::trimWhiteSpace(name);
                // A nameless folder adds nothing to the path, so its files are listed under the
                // parent's path. Under the trimming rule the separator is added even when the name
                // is empty.
                if (!name.empty() || rules.trimsFolderNames) {
                    sub += u'\\';
                    sub += name;
                }
                stack.push_back({ChildCursor{adapter_, *child, visited}, std::move(sub)});
                break;
            }
            case WalkKind::File: {
                // Counts files met, matching or not, because the progress range is the number of
                // files and not of hits.
                ++filesMet;
                const std::u16string stored = adapter_.walkName(*child);
                const std::u16string name{common::upToFirstNul(stored)};
                std::u16string here = stack.back().path;
                // Trims a copy for this row; the path kept in the level is left as it was.
                if (rules.searchRowTrimsPath) here = std::u16string{common::trimTrailingWhiteSpace(std::u16string_view{here})};
                // When the expression gives up and the rule is set, the rest of this folder is
                // skipped and the walk goes on in its parent. Otherwise only this file is passed
                // over.
                if (testAndAdd(*child, name, std::move(here)) == NamePattern::Match::Error &&
                    rules.matchErrorEndsLevel)
                    stack.pop_back();
                break;
            }
            case WalkKind::Skip: break;
            }
        }
    }

    void flush() {
        // Without this an empty buffer would still send a status text.
        if (pending_.empty()) return;
        // The number in the text is the total for the whole search so far, not the size of this
        // batch.
        host_.addRows(std::move(pending_),
                      common::printfText("searched file %lld", static_cast<long long>(rows_)));
        pending_.clear();
    }

private:
    void addRow(EntryKey key, const std::u16string& path) {
        FileListEntry row;
        const controls::FileListRow texts = adapter_.listRow(key);
        row.columns[0] = common::utf16ToUtf8(path);
        row.columns[1] = texts.creationTimeText;
        row.columns[2] = texts.accessTimeText;
        row.columns[3] = texts.modificationTimeText;
        row.columns[4] = adapter_.sizeText(key);
        row.columns[5] = texts.attributeText;
        row.data = key;
        pending_.push_back(std::move(row));
        ++rows_;
        // In a first walk with 600 hits, batches of 256 and 256 leave from here with "searched
        // file 256" and "searched file 512"; the last 88 leave from the destructor with "searched
        // file 600".
        if (pending_.size() >= kRowBatch) flush();
    }

    const ResultsAdapter& adapter_;
    const NamePattern& pattern_;
    SearchHost& host_;
    std::atomic<bool>& stop_;
    platform::PauseGate* pause_;
    std::int64_t& rows_;
    std::vector<FileListEntry> pending_;
};

}  // namespace

struct NamePattern::Compiled {
    boost::u32regex expression;
};

std::optional<NamePattern> NamePattern::compile(std::u16string_view pattern) {
    try {
        NamePattern p;
        // UTF-16 in, code points inside; the library's Perl grammar is its ECMAScript one.
        p.expression_ = std::make_shared<const Compiled>(Compiled{boost::make_u32regex(
            pattern.data(), pattern.data() + pattern.size(),
            boost::regex_constants::ECMAScript | boost::regex_constants::icase)});
        return p;
    } catch (const std::runtime_error&) {  // boost::regex_error: not a valid expression
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

NamePattern::Match NamePattern::test(std::u16string_view name) const {
    try {
        // The UTF-16 iterators are not random access, so the library bounds the match by
        // BOOST_REGEX_MAX_STATE_COUNT alone, whatever the pattern's size.
        static constexpr char16_t kEmpty[1] = {u'\0'};
        const char16_t* first = name.empty() ? kEmpty : name.data();
        return boost::u32regex_search(first, first + name.size(), expression_->expression)
                   ? Match::Yes
                   : Match::No;
    } catch (const std::runtime_error&) {  // complexity or memory bounds of the match
        return Match::Error;
    } catch (const std::bad_alloc&) {
        return Match::Error;
    }
}

SearchInput searchInputFrom(const controls::CXHtmlTree& tree, std::u16string pattern) {
    SearchInput input;
    input.pattern = std::move(pattern);
    const controls::TreeItem root = tree.rootItem();
    if (root == controls::kNoItem) return input;
    input.rootText = tree.GetItemText(root);
    for (const controls::TreeItem a : tree.children(root))
        input.topItems.push_back({tree.GetItemText(a), tree.itemData(a), tree.itemHasChildren(a)});
    return input;
}

// Takes the top-level items in order. An item with children gets a full walk with progress, and a
// leaf only has its own name tested.
SearchOutcome runNameSearch(const ResultsAdapter& adapter, const SearchInput& input,
                            SearchHost& host, std::atomic<bool>& stop, platform::PauseGate* pause) {
    if (input.pattern.empty()) return SearchOutcome::Finished;
    const std::optional<NamePattern> pattern = NamePattern::compile(input.pattern);
    if (!pattern) return SearchOutcome::BadPattern;

    const std::u16string prefix = input.rootText + u'\\';
    std::int64_t rowCounter = 0;
    for (const SearchTopItem& item : input.topItems) {
        if (item.hasChildItem) {
            // One top-level folder: its own walk, which Stop ends; the search goes on.
            host.beginFolderWalk();
            // With root text "C:" and item text "Docs " the path becomes "C:\Docs".
            const std::u16string path{common::trimWhiteSpace(std::u16string_view{prefix + item.text})};
            // An item that fails these tests is not walked, but the begin and end calls around it
            // still come as a pair.
            if (item.data && adapter.isValidKey(*item.data) && adapter.isSearchTopFolder(*item.data)) {
                // A first walk over the whole folder only counts, to give the progress bar its
                // range; the second one tests the names.
                const auto files = static_cast<std::int64_t>(countFilesUnder(adapter, *item.data));
                host.progressRange(files);
                {
                    // The inner scope destroys the walk, and so flushes its last rows, before the
                    // final progress call and endFolderWalk.
                    Walk walk{adapter, *pattern, host, stop, pause, rowCounter};
                    walk.run(*item.data, path, files);
                }
                // The calls inside the walk come in steps and may end short of the range, and so
                // may a stopped walk; this moves the bar to its end.
                host.progressPosition(files);
            }
            stop.store(false, std::memory_order_release);
            host.endFolderWalk();
            continue;
        }
        if (!item.data || !adapter.isValidKey(*item.data) || !adapter.isSearchTopLeaf(*item.data))
            continue;
        // Used here only for its test and row buffer. It is destroyed at the end of each pass, so
        // a matching leaf is delivered straight away.
        Walk walk{adapter, *pattern, host, stop, pause, rowCounter};
        const std::u16string stored = adapter.walkName(*item.data);
        const std::u16string name{common::upToFirstNul(stored)};
        // Unlike an error inside a folder walk, one on a leaf ends the whole search; rows
        // delivered for earlier items stay with the host.
        if (walk.testAndAdd(*item.data, name, input.rootText) == NamePattern::Match::Error)
            return SearchOutcome::BadPattern;
    }
    return SearchOutcome::Finished;
}

}  // namespace dh::wizard::results
