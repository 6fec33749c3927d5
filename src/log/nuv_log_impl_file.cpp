#include "log/nuv_log_impl_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/nuv_log_time.hpp"
#include "util/file_util.h"

namespace {

constexpr int32_t kNameSize = 256;
constexpr mode_t kFileMode = 0664;
constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
// A roll that finds its file replaced under the lock locks the new one; past this many
// replacements in a row it rolls unlocked rather than wait on.
constexpr int32_t kMaxLockTries = 8;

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

int lockExclusive(int fd) {
    int ret;
    do {
        ret = flock(fd, LOCK_EX);
    } while (ret != 0 && errno == EINTR);
    return ret;
}

// Rolls the file when it is still beyond the limit, holding a lock on it meanwhile. Writers in
// other processes (or threads) that crossed the limit at the same time wait for the lock and
// then find a fresh file, so the backups shift once and no shift overwrites another's. The
// lock lives on the file itself, opened for the roll only: a roller that got the file that
// was just renamed away sees that the path names another file now and locks that one.
void rollLocked(const char *pLogFile, int32_t maxBackupCount, int64_t maxFileLength) {
    for (int32_t tries = 0; tries < kMaxLockTries; ++tries) {
        const int fd = open(pLogFile, O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) {
                roll(pLogFile, maxBackupCount);     // cannot be locked: rolled as before locks
            }
            return;                                 // gone: rolled by another writer
        }
        if (lockExclusive(fd) != 0) {
            roll(pLogFile, maxBackupCount);
            close(fd);
            return;
        }
        struct stat locked;
        struct stat atPath;
        if (fstat(fd, &locked) != 0 || stat(pLogFile, &atPath) != 0) {
            close(fd);
            return;
        }
        if (locked.st_dev == atPath.st_dev && locked.st_ino == atPath.st_ino) {
            if (atPath.st_size > maxFileLength) {
                roll(pLogFile, maxBackupCount);
            }
            close(fd);      // releases the lock
            return;
        }
        close(fd);
    }
    roll(pLogFile, maxBackupCount);
}

void reportOpenFailure(const char *pFileName, int err, const char *pLine, int32_t length) {
    fprintf(stderr, "[ERROR] open log failed! logFile[%s], error[%d], logMsg[%.*s]\n", pFileName, err, length, pLine);
}

void reportWriteFailure(const char *pFileName, int err) {
    fprintf(stderr, "[FATAL] write log failed! logFile[%s], error[%d]\n", pFileName, err);
}

// Opens, appends with one write, and closes: nothing stays open between lines, so a program
// that closes or reuses descriptors, a mount over the directory or a file moved away never
// meets a descriptor of the log. Returns the file's size right after the line (other writers'
// lines included), 0 when not asked for, or -1 when the line was dropped.
off_t appendLine(const char *pFileName, const char *pLine, int32_t length, bool isSizeWanted) {
    const int fd = open(pFileName, kAppendFlags, kFileMode);
    if (fd < 0) {
        reportOpenFailure(pFileName, errno, pLine, length);
        return -1;
    }
    if (write(fd, pLine, static_cast<size_t>(length)) < 0) {
        reportWriteFailure(pFileName, errno);
        close(fd);
        return -1;
    }
    const off_t size = isSizeWanted ? lseek(fd, 0, SEEK_END) : 0;
    close(fd);
    return size;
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

void rollLogFile(const char *pLogFile, int32_t maxBackupCount, int64_t maxFileLength) {
    rollLocked(pLogFile, maxBackupCount, maxFileLength);
}

}  // namespace pev::log

extern "C" {

int32_t SLog_FileRollingLoggerImpl(SLogAppender *pLogAppender, const char *pLogFile, const SLogLevel *,
        const char *pLogMsg, int32_t msgLength) {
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
    const off_t size = appendLine(pLogFile, pLogMsg, msgLength, maxFileLength > 0);
    if (size < 0) {
        return -EIO;
    }
    if (maxFileLength > 0 && size > maxFileLength) {
        rollLocked(pLogFile, maxBackupCount, maxFileLength);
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
    return appendLine(dated, pLogMsg, msgLength, false) < 0 ? -EIO : 0;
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
