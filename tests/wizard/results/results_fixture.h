// The results page's NTFS fixture volume (fixtures/make-results-volume.sh): unpacking it and
// reading its truth; and what the page tests check of a saved file.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <span>
#include <string>

#include "support/sha256.h"

namespace dh::wizard::results::testing {

// The SHA-256 of a saved file's content, lower-case hex.
inline std::string savedFileSha(const std::filesystem::path& p) {
    std::ifstream in{p, std::ios::binary};
    std::string bytes{std::istreambuf_iterator<char>{in}, {}};
    return test::sha256Hex(std::as_bytes(std::span{bytes.data(), bytes.size()}));
}

// A saved file's modification time in POSIX seconds.
inline std::int64_t savedMtimeSeconds(const std::filesystem::path& p) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(std::filesystem::last_write_time(p)).time_since_epoch())
        .count();
}

struct TruthEntry {
    std::string kind;  // "d" or "f"
    std::uint64_t size = 0;
    std::string sha256;
    std::string mtime, atime;  // POSIX seconds, "-" for deleted entries
    bool deleted = false;
};

inline std::filesystem::path resultsFixtureDir() {
    return std::filesystem::path{__FILE__}.parent_path() / "fixtures";
}

inline std::map<std::string, TruthEntry> readTruth(const std::filesystem::path& file) {
    std::map<std::string, TruthEntry> truth;
    std::ifstream in{file};
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s{line};
        std::string path, kind, size, sha, mtime, atime, deleted;
        std::getline(s, path, '\t');
        std::getline(s, kind, '\t');
        std::getline(s, size, '\t');
        std::getline(s, sha, '\t');
        std::getline(s, mtime, '\t');
        std::getline(s, atime, '\t');
        std::getline(s, deleted, '\t');
        truth[path] = {kind, std::stoull(size), sha, mtime, atime, deleted == "1"};
    }
    return truth;
}

// Unpacks VOLUME.img.xz (results-ntfs or save-names-ntfs) into `folder`; the image's path, or
// the reason it is missing.
struct UnpackedVolume {
    std::filesystem::path image;
    std::optional<std::string> skipReason;
};

inline UnpackedVolume unpackResultsVolume(const std::filesystem::path& folder,
                                          const std::string& volume = "results-ntfs") {
    const std::filesystem::path packed = resultsFixtureDir() / (volume + ".img.xz");
    if (!std::filesystem::exists(packed)) return {{}, "fixture " + packed.string() + " is missing"};
    if (std::system("command -v xz >/dev/null 2>&1") != 0) return {{}, "xz is missing"};
    const std::filesystem::path image = folder / (volume + ".img");
    const std::string command = "xz -dc '" + packed.string() + "' > '" + image.string() + "'";
    if (std::system(command.c_str()) != 0) return {{}, "xz could not unpack " + packed.string()};
    return {image, std::nullopt};
}

// The list's time text of a POSIX time in UTC, as the page shows it with TZ=UTC.
inline std::string listTimeUtc(const std::string& seconds) {
    const std::time_t t = std::stoll(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    const int hour = tm.tm_hour <= 12 ? tm.tm_hour : tm.tm_hour - 12;
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%d  %02d:%02d %s", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                  hour, tm.tm_min, tm.tm_hour <= 12 ? "AM" : "PM");
    return text;
}

}  // namespace dh::wizard::results::testing
