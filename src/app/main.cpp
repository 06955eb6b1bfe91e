// diskharbor: the single-instance lock first, then the Qt application and the wizard.
#include <QApplication>

#include "platform/single_instance.h"
#include "wizard/application.h"
#include "wizard/ui/application.h"

int main(int argc, char** argv) {
    // Taken before anything else exists, as the lock decides whether the program runs at all.
    const auto lock = dh::platform::SingleInstanceLock::acquire(dh::wizard::kSingleInstanceName);
    QApplication application(argc, argv);
    return dh::wizard::ui::runDiskharbor(lock.state());
}
