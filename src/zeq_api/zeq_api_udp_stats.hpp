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

// The loss between the first and the last packet sequence number seen, given how many datagrams
// arrived. Duplicates and a last datagram that arrived out of order can make the arithmetic
// difference negative; that is no loss, and no ratio either.
inline ZeqUdpLoss zeqUdpLoss(int64_t firstPktSeq, int64_t lastPktSeq, int64_t datagramCount) noexcept {
    int64_t loss = 0;
    if (lastPktSeq > datagramCount) {
        loss = lastPktSeq - firstPktSeq + 1 - datagramCount;
    }
    if (loss <= 0) {
        return {0, 0.0};
    }
    return {loss, static_cast<double>(loss) * 100.0 / static_cast<double>(loss + datagramCount)};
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
