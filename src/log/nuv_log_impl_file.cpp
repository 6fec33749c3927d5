#include "log/nuv_log_impl_file.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/nuv_log_open_files.hpp"
#include "log/nuv_log_time.hpp"
#include "util/file_util.h"

namespace {

constexpr int32_t kNameSize = 256;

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

void rollLogFile(const char *pLogFile, int32_t maxBackupCount) {
    roll(pLogFile, maxBackupCount);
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
    const off_t size = pev::log::appendToOpenFile(pLogFile, pLogFile, pLogMsg, msgLength, maxFileLength);
    if (size < 0) {
        return -EIO;
    }
    if (maxFileLength > 0 && size > maxFileLength) {
        roll(pLogFile, maxBackupCount);
        pev::log::closeOpenFile(pLogFile);     // it holds the newest backup now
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
    return pev::log::appendToOpenFile(pLogFile, dated, pLogMsg, msgLength, 0) < 0 ? -EIO : 0;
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
