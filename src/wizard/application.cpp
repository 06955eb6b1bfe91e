// CQuendrixApp: start-up.
#include "wizard/application.h"

namespace dh::wizard {

bool CQuendrixApp::InitInstance(ApplicationHost& host, platform::MessageSink& messages) {
    state.initialise();
    host.setSettingsKey(kSettingsKey);
    // Only a lock held by another process stops the program; a lock that could not be taken
    // for another reason lets it run.
    if (lockState_ == platform::SingleInstanceLock::State::AlreadyRunning) {
        messages.show(platform::titledMessage(std::string{kAnotherInstanceText}));
        return false;
    }
    state.DriveFormattedMode = 0;
    state.searchPattern.clear();
    host.runFirstPage();
    return false;
}

}  // namespace dh::wizard
