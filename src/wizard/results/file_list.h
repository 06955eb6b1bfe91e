// FileList: the rows of the results page's file list (columns "File(s) List" to
// "Attribute"), each with its row data and check box. The Qt list draws it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dh::wizard::results {

inline constexpr std::size_t kFileListColumns = 6;

struct FileListEntry {
    // "File(s) List", "Creation Time", "Access Time", "Modification Time", "Size",
    // "Attribute"; UTF-8.
    std::array<std::string, kFileListColumns> columns;
    // A tree item for rows filled from the tree; a record key for search rows.
    std::uint64_t data = 0;
    bool checked = false;

    bool operator==(const FileListEntry&) const = default;
};

class FileListListener {
public:
    virtual ~FileListListener() = default;
    virtual void listReset() {}
    // Rows [first, first + count) were appended.
    virtual void rowsAppended(std::size_t /*first*/, std::size_t /*count*/) {}
    virtual void rowChanged(std::size_t /*row*/) {}
};

// Belongs to the user-interface thread; workers append through the dispatcher.
class FileList {
public:
    void setListener(FileListListener* listener) { listener_ = listener; }

    void clear();
    // Appends rows numbered on from the last one, without gaps.
    void append(FileListEntry row);
    void append(std::vector<FileListEntry> rows);
    void setChecked(std::size_t row, bool checked);

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const FileListEntry& row(std::size_t index) const { return rows_.at(index); }
    const std::vector<FileListEntry>& rows() const { return rows_; }

private:
    std::vector<FileListEntry> rows_;
    FileListListener* listener_ = nullptr;
};

}  // namespace dh::wizard::results
