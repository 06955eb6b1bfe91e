// Option parsing and the message sink shared by harbor-probe's verbs.
#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/sha256.h"

#include "probe_commands.h"

namespace dh::probe {

platform::MessageAnswer StderrMessages::show(const platform::Message& message) {
    std::fprintf(stderr, "[%s] %s\n",
                 message.caption.empty() ? std::string{platform::kProgramFileName}.c_str()
                                         : message.caption.c_str(),
                 message.text.c_str());
    return platform::MessageAnswer::Ok;
}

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

std::string fileSha256(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    if (!in) return "-";
    platform::Sha256 sha;
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        sha.update(std::as_bytes(std::span{buffer.data(), static_cast<std::size_t>(in.gcount())}));
    }
    return sha.finishHex();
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
