#include "modules/imamgr/src/ManagerTable.h"

namespace veltrane::imamgr {

std::int32_t ManagerTable::add(std::shared_ptr<Manager> manager) {
    std::lock_guard lock(mutex_);
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        if (!slots_[slot]) {
            slots_[slot] = std::move(manager);
            return static_cast<std::int32_t>(slot);
        }
    }
    if (slots_.size() >= static_cast<std::size_t>(kMaxManagerCount))
        return -1;
    slots_.push_back(std::move(manager));
    return static_cast<std::int32_t>(slots_.size() - 1);
}

std::shared_ptr<Manager> ManagerTable::find(std::int32_t handle) const {
    std::lock_guard lock(mutex_);
    if (handle < 0 || static_cast<std::size_t>(handle) >= slots_.size())
        return nullptr;
    return slots_[static_cast<std::size_t>(handle)];
}

bool ManagerTable::remove(std::int32_t handle) {
    std::shared_ptr<Manager> released;
    std::lock_guard lock(mutex_);
    if (handle < 0 || static_cast<std::size_t>(handle) >= slots_.size() || !slots_[handle])
        return false;
    // Destroyed after the lock is let go (declared before the guard), so a
    // large manager's memory is not given back while others wait.
    released = std::move(slots_[static_cast<std::size_t>(handle)]);
    while (!slots_.empty() && !slots_.back())
        slots_.pop_back();
    return true;
}

} // namespace veltrane::imamgr
