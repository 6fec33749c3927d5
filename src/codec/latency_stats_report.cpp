// The shared pieces of the latency reports (see latency_stats_report.hpp).
#define SLOG_THIS_MASK 2

#include "codec/latency_stats_report.hpp"

#include <cstdarg>
#include <cstring>
#include <ctime>

#include <sys/time.h>

#include "log/nuv_log.h"

namespace pev::codec::latency {

// A given time is copied out, so a report can be calculated for a moment its caller chose; only a
// null pointer reads the real-time clock, here to the nanosecond.
STimespec64 nowOr(const STimespec64 *pNow) {
    if (pNow != nullptr) {
        return *pNow;
    }
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return STimespec64{static_cast<int64_t>(ts.tv_sec), static_cast<int64_t>(ts.tv_nsec)};
}

STimespec64 wallClock() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Microseconds are scaled to keep the field in nanoseconds: 123456 becomes 123456000.
    return STimespec64{static_cast<int64_t>(tv.tv_sec), static_cast<int64_t>(tv.tv_usec) * 1000};
}

// Folds in the open second, which __LatencyRateStats_Count does only once a message of another
// second arrives. Zeroing the count keeps a repeated call from adding it twice; currentSecond
// stays, so a later message of that second does not raise seconds again.
void finishRate(LatencyRateStats &rate) {
    if (rate.count >= 1) {
        if (rate.count > rate.peak) {
            rate.peak = rate.count;
        }
        rate.sum += rate.count;
        rate.count = 0;
    }
    // 30 messages over 4 seconds give 7.5. With no messages at all the average keeps its earlier
    // value.
    if (rate.sum > 0) {
        rate.average = static_cast<double>(rate.sum) / (rate.seconds < 1 ? 1 : rate.seconds);
    }
}

TimeText::TimeText(const STimespec64 &t) {
    // Shifting by 28800 seconds and converting as UTC makes the text independent of the process's
    // time zone: second 0 prints as 19700101-08:00:00.000.
    const time_t local = static_cast<time_t>(t.tv_sec + 8 * 3600);
    struct tm tm;
    if (gmtime_r(&local, &tm) == nullptr) {
        memset(&tm, 0, sizeof(tm));
    }
    // The fields are bounded for the compiler too, which otherwise sees ints that could overflow
    // the text (an error in the thread-sanitizer build).
    snprintf(text, sizeof(text), "%04u%02u%02u-%02u:%02u:%02u.%03u", static_cast<unsigned>(tm.tm_year + 1900) % 10000u,
            static_cast<unsigned>(tm.tm_mon + 1) % 100u, static_cast<unsigned>(tm.tm_mday) % 100u,
            static_cast<unsigned>(tm.tm_hour) % 100u, static_cast<unsigned>(tm.tm_min) % 100u,
            static_cast<unsigned>(tm.tm_sec) % 100u, static_cast<unsigned>(t.tv_nsec / 1000000) % 1000u);
}

void ReportText::appendf(const char *pFmt, ...) {
    va_list ap;
    va_start(ap, pFmt);
    // vsnprintf returns the uncut length; advance() limits it to room() - 1, so end() stays on the
    // NUL and room() never falls below 1.
    const int n = vsnprintf(end(), static_cast<size_t>(room()), pFmt, ap);
    va_end(ap);
    advance(n);
}

int32_t writeReport(FILE *fp, const char *pText, const char *pSource, int32_t sourceSize, const char *pFunction) {
    if (fp != nullptr) {
        return fprintf(fp, "%s", pText);
    }
    // A log line holds SLOG_MAX_LINE_SIZE bytes with its prefix (time, level, thread, place).
    constexpr size_t kRecordText = SLOG_MAX_LINE_SIZE - 1024;
    const size_t len = strlen(pText);
    size_t pos = 0;
    while (pos < len) {
        size_t n = len - pos;
        if (n > kRecordText) {
            // Splits after the last line end within the window, which stays with this record; a
            // single line longer than the window is split at its full size.
            const void *pLineEnd = memrchr(pText + pos, '\n', kRecordText);
            n = pLineEnd != nullptr ? static_cast<size_t>(static_cast<const char *>(pLineEnd) - (pText + pos)) + 1
                                    : kRecordText;
        }
        _SLog_LogImpl(pSource, sourceSize, __LINE__, pFunction, SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_INFO],
                "%.*s", static_cast<int>(n), pText + pos);
        pos += n;
    }
    return static_cast<int32_t>(len);
}

// Waits for the next multiple of alignSecs since the epoch, in steps of one second so that a stop
// request is noticed between them.
void sleepToAlignmentTime(int32_t alignSecs, volatile int32_t *pStopFlag, int32_t (*fnIsStopped)(void)) {
    if (alignSecs <= 0) {
        return;
    }
    for (;;) {
        if ((pStopFlag != nullptr && *pStopFlag != 0) || (fnIsStopped != nullptr && fnIsStopped() != 0)) {
            return;
        }
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        // 64-bit: alignSecs x 1000 overflows 32 bits beyond 2,147,483 seconds
        const int64_t remainingMs = (static_cast<int64_t>(alignSecs) - now.tv_sec % alignSecs) * 1000
                - now.tv_nsec / 1000000;
        if (remainingMs > 1000) {
            const struct timespec oneSecond = {1, 0};
            nanosleep(&oneSecond, nullptr);
            continue;
        }
        if (remainingMs > 0) {
            // At most 1000 ms remain here. The split keeps the nanoseconds below one second, as
            // nanosleep requires: 1000 ms become 1 s and 0 ns.
            const struct timespec rest = {static_cast<time_t>(remainingMs / 1000),
                    static_cast<long>(remainingMs % 1000) * 1000000L};
            nanosleep(&rest, nullptr);
        }
        return;
    }
}

} // namespace pev::codec::latency
