#include "log/nuv_log_impl_console.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

int32_t writeConsole(int fd, const char *pLogMsg, int32_t msgLength) {
    // One write per line keeps lines of concurrent threads whole; a short write is not repeated.
    if (write(fd, pLogMsg, static_cast<size_t>(msgLength)) < 0) {
        int err = errno;
        fprintf(stderr, "[FATAL] write console log failed! error[%d]\n", err);
        return -err;
    }
    return 0;
}

}  // namespace

extern "C" {

int32_t SLog_ConsoleStdoutLoggerImpl(SLogAppender *, const char *, const SLogLevel *, const char *pLogMsg,
        int32_t msgLength) {
    return writeConsole(STDOUT_FILENO, pLogMsg, msgLength);
}

int32_t SLog_ConsoleStderrLoggerImpl(SLogAppender *, const char *, const SLogLevel *, const char *pLogMsg,
        int32_t msgLength) {
    return writeConsole(STDERR_FILENO, pLogMsg, msgLength);
}

}  // extern "C"
