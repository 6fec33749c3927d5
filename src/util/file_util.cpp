/*
 * Wraps POSIX file calls for testing paths, cutting path strings, making and removing directories,
 * and writing whole buffers. Most attribute queries go through one stat helper that turns a NULL
 * or empty path into a plain failure. The two trimming functions call each other to resolve
 * trailing parent references in place. Writers that take a path open a descriptor and pass it to
 * the descriptor variants, which do the actual writing. Apart from a counter that keeps probe
 * names distinct, nothing is remembered between calls; an append descriptor lives with the caller.
 */
#include "util/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/nuv_log.h"

namespace {

// The process umask still takes bits away from both modes.
constexpr mode_t kFileMode = 0664;
constexpr mode_t kDirMode = 0700;

// Creates the probe's file without opening it: a descriptor, however brief, would be copied into
// a child that another thread forks meanwhile. mknod fails on an existing name and does not
// follow a link planted under it. A file system that refuses mknod gets the file by open.
bool createProbeFile(const char *pPath) {
    if (mknod(pPath, S_IFREG | kFileMode, 0) == 0) {
        return true;
    }
    // Only errors that can mean mknod itself is refused lead on to open; others, such as EEXIST or
    // EACCES, are the probe's answer.
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) {
        return false;
    }
    // O_EXCL|O_NOFOLLOW: a planted file or link under the probe's name must not be written through.
    const int fd = open(pPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}
constexpr size_t kMaxDirPath = 255;

// Blanks are what isspace says in the "C" locale, whatever locale the program set.
inline bool isBlank(char c) {
    // The range from tab to carriage return also covers newline, vertical tab and form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Stops at the terminator, since NUL is not a blank.
const char *skipBlanks(const char *p) {
    while (isBlank(*p)) {
        ++p;
    }
    return p;
}

bool isNullOrBlank(const char *pPath) {
    return !pPath || *skipBlanks(pPath) == '\0';
}

// *pSt is filled only when this returns true, so callers test the result before reading it.
bool statPath(const char *pPath, struct stat *pSt, bool followLinks) {
    if (!pPath || !*pPath) {
        return false;
    }
    return (followLinks ? stat(pPath, pSt) : lstat(pPath, pSt)) == 0;
}

// Makes a single write call and treats a short count as failure; *pWritten gives the caller the
// count, or -1, for its log line.
bool writeAll(int fd, const void *pData, int32_t len, ssize_t *pWritten) {
    *pWritten = write(fd, pData, static_cast<size_t>(len));
    return *pWritten == len;
}

}  // namespace

extern "C" {

int32_t SFile_IsFileExist(const char *pPath) {
    // access follows links, so a link whose target is gone counts as missing here although
    // SFile_IsLink still reports it.
    return pPath && *pPath && access(pPath, F_OK) == 0;
}

int32_t SFile_IsRegular(const char *pPath) {
    struct stat st;
    return statPath(pPath, &st, true) && S_ISREG(st.st_mode);
}

int32_t SFile_IsDir(const char *pPath) {
    struct stat st;
    return statPath(pPath, &st, true) && S_ISDIR(st.st_mode);
}

int32_t SFile_IsLink(const char *pPath) {
    struct stat st;
    // Must not follow the link, or the target's type would be tested instead.
    return statPath(pPath, &st, false) && S_ISLNK(st.st_mode);
}

int64_t SFile_GetFileLength(const char *pPath) {
    struct stat st;
    return statPath(pPath, &st, true) ? static_cast<int64_t>(st.st_size) : -1;
}

int64_t SFile_GetFileTime(const char *pPath) {
    struct stat st;
    return statPath(pPath, &st, true) ? static_cast<int64_t>(st.st_mtime) : -1;
}

struct tm *SFile_GetFileTm(struct tm *pOutTm, const char *pPath) {
    struct stat st;
    if (!pOutTm || !statPath(pPath, &st, true)) {
        return nullptr;
    }
    return localtime_r(&st.st_mtime, pOutTm);
}

int32_t SFile_IsAbsolutePath(const char *pPath) {
    return pPath[0] == '/';
}

// dirname may modify its argument and may return a pointer into it or to static storage, so pass a
// writable copy and use the result promptly.
char *SFile_Dirname(char *pPath) {
    return dirname(pPath);
}

const char *SFile_GetBaseName(const char *pPath) {
    const char *pBase = pPath;
    for (const char *p = pPath; *p; ++p) {
        // A slash counts only with something after it: "/a/b/" gives "b/", and "/" gives itself.
        if (*p == '/' && p[1] != '\0') {
            pBase = p + 1;
        }
    }
    return pBase;
}

// Searches from the end and stops at the first match. It differs from SFile_GetBaseName on a lone
// leading slash: "/abc" comes back whole here, but as "abc" there.
const char *SFile_GetBaseNameReverse(const char *pPath, int32_t len) {
    // Position 0 is never a separator here, and a slash is one only when a character follows it.
    for (int32_t i = len - 1; i >= 1; --i) {
        if (pPath[i] == '/' && i + 1 < len) {
            return pPath + i + 1;
        }
    }
    return pPath;
}

char *SFile_GetBasePath(char *pBuf, const char *pPath) {
    const char *pLast = strrchr(pPath, '/');
    // "/a/b" gives "/a"; both "/a" and "a" give an empty string. pBuf needs room for that part and
    // a NUL.
    size_t n = (pLast && pLast != pPath) ? static_cast<size_t>(pLast - pPath) : 0;
    // memmove lets pBuf be the path itself.
    memmove(pBuf, pPath, n);
    pBuf[n] = '\0';
    return pBuf;
}

char *SFile_GetParentPath(char *pBuf, int32_t bufSize, const char *pPath) {
    if (!pBuf || !pPath || bufSize < 1) {
        return nullptr;
    }
    pPath = skipBlanks(pPath);
    const char *pLast = strrchr(pPath, '/');
    // The default copies the path itself, cut to the buffer, and applies when there is no slash
    // beyond the first character: "/a" stays "/a", where SFile_GetBasePath gives an empty string.
    int32_t n = bufSize - 1;
    if (pLast) {
        const int64_t pos = pLast - pPath;
        // A position up to bufSize - 1 still leaves room for the NUL.
        if (pos >= 1 && pos < bufSize) {
            n = static_cast<int32_t>(pos);
        }
    }
    const size_t copied = strnlen(pPath, static_cast<size_t>(n));
    memmove(pBuf, pPath, copied);
    pBuf[copied] = '\0';
    return pBuf;
}

// Strips trailing blanks, slashes and "." components, and resolves a trailing "..". For "/a/b/../"
// the slash is skipped, the string is cut to "/a/b", and SFile_BackwardParentPath makes it "/a". A
// lone "/" becomes empty.
char *SFile_TrimPath(char *pPath) {
    if (!pPath) {
        return nullptr;
    }
    int64_t i = static_cast<int64_t>(strlen(pPath)) - 1;
    while (i >= 0) {
        const char c = pPath[i];
        if (isBlank(c) || c == '/') {
            --i;
        } else if (c == '.' && (i == 0 || pPath[i - 1] == '/')) {
            --i;
        } else if (c == '.' && i >= 2 && pPath[i - 1] == '.' && pPath[i - 2] == '/') {
            // Cutting before the recursion shortens the string each time, so the mutual calls end.
            pPath[i - 2] = '\0';
            return SFile_BackwardParentPath(pPath);
        } else {
            break;
        }
    }
    // When everything was stripped, i is -1 and the string becomes empty.
    pPath[i + 1] = '\0';
    return pPath;
}

char *SFile_BackwardParentPath(char *pPath) {
    if (!pPath) {
        return nullptr;
    }
    SFile_TrimPath(pPath);
    const size_t len = strlen(pPath);
    if (len >= 2) {
        // Starting at the second character keeps a leading slash from counting as a separator, so
        // "/a" has no parent left and is emptied.
        char *pLast = strrchr(pPath + 1, '/');
        if (pLast) {
            *pLast = '\0';
        } else {
            pPath[0] = '\0';
        }
    }
    // The cut can expose another removable tail: "/a/./b" becomes "/a/." and then "/a".
    return SFile_TrimPath(pPath);
}

int32_t SFile_MkDirRecursive(const char *pPath) {
    if (isNullOrBlank(pPath)) {
        return 0;
    }
    char path[kMaxDirPath + 1];
    snprintf(path, sizeof(path), "%s", skipBlanks(pPath));
    size_t len = strlen(path);
    while (len > 0 && isBlank(path[len - 1])) {
        path[--len] = '\0';
    }
    if (len > 1 && path[len - 1] == '/') {
        path[--len] = '\0';
    }

    // Starts at 1 so that a leading slash does not yield an empty path. For "/a/b" the loop makes
    // "/a", and the code after it makes "/a/b".
    for (size_t i = 1; i < len; ++i) {
        if (path[i] != '/') {
            continue;
        }
        path[i] = '\0';
        // The slash is replaced by NUL to test and create each prefix in place. Parents already
        // created stay when a later one fails.
        if (!SFile_IsDir(path) && mkdir(path, kDirMode) != 0) {
            SLOG_ERROR("mkdir fail! path[%s], error[%d]", path, errno);
            return 0;
        }
        path[i] = '/';
    }
    if (SFile_IsDir(path)) {
        return 1;
    }
    if (mkdir(path, kDirMode) != 0) {
        SLOG_ERROR("mkdir fail! path[%s], error[%d]", path, errno);
        return 0;
    }
    return 1;
}

// Without recursive only an empty directory can go. With it, entries are removed depth first, one
// directory stream staying open per level; a failure stops at once and leaves what was already
// deleted gone.
int32_t SFile_RmDir(const char *pPath, int32_t recursive) {
    if (recursive) {
        DIR *pDir = opendir(pPath);
        if (!pDir) {
            SLOG_ERROR("rmdir opendir fail! pPath[%s], error[%d]", pPath, errno);
            return 0;
        }
        char rmPath[1024];
        while (struct dirent *pEntry = readdir(pDir)) {
            const char *pName = pEntry->d_name;
            if (strcmp(pName, ".") == 0 || strcmp(pName, "..") == 0) {
                continue;
            }
            snprintf(rmPath, sizeof(rmPath), "%s/%s", pPath, pName);
            // A symbolic link is removed as a link: following one into a directory elsewhere
            // would empty a tree outside the one being removed.
            bool isDir = pEntry->d_type == DT_DIR;
            if (pEntry->d_type == DT_UNKNOWN) {
                struct stat st;
                isDir = lstat(rmPath, &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (isDir) {
                if (!SFile_RmDir(rmPath, 1)) {
                    closedir(pDir);
                    return 0;
                }
            } else if (remove(rmPath) != 0) {
                SLOG_ERROR("rmdir remove fail! pPath[%s], rmPath[%s], error[%d]", pPath, rmPath, errno);
                closedir(pDir);
                return 0;
            }
        }
        closedir(pDir);
    }
    if (rmdir(pPath) != 0) {
        SLOG_ERROR("rmdir fail! rmPath[%s], error[%d]", pPath, errno);
        return 0;
    }
    return 1;
}

// Overwrites from the start first and cuts afterwards: writing 40 bytes over a 100-byte file
// replaces the first 40, then drops the other 60. The descriptor must be seekable and not opened
// with O_APPEND, which would send the data to the end.
int32_t SFile_TruncWriteToOpenedFile(int32_t fd, const void *pData, int32_t len) {
    if (lseek(fd, 0, SEEK_SET) < 0) {
        SLOG_ERROR("lseek file fail! fd[%d], error[%d]", fd, errno);
        return 0;
    }
    if (pData && len > 0) {
        ssize_t written = 0;
        if (!writeAll(fd, pData, len, &written)) {
            SLOG_ERROR("write to file fail! fd[%d], ret[%d], error[%d]", fd, static_cast<int32_t>(written), errno);
            return 0;
        }
    }
    // A length of zero or less empties the file.
    if (ftruncate(fd, len > 0 ? len : 0) != 0) {
        SLOG_ERROR("ftruncate file fail! fd[%d], error[%d]", fd, errno);
        return 0;
    }
    return 1;
}

int32_t SFile_TruncWriteToFile(const char *pPath, const void *pData, int32_t len) {
    // O_TRUNC is left out because the cut comes after the write; opening alone must not destroy
    // the old content.
    int fd = open(pPath, O_WRONLY | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        SLOG_ERROR("open file fail! - file[%s]; error[%d]", pPath, errno);
        return 0;
    }
    int32_t ret = SFile_TruncWriteToOpenedFile(fd, pData, len);
    close(fd);
    return ret;
}

// With pFd NULL the file is opened and closed within the call. Otherwise a negative *pFd is opened
// and left open for further calls, and the caller closes it in the end; with a descriptor already
// there, pPath serves only the log.
int32_t SFile_AppendToOpenedFile(int32_t *pFd, const char *pPath, const void *pData, int32_t len) {
    int32_t localFd = -1;
    int32_t *pUsedFd = pFd ? pFd : &localFd;
    if (*pUsedFd < 0) {
        *pUsedFd = open(pPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
        if (*pUsedFd < 0) {
            SLOG_ERROR("open file fail! file[%s], error[%d]", pPath, errno);
            return 0;
        }
    }
    ssize_t written = 0;
    // Nothing is written for a length of zero or less, but the file has been created by the open
    // above.
    if (len > 0 && !writeAll(*pUsedFd, pData, len, &written)) {
        SLOG_ERROR("write to file fail file[%s], ret[%d], error[%d]", pPath ? pPath : "",
                static_cast<int32_t>(written), errno);
        // A failed write closes the caller's descriptor too and resets it to -1, so the next call
        // reopens the path and the caller must not close the old number.
        close(*pUsedFd);
        *pUsedFd = -1;
        return 0;
    }
    if (!pFd) {
        close(localFd);
    }
    return 1;
}

int32_t SFile_AppendToFile(const char *pPath, const void *pData, int32_t len) {
    return SFile_AppendToOpenedFile(nullptr, pPath, pData, len);
}

int32_t SFile_TestPathWriteable(const char *pFilePath) {
    if (isNullOrBlank(pFilePath)) {
        return 0;
    }
    // The last number only has to differ between the probes of one process, which a counter
    // ensures; random() would take the C library's lock, which a fork by another thread can leave
    // taken in the child, so that the child's first log rebuild never returns.
    static std::atomic<long long> probeCount{0};
    char tmpFile[256];
    // The probe is a sibling of the path, so it tests whether the directory accepts new files, not
    // whether an existing file may be written.
    snprintf(tmpFile, sizeof(tmpFile), "%s.%u-%lld-%lld.tmp", pFilePath, static_cast<unsigned>(getpid()),
            static_cast<long long>(time(nullptr)), probeCount.fetch_add(1, std::memory_order_relaxed));
    if (!createProbeFile(tmpFile)) {
        SLOG_WARN("Create temporary file failure, the path is not writeable! filePath[%s], tmpfile[%s]",
                pFilePath, tmpFile);
        return 0;
    }
    unlink(tmpFile);
    // Looks for the name itself instead of trusting unlink's result; a probe left behind counts as
    // not writeable.
    if (access(tmpFile, F_OK) == 0) {
        SLOG_ERROR("Delete temporary file failure, need to manually delete! tmpfile[%s]", tmpFile);
        // Set after the logging, which could overwrite it; the successful access call gives no
        // errno to report.
        errno = EACCES;
        return 0;
    }
    return 1;
}

}  // extern "C"
