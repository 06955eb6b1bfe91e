// FileListRow: the four texts a parser formats for one row of the results page's file list.
#pragma once

#include <string>

namespace dh::controls {

// The name (column 0) and the size text (column 4) are not part of the row. The texts are
// what the parsers' formatters make (times and attribute or permission letters: ASCII), as
// UTF-8.
struct FileListRow {
    std::string creationTimeText;      // column 1 "Creation Time"
    std::string accessTimeText;        // column 2 "Access Time"
    std::string modificationTimeText;  // column 3 "Modification Time"
    std::string attributeText;         // column 5 "Attribute"

    bool operator==(const FileListRow&) const = default;
};

}  // namespace dh::controls
