// runDiskharbor: the seams, the application object and the first page.
#include "wizard/ui/application.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QIcon>

#include "platform/ui/qt_dispatcher.h"
#include "platform/ui/qt_message_sink.h"
#include "wizard/application.h"
#include "wizard/disk_image_saving.h"
#include "wizard/ui/qt_services.h"
#include "wizard/ui/vhd_input_dialog.h"
#include "wizard/worker.h"

namespace dh::wizard::ui {

// Starts the program and winds it down. The entry function builds the services as locals and
// passes a host to the application object, through which the first page runs modally. Once that
// page returns, the workers are told to stop, the dispatcher is closed, and events keep being
// processed until the registry reports them all finished.
void finishWorkers(WorkerRegistry& workers, platform::ui::QtDispatcher& dispatcher) {
    workers.stopAll();
    dispatcher.close();
    while (!workers.allFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

namespace {

class QtApplicationHost final : public ApplicationHost {
public:
    explicit QtApplicationHost(PageServices& services, platform::ui::QtDispatcher& dispatcher)
        : services_{services}, dispatcher_{dispatcher} {}

    void setSettingsKey(std::string_view key) override {
        QCoreApplication::setApplicationName(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    }

    void runFirstPage() override {
        WindowContext context{services_, {}};
        VhdInputDialog page(context);
        page.runModal();
        // The page and its context are still in scope here, so the workers have finished before
        // either is destroyed.
        finishWorkers(services_.workers, dispatcher_);
    }

private:
    PageServices& services_;
    platform::ui::QtDispatcher& dispatcher_;
};

}  // namespace

int runDiskharbor(platform::SingleInstanceLock::State lockState) {
    platform::ui::QtDispatcher dispatcher;
    platform::ui::QtMessageSink messages;
    QtDesktopOpener desktop;
    QtFileChooser chooser;
    FileSystemSpaceProbe probe;
    WorkerRegistry workers;
    CQuendrixApp app{lockState};
    // Holds references to the locals above, so it is declared after them and destroyed before
    // them.
    PageServices services{app.state, messages, dispatcher, desktop, chooser, probe, workers, ProductPages{}};
    QtApplicationHost host{services, dispatcher};
    app.InitInstance(host, messages);
    // The exit code is 0 whatever happened during InitInstance.
    return 0;
}

}  // namespace dh::wizard::ui
