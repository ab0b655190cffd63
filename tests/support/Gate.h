// Holds a thread at one point (a conversion run's start, say) until the test
// lets it go on. Every wait gives up after a minute, so that a test that
// goes wrong fails instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace veltrane::test {

class Gate {
public:
    // On the held thread: marks the point reached and waits to be released.
    void arriveAndWait() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, kPatience, [this] { return released_; });
    }
    // On the test's thread: whether the point is reached, or waiting for it.
    bool reached() {
        const std::lock_guard lock(mutex_);
        return reached_;
    }
    bool waitUntilReached() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [this] { return reached_; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    static constexpr std::chrono::minutes kPatience{1};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

} // namespace veltrane::test
