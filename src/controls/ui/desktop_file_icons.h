// DesktopFileIcons: the icon seam over the desktop's icon theme. Index 0 is the generic file
// icon, index 1 the tree's placeholder item, index 2 the folder icon; a file's icon is found by
// its name's MIME type (by the name alone: the file need not exist) and gets the next free
// index the first time it is asked. Each extension is looked up once.
#pragma once

#include <QIcon>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "controls/use_sh_get_file_info.h"

namespace dh::controls::ui {

class DesktopFileIcons final : public controls::CUseShGetFileInfo {
public:
    static constexpr int kGenericFileIcon = 0;
    // The results tree's placeholder item carries index 1, so folders must not.
    static constexpr int kPlaceholderIcon = 1;
    static constexpr int kFolderIcon = 2;

    DesktopFileIcons();

    int GetFolderIconIndex() const override { return kFolderIcon; }
    // A name without an extension (nothing after its last '.') gets the generic icon.
    int GetFileIconIndex(std::u16string_view fileName) const override;

    // The small-icon list the tree and the file list draw from; an index out of range gives
    // the generic file icon.
    QIcon icon(int index) const;
    // The list as an icon source for CXHtmlTreeView::setIconSource; valid while this lives.
    std::function<QIcon(int)> GetSystemImageList() const {
        return [this](int index) { return icon(index); };
    }
    int iconCount() const;

private:
    int indexOfExtension(const QString& extension) const;

    mutable std::mutex mutex_;
    mutable std::vector<QIcon> icons_;
    mutable std::map<QString, int> byIconName_;
    mutable std::map<QString, int> byExtension_;  // lower-case extension to icon index
};

}  // namespace dh::controls::ui
