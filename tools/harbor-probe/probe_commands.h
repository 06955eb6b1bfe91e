// The verbs of harbor-probe; each lives in its own file.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/messages.h"
#include "storage/image_kind.h"

namespace dh::probe {

using Args = std::span<const std::string_view>;
using CommandFn = int (*)(Args);

int runDisk(Args args);
int runVolumes(Args args);
int runScan(Args args);
int runSearch(Args args);
int runCarve(Args args);
int runWriteSignatures(Args args);

struct Command {
    std::string_view verb;
    CommandFn run;
};

inline constexpr Command kCommands[] = {
    {"disk", &runDisk},
    {"volumes", &runVolumes},
    {"scan", &runScan},
    {"search", &runSearch},
    {"carve", &runCarve},
    {"write-signatures", &runWriteSignatures},
};

inline constexpr const char* kUsage =
    "usage: harbor-probe disk --kind raw|vhd|vdi|vmdk IMAGE   # the virtual disk to stdout\n"
    "       harbor-probe volumes --kind K [--gpt] [--deep [--start S] [--end E] [--no-skip]] IMAGE\n"
    "       harbor-probe scan --kind K IMAGE (--volume N | --start SECTOR --fs NAME [--size-mb MB])\n"
    "                     [--mode standard|deep|advanced [--max N] [--candidate C] [--spc V] [--heap H]]\n"
    "                     [--only NAME] (--save OUTDIR [--no-hash] | --no-save)  # a manifest line per entry\n"
    "       harbor-probe search --kind K IMAGE (--volume N | --start SECTOR --fs NAME) [--mode M]\n"
    "                     --pattern RE           # the page's name search: path and name per match\n"
    "       harbor-probe carve --kind K IMAGE [--start SECTOR --size-mb MB] [--signatures FILE]\n"
    "                     (--save OUTDIR | --no-save)   # one line per found file: ext, start, size, SHA-256\n"
    "       harbor-probe write-signatures FILE...   # the default signature list into each FILE\n";

// A message sink that prints each box to stderr and answers its first button.
class StderrMessages final : public platform::MessageSink {
public:
    platform::MessageAnswer show(const platform::Message& message) override;
};

// Options shared by the verbs.
struct CommonOptions {
    std::optional<storage::ImageKind> kind;
    std::string image;
};

// Takes --kind K and the image path out of args; the rest is returned for the verb.
std::optional<CommonOptions> takeCommonOptions(Args args, std::vector<std::string_view>& rest);

// The SHA-256 of a saved file in lower-case hex, its holes taken as zeros without reading
// them; "-" when it cannot be read or its holes pass 1 GiB.
std::string fileSha256(const std::filesystem::path& path);

// Opens the image with a new reader of its kind; null, after a line on stderr, when the
// reader refuses it.
std::unique_ptr<storage::readWriteInterface> openImage(const CommonOptions& options,
                                                       storage::SharedState& app,
                                                       platform::MessageSink& messages);

}  // namespace dh::probe
