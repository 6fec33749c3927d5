// What the file appenders share with the instance's build and the asynchronous writer. Nothing
// here is exported.
#ifndef PEV_LOG_NUV_LOG_IMPL_FILE_INTERNAL_HPP
#define PEV_LOG_NUV_LOG_IMPL_FILE_INTERNAL_HPP

#include <cstddef>
#include <cstdint>

namespace pev::log {

class TrackedFd;

// Whether every name a file appender of the mode derives from the path (backups, dated files)
// fits whole; prints why to stderr when not.
bool hasRoomForBackupNames(const char *pLogFile, uint8_t mode, int32_t maxBackupCount);
// "<path>.YYYYMMDD" of the UTC+8 day that the instant falls on.
void formatDailyFileName(char *pBuf, size_t bufSize, const char *pLogFile, int64_t seconds);
// file is open on the file the caller wrote to the path and found beyond maxFileLength; the call
// closes it. Under a lock on that file, and only when the path still names it and it is still
// beyond the limit, renames it to "<path>.1" after shifting the numbered backups up to
// maxBackupCount. A writer that finds it rolled by another meanwhile leaves it.
void rollCrossedFile(TrackedFd &file, const char *pLogFile, int32_t maxBackupCount, int64_t maxFileLength);

}  // namespace pev::log

#endif  // PEV_LOG_NUV_LOG_IMPL_FILE_INTERNAL_HPP
