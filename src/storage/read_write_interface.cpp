// readWriteInterface: the base versions of read and seek, and the readers' message box.
#include "storage/read_write_interface.h"

namespace dh::storage {

bool readWriteInterface::read(void*, std::uint32_t) { return true; }

bool readWriteInterface::seek(std::int64_t, std::uint32_t) { return true; }

void readWriteInterface::showInformation(std::string text) const {
    messages_.show(platform::titledMessage(std::move(text), platform::MessageIcon::Information));
}

}  // namespace dh::storage
