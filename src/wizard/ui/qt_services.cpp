// QtDesktopOpener and QtFileChooser.
#include "wizard/ui/qt_services.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include "platform/ui/qt_message_sink.h"

namespace dh::wizard::ui {

// Carries out the wizard's desktop requests with Qt: opening an address and asking for a file or
// folder. The choosers block until the user answers and return an empty optional on cancel.
void QtDesktopOpener::open(const std::string& address) {
    // A failure to open is not reported.
    QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(address)));
}

namespace {

// Qt reads the pattern from the parentheses of the filter text.
QString qtFilterOf(const FileFilter& filter) {
    return QString::fromStdString(filter.description.substr(0, filter.description.find('('))) + "(" +
           QString::fromStdString(filter.pattern) + ")";
}

}  // namespace

std::optional<std::filesystem::path> QtFileChooser::chooseFileToSave(const FileFilter& filter) {
    QFileDialog dialog(platform::ui::messageOwner(), QString(), QString(), qtFilterOf(filter));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);  // asks before an existing file is replaced
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? std::filesystem::path{} : std::filesystem::path{files.front().toStdString()};
}

std::optional<std::filesystem::path> QtFileChooser::chooseFileToOpen(const FileFilter& filter) {
    QFileDialog dialog(platform::ui::messageOwner(), QString(), QString(), qtFilterOf(filter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? std::filesystem::path{} : std::filesystem::path{files.front().toStdString()};
}

std::optional<std::filesystem::path> QtFileChooser::chooseFolder(const std::string& title) {
    const QString folder = QFileDialog::getExistingDirectory(platform::ui::messageOwner(), QString::fromStdString(title),
                                                             QString(), QFileDialog::ShowDirsOnly);
    // Qt reports a cancel as an empty string.
    if (folder.isEmpty()) return std::nullopt;
    return std::filesystem::path{folder.toStdString()};
}

}  // namespace dh::wizard::ui
