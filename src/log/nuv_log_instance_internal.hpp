// Process-wide and thread-local state of the logger, shared by the log call and the code that
// builds and names the instance. Nothing here is exported.
#ifndef PEV_LOG_NUV_LOG_INSTANCE_INTERNAL_HPP
#define PEV_LOG_NUV_LOG_INSTANCE_INTERNAL_HPP

#include <atomic>
#include <cstdint>
#include <cstring>

#include "collection/ring_buf/ring_buf.h"
#include "log/nuv_log_config.h"
#include "log/nuv_log_instance.h"

namespace pev::log {

constexpr int32_t kLogNameSize = 64;
constexpr int32_t kLogPathSize = 256;
constexpr int32_t kMaxConfigItems = 32;

// The appenders one build (or rebuild) produced. generation changes whenever a build may have
// moved appenders to other positions, so that per-thread paths cached for the old positions
// stop applying.
struct AppenderSet {
    int32_t appenderCount = 0;
    uint32_t generation = 0;
    SLogAppender appenders[SLOG_MAX_APPENDER_COUNT]{};
};

// One log instance per process. The log call never locks: a build or rebuild fills the set that
// is not published and then publishes it with a release store, so a line never sees an appender
// half written. A build also clears isInitialized first, so that lines written meanwhile go to
// the default appender, and sets it again last.
struct LogInstance {
    std::atomic<uint8_t> isInitialized{0};
    AppenderSet sets[2];
    std::atomic<AppenderSet *> pPublished{&sets[0]};
    int32_t logConfigItemsCount = 0;
    SLogConfigItem logConfigItems[kMaxConfigItems]{};
    SRingBuf asyncQueues[kMaxConfigItems]{};

    AppenderSet &published() { return *pPublished.load(std::memory_order_acquire); }
    // The set a builder (holding the instance mutex) may write.
    AppenderSet &unpublished() { return &published() == &sets[0] ? sets[1] : sets[0]; }
};

LogInstance &instance();

// Fills a zeroed appender record from one configuration item; NULL when it cannot be resolved.
SLogAppender *resolveLogAppender(const SLogConfigItem *pItem, SLogAppender *pAppender, int32_t appenderIndex);

// Copies a text cut to the buffer's room, always NUL-terminated.
inline void copyCut(char *pDst, size_t dstSize, const char *pSrc) {
    const size_t len = strnlen(pSrc, dstSize - 1);
    memcpy(pDst, pSrc, len);
    pDst[len] = '\0';
}

inline const char *orNull(const char *p) {
    return p ? p : "NULL";
}

// The log system name (process-wide) and the calling thread's log name and per-appender paths.
// Thread-local state is reached through functions: extern thread_local arrays across
// translation units trip the sanitizers' checks of the TLS wrappers.
char *logName();
char *threadLogName();

// The calling thread's own paths, expanded for the appender set of one generation.
struct ThreadLogPaths {
    uint32_t generation;
    char paths[SLOG_MAX_APPENDER_COUNT][kLogPathSize];
};
// The calling thread's record, made on first use and freed when the thread ends; NULL with errno
// when it cannot be made.
ThreadLogPaths *threadLogPaths();
// The thread's path for one appender of that generation, or NULL when it has none.
const char *threadLogPathFor(uint32_t generation, int32_t appenderIndex);

}  // namespace pev::log

#endif  // PEV_LOG_NUV_LOG_INSTANCE_INTERNAL_HPP
