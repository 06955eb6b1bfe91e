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
    // Qt's bars hold 32-bit values: a wider range is scaled down (barValues).
    void setRange(std::int64_t low, std::int64_t high) override;
    void setPosition(std::int64_t position) override;

private:
    void apply();

    InterfaceThreadCalls calls_;  // the bar is touched on the user-interface thread only
    QPointer<QProgressBar> bar_;
    std::int64_t low_ = 0, high_ = 100, position_ = 0;  // on the user-interface thread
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

// A 64-bit range and position as the int values of a Qt bar: a range wider than int is
// divided by one whole factor, range and position alike, so that the bar still shows the
// position's share (a disk of 2^32 sectors fills half its bar at sector 2^31).
struct BarValues {
    int low = 0, high = 0, position = 0;
    bool operator==(const BarValues&) const = default;
};
BarValues barValues(std::int64_t low, std::int64_t high, std::int64_t position);

}  // namespace dh::platform::ui
