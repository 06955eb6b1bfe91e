// WorkPool: a few threads that run the independent steps of one job side by side (the
// compression units of one file). run() hands out the steps and returns when all are done;
// the threads wait between runs and end with the pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dh::platform {

class WorkPool {
public:
    // `threads` helpers besides the caller, who works too; 0 runs everything on the caller.
    explicit WorkPool(std::size_t threads);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // step(i) for every i below count, each exactly once, on the caller and the helpers.
    // Not reentrant; steps must not throw.
    void run(std::size_t count, const std::function<void(std::size_t)>& step);

    // The helpers a pool for a job of `steps` steps is worth (at most 7, none for a few steps).
    static std::size_t helpersFor(std::size_t steps);

private:
    void work();
    // Runs steps until none is left; with the lock held on entry and on return.
    void takeSteps(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void(std::size_t)>* step_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::size_t busy_ = 0;
    std::size_t generation_ = 0;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace dh::platform
