// harbor-probe carve: carves a volume (or the whole image) with the default signature list or
// a given one, saves every found file with the carving page's save code, and prints one
// tab-separated line per found file: extension, start byte in the image, size, SHA-256 of
// the saved file (or "-" when it could not be saved, or with --no-save, which lists only).
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "carving/carved_save.h"
#include "carving/default_signatures.h"
#include "carving/my_jpg.h"
#include "carving/signature_record.h"
#include "filesystems/common/name_text.h"
#include "platform/sha256.h"
#include "probe_commands.h"

namespace dh::probe {
namespace {

struct CarveOptions {
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> sizeMb;
    std::string signatures;
    std::string save;
    bool noSave = false;  // list the found files only
};

std::optional<CarveOptions> takeCarveOptions(Args args, std::vector<std::string_view>& rest) {
    CarveOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--no-save") {
            o.noSave = true;
            continue;
        }
        const bool numeric = a == "--start" || a == "--size-mb";
        if (!numeric && a != "--signatures" && a != "--save") {
            rest.push_back(a);
            if (a == "--kind" && i + 1 < args.size()) rest.push_back(args[++i]);
            continue;
        }
        if (i + 1 >= args.size()) return std::nullopt;
        const std::string_view value = args[++i];
        if (numeric) {
            std::int64_t n = 0;
            const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc{} || p != value.data() + value.size() || n < 0) return std::nullopt;
            (a == "--start" ? o.start : o.sizeMb) = n;
        } else {
            (a == "--signatures" ? o.signatures : o.save) = std::string{value};
        }
    }
    if (o.save.empty() == !o.noSave) return std::nullopt;
    return o;
}

}  // namespace

int runCarve(Args args) {
    std::vector<std::string_view> afterVerb;
    const auto options = takeCarveOptions(args, afterVerb);
    std::vector<std::string_view> rest;
    const auto common = options ? takeCommonOptions(afterVerb, rest) : std::nullopt;
    if (!options || !common || !rest.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    platform::Bytes listBytes;
    carving::SignatureListKind kind = carving::SignatureListKind::Default;
    if (options->signatures.empty()) {
        listBytes = carving::defaultSignatureList();
    } else {
        auto file = carving::readSignatureListFile(options->signatures);
        if (!file) {
            std::fprintf(stderr, "harbor-probe: %s\n", file.error().what.c_str());
            return 1;
        }
        listBytes = std::move(*file);
        kind = carving::SignatureListKind::User;
    }
    const auto records = carving::readSignatureList(listBytes, kind);
    if (!records) {
        std::fprintf(stderr, "harbor-probe: %s\n", records.error().what.c_str());
        return 1;
    }

    storage::SharedState app;
    app.initialise();
    StderrMessages messages;
    auto reader = openImage(*common, app, messages);
    if (!reader) return 1;

    const std::int64_t start = options->start.value_or(0);
    std::int64_t mib = 0;
    if (options->sizeMb) {
        mib = *options->sizeMb;
    } else {
        const auto sectors = static_cast<std::int64_t>(app.totalSectors);
        mib = sectors > start ? (sectors - start) * 512 / (1 << 20) : 0;
    }

    controls::CXHtmlTree tree;
    tree.Initialize(true, false);
    tree.setSmartCheck(true);
    platform::NullProgress progress;
    carving::myJpg engine{app};
    for (const auto& record : *records) engine.addRecord(record);
    engine.reader = reader.get();
    engine.treeControl = &tree;
    engine.progressWindow = &progress;
    engine.volumeEntry.startSector = start;
    engine.volumeEntry.sizeText = std::to_string(mib);
    engine.byteCount = static_cast<std::uint64_t>(mib) << 20;
    if (!engine.CarveImage(options->save)) {
        std::fputs("harbor-probe: the carve could not start\n", stderr);
        return 1;
    }

    // Every found file, as the page saves its checked items.
    if (tree.rootItem() != controls::kNoItem) tree.SetCheck(tree.rootItem(), true);
    const auto items = carving::checkedCarvedItems(tree, engine.carvedFiles());
    const auto line = [&](const carving::CarvedItem& item, const std::string& sha) {
        std::printf("%s\t%llu\t%llu\t%s\n",
                    filesystems::common::utf16ToUtf8(engine.types()[item.file.typeNumber].extension).c_str(),
                    static_cast<unsigned long long>(item.file.startOffset),
                    static_cast<unsigned long long>(item.file.size), sha.c_str());
    };
    if (options->noSave) {
        for (const auto& item : items) line(item, "-");
        return 0;
    }
    const auto report = carving::saveCarvedItems(
        *reader, items, options->save, nullptr,
        [&](std::size_t, const carving::CarvedItem& item, const platform::Result<std::filesystem::path>& outcome) {
            line(item, outcome ? fileSha256(*outcome) : "-");
        });
    return report.failed == 0 ? 0 : 1;
}

}  // namespace dh::probe

namespace dh::probe {

// harbor-probe write-signatures FILE...: writes the default signature list into each FILE
// (the build puts "FileSetting.txt" next to the programs this way).
int runWriteSignatures(Args args) {
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const platform::Bytes list = carving::defaultSignatureList();
    for (const std::string_view target : args) {
        std::ofstream out{std::string{target}, std::ios::binary | std::ios::trunc};
        out.write(reinterpret_cast<const char*>(list.data()), static_cast<std::streamsize>(list.size()));
        if (!out) {
            std::fprintf(stderr, "harbor-probe: cannot write %s\n", std::string{target}.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace dh::probe
