// The tcp-mktdt sub-command: one TCP market-data channel received until a message count, a
// session time-out or a failure, every message handed to the writer thread through the ring
// queue (or counted in place with --disable-io-thread), with an optional subscription sent once
// from the command line and an optional test-request thread.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "zeq_tcp_tester"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/tester_home.hpp"
#include "common/tester_logon.hpp"
#include "common/tester_stop.hpp"
#include "log/nuv_log.h"
#include "util/nuv_cpu_bind.h"
#include "util/nuv_errno.h"
#include "util/nuv_runtime_env.h"
#include "util/nuv_sub_cmd.h"
#include "zeq_api/zeq_api_init.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_recv.h"
#include "zeq_api/zeq_api_session_ctrl.h"
#include "zeq_api/zeq_api_settings.h"
#include "zeq_api/zeq_api_subscribe_by.h"
#include "zeq_tester/zeq_rec_tester.hpp"
#include "zeq_tester/zeq_tester.hpp"

namespace {

// Both ZeqRec_Prepare and TesterStop_ClearRunning take this name, so a run is cleared under the
// name it was prepared with.
const char _SUBSYS_NAME[] = "tcp_tester";

// The list ends with a null pointer, so a new option line goes above it.
const char *__startUsages[] = {
    "Usage: @{SYSTEM_NAME} tcp [options]\n",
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
    "    -t, --test-req=MS           send test request with interval MS (ms, millisecond)\n",
    "    -Z, --compressible[=BOOL]   specify whether or not to use compressible interface (default compressible)\n",
    "    -h, --help                  show usage message\n",
    "        --source-type=TYPE      specify source type (0:api(default); 1:client)\n",
    "        --driver-id=DRIVER_ID   specify driver id\n",
    "        --disable-io-thread     disable async I/O thread\n",
    "        --binary                output as original BINARY struct data\n",
    "        --csv                   output as CSV formatted text\n",
    "        --poc                   output as POC test formatted text\n",
    "        --json                  output as JSON formatted text (default)\n",
    "        --none                  output statistic data only\n",
    "        --stop                  stop tester instance\n",
    "        --delay-start[=US]      process delay start time\n",
    "        --disableAutoSubscribe  disable auto subscribe on logon\n",
    "        --subMode=N             specify subMode subscribe option\n",
    "        --requireInitMd         specify isRequireInitialMktData subscribe option\n",
    "        --beginTime=N           specify beginTime subscribe option\n",
    "        --subCodes=CODES        specify security codes subscribe option\n",
    "        --tickType=N            specify tickType subscribe option\n",
    "        --dataTypes=N           specify dataTypes subscribe option\n",
    "        --tickRebuildFlag=N     specify tickRebuildFlag subscribe option\n",
    "        --tickExpireType=N      specify tickExpireType subscribe option\n",
    "\n",
    "Samples:\n",
    "    ./zeq_tester tcp -o \n",
    "    ./zeq_tester tcp -omkdata.csv -Ostats.txt --csv \n",
    "\n",
    nullptr,
};

// What the test-request thread works on. The pointers are borrowed from locals of
// _ZeqTcpTester_DoTest, which has to join the thread before it returns or logs the channel out.
struct TestReqParams {
    SSessionInfo *pChannel;
    int32_t intervalMs;
    // This is the flag in ZeqRecIo that the receive loop also polls, so one store ends both.
    std::atomic<int32_t> *pIsTerminated;
};

// Runs on the receiving thread, inside the wait call. Without the writer thread the message goes
// straight into the latency statistics and no text is written for it. Otherwise it is queued with
// its receive time, and the result of the put goes back to the wait call unchanged.
int32_t _ZeqTcpTester_HandleMsg(SSessionInfo *pSession, SMsgHead *pHead, void *pBody, void *pParams) {
    auto *pIo = static_cast<ZeqRecIo *>(pParams);
    if (!pIo->pOpts->enableIoThread) {
        ZeqRec_AnalyseMsg(pIo->pStats, *pHead, pBody, static_cast<int32_t>(pSession->lastRecvTime.tv_sec),
                static_cast<int32_t>(pSession->lastRecvTime.tv_nsec));
        return 0;
    }
    return ZeqRec_PutTcp(pIo, pHead, pBody, pSession->lastRecvTime);
}

// Sends a test request at once and then one after each interval, until the shared flag is set. A
// failed send ends this thread but leaves the flag alone, so the receive loop goes on.
void *_ZeqTcpTester_TestReqThreadMain(void *pArg) {
    const auto *p = static_cast<const TestReqParams *>(pArg);
    // On Linux a new thread starts with the CPU mask of its creator, so this one loads its own
    // set. A failure is logged and the thread runs on.
    if (SCpu_LoadAndSetCpuAffinity(_TESTER_CFG_FILENAME, "cpuset.test_req") < 0) {
        SLOG_ERROR("设置CPU亲和性失败! (%s: [%s])", _TESTER_CFG_FILENAME, "cpuset.test_req");
    }
    while (!p->pIsTerminated->load(std::memory_order_acquire)) {
        // The send clock travels in the id as 64-bit seconds and nanoseconds; the echo carries it back.
        const struct timespec now = TesterUtil_Now();
        // Two 64-bit values make an id of 16 bytes whatever the width of time_t.
        const int64_t clock[2] = {static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(now.tv_nsec)};
        if (!ZeqApi_SendTestRequest(p->pChannel, clock, static_cast<int32_t>(sizeof(clock)))) {
            SLOG_ERROR("Send test request failure! ");
            return reinterpret_cast<void *>(-1L);
        }
        // The pause is cut into slices of at most 10 ms so that a stop is seen soon, since the
        // main thread waits in pthread_join. An interval of 25 sleeps 10, 10 and 5 ms, and left
        // then stands at -5, which ends the loop.
        for (int32_t left = p->intervalMs; left > 0 && !p->pIsTerminated->load(std::memory_order_acquire);
                left -= 10) {
            TesterUtil_SleepMs(std::min(left, 10));
        }
    }
    return nullptr;
}

// Tells whether the command line asked for a subscription of its own. One option that differs from
// the unset mark is enough. The code list is not looked at, so codes given alone do not start a
// subscription.
bool isSubscribeGiven(const ZeqRecOptions &o) {
    return o.subMode != ZEQ_TESTER_OPT_UNSET || o.isRequireInitialMktData != ZEQ_TESTER_OPT_UNSET
            || o.beginTime != ZEQ_TESTER_OPT_UNSET || o.tickType != ZEQ_TESTER_OPT_UNSET
            || o.dataTypes != ZEQ_TESTER_OPT_UNSET || o.tickRebuildFlag != ZEQ_TESTER_OPT_UNSET
            || o.tickExpireType != ZEQ_TESTER_OPT_UNSET;
}

// The subscription of the command line, by code list on Shanghai stocks (postfixes .SH / .SZ
// name the exchange; "*" subscribes every Shanghai stock). The options other than the mode and
// the data types travel as this thread's subscription defaults, which the subscription applies.
bool _ZeqTcpTester_SubscribeByCodes(SSessionInfo *pChannel, const ZeqRecOptions &o) {
    // An option left unset is not passed on, so the thread keeps whatever default it already has
    // for it.
    if (o.isRequireInitialMktData != ZEQ_TESTER_OPT_UNSET) {
        ZeqApi_SetThreadSubscribeRequireInitMd(o.isRequireInitialMktData);
    }
    if (o.beginTime != ZEQ_TESTER_OPT_UNSET) {
        ZeqApi_SetThreadSubscribeBeginTime(o.beginTime);
    }
    if (o.tickType != ZEQ_TESTER_OPT_UNSET) {
        ZeqApi_SetThreadSubscribeTickType(o.tickType);
    }
    if (o.tickRebuildFlag != ZEQ_TESTER_OPT_UNSET) {
        ZeqApi_SetThreadSubscribeTickRebuildFlag(o.tickRebuildFlag);
    }
    if (o.tickExpireType != ZEQ_TESTER_OPT_UNSET) {
        ZeqApi_SetThreadSubscribeTickExpireType(o.tickExpireType);
    }
    // Only the first character is compared: a list that starts with an asterisk is sent as a null
    // code list, whatever follows it.
    const char *pCodes = o.subSecurityCodes[0] == '*' ? nullptr : o.subSecurityCodes;
    // A negative mode, which covers one not given, becomes the batch-end mode.
    const int32_t subMode = o.subMode < 0 ? ZEQ_SUB_MODE_BATCH_END : o.subMode;
    // The unset mark is the tester's own value and must not reach the API, so it is turned into -1
    // here.
    const int32_t dataTypes = o.dataTypes == ZEQ_TESTER_OPT_UNSET ? -1 : o.dataTypes;
    return ZeqApi_SubscribeByString(pChannel, pCodes, nullptr, ZEQ_EXCH_SSE, ZEQ_MD_PRODUCT_TYPE_STOCK, subMode,
            dataTypes) != 0;
}

// A TCP channel is given ten heartbeat intervals of silence.
bool _ZeqTcpTester_OnTimeout(const SSessionInfo *pChannel) {
    return ZeqRec_IsSessionTimedOut(pChannel, 10);
}

// The receive loop; 0 at the limit or the stop flag, -1 on a failure or a time-out.
int32_t _ZeqTcpTester_RecvLoop(SSessionInfo *pChannel, ZeqRecIo &io, uint64_t limit) {
    ZeqRecOptions &o = *io.pOpts;
    // The wait needs a positive time: 0 or a negative interval becomes 5 ms.
    const int32_t timeoutMs = o.timeoutMs < 1 ? 5 : o.timeoutMs;
    // The three conditions are looked at between waits, so one wait can carry the count past the
    // limit before the loop ends.
    while (!io.isTerminated.load(std::memory_order_acquire) && pChannel->totalInMsgCount <= limit
            && !TesterStop_IsRequested()) {
        // Both calls run _ZeqTcpTester_HandleMsg on this thread with io as its parameter. The
        // compressible one is picked unless the option turned it off.
        const int32_t ret = o.isCompressible
                ? ZeqApi_WaitOnMsgCompressible(pChannel, timeoutMs, _ZeqTcpTester_HandleMsg, &io)
                : ZeqApi_WaitOnMsg(pChannel, timeoutMs, _ZeqTcpTester_HandleMsg, &io);
        // The channel was not silent, so neither the subscription nor the time-out check is due.
        if (ret >= 0) {
            continue;
        }
        // A failure other than a quiet wait ends the run. The caller reads errno right after this
        // return, so nothing that could change it belongs in between.
        if (ret != -ETIMEDOUT) {
            return -1;
        }
        // The subscription waits for the first quiet spell: as long as messages keep coming, the
        // loop goes round above and never gets here.
        if (isSubscribeGiven(o)) {
            // A stop request during this second counts as a normal end, and the subscription is
            // not sent.
            if (TesterStop_SleepMs(1000)) {
                return 0;
            }
            SLOG_INFO(">>> 重新发送初始行情的订阅请求... _subMode[%d], _isRequireInitialMktData[%d], _beginTime[%d], "
                    "_tickType[%d], _dataTypes[%d], _tickRebuildFlag[%d], _tickExpireType[%d], _subSecurityCodes[%s]",
                    o.subMode, o.isRequireInitialMktData, o.beginTime, o.tickType, o.dataTypes, o.tickRebuildFlag,
                    o.tickExpireType, o.subSecurityCodes);
            if (!_ZeqTcpTester_SubscribeByCodes(pChannel, o)) {
                // Taken before the log call, which may change errno.
                const int err = errno;
                SLOG_ERROR("订阅初始行情失败! error[%d - %s]", err, NuvErrno_Strerror(err));
                return -1;
            }
            // With all seven options unset, isSubscribeGiven is false from now on, which makes the
            // subscription a single one. o refers to the caller's options, so they change for the
            // rest of the run too.
            o.subMode = o.isRequireInitialMktData = o.beginTime = o.tickType = o.dataTypes = o.tickRebuildFlag
                    = o.tickExpireType = ZEQ_TESTER_OPT_UNSET;
        }
        // A quiet wait is no failure in itself; the run ends only when the silence has lasted too
        // long.
        if (_ZeqTcpTester_OnTimeout(pChannel)) {
            return -1;
        }
    }
    return 0;
}

// Runs one test from logger to log-out. After the log-on, a failed step sets result instead of
// returning, so that the later steps are skipped while the shared ending still stops the threads
// and logs out.
int32_t _ZeqTcpTester_DoTest(ZeqRecOptions &opts) {
    auto pStats = std::make_unique<ZeqLatencyStats>();
    ZeqLatencyStats_ResetTotalLatencyStats(pStats.get(), nullptr);
    // io keeps plain pointers to the options and the statistics, so both must outlive the writer
    // thread.
    ZeqRecIo io;
    io.pOpts = &opts;
    io.pStats = pStats.get();
    // The cast comes before the addition, so the largest count cannot overflow. A count of 10
    // gives limit 11, and the loop goes on while the total is 11 or less. A negative count means
    // no limit was asked for and gives 2147483647.
    const uint64_t limit = opts.msgCount >= 0 ? static_cast<uint64_t>(opts.msgCount) + 1 : 2147483647ULL;
    // This has to be set before the channel is opened, because it acts on the log-on, and on this
    // same thread, because it is a thread default.
    if (opts.disableAutoSubscribeOnLogon) {
        ZeqApi_SetThreadAutoSubscribeOnLogon(0);
    }
    const int32_t startRet = TesterHome_StartLogger(_TESTER_CFG_FILENAME, _TESTER_LOG_SECTION, ZeqApi_InitLogger);
    if (startRet != 0) {
        return startRet;
    }
    TesterUtil_BindCpuSet(_TESTER_CFG_FILENAME, "cpuset.tcp_captor");

    SSessionInfo channel = {};
    // Zero is a valid descriptor, so the cleared structure is marked as not open before the
    // log-on.
    channel.socketFd = -1;
    channel.channelInfo.socketFd = -1;
    if (!ZeqApi_InitTcpChannel(&channel, _TESTER_CFG_FILENAME, _TESTER_CLIENT_SECTION, "tcpServer")) {
        // Kept at once, because the log line and the advice below both need the code of the failed
        // log-on.
        const int err = errno;
        SLOG_ERROR("登录行情服务失败! error[%d - %s]", err, NuvErrno_Strerror(err));
        TesterLogon_AdviseKey(_TESTER_CFG_FILENAME, _TESTER_CLIENT_SECTION, "tcpServer", err, ZeqTester_ParseRemoteCfg);
        return -1;
    }

    int32_t result = 0;
    int savedErrno = 0;
    // Lives on this stack frame, which is why the thread is joined on each path that created it.
    TestReqParams testReq = {&channel, opts.testReqInterval, &io.isTerminated};
    pthread_t testReqThread = {};
    bool hasTestReq = false;
    if (opts.testReqInterval > 0) {
        const int err = pthread_create(&testReqThread, nullptr, _ZeqTcpTester_TestReqThreadMain, &testReq);
        if (err != 0) {
            SLOG_ERROR("创建用于发送测试请求的线程失败! error[%d]", err);
            result = -1;
        }
        // pthread_join may be called only for a thread that was really created.
        hasTestReq = err == 0;
    }
    if (result == 0) {
        char stamp[TESTER_STAMP_SIZE];
        char limitText[24];
        ZeqRec_FormatLimit(limitText, sizeof(limitText), limit);
        fprintf(opts.pStatsOutput, "#------ [ BEGIN     ] [(%02d) %s]  Prepare recv Max [%s] message from Server "
                "[%s:%d] ...\n#-------------------------------------------------------------------------------\n", 0,
                TesterUtil_FormatStamp(stamp, nullptr), limitText, channel.channelInfo.remoteAddr,
                channel.channelInfo.remotePort);
        // Headers are written while this is still the one thread using the output, ahead of the
        // first line from the writer.
        if (ZeqRec_WriteCsvHeaders(opts) != 0) {
            result = -1;
        }
    }
    if (result == 0 && opts.enableIoThread && ZeqRec_StartTcpWriter(&io) != 0) {
        result = -1;
    }
    if (result == 0) {
        result = _ZeqTcpTester_RecvLoop(&channel, io, limit);
        // The ending below makes many calls that may overwrite errno, so the reason of the failure
        // is saved first.
        savedErrno = result < 0 ? errno : 0;
        // In this mode the handler filled the statistics on this thread, so the totals can be
        // printed as soon as the loop is over.
        if (!opts.enableIoThread) {
            ZeqLatencyStats_OutputTotalStatsList(pStats.get(), nullptr, opts.pStatsOutput, 0);
        }
    }

    // Every thread ends before what it uses goes: the test-request thread before the channel,
    // the writer (which drains the queue and flushes) before the queue.
    io.isTerminated.store(1, std::memory_order_release);
    // The thread notices the flag within about one 10 ms slice, unless it is inside a send.
    if (hasTestReq) {
        pthread_join(testReqThread, nullptr);
    }
    ZeqApi_Logout(&channel, 1);
    if (ZeqRec_StopWriter(&io) != 0) {
        // The writer aborted (and with it the receive loop): the run failed.
        result = -1;
    }
    ZeqRec_OutputUnwritten(io);
    // The caller gets the errno of the receive loop, not one left by the ending.
    if (savedErrno > 0) {
        errno = savedErrno;
    }
    return result;
}

}  // namespace

void ZeqTcpTester_StartUsage(void) {
    SubCmd_Usage(__startUsages);
}

// Parses, prepares, runs and closes. When ZeqRec_Prepare returns false there is no run, and ret
// holds what it stored. The outputs are closed on each path, also after a parse error.
int32_t ZeqTcpTester_Start(int32_t argc, char **argv) {
    ZeqRecOptions opts;
    int32_t ret = ZeqRec_ParseOptions(argc, argv, true, opts, ZeqTcpTester_StartUsage);
    if (ret == 0 && ZeqRec_Prepare(_SUBSYS_NAME, opts, &ret)) {
        if (opts.delayStartUs > 0) {
            // Microseconds become whole milliseconds, with at least one: 500 gives 1 and 2500
            // gives 2.
            TesterStop_SleepMs(std::max(opts.delayStartUs / 1000, 1));
        }
        // A stop during the delay ends the run before it logs on: there is nothing to end cleanly.
        if (!TesterStop_IsRequested()) {
            ret = _ZeqTcpTester_DoTest(opts);
        }
        // Paired with the successful ZeqRec_Prepare, also when the delay was cut short and no test
        // ran.
        TesterStop_ClearRunning(_SUBSYS_NAME);
    }
    ZeqRec_CloseOutputs(opts);
    return ret;
}
