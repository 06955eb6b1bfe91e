// SharedState: construction, start-up values and reader replacement.
#include "storage/shared_state.h"

#include "storage/read_write_interface.h"

namespace dh::storage {

// Defines the special members where readWriteInterface is complete, since unique_ptr needs the
// full type to delete the reader.
SharedState::SharedState() = default;
SharedState::~SharedState() = default;

void SharedState::initialise() {
    DriveFormattedMode = 0;
    totalSectors = 0;
    searchPattern.clear();
    treeRootText = u"ROOT";
}

void SharedState::replaceReader(std::unique_ptr<readWriteInterface> reader) {
    // Move assignment alone would delete the old reader only after storing the new one.
    currentReader.reset();
    currentReader = std::move(reader);
}

}  // namespace dh::storage
