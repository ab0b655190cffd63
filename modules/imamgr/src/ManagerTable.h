// The handles of the open managers: small integers from 0, the lowest free
// one given out first. Safe to use from several threads at once; a manager
// that one thread releases stays alive until another thread's call on it ends.
#pragma once

#include "modules/imamgr/src/Manager.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace veltrane::imamgr {

class ManagerTable {
public:
    // Far more than any use needs; it stops a caller that never releases
    // from growing the table without end.
    static constexpr std::int32_t kMaxManagerCount = 4096;

    // The new manager's handle, or -1 when the table is full. May throw
    // std::bad_alloc.
    std::int32_t add(std::shared_ptr<Manager> manager);
    // The manager of a handle, or null for an unknown one.
    std::shared_ptr<Manager> find(std::int32_t handle) const;
    // False for an unknown handle.
    bool remove(std::int32_t handle);

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Manager>> slots_;
};

} // namespace veltrane::imamgr
