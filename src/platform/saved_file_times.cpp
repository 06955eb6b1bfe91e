// applySavedTimes: futimens for access and modification, an xattr for creation where offered.
#include "platform/saved_file_times.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace dh::platform {

Result<TimesApplied> applySavedTimes(int fd, const std::filesystem::path& path, const SavedTimes& times) {
    std::timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1] = ts[0];
    if (times.access) ts[0] = fileTimeToTimespec(*times.access);
    if (times.modification) ts[1] = fileTimeToTimespec(*times.modification);
    if ((times.access || times.modification) &&
        ::futimens(fd, ts) != 0)
        return Error::io("set times of " + path.string() + ": " + std::strerror(errno));

    TimesApplied applied;
    if (times.creation) {
        // ntfs-3g exposes the NTFS creation time as a little-endian 64-bit file time.
        unsigned char le[8];
        for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(*times.creation >> (8 * i));
        applied.creationSet =
            ::fsetxattr(fd, "system.ntfs_crtime", le, sizeof le, 0) == 0;
    }
    return applied;
}

}  // namespace dh::platform
