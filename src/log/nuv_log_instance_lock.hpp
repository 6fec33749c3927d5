// The mutex that serialises building, rebuilding and renaming the log instance. Nothing here
// is exported; the log call itself never takes it.
#ifndef PEV_LOG_NUV_LOG_INSTANCE_LOCK_HPP
#define PEV_LOG_NUV_LOG_INSTANCE_LOCK_HPP

#include <cstdarg>
#include <cstdint>

#include "concurrent/nuv_mutex.h"
#include "log/nuv_log_instance.h"

namespace pev::log {

// Process-private and error-checking: a template expanded during a build may rename the system
// through the macro map, and that nested lock must report "already held" instead of blocking.
SMutex &instanceMutex();

// Whether the calling thread holds the instance mutex: it then reads the pending system name,
// which a template it expands may just have set, rather than the published one.
bool holdsInstanceLock();

// In a child after fork: a thread of the parent that held the mutex does not exist here and
// would never release it, so the mutex starts over unlocked (unless the forking thread itself
// held it). Whether it did.
bool resetInstanceMutexInChild();

// The lines that the holder of the instance mutex logs, kept until it has let the mutex go: a
// line may block in its file (a FIFO nobody reads), and with the mutex held every build, rebuild
// and rename of the other threads would wait as long.
class HeldLines {
public:
    // Where a line was logged (literals, which outlive the hold), and its message's length.
    struct Site {
        const char *pFile;
        const char *pFunction;
        const SLogLevel *pLevel;
        int32_t fileNameSize;
        int32_t line;
        SLogMask mask;
        int32_t length;
    };
    // Keeps the line's message, cut to the room left (none once the room is full).
    void hold(Site site, const char *pFmt, va_list ap);
    // Logs the kept lines in order, through the log call.
    void deliver();

private:
    char room_[SLOG_MAX_LINE_SIZE];
    int32_t used_ = 0;
};

// Holds the instance mutex for a scope. isHeld() is false when the lock failed (logged); a
// thread that already held it proceeds too, and leaves the unlock to its outer holder. The outer
// holder publishes a system name set meanwhile before it unlocks, and logs the lines held back
// meanwhile once it has unlocked.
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
    HeldLines heldLines_;
};

}  // namespace pev::log

#endif  // PEV_LOG_NUV_LOG_INSTANCE_LOCK_HPP
