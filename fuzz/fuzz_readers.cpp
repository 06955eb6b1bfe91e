// Fuzz target for one image reader (DH_FUZZ_KIND): open arbitrary bytes, then seek and read
// where the input's last bytes say, by both interfaces; wherever readAt gives bytes, seek and
// read of the same sectors must give the same bytes.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/messages.h"
#include "storage/image_kind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dh;
    // The last 32 bytes steer the reads; the whole input is the image.
    std::uint8_t steer[32] = {};
    std::memcpy(steer, data + (size > 32 ? size - 32 : 0), size > 32 ? 32 : size);

    fuzz::MemoryFile file{data, size, ".vhd"};
    if (!file.ok()) return 0;
    storage::SharedState app;
    app.initialise();
    platform::RecordingMessageSink messages;
    auto reader = storage::makeReader(DH_FUZZ_KIND, app, messages);
    if (!reader->open(file.path())) return 0;

    std::vector<std::byte> buffer(1 << 20);
    std::vector<std::byte> walked(1 << 20);
    for (int i = 0; i < 4; ++i) {
        std::uint64_t at = 0;
        std::memcpy(&at, steer + i * 8, sizeof at);
        const std::uint32_t count = static_cast<std::uint32_t>((at >> 40) % (buffer.size() + 1));
        const std::uint64_t position = (at & 0xFFFFFFFFFFULL) % (app.totalSectors * 512 + 2 * 1048576 + 1);
        reader->baseOffset = static_cast<std::int64_t>(i) * 512;
        if (reader->seek(static_cast<std::int64_t>(position), storage::kSeekBegin))
            (void)reader->read(buffer.data(), count);
        (void)reader->read(buffer.data(), count % 4096);
        (void)reader->readAt(position, {buffer.data(), count});

        // The two interfaces agree on whole sectors from offset 0.
        reader->baseOffset = 0;
        const std::uint64_t sector = position / 512 * 512;
        const std::uint32_t sectors = count / 512 * 512;
        if (sectors == 0 || !reader->readAt(sector, {buffer.data(), sectors})) continue;
        if (!reader->seek(static_cast<std::int64_t>(sector), storage::kSeekBegin) ||
            !reader->read(walked.data(), sectors) || std::memcmp(buffer.data(), walked.data(), sectors) != 0)
            __builtin_trap();
    }
    return 0;
}
