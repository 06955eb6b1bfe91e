// QtDispatcher: the dispatcher over the Qt event loop. A call from a worker thread runs on the
// user-interface thread while the worker waits, as a sent window message does; a call from
// the user-interface thread runs at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/seams.h"

class QSocketNotifier;
class QThread;

namespace dh::platform::ui {

// The hand-over of calls to the user-interface thread. Workers queue a call and wake the
// thread through an event descriptor that the thread's event loop watches (any loop,
// modal ones included); the thread runs the calls and tells each worker through a condition
// variable. The only shared data are the queue and the flags behind one std::mutex, so the
// order of a call and its worker is plain to the thread sanitizer too.
class InterfaceThreadCalls {
public:
    // Built on the user-interface thread.
    InterfaceThreadCalls();
    // Calls still queued are answered without running; workers must not call any more.
    ~InterfaceThreadCalls();
    InterfaceThreadCalls(const InterfaceThreadCalls&) = delete;
    InterfaceThreadCalls& operator=(const InterfaceThreadCalls&) = delete;

    // Runs call on the user-interface thread and waits for it; at once when already there.
    // A call that finds `skip` set when its turn comes is not run.
    void runAndWait(const std::function<void()>& call, const std::atomic<bool>* skip = nullptr);
    bool onInterfaceThread() const;

private:
    struct Pending {
        const std::function<void()>* call;
        const std::atomic<bool>* skip;
        bool done = false;
    };
    void runQueued();

    QThread* thread_;
    int wakeFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    std::deque<Pending*> queue_;
    bool closed_ = false;
};

class QtDispatcher final : public platform::Dispatcher {
public:
    // Built on the user-interface thread, whose calls it then carries.
    QtDispatcher();
    ~QtDispatcher() override;

    void runAndWait(const std::function<void()>& call) override;

    // The program is ending: calls from workers return without running from now on, so a
    // worker that is asked to stop can reach its end while the pages still exist. Calls
    // already waiting for the user-interface thread are dropped too.
    void close() { closed_.store(true, std::memory_order_release); }
    bool isClosed() const { return closed_.load(std::memory_order_acquire); }

private:
    InterfaceThreadCalls calls_;
    std::atomic<bool> closed_{false};
};

}  // namespace dh::platform::ui
