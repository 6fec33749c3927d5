// What the two recording sub-commands (tcp-mktdt and udp-mktdt) share: their options and
// outputs, the queue records, the writer thread that empties the queue into the outputs, and
// the packet-loss report of the multicast channels.
#ifndef PEV_TESTER_ZEQ_TESTER_ZEQ_REC_TESTER_HPP
#define PEV_TESTER_ZEQ_TESTER_ZEQ_REC_TESTER_HPP

#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "codec/zeq_latency_stats_helper.h"
#include "collection/ring_buf/ring_buf.h"
#include "common/tester_util.hpp"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_group.h"
#include "net/socket_message/socket_message.h"
#include "util/export.h"

// The largest body of the market-data protocol (the upgrade-information reply).
#define ZEQ_TESTER_MAX_BODY_SIZE        4824
// Subscription options not given on the command line.
#define ZEQ_TESTER_OPT_UNSET            INT_MIN

// One queue slot of tcp-mktdt: the receive time, then the message as the receive call handed it
// over (a compressed message after its decompression, so msgSize is the plain body's length).
typedef struct ZeqTesterQueueItem {
    int32_t     recvTimeSec;        /* 32-bit seconds of the session's last receive time */
    int32_t     recvTimeNsec;
    SMsgHead    head;
    char        body[ZEQ_TESTER_MAX_BODY_SIZE];
} ZeqTesterQueueItem;
PEV_STATIC_ASSERT(sizeof(ZeqTesterQueueItem) == 4840, "tcp queue slot");
PEV_STATIC_ASSERT(offsetof(ZeqTesterQueueItem, body) == 16, "tcp queue slot");

// The multicast form: 8 bytes nobody writes between the time and the head.
typedef struct ZeqTesterUdpQueueItem {
    int32_t     recvTimeSec;
    int32_t     recvTimeNsec;
    char        __reserve[8];
    SMsgHead    head;
    char        body[ZEQ_TESTER_MAX_BODY_SIZE];
} ZeqTesterUdpQueueItem;
PEV_STATIC_ASSERT(sizeof(ZeqTesterUdpQueueItem) == 4848, "udp queue slot");
PEV_STATIC_ASSERT(offsetof(ZeqTesterUdpQueueItem, body) == 24, "udp queue slot");

#define ZEQ_PKT_LOSS_MAX_CHANNELS       32

typedef struct ZeqPktLossStatsItem {
    int32_t     channelIndex;       /* 0-based position in the group walk */
    int32_t     port;               /* the port of the channel's multicast address */
    int64_t     captured;
    int64_t     lossed;             /* never negative */
    double      lossRatio;          /* percent */
} ZeqPktLossStatsItem;

typedef struct ZeqPktLossStats {
    int32_t     channelCount;
    int64_t     totalCaptured;
    int64_t     totalLossed;
    double      totalLossRatio;
    ZeqPktLossStatsItem items[ZEQ_PKT_LOSS_MAX_CHANNELS];
} ZeqPktLossStats;

// The simplified output leaves out the session's own messages, message types up to this one.
constexpr uint8_t kZeqRecSimplifyMaxType = 6;

// The options of a recording sub-command (udp-mktdt reads only its own subset).
struct ZeqRecOptions {
    int32_t outputFormat = 1;           // 0 none, 1 JSON, 2 CSV, 3 binary, 4 POC
    int32_t isSimplify = 0;
    int32_t ioQueueSize = 100000;
    int32_t isCompressible = 1;
    int32_t timeoutMs = 50;
    int32_t msgCount = -1;
    int32_t testReqInterval = 0;
    int32_t concurCnt = 0;
    int32_t delayStartUs = 0;
    int32_t enableIoThread = 1;
    int32_t disableAutoSubscribeOnLogon = 0;
    int32_t subMode = ZEQ_TESTER_OPT_UNSET;
    int32_t isRequireInitialMktData = ZEQ_TESTER_OPT_UNSET;
    int32_t beginTime = ZEQ_TESTER_OPT_UNSET;
    int32_t tickType = ZEQ_TESTER_OPT_UNSET;
    int32_t dataTypes = ZEQ_TESTER_OPT_UNSET;
    int32_t tickRebuildFlag = ZEQ_TESTER_OPT_UNSET;
    int32_t tickExpireType = ZEQ_TESTER_OPT_UNSET;
    char subSecurityCodes[1024] = "";
    bool isStop = false;

    // -o: -1 none, 1 standard output, 2 standard error, else the file of the path (opened later).
    int msgOutputFd = -1;
    char msgOutputFilePath[TESTER_MAX_PATH_LEN + 1] = "";
    // -O: standard output unless another stream or a path is named.
    FILE *pStatsOutput = stdout;
    char statsOutputFilePath[TESTER_MAX_PATH_LEN + 1] = "";
    FILE *pSyncedStatsOutput = nullptr;
};

// The state a recording run shares with its writer thread and its message handler.
struct ZeqRecIo {
    ZeqRecOptions *pOpts = nullptr;
    ZeqLatencyStats *pStats = nullptr;
    SChannelGroup *pGroup = nullptr;            // multicast: the group of the packet-loss report
    SRingBuf queue = {};
    bool isQueueReady = false;
    pthread_t thread = {};
    bool isThreadStarted = false;
    std::atomic<int32_t> isTerminated{0};
    std::atomic<int32_t> isIoThreadTerminated{0};
    std::atomic<int32_t> isAborted{0};         // the writer stopped on a failure
    int64_t oversizedCount = 0;                 // bodies above a slot, counted by the receiver
    int64_t unwrittenCount = 0;                 // records of a lost data output, set by the writer at its end
    bool isRefusalLogged[256] = {};             // per msgId, written by the writer alone
};

// Parses the options of tcp-mktdt (isTcp) or udp-mktdt; 0 or -22 after the message.
int32_t ZeqRec_ParseOptions(int32_t argc, char **argv, bool isTcp, ZeqRecOptions &opts, void (*fnUsage)(void));
// The start-up steps shared by both: the sub-system, --stop, the sub-system's running mark, the
// outputs, the ".others" file and the instance count. 1 to go on with the test (the caller clears
// the mark after it); otherwise the sub-command's result in *pOutRet, the mark cleared.
bool ZeqRec_Prepare(const char *pSubsys, ZeqRecOptions &opts, int32_t *pOutRet);
// Closes what the options opened (never the standard streams).
void ZeqRec_CloseOutputs(ZeqRecOptions &opts);
// "Unlimited", or the limit.
void ZeqRec_FormatLimit(char *pBuf, size_t bufSize, uint64_t limit);
// The 13 CSV column lines, when the data output is open and CSV; -1 after a failed write.
int32_t ZeqRec_WriteCsvHeaders(ZeqRecOptions &opts);
// Appends to the statistics what did not reach the data output: messages too large for a slot,
// and the records of an output given up (after the writer has ended); nothing when none.
void ZeqRec_OutputUnwritten(const ZeqRecIo &io);
// After a receive time-out: true, with the time-out line, when the session has heard nothing for
// more than `factor` heartbeat intervals (a session without heartbeat never times out).
bool ZeqRec_IsSessionTimedOut(const SSessionInfo *pSession, int32_t factor);

// The queue and the writer thread; 0, or -1 after the failure is logged.
int32_t ZeqRec_StartTcpWriter(ZeqRecIo *pIo);
int32_t ZeqRec_StartUdpWriter(ZeqRecIo *pIo);
// Lets the writer drain the queue and flush, joins it and releases the queue; -1 when the
// writer had aborted, else 0.
int32_t ZeqRec_StopWriter(ZeqRecIo *pIo);
// The handlers' put: one message into the queue in the sub-command's form; 0 (also for a
// body above a slot, which is logged and counted), -14 when it cannot be queued.
int32_t ZeqRec_PutTcp(ZeqRecIo *pIo, const SMsgHead *pHead, const void *pBody, const STimespec64 &recvTime);
int32_t ZeqRec_PutUdp(ZeqRecIo *pIo, const SMsgHead *pHead, const void *pBody, const STimespec64 &recvTime);
// Counts one message into the statistics, whatever its body's length.
void ZeqRec_AnalyseMsg(ZeqLatencyStats *pStats, const SMsgHead &head, const void *pBody, int32_t recvSec,
        int32_t recvNsec);

// The per-channel step of the packet-loss walk; -34 beyond 32 channels.
extern "C" int32_t _ZeqUdpTester_CalcPacketLossRatio(SSessionInfo *pSession, void *pParams);
// Fills a zeroed record from the group.
void ZeqRec_CollectPacketLoss(SChannelGroup *pGroup, ZeqPktLossStats *pOut);
// The packet-loss report to the stream (NULL: one INFO log record).
void _ZeqUdpTester_OutputPacketLossInfo(const ZeqPktLossStats &stats, FILE *pStream);

#endif  // PEV_TESTER_ZEQ_TESTER_ZEQ_REC_TESTER_HPP
