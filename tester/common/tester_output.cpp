#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "tester_output"

#include "common/tester_output.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "common/tester_stop.hpp"
#include "common/tester_util.hpp"
#include "log/nuv_log.h"
#include "util/nuv_errno.h"
#include "util/output_fd.hpp"

namespace {

// Once the run is ending, how long the writes still wait for a lagging reader, in all: well
// within the half minute that --stop waits for the run.
constexpr int64_t kEndingWriteMs = 2000;

int64_t monotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

TesterDataOutput::TesterDataOutput(const char *pName, std::function<bool()> isRunEnding)
        : pName_(pName), isRunEnding_(std::move(isRunEnding)) {}

bool TesterDataOutput::isEnding() const {
    // The stop request itself, not only the run's flag: a receiving thread that waits for room
    // in a full queue sets no flag before the writer takes records again.
    return TesterStop_IsRequested() || (isRunEnding_ && isRunEnding_());
}

bool TesterDataOutput::isWriteAbandoned() {
    if (!isEnding()) {
        return false;
    }
    const int64_t now = monotonicMs();
    if (endSeenMs_ < 0) {
        endSeenMs_ = now;
    }
    return now - endSeenMs_ >= kEndingWriteMs;
}

void TesterDataOutput::lose(int err) {
    isLost_ = true;
    SLOG_WARN("Data output given up, its records are counted and no longer written! output[%s], error[%d - %s]",
            pName_, err, NuvErrno_Strerror(err));
}

TesterDataOutput::Result TesterDataOutput::write(int fd, const char *pBuf, int32_t len, ssize_t *pOutLast) {
    if (isLost_) {
        unwrittenCount_ += static_cast<int64_t>(recordEnds_.size());
        recordEnds_.clear();
        return Result::kWritten;
    }
    size_t written = 0;
    const ssize_t n = pev::writeOutputFd(fd, pBuf, static_cast<size_t>(len), [this] { return isWriteAbandoned(); },
            &written);
    if (n == len) {
        recordEnds_.clear();
        return Result::kWritten;
    }
    const int err = n < 0 ? errno : EIO;
    *pOutLast = n;
    // A FIFO's reader that left, or one that took nothing until the writer gave up on it: the
    // records that did not get out whole are the ones the output misses.
    const bool isGone = err == EPIPE || err == EAGAIN;
    if (isGone) {
        const auto firstCut = std::upper_bound(recordEnds_.begin(), recordEnds_.end(), static_cast<int32_t>(written));
        unwrittenCount_ += recordEnds_.end() - firstCut;
        lose(err);
    }
    recordEnds_.clear();
    errno = err;
    return isGone ? Result::kLost : Result::kFailed;
}

int TesterDataOutput::reopen(const char *pPath, int mode) {
    const int fd = TesterUtil_OpenOutputFd(pPath, O_APPEND, mode, [this] { return isEnding(); });
    if (fd < 0 && errno == ENXIO && isEnding()) {
        lose(ENXIO);
        errno = ENXIO;
    }
    return fd;
}

void TesterOutput_PrintUnwritten(FILE *pStream, int64_t count) {
    if (count > 0 && pStream) {
        fprintf(pStream, "#------ [ UNWRITTEN ] messages counted but not written, their data output was given up "
                "(see the log): [%lld]\n", static_cast<long long>(count));
    }
}
