// WorkerReports: a page worker's status line and progress bar, carried to the page's controls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/pause_gate.h"
#include "platform/seams.h"
#include "wizard/page_controls.h"

namespace dh::wizard {

// Coalesces a worker's frequent status lines and progress positions: each report passes the
// pause gate (a paused worker is held here, holding nothing the page needs), and at most one
// trip to the user-interface thread per interval carries the latest value.
class WorkerReports final : public platform::StatusSink, public platform::ProgressSink {
public:
    WorkerReports(platform::PauseGate& gate, platform::Dispatcher& dispatcher, PageControls& controls,
                  int statusId, int progressId);
    void setStatus(const std::string& text) override;
    void setRange(std::int64_t low, std::int64_t high) override;
    void setPosition(std::int64_t position) override;
    // Delivers what is pending (the worker, before its closing steps).
    void flush();

    static constexpr std::int64_t kIntervalMilliseconds = 40;

private:
    bool due();
    platform::PauseGate& gate_;
    platform::Dispatcher& dispatcher_;
    PageControls& controls_;
    int statusId_, progressId_;
    std::optional<std::string> pendingStatus_;
    std::optional<std::int64_t> pendingPosition_;
    std::int64_t lastDelivery_ = 0;
};

}  // namespace dh::wizard
