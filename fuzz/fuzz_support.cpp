// MemoryFile: memfd_create, and a symlink when a name ending is wanted.
#include "fuzz_support.h"

#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

namespace dh::fuzz {

// Copies the input into an anonymous memory file and names it through the process's descriptor
// table, so the path works only while the descriptor stays open. With a suffix, a symlink carrying
// it takes the path's place.
MemoryFile::MemoryFile(const std::uint8_t* data, std::size_t size, const char* suffix) {
    fd_ = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd_ < 0) return;
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    if (suffix && *suffix) {
        static int counter = 0;
        // The process id and counter keep names apart between parallel processes and successive
        // files.
        link_ = "/tmp/dh-fuzz-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + suffix;
        ::unlink(link_.c_str());
        if (::symlink(path_.c_str(), link_.c_str()) == 0) path_ = link_;
    }
}

MemoryFile::~MemoryFile() {
    if (!link_.empty()) ::unlink(link_.c_str());
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace dh::fuzz
