// The udp-mktdt sub-command: the configured multicast groups (up to four) received until a
// message count, a channel time-out or a failure, every message handed to the writer thread
// through the ring queue (or counted in place with --disable-io-thread), with the latency
// statistics and the per-channel packet-loss report.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "zeq_udp_tester"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/tester_home.hpp"
#include "common/tester_stop.hpp"
#include "log/nuv_log.h"
#include "util/nuv_errno.h"
#include "util/nuv_runtime_env.h"
#include "util/nuv_sub_cmd.h"
#include "zeq_api/zeq_api_client_env.h"
#include "zeq_api/zeq_api_init.h"
#include "zeq_api/zeq_api_recv.h"
#include "zeq_tester/zeq_rec_tester.hpp"
#include "zeq_tester/zeq_tester.hpp"

namespace {

// Must be the same in the prepare and clear calls of ZeqUdpTester_Start.
const char _SUBSYS_NAME[] = "udp_tester";

const char *__startUsages[] = {
    "Usage: @{SYSTEM_NAME} udp [options]\n",
    "    -c, --concurrent=NUM        specify client instance number\n",
    "    -d, --interval=MS           interval between timeout check (ms, millisecond)\n",
    "    -D, --daemon                run as daemon process\n",
    "    -n, --msg-count=NUM         end the run once more than NUM messages came in (a lower bound: the count is looked at\n",
    "                                between waits, and one wait takes in all that keeps coming, up to 100 rounds; default: no end)\n",
    "    -o, --msg-output[=FILE]     output report message to FILE or stdout\n",
    "    -O, --stats-output[=FILE]   output statistic data to FILE or stdout\n",
    "    -Q, --quit=SECOND           parent process quit after SECOND\n",
    "    -I, --io-queue-size=N       message output I/O queue size\n",
    "    -S, --simplify[=BOOL]       use simplify output format\n",
    "    -h, --help                  show usage message\n",
    "        --disable-io-thread     disable async I/O thread\n",
    "        --binary                output as original BINARY struct data\n",
    "        --csv                   output as CSV formatted text\n",
    "        --poc                   output as POC test formatted text\n",
    "        --json                  output as JSON formatted text (default)\n",
    "        --none                  output statistic data only\n",
    "        --stop                  stop tester instance\n",
    "\n",
    "Samples:\n",
    "    ./zeq_tester udp -o \n",
    "    ./zeq_tester udp -omkdata.csv -Ostats.txt --csv \n",
    "\n",
    nullptr,
};

// The handler's parameter: the run's writer state, the session of the latest message and the
// count of messages handled.
struct ZeqUdpTesterCallbackParams {
    // Gives the handler the options, the statistics and the writer's queue.
    ZeqRecIo *pIo;
    // Points to the caller's variable, so the receive loop sees which channel spoke last.
    SSessionInfo **ppLastSession;
    // Counts over all channels together, and the receive loop compares it with the limit.
    uint64_t *pHandledCount;
};

// Takes one message on the receiving thread, either into the statistics or into the writer's
// queue, and then notes its session and counts it.
int32_t _ZeqUdpTester_HandleMsg(SSessionInfo *pSession, SMsgHead *pHead, void *pBody, void *pParams) {
    auto *p = static_cast<ZeqUdpTesterCallbackParams *>(pParams);
    if (!p->pIo->pOpts->enableIoThread) {
        ZeqRec_AnalyseMsg(p->pIo->pStats, *pHead, pBody, static_cast<int32_t>(pSession->lastRecvTime.tv_sec),
                static_cast<int32_t>(pSession->lastRecvTime.tv_nsec));
    } else {
        const int32_t ret = ZeqRec_PutUdp(p->pIo, pHead, pBody, pSession->lastRecvTime);
        // A message that could not be queued is neither counted nor noted as the latest, and the
        // error goes back to the wait call.
        if (ret < 0) {
            return ret;
        }
    }
    *p->ppLastSession = pSession;
    // Plain arithmetic is enough: the handler and the loop that reads the count run on the same
    // thread.
    ++*p->pHandledCount;
    return 0;
}

// Formats one channel for the begin line. A channel that is not open has a negative descriptor and
// shows an empty address and port 0, as in Snap2[:0]. snprintf cuts a text that is too long for
// the buffer.
void printChannel(char *pBuf, size_t size, const char *pName, const SSessionInfo &s) {
    const bool isUp = s.socketFd >= 0;
    snprintf(pBuf, size, "%s[%s:%d]", pName, isUp ? s.channelInfo.remoteAddr : "", isUp ? s.channelInfo.remotePort : 0);
}

// Names all four channels, open or not, so the line keeps the same shape however many groups are
// configured.
void writeBeginHeader(const ZeqRecOptions &opts, const ZeqApiClientEnv &env, uint64_t limit) {
    char stamp[TESTER_STAMP_SIZE];
    char limitText[24];
    char snap1[160], snap2[160], tick1[160], tick2[160];
    ZeqRec_FormatLimit(limitText, sizeof(limitText), limit);
    printChannel(snap1, sizeof(snap1), "Snap1", env.udpSnap1Channel);
    printChannel(snap2, sizeof(snap2), "Snap2", env.udpSnap2Channel);
    printChannel(tick1, sizeof(tick1), "Tick1", env.udpTick1Channel);
    printChannel(tick2, sizeof(tick2), "Tick2", env.udpTick2Channel);
    fprintf(opts.pStatsOutput, "#------ [ UDP-BEGIN ] [(%02d) %s]  Prepare recv Max [%s] message from Server { %s, %s, "
            "%s, %s } ...\n#-------------------------------------------------------------------------------\n", 0,
            TesterUtil_FormatStamp(stamp, nullptr), limitText, snap1, snap2, tick1, tick2);
}

// Multicast is given five heartbeat intervals of silence.
bool _ZeqUdpTester_OnTimeout(const SSessionInfo *pSession) {
    return ZeqRec_IsSessionTimedOut(pSession, 5);
}

// Waits on the one channel directly when pSingle is set, otherwise on the whole group. Returns 0
// at the limit or a stop, and -1 on a failure or a time-out.
int32_t _ZeqUdpTester_RecvLoop(ZeqApiClientEnv &env, SSessionInfo *pSingle, ZeqUdpTesterCallbackParams &params,
        uint64_t limit) {
    ZeqRecIo &io = *params.pIo;
    // An interval below 1 falls back to 5 ms.
    const int32_t timeoutMs = io.pOpts->timeoutMs < 1 ? 5 : io.pOpts->timeoutMs;
    while (!io.isTerminated.load(std::memory_order_acquire) && *params.pHandledCount <= limit
            && !TesterStop_IsRequested()) {
        const int32_t ret = pSingle
                ? ZeqApi_WaitOnUdpMsg(pSingle, timeoutMs, _ZeqUdpTester_HandleMsg, &params)
                : ZeqApi_WaitOnUdpChannelGroup(&env.udpChannelGroup, timeoutMs, _ZeqUdpTester_HandleMsg, &params,
                        nullptr);
        if (ret >= 0) {
            continue;
        }
        // The caller reads errno after this return, so it must not be disturbed here.
        if (ret != -ETIMEDOUT) {
            return -1;
        }
        // In a group the channel heard last stands for all of them. A single silent channel does
        // not end the run while another one still delivers.
        if (_ZeqUdpTester_OnTimeout(pSingle ? pSingle : *params.ppLastSession)) {
            return -1;
        }
    }
    return 0;
}

// Runs one test from logger to teardown. Once the channels are open, a failed step sets result and
// skips what follows, and the shared ending still stops the writer and releases the channels.
int32_t _ZeqUdpTester_DoTest(ZeqRecOptions &opts) {
    auto pStats = std::make_unique<ZeqLatencyStats>();
    ZeqLatencyStats_ResetTotalLatencyStats(pStats.get(), nullptr);
    // The count is widened before 1 is added. With a count of 5 the limit is 6, and the loop ends
    // at the first check that sees 7 or more handled messages.
    const uint64_t limit = opts.msgCount >= 0 ? static_cast<uint64_t>(opts.msgCount) + 1 : 2147483647ULL;
    const int32_t startRet = TesterHome_StartLogger(_TESTER_CFG_FILENAME, _TESTER_LOG_SECTION, ZeqApi_InitLogger);
    if (startRet != 0) {
        return startRet;
    }
    TesterUtil_BindCpuSet(_TESTER_CFG_FILENAME, "cpuset.udp_captor");

    auto pEnv = std::make_unique<ZeqApiClientEnv>();
    // Success alone is not enough: without at least one multicast channel there would be nothing
    // to wait on.
    if (!ZeqApi_InitAll(pEnv.get(), _TESTER_CFG_FILENAME, nullptr, _TESTER_CLIENT_SECTION, nullptr, nullptr,
                "udpServer.Snap1", "udpServer.Snap2", "udpServer.Tick1", "udpServer.Tick2")
            || pEnv->udpChannelGroup.channelCount < 1) {
        // Read before the log call and the teardown, which may both change errno.
        const int err = errno;
        SLOG_ERROR("连接到组播地址失败! error[%d - %s]", err, NuvErrno_Strerror(err));
        // The failure path goes through the teardown too, since some channels may have been opened
        // before the failure.
        ZeqApi_DestoryAll(pEnv.get());
        return -1;
    }
    SChannelGroup *pGroup = &pEnv->udpChannelGroup;
    // With several channels this stays null, which tells the receive loop to wait on the group.
    SSessionInfo *pSingle = pGroup->channelCount == 1 ? ZeqApi_GetFromChannelGroup(pGroup, 0) : nullptr;
    // Starts at the first channel, so the time-out check has a session to judge even when no
    // message has ever arrived.
    SSessionInfo *pLastSession = pSingle ? pSingle : ZeqApi_GetFromChannelGroup(pGroup, 0);
    uint64_t handledCount = 0;

    ZeqRecIo io;
    io.pOpts = &opts;
    io.pStats = pStats.get();
    // The writer reads the group for its loss report, so the group has to stay alive until the
    // writer has ended.
    io.pGroup = pGroup;
    ZeqUdpTesterCallbackParams params = {&io, &pLastSession, &handledCount};

    writeBeginHeader(opts, *pEnv, limit);
    // The headers come before the writer starts, so they stand ahead of its lines.
    int32_t result = ZeqRec_WriteCsvHeaders(opts);
    if (result == 0 && opts.enableIoThread && ZeqRec_StartUdpWriter(&io) != 0) {
        result = -1;
    }
    int savedErrno = 0;
    if (result == 0) {
        result = _ZeqUdpTester_RecvLoop(*pEnv, pSingle, params, limit);
        // Saved before the reports and the teardown, which may overwrite it.
        savedErrno = result < 0 ? errno : 0;
        // Without a writer thread the totals and the packet loss are reported here, while the
        // channels still exist.
        if (!opts.enableIoThread) {
            ZeqLatencyStats_OutputTotalStatsList(pStats.get(), nullptr, opts.pStatsOutput, 0);
            ZeqPktLossStats loss;
            ZeqRec_CollectPacketLoss(pGroup, &loss);
            _ZeqUdpTester_OutputPacketLossInfo(loss, opts.pStatsOutput);
        }
    }
    // The writer walks the group for its last loss report: it ends before the group goes.
    if (ZeqRec_StopWriter(&io) != 0) {
        // A writer that failed fails the run, even when the receive loop ended normally.
        result = -1;
    }
    ZeqRec_OutputUnwritten(io);
    // Comes after the writer has stopped and the unwritten messages have been reported.
    ZeqApi_DestoryAll(pEnv.get());
    // Puts back the reason of a failed receive loop for the caller.
    if (savedErrno > 0) {
        errno = savedErrno;
    }
    return result;
}

}  // namespace

void ZeqUdpTester_StartUsage(void) {
    SubCmd_Usage(__startUsages);
}

// Follows the same steps as the TCP command, without a start delay. A false from ZeqRec_Prepare
// skips the run and leaves its result in ret.
int32_t ZeqUdpTester_Start(int32_t argc, char **argv) {
    ZeqRecOptions opts;
    int32_t ret = ZeqRec_ParseOptions(argc, argv, false, opts, ZeqUdpTester_StartUsage);
    if (ret == 0 && ZeqRec_Prepare(_SUBSYS_NAME, opts, &ret)) {
        ret = _ZeqUdpTester_DoTest(opts);
        // Reached after a failed test as well, so the running mark does not outlive the run.
        TesterStop_ClearRunning(_SUBSYS_NAME);
    }
    // Runs on each path, also when parsing failed.
    ZeqRec_CloseOutputs(opts);
    return ret;
}
