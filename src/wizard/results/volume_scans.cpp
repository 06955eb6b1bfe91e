// The table of file systems the results page and harbor-probe scan.
#include <algorithm>
#include <array>

#include "wizard/results/volume_scan.h"

namespace dh::wizard::results {

// Each file system's maker lives beside its adapter.
std::unique_ptr<VolumeScan> makeNtfsVolumeScan(storage::SharedState& app);
std::unique_ptr<VolumeScan> makeExFatVolumeScan(storage::SharedState& app);
std::unique_ptr<VolumeScan> makeExtVolumeScan(storage::SharedState& app);
std::unique_ptr<VolumeScan> makeHfsVolumeScan(storage::SharedState& app);
std::unique_ptr<VolumeScan> makeFat16VolumeScan(storage::SharedState& app);
std::unique_ptr<VolumeScan> makeFat32VolumeScan(storage::SharedState& app);

namespace {

constexpr VolumeScanKind kVolumeScans[] = {
    {ParserKind::Ntfs, &makeNtfsVolumeScan},
    {ParserKind::ExFat, &makeExFatVolumeScan},
    {ParserKind::Ext, &makeExtVolumeScan},
    {ParserKind::Hfs, &makeHfsVolumeScan},
    {ParserKind::Fat16, &makeFat16VolumeScan},
    {ParserKind::Fat32, &makeFat32VolumeScan},
};

struct ParserName {
    std::string_view name;
    ParserKind kind;
};
// Tried in order; names compare without regard to case.
constexpr ParserName kParserNames[] = {
    {"ntfs", ParserKind::Ntfs},   {"fat32", ParserKind::Fat32}, {"fat16", ParserKind::Fat16},
    {"fat", ParserKind::Fat16},   {"extX", ParserKind::Ext},    {"fat64", ParserKind::ExFat},
    {"exFat", ParserKind::ExFat}, {"HFS+", ParserKind::Hfs},
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

ParserKind parserKindFor(std::string_view fileSystemName) {
    for (const ParserName& row : kParserNames)
        if (equalsIgnoringCase(row.name, fileSystemName)) return row.kind;
    return ParserKind::None;
}

std::span<const VolumeScanKind> volumeScanKinds() { return kVolumeScans; }

std::unique_ptr<VolumeScan> makeVolumeScan(ParserKind kind, storage::SharedState& app) {
    for (const VolumeScanKind& row : kVolumeScans)
        if (row.kind == kind) return row.make(app);
    return nullptr;
}

}  // namespace dh::wizard::results
