// The async-rpt sub-command: report channels (and, on request, order channels) of one
// asynchronous context, numbered servers and clones for concurrency, received until a number of
// messages went through the context's queue. The context's output thread writes the reports and
// the latency statistics; this sub-command only configures it.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "pev_async_rpt_tester"

#include <getopt.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/async_tester.hpp"
#include "common/tester_stop.hpp"
#include "common/tester_util.hpp"
#include "log/nuv_log.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_tester/pev_async_tester_traits.hpp"
#include "pev_tester/pev_tester.hpp"
#include "pev_tester/pev_tester_internal.hpp"
#include "util/nuv_sub_cmd.h"
#include "util/string_convert.h"

namespace {

// Selects the order API for the AsyncTester_ templates used below. They call the API through this
// type's static methods, so the same type has to go into each instantiation.
typedef PevAsyncTesterTraits Api;

// Passed to PevTester_PrepareAsyncRun, run.Finish and TesterStop_ClearRunning. The three have to
// get the same name, so that the instance marked at the start is the one cleared at the end.
constexpr char _SUBSYS_NAME[] = "async_rpt_tester";
// Limit handed to AsyncTester_AddClones, the last step of addChannels.
constexpr int32_t kMaxChannels = 256;
constexpr char kRuleLine[] = "#-------------------------------------------------------------------------------\n";

// The closing nullptr ends the list, since SubCmd_Usage is given no length.
const char *__startUsages[] = {
    "Usage: @{SYSTEM_NAME} async-rpt [options]\n",
    "\n",
    "Options:\n",
    "    -b, --heartBeat=MS              send heartBeat with interval MS (ms, millisecond)\n",
    "    -B, --business-type=TYPE        specify business type (0:default, 1:stock, 2:option, 4:credit)\n",
    "    -c, --concurrent=NUM            specify concurrent connection number (by clSeqNo sharding)\n",
    "    -C, --concurrent-envid=NUM      specify concurrent connection number (by clEnvId)\n",
    "    -d, --interval=MS               interval between timeout check (ms, millisecond)\n",
    "    -D, --daemon                    run as daemon process\n",
    "    -E, --subscribe-envid=ENVID     specify subscribe clEnvId (invalid when specified with -C)\n",
    "    -n, --msg-count=NUM             max message count recv from server\n",
    "    -o, --msg-output[=FILE]         output report message to FILE or stdout\n",
    "    -O, --stats-output[=FILE]       output statistic data to FILE or stdout\n",
    "    -Q, --quit[=SECOND]             parent process quit after SECOND\n",
    "    -s, --start-seqnum=SEQ          specify starting rptSeqNum (小于0, 订阅最新回报)\n",
    "    -S, --simplify[=BOOL]           use simplify output format\n",
    "    -t, --test-req=MS               send test request with interval MS (ms, millisecond)\n",
    "    -h, --help                      show usage message\n",
    "        --source-type=TYPE          specify source type (0:api(default); 1:client)\n",
    "        --driver-id=DRIVER_ID       specify driver id\n",
    "        --enable-ord-channel[=BOOL] connect order channel\n",
    "        --heartbt-concurrent=N      heartbeat concurrent thread count\n",
    "        --testreq-concurrent=N      test-request concurrent thread count\n",
    "        --binary                    output as original BINARY struct data\n",
    "        --json                      output as JSON formatted text (default)\n",
    "        --none                      output statistic data only\n",
    "        --stop                      stop tester instance\n",
    "        --isPreconnectAble[=N]      set async api isPreconnectAble parameter (default: 0)\n",
    "        --isTakeoverStartThread[=N] set async api isTakeoverStartThread parameter (default: 0)\n",
    "\n",
    "Samples:\n",
    "    ./pev_tester arpt -o\n",
    "    ./pev_tester arpt -orpt.txt -Ostats.txt\n",
    "    ./pev_tester arpt -E1 -o\n",
    "    ./pev_tester arpt -n60000 -s-1 -Q2\n",
    "\n",
    nullptr,
};

// -d and --interval are listed in the usage: accepted and ignored, since the context's own
// thread checks the sessions' time-outs.
const char _short_options[] = "b:B:c:C:d:DE:n:o::O::Q::s:S::t:h";
// Entries with a letter share the case of the short option. Entries with 0 make getopt_long return
// 0, and parseOwnLong then tells them apart by name, so a new long-only option needs a branch
// there or in AsyncTester_ParseSharedOption. An optional argument has to be attached, as in
// -orpt.txt or --msg-output=rpt.txt; after a blank it would count as a separate operand.
const struct option _long_options[] = {
    {"heartBeat", required_argument, nullptr, 'b'},
    {"business-type", required_argument, nullptr, 'B'},
    {"concurrent", required_argument, nullptr, 'c'},
    {"concurrent-envid", required_argument, nullptr, 'C'},
    {"interval", required_argument, nullptr, 'd'},
    {"daemon", no_argument, nullptr, 'D'},
    {"subscribe-envid", required_argument, nullptr, 'E'},
    {"msg-count", required_argument, nullptr, 'n'},
    {"msg-output", optional_argument, nullptr, 'o'},
    {"stats-output", optional_argument, nullptr, 'O'},
    {"quit", optional_argument, nullptr, 'Q'},
    {"start-seqnum", required_argument, nullptr, 's'},
    {"simplify", optional_argument, nullptr, 'S'},
    {"test-req", required_argument, nullptr, 't'},
    {"help", no_argument, nullptr, 'h'},
    {"source-type", required_argument, nullptr, 0},
    {"driver-id", required_argument, nullptr, 0},
    {"enable-ord-channel", optional_argument, nullptr, 0},
    {"heartbt-concurrent", required_argument, nullptr, 0},
    {"testreq-concurrent", required_argument, nullptr, 0},
    {"binary", no_argument, nullptr, 0},
    {"json", no_argument, nullptr, 0},
    {"none", no_argument, nullptr, 0},
    {"stop", no_argument, nullptr, 0},
    {"isPreconnectAble", optional_argument, nullptr, 0},
    {"isTakeoverStartThread", optional_argument, nullptr, 0},
    {nullptr, 0, nullptr, 0},
};

// Everything the command line decides. The initial values stand for options that were not given,
// so a default changed here changes the behaviour of a bare async-rpt call.
struct ArptOptions {
    PevTesterSharedOptions shared;
    AsyncTesterOptions async;
    AsyncTesterIoOptions io;
    // Copied into the counters that hand each channel its clEnvId. By the usage text it has no
    // effect together with -C.
    int32_t subscribeEnvId = 0;
    // Zero and negative values both mean no limit; DoTest turns them into a maximum of -1.
    int32_t msgCount = 0;
    // Stored as lastInMsgSeq of the report channels and, through them, of their clones. A negative
    // value asks for the newest reports only.
    int64_t startSeqNum = 0;
    // An int and not a bool, because it also takes the negative result by which SStr_ParseBoolean
    // reports unreadable text.
    int32_t isEnableOrdChannel = 0;
    bool isStop = false;
};

// Registered on report and order channels alike. It reads none of its arguments and keeps no
// state, so any number of channels can share it.
int32_t _PevAsyncRptTester_HandleMsg(SSessionInfo *, SMsgHead *, void *, void *) {
    return 0;
}

// Ordinary function around the template, giving DoTest an address with the channel callback's
// signature to store in run.fnDoHeartbeat.
int32_t _PevAsyncRptTester_DoHeartbeatOnForeach(SAsyncChannel *pChannel, void *pParams) {
    return AsyncTester_DoHeartbeatOnForeach<Api>(pChannel, pParams);
}

// Counterpart for test requests, stored in run.fnDoTestReq; the second argument is the clock that
// the template works with.
int32_t _PevAsyncRptTester_DoTestReqOnForeach(SAsyncChannel *pChannel, void *pClock) {
    return AsyncTester_DoTestReqOnForeach<Api>(pChannel, pClock);
}

// Has the void pointer in and out signature of a thread's main function. DoTest stores it in
// run.fnHeartBtThreadMain before the senders are started.
void *_PevAsyncRptTester_HeartBeatThreadMain(void *pRun) {
    return AsyncTester_HeartBeatThreadMain<Api>(pRun);
}

void *_PevAsyncRptTester_TestReqThreadMain(void *pRun) {
    return AsyncTester_TestReqThreadMain<Api>(pRun);
}

// The report synchronisation of a report channel starts after this sequence number.
void setLastInMsgSeq(SAsyncChannel *pChannel, int64_t seq) {
    // Relaxed order is enough because just this one number is published and no other data depends
    // on seeing it. The clone callback in addChannels reads it with the matching atomic load.
    __atomic_store_n(&pChannel->lastInMsgSeq, seq, __ATOMIC_RELAXED);
}

// Report channels, then with --enable-ord-channel order channels, then clones. The channel
// count before cloning, or -1 after the failure was logged (the caller releases the context).
int32_t addChannels(SAsyncContext *pContext, const ArptOptions &opts, int32_t wanted) {
    // A negative business type leaves the value read from the configuration file as it is.
    auto applyBusinessType = [&opts](SAsyncChannel *pChannel) {
        if (opts.shared.businessType >= 0) {
            pChannel->pChannelCfg->remoteCfg.businessType = static_cast<uint8_t>(opts.shared.businessType);
        }
    };
    // Called directly for the first report channel and as a callback for the numbered ones, so
    // that both get the same start number and business type. Order channels take only the business
    // type, since -s concerns reports.
    auto onRptAdded = [&](SAsyncChannel *pChannel) {
        setLastInMsgSeq(pChannel, opts.startSeqNum);
        applyBusinessType(pChannel);
    };
    // The report entry has to stay first and the order entry last, because the loop below stops at
    // the order entry when order channels are not wanted.
    static const struct {
        int32_t channelType;
        const char *pKey;
        const char *pFailure;
    } kKinds[] = {
        {PEV_CHANNEL_TYPE_REPORT, "rptServer", "添加回报通道失败! channelTag[%s]"},
        {PEV_CHANNEL_TYPE_ORDER, "ordServer", "添加委托通道失败! channelTag[%s]"},
    };
    for (const auto &kind : kKinds) {
        const bool isReport = kind.channelType == PEV_CHANNEL_TYPE_REPORT;
        // Leaves the loop altogether instead of skipping one entry. A further kind placed after
        // the order entry would therefore be dropped as well when --enable-ord-channel is absent.
        if (!isReport && opts.isEnableOrdChannel <= 0) {
            break;
        }
        // The key does double duty: it is the channel's tag and also the name of the address entry
        // looked up in section pev_client.
        SAsyncChannel *pFirst = PevAsyncApi_AddChannelFromFile(pContext, kind.channelType, kind.pKey,
                _TESTER_CFG_FILENAME, "pev_client", kind.pKey, _PevAsyncRptTester_HandleMsg, nullptr, nullptr,
                nullptr, nullptr, nullptr);
        if (!pFirst) {
            SLOG_ERROR(kind.pFailure, kind.pKey);
            AsyncTester_AdviseKey<Api>(_TESTER_CFG_FILENAME, kind.pKey);
            return -1;
        }
        if (isReport) {
            onRptAdded(pFirst);
        } else {
            applyBusinessType(pFirst);
        }
        // The two callbacks are lambdas of different types and cannot be chosen by a conditional
        // inside one argument list, so the choice is made between two whole calls. Apart from the
        // callback they differ only in the true or false flag before the message handler.
        const int32_t ret = isReport
                ? AsyncTester_AddNumberedChannels<Api>(pContext, kind.channelType, _TESTER_CFG_FILENAME,
                        "pev_client", kind.pKey, wanted, true, _PevAsyncRptTester_HandleMsg, kind.pFailure,
                        onRptAdded)
                : AsyncTester_AddNumberedChannels<Api>(pContext, kind.channelType, _TESTER_CFG_FILENAME,
                        "pev_client", kind.pKey, wanted, false, _PevAsyncRptTester_HandleMsg, kind.pFailure,
                        applyBusinessType);
        if (ret < 0) {
            return -1;
        }
    }
    // Cloning comes last because it copies channels that already exist. The callback carries the
    // start number over, so with -s 500 a clone of a report channel begins at 500 like the channel
    // it was made from.
    return AsyncTester_AddClones<Api>(pContext, wanted, kMaxChannels, "添加扩展的并发通道失败! channelTag[%s]",
            [](SAsyncChannel *pClone, SAsyncChannel *pOriginal) {
                setLastInMsgSeq(pClone, __atomic_load_n(&pOriginal->lastInMsgSeq, __ATOMIC_RELAXED));
            });
}

// Announces the run, with the first and last address when there is more than one channel. Two
// configured channels cloned up to four appear as [4 / 2]. The maximum is the adjusted one: -n 100
// shows 101, and a run without a limit shows -1.
void printBegin(SAsyncContext *pContext, int64_t maxCount, int32_t baseCount) {
    char stamp[TESTER_STAMP_SIZE];
    TesterUtil_FormatStamp(stamp, nullptr);
    const int32_t count = PevAsyncApi_GetChannelCount(pContext);
    // Index -1 is taken as the first channel here, and INT32_MAX below as the last.
    const SAsyncChannel *pFirst = PevAsyncApi_GetChannel(pContext, 0, -1);
    if (count <= 1) {
        fprintf(stdout, "#------ [ BEGIN     ] [%s]  Prepare recv Max [%lld] message from Server [%d] [%s] ...\n%s",
                stamp, static_cast<long long>(maxCount), count, AsyncTester_FirstUri(pFirst), kRuleLine);
    } else {
        const SAsyncChannel *pLast = PevAsyncApi_GetChannel(pContext, 0, INT32_MAX);
        fprintf(stdout, "#------ [ BEGIN     ] [%s]  Prepare recv Max [%lld] message from Server [%d / %d] "
                "[%s ~ %s] ...\n%s", stamp, static_cast<long long>(maxCount), count, baseCount,
                AsyncTester_FirstUri(pFirst), AsyncTester_FirstUri(pLast), kRuleLine);
    }
    // Output to a pipe or file is fully buffered; without the flush this line could show up long
    // after reception began.
    fflush(stdout);
}

// Builds the context, adds the channels, gives them their clEnvId, starts and waits. The order
// matters: channels and output settings have to be complete before run.Start. Until run exists,
// each failing path releases the context itself; from then on every exit goes through run.Finish,
// which also takes the result to return.
int32_t _PevAsyncRptTester_DoTest(const ArptOptions &opts) {
    // The parser lets zero and negative concurrency through, so it is raised here: -c 0 runs like
    // -c 1.
    const int32_t wanted = std::max(opts.shared.concurrent, 1);
    // 64 bits: -n 2147483647 asks for one more message than an int32 holds.
    const int64_t maxCount = opts.msgCount > 0 ? static_cast<int64_t>(opts.msgCount) + 1 : -1;
    // Done before the context is created, since on Linux a new thread inherits the CPU affinity of
    // the thread that creates it.
    AsyncTester_BindCpuSet(_TESTER_CFG_FILENAME, "cpuset.default", "设置当前线程默认的CPU亲和性失败! (%s: [%s])");

    SAsyncContext *pContext = AsyncTester_CreateContext<Api>(_TESTER_CFG_FILENAME);
    if (!pContext) {
        SLOG_ERROR("创建异步API的运行时环境失败!");
        return -1;
    }
    // run.Wait below measures progress by the queue's total count, so without a queue there would
    // be nothing to count. errno is set after the release, which could otherwise overwrite it.
    if (PevAsyncApi_GetAsyncQueueLength(pContext) <= 0) {
        SLOG_ERROR("尚未开启异步I/O队列配置? 测试工具必须启用I/O队列!");
        PevAsyncApi_ReleaseContext(pContext);
        errno = EINVAL;
        return -1;
    }
    AsyncTester_SetupIoThread<Api>(pContext, opts.io);
    const int32_t baseCount = addChannels(pContext, opts, wanted);
    if (baseCount < 0) {
        // The release may change errno, so the cause of the failure is kept and put back for the
        // caller.
        const int err = errno;
        PevAsyncApi_ReleaseContext(pContext);
        errno = err;
        return -1;
    }

    // Takes over the context together with the four functions set below, which have to be in place
    // before StartSenders.
    AsyncTesterRun<Api> run(pContext, _TESTER_CFG_FILENAME);
    run.fnDoHeartbeat = _PevAsyncRptTester_DoHeartbeatOnForeach;
    run.fnDoTestReq = _PevAsyncRptTester_DoTestReqOnForeach;
    run.fnHeartBtThreadMain = _PevAsyncRptTester_HeartBeatThreadMain;
    run.fnTestReqThreadMain = _PevAsyncRptTester_TestReqThreadMain;

    // One counter object serves the whole walk over the channels, so what is handed to one channel
    // is known when the next is reached. It lives on the stack and is needed only during the
    // ForeachChannel call.
    PevAsyncEnvIdCounters envIds;
    envIds.isByEnvId = opts.shared.isConcurrentByEnvId;
    envIds.subscribeEnvId = opts.subscribeEnvId;
    // Type 0 covers report and order channels. The walk comes after cloning so that the clones get
    // their clEnvId too.
    if (PevAsyncApi_ForeachChannel(pContext, 0, _PevAsyncOrdTester_InitClEnvIdOnForeach, &envIds) < 0) {
        SLOG_ERROR("Init channel clEnvId failure! ");
        return run.Finish(_SUBSYS_NAME, -1);
    }
    printBegin(pContext, maxCount, baseCount);
    // The senders are started first, and when that fails the context is not started at all. Both
    // failures end in the same Finish call.
    if (run.StartSenders(opts.async) != 0 || run.Start(opts.async) != 0) {
        return run.Finish(_SUBSYS_NAME, -1);
    }
    // Counts messages that passed through the queue, over all channels together. With -n 60000 the
    // limit given here is 60001.
    run.Wait(maxCount, PevAsyncApi_GetAsyncQueueTotalCount, [] { return 100; });
    return run.Finish(_SUBSYS_NAME, 0);
}

// Receives the name of a long-only option; its value, if any, is still in getopt's global optarg.
// Names not known here go on to AsyncTester_ParseSharedOption, whose result is returned as it is.
int32_t parseOwnLong(const char *pName, ArptOptions &opts) {
    // The three names write the same field, so the last one on the command line wins: --binary
    // --json leaves 1.
    static const struct {
        const char *pName;
        int32_t format;
    } kFormats[] = {{"json", 1}, {"binary", 3}, {"none", 0}};
    for (const auto &f : kFormats) {
        if (strcasecmp(pName, f.pName) == 0) {
            opts.io.dataFormat = f.format;
            return 0;
        }
    }
    if (strcasecmp(pName, "enable-ord-channel") == 0) {
        // Without =BOOL optarg is null, and the bare option counts as switched on.
        opts.isEnableOrdChannel = optarg ? SStr_ParseBoolean(optarg) : 1;
        if (opts.isEnableOrdChannel < 0) {
            fprintf(stderr, "ERROR: Invalid enable-ord-channel flag!\n\n");
            return -22;
        }
        return 0;
    }
    if (strcasecmp(pName, "stop") == 0) {
        opts.isStop = true;
        return 0;
    }
    return AsyncTester_ParseSharedOption(0, pName, 1, opts.async);
}

// Sets the defaults that differ from the shared ones, then lets the common parser call the lambda
// for the options that belong to this sub-command.
int32_t _PevAsyncRptTester_ParseOptions(int32_t argc, char **argv, ArptOptions &opts) {
    // Opens the lower bound for the concurrency completely; DoTest lifts whatever is below 1.
    opts.shared.minConcurrent = INT32_MIN;
    // Has to come before parsing: statistics go to stdout unless -O replaces the path. The report
    // path gets no such default.
    snprintf(opts.io.statsPath, sizeof(opts.io.statsPath), "%s", "stdout");
    return PevTester_ParseOptions(argc, argv, _short_options, _long_options, opts.shared,
            PevAsyncRptTester_StartUsage, [&opts](int c, const char *pArg) -> int32_t {
        int32_t ignored = 0;
        switch (c) {
        case 0:
            return parseOwnLong(pArg, opts);
        // Accepted without reading the argument, so a command line that carries them still parses.
        case 'd':
        case 'D':
            return 0;
        case 'E':
            return PevTester_ParseSubscribeEnvId(pArg, &opts.subscribeEnvId);
        case 'n':
            return TesterUtil_ParseInt(pArg, INT32_MIN, INT32_MAX, "ERROR: Invalid msg-count value!\n\n",
                    &opts.msgCount);
        case 'o':
            return AsyncTester_ParseOutputPath(pArg, opts.io.dataPath, sizeof(opts.io.dataPath),
                    "ERROR: Open report data output file failure! path[%s], error[%d - %s]\n\n");
        case 'O':
            return AsyncTester_ParseOutputPath(pArg, opts.io.statsPath, sizeof(opts.io.statsPath),
                    "ERROR: Open statistic data output file failure! path[%s], error[%d - %s]\n\n");
        case 'Q':
            return pArg ? TesterUtil_ParseInt(pArg, 0, INT32_MAX, "ERROR: Invalid quit value!\n\n", &ignored) : 0;
        case 's':
            return TesterUtil_ParseInt64(pArg, INT64_MIN, INT64_MAX,
                    "ERROR: Invalid start-seqnum value! _startSeqNum[%s]\n\n", &opts.startSeqNum);
        case 'S':
            return AsyncTester_ParseSimplify(pArg, &opts.io.isSimplify);
        default:
            return AsyncTester_ParseSharedOption(c, pArg, 1, opts.async);
        }
    });
}

}  // namespace

void PevAsyncRptTester_StartUsage(void) {
    SubCmd_Usage(__startUsages);
}

// Parses, prepares, runs. isPrepared and not ret decides whether DoTest is entered, because
// preparation can end without an error and still leave nothing to run.
int32_t PevAsyncRptTester_Start(int32_t argc, char **argv) {
    ArptOptions opts;
    int32_t ret = _PevAsyncRptTester_ParseOptions(argc, argv, opts);
    bool isPrepared = false;
    if (ret == 0) {
        ret = PevTester_PrepareAsyncRun(_SUBSYS_NAME, opts.isStop, false, &isPrepared);
    }
    if (isPrepared) {
        ret = _PevAsyncRptTester_DoTest(opts);
        // Reached after a failed run as well as a good one, but only if this call prepared the
        // instance; a refused start must not clear the mark of another.
        TesterStop_ClearRunning(_SUBSYS_NAME);
    }
    return ret;
}
