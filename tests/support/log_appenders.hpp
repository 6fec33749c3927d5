// Appender records for tests that call the file loggers directly, without a log instance.
#ifndef PEV_TESTS_SUPPORT_LOG_APPENDERS_HPP
#define PEV_TESTS_SUPPORT_LOG_APPENDERS_HPP

#include <cstdint>

#include "log/nuv_log_mode.h"

namespace pev_test {

// A "FILE_ROLLING" appender that rolls past maxFileLength bytes into maxBackupCount backups.
SLogAppender rollingAppender(int32_t maxFileLength, int32_t maxBackupCount);

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_LOG_APPENDERS_HPP
