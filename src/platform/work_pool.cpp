// WorkPool: one job's steps on a few threads.
#include "platform/work_pool.h"

#include <algorithm>

namespace dh::platform {

WorkPool::WorkPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkPool::~WorkPool() {
    {
        std::lock_guard lock{mutex_};
        quit_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
}

std::size_t WorkPool::helpersFor(std::size_t steps) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    if (steps < 8) return 0;
    return std::min<std::size_t>({cores - 1, 7, steps / 4});
}

void WorkPool::takeSteps(std::unique_lock<std::mutex>& lock) {
    while (next_ < count_) {
        const std::size_t i = next_++;
        ++busy_;
        const auto* step = step_;
        lock.unlock();
        (*step)(i);
        lock.lock();
        --busy_;
    }
}

void WorkPool::run(std::size_t count, const std::function<void(std::size_t)>& step) {
    std::unique_lock lock{mutex_};
    step_ = &step;
    count_ = count;
    next_ = 0;
    ++generation_;
    changed_.notify_all();
    takeSteps(lock);
    changed_.wait(lock, [this] { return busy_ == 0; });
    step_ = nullptr;
    count_ = 0;
}

void WorkPool::work() {
    std::unique_lock lock{mutex_};
    std::size_t seen = generation_;
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
        takeSteps(lock);
        if (busy_ == 0) changed_.notify_all();
    }
}

}  // namespace dh::platform
