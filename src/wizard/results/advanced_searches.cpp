// The table of file systems with an advanced scan.
#include "wizard/results/advanced_search.h"

namespace dh::wizard::results {

// Each file system's maker lives beside its volume scan.
std::unique_ptr<AdvancedSearch> makeNtfsAdvancedSearch(storage::SharedState& app);
std::unique_ptr<AdvancedSearch> makeFat16AdvancedSearch(storage::SharedState& app);
std::unique_ptr<AdvancedSearch> makeFat32AdvancedSearch(storage::SharedState& app);
std::unique_ptr<AdvancedSearch> makeExFatAdvancedSearch(storage::SharedState& app);

namespace {

constexpr AdvancedSearchKind kAdvancedSearches[] = {
    {ParserKind::Ntfs, &makeNtfsAdvancedSearch},
    {ParserKind::Fat16, &makeFat16AdvancedSearch},
    {ParserKind::Fat32, &makeFat32AdvancedSearch},
    {ParserKind::ExFat, &makeExFatAdvancedSearch},
};

}  // namespace

std::unique_ptr<AdvancedSearch> makeAdvancedSearch(ParserKind kind, storage::SharedState& app) {
    for (const AdvancedSearchKind& row : kAdvancedSearches)
        if (row.kind == kind) return row.make(app);
    return nullptr;
}

}  // namespace dh::wizard::results
