// The progress and status seams over widgets.
#include "platform/ui/qt_progress_status.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <climits>


namespace dh::platform::ui {

// Passes progress values and status text to widgets, each through a blocking call on the
// user-interface thread. Bar values are cut to the range of int, so 3,000,000,000 becomes
// 2,147,483,647 where a bare cast would give a negative number.
int clampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

QtProgressBarSink::QtProgressBarSink(QProgressBar* bar) : bar_{bar} {}

void QtProgressBarSink::setRange(std::int64_t low, std::int64_t high) {
    calls_.runAndWait([&] {
        if (bar_) bar_->setRange(clampToInt(low), clampToInt(high));
    });
}

void QtProgressBarSink::setPosition(std::int64_t position) {
    calls_.runAndWait([&] {
        if (bar_) bar_->setValue(clampToInt(position));
    });
}

QtLabelStatusSink::QtLabelStatusSink(QLabel* label) : label_{label} {}

void QtLabelStatusSink::setStatus(const std::string& text) {
    calls_.runAndWait([&] {
        // The pointer turns null when the label is destroyed, so a late status text is simply
        // dropped.
        if (label_) label_->setText(QString::fromStdString(text));
    });
}

}  // namespace dh::platform::ui
