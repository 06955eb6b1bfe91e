// TempFolder: mkdtemp on create, recursive removal on destruction.
#include "platform/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace dh::platform {

// Makes a uniquely named folder and ties its life to one object: create fills in the path, moves
// hand it over, and remove deletes the tree when its owner is destroyed or overwritten.
Result<TempFolder> TempFolder::create(std::string_view prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base && *base) ? base : "/tmp";
    pattern += "/";
    pattern += prefix;
    pattern += "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)  // mkdtemp creates it with mode 0700
        return Error::io("temporary folder " + pattern + ": " + std::strerror(errno));
    return TempFolder{std::filesystem::path{buf.data()}};
}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        // A moved-from path has no promised value; left non-empty, it would make other's
        // destructor delete the folder now owned here.
        other.path_.clear();
    }
    return *this;
}

TempFolder::~TempFolder() { remove(); }

void TempFolder::remove() noexcept {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}

}  // namespace dh::platform
