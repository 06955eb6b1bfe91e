// CQuendrixApp: the application object. It holds the state the pages, readers and parsers
// share, and runs the program: the single-instance check, the settings key, then the first
// page's modal run, which is the whole life of the program.
#pragma once

#include <string_view>

#include "platform/messages.h"
#include "platform/single_instance.h"
#include "storage/shared_state.h"

namespace dh::wizard {

// The name of the single-instance lock, and the application's settings key (nothing is ever
// read or written under it).
inline constexpr std::string_view kSingleInstanceName = "Global\\{TARNWICKDiskmend}";
inline constexpr std::string_view kSettingsKey = "KelvornDiskmendx64V22.0";
inline constexpr std::string_view kAnotherInstanceText = "Another instance of application is already running";

// What the program's window side does for the application object.
class ApplicationHost {
public:
    virtual ~ApplicationHost() = default;
    virtual void setSettingsKey(std::string_view key) = 0;
    // Runs the first page until its modal run ends.
    virtual void runFirstPage() = 0;
};

class CQuendrixApp {
public:
    // The lock's state is taken before the application exists, as the program starts.
    explicit CQuendrixApp(platform::SingleInstanceLock::State lockState) : lockState_{lockState} {}

    // Runs the whole program and answers false, so that the program ends afterwards.
    bool InitInstance(ApplicationHost& host, platform::MessageSink& messages);

    storage::SharedState state;

private:
    platform::SingleInstanceLock::State lockState_;
};

}  // namespace dh::wizard
