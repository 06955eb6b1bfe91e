// The ext2/3/4 fixture volumes for the tests: where make-ext-images.sh left them, their
// truth and facts, and running harbor-probe scan on an image.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/volume_fixture.h"

namespace dh::test::ext {

namespace fs = std::filesystem;

using volumes::quoted;
using volumes::readTsv;

// Beside the shared fixture folder, in the build folder (the make_ext_images test fills it).
inline fs::path extFixturesDir() {
#ifdef DH_FIXTURES_DIR
    return fs::path{DH_FIXTURES_DIR}.parent_path() / "ext-fixtures";
#else
    return fs::temp_directory_path() / "dh-ext-fixtures";
#endif
}

// Why the ext fixtures cannot be used (the tools were missing); nullopt when they can.
inline std::optional<std::string> extSkipReason() {
    const fs::path dir = extFixturesDir();
    if (fs::exists(dir / "MISSING")) {
        std::ifstream in{dir / "MISSING"};
        std::stringstream text;
        text << in.rdbuf();
        return "tools missing for the ext fixtures: " + text.str();
    }
    return std::nullopt;
}

struct TruthRow {
    std::string path, kind, size, sha256, mtime, atime, ctime;
};

// The committed volumes (those that need a kernel mount to make) and their truth.
inline fs::path committedDir() {
    return fs::path{__FILE__}.parent_path().parent_path().parent_path() / "fixtures" / "ext";
}

inline const volumes::FixtureVolumes& committedVolumes() {
    static const volumes::FixtureVolumes set{committedDir(), "ext-committed", "tests/fixtures/ext/make-ext-deleted.sh"};
    return set;
}

inline std::vector<TruthRow> readTruth(const std::string& volume, const fs::path& dir = extFixturesDir()) {
    std::vector<TruthRow> out;
    for (const auto& f : readTsv(dir / (volume + ".truth.tsv")))
        if (f.size() >= 7) out.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
    return out;
}

inline std::map<std::string, std::string> readFacts(const std::string& volume) {
    std::map<std::string, std::string> facts;
    for (const auto& f : readTsv(extFixturesDir() / (volume + ".facts.tsv")))
        if (f.size() >= 2) facts[f[0]] = f[1];
    return facts;
}


struct ManifestRow {
    std::string kind, sizeText, sha256, mtime, atime, deleted;
};

// harbor-probe scan with `arguments` (kind, image, where), saving into `out`; the manifest by
// path. nullopt when the probe failed.
inline std::optional<std::map<std::string, ManifestRow>> probeScan(const std::string& arguments, const fs::path& out) {
    fs::remove_all(out);
    const fs::path manifestPath = out.string() + ".manifest";
    const std::string command =
        std::string{DH_PROBE_PATH} + " scan " + arguments + " --save " + quoted(out) + " > " + quoted(manifestPath);
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::map<std::string, ManifestRow> manifest;
    for (const auto& f : readTsv(manifestPath)) {
        if (f.size() != 7) return std::nullopt;
        manifest[f[0]] = {f[1], f[2], f[3], f[4], f[5], f[6]};
    }
    return manifest;
}

}  // namespace dh::test::ext
