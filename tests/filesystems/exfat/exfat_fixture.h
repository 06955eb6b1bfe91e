// The committed exFAT fixture volumes (tests/fixtures/exfat/make-exfat-images.sh) and their
// truth, for the integration tests.
#pragma once

#include <map>
#include <string>

#include "support/volume_fixture.h"

namespace dh::test::exfat {

namespace fs = std::filesystem;

inline const volumes::FixtureVolumes& exfatVolumes() {
    static const volumes::FixtureVolumes set{
        fs::path{__FILE__}.parent_path().parent_path().parent_path() / "fixtures" / "exfat", "exfat-fixtures",
        "tests/fixtures/exfat/make-exfat-images.sh"};
    return set;
}

// One row of V.truth.tsv.
struct TruthRow {
    std::string path, kind;
    std::uint64_t size = 0;
    std::string sha256, mtimeNs, atimeNs;
    bool deleted = false, intact = false, present = false;
    std::string notes;

    // The path the results page shows: a recycled file under the name its record gives back.
    std::string shownPath() const {
        const std::string tag = "recycled:";
        if (!notes.starts_with(tag)) return path;
        return path.substr(0, path.rfind('/') + 1) + notes.substr(tag.size());
    }
    // Whole seconds of a time in nanoseconds ("-" stays "-").
    static std::string seconds(const std::string& ns) { return ns.size() > 9 ? ns.substr(0, ns.size() - 9) : ns; }
};

inline std::vector<TruthRow> readTruth(const std::string& volume) {
    std::vector<TruthRow> rows;
    for (const auto& f : volumes::readTsv(exfatVolumes().sourceDir / (volume + ".truth.tsv"))) {
        if (f.size() != 12) continue;
        rows.push_back({f[0], f[1], std::stoull(f[2]), f[3], f[4], f[5], f[7] == "1", f[8] == "1", f[9] == "1", f[11]});
    }
    return rows;
}

// The fixtures' zone: exfat-fuse wrote every timestamp as local time at UTC+05:30.
inline constexpr std::int64_t kFixtureUtcOffsetSeconds = 5 * 3600 + 30 * 60;

}  // namespace dh::test::exfat
