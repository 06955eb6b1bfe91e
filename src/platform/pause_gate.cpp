// PauseGate: the counted pause and the worker's wait.
#include "platform/pause_gate.h"

namespace dh::platform {

// Counts pauses under a mutex and mirrors the outcome in the atomic held_, so a worker that is not
// held passes without locking. Opening for good overrides the count until reset, and each change
// that can release a worker is followed by a notify.
void PauseGate::pause() {
    std::lock_guard lock{mutex_};
    ++count_;
    held_.store(!openForGood_, std::memory_order_release);
}

void PauseGate::resume() {
    {
        std::lock_guard lock{mutex_};
        if (count_ > 0) --count_;
        held_.store(count_ > 0 && !openForGood_, std::memory_order_release);
    }
    changed_.notify_all();
}

int PauseGate::pauseCount() const {
    std::lock_guard lock{mutex_};
    return count_;
}

void PauseGate::passThrough() {
    if (!held_.load(std::memory_order_acquire)) return;
    std::unique_lock lock{mutex_};
    waiting_.fetch_add(1, std::memory_order_acq_rel);
    // The condition is tested again after each wake: after two pauses, one resume wakes the worker
    // but leaves it held.
    changed_.wait(lock, [this] { return count_ == 0 || openForGood_; });
    waiting_.fetch_sub(1, std::memory_order_acq_rel);
}

void PauseGate::openForGood() {
    {
        std::lock_guard lock{mutex_};
        openForGood_ = true;
        held_.store(false, std::memory_order_release);
    }
    changed_.notify_all();
}

void PauseGate::reset() {
    {
        std::lock_guard lock{mutex_};
        count_ = 0;
        openForGood_ = false;
        held_.store(false, std::memory_order_release);
    }
    changed_.notify_all();
}

}  // namespace dh::platform
