// The desktop seams of the wizard in Qt: opening addresses with QDesktopServices, and the
// file and folder choosers as QFileDialog.
#pragma once

#include "wizard/services.h"

namespace dh::wizard::ui {

class QtDesktopOpener final : public DesktopOpener {
public:
    void open(const std::string& address) override;
};

class QtFileChooser final : public FileChooser {
public:
    std::optional<std::filesystem::path> chooseFileToOpen(const FileFilter& filter) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& title) override;
    std::optional<std::filesystem::path> chooseFileToSave(const FileFilter& filter) override;
};

}  // namespace dh::wizard::ui
