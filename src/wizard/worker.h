// Worker: one worker thread of a page, and the registry through which the program stops every
// running worker before its pages go.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dh::wizard {

class Worker;

class WorkerRegistry {
public:
    // Asks every running worker to stop (each worker's own stop request).
    void stopAll();
    // True when no registered worker is still running.
    bool allFinished() const;

private:
    friend class Worker;
    void add(Worker* worker);
    void remove(Worker* worker);

    mutable std::mutex mutex_;
    std::vector<Worker*> workers_;
};

// The thread body runs once per start. Its page changes go through the dispatcher, so the
// user-interface thread must keep serving events until finished() is true; the destructor
// joins and must therefore come after that (pages wait for it before they go).
class Worker {
public:
    explicit Worker(WorkerRegistry& registry);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts body on a new thread; requestStop is what a stop request of the program does.
    // A previous run must have finished.
    void start(std::function<void()> body, std::function<void()> requestStop);
    bool started() const { return started_; }
    bool running() const { return started_ && !finished_.load(std::memory_order_acquire); }
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    void requestStop();
    // Joins a finished thread; does nothing while it runs.
    void reap();
    // Joins whatever runs. Only where the thread cannot be waiting for the interface thread:
    // it has finished, or the dispatcher no longer carries calls (the program's end).
    void join();

private:
    WorkerRegistry& registry_;
    std::thread thread_;
    std::function<void()> requestStop_;
    std::mutex stopMutex_;  // requestStop_ is replaced on the interface thread, read by stopAll
    bool started_ = false;
    std::atomic<bool> finished_{false};
};

}  // namespace dh::wizard
