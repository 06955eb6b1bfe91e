// The FAT fixture disk made by tests/fixtures/fat/make-fat-images.sh, and its truth.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace dh::test::fat {

struct FatTruthRow {
    std::string kind, size, sha256, mtime, deleted;
};

inline std::filesystem::path fatFixturesDir() { return DH_FAT_FIXTURES_DIR; }

// Why the FAT fixtures are not there (a tool was missing), or nullopt.
inline std::optional<std::string> fatFixturesSkipReason() {
    const auto dir = fatFixturesDir();
    if (std::filesystem::exists(dir / "MISSING")) {
        std::ifstream in{dir / "MISSING"};
        std::string tools{std::istreambuf_iterator<char>{in}, {}};
        return "FAT fixtures not made; missing tools: " + tools;
    }
    return std::nullopt;
}

inline std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream s{line};
    while (std::getline(s, field, '\t')) fields.push_back(field);
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    return fields;
}

#ifdef DH_FAT_ADVANCED_FIXTURES_DIR
// The FAT volumes of the fixture disk as the advanced scans meet them
// (tests/fixtures/fat/make-fat-advanced-images.sh).
inline std::filesystem::path fatAdvancedFixturesDir() { return DH_FAT_ADVANCED_FIXTURES_DIR; }

inline std::optional<std::string> fatAdvancedFixturesSkipReason() {
    if (auto reason = fatFixturesSkipReason()) return reason;
    if (std::filesystem::exists(fatAdvancedFixturesDir() / "MISSING"))
        return std::string{"the advanced FAT fixtures were not made: no FAT fixture disk"};
    return std::nullopt;
}
#endif

// path -> row of fat.pN.truth.tsv.
inline std::map<std::string, FatTruthRow> readFatTruth(int partition) {
    std::map<std::string, FatTruthRow> rows;
    std::ifstream in{fatFixturesDir() / ("fat.p" + std::to_string(partition) + ".truth.tsv")};
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto f = splitTabs(line);
        if (f.size() == 6) rows[f[0]] = {f[1], f[2], f[3], f[4], f[5]};
    }
    return rows;
}

}  // namespace dh::test::fat
