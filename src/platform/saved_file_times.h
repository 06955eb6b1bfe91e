// Setting a saved file's times on the host.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/file_times.h"
#include "platform/result.h"

namespace dh::platform {

struct SavedTimes {
    std::optional<FileTime> creation;
    std::optional<FileTime> access;
    std::optional<FileTime> modification;
};

struct TimesApplied {
    bool creationSet = false;  // Linux has no general call for a birth time
};

// Sets access and modification time (utimensat; a missing one is left as it is) and the
// creation time where the file system takes one (an NTFS volume mounted with ntfs-3g).
// Call after the last write: writing moves the modification time.
Result<TimesApplied> applySavedTimes(const std::filesystem::path& path, const SavedTimes& times);

}  // namespace dh::platform
