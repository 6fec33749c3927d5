// The report sub-command: one synchronous report channel received until a message count or a
// failure, every report counted with its latencies, optionally written to a data file through a
// ring queue and a writer thread, with optional heartbeat and test-request threads of its own.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "pev_rpt_tester"

#include <fcntl.h>
#include <getopt.h>
#include <pthread.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "collection/ring_buf/ring_buf.h"
#include "collection/ring_buf/ring_buf_wrapper.h"
#include "common/tester_home.hpp"
#include "common/tester_logon.hpp"
#include "common/tester_output.hpp"
#include "common/tester_stop.hpp"
#include "common/tester_util.hpp"
#include "concurrent/nuv_concurrent_start_flag.h"
#include "log/nuv_log.h"
#include "net/general_client_env/general_client_recv.h"
#include "net/nuv_socket_io.h"
#include "pev_api/pev_api_config.h"
#include "pev_api/pev_api_init.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_tester/pev_rpt_tester_io.hpp"
#include "pev_tester/pev_rpt_tester_stats.hpp"
#include "pev_tester/pev_tester.hpp"
#include "pev_tester/pev_tester_internal.hpp"
#include "util/nuv_sub_cmd.h"

namespace {

// The list is closed by nullptr, so new lines go before it. PevRptTester_StartUsage prints it
// ahead of __outputUsages.
const char *__startUsages[] = {
    "Usage: @{SYSTEM_NAME} rpt [options]\n",
    "\n",
    "Options:\n",
    "    -B, --business-type=TYPE      specify business type (0:default, 1:stock, 2:option, 4:credit)\n",
    "    -c, --concurrent=NUM          specify client instance number (by clSeqNo sharding)\n",
    "    -C, --concurrent-envid=NUM    specify client instance number (by clEnvId)\n",
    "    -E, --subscribe-envid=ENVID   specify subscribe clEnvId (invalid when specified with -C)\n",
    "    -s, --start-seqnum=SEQ        specify starting rptSeqNum (小于0, 订阅最新回报)\n",
    "    -n, --msg-count=NUM           end the run once more than NUM messages came in (a lower bound: the count is looked at\n",
    "                                  between waits, and one wait takes in all that keeps coming, up to 100 rounds; default 0: no end)\n",
    "    -o, --msg-output[=FILE]       output report message to FILE or stdout\n",
    "    -O, --stats-output[=FILE]     output statistic data to FILE or stdout\n",
    "    -I, --io-queue-size=NUM       message output I/O queue size\n",
    "    -N, --no-stat                 don't output statistics information\n",
    "    -Q, --quit[=SECOND]           parent process quit after SECOND\n",
    "    -d, --interval=MS             interval between timeout check (ms, millisecond)\n",
    "    -t, --test-req=MS             send test request with interval MS (ms, millisecond)\n",
    "    -b, --heartBeat=MS            send heartBeat with interval MS (ms, millisecond)\n",
    "    -h, --help                    show usage message\n",
    "        --source-type=TYPE        specify source type (0:api(default); 1:client)\n",
    "        --driver-id=DRIVER_ID     specify driver id\n",
    "        --json                    output as JSON formatted text (default)\n",
    "        --binary                  output as original BINARY struct data\n",
    "        --none                    output statistic data only\n",
    "\n",
    "Samples:\n",
    "    ./pev_tester rpt -o\n",
    "    ./pev_tester rpt -orpt.csv -Ostats.txt --csv\n",
    "    ./pev_tester rpt -E1 -o\n",
    "    ./pev_tester rpt -n60000 -s-1 -Q2\n",
    "\n",
    nullptr,
};

// Legend for the statistics table. The names here have to match the labels the table prints, so a
// label renamed in one place must be renamed in the other.
const char *__outputUsages[] = {
    ">>> 延迟统计的输出信息说明:\n",
    "    - OrdInsert: 委托已生成回报的数量;  OrdReject: 业务拒绝回报的数量\n",
    "    - OrdReport: 委托回报的数量 (带延迟统计的数量 / 总数量);  TrdReport: 成交回报的数量\n",
    "    - CashAssetVar: 资金变动的数量;  StkHoldingVar: 持仓变动(股票)的数量\n",
    "    - OptHoldingVar: 持仓变动(期权)的数量;  OptUnderlyingHoldingVar: 期权标的持仓变动的数量\n",
    "    - FundTrsfReject: 出入金委托拒绝的数量;  FundTrsfReport: 出入金回报的数量\n",
    "    - TestReq: 测试请求应答的数量;  HeartBt: 心跳消息的数量;  NotifyInfo: 通知消息的数量;  Others: 其它消息的数量\n",
    "    - OrdInsert  Door-to-Door Response Time: PEV风控处理的委托响应延迟（委托接收+实时风控+应答推送）\n",
    "    - OrdInsert  Collect Latency: 接收完成并入队成功的处理延迟\n",
    "    - OrdInsert  Process Latency: 实时风控等业务处理的处理延迟\n",
    "    - OrdInsert  Wait Process: 实际处理前的异步等待延迟（已包含在Process Latency里面）\n",
    "    - OrdInsert  Report Latency: 委托应答推送的处理延迟\n",
    "    - OrdInsert  Total End-To-End Latency: PEV风控处理的完整端到端延迟\n",
    "    - OrdReject  Total End-To-End Latency: PEV委托拒绝的累计端到端延迟\n",
    "    - OrdReport  Total Upstream Latency: 委托发送的上行延迟（委托接收+实时风控+报盘完成）\n",
    "    - OrdReport  Total Risk Latency: 包含实时风控在内的累计风控处理延迟（委托接收+实时风控）\n",
    "    - OrdReport  Wait Declare Latency: 报盘处理前的等待时间\n",
    "    - OrdReport  Declare Latency: 报盘处理的处理延迟\n",
    "    - OrdReport  Total Downstream Latency: 委托确认的下行延迟（回报接收+回报处理+回报推送）\n",
    "    - OrdReport  Collect Latency: 接收完成并入队成功的处理延迟\n",
    "    - OrdReport  Process Latency: 回报处理的处理延迟\n",
    "    - OrdReport  Wait Process: 实际处理前的异步等待延迟（已包含在Process Latency里面）\n",
    "    - OrdReport  Report Latency: 委托回报推送的处理延迟\n",
    "    - OrdReport  Total End-to-End Latency: 交易所委托回报的完整端到端延迟\n",
    "    - OrdReport  Door-to-Door Response Time: 交易所委托回报的门到门响应时间\n",
    "    - OrdReport  Round-Trip Internal Latency: 系统内部延迟总和（上行延迟+下行延迟）\n",
    "    - OrdReport  Exchange Latency: 委托确认的交易所端延迟（报盘机+交易所端延迟）\n",
    "    - TrdReport  Total Downstream Latency: 成交回报的下行延迟（回报接收+回报处理+回报推送）\n",
    "    - TrdReport  Collect Latency: 接收完成并入队成功的处理延迟\n",
    "    - TrdReport  Process Latency: 回报处理的处理延迟\n",
    "    - TrdReport  Wait Process: 实际处理前的异步等待延迟（已包含在Process Latency里面）\n",
    "    - TrdReport  Report Latency: 成交回报推送的处理延迟\n",
    "    - TestReq  Total Internal Latency: 测试请求的内部累计处理延迟\n",
    "    - TestReq  Collect Latency: 接收完成并入队成功的处理延迟\n",
    "    - TestReq  Report Latency: 测试请求的应答推送的处理延迟\n",
    "    - TestReq  Total End-To-End Latency: 测试请求的累计端到端延迟\n",
    "\n",
    nullptr,
};

// A double colon marks an optional argument, which getopt takes only when it is attached:
// "-orpt.csv" yields "rpt.csv", while "-o rpt.csv" yields a null argument and leaves "rpt.csv" as
// a separate word.
const char _short_options[] = "B:c:C:E:s:n:o::O::I:NQ::d:t:b:h";
// Entries with value 0 have no short letter. They reach the handler as case 0 and are told apart
// by name, so a new output format needs a row here and one in kFormats.
const struct option _long_options[] = {
    {"business-type", required_argument, nullptr, 'B'},
    {"concurrent", required_argument, nullptr, 'c'},
    {"concurrent-envid", required_argument, nullptr, 'C'},
    {"subscribe-envid", required_argument, nullptr, 'E'},
    {"start-seqnum", required_argument, nullptr, 's'},
    {"msg-count", required_argument, nullptr, 'n'},
    {"msg-output", optional_argument, nullptr, 'o'},
    {"stats-output", optional_argument, nullptr, 'O'},
    {"io-queue-size", required_argument, nullptr, 'I'},
    {"no-stat", no_argument, nullptr, 'N'},
    {"quit", optional_argument, nullptr, 'Q'},
    {"interval", required_argument, nullptr, 'd'},
    {"test-req", required_argument, nullptr, 't'},
    {"heartBeat", required_argument, nullptr, 'b'},
    {"help", no_argument, nullptr, 'h'},
    {"source-type", required_argument, nullptr, 0},
    {"driver-id", required_argument, nullptr, 0},
    {"json", no_argument, nullptr, 0},
    {"binary", no_argument, nullptr, 0},
    {"none", no_argument, nullptr, 0},
    {"csv", no_argument, nullptr, 0},
    {"poc", no_argument, nullptr, 0},
    {nullptr, 0, nullptr, 0},
};

// Everything the command line decides. The initialisers are the defaults that stand when an option
// is absent, and PevRptTester_Start releases the two outputs whatever the outcome of the run.
struct RptOptions {
    PevTesterSharedOptions shared;
    // Set by -E, and replaced by 1 when -C asks for more than one instance.
    int32_t subscribeEnvId = 0;
    // Handed unchanged to the log-in as the position to subscribe from; a negative value asks for
    // the newest reports.
    int64_t startSeqNum = 0;
    int32_t msgCount = 0;
    // True only after an -o that opened its target. Without it no writer is started, and the
    // chosen data format has no effect.
    bool hasDataOutput = false;
    PevRptOutput output;
    FILE *pStatsOutput = stdout;
    // Queue capacity in records, not bytes: 100000 records of 456 bytes come to about 45.6 MB.
    int32_t ioQueueSize = 100000;
    bool isNoStat = false;
    int32_t quitSeconds = 0;
    // 0 stands for "not given" and becomes 500 ms when the receive loop starts.
    int32_t intervalMs = 0;
    // 0 means that no test-request thread is created; heartBtIntervalMs works the same way for
    // heartbeats.
    int32_t testReqIntervalMs = 0;
    int32_t heartBtIntervalMs = 0;
};

// What the main thread shares with the sender threads. The session's sending state (spacing of
// control requests, send time and counters) has no lock of its own: the senders take turns on it.
struct RptSenderParams {
    // Owned by _PevRptTester_DoTest, like everything else pointed to here, so the thread has to be
    // joined before that function returns.
    SSessionInfo *pSession;
    int32_t intervalMs;
    // Set by the main thread; the senders only read it.
    std::atomic<bool> *pIsTerminated;
    // Set by a sender; the main thread reads it after the joins and turns it into the exit status.
    std::atomic<bool> *pIsSenderFailed;
    // Both senders must be given the same mutex, since they send on the same session.
    std::mutex *pSendMutex;
};

// The message handler's view of the run.
struct RptHandlerParams {
    PevRptStats *pStats;
    PevRptWriter *pWriter;              // NULL without data output
    // 0 means reports are counted but not queued, even when a writer exists.
    int32_t dataFormat;
};

// Runs on the main thread from inside the wait call. Counting comes first, so a report the writer
// cannot take is still in the statistics. Both steps use the session's lastRecvTime, which gives
// the table and the data file the same receive time for a report.
int32_t _PevRptTester_HandleMsg(SSessionInfo *pSession, SMsgHead *pHead, void *pBody, void *pParams) {
    auto *p = static_cast<RptHandlerParams *>(pParams);
    PevRptStats_Count(p->pStats, pHead, pBody, pSession->lastRecvTime);
    if (p->pWriter && p->dataFormat != 0) {
        // A negative result means the writer is no longer taking records; it is handed back to the
        // receive loop as the handler's result.
        return PevRptWriter_Put(p->pWriter, pHead, pBody, pSession->lastRecvTime);
    }
    return 0;
}

// Sessions time out by the server's heartbeat interval; the warning repeats once per two intervals.
void _PevRptTester_OnTimeout(SSessionInfo *pSession, std::mutex &sendMutex) {
    const struct timespec now = TesterUtil_Now();
    const int64_t idle = now.tv_sec - pSession->lastRecvTime.tv_sec;
    // With heartBtInt 30 the warning comes once 61 whole seconds have passed, because 60 is not
    // yet more than 2 * 30. An interval of 0 or less turns the check off.
    if (pSession->heartBtInt > 0 && idle > 2LL * pSession->heartBtInt) {
        // The message reads lastSendTime, which belongs to the sending state the sender threads
        // change under this mutex.
        std::lock_guard<std::mutex> lock(sendMutex);
        SLOG_WARN("会话已超时! server[%s:%d]lastRecvTime[%lld], lastSendTime[%lld], heartBtInt[%d], recvInterval[%lld]",
                pSession->channelInfo.remoteAddr, pSession->channelInfo.remotePort,
                static_cast<long long>(pSession->lastRecvTime.tv_sec),
                static_cast<long long>(pSession->lastSendTime.tv_sec), pSession->heartBtInt,
                static_cast<long long>(idle));
        // Nothing was received here. Moving the time forward restarts the idle count, otherwise
        // each later timeout would log the same warning again.
        pSession->lastRecvTime.tv_sec = now.tv_sec;
        pSession->lastRecvTime.tv_nsec = now.tv_nsec;
    }
}

// A failed send stops the run: the socket is shut down so that the main thread's receive ends,
// and the main thread alone logs the channel out.
void stopAfterSendFailure(RptSenderParams *p) {
    // Kept apart from the receive loop's own result, so the run returns -1 even if the loop has
    // just ended through the message count or a stop request.
    p->pIsSenderFailed->store(true);
    // Shut down rather than closed: the main thread may be waiting on this descriptor and still
    // needs the session for the log-out, and a closed number could be reused by another open.
    shutdown(p->pSession->socketFd, SHUT_RDWR);
}

// Sleeps in slices of at most 10 ms so that a join need not sit out an interval of up to 1000000
// ms. An interval of 25 becomes sleeps of 10, 10 and 5, with the stop flag looked at before each
// one.
void sleepWhileRunning(const RptSenderParams *p) {
    for (int32_t left = p->intervalMs; left > 0 && !p->pIsTerminated->load(); left -= 10) {
        TesterUtil_SleepMs(std::min(left, 10));
    }
}

// Sends one heartbeat at once and then one after each pause. The pause starts when the send is
// over, so the real period is the interval plus the time spent on the lock and the send.
void *_PevRptTester_HeartBeatThreadMain(void *pArg) {
    auto *p = static_cast<RptSenderParams *>(pArg);
    while (!p->pIsTerminated->load()) {
        // Held for the send alone. It is released before the failure handling and the sleep, so
        // the other sender is not blocked for a whole interval.
        std::unique_lock<std::mutex> lock(*p->pSendMutex);
        const int32_t isSent = PevApi_SendHeartbeat(p->pSession);
        lock.unlock();
        // The send calls return non-zero for success, the reverse of the 0-for-success convention
        // of the functions in this program.
        if (!isSent) {
            SLOG_ERROR("Send heartBeat failure! ");
            stopAfterSendFailure(p);
            return reinterpret_cast<void *>(-1L);
        }
        sleepWhileRunning(p);
    }
    return nullptr;
}

// Same loop as the heartbeat thread, but each request carries its own send time, from which the
// round trip can be worked out when the echo comes back.
void *_PevRptTester_TestReqThreadMain(void *pArg) {
    auto *p = static_cast<RptSenderParams *>(pArg);
    while (!p->pIsTerminated->load()) {
        // The send clock travels in the id as 64-bit seconds and nanoseconds; the echo carries it back.
        const struct timespec now = TesterUtil_Now();
        const int64_t clock[2] = {static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(now.tv_nsec)};
        // The clock was read before this lock, so any wait for the other sender counts as part of
        // the measured latency.
        std::unique_lock<std::mutex> lock(*p->pSendMutex);
        // The id is 16 raw bytes, two 64-bit values, and not a text; its length is therefore
        // passed explicitly.
        const int32_t isSent = PevApi_TestRptChannel(p->pSession, clock, static_cast<int32_t>(sizeof(clock)));
        lock.unlock();
        if (!isSent) {
            SLOG_ERROR("Send test request failure! ");
            stopAfterSendFailure(p);
            return reinterpret_cast<void *>(-1L);
        }
        sleepWhileRunning(p);
    }
    return nullptr;
}

// The output formats are long-only options.
int32_t _PevRptTester_ParseFormat(const char *pName, RptOptions &opts) {
    // IoThread::append gives 3 a form of its own and writes JSON lines for any other value. 0
    // never reaches it, because _PevRptTester_HandleMsg queues nothing for that format.
    static const struct {
        const char *pName;
        int32_t format;
    } kFormats[] = {{"json", 1}, {"binary", 3}, {"none", 0}, {"csv", 2}, {"poc", 4}};
    // The comparison ignores case, and a later format option overrides an earlier one. A name that
    // matches no row leaves the format as it was and is still accepted with 0.
    for (const auto &f : kFormats) {
        if (strcasecmp(pName, f.pName) == 0) {
            opts.output.dataFormat = f.format;
        }
    }
    return 0;
}

int32_t openStatsOutput(const char *pArg, RptOptions &opts) {
    // An earlier -O is closed first, so repeating the option leaves only the last output open.
    TesterUtil_CloseOutput(opts.pStatsOutput);
    opts.pStatsOutput = TesterUtil_OpenOutput(pArg, 1, "w");
    if (!opts.pStatsOutput) {
        // Saved at once, since the calls that follow may change errno.
        const int err = errno;
        // An open that was given up because of a stop prints no error, but still ends the option
        // parsing with -22.
        if (!TesterUtil_IsOpenStopped(err)) {
            fprintf(stderr, "ERROR: Open statistic data output file failure! path[%s], error[%d - %s]\n\n", pArg,
                    err, strerror(err));
        }
        // pStatsOutput is null at this point, and PevRptTester_Start still passes it to the close
        // helper.
        return -22;
    }
    return 0;
}

// The shared parser walks the arguments and fills opts.shared; the lambda sees the options as a
// letter and an argument and stores those that belong to this sub-command. It returns 0 when an
// option is taken and a negative code when its value is bad.
int32_t _PevRptTester_ParseOptions(int32_t argc, char **argv, RptOptions &opts) {
    return PevTester_ParseOptions(argc, argv, _short_options, _long_options, opts.shared, PevRptTester_StartUsage,
            [&opts](int c, const char *pArg) -> int32_t {
        int32_t ret = 0;
        switch (c) {
        case 0:
            // For long-only options pArg is the option's name, not an argument.
            return _PevRptTester_ParseFormat(pArg, opts);
        case 'E':
            return PevTester_ParseSubscribeEnvId(pArg, &opts.subscribeEnvId);
        case 's':
            return TesterUtil_ParseInt64(pArg, INT64_MIN, INT64_MAX,
                    "ERROR: Invalid start-seqnum value! _startSeqNum[%s]\n\n", &opts.startSeqNum);
        case 'n':
            return TesterUtil_ParseInt(pArg, 0, INT32_MAX, "ERROR: Invalid msg-count value!\n\n", &opts.msgCount);
        case 'o':
            ret = PevRptWriter_OpenOutput(&opts.output, pArg);
            // Follows the most recent -o, so a failed second one also withdraws the first, whose
            // output has already been closed.
            opts.hasDataOutput = ret == 0;
            return ret;
        case 'O':
            return openStatsOutput(pArg, opts);
        case 'I':
            // The upper bound of 50000000 records would need about 22.8 GB at 456 bytes each.
            return TesterUtil_ParseInt(pArg, 1, 50000000, "ERROR: Invalid io-queue-size value!\n\n",
                    &opts.ioQueueSize);
        case 'N':
            opts.isNoStat = true;
            return 0;
        case 'Q':
            opts.quitSeconds = 3;
            return pArg ? TesterUtil_ParseInt(pArg, 0, INT32_MAX, "ERROR: Invalid quit value!\n\n", &opts.quitSeconds)
                    : 0;
        case 'd':
            return TesterUtil_ParseInt(pArg, 0, 1000000, "ERROR: Invalid interval value!\n\n", &opts.intervalMs);
        case 't':
            return TesterUtil_ParseInt(pArg, 0, 1000000, "ERROR: Invalid test-req interval value!\n\n",
                    &opts.testReqIntervalMs);
        case 'b':
            return TesterUtil_ParseInt(pArg, 0, 1000000, "ERROR: Invalid heart-bt interval value!\n\n",
                    &opts.heartBtIntervalMs);
        default:
            // Neither success nor a negative error: it tells the shared parser that this letter is
            // not handled here.
            return 1;
        }
    });
}

// Returns 0 or -1. pFailure is used as a format string and must hold exactly one %d, which
// receives the error number.
int32_t startThread(pthread_t *pThread, void *(*fnMain)(void *), void *pArg, const char *pFailure) {
    // pthread_create returns its error number instead of setting errno.
    const int err = pthread_create(pThread, nullptr, fnMain, pArg);
    if (err != 0) {
        // The logger is called directly, not through SLOG_ERROR, because the format is a parameter
        // and the entry is to carry the name of the calling function.
        _SLog_LogImpl(SLOG_SOURCE_NAME, sizeof(SLOG_SOURCE_NAME), __LINE__, "_PevRptTester_DoTest", 0,
                &__NUV_slogLevels[SLOG_LEVEL_ERROR], pFailure, err);
        return -1;
    }
    return 0;
}

// Sets up in the order logger, configuration, log-in, sender threads, writer, and then receives on
// the calling thread. Up to the log-in a failure simply returns. After it, failures only set
// result and run on to the common teardown at the end, so a new step after the log-in must not
// return early.
int32_t _PevRptTester_DoTest(RptOptions &opts) {
    // First of all, because the steps below report their failures through the logger.
    const int32_t startRet = TesterHome_StartLogger(_TESTER_CFG_FILENAME, _TESTER_LOG_SECTION, PevApi_InitLogger);
    if (startRet != 0) {
        return startRet;
    }
    TesterUtil_BindCpuSet(_TESTER_CFG_FILENAME, "cpuset.pevapi_report");

    auto pCfg = std::make_unique<PevApiClientCfg>();
    if (!PevApi_ParseAllConfig(_TESTER_CFG_FILENAME, pCfg.get())) {
        SLOG_ERROR("Parse config file failure! cfgFile[%s]", _TESTER_CFG_FILENAME);
        return -1;
    }
    // -C4 -E7 gives 1, since several instances split by environment ignore -E; -C1 -E7 gives 7.
    // The channel and its subscription use the same id.
    const int32_t envId = opts.shared.isConcurrentByEnvId && opts.shared.concurrent > 1 ? 1 : opts.subscribeEnvId;
    pCfg->rptChannelCfg.clEnvId = static_cast<int8_t>(envId);
    pCfg->subscribeInfo.subscribeEnvId = static_cast<int8_t>(envId);
    // A negative value means that -B was not given, and the type from the configuration file
    // stays.
    if (opts.shared.businessType >= 0) {
        pCfg->rptChannelCfg.businessType = static_cast<uint8_t>(opts.shared.businessType);
    }
    SSessionInfo session = {};
    if (!PevApi_InitRptChannel2(&session, &pCfg->rptChannelCfg, &pCfg->subscribeInfo, opts.startSeqNum)) {
        // Taken before logging, which may change errno; the advice printed below depends on the
        // original value.
        const int err = errno;
        SLOG_ERROR("登录回报服务失败! error[%d - %s]", err, strerror(err));
        TesterLogon_Advise({_TESTER_CFG_FILENAME, PEV_API_CFG_DEFAULT_SECTION, PEV_API_CFG_DEFAULT_RPT_ADDR_KEY,
                &pCfg->rptChannelCfg}, err);
        return -1;
    }

    // The flags and the mutex live on this stack frame while the threads hold pointers to them, so
    // both joins below have to come before any return.
    std::atomic<bool> isTerminated{false};
    std::atomic<bool> isSenderFailed{false};
    std::mutex sendMutex;
    RptSenderParams heartBtParams = {&session, opts.heartBtIntervalMs, &isTerminated, &isSenderFailed, &sendMutex};
    RptSenderParams testReqParams = {&session, opts.testReqIntervalMs, &isTerminated, &isSenderFailed, &sendMutex};
    pthread_t heartBtThread = {}, testReqThread = {};
    bool hasHeartBt = false, hasTestReq = false;
    int32_t result = 0;
    auto pStats = std::make_unique<PevRptStats>();
    // Zero-initialised even without -o, because unwrittenCount is read at the end in every case.
    PevRptWriter writer = {};
    bool hasWriter = false;

    // Started ahead of the writer and the wait for the other instances, so heartbeats already go
    // out while this thread is busy with those.
    if (opts.heartBtIntervalMs > 0) {
        hasHeartBt = startThread(&heartBtThread, _PevRptTester_HeartBeatThreadMain, &heartBtParams,
                "创建用于发送心跳消息的线程失败! error[%d]") == 0;
        result = hasHeartBt ? 0 : -1;
    }
    // Skipped if the heartbeat thread could not be started; the run is then already failing.
    if (result == 0 && opts.testReqIntervalMs > 0) {
        hasTestReq = startThread(&testReqThread, _PevRptTester_TestReqThreadMain, &testReqParams,
                "创建用于发送测试请求的线程失败! error[%d]") == 0;
        result = hasTestReq ? 0 : -1;
    }
    if (result == 0) {
        *pStats = PevRptStats{};
        // 64 bits: -n 2147483647 asks for one more message than an int32 holds.
        const int64_t maxCount = opts.msgCount > 0 ? static_cast<int64_t>(opts.msgCount) + 1 : INT32_MAX;
        char maxText[24];
        // -n 2147483645 still prints 2147483646, whereas any larger NUM, or none, prints
        // "Unlimited".
        if (maxCount > 2147483646LL) {
            snprintf(maxText, sizeof(maxText), "Unlimited");
        } else {
            snprintf(maxText, sizeof(maxText), "%lld", static_cast<long long>(maxCount));
        }
        SIo_CloseStdioBuffer(opts.pStatsOutput);
        char stamp[TESTER_STAMP_SIZE];
        if (!opts.isNoStat) {
            fprintf(opts.pStatsOutput, "\n\n#-----  [ BEGIN    ] [(%02d) %s]  Prepare recv Max [%s] message from Server "
                    "[%s:%d] ...\n#-------------------------------------------------------------------------------\n",
                    0, TesterUtil_FormatStamp(stamp, nullptr), maxText, session.channelInfo.remoteAddr,
                    session.channelInfo.remotePort);
            // The receive loop may wait for a long time, and without the flush the banner could
            // stay in the stdio buffer until the end.
            fflush(opts.pStatsOutput);
        }
        if (opts.hasDataOutput) {
            if (PevRptWriter_Start(&writer, &opts.output, opts.ioQueueSize) == 0) {
                hasWriter = true;
            } else {
                // The receive loop is skipped, but the senders are still joined and the session is
                // logged out below.
                result = -1;
            }
        }
        if (result == 0) {
            RptHandlerParams params = {pStats.get(), hasWriter ? &writer : nullptr, opts.output.dataFormat};
            // This instance counts itself as ready before it waits for the full number; the other
            // way round it would be waiting for itself.
            SStartFlag_IncReadyCnt();
            TesterStop_WaitAllReady(opts.shared.concurrent);
            // Assumes a normal end; only the failure branch of the loop replaces it.
            char marker[32];
            snprintf(marker, sizeof(marker), "*  [ END      (%02d)]", 0);
            // Also the pace at which an idle channel notices a stop request: with the default, up
            // to about half a second.
            const int32_t timeoutMs = opts.intervalMs < 1 ? 500 : opts.intervalMs;
            // A stop request ends the run as the count does: the table follows, the marker is END.
            while (static_cast<int64_t>(session.totalInMsgCount) <= maxCount && !TesterStop_IsRequested()) {
                // Reports may come LZ4-compressed, alone or in batches; the loop unpacks them.
                const int32_t ret = SGeneralClient_WaitOnTcpMsgCompressible(&session, timeoutMs, 100,
                        _PevRptTester_HandleMsg, &params);
                // A quiet channel is no error, it only triggers the idle check. -110 is the Linux
                // value of -ETIMEDOUT, tested beside the macro for platforms that number it
                // differently.
                if (ret == -110 || ret == -ETIMEDOUT) {
                    _PevRptTester_OnTimeout(&session, sendMutex);
                } else if (ret < 0) {
                    // Any other negative result ends the run, including the one that follows when
                    // a sender shuts the socket down. The table is still printed, with the counts
                    // reached so far.
                    snprintf(marker, sizeof(marker), "!  [ ABORT    (%02d)]", 0);
                    result = -1;
                    break;
                }
            }
            // Lets the senders wind down while the table is printed. The statistics need no lock,
            // since only this thread has touched them.
            isTerminated.store(true);
            if (!opts.isNoStat) {
                PevRptStats_Print(pStats.get(), opts.pStatsOutput, marker, TesterUtil_FormatStamp(stamp, nullptr));
            }
        }
    }

    // Every thread ends before what it uses goes: the senders before the log-out, the writer
    // (which drains the queue and flushes) before the queue is released.
    isTerminated.store(true);
    // The senders' return values are not examined, because isSenderFailed already carries a
    // failure.
    void *pRet = nullptr;
    if (hasHeartBt) {
        pthread_join(heartBtThread, &pRet);
    }
    if (hasTestReq) {
        pthread_join(testReqThread, &pRet);
    }
    // With both senders joined, only this thread uses the session, so no lock is taken.
    PevApi_Logout(&session, 1);
    // Reports still in the queue are written during this call, so it can take a while after a busy
    // run.
    if (hasWriter && PevRptWriter_Stop(&writer) != 0) {
        result = -1;
    }
    // After the table: what the output did not get is known once the writer has ended.
    TesterOutput_PrintUnwritten(opts.isNoStat ? stderr : opts.pStatsOutput, writer.unwrittenCount);
    // Read after the joins, when no sender can change it any more.
    if (isSenderFailed.load()) {
        result = -1;
    }
    return result;
}

}  // namespace

// Also given to the shared option parser as its usage callback.
void PevRptTester_StartUsage(void) {
    SubCmd_Usage(__startUsages);
    SubCmd_Usage(__outputUsages);
}

// Runs parsing, start flag and test in turn, each only if the one before returned 0, and returns
// the first failure.
int32_t PevRptTester_Start(int32_t argc, char **argv) {
    RptOptions opts;
    int32_t ret = _PevRptTester_ParseOptions(argc, argv, opts);
    if (ret == 0) {
        // Has to precede the test, which counts itself on this flag and waits on it.
        ret = TesterStop_InitStartFlag();
    }
    if (ret == 0) {
        ret = _PevRptTester_DoTest(opts);
    }
    // Reached on every path, so an output opened by -o is closed even if a later option was bad.
    // By now the writer thread has been joined and no longer uses the descriptor.
    PevRptWriter_CloseOutput(&opts.output);
    TesterUtil_CloseOutput(opts.pStatsOutput);
    return ret;
}
