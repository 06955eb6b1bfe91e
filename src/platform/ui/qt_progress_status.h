// The progress and status seams over a QProgressBar and a QLabel. Calls from a worker run on
// the user-interface thread while the worker waits.
#pragma once

#include <QPointer>

#include "platform/seams.h"
#include "platform/ui/qt_dispatcher.h"

class QLabel;
class QProgressBar;

namespace dh::platform::ui {

// Built on the user-interface thread.
class QtProgressBarSink final : public platform::ProgressSink {
public:
    explicit QtProgressBarSink(QProgressBar* bar);
    // Qt's bars hold 32-bit values: wider ones are clamped.
    void setRange(std::int64_t low, std::int64_t high) override;
    void setPosition(std::int64_t position) override;

private:
    InterfaceThreadCalls calls_;  // the bar is touched on the user-interface thread only
    QPointer<QProgressBar> bar_;
};

class QtLabelStatusSink final : public platform::StatusSink {
public:
    explicit QtLabelStatusSink(QLabel* label);
    void setStatus(const std::string& text) override;

private:
    InterfaceThreadCalls calls_;
    QPointer<QLabel> label_;
};

// A 64-bit bar value as Qt's int, clamped.
int clampToInt(std::int64_t value);

}  // namespace dh::platform::ui
