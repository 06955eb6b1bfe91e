// Option parsing and the message sink shared by harbor-probe's verbs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/sha256.h"

#include "probe_commands.h"

namespace dh::probe {

// Answers at once, so a run without a user never waits at a message box. The output goes to stderr
// because stdout carries the verbs' data.
platform::MessageAnswer StderrMessages::show(const platform::Message& message) {
    // The temporary string behind c_str() lives until the end of this whole statement, so the
    // pointer is valid during the call.
    std::fprintf(stderr, "[%s] %s\n",
                 message.caption.empty() ? std::string{platform::kProgramFileName}.c_str()
                                         : message.caption.c_str(),
                 message.text.c_str());
    return platform::MessageAnswer::Ok;
}

// The first word without leading dashes is the image; later ones go to rest with the unknown
// options, and the verbs refuse a rest that is not empty. For "--kind raw a.img b.img" the rest is
// b.img. The views in rest point into the caller's text.
std::optional<CommonOptions> takeCommonOptions(Args args, std::vector<std::string_view>& rest) {
    CommonOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--kind" && i + 1 < args.size()) {
            o.kind = storage::imageKindByName(args[++i]);
            if (!o.kind) return std::nullopt;
        } else if (!args[i].starts_with("--") && o.image.empty()) {
            o.image = std::string{args[i]};
        } else {
            rest.push_back(args[i]);
        }
    }
    if (!o.kind || o.image.empty()) return std::nullopt;
    return o;
}

// The largest stretch of holes a manifest hash runs through: the zeros of a hole cost no
// reads, but hashing them still takes time, and a damaged size can claim terabytes.
constexpr std::uint64_t kMaxHashedHoleBytes = 1ull << 30;

// SHA-256 of a saved file as it lies on the disk now: its data regions are read, its holes
// are hashed as the zeros they read as without reading them. "-" when it cannot be read or
// its holes pass kMaxHashedHoleBytes.
std::string fileSha256(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "-";
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return "-";
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    platform::Sha256 sha;
    // Most saved files are small: the buffer is no larger than the file (a fresh 1 MiB for
    // each of 10,000 small files costs more than their hashing).
    std::vector<std::byte> buffer(static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, 1u << 20)));
    static const std::array<std::byte, 64 * 1024> zeros{};
    std::uint64_t at = 0;
    std::uint64_t holes = 0;
    bool ok = true;
    while (ok && at < size) {
        off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0) data = static_cast<off_t>(errno == ENXIO ? size : at);  // ENXIO: a hole to the end
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0 || static_cast<std::uint64_t>(hole) > size) hole = static_cast<off_t>(size);
        for (std::uint64_t z = static_cast<std::uint64_t>(data) - at; z > 0 && ok;) {
            const std::uint64_t n = std::min<std::uint64_t>(z, zeros.size());
            holes += n;
            if (holes > kMaxHashedHoleBytes) ok = false;
            else sha.update(std::span{zeros.data(), static_cast<std::size_t>(n)});
            z -= n;
        }
        at = static_cast<std::uint64_t>(data);
        while (ok && at < static_cast<std::uint64_t>(hole)) {
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer.size(), static_cast<std::uint64_t>(hole) - at));
            const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
            if (got <= 0) {
                ok = false;
                break;
            }
            sha.update(std::span{buffer.data(), static_cast<std::size_t>(got)});
            at += static_cast<std::uint64_t>(got);
        }
    }
    ::close(fd);
    return ok ? sha.finishHex() : "-";
}

std::unique_ptr<storage::readWriteInterface> openImage(const CommonOptions& options,
                                                       storage::SharedState& app,
                                                       platform::MessageSink& messages) {
    auto reader = storage::makeReader(*options.kind, app, messages);
    if (!reader->open(options.image)) {
        std::fprintf(stderr, "harbor-probe: cannot open %s\n", options.image.c_str());
        return nullptr;
    }
    return reader;
}

}  // namespace dh::probe
