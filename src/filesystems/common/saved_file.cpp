// Safe names for saved files, and the saved file itself.
#include "filesystems/common/saved_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "filesystems/common/name_text.h"

namespace dh::filesystems::common {
namespace {

// A kept extension may be this long, its dot included; a longer tail is part of the name.
constexpr std::size_t kMaxKeptExtensionBytes = 16;

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The part of `text` that fits in `limit` bytes without splitting a character.
std::string_view cutAtCharacter(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    while (cut > 0 && isUtf8Continuation(text[cut])) --cut;
    return text.substr(0, cut);
}

// The rule of safeFileName on text that is already valid UTF-8.
std::string safeComponent(std::string name) {
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    if (name.empty() || name == ".") return "_";
    if (name == "..") return "__";
    if (name.size() <= kMaxHostNameBytes) return name;

    std::string_view whole{name};
    std::string_view extension;
    const std::size_t dot = whole.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && whole.size() - dot <= kMaxKeptExtensionBytes)
        extension = whole.substr(dot);
    const std::string_view stem = whole.substr(0, whole.size() - extension.size());
    std::string out{cutAtCharacter(stem, kMaxHostNameBytes - extension.size())};
    out += extension;
    return out;
}

platform::Error ioError(const std::string& what, const std::filesystem::path& path, int error) {
    return platform::Error::io(what + " " + path.string() + ": " + std::strerror(error));
}

}  // namespace

std::string safeFileName(std::u16string_view nameFromDisk) {
    return safeComponent(utf16ToUtf8(nameFromDisk));
}

std::string safeFileName(std::string_view nameFromDisk) {
    // The round trip replaces every byte that is not valid UTF-8.
    return safeComponent(utf16ToUtf8(utf8ToUtf16(nameFromDisk)));
}

std::string numberedVariant(std::string_view safeName, unsigned n, bool isFolder) {
    std::string_view extension;
    const std::size_t dot = safeName.rfind('.');
    if (!isFolder && dot != std::string_view::npos && dot > 0 &&
        safeName.size() - dot <= kMaxKeptExtensionBytes)
        extension = safeName.substr(dot);
    const std::string number = " (" + std::to_string(n) + ")";
    const std::string_view stem = safeName.substr(0, safeName.size() - extension.size());
    std::string out{cutAtCharacter(stem, kMaxHostNameBytes - number.size() - extension.size())};
    out += number;
    out += extension;
    return out;
}

std::filesystem::path safeChildPath(const std::filesystem::path& folder,
                                    std::u16string_view nameFromDisk) {
    return folder / safeFileName(nameFromDisk);
}

std::filesystem::path safeChildPath(const std::filesystem::path& folder,
                                    std::string_view nameFromDisk) {
    return folder / safeFileName(nameFromDisk);
}

// --- SavedFile ----------------------------------------------------------------------------

platform::Result<SavedFile> SavedFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return ioError("create", path, errno);
    return SavedFile{fd, path};
}

SavedFile::SavedFile(SavedFile&& other) noexcept
    : fd_{std::exchange(other.fd_, -1)},
      path_{std::move(other.path_)},
      bytesWritten_{std::exchange(other.bytesWritten_, 0)},
      behind_{std::move(other.behind_)},
      holeAtEnd_{std::exchange(other.holeAtEnd_, false)},
      writeError_{std::exchange(other.writeError_, std::nullopt)} {}

SavedFile& SavedFile::operator=(SavedFile&& other) noexcept {
    if (this != &other) {
        (void)close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        bytesWritten_ = std::exchange(other.bytesWritten_, 0);
        behind_ = std::move(other.behind_);
        holeAtEnd_ = std::exchange(other.holeAtEnd_, false);
        writeError_ = std::exchange(other.writeError_, std::nullopt);
    }
    return *this;
}

SavedFile::~SavedFile() { (void)close(); }

platform::Result<void> SavedFile::write(platform::ByteView bytes) {
    if (fd_ < 0) return platform::Error::io("write " + path_.string() + ": file is closed");
    if (writeError_) return *writeError_;
    if (!behind_ && bytesWritten_ + bytes.size() > kWriteBehindFrom) behind_ = std::make_unique<WriteBehind>(fd_);
    if (behind_) {
        if (const int error = behind_->error(); error != 0) {
            writeError_ = ioError("write", path_, error);
            return *writeError_;
        }
        behind_->write(bytesWritten_, bytes);
        bytesWritten_ += bytes.size();
        if (!bytes.empty()) holeAtEnd_ = false;
        return {};
    }
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            writeError_ = ioError("write", path_, errno);
            return *writeError_;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
        bytesWritten_ += static_cast<std::uint64_t>(n);
    }
    if (!bytes.empty()) holeAtEnd_ = false;
    return {};
}

platform::Result<void> SavedFile::writeZeros(std::uint64_t count) {
    if (fd_ < 0) return platform::Error::io("write " + path_.string() + ": file is closed");
    if (count == 0) return {};
    // A run of zeros becomes a hole: the file reads the same and takes no space for it. The
    // length is fixed when the file is closed, in case the hole is the last thing written.
    if (count > static_cast<std::uint64_t>(INT64_MAX) - bytesWritten_) {
        writeError_ = platform::Error::io("write " + path_.string() + ": file too long");
        return *writeError_;
    }
    // The writer thread writes at explicit offsets: the hole is the gap it leaves.
    if (!behind_ && ::lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0) {
        writeError_ = ioError("seek in", path_, errno);
        return *writeError_;
    }
    bytesWritten_ += count;
    holeAtEnd_ = true;
    return {};
}

namespace {

int fixLength(int fd, bool holeAtEnd, std::uint64_t length) {
    if (holeAtEnd && ::ftruncate(fd, static_cast<off_t>(length)) != 0) return errno;
    return 0;
}

}  // namespace

void SavedFile::endWriteBehind() {
    if (!behind_) return;
    const int error = behind_->drain();
    behind_.reset();
    if (error != 0 && !writeError_) writeError_ = ioError("write", path_, error);
}

platform::Result<void> SavedFile::close() {
    if (fd_ < 0) return {};
    endWriteBehind();
    int error = fixLength(fd_, holeAtEnd_, bytesWritten_);
    holeAtEnd_ = false;
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (writeError_) return *std::exchange(writeError_, std::nullopt);
    if (error != 0) return ioError("close", path_, error);
    return {};
}

platform::Result<platform::TimesApplied> SavedFile::finish(const platform::SavedTimes& times) {
    if (fd_ < 0) return platform::Error::io("finish " + path_.string() + ": file is closed");
    endWriteBehind();
    // The length first: a truncate would move the modification time again.
    if (const int error = fixLength(fd_, holeAtEnd_, bytesWritten_); error != 0 && !writeError_)
        writeError_ = ioError("close", path_, error);
    holeAtEnd_ = false;
    auto applied = platform::applySavedTimes(fd_, path_, times);
    const platform::Result<void> closed = close();
    if (!closed) return closed.error();
    return applied;
}

}  // namespace dh::filesystems::common
