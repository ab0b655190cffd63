/*
 * Keeps the registered clean-ups in one process-wide map under rising ids and guards the map and
 * the terminating flag with one mutex. Each TerminationCleanup holds just an id, and withdrawing
 * erases that entry. Steps and the clean-up run hold the same mutex throughout, so across threads
 * one waits for the other. Once set, the flag is never cleared.
 */
#include "platform/Termination.h"

#include <iterator>
#include <map>
#include <mutex>
#include <utility>

namespace veltrane::platform {

namespace {

// Recursive: a step of runUninterrupted withdraws its own clean-up.
struct Registry {
    std::recursive_mutex mutex;
    std::map<int, std::function<void()>> cleanups; // by registration, oldest first
    // Incremented before use, so the first id is 1 and 0 stands for no registration.
    int lastId = 0;
    bool terminating = false;
};

Registry& registry() {
    // Never destroyed: an interrupt may come while static objects are torn down.
    static Registry* const instance = new Registry;
    return *instance;
}

} // namespace

TerminationCleanup::TerminationCleanup(std::function<void()> cleanup) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    id_ = ++r.lastId;
    r.cleanups.emplace(id_, std::move(cleanup));
}

TerminationCleanup::~TerminationCleanup() {
    withdraw();
}

TerminationCleanup::TerminationCleanup(TerminationCleanup&& other) noexcept
    : id_(std::exchange(other.id_, 0)) {}

TerminationCleanup& TerminationCleanup::operator=(TerminationCleanup&& other) noexcept {
    if (this != &other) {
        withdraw();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void TerminationCleanup::withdraw() {
    if (id_ == 0) {
        return;
    }
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.cleanups.erase(std::exchange(id_, 0));
}

bool runUninterrupted(const std::function<void()>& step) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    if (r.terminating) {
        return false;
    }
    step();
    return true;
}

void runTerminationCleanups() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    if (r.terminating) {
        return;
    }
    // Set before the first clean-up runs, so one that calls back into this function returns at
    // once.
    r.terminating = true;
    std::map<int, std::function<void()>> cleanups;
    // A clean-up that withdraws a registration then erases from the emptied registry, not from the
    // map being walked.
    cleanups.swap(r.cleanups);
    for (auto entry = cleanups.rbegin(); entry != cleanups.rend(); ++entry) {
        entry->second();
    }
}

bool isTerminating() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return r.terminating;
}

} // namespace veltrane::platform
