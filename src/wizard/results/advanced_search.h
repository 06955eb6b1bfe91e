// AdvancedSearch: one file system's advanced scan. The advanced candidate page makes it by the
// volume's file-system name and owns it; its worker runs the candidate search, and the user
// picks a candidate, a sectors-per-cluster value (for exFAT a cluster shift) and, for exFAT, a
// cluster-heap offset. The results page then scans from that choice with the same parser
// (runAdvanced), and browses, saves and searches through scan(). Each file system is one row
// of the table in advanced_searches.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/read_write_interface.h"
#include "storage/shared_state.h"
#include "wizard/results/volume_scan.h"

namespace dh::wizard::results {

// The three lists of the candidate page, in the order their items are shown.
struct AdvancedLists {
    std::vector<std::string> candidates;         // "TFS :"
    std::vector<std::string> sectorsPerCluster;  // "Sector Per Cluster :"
    std::vector<std::string> heapOffsets;        // "Heap Offset :" (exFAT)
};

// What the candidate search gives the page when it returns.
struct AdvancedSearchResult {
    AdvancedLists lists;
    std::string message;                // shown with the title and the information icon
    std::optional<std::string> status;  // the closing status line; nullopt: left as it is
    // The search ended for the page's own stop (Back or the program's end): nothing is shown
    // and Back and Next stay as they are.
    bool pageGoing = false;
};

// How the candidate page looks for the file system.
struct AdvancedPageLayout {
    std::string_view candidateLabel = "TFS :";
    bool showsSectorsLabel = true;
    bool showsHeapOffsets = false;
    // The status line at the set-up; empty: none.
    std::string_view selectedStatus;
    // Without a current reader the page says that the program must be restarted (NTFS);
    // otherwise it shows nothing.
    bool restartMessageWithoutReader = false;
};

// The user's choice, as positions and texts of the lists' selected items.
struct AdvancedChoice {
    int candidate = -1;       // position in the candidate list
    std::int64_t sectorsValue = 0;  // the selected sectors-per-cluster item's decimal value
    int heapOffset = -1;      // position in the heap-offset list
};

// A worker's candidate and sectors-per-cluster lists with their message and closing status
// (any struct with those four members), as the page takes them.
template <typename Found>
AdvancedSearchResult searchResultOf(Found found) {
    AdvancedSearchResult result;
    result.lists.candidates = std::move(found.candidateItems);
    result.lists.sectorsPerCluster = std::move(found.sectorsPerClusterItems);
    result.message = std::move(found.message);
    result.status = std::move(found.status);
    return result;
}

class AdvancedSearch {
public:
    virtual ~AdvancedSearch() = default;

    virtual VolumeScan& scan() = 0;
    virtual const AdvancedPageLayout& layout() const = 0;
    // The candidate page's worker body. `maximumCount` below 1 becomes 3, and the page keeps
    // that value. `pageStop` is set when the page is going.
    virtual AdvancedSearchResult findCandidates(storage::readWriteInterface& reader, std::int32_t& maximumCount,
                                                const std::atomic<bool>& pageStop) = 0;
    // The results page's advanced worker: empties the tree and scans from the choice.
    virtual void runAdvanced(const AdvancedChoice& choice) = 0;
};

using AdvancedSearchMaker = std::unique_ptr<AdvancedSearch> (*)(storage::SharedState& app);

struct AdvancedSearchKind {
    ParserKind kind;
    AdvancedSearchMaker make;
};

// The advanced scan for `kind`; null when this build has none.
std::unique_ptr<AdvancedSearch> makeAdvancedSearch(ParserKind kind, storage::SharedState& app);

}  // namespace dh::wizard::results
