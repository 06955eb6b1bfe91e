// FileList: rows, checks and change notices.
#include "wizard/results/file_list.h"

namespace dh::wizard::results {

// Keeps the rows of a list and tells one optional listener about each change after the rows have
// been altered, so a callback that reads the list back already sees the new state.
void FileList::clear() {
    rows_.clear();
    if (listener_) listener_->listReset();
}

void FileList::append(FileListEntry row) {
    rows_.push_back(std::move(row));
    if (listener_) listener_->rowsAppended(rows_.size() - 1, 1);
}

void FileList::append(std::vector<FileListEntry> rows) {
    if (rows.empty()) return;
    // With 3 rows present and 2 passed in, first is 3 and the notice is rowsAppended(3, 2).
    const std::size_t first = rows_.size();
    rows_.reserve(first + rows.size());
    for (auto& r : rows) rows_.push_back(std::move(r));
    if (listener_) listener_->rowsAppended(first, rows_.size() - first);
}

void FileList::setChecked(std::size_t row, bool checked) {
    // A row past the end or an unchanged check sends no notice.
    if (row >= rows_.size() || rows_[row].checked == checked) return;
    rows_[row].checked = checked;
    if (listener_) listener_->rowChanged(row);
}

}  // namespace dh::wizard::results
