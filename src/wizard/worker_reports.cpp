// WorkerReports: coalesced status lines and progress positions of a page's worker.
#include "wizard/worker_reports.h"

#include <chrono>

namespace dh::wizard {
namespace {

// The steady clock never runs backwards, so the difference taken in due() cannot turn negative
// when the system time is changed.
std::int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

WorkerReports::WorkerReports(platform::PauseGate& gate, platform::Dispatcher& dispatcher,
                             PageControls& controls, int statusId, int progressId)
    : gate_{gate}, dispatcher_{dispatcher}, controls_{controls}, statusId_{statusId}, progressId_{progressId} {}

// Answering true also starts a new interval: after a delivery at 1000, a report at 1039 waits and
// one at 1040 goes out.
bool WorkerReports::due() {
    const std::int64_t now = nowMilliseconds();
    if (now - lastDelivery_ < kIntervalMilliseconds) return false;
    lastDelivery_ = now;
    return true;
}

void WorkerReports::setStatus(const std::string& text) {
    gate_.passThrough();
    // Replaces a text not yet delivered. No timer sends it later, so the last one waits for
    // another report or flush().
    pendingStatus_ = text;
    if (due()) flush();
}

void WorkerReports::setRange(std::int64_t low, std::int64_t high) {
    gate_.passThrough();
    // A pending position was measured against the old range, so it must reach the bar first.
    flush();
    dispatcher_.runAndWait([&] { controls_.setRange(progressId_, low, high); });
}

void WorkerReports::setPosition(std::int64_t position) {
    gate_.passThrough();
    pendingPosition_ = position;
    if (due()) flush();
}

void WorkerReports::flush() {
    if (!pendingStatus_ && !pendingPosition_) return;
    std::optional<std::string> status = std::move(pendingStatus_);
    const std::optional<std::int64_t> position = pendingPosition_;
    // A moved-from optional still counts as holding a value, hence the explicit reset.
    pendingStatus_.reset();
    pendingPosition_.reset();
    dispatcher_.runAndWait([&] {
        if (status) controls_.setText(statusId_, *status);
        if (position) controls_.setPosition(progressId_, *position);
    });
}

}  // namespace dh::wizard
