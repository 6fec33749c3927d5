#include "log/nuv_log_impl_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/nuv_log_fork_guard.hpp"
#include "log/nuv_log_impl_file_internal.hpp"
#include "log/nuv_log_time.hpp"
#include "util/file_util.h"

namespace {

constexpr int32_t kNameSize = 256;
constexpr mode_t kFileMode = 0664;
constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
// A roll that finds the lock taken waits, holding no descriptor, for a while that grows from the
// first to the second value.
constexpr int64_t kLockRetryFirstNs = 50000;
constexpr int64_t kLockRetryMaxNs = 2000000;

// Every name derived from a log path must fit whole: a cut name could collide with the live
// file or another backup, and a roll would then remove the live log.
bool fitsName(const char *pLogFile, int32_t suffixLen) {
    return strlen(pLogFile) + static_cast<size_t>(suffixLen) < static_cast<size_t>(kNameSize);
}

int32_t decimalDigits(int32_t value) {
    int32_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

void reportPathTooLong(const char *pLogFile, int32_t suffixLen) {
    fprintf(stderr, "[ERROR] log file path too long, no room for its backup names! logFile[%s], "
            "length[%zu], maxLength[%d]\n", pLogFile, strlen(pLogFile), kNameSize - 1 - suffixLen);
}

void backupName(char *buf, const char *pLogFile, int32_t number) {
    snprintf(buf, kNameSize, "%s.%d", pLogFile, number);
}

void roll(const char *pLogFile, int32_t maxBackupCount) {
    char from[kNameSize];
    char to[kNameSize];
    if (maxBackupCount > 0) {
        backupName(to, pLogFile, maxBackupCount);
        unlink(to);
        for (int32_t n = maxBackupCount - 1; n >= 1; --n) {
            backupName(from, pLogFile, n);
            backupName(to, pLogFile, n + 1);
            if (access(from, F_OK) == 0) {
                rename(from, to);
            }
        }
    }
    backupName(to, pLogFile, 1);
    unlink(to);
    rename(pLogFile, to);
}

bool isSameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Under the lock: rolls only when the path still names the locked file and it is still beyond
// the limit. Otherwise another writer has rolled it (or is a step away from it) meanwhile.
void rollIfStillCrossed(int fd, const char *pLogFile, int32_t maxBackupCount, int64_t maxFileLength) {
    struct stat locked;
    struct stat atPath;
    if (fstat(fd, &locked) == 0 && stat(pLogFile, &atPath) == 0 && isSameFile(locked, atPath)
            && locked.st_size > maxFileLength) {
        roll(pLogFile, maxBackupCount);
    }
}

void pauseNs(int64_t ns) {
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    nanosleep(&ts, nullptr);
}

void reportOpenFailure(const char *pFileName, int err, const char *pLine, int32_t length) {
    fprintf(stderr, "[ERROR] open log failed! logFile[%s], error[%d], logMsg[%.*s]\n", pFileName, err, length, pLine);
}

void reportWriteFailure(const char *pFileName, int err) {
    fprintf(stderr, "[FATAL] write log failed! logFile[%s], error[%d]\n", pFileName, err);
}

// Opens and appends with one write; false when the line was dropped. The caller closes the file.
// Nothing stays open between lines, so a program that closes or reuses descriptors, a mount over
// the directory or a file moved away never meets a descriptor of the log.
__attribute__((hot)) bool appendLine(pev::log::TrackedFd &file, const char *pFileName, const char *pLine,
        int32_t length) {
    if (file.open(pFileName, kAppendFlags, kFileMode) < 0) {
        reportOpenFailure(pFileName, errno, pLine, length);
        return false;
    }
    if (write(file.get(), pLine, static_cast<size_t>(length)) < 0) {
        reportWriteFailure(pFileName, errno);
        file.close();
        return false;
    }
    return true;
}

}  // namespace

namespace pev::log {

bool hasRoomForBackupNames(const char *pLogFile, uint8_t mode, int32_t maxBackupCount) {
    constexpr int32_t kDateSuffixLen = 9;  // ".YYYYMMDD"
    const bool isDaily = mode == SLOG_MODE_FILE_DAILY || mode == SLOG_MODE_FILE_DAILY_ROLLING;
    const int32_t suffixLen = isDaily ? kDateSuffixLen : 1 + decimalDigits(maxBackupCount > 1 ? maxBackupCount : 1);
    if (fitsName(pLogFile, suffixLen)) {
        return true;
    }
    reportPathTooLong(pLogFile, suffixLen);
    return false;
}

void formatDailyFileName(char *pBuf, size_t bufSize, const char *pLogFile, int64_t seconds) {
    const CivilTime ct = toUtc8(seconds);
    snprintf(pBuf, bufSize, "%s.%06d", pLogFile, ct.year * 10000 + ct.month * 100 + ct.day);
}

// The lock lives on the file itself, so writers of every process that use this library agree on
// it without any other shared object, and it goes with the file when the file is renamed away:
// whoever then finds the path naming another file knows that the file it crossed is rolled.
// Only one roll of a file ever runs, and it shifts the backups once.
void rollCrossedFile(TrackedFd &file, const char *pLogFile, int32_t maxBackupCount, int64_t maxFileLength) {
    struct stat crossed;
    if (fstat(file.get(), &crossed) != 0) {
        file.close();
        return;
    }
    for (int64_t waitNs = kLockRetryFirstNs;; waitNs = std::min(2 * waitNs, kLockRetryMaxNs)) {
        // A file system without locks leaves the re-check alone to keep rolls apart.
        if (flock(file.get(), LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) {
            rollIfStillCrossed(file.get(), pLogFile, maxBackupCount, maxFileLength);
            // Released before the close: a child forked meanwhile may hold a copy of the descriptor,
            // and its copy would keep the lock.
            flock(file.get(), LOCK_UN);
            file.close();
            return;
        }
        // Another writer rolls (or checks) it: wait holding no descriptor, then look again.
        file.close();
        pauseNs(waitNs);
        if (file.open(pLogFile, O_WRONLY | O_APPEND | O_CLOEXEC) < 0) {
            return;         // renamed away: rolled
        }
        struct stat atPath;
        if (fstat(file.get(), &atPath) != 0 || !isSameFile(atPath, crossed)) {
            file.close();   // the path names a new file: the crossed one is rolled
            return;
        }
    }
}

}  // namespace pev::log

extern "C" {

// Hot, as the log call's own steps: the code of a written line stays on few pages.
__attribute__((hot)) int32_t SLog_FileRollingLoggerImpl(SLogAppender *pLogAppender, const char *pLogFile,
        const SLogLevel *, const char *pLogMsg, int32_t msgLength) {
    if (!pLogAppender || !pLogFile || !pLogMsg || msgLength < 0) {
        return -EINVAL;
    }
    const int32_t maxBackupCount = pLogAppender->maxBackupCount;
    const int32_t suffixLen = 1 + decimalDigits(maxBackupCount > 1 ? maxBackupCount : 1);
    if (!fitsName(pLogFile, suffixLen)) {
        reportPathTooLong(pLogFile, suffixLen);
        return -ENAMETOOLONG;
    }
    const int32_t maxFileLength = pLogAppender->maxFileLength;
    pev::log::TrackedFd file;
    if (!appendLine(file, pLogFile, pLogMsg, msgLength)) {
        return -EIO;
    }
    // The size is the end's offset right after the line, other writers' lines included.
    if (maxFileLength > 0 && lseek(file.get(), 0, SEEK_END) > maxFileLength) {
        pev::log::rollCrossedFile(file, pLogFile, maxBackupCount, maxFileLength);
    }
    return 0;
}

int32_t SLog_FileDailyLoggerImpl(SLogAppender *, const char *pLogFile, const SLogLevel *, const char *pLogMsg,
        int32_t msgLength) {
    constexpr int32_t kDateSuffixLen = 9;  // ".YYYYMMDD"
    if (!pLogFile || !pLogMsg || msgLength < 0) {
        return -EINVAL;
    }
    if (!fitsName(pLogFile, kDateSuffixLen)) {
        reportPathTooLong(pLogFile, kDateSuffixLen);
        return -ENAMETOOLONG;
    }
    char dated[kNameSize];
    pev::log::formatDailyFileName(dated, sizeof(dated), pLogFile, time(nullptr));
    pev::log::TrackedFd file;
    return appendLine(file, dated, pLogMsg, msgLength) ? 0 : -EIO;
}

int32_t SLog_TestFilePath(const char *pLogFile) {
    if (SFile_TestPathWriteable(pLogFile)) {
        return 1;
    }
    fprintf(stderr, "[ERROR] Test logger file path failure, Is the path writeable? logFile[%s]\n",
            pLogFile ? pLogFile : "");
    return 0;
}

}  // extern "C"
