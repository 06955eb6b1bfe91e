// Fuzz target for the carving engine: the first bytes choose a signature list (the input's own
// records, or the default list), the volume's start sector and how far the scan reaches (up
// to twice the image); the rest is the image. Every found file must lie inside the scanned
// range, and the tree must hold one item per found file below its type nodes.

#include "carving/default_signatures.h"
#include "carving/my_jpg.h"
#include "fuzz_support.h"
#include "platform/messages.h"
#include "platform/seams.h"
#include "storage/image_kind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dh;
    if (size < 4) return 0;
    const std::size_t listBytes = std::min<std::size_t>(size - 4, std::size_t{data[0]} * 177 / 16);
    const std::uint8_t startSector = data[1];
    const std::uint8_t reach = data[2];  // the scan's length in 1/128ths of twice the image
    const bool ownList = (data[3] & 1) != 0;
    const std::uint8_t* image = data + 4 + listBytes;
    const std::size_t imageSize = size - 4 - listBytes;

    fuzz::MemoryFile file{image, imageSize};
    if (!file.ok()) return 0;
    storage::SharedState app;
    app.initialise();
    platform::RecordingMessageSink messages;
    auto reader = storage::makeReader(storage::ImageKind::Raw, app, messages);
    if (!reader->open(file.path())) return 0;

    carving::myJpg engine{app};
    const platform::Bytes defaults = carving::defaultSignatureList();
    const auto own = carving::readSignatureList(std::as_bytes(std::span{data + 4, listBytes}),
                                                carving::SignatureListKind::User);
    const auto records = ownList && own ? own : carving::readSignatureList(defaults, carving::SignatureListKind::Default);
    fuzz::check(bool(records));
    for (const auto& r : *records) engine.addRecord(r);

    controls::CXHtmlTree tree;
    tree.Initialize(true, false);
    tree.setSmartCheck(true);
    platform::RecordingProgress progress;
    engine.reader = reader.get();
    engine.treeControl = &tree;
    engine.progressWindow = &progress;
    engine.messages = &messages;
    engine.volumeEntry.startSector = startSector;
    const std::uint64_t byteCount = std::uint64_t{imageSize} * 2 * reach / 128;
    engine.byteCount = byteCount;
    fuzz::check(engine.CarveImage(""));

    const std::uint64_t first = std::uint64_t{startSector} * 512;
    std::size_t items = 0;
    for (const auto node : tree.children(tree.rootItem())) items += tree.children(node).size();
    fuzz::check(items == engine.carvedFiles().size());
    for (const carving::CarvedFile& f : engine.carvedFiles()) {
        fuzz::check(f.size > 0 && f.startOffset >= first && f.startOffset - first < byteCount);
        fuzz::check(f.size <= byteCount - (f.startOffset - first));
        fuzz::check(f.typeNumber < engine.typeCount());
    }
    return 0;
}
