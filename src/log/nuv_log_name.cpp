#define SLOG_THIS_MASK 0

#include "log/nuv_log_name.h"

#include <cstring>

#include "log/nuv_log_instance_internal.hpp"
#include "log/nuv_log_instance_lock.hpp"
#include "util/char_class.hpp"
#include "util/nuv_runtime_env.h"

namespace {

// Copies the name from its first character, leading blanks included; a NULL or blank name
// gives the fallback. The name may be the buffer's own text (a macro assigning what it read).
void setLogName(char *pBuf, const char *pName, const char *pFallback) {
    pev::log::InstanceLock lock;
    if (!lock.isHeld()) {
        return;
    }
    if (!pName || pev::isOnlyBlanks(pName)) {
        pName = pFallback;
    }
    const size_t len = strnlen(pName, pev::log::kLogNameSize - 1);
    memmove(pBuf, pName, len);
    pBuf[len] = '\0';
}

}  // namespace

extern "C" {

void SLog_SetLogSystemName(const char *pName) {
    setLogName(pev::log::logName(), pName, "undefined");
}

void SLog_SetThreadLogName(const char *pName) {
    setLogName(pev::log::threadLogName(), pName, "");
}

const char *SLog_GetLogSystemName(void) {
    const char *pName = pev::log::threadLogName();
    if (pName[0]) {
        return pName;
    }
    pName = pev::log::logName();
    return pName[0] ? pName : SEnv_GetSystemName();
}

}  // extern "C"
