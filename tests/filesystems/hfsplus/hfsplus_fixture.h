// The HFS+ fixture volumes: the committed ones made by tests/fixtures/hfsplus/
// make-hfsplus-images.sh with their truth, and the macOS-made volumes of the shared external
// folder (used from there when present).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/volume_fixture.h"

namespace dh::test::hfsplus {

namespace fs = std::filesystem;
using volumes::quoted;
using volumes::readTsv;

inline fs::path fixtureSourceDir() {
    return fs::path{__FILE__}.parent_path().parent_path().parent_path() / "fixtures" / "hfsplus";
}

inline const volumes::FixtureVolumes& hfsVolumes() {
    static const volumes::FixtureVolumes set{fixtureSourceDir(), "hfsplus-fixtures",
                                             "tests/fixtures/hfsplus/make-hfsplus-images.sh"};
    return set;
}

inline fs::path workDir() { return volumes::workDir(hfsVolumes()); }

inline std::optional<fs::path> volumeImage(const std::string& volume, std::string& why) {
    return volumes::volumeImage(hfsVolumes(), volume, why);
}

// The volume as partition 1 (type Apple HFS+) of an 8 MiB GPT disk.
inline std::optional<fs::path> gptDisk(const std::string& volume, std::string& why) {
    return volumes::gptDisk(hfsVolumes(), volume, "AF00", 8, why);
}

struct TruthRow {
    std::string path;
    char kind = 'f';
    std::uint64_t size = 0;
    std::string sha256;
    std::string mtime;
};

inline std::vector<TruthRow> readTruth(const std::string& volume) {
    std::vector<TruthRow> out;
    for (const auto& f : readTsv(fixtureSourceDir() / (volume + ".truth.tsv")))
        out.push_back({f.at(0), f.at(1).at(0), std::stoull(f.at(2)), f.at(3), f.at(4)});
    return out;
}

// The external macOS-made volumes (dmg2img turns each .dmg into its raw HFS+ volume).
inline fs::path externalDir() {
    if (const char* dir = std::getenv("DH_EXTERNAL_FIXTURES"); dir && *dir) return fs::path{dir} / "hfsplus";
    return "/work/shared/fixtures-external/hfsplus";
}

inline std::optional<fs::path> externalVolume(const std::string& dmgName, std::string& why) {
    const fs::path dmg = externalDir() / dmgName;
    if (!fs::exists(dmg)) {
        why = "the external HFS+ volumes are absent (" + dmg.string() + ")";
        return std::nullopt;
    }
    if (!volumes::haveTool("dmg2img")) {
        why = "dmg2img is missing";
        return std::nullopt;
    }
    fs::path out = workDir() / dmgName;
    out.replace_extension(".img");
    if (volumes::isFresh(out, dmg)) return out;
    const fs::path part = volumes::partName(out);
    // Partition 4 of these images is their Apple_HFS volume.
    const std::string command = "dmg2img -s -p 4 " + volumes::quoted(dmg) + " " + volumes::quoted(part) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        why = "dmg2img could not unpack " + dmg.string();
        return std::nullopt;
    }
    fs::rename(part, out);
    return out;
}

// One line of harbor-probe scan's manifest.
struct ManifestRow {
    std::string kind, sizeText, sha256, mtime, atime, deleted;
};

// Runs harbor-probe scan and reads its manifest, path -> row. Empty with `why` on failure.
inline std::multimap<std::string, ManifestRow> probeScan(const std::string& arguments, const fs::path& out,
                                                         std::string& why, int* exitCode = nullptr) {
    fs::remove_all(out);
    const fs::path manifestPath = out.string() + ".manifest";
    const std::string command = std::string{DH_PROBE_PATH} + " scan " + arguments + " --save " + volumes::quoted(out) + " > " +
                                volumes::quoted(manifestPath) + " 2> " + volumes::quoted(out.string() + ".stderr");
    const int rc = std::system(command.c_str());
    if (exitCode) *exitCode = rc;
    std::multimap<std::string, ManifestRow> manifest;
    if (rc != 0) {
        why = "exit " + std::to_string(rc) + ": " + command;
        return manifest;
    }
    for (const auto& f : readTsv(manifestPath)) {
        if (f.size() != 7) {
            why = "bad manifest line for " + (f.empty() ? std::string{} : f[0]);
            return {};
        }
        manifest.emplace(f[0], ManifestRow{f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    return manifest;
}

}  // namespace dh::test::hfsplus
