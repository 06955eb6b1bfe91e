// The kinds of image the readers serve, and the one place that makes a reader for a kind.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "storage/read_write_interface.h"

namespace dh::storage {

enum class ImageKind { Raw, DynamicVhd, Vdi, Vmdk };

struct ImageKindRow {
    std::string_view name;  // as tools name it: "raw", "vhd", "vdi", "vmdk"
    ImageKind kind;
};

// Fixed VHD files are read with the raw reader: their footer lies past the last used sector.
inline constexpr ImageKindRow kImageKinds[] = {
    {"raw", ImageKind::Raw},
    {"vhd", ImageKind::DynamicVhd},
    {"vdi", ImageKind::Vdi},
    {"vmdk", ImageKind::Vmdk},
};

std::optional<ImageKind> imageKindByName(std::string_view name);

// A new, not yet opened reader of that kind.
std::unique_ptr<readWriteInterface> makeReader(ImageKind kind, SharedState& app,
                                               platform::MessageSink& messages);

}  // namespace dh::storage
