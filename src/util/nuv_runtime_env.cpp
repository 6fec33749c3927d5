/*
 * Keeps run-time facts such as names, process ids and status as text variables in a store under
 * the home directory's .env. The init and reset calls check the system name and build the store
 * path. After that, the integer accessors go through readInteger and writeInteger, which use the
 * current system for a NULL subsystem and the named one otherwise. System names are also cached in
 * static buffers, filled on first use and rewritten by the setters. The process name lives only in
 * its buffer.
 */
#include "util/nuv_runtime_env.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "log/nuv_log.h"
#include "util/nuv_app_info.h"
#include "util/nuv_env_store.h"
#include "util/nuv_env_text.hpp"
#include "util/string_convert.h"

namespace {

using pev::env::copyBounded;
using pev::env::formatPath;
using pev::env::isNullOrBlank;
using pev::env::isSafeStoreName;

constexpr int32_t kPathSize = 256;
// The longest 32-bit value, -2147483648, needs 11 characters and the NUL.
constexpr int32_t kNumberSize = 32;
// The 8 characters of the prefix, these 55 and the NUL fill the 64-byte key exactly.
constexpr int32_t kMaxSubNameChars = 55;

// Static storage starts zeroed, and a blank buffer means not loaded yet. The getters return
// pointers into these buffers, so a later set changes the text a caller still holds.
char _sysNameBuf[64];
char _sysFullnameBuf[128];
char _processNameBuf[64];

// home/.env, the root of the store; false when it does not fit.
bool buildStoreRoot(char (&root)[kPathSize]) {
    return formatPath(root, sizeof(root), "%s/%s", SEnv_GetHome(), ".env");
}

// Checks a system name and builds the store's root for it; false (logged) when refused.
bool prepareSystemRoot(char (&root)[kPathSize], const char *pName, const char *pFailureFmt) {
    if (isSafeStoreName(pName) && buildStoreRoot(root)) {
        return true;
    }
    // pFailureFmt needs exactly one %s, which receives the name and not the built path.
    SLOG_ERROR(pFailureFmt, pName ? pName : "NULL");
    return false;
}

// The name a run-time call acts on: the given one, or the current system name for NULL.
const char *chooseSystemName(const char *pSystemName) {
    return pSystemName ? pSystemName : SEnv_GetSystemName();
}

// Missing and unparsable text both give 0, so callers can't tell an absent variable from a stored
// 0.
int32_t integerOf(const char *pText) {
    int32_t value = 0;
    if (!pText || SStr_Strtoi(pText, &value) != 0) {
        return 0;
    }
    return value;
}

// Integer variables, of the current system (NULL subsystem) or of another one.
int32_t readInteger(const char *pSubsystem, const char *pKey) {
    char buf[kNumberSize];
    // NULL selects the current system. Another system's name goes through the store's name check
    // first, and a refused name reads as 0 without a log line.
    if (!pSubsystem) {
        return integerOf(SEnv_GetEnv(buf, sizeof(buf), pKey));
    }
    if (!isSafeStoreName(pSubsystem)) {
        return 0;
    }
    return integerOf(SEnv_GetEnvFully(buf, sizeof(buf), pSubsystem, pKey));
}

int32_t writeInteger(const char *pSubsystem, const char *pKey, int32_t value) {
    char text[kNumberSize];
    snprintf(text, sizeof(text), "%d", value);
    if (!pSubsystem) {
        return SEnv_SetEnv(pKey, text, 1);
    }
    if (!isSafeStoreName(pSubsystem)) {
        SLOG_ERROR("Invalid subsystem name! pSubsystem[%s]", pSubsystem);
        // Set after the log call, which could otherwise overwrite it.
        errno = EINVAL;
        return -1;
    }
    return SEnv_SetEnvFully(pSubsystem, pKey, text, 1);
}

// "SUB_PID_" and at most 55 characters of the name; false for a name the store refuses.
bool buildSubProcessKey(char (&key)[64], const char *pName) {
    if (!isSafeStoreName(pName)) {
        errno = EINVAL;
        return false;
    }
    // A name "worker" gives SUB_PID_worker. Names that share their first 55 characters share one
    // key, so the later write replaces the earlier id.
    snprintf(key, sizeof(key), "%s%.*s", SENV_KEY_SUB_PID_PREFIX, kMaxSubNameChars, pName);
    return true;
}

// Fills a blank name cache from its variable in the store.
template <size_t N>
const char *cachedName(char (&cache)[N], const char *pKey) {
    // Once filled, the cache is not read from the store again, so a change made there by another
    // process goes unseen. While it is blank, each call tries the store again.
    if (isNullOrBlank(cache)) {
        char buf[N];
        if (SEnv_GetEnv(buf, static_cast<int32_t>(N), pKey)) {
            copyBounded(cache, static_cast<int32_t>(N - 1), buf);
        }
    }
    return cache;
}

// The store receives the cached text, so a name cut to fit is the same in both places. The cache
// changes first and keeps the new name even when the store write fails.
template <size_t N>
int32_t storeName(char (&cache)[N], const char *pKey, const char *pName) {
    copyBounded(cache, static_cast<int32_t>(N - 1), pName);
    return SEnv_SetEnv(pKey, cache, 1);
}

}  // namespace

extern "C" {

// Returns 1 on success and 0 on failure, the reverse of SEnv_InitEnv, where 0 is success.
int32_t SEnv_InitSysEnv(const char *pSystemName) {
    const char *pName = chooseSystemName(pSystemName);
    char root[kPathSize];
    if (!prepareSystemRoot(root, pName, "Invalid env storage path! path[%s]")) {
        return 0;
    }
    // The name may be the cache itself; keep a copy across the store's opening.
    char name[sizeof(_sysNameBuf)];
    copyBounded(name, sizeof(name) - 1, pName);
    if (SEnv_InitEnv(root, name) != 0) {
        return 0;
    }
    // Done only after the store is open, because the setter writes a variable into it. For NULL
    // the name came from SEnv_GetSystemName, so there is nothing new to record.
    if (pSystemName) {
        SEnv_SetSystemName(name);
    }
    return 1;
}

int32_t SEnv_ResetSysEnv(const char *pSystemName) {
    const char *pName = chooseSystemName(pSystemName);
    char root[kPathSize];
    if (!prepareSystemRoot(root, pName, "Remove env storage directory failure! path[%s]")) {
        return 0;
    }
    // Turns the store's 0 for success into 1.
    return SEnv_ResetEnv(root, pName) == 0;
}

int32_t SEnv_ResetAllSysEnv(void) {
    char root[kPathSize];
    if (!buildStoreRoot(root)) {
        SLOG_ERROR("Remove env storage directory failure! path[%s]", SEnv_GetHome());
        return 0;
    }
    return SEnv_ResetEnv(root, nullptr) == 0;
}

const char *SEnv_GetSystemName(void) {
    return cachedName(_sysNameBuf, SENV_KEY_SYSTEM_NAME);
}

int32_t SEnv_SetSystemName(const char *pName) {
    return storeName(_sysNameBuf, SENV_KEY_SYSTEM_NAME, pName);
}

// The fallback is not copied into the full-name cache, so a full name stored later is still picked
// up.
const char *SEnv_GetSystemFullname(void) {
    const char *pName = cachedName(_sysFullnameBuf, SENV_KEY_SYSTEM_FULLNAME);
    return isNullOrBlank(pName) ? SEnv_GetSystemName() : pName;
}

int32_t SEnv_SetSystemFullname(const char *pName) {
    return storeName(_sysFullnameBuf, SENV_KEY_SYSTEM_FULLNAME, pName);
}

// Does not consult the store: a process that has set no name reports the system name.
const char *SEnv_GetProcessName(void) {
    return isNullOrBlank(_processNameBuf) ? SEnv_GetSystemName() : _processNameBuf;
}

void SEnv_SetProcessName(const char *pName) {
    copyBounded(_processNameBuf, sizeof(_processNameBuf) - 1, pName);
}

int32_t SEnv_GetMainProcessId(void) {
    return readInteger(nullptr, SENV_KEY_MAIN_PID);
}

int32_t SEnv_SetMainProcessId(int32_t pid) {
    return writeInteger(nullptr, SENV_KEY_MAIN_PID, pid);
}

int32_t SEnv_GetMainPGroupId(void) {
    return readInteger(nullptr, SENV_KEY_MAIN_PGID);
}

int32_t SEnv_SetMainPGroupId(int32_t pgid) {
    return writeInteger(nullptr, SENV_KEY_MAIN_PGID, pgid);
}

// 0 stands for a refused name as well as for an id that was never stored.
int32_t SEnv_GetSubProcessId(const char *pName) {
    char key[64];
    return buildSubProcessKey(key, pName) ? readInteger(nullptr, key) : 0;
}

int32_t SEnv_SetSubProcessId(const char *pName, int32_t pid) {
    char key[64];
    if (!buildSubProcessKey(key, pName)) {
        SLOG_ERROR("Invalid sub-process name! pName[%s]", pName ? pName : "NULL");
        return -1;
    }
    return writeInteger(nullptr, key, pid);
}

int32_t SEnv_GetSystemStatus(void) {
    return readInteger(nullptr, SENV_KEY_SYSTEM_STATUS);
}

int32_t SEnv_SetSystemStatus(int32_t status) {
    return writeInteger(nullptr, SENV_KEY_SYSTEM_STATUS, status);
}

// Status 1 is running and 0 is shut down; with another value both this and SEnv_IsShutdown are
// false.
int32_t SEnv_IsRunning(void) {
    return SEnv_GetSystemStatus() == 1;
}

// Also true when the status was never stored, since a missing variable reads as 0.
int32_t SEnv_IsShutdown(void) {
    return SEnv_GetSystemStatus() == 0;
}

// Returns 1 when the system is already marked running and leaves the stored ids alone. Otherwise
// it records this process and its group, and the result is that of the status write.
int32_t SEnv_PollSystemRunningStatusInMaster(void) {
    if (SEnv_IsRunning()) {
        return 1;
    }
    // The ids go in before the status, so the system is not marked running ahead of them.
    SEnv_SetMainProcessId(static_cast<int32_t>(getpid()));
    SEnv_SetMainPGroupId(static_cast<int32_t>(getpgrp()));
    return SEnv_SetSystemStatus(1);
}

// A NULL name must not reach readInteger, which would take it for the current system and return
// that system's pid.
int32_t SEnv_GetSubsystemMainProcessId(const char *pSubsystem) {
    return readInteger(pSubsystem ? pSubsystem : "", SENV_KEY_MAIN_PID);
}

int32_t SEnv_SetSubsystemMainProcessId(const char *pSubsystem, int32_t pid) {
    return writeInteger(pSubsystem ? pSubsystem : "", SENV_KEY_MAIN_PID, pid);
}

int32_t SEnv_GetSubsystemStatus(const char *pSubsystem) {
    return readInteger(pSubsystem ? pSubsystem : "", SENV_KEY_SYSTEM_STATUS);
}

// As in the getters, NULL is replaced first, or the write would change the current system's own
// status.
int32_t SEnv_SetSubsystemStatus(const char *pSubsystem, int32_t status) {
    return writeInteger(pSubsystem ? pSubsystem : "", SENV_KEY_SYSTEM_STATUS, status);
}

int32_t SEnv_IsSubsystemRunning(const char *pSubsystem) {
    return SEnv_GetSubsystemStatus(pSubsystem) == 1;
}

// A refused name or a subsystem without a stored status reads as 0 and so counts as shut down.
int32_t SEnv_IsSubsystemShutdown(const char *pSubsystem) {
    return SEnv_GetSubsystemStatus(pSubsystem) == 0;
}

}  // extern "C"
