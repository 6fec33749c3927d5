// The packet accounting of a multicast stream, shared by every reader of a multicast session's
// counters (the statistics lines, the multicast receive steps, the asynchronous API).
#ifndef PEV_ZEQ_API_ZEQ_API_UDP_STATS_HPP
#define PEV_ZEQ_API_ZEQ_API_UDP_STATS_HPP

#include <cstdint>

namespace pev {

struct ZeqUdpLoss {
    int64_t loss;           // datagrams missing from the stream, never negative
    double lossRatio;       // percent of the datagrams the stream should have had
};

// Percent of the datagrams a stream should have had that were lost; 0 without a loss. Summed in
// doubles: a loss near the top of the 64-bit range plus the count would not fit.
inline double zeqUdpLossRatio(int64_t loss, int64_t datagramCount) noexcept {
    if (loss <= 0) {
        return 0.0;
    }
    return static_cast<double>(loss) * 100.0 / (static_cast<double>(loss) + static_cast<double>(datagramCount));
}

// The loss between the first and the last packet sequence number seen, given how many datagrams
// arrived. The sequence numbers are unsigned on the wire: the difference is taken in unsigned
// arithmetic, so a stray datagram far from the stream (or a stream that wrapped) gives a figure,
// never an overflow. Duplicates and a last datagram that arrived out of order can make the
// difference negative; that is no loss, and no ratio either.
inline ZeqUdpLoss zeqUdpLoss(int64_t firstPktSeq, int64_t lastPktSeq, int64_t datagramCount) noexcept {
    int64_t loss = 0;
    if (lastPktSeq > datagramCount) {
        loss = static_cast<int64_t>(static_cast<uint64_t>(lastPktSeq) - static_cast<uint64_t>(firstPktSeq) + 1u
                - static_cast<uint64_t>(datagramCount));
    }
    if (loss <= 0) {
        return {0, 0.0};
    }
    return {loss, zeqUdpLossRatio(loss, datagramCount)};
}

// A total of packet counts over the channels of a report: it stops at the largest value rather
// than wrap, since one channel's loss alone may come close to it.
inline int64_t zeqUdpAddCount(int64_t total, int64_t count) noexcept {
    int64_t sum = 0;
    if (__builtin_add_overflow(total, count, &sum)) {
        return count > 0 ? INT64_MAX : INT64_MIN;
    }
    return sum;
}

// The two compression ratios of a session: decompressed / compressed, and the bytes the caller got
// per byte received; a divisor of 0 or less counts as 1.
struct ZeqCompressionRatios {
    double codec;
    double overall;
};

inline ZeqCompressionRatios zeqCompressionRatios(int64_t totalInMsgSize, int64_t totalCompressed,
        int64_t totalDecompress) noexcept {
    const double compressed = totalCompressed > 0 ? static_cast<double>(totalCompressed) : 1.0;
    const double received = totalInMsgSize > 0 ? static_cast<double>(totalInMsgSize) : 1.0;
    return {static_cast<double>(totalDecompress) / compressed,
            static_cast<double>(totalInMsgSize - totalCompressed + totalDecompress) / received};
}

}  // namespace pev

#endif  // PEV_ZEQ_API_ZEQ_API_UDP_STATS_HPP
