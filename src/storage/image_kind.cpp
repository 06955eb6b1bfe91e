// Reader construction by image kind.
#include "storage/image_kind.h"

#include "storage/file_read_seek.h"
#include "storage/vdi/file_read_seek_vdi.h"
#include "storage/vhd/file_read_seek_vhd.h"
#include "storage/vmdk/file_read_seek_vmdk.h"

namespace dh::storage {

// Turns a tool's image name into a kind and a kind into an unopened reader, so callers need only
// the common interface. Names match exactly, case included, and an unknown name gives nullopt.
std::optional<ImageKind> imageKindByName(std::string_view name) {
    for (const auto& row : kImageKinds)
        if (row.name == name) return row.kind;
    return std::nullopt;
}

std::unique_ptr<readWriteInterface> makeReader(ImageKind kind, SharedState& app,
                                               platform::MessageSink& messages) {
    switch (kind) {
    case ImageKind::Raw: return std::make_unique<FileReadSeek>(app, messages);
    case ImageKind::DynamicVhd: return std::make_unique<FileReadSeekVHD>(app, messages);
    case ImageKind::Vdi: return std::make_unique<FileReadSeekVdi>(app, messages);
    case ImageKind::Vmdk: return std::make_unique<FileReadSeekVmdk>(app, messages);
    }
    // Reached only with a value outside the enumerators, since each of the four cases returns.
    return nullptr;
}

}  // namespace dh::storage
