// The ext2/3/4 fixture volumes for the tests: where make-ext-images.sh left them, their
// truth and facts, and running harbor-probe scan on an image.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace dh::test::ext {

namespace fs = std::filesystem;

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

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

inline std::vector<std::vector<std::string>> readTsv(const fs::path& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in{path};
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::string field;
        std::istringstream s{line};
        while (std::getline(s, field, '\t')) fields.push_back(field);
        if (line.back() == '\t') fields.emplace_back();
        rows.push_back(std::move(fields));
    }
    return rows;
}

struct TruthRow {
    std::string path, kind, size, sha256, mtime, atime, ctime;
};

// The committed volumes (those that need a kernel mount to make) and their truth.
inline fs::path committedDir() {
    return fs::path{__FILE__}.parent_path().parent_path().parent_path() / "fixtures" / "ext";
}

// The committed volume VOLUME.img.xz unpacked into the fixtures folder; nullopt (with `why`)
// when it cannot be had.
inline std::optional<fs::path> unpackCommitted(const std::string& volume, std::string& why) {
    const fs::path packed = committedDir() / (volume + ".img.xz");
    const fs::path image = extFixturesDir() / (volume + ".img");
    if (fs::exists(image) && fs::last_write_time(image) >= fs::last_write_time(packed)) return image;
    if (std::system("command -v xz >/dev/null 2>&1") != 0) {
        why = "xz is missing";
        return std::nullopt;
    }
    // Tests run as parallel processes: each unpacks under a name of its own, then renames.
    const fs::path part = image.string() + ".part" + std::to_string(::getpid());
    if (std::system(("xz -dc " + quoted(packed) + " > " + quoted(part)).c_str()) != 0) {
        why = "xz could not unpack " + packed.string();
        return std::nullopt;
    }
    fs::rename(part, image);
    return image;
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
