// CUseShGetFileInfo: the icon seam. It gives the tree and the file list the index of the icon
// for a folder and for a file name; the desktop-theme implementation lives with the GUI.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace dh::controls {

// Indexes are into the view's icon list. Lookups go by the name's form only: the file need
// not exist. Callers query on the thread that changes the tree (the user-interface thread;
// the parser frame looks icons up inside its dispatched insertions), so an implementation
// needs no lock of its own as long as it is const-safe there.
class CUseShGetFileInfo {
public:
    virtual ~CUseShGetFileInfo() = default;
    // The icon of a folder.
    virtual int GetFolderIconIndex() const = 0;
    // The icon of a normal file of this name, chosen by its extension.
    virtual int GetFileIconIndex(std::u16string_view fileName) const = 0;
};

// Icons by extension from a fixed table; for tests and tools, and the fallback of the
// parser frame when no icon provider is handed over.
class ExtensionIconTable final : public CUseShGetFileInfo {
public:
    static constexpr int kGenericFileIcon = 0;  // also what a failed lookup gives
    static constexpr int kFolderIcon = 3;

    // A few common extensions with their own index (".txt" 70, ".jpg" 71, ".exe" 72, ".zip" 73,
    // ".pdf" 74, ".doc" 75).
    ExtensionIconTable();
    // The given table; keys are lower-case extensions without the dot ("txt").
    explicit ExtensionIconTable(std::map<std::u16string, int> byExtension,
                                int folderIcon = kFolderIcon, int genericIcon = kGenericFileIcon);

    int GetFolderIconIndex() const override { return folderIcon_; }
    // The extension is what follows the last '.', compared without regard to ASCII case; a
    // name without one, or with an unknown one, gets the generic file icon.
    int GetFileIconIndex(std::u16string_view fileName) const override;

private:
    std::map<std::u16string, int, std::less<>> byExtension_;
    int folderIcon_;
    int genericIcon_;
};

}  // namespace dh::controls
