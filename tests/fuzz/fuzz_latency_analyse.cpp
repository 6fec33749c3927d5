// Both latency analyses on random message sequences, each body exactly the least length the
// headers name for its msgId (so a read beyond it is caught), with random receive times, span
// rotations and reports written to /dev/null: no overflow, no undefined arithmetic on any stamp.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/pev_latency_stats_helper.h"
#include "codec/zeq_latency_stats_helper.h"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    static std::unique_ptr<ZeqLatencyStats> pZeq(new ZeqLatencyStats());
    static std::unique_ptr<PevLatencyStats> pPev(new PevLatencyStats());
    static FILE *pNull = fopen("/dev/null", "w");
    pev_fuzz::ByteReader in(pData, size);
    memset(pZeq.get(), 0, sizeof(ZeqLatencyStats));
    memset(pPev.get(), 0, sizeof(PevLatencyStats));
    const STimespec64 start{in.value<int32_t>(), 0};
    ZeqLatencyStats_ResetTotalLatencyStats(pZeq.get(), &start);
    PevLatencyStats_ResetTotalLatencyStats(pPev.get(), &start);
    PevLatencyStats_ResetSpanLatencyStats(pPev.get(), &start);
    while (!in.empty()) {
        const uint8_t op = in.byte();
        const uint8_t msgId = in.byte();
        const ZeqTimespec32 recv{in.value<int32_t>(), in.value<int32_t>()};
        const bool isPev = op & 1;
        const int32_t least = isPev ? PevLatencyStats_LeastBodyLength(msgId) : ZeqLatencyStats_LeastBodyLength(msgId);
        std::string bytes = in.bytes(static_cast<size_t>(least));
        bytes.resize(static_cast<size_t>(least), '\0');
        std::vector<char> body(bytes.begin(), bytes.end());
        const STimespec64 now{in.value<int32_t>(), in.value<int32_t>()};
        const PevTimespec32 *pRecv = op & 2 ? &recv : nullptr;
        if (isPev) {
            PevLatencyStats_AnalyseMktMsg(pPev.get(), body.data(), msgId, pRecv);
        } else {
            ZeqLatencyStats_AnalyseMktMsg(pZeq.get(), body.data(), msgId, pRecv);
        }
        if ((op & 0x3C) == 0x3C) {
            ZeqLatencyStats_ResetSpanLatencyStats(pZeq.get(), &now);
            PevLatencyStats_ResetSpanLatencyStats(pPev.get(), &now);
            ZeqLatencyStats_OutputSpanStatsList(pZeq.get(), &now, pNull, 1);
            PevLatencyStats_OutputSpanStatsList(pPev.get(), &now, pNull);
        }
    }
    const STimespec64 end{start.tv_sec + 60, 0};
    ZeqLatencyStats_OutputTotalStatsList(pZeq.get(), &end, pNull, 0);
    PevLatencyStats_OutputTotalStatsList(pPev.get(), &end, pNull);
    return 0;
}
