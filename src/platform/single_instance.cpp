// SingleInstanceLock: the lock file and the runtime folder.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace dh::platform {

namespace {

// A folder we may keep the lock in: a real folder (not a link to one) of this user that no
// one else can write to, so nobody can take or replace the lock file under us.
bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::optional<std::filesystem::path> SingleInstanceLock::runtimeFolder() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        const std::filesystem::path p{xdg};
        if (p.is_absolute() && isPrivateFolder(p)) return p;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path base = (tmp && *tmp && std::filesystem::path{tmp}.is_absolute())
                                           ? std::filesystem::path{tmp}
                                           : std::filesystem::path{"/tmp"};
    const std::filesystem::path own = base / ("diskharbor-" + std::to_string(::getuid()));
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!isPrivateFolder(own)) return std::nullopt;
    return own;
}

std::string SingleInstanceLock::lockFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 5);
    for (const char c : name) out.push_back(c == '/' || c == '\\' || c == '\0' ? '_' : c);
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out + ".lock";
}

SingleInstanceLock SingleInstanceLock::acquire(std::string_view name) {
    const auto folder = runtimeFolder();
    if (!folder) return SingleInstanceLock{State::Unavailable, -1, {}};
    return acquire(name, *folder);
}

SingleInstanceLock SingleInstanceLock::acquire(std::string_view name,
                                               const std::filesystem::path& folder) {
    std::filesystem::path path = folder / lockFileName(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return SingleInstanceLock{State::Unavailable, -1, std::move(path)};
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return SingleInstanceLock{State::Acquired, fd, std::move(path)};
    const int error = errno;
    ::close(fd);
    return SingleInstanceLock{error == EWOULDBLOCK ? State::AlreadyRunning : State::Unavailable, -1,
                              std::move(path)};
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : state_{other.state_}, fd_{std::exchange(other.fd_, -1)}, path_{std::move(other.path_)} {}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        state_ = other.state_;
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

// The file stays: removing a lock file that another process may be opening at that moment
// would let two processes lock two different files of the same name.
SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace dh::platform
