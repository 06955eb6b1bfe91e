// DesktopFileIcons: MIME type of a name to a theme icon, with the style's icons as fallback.
#include "controls/ui/desktop_file_icons.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStyle>

namespace dh::controls::ui {

namespace {

// A file of unknown type: the icon of the default type (application/octet-stream), which
// themes draw apart from the plain-text one.
const QString kGenericName = QStringLiteral("application-x-generic");
const QString kGenericFallbackName = QStringLiteral("text-x-generic");
const QString kFolderName = QStringLiteral("folder");

// Without a desktop session (no platform theme) Qt knows no icon theme and looks nowhere but
// in its resources; the icons installed for the desktop are then taken from the usual
// folders, in the first of the common themes that is there.
void ensureIconTheme() {
    if (!QIcon::themeName().isEmpty()) return;
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = data + QStringLiteral("/icons");
        if (!paths.contains(icons) && QDir(icons).exists()) paths << icons;
    }
    QIcon::setThemeSearchPaths(paths);
    for (const QString& theme : {QStringLiteral("Adwaita"), QStringLiteral("breeze"), QStringLiteral("hicolor")}) {
        for (const QString& path : paths) {
            if (QFileInfo::exists(path + "/" + theme + "/index.theme")) {
                QIcon::setThemeName(theme);
                return;
            }
        }
    }
}

QIcon styleIcon(QStyle::StandardPixmap which) {
    QStyle* style = QApplication::style();
    return style ? style->standardIcon(which) : QIcon{};
}

}  // namespace

DesktopFileIcons::DesktopFileIcons() {
    ensureIconTheme();
    const QIcon generic =
        QIcon::fromTheme(kGenericName, QIcon::fromTheme(kGenericFallbackName, styleIcon(QStyle::SP_FileIcon)));
    icons_.push_back(generic);
    icons_.push_back(generic);  // the placeholder: never seen once its folder is filled
    icons_.push_back(QIcon::fromTheme(kFolderName, styleIcon(QStyle::SP_DirIcon)));
    byIconName_.emplace(kGenericName, kGenericFileIcon);
    byIconName_.emplace(kFolderName, kFolderIcon);
}

int DesktopFileIcons::GetFileIconIndex(std::u16string_view fileName) const {
    const std::size_t dot = fileName.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 == fileName.size()) return kGenericFileIcon;
    const std::u16string_view tail = fileName.substr(dot + 1);
    const QString extension = QString::fromUtf16(tail.data(), static_cast<qsizetype>(tail.size())).toLower();
    std::lock_guard lock{mutex_};
    if (const auto it = byExtension_.find(extension); it != byExtension_.end()) return it->second;
    const int index = indexOfExtension(extension);
    byExtension_.emplace(extension, index);
    return index;
}

// The type's own icon, else its generic one; types that share an icon share its index.
int DesktopFileIcons::indexOfExtension(const QString& extension) const {
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return kGenericFileIcon;
    QString iconName;
    for (const QString& candidate : {type.iconName(), type.genericIconName()}) {
        if (!candidate.isEmpty() && QIcon::hasThemeIcon(candidate)) {
            iconName = candidate;
            break;
        }
    }
    if (iconName.isEmpty()) return kGenericFileIcon;
    if (const auto it = byIconName_.find(iconName); it != byIconName_.end()) return it->second;
    const int index = static_cast<int>(icons_.size());
    icons_.push_back(QIcon::fromTheme(iconName));
    byIconName_.emplace(iconName, index);
    return index;
}

QIcon DesktopFileIcons::icon(int index) const {
    std::lock_guard lock{mutex_};
    if (index < 0 || index >= static_cast<int>(icons_.size())) return icons_[kGenericFileIcon];
    return icons_[static_cast<std::size_t>(index)];
}

int DesktopFileIcons::iconCount() const {
    std::lock_guard lock{mutex_};
    return static_cast<int>(icons_.size());
}

}  // namespace dh::controls::ui
