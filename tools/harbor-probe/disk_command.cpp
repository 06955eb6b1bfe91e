// harbor-probe disk: writes the virtual disk (totalSectors x 512 bytes) to standard output.
#include <cstdio>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

#include "probe_commands.h"

namespace dh::probe {

// Returns 2 for wrong usage, 1 when opening, reading or writing fails, and 0 once everything is
// written. After a failure, standard output may already hold the chunks before it.
int runDisk(Args args) {
    std::vector<std::string_view> rest;
    const auto options = takeCommonOptions(args, rest);
    if (!options || !rest.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    storage::SharedState app;
    app.initialise();
    StderrMessages messages;
    auto reader = openImage(*options, app, messages);
    if (!reader) return 1;
    // Read after openImage, because the size is known only once the image is open.
    const std::uint64_t total = app.totalSectors * storage::kSectorSize;
    constexpr std::size_t kChunk = 4u << 20;
    // Page-aligned: the kernel copies into a buffer that starts off a page boundary at about
    // half the speed.
    constexpr std::align_val_t kPage{4096};
    // Memory from the aligned new[] has to go back through the aligned delete[], which the default
    // deleter of unique_ptr would not call.
    struct AlignedDelete {
        void operator()(std::byte* p) const { ::operator delete[](p, kPage); }
    };
    std::unique_ptr<std::byte[], AlignedDelete> storage{
        static_cast<std::byte*>(::operator new[](kChunk, kPage))};
    const std::span<std::byte> buffer{storage.get(), kChunk};
    for (std::uint64_t at = 0; at < total;) {
        // The last chunk is cut to what is left: a disk of 10 MiB is read as 4, 4 and 2 MiB.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, total - at));
        if (auto r = reader->readAt(at, {buffer.data(), n}); !r) {
            std::fprintf(stderr, "harbor-probe: read at %llu: %s\n",
                         static_cast<unsigned long long>(at), r.error().what.c_str());
            return 1;
        }
        // write() may take fewer bytes than it was given, for example into a pipe, so the loop
        // goes on from where it stopped.
        for (std::size_t written = 0; written < n;) {
            const ssize_t w = ::write(STDOUT_FILENO, buffer.data() + written, n - written);
            if (w <= 0) return 1;
            written += static_cast<std::size_t>(w);
        }
        at += n;
    }
    return 0;
}

}  // namespace dh::probe
