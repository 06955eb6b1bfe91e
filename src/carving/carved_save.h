// Saving carved files: the checked file items of the carving tree, each written with the
// bytes of its found file (read through the image reader) into one host folder, named by the
// item's text, through the shared saved-file code.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "carving/my_jpg.h"
#include "controls/xhtml_tree.h"
#include "platform/result.h"
#include "platform/seams.h"
#include "storage/read_write_interface.h"
#include "wizard/results/folder_save.h"

namespace dh::carving {

// One file to save: the item's text and its found file.
struct CarvedItem {
    std::u16string name;
    CarvedFile file;
};

// The checked file items below the tree's root, in tree order: the items under the type
// nodes whose key indexes `files`. Items of other keys are passed over.
std::vector<CarvedItem> checkedCarvedItems(const controls::CXHtmlTree& tree, const std::vector<CarvedFile>& files);

// Writes found files into one folder. Every name becomes one safe name component inside the
// folder; a name this saver already wrote gets " (2)", " (3)", ... before its extension (the
// shared save session's rule), so one save never overwrites what it wrote.
class CarvedFileSaver {
public:
    CarvedFileSaver(const storage::readWriteInterface& reader, std::filesystem::path folder);

    // The file's bytes from its start for its size; a read or write failure removes the
    // partial file and is returned. Stopped when `stop` is set between two pieces.
    platform::Result<std::filesystem::path> save(const CarvedItem& item, const std::atomic<bool>* stop = nullptr);
    // The names used and the files that could not be written.
    const wizard::results::SaveSession& session() const { return session_; }

private:
    const storage::readWriteInterface& reader_;
    std::filesystem::path folder_;
    wizard::results::SaveSession session_;
};

// What a save of many items tells: after each item, its position (from 1) and the outcome.
struct CarvedSaveReport {
    std::size_t saved = 0;
    std::size_t failed = 0;
    bool stopped = false;
    std::string endText;  // "work done", with the count of files not written when there are any
};
using CarvedItemDone = std::function<void(std::size_t position, const CarvedItem& item,
                                          const platform::Result<std::filesystem::path>& outcome)>;

// Saves the items in order into `folder` (made when missing); `stop` is tested before each
// item and between the pieces of one.
CarvedSaveReport saveCarvedItems(const storage::readWriteInterface& reader, const std::vector<CarvedItem>& items,
                                 const std::filesystem::path& folder, const std::atomic<bool>* stop,
                                 const CarvedItemDone& done);

}  // namespace dh::carving
