// ExtensionIconTable: icon indexes by file-name extension.
#include "controls/use_sh_get_file_info.h"

namespace dh::controls {

ExtensionIconTable::ExtensionIconTable()
    : ExtensionIconTable{{{u"txt", 70}, {u"jpg", 71}, {u"exe", 72}, {u"zip", 73}, {u"pdf", 74}, {u"doc", 75}}} {}

// Keys are taken as given; only the file name is folded to lower case, so an upper-case key would
// never match.
ExtensionIconTable::ExtensionIconTable(std::map<std::u16string, int> byExtension, int folderIcon,
                                       int genericIcon)
    : byExtension_{byExtension.begin(), byExtension.end()}, folderIcon_{folderIcon}, genericIcon_{genericIcon} {}

int ExtensionIconTable::GetFileIconIndex(std::u16string_view fileName) const {
    // The last dot counts: "a.tar.ZIP" is looked up as "zip" and gives 73 in the default table.
    // "name." yields an empty extension, generic unless the table has an empty key.
    const std::size_t dot = fileName.rfind(u'.');
    if (dot == std::u16string_view::npos) return genericIcon_;
    std::u16string extension{fileName.substr(dot + 1)};
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    const auto it = byExtension_.find(extension);
    return it == byExtension_.end() ? genericIcon_ : it->second;
}

}  // namespace dh::controls
