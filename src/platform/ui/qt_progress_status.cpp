// The progress and status seams over widgets.
#include "platform/ui/qt_progress_status.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <climits>


namespace dh::platform::ui {

int clampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

BarValues barValues(std::int64_t low, std::int64_t high, std::int64_t position) {
    const auto magnitude = [](std::int64_t v) {
        // Negating the lowest int64 would overflow, so v + 1 is negated and the 1 is added back
        // unsigned.
        return v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
    };
    const std::uint64_t widest = std::max(magnitude(low), magnitude(high));
    // Rounded up so both ends fit an int: for 0 to 2^32 the quotient is 2 with a remainder, so the
    // factor is 3 and high becomes 1431655765.
    const std::int64_t factor =
        widest <= INT_MAX ? 1 : static_cast<std::int64_t>(widest / INT_MAX + (widest % INT_MAX != 0));
    // The position has no part in the factor, so one far outside the range may still need the
    // clamp.
    return {clampToInt(low / factor), clampToInt(high / factor), clampToInt(position / factor)};
}

QtProgressBarSink::QtProgressBarSink(QProgressBar* bar) : bar_{bar} {}

void QtProgressBarSink::apply() {
    if (!bar_) return;
    const BarValues v = barValues(low_, high_, position_);
    // Range first, because QProgressBar ignores a value outside its current range.
    bar_->setRange(v.low, v.high);
    bar_->setValue(v.position);
}

void QtProgressBarSink::setRange(std::int64_t low, std::int64_t high) {
    calls_.runAndWait([&] {
        low_ = low;
        high_ = high;
        apply();
    });
}

void QtProgressBarSink::setPosition(std::int64_t position) {
    calls_.runAndWait([&] {
        // Kept unscaled, so a later setRange can rescale it by a new factor.
        position_ = position;
        apply();
    });
}

QtLabelStatusSink::QtLabelStatusSink(QLabel* label) : label_{label} {}

void QtLabelStatusSink::setStatus(const std::string& text) {
    calls_.runAndWait([&] {
        // The QPointer turns null once the label is destroyed; the text is then dropped.
        if (label_) label_->setText(QString::fromStdString(text));
    });
}

}  // namespace dh::platform::ui
