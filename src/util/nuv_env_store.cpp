/*
 * Stores each variable as a file below a root directory and reads it back with plain system calls.
 * Two static paths, the root and the current system's directory, are the shared state;
 * SEnv_InitEnv fills both, the path setters replace one at a time, and no lock guards them.
 * SEnv_SetEnv and SEnv_GetEnv work in the current directory, while the Fully variants build the
 * directory from the root on each call. Both pairs end in writeVariable and readVariable, which
 * get the file's path from buildVariablePath.
 */
#include "util/nuv_env_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "util/file_util.h"
#include "util/nuv_env_text.hpp"
#include "util/result.hpp"

namespace {

using pev::env::copyBounded;
using pev::env::formatPath;
using pev::env::isSafeStoreName;

constexpr int32_t kPathSize = 256;
// Applies only when open creates the file, and the process umask can still clear bits of it.
constexpr mode_t kEnvFileMode = 0664;

// Static storage starts zeroed, and an empty path is what marks a store as not open.
char _rootEnvStorage[kPathSize];
char _envStorage[kPathSize];

bool isEmpty(const char *pText) {
    return !pText || !pText[0];
}

// root/system, or root for an empty system. 0, or the error number of a refused name or path.
int32_t buildDirPath(char (&path)[kPathSize], const char *pRoot, const char *pSystem) {
    // The root may contain slashes, so it is only required to be non-empty; the component check
    // below is for the system name alone.
    if (isEmpty(pRoot)) {
        return EINVAL;
    }
    if (isEmpty(pSystem)) {
        return formatPath(path, sizeof(path), "%s", pRoot) ? 0 : ENAMETOOLONG;
    }
    if (!isSafeStoreName(pSystem)) {
        return EINVAL;
    }
    return formatPath(path, sizeof(path), "%s/%s", pRoot, pSystem) ? 0 : ENAMETOOLONG;
}

// The file of a variable: in the current system's directory, or in that of another system
// under the root (the root itself for an empty system). 0 or the error number.
int32_t buildVariablePath(char (&path)[kPathSize], const char *pSystem, bool isCurrent, const char *pKey) {
    char dir[kPathSize];
    // Source and destination have the same size, so this copy cannot cut the path. pSystem is
    // ignored in this case.
    if (isCurrent) {
        copyBounded(dir, kPathSize - 1, _envStorage);
    } else if (const int32_t err = buildDirPath(dir, _rootEnvStorage, pSystem); err != 0) {
        return err;
    }
    // An empty key would otherwise name the directory itself. With root /a, system b and key K the
    // result is /a/b/K.
    if (!isSafeStoreName(pKey)) {
        return EINVAL;
    }
    return formatPath(path, sizeof(path), "%s/%s", dir, pKey) ? 0 : ENAMETOOLONG;
}

// pStoreDir is only tested for being empty; the path comes from the statics. Callers must
// therefore pair _envStorage with isCurrent true and _rootEnvStorage with false.
int32_t writeVariable(const char *pStoreDir, const char *pSystem, bool isCurrent, const char *pKey,
        const char *pValue, int32_t isOverwrite) {
    if (!pStoreDir[0]) {
        errno = ENODEV;
        return -1;
    }
    char path[kPathSize];
    const int32_t err = buildVariablePath(path, pSystem, isCurrent, pKey);
    if (err != 0) {
        SLOG_ERROR("Invalid env variable name! system[%s], key[%s], error[%d]", pSystem ? pSystem : "NULL",
                pKey ? pKey : "NULL", err);
        // Set after the log call, so that logging cannot replace the error number the caller sees.
        errno = err;
        return -1;
    }

    // O_NOFOLLOW: a link planted under a variable's name must not redirect the write.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (isOverwrite ? O_TRUNC : O_EXCL);
    // With O_EXCL the existence test and the creation are one atomic step: of two processes that
    // write a new variable without overwriting, one creates it and the other gets 1.
    const int fd = open(path, flags, kEnvFileMode);
    if (fd < 0) {
        if (!isOverwrite && errno == EEXIST) {
            return 1;
        }
        SLOG_ERROR("Open env file failure! path[%s]", path);
        return -1;
    }
    const char *p = pValue ? pValue : "";
    size_t left = strlen(p);
    // write may accept fewer bytes than asked: after 6 of 10, the loop continues at the seventh
    // with left at 4. An empty value skips the loop and leaves a zero-length file, and no
    // terminator is written.
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Saved first because close and the logging may change errno.
            const int saved = errno;
            close(fd);
            SLOG_ERROR("Write env file failure! path[%s]", path);
            errno = saved;
            return -1;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    close(fd);
    return 0;
}

// On a null return after a failed read, the buffer may hold part of the value without a
// terminator, so callers must test the result before using the text.
char *readVariable(char *pBuf, int32_t size, const char *pStoreDir, const char *pSystem, bool isCurrent,
        const char *pKey) {
    if (!pBuf || size < 1) {
        return pev::failNull<char>(EINVAL);
    }
    // This test precedes the name check, so without an open store even a refused key reads as
    // empty text.
    if (!pStoreDir[0]) {
        pBuf[0] = '\0';
        return pBuf;
    }
    char path[kPathSize];
    const int32_t err = buildVariablePath(path, pSystem, isCurrent, pKey);
    if (err != 0) {
        return pev::failNull<char>(err);
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    // Not logged, since a variable that was never written also ends here.
    if (fd < 0) {
        return nullptr;
    }
    size_t used = 0;
    // One byte is kept for the terminator. A longer value is cut without an error: size 4 reads
    // abcdef as abc.
    const size_t room = static_cast<size_t>(size - 1);
    while (used < room) {
        const ssize_t n = read(fd, pBuf + used, room - used);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int saved = errno;
            close(fd);
            SLOG_ERROR("Read env file failure! path[%s]", path);
            errno = saved;
            return nullptr;
        }
        if (n == 0) {
            break;
        }
        used += static_cast<size_t>(n);
    }
    close(fd);
    pBuf[used] = '\0';
    return pBuf;
}

template <size_t N>
void setStoragePath(char (&field)[N], const char *pPath) {
    // An over-long path is refused rather than cut, since a cut path could name another directory.
    // An empty string is accepted and closes that store; whether the directory exists is not
    // checked.
    if (pPath && pPath != field && strlen(pPath) < N) {
        copyBounded(field, static_cast<int32_t>(N - 1), pPath);
    }
}

}  // namespace

extern "C" {

int32_t SEnv_InitEnv(const char *pRoot, const char *pSystem) {
    char dir[kPathSize];
    if (buildDirPath(dir, pRoot, pSystem) != 0) {
        SLOG_ERROR("Invalid env storage path! path[%s]", pRoot ? pRoot : "NULL");
        return -1;
    }
    // A concurrent process may create it between the test and mkdir, hence the second look.
    if ((!SFile_IsDir(dir) && !SFile_MkDirRecursive(dir)) || !SFile_IsDir(dir)) {
        SLOG_ERROR("Invalid env storage path! path[%s]", dir);
        return -1;
    }
    // Both paths change only once the directory is known to exist, so a failed call leaves the
    // previous store in use. buildDirPath has already shown that pRoot is non-null and fits.
    copyBounded(_rootEnvStorage, kPathSize - 1, pRoot);
    copyBounded(_envStorage, kPathSize - 1, dir);
    return 0;
}

// Works from its arguments and leaves the static paths as they are. If it removes the current
// directory, writes fail until SEnv_InitEnv creates it again, because open creates files but not
// directories.
int32_t SEnv_ResetEnv(const char *pRoot, const char *pSystem) {
    char dir[kPathSize];
    if (buildDirPath(dir, pRoot, pSystem) != 0) {
        SLOG_ERROR("Remove env storage directory failure! path[%s]", pRoot ? pRoot : "NULL");
        return -1;
    }
    if (!SFile_RmDir(dir, 1)) {
        SLOG_ERROR("Remove env storage directory failure! path[%s]", dir);
        return -1;
    }
    return 0;
}

const char *SEnv_GetRootEnvStorage(void) {
    return _rootEnvStorage;
}

const char *SEnv_GetEnvStorage(void) {
    return _envStorage;
}

void SEnv_SetRootEnvStorage(const char *pPath) {
    setStoragePath(_rootEnvStorage, pPath);
}

void SEnv_SetEnvStorage(const char *pPath) {
    setStoragePath(_envStorage, pPath);
}

char *SEnv_GetEnvStorageSpecific(char *pBuf, int32_t size, const char *pSystem) {
    if (!pBuf || size < 1) {
        return nullptr;
    }
    // An empty system means the current system's directory here, whereas buildDirPath takes it as
    // the root.
    if (isEmpty(pSystem)) {
        copyBounded(pBuf, size - 1, _envStorage);
        return pBuf;
    }
    if (!isSafeStoreName(pSystem)) {
        pBuf[0] = '\0';
        return pev::failNull<char>(EINVAL);
    }
    snprintf(pBuf, static_cast<size_t>(size), "%s/%s", _rootEnvStorage, pSystem);
    return pBuf;
}

int32_t SEnv_SetEnv(const char *pKey, const char *pValue, int32_t isOverwrite) {
    return writeVariable(_envStorage, nullptr, true, pKey, pValue, isOverwrite);
}

char *SEnv_GetEnv(char *pBuf, int32_t size, const char *pKey) {
    return readVariable(pBuf, size, _envStorage, nullptr, true, pKey);
}

// Needs only the root path to be set, but the system's directory must already exist, as nothing on
// this path creates it.
int32_t SEnv_SetEnvFully(const char *pSystem, const char *pKey, const char *pValue, int32_t isOverwrite) {
    return writeVariable(_rootEnvStorage, pSystem, false, pKey, pValue, isOverwrite);
}

char *SEnv_GetEnvFully(char *pBuf, int32_t size, const char *pSystem, const char *pKey) {
    return readVariable(pBuf, size, _rootEnvStorage, pSystem, false, pKey);
}

}  // extern "C"
