// Helpers for the fuzz targets: the input as a file the readers can open by path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dh::fuzz {

// A promise of the code under test: a broken one ends the run as a finding.
inline void check(bool condition) {
    if (!condition) __builtin_trap();
}

// An anonymous in-memory file holding the input; path() opens it. Closed on destruction.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size, const char* suffix = "");
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // A path that opens the input; ends in `suffix` through a symlink when one was given,
    // so readers that test the name's ending accept it.
    const std::string& path() const { return path_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string path_;
    std::string link_;
};

}  // namespace dh::fuzz
