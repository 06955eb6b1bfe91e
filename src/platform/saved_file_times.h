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

// Sets access and modification time of the open file `fd` (futimens; a missing one is left as
// it is) and the creation time where the file system takes one (an NTFS volume mounted with
// ntfs-3g). Working on the descriptor, not the path, keeps a link swapped in at the path from
// redirecting the times to another file. Call after the last write: writing moves the
// modification time. `path` only names the file in messages.
Result<TimesApplied> applySavedTimes(int fd, const std::filesystem::path& path, const SavedTimes& times);

}  // namespace dh::platform
