// The desktop's way of opening a chosen build.
#include "build_starter.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace harborlaunch {

void DesktopBuildStarter::open(const QString& filePath) {
    if (QFileInfo(filePath).isExecutable()) {
        QProcess::startDetached(filePath, {});
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(filePath));
}

}  // namespace harborlaunch
