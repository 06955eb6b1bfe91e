// Starting a chosen build: behind an interface, so the dialog can be watched without starting.
#pragma once

#include <QString>

namespace harborlaunch {

class BuildStarter {
public:
    virtual ~BuildStarter() = default;
    // Opens an existing file through the desktop and returns at once; the started program
    // is neither waited for nor watched, and how it fares is not looked at.
    virtual void open(const QString& filePath) = 0;
};

// An executable file runs detached, with no arguments, in the launcher's own working folder;
// any other file opens with the desktop's program for its type.
class DesktopBuildStarter final : public BuildStarter {
public:
    void open(const QString& filePath) override;
};

}  // namespace harborlaunch
