// TempFolder: a private temporary folder for one run, removed with everything in it.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace dh::platform {

class TempFolder {
public:
    // Makes a new folder, readable by the user alone, below TMPDIR (or /tmp).
    static Result<TempFolder> create(std::string_view prefix = "diskharbor");

    TempFolder(TempFolder&& other) noexcept : path_{std::move(other.path_)} { other.path_.clear(); }
    TempFolder& operator=(TempFolder&& other) noexcept;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit TempFolder(std::filesystem::path p) : path_{std::move(p)} {}
    void remove() noexcept;
    std::filesystem::path path_;
};

}  // namespace dh::platform
