// harbor-probe carve on real files placed by tests/fixtures/make-carve-images.sh: every
// sector-aligned file is listed at its offset, a file bounded by its end signature or its
// size field is saved exactly as the original, and the others are saved starting with the
// whole original.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "platform/temp_folder.h"
#include "support/command_output.h"
#include "support/carve_truth.h"
#include "support/fixture_paths.h"

namespace dh::carving {
namespace {

namespace fs = std::filesystem;
using test::splitTabs;

// The last three of the four fields' meanings are size and hash after the extension; the start
// offset, second on the probe's line, becomes the map key instead.
struct CarvedLine {
    std::string extension;
    std::uint64_t size = 0;
    std::string sha256;
};

// The probe's lines by start offset.
std::map<std::uint64_t, CarvedLine> runProbe(const fs::path& image, const fs::path& save, int& rc) {
    const std::string command =
        std::string{DH_PROBE_PATH} + " carve --kind raw '" + image.string() + "' --save '" + save.string() + "'";
    std::map<std::uint64_t, CarvedLine> lines;
    std::istringstream in{test::commandOutput(command, rc)};
    std::string line;
    while (std::getline(in, line)) {
        const auto f = splitTabs(line);
        // Lines without exactly four tab-separated fields are passed over, so other output does no
        // harm. If two lines name the same offset, the later one replaces the earlier.
        if (f.size() == 4) lines[std::stoull(f[1])] = {f[0], std::stoull(f[2]), f[3]};
    }
    return lines;
}

// Hashes only the first `bytes` bytes. A file that holds fewer gives "short", which no hex digest
// can equal, so the comparison in the test fails instead of matching a partial read.
std::string prefixSha256(const fs::path& path, std::uint64_t bytes) {
    std::ifstream in{path, std::ios::binary};
    std::string data(bytes, '\0');
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    if (static_cast<std::uint64_t>(in.gcount()) != bytes) return "short";
    return platform::sha256Hex(std::as_bytes(std::span{data}));
}

// The parameter is an image's base name: "fat16" selects fat16.raw and its truth table
// fat16.files.tsv.
class CarveProbeTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CarveProbeTest, FindsAndSavesThePlacedFiles) {
    const fs::path dir = test::fixturesDir() / "carve";
    if (fs::exists(dir / "MISSING")) GTEST_SKIP() << "carve fixtures not made: tools missing (" << (dir / "MISSING") << ")";
    const std::string image = GetParam();
    const auto truth = test::readCarveTruth(dir / (image + ".files.tsv"));
    // Without this count an empty truth table would let the loop below pass with nothing checked.
    ASSERT_EQ(truth.size(), 7u) << "truth of " << image;
    auto temp = platform::TempFolder::create("carve-itest");
    ASSERT_TRUE(temp);
    const fs::path save = temp->path() / "out";
    int rc = 0;
    const auto lines = runProbe(dir / (image + ".raw"), save, rc);
    ASSERT_EQ(rc, 0);

    for (const test::PlacedFile& file : truth) {
        SCOPED_TRACE(file.name + " at " + std::to_string(file.offset));
        const auto line = lines.find(file.offset);
        // Only the exact offset must be absent; whatever else the probe lists is not judged here.
        if (!file.aligned) {
            EXPECT_EQ(line, lines.end()) << "a file that does not start a sector is not found at its offset";
            continue;
        }
        ASSERT_NE(line, lines.end());
        EXPECT_EQ(line->second.extension, file.extension);
        // The saved name is the decimal offset, a space, a dot and the extension, so a jpg at 1024
        // is "1024 .jpg".
        const fs::path saved = save / (std::to_string(file.offset) + " ." + file.extension);
        ASSERT_TRUE(fs::exists(saved));
        EXPECT_EQ(fs::file_size(saved), line->second.size);
        // For an exact file the size and the hash printed by the probe must both match. Any other
        // file may run on past its real end, so its size is a lower bound and only the original's
        // length is hashed from the saved copy.
        if (file.exact) {
            EXPECT_EQ(line->second.size, file.size);
            EXPECT_EQ(line->second.sha256, file.sha256);
        } else {
            EXPECT_GE(line->second.size, file.size);
            EXPECT_EQ(prefixSha256(saved, file.size), file.sha256);
        }
    }
}

// The parameter becomes the end of the test's name, as in FindsAndSavesThePlacedFiles/fat16.
INSTANTIATE_TEST_SUITE_P(Images, CarveProbeTest, ::testing::Values("carve", "fat16"),
                         [](const auto& info) { return std::string{info.param}; });

}  // namespace
}  // namespace dh::carving
