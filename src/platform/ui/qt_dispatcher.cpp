// InterfaceThreadCalls and QtDispatcher.
#include "platform/ui/qt_dispatcher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstdint>

namespace dh::platform::ui {

// Carries a call from a worker to the thread that built the object and holds the worker until the
// call is done or dropped. runAndWait queues a pointer to a record on the worker's own stack and
// writes to the eventfd; the notifier fires in the event loop, and runQueued drains the queue and
// marks each record done. QtDispatcher adds a closing flag that makes waiting calls be skipped.
InterfaceThreadCalls::InterfaceThreadCalls() : thread_{QThread::currentThread()} {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { runQueued(); });
    }
}

InterfaceThreadCalls::~InterfaceThreadCalls() {
    {
        std::lock_guard lock{mutex_};
        closed_ = true;
        for (Pending* p : queue_) p->done = true;
        queue_.clear();
    }
    doneChanged_.notify_all();
    notifier_.reset();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool InterfaceThreadCalls::onInterfaceThread() const { return QThread::currentThread() == thread_; }

void InterfaceThreadCalls::runAndWait(const std::function<void()>& call, const std::atomic<bool>* skip) {
    if (onInterfaceThread()) {
        if (!skip || !skip->load(std::memory_order_acquire)) call();
        return;
    }
    Pending pending{&call, skip};
    std::unique_lock lock{mutex_};
    // Without the descriptor nothing would wake the other thread, so the call is dropped instead
    // of waiting without end.
    if (closed_ || wakeFd_ < 0) return;
    queue_.push_back(&pending);
    const std::uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    doneChanged_.wait(lock, [&] { return pending.done; });
}

void InterfaceThreadCalls::runQueued() {
    // One read resets the counter, however many workers wrote to it, so the loop below has to
    // empty the queue.
    std::uint64_t count = 0;
    while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    for (;;) {
        Pending* p = nullptr;
        {
            std::lock_guard lock{mutex_};
            if (queue_.empty()) return;
            p = queue_.front();
            queue_.pop_front();
        }
        // A call may open a modal loop that comes back here for the next worker's call.
        if (!p->skip || !p->skip->load(std::memory_order_acquire)) (*p->call)();
        {
            std::lock_guard lock{mutex_};
            // Once done is set and the lock is free, the worker may return and its record is gone,
            // so p is not used after this.
            p->done = true;
        }
        doneChanged_.notify_all();
    }
}

QtDispatcher::QtDispatcher() = default;
QtDispatcher::~QtDispatcher() = default;

void QtDispatcher::runAndWait(const std::function<void()>& call) {
    // Tested here because the skip flag would also drop the interface thread's own calls after
    // close().
    if (calls_.onInterfaceThread()) {
        call();
        return;
    }
    if (isClosed()) return;
    calls_.runAndWait(call, &closed_);
}

}  // namespace dh::platform::ui
