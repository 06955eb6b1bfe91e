// PauseGate: the cooperative pause of a worker thread. The user-interface thread pauses and
// resumes; the worker passes the gate at each of its stop-flag tests and is held there while
// the pauses outnumber the resumes. A held worker holds no lock and waits on no sent call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace dh::platform {

class PauseGate {
public:
    // One more pause: the worker is held at its next pass while pauses outnumber resumes.
    void pause();
    // One pause fewer; the count never goes below 0, so resuming a running worker changes
    // nothing.
    void resume();
    // Pauses not yet resumed.
    int pauseCount() const;
    bool isHeld() const { return held_.load(std::memory_order_acquire); }

    // Worker side: returns at once while not held; while held, waits until the count is
    // back to 0 or the gate is opened for good.
    void passThrough();
    // True while a worker waits in passThrough.
    bool isWaiting() const { return waiting_.load(std::memory_order_acquire) > 0; }

    // Opens the gate for good: a held worker goes on and later passes never wait. For a page
    // that goes away and must let its worker run to its end.
    void openForGood();
    // Back to a fresh gate (no pauses, not opened), for the page's next worker.
    void reset();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    bool openForGood_ = false;
    std::atomic<bool> held_{false};
    std::atomic<int> waiting_{0};
};

// A stop-flag test with the pause: passes the gate, then reads the flag.
inline bool stopRequestedAfterPause(PauseGate& gate, const std::atomic<std::uint8_t>& stop) {
    gate.passThrough();
    return stop.load(std::memory_order_acquire) != 0;
}

}  // namespace dh::platform
