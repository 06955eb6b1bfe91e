// Where the fixture images are, and what tests/fixtures/make-images.sh recorded about them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace dh::test {

// One row of truth.tsv: an image and the virtual disk qemu-img reads from it.
struct TruthRow {
    std::string file;          // name inside the fixtures folder
    std::string kind;          // reader kind: "raw", "vhd", "vdi" or "vmdk"
    std::string sha256;        // of the whole virtual disk, lower-case hex
    std::uint64_t virtualSize = 0;  // bytes
    std::string expect;        // "exact": our reader must reproduce the disk; "unsupported"

    bool isExact() const { return expect == "exact"; }
};

struct FixtureSet {
    std::filesystem::path dir;
    // Set when the script could not make the images (a tool is missing): tests skip with it.
    std::optional<std::string> skipReason;
    std::vector<TruthRow> truth;  // empty when skipped

    const TruthRow* find(std::string_view file) const;
    std::filesystem::path pathOf(std::string_view file) const { return dir / file; }
};

// The fixtures folder: the environment variable DH_FIXTURES_DIR when set and not empty,
// else `builtIn`, the build's folder.
std::filesystem::path fixturesDir(std::string_view builtIn);

#ifdef DH_FIXTURES_DIR
// In test binaries built with the fixtures folder compiled in.
inline std::filesystem::path fixturesDir() { return fixturesDir(DH_FIXTURES_DIR); }
#endif

// Reads the set in `dir`. A folder with MISSING gives skipReason; a folder with neither
// MISSING nor a readable, well-formed truth.tsv is an error, because then the script failed
// (or was never run) and the tests must not pass by skipping.
platform::Result<FixtureSet> loadFixtures(const std::filesystem::path& dir);

// The rows of a tab-separated truth file; lines starting with '#' and empty lines are skipped.
platform::Result<std::vector<TruthRow>> parseTruth(std::string_view text);

}  // namespace dh::test
