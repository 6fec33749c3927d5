// The mutex that serialises building, rebuilding and renaming the log instance. Nothing here
// is exported; the log call itself never takes it.
#ifndef PEV_LOG_NUV_LOG_INSTANCE_LOCK_HPP
#define PEV_LOG_NUV_LOG_INSTANCE_LOCK_HPP

#include <cstdint>

#include "concurrent/nuv_mutex.h"

namespace pev::log {

// Process-private and error-checking: a template expanded during a build may rename the system
// through the macro map, and that nested lock must report "already held" instead of blocking.
SMutex &instanceMutex();

// Holds the instance mutex for a scope. isHeld() is false when the lock failed (logged); a
// thread that already held it proceeds too, and leaves the unlock to its outer holder.
class InstanceLock {
public:
    InstanceLock();
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;
    bool isHeld() const { return isHeld_; }

private:
    bool isHeld_ = false;
    bool mustUnlock_ = false;
};

}  // namespace pev::log

#endif  // PEV_LOG_NUV_LOG_INSTANCE_LOCK_HPP
