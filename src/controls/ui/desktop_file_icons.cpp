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

const QString kGenericName = QStringLiteral("text-x-generic");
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
    icons_.push_back(QIcon::fromTheme(kGenericName, styleIcon(QStyle::SP_FileIcon)));
    icons_.push_back(QIcon::fromTheme(kFolderName, styleIcon(QStyle::SP_DirIcon)));
    byIconName_.emplace(kGenericName, kGenericFileIcon);
    byIconName_.emplace(kFolderName, kFolderIcon);
}

int DesktopFileIcons::GetFileIconIndex(std::u16string_view fileName) const {
    const QString name = QString::fromUtf16(fileName.data(), static_cast<qsizetype>(fileName.size()));
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return kGenericFileIcon;

    // The type's own icon, else its generic one; types that share an icon share its index.
    QString iconName;
    for (const QString& candidate : {type.iconName(), type.genericIconName()}) {
        if (!candidate.isEmpty() && QIcon::hasThemeIcon(candidate)) {
            iconName = candidate;
            break;
        }
    }
    if (iconName.isEmpty()) return kGenericFileIcon;

    std::lock_guard lock{mutex_};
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
