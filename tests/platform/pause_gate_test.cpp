// The pause gate of the platform layer, as the wizard's workers use it: counted pauses, a
// worker held at its next pass, and the gate opened for good when a page goes.
#include "platform/pause_gate.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace dh::platform {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& pred) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(PauseGate, TwoPausesNeedTwoResumesAndResumeNeverGoesBelowZero) {
    PauseGate gate;
    gate.resume();  // a resume of a running worker changes nothing
    EXPECT_EQ(gate.pauseCount(), 0);
    EXPECT_FALSE(gate.isHeld());
    gate.pause();
    gate.pause();
    gate.resume();
    EXPECT_TRUE(gate.isHeld());
    EXPECT_EQ(gate.pauseCount(), 1);
    gate.resume();
    EXPECT_FALSE(gate.isHeld());
    gate.passThrough();  // returns at once
}

// A worker that counts its passes, as a scan counts its stop-flag tests.
struct CountingWorker {
    PauseGate& gate;
    std::atomic<std::uint8_t> stop{0};
    std::atomic<long> passes{0};
    std::thread thread{[this] {
        while (!stopRequestedAfterPause(gate, stop)) passes.fetch_add(1);
    }};
    ~CountingWorker() {
        stop = 1;
        gate.openForGood();
        thread.join();
    }
};

TEST(PauseGate, AHeldWorkerWaitsAtItsNextPassUntilResumed) {
    PauseGate gate;
    CountingWorker w{gate};
    ASSERT_TRUE(eventually([&] { return w.passes.load() > 100; }));
    gate.pause();
    ASSERT_TRUE(eventually([&] { return gate.isWaiting(); }));
    const long held = w.passes.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(w.passes.load(), held);
    gate.resume();
    EXPECT_TRUE(eventually([&] { return w.passes.load() > held + 100; }));
}

TEST(PauseGate, AStopWhilePausedIsSeenWhenTheWorkerGoesOn) {
    PauseGate gate;
    std::atomic<std::uint8_t> stop{0};
    std::atomic<bool> ended{false};
    gate.pause();
    std::thread worker{[&] {
        while (!stopRequestedAfterPause(gate, stop)) {
        }
        ended = true;
    }};
    ASSERT_TRUE(eventually([&] { return gate.isWaiting(); }));
    stop = 1;
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ended.load());  // Stop does not resume a paused worker
    gate.resume();
    worker.join();
    EXPECT_TRUE(ended.load());
}

TEST(PauseGate, OpenedForGoodItReleasesAHeldWorkerAndHoldsNoMore) {
    PauseGate gate;
    CountingWorker w{gate};
    gate.pause();
    ASSERT_TRUE(eventually([&] { return gate.isWaiting(); }));
    gate.openForGood();
    ASSERT_TRUE(eventually([&] { return !gate.isWaiting(); }));
    gate.pause();
    EXPECT_FALSE(gate.isHeld());
    const long now = w.passes.load();
    EXPECT_TRUE(eventually([&] { return w.passes.load() > now + 100; }));
    gate.reset();
    EXPECT_EQ(gate.pauseCount(), 0);
    gate.pause();
    EXPECT_TRUE(gate.isHeld());
    gate.resume();
}

}  // namespace
}  // namespace dh::platform
