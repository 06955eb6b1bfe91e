// SingleInstanceLock: one running program per user. The lock is an advisory lock on a file in
// the user's runtime folder, held for the life of the process; the system drops it when the
// process ends, however it ends, so a crashed instance never blocks the next one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dh::platform {

class SingleInstanceLock {
public:
    enum class State {
        Acquired,        // this process is the one instance
        AlreadyRunning,  // another process holds the lock
        Unavailable,     // no lock could be taken for another reason; the program runs anyway
    };

    // Takes the lock named `name` in `folder`.
    static SingleInstanceLock acquire(std::string_view name, const std::filesystem::path& folder);
    // The same in runtimeFolder(); Unavailable when there is none.
    static SingleInstanceLock acquire(std::string_view name);

    // The user's runtime folder: XDG_RUNTIME_DIR when it names an absolute folder, else a
    // folder of the user's own below the temporary folder, made private (0700) when missing.
    // nullopt when neither is usable (for instance a folder of that name owned by another user).
    static std::optional<std::filesystem::path> runtimeFolder();

    // The lock file's name for a lock name: characters that do not belong in a file name
    // (path separators, the backslash of a namespace prefix) become '_', and ".lock" follows.
    static std::string lockFileName(std::string_view name);

    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    ~SingleInstanceLock();

    State state() const { return state_; }
    const std::filesystem::path& path() const { return path_; }

private:
    SingleInstanceLock(State state, int fd, std::filesystem::path path)
        : state_{state}, fd_{fd}, path_{std::move(path)} {}

    State state_ = State::Unavailable;
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace dh::platform
