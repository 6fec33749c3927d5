// What the market-data and the order-side latency reports share: time arithmetic on the
// statistics' 16-byte times, the time text, the finishing of rate blocks, the report buffer, the
// alignment sleep and the choice of file or log records.
#ifndef PEV_CODEC_LATENCY_STATS_REPORT_HPP
#define PEV_CODEC_LATENCY_STATS_REPORT_HPP

#include <cstdint>
#include <cstdio>

#include "codec/bounded_text.hpp"
#include "codec/latency_stats_common.h"
#include "util/export.h"

namespace pev::codec::latency {

using pev::codec::BoundedText;

// b to a in microseconds, on the 64-bit fields (as doubles: no operand can overflow).
inline double diffUs(const STimespec64 &a, const STimespec64 &b) {
    return (static_cast<double>(a.tv_sec) - static_cast<double>(b.tv_sec)) * 1000000.0
            + (static_cast<double>(a.tv_nsec) - static_cast<double>(b.tv_nsec)) / 1000.0;
}

// A count per second over a range in microseconds; a range not above 1e-14 counts as one second.
inline double perSecond(double count, double rangeUs) {
    return count * 1000000.0 / (rangeUs > 1e-14 ? rangeUs : 1000000.0);
}

STimespec64 nowOr(const STimespec64 *pNow);
// The real-time clock to the microsecond, as a report's head shows when it was written (whatever
// time the report's figures were calculated for).
STimespec64 wallClock();

// Moves the running second's count into the finished seconds and recomputes the average.
void finishRate(LatencyRateStats &rate);

// The metric's maximum as printed: a blank or non-positive maximum prints as 0.
inline void clampMaximum(double &maximum) {
    if (!(maximum > 0)) {
        maximum = 0;
    }
}

// "%d%02d%02d-%02d:%02d:%02d.%03d" of the time at the fixed offset UTC+8.
struct TimeText {
    explicit TimeText(const STimespec64 &t);
    char text[32];
};

// The keep-earliest and keep-latest rules of the reports: replaced when none is held yet (seconds
// 0) or when the new value is earlier (later) by more than minDiffUs.
inline void keepEarliest(STimespec64 &held, const STimespec64 &t, double minDiffUs) {
    if (held.tv_sec == 0 || diffUs(held, t) > minDiffUs) {
        held = t;
    }
}
inline void keepLatest(STimespec64 &held, const STimespec64 &t, double minDiffUs) {
    if (diffUs(t, held) > minDiffUs) {
        held = t;
    }
}

// The 32,768-byte text of a report's item blocks; a block that does not fit is cut at its end.
class ReportText {
public:
    static constexpr int32_t kSize = 32768;

    bool empty() const { return len_ == 0; }
    char *end() { return buf_ + len_; }
    int32_t room() const { return kSize - len_; }
    // Takes in what a writer at end() reported (snprintf semantics within room()).
    void advance(int32_t n) {
        if (n > 0) {
            len_ += n < room() - 1 ? n : room() - 1;
        }
    }
    void appendf(const char *pFmt, ...) PEV_PRINTF(2, 3);
    const char *text() const { return buf_; }

private:
    char buf_[kSize] = {};
    int32_t len_ = 0;
};

// The finished report to fp (fprintf's result), or to the log at INFO under the given source and
// function names: one record, or several split at line ends when one log line could not hold it.
int32_t writeReport(FILE *fp, const char *pText, const char *pSource, int32_t sourceSize, const char *pFunction);

void sleepToAlignmentTime(int32_t alignSecs, volatile int32_t *pStopFlag, int32_t (*fnIsStopped)(void));

// Turns the three span slots: the current one becomes the previous (what the LATEST report
// prints) and the next is cleared for the coming span.
template <typename Stats, typename ResetItem>
void rotateSpanItems(Stats &stats, const STimespec64 &now, ResetItem resetItem) {
    if (stats.currSpanIdx <= 2) {
        stats.prevSpanIdx = stats.currSpanIdx;
    }
    stats.currSpanIdx = static_cast<uint8_t>((stats.currSpanIdx + 1) % 3);
    uint8_t idx = 0;
    for (auto &item : stats.spanItems[stats.currSpanIdx]) {
        resetItem(item, idx++, now);
    }
}

// Clears the totals and numbers every item by its market (or exchange) through idxMember; the
// span slots start over at slot 0.
template <typename Stats, typename IdxMember, typename ResetItem>
void resetTotalItems(Stats &stats, IdxMember idxMember, const STimespec64 &now, ResetItem resetItem) {
    for (auto &slot : stats.spanItems) {
        uint8_t idx = 0;
        for (auto &item : slot) {
            item.*idxMember = idx++;
        }
    }
    uint8_t idx = 0;
    for (auto &item : stats.totalItems) {
        resetItem(item, idx++, now);
    }
    stats.currSpanIdx = 0;
    stats.prevSpanIdx = 2;
}

} // namespace pev::codec::latency

#endif // PEV_CODEC_LATENCY_STATS_REPORT_HPP
