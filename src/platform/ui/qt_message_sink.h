// QtMessageSink: the program's message boxes as QMessageBox, with the caption, icon and
// buttons each text asks for. Safe to call from a worker: the box is shown on the
// user-interface thread while the worker waits.
#pragma once

#include "platform/messages.h"
#include "platform/ui/qt_dispatcher.h"

class QWidget;

namespace dh::platform::ui {

class QtMessageSink final : public platform::MessageSink {
public:
    // Built on the user-interface thread.
    QtMessageSink();
    MessageAnswer show(const Message& message) override;

private:
    InterfaceThreadCalls calls_;
};

// The window a box is owned by: the active window of the program, else none.
QWidget* messageOwner();

}  // namespace dh::platform::ui
