#define SLOG_THIS_MASK 0

#include "log/nuv_log_name.h"

#include <cstring>

#include "log/nuv_log_instance_internal.hpp"
#include "log/nuv_log_instance_lock.hpp"
#include "util/char_class.hpp"
#include "util/nuv_runtime_env.h"

namespace {

// The published system name as the calling thread last read it: the published set may be
// rewritten once this call no longer counts as its reader.
thread_local char _logNameCopy[pev::log::kLogNameSize] = "";

// Copies the name from its first character, leading blanks included; a NULL or blank name
// gives the fallback. The name may be the buffer's own text (a macro assigning what it read).
void copyLogName(char *pBuf, const char *pName, const char *pFallback) {
    if (!pName || pev::isOnlyBlanks(pName)) {
        pName = pFallback;
    }
    const size_t len = strnlen(pName, pev::log::kLogNameSize - 1);
    memmove(pBuf, pName, len);
    pBuf[len] = '\0';
}

}  // namespace

namespace pev::log {

void setPendingLogName(const char *pName) {
    copyLogName(instance().pendingLogName, pName, "undefined");
}

void publishPendingLogName() {
    LogInstance &inst = instance();
    const AppenderSet &current = inst.published();
    if (strcmp(current.logName, inst.pendingLogName) == 0) {
        return;
    }
    AppenderSet *pSet = inst.spare();
    if (!pSet) {
        return;     // lines keep the old name until the next build, rebuild or rename
    }
    copyConfiguration(*pSet, current);
    inst.publish(*pSet);
}

}  // namespace pev::log

extern "C" {

void SLog_SetLogSystemName(const char *pName) {
    // Published when the outermost holder of the lock lets it go: a build or rebuild under way
    // publishes the name together with its appenders.
    pev::log::InstanceLock lock;
    if (lock.isHeld()) {
        pev::log::setPendingLogName(pName);
    }
}

// The thread's own name, which no other thread reads: no lock, so that naming a thread never
// waits for a build of another.
void SLog_SetThreadLogName(const char *pName) {
    copyLogName(pev::log::threadLogName(), pName, "");
}

const char *SLog_GetLogSystemName(void) {
    const char *pName = pev::log::threadLogName();
    if (pName[0]) {
        return pName;
    }
    pev::log::LogInstance &inst = pev::log::instance();
    if (pev::log::holdsInstanceLock()) {
        pName = inst.pendingLogName;
    } else {
        const pev::log::PinnedSet pinned(inst);
        memcpy(_logNameCopy, pinned->logName, sizeof(_logNameCopy));
        pName = _logNameCopy;
    }
    return pName[0] ? pName : SEnv_GetSystemName();
}

}  // extern "C"
