// The fixtures folder, its MISSING marker and the parser of truth.tsv.
#include "support/fixture_paths.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dh::test {
namespace {

// Reads the file in binary, so line endings arrive unchanged and parseTruth has to deal with a
// '\r' itself. An empty file gives an empty string, not an error.
platform::Result<std::string> readText(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    if (!in) return platform::Error::io("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Empty fields are kept, so "a\t\tb" gives three fields and the count shows a missing column. The
// fields are views into `line` and are valid just as long as its text.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// An empty string passes, so the caller has to check the length as well.
bool isLowerHex(std::string_view s) {
    return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

// The pointer leads into `truth` and becomes invalid when that vector is changed or destroyed. An
// unknown name gives null.
const TruthRow* FixtureSet::find(std::string_view file) const {
    for (const auto& row : truth)
        if (row.file == file) return &row;
    return nullptr;
}

std::filesystem::path fixturesDir(std::string_view builtIn) {
    if (const char* env = std::getenv("DH_FIXTURES_DIR"); env != nullptr && *env != '\0')
        return env;
    return std::filesystem::path{builtIn};
}

// The first bad row ends the parse with an error and the rows before it are dropped, so a damaged
// file cannot pass as a shorter one.
platform::Result<std::vector<TruthRow>> parseTruth(std::string_view text) {
    std::vector<TruthRow> rows;
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its newline. `start` then becomes size + 1, which ends the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counted before comments and empty lines are skipped, so the number in an error matches
        // the line in the file.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;

        const auto fields = splitTabs(line);
        const std::string where = "truth.tsv line " + std::to_string(lineNumber);
        if (fields.size() != 5)
            return platform::Error::corrupt(where + ": " + std::to_string(fields.size()) +
                                            " fields, expected 5");
        TruthRow row{.file = std::string{fields[0]},
                     .kind = std::string{fields[1]},
                     .sha256 = std::string{fields[2]}};
        const auto size = fields[3];
        const auto parsed = std::from_chars(size.data(), size.data() + size.size(), row.virtualSize);
        // from_chars stops at the first character that is not a digit, so "12x" would give 12
        // without the pointer check. A number too large for 64 bits comes back in `ec`.
        if (parsed.ec != std::errc{} || parsed.ptr != size.data() + size.size() || size.empty())
            return platform::Error::corrupt(where + ": virtual size '" + std::string{size} +
                                            "' is not a number");
        if (row.sha256.size() != 64 || !isLowerHex(row.sha256))
            return platform::Error::corrupt(where + ": '" + row.sha256 + "' is not a SHA-256");
        row.expect = std::string{fields[4]};
        if (row.expect != "exact" && row.expect != "unsupported")
            return platform::Error::corrupt(where + ": expect '" + row.expect +
                                            "' is neither exact nor unsupported");
        rows.push_back(std::move(row));
    }
    return rows;
}

platform::Result<FixtureSet> loadFixtures(const std::filesystem::path& dir) {
    FixtureSet set;
    set.dir = dir;
    std::error_code ec;
    // Checked before truth.tsv, so a table left by an earlier run is ignored while the marker is
    // there. If the check itself fails, the result is false and truth.tsv decides.
    if (std::filesystem::exists(dir / "MISSING", ec)) {
        auto missing = readText(dir / "MISSING");
        std::string tools = missing ? *missing : std::string{"(MISSING unreadable)"};
        // Puts the tools on one line for the skip message: "a\nb\n" becomes "a b".
        for (auto& c : tools)
            if (c == '\n') c = ' ';
        while (!tools.empty() && tools.back() == ' ') tools.pop_back();
        set.skipReason = "fixture images not made, tools missing: " + tools + " (see " +
                         (dir / "MISSING").string() + ")";
        return set;
    }
    auto text = readText(dir / "truth.tsv");
    if (!text)
        return platform::Error::io("no fixture images in " + dir.string() +
                                   ": truth.tsv is missing; run the CTest test make_fixture_images "
                                   "or tests/fixtures/make-images.sh " + dir.string());
    auto rows = parseTruth(*text);
    if (!rows) return rows.error();
    // A table of nothing but comments parses well, but the tests would then have no image to
    // compare and would pass without checking.
    if (rows->empty()) return platform::Error::corrupt((dir / "truth.tsv").string() + " has no rows");
    set.truth = std::move(*rows);
    return set;
}

}  // namespace dh::test
