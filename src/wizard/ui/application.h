// The program's run in Qt: the application object over the Qt seams, the first page's modal
// run, and the end, which stops every worker and lets it finish before any page goes.
#pragma once

#include "platform/single_instance.h"

namespace dh::platform::ui {
class QtDispatcher;
}

namespace dh::wizard {
class WorkerRegistry;
}

namespace dh::wizard::ui {

// Runs the program in the QApplication that exists; the answer is the process's exit code.
int runDiskharbor(platform::SingleInstanceLock::State lockState);

// Asks every running worker to stop, stops carrying their calls to the interface thread, and
// serves events until they have all returned.
void finishWorkers(WorkerRegistry& workers, platform::ui::QtDispatcher& dispatcher);

}  // namespace dh::wizard::ui
