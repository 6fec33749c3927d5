// Process-wide and thread-local state of the logger, shared by the log call and the code that
// builds and names the instance. Nothing here is exported.
#ifndef PEV_LOG_NUV_LOG_INSTANCE_INTERNAL_HPP
#define PEV_LOG_NUV_LOG_INSTANCE_INTERNAL_HPP

#include <atomic>
#include <cstdint>

#include "log/nuv_log_instance.h"

namespace pev::log {

constexpr int32_t kLogNameSize = 64;
constexpr int32_t kLogPathSize = 256;

// One log instance per process. A build clears isInitialized first, so that lines written
// meanwhile go to the default appender, and publishes it again last with a release store.
struct LogInstance {
    std::atomic<uint8_t> isInitialized{0};
    int32_t appenderCount = 0;
    SLogAppender appenders[SLOG_MAX_APPENDER_COUNT]{};
};

LogInstance &instance();

// The log system name (process-wide) and the calling thread's log name and per-appender paths.
// Thread-local state is reached through functions: extern thread_local arrays across
// translation units trip the sanitizers' checks of the TLS wrappers.
char *logName();
char *threadLogName();
char *threadLogPath(int32_t appenderIndex);

}  // namespace pev::log

#endif  // PEV_LOG_NUV_LOG_INSTANCE_INTERNAL_HPP
