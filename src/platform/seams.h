// The seams through which core work reports to a page: its progress bar, its status line and
// the user-interface thread. Qt implements them in the GUI; the recording ones serve tests and
// tools.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace dh::platform {

// The page's progress bar: the progress-range and progress-position messages.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void setRange(std::int64_t low, std::int64_t high) = 0;
    virtual void setPosition(std::int64_t position) = 0;
};

// The page's status line.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void setStatus(const std::string& text) = 0;
};

// Runs a call on the user-interface thread and waits for it to finish, as a sent window
// message does. Called from the user-interface thread itself, it runs the call at once.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    virtual void runAndWait(const std::function<void()>& call) = 0;
};

// Runs every call at once on the calling thread; for tests and tools, which have no
// user-interface thread.
class DirectDispatcher final : public Dispatcher {
public:
    void runAndWait(const std::function<void()>& call) override {
        std::lock_guard lock{mutex_};  // calls never overlap, as on one thread
        call();                        // and a call made from within a call runs at once
    }

private:
    std::recursive_mutex mutex_;
};

class RecordingProgress final : public ProgressSink {
public:
    struct Event {
        bool isRange;
        std::int64_t a, b;  // range: low, high; position: position, 0
        bool operator==(const Event&) const = default;
    };
    void setRange(std::int64_t low, std::int64_t high) override {
        std::lock_guard lock{mutex_};
        events_.push_back({true, low, high});
    }
    void setPosition(std::int64_t position) override {
        std::lock_guard lock{mutex_};
        events_.push_back({false, position, 0});
    }
    std::vector<Event> events() const {
        std::lock_guard lock{mutex_};
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

class RecordingStatus final : public StatusSink {
public:
    void setStatus(const std::string& text) override {
        std::lock_guard lock{mutex_};
        lines_.push_back(text);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock{mutex_};
        return lines_;
    }
    std::string last() const {
        std::lock_guard lock{mutex_};
        return lines_.empty() ? std::string{} : lines_.back();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Discards everything; for tools that report nothing.
class NullProgress final : public ProgressSink {
public:
    void setRange(std::int64_t, std::int64_t) override {}
    void setPosition(std::int64_t) override {}
};
class NullStatus final : public StatusSink {
public:
    void setStatus(const std::string&) override {}
};

}  // namespace dh::platform
