/*
 * Fills a zero-initialised appender record with the rolling file mode, its logger function, the
 * file kind and the two limits.
 */
#include "support/log_appenders.hpp"

#include "log/nuv_log_impl_file.h"

namespace pev_test {

SLogAppender rollingAppender(int32_t maxFileLength, int32_t maxBackupCount) {
    SLogAppender a{};
    a.pLogMode = &__NUV_slogModes[SLOG_MODE_FILE_ROLLING];
    a.fnLogger = SLog_FileRollingLoggerImpl;
    a.kind = SLOG_KIND_FILE;
    a.maxFileLength = maxFileLength;
    a.maxBackupCount = maxBackupCount;
    return a;
}

}  // namespace pev_test
