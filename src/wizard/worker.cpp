// Worker and WorkerRegistry.
#include "wizard/worker.h"

#include <algorithm>

namespace dh::wizard {

void WorkerRegistry::add(Worker* worker) {
    std::lock_guard lock{mutex_};
    workers_.push_back(worker);
}

void WorkerRegistry::remove(Worker* worker) {
    std::lock_guard lock{mutex_};
    std::erase(workers_, worker);
}

// The lock is held while the stop requests run, so a request must not create or destroy a Worker:
// add and remove take the same mutex.
void WorkerRegistry::stopAll() {
    std::lock_guard lock{mutex_};
    for (Worker* w : workers_)
        if (w->running()) w->requestStop();
}

bool WorkerRegistry::allFinished() const {
    std::lock_guard lock{mutex_};
    return std::none_of(workers_.begin(), workers_.end(), [](const Worker* w) { return w->running(); });
}

Worker::Worker(WorkerRegistry& registry) : registry_{registry} { registry_.add(this); }

Worker::~Worker() {
    // Leaves the registry before joining, so stopAll cannot reach a worker that is being
    // destroyed.
    registry_.remove(this);
    if (thread_.joinable()) thread_.join();
}

void Worker::start(std::function<void()> body, std::function<void()> requestStop) {
    // Assigning to a std::thread that is still joinable ends the program, so the previous run is
    // joined first.
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard lock{stopMutex_};
        requestStop_ = std::move(requestStop);
    }
    // Reset before the thread exists; done later, it could overwrite the true set by a short body,
    // and running() would stay true.
    finished_.store(false, std::memory_order_release);
    started_ = true;
    thread_ = std::thread{[this, body = std::move(body)] {
        body();
        // The release store pairs with the acquire load in finished(): whoever sees true also sees
        // what the body wrote.
        finished_.store(true, std::memory_order_release);
    }};
}

void Worker::requestStop() {
    std::lock_guard lock{stopMutex_};
    if (requestStop_) requestStop_();
}

void Worker::join() {
    if (thread_.joinable()) thread_.join();
}

void Worker::reap() {
    if (finished() && thread_.joinable()) thread_.join();
}

}  // namespace dh::wizard
