// The async-tcp sub-command: the TCP market-data channels of key "tcpServer", its numbered keys
// and clones up to -c, received by the asynchronous API's threads and recorded by its output
// thread until a message count, with heartbeat and test-request sender threads and a periodic
// resubscription on every channel.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "zeq_async_tcp_tester"

#include <cerrno>
#include <cstdio>

#include "log/nuv_log.h"
#include "net/nuv_socket_connect.h"
#include "util/nuv_sub_cmd.h"
#include "zeq_api/zeq_async_api.h"
#include "zeq_api/zeq_async_api_channel.h"
#include "zeq_tester/zeq_async_tester.hpp"
#include "zeq_tester/zeq_tester.hpp"

namespace {

// Handed both to ZeqAsyncTester_Start, which uses it for the environment, the running mark and
// --stop, and to run.Finish. Both must get the same name, or they would speak of different
// instances.
const char _SUBSYS_NAME[] = "async_tcp_tester";

// Help text only: the options are really defined by _tcp_short_options and _tcp_long_options in
// zeq_async_tester_options.cpp, and the two have to be kept in step by hand. The null pointer ends
// the list.
const char *__startUsages[] = {
    "Usage: @{SYSTEM_NAME} async-tcp [options]\n",
    "    -b, --heartBeat=MS              send heartBeat with interval MS (ms, millisecond)\n",
    "    -c, --concurrent=NUM            specify concurrent connection number\n",
    "    -d, --interval=MS               interval between timeout check (ms, millisecond)\n",
    "    -D, --daemon                    run as daemon process\n",
    "    -n, --msg-count=NUM             max message count recv from server\n",
    "    -o, --msg-output[=FILE]         output report message to FILE or stdout\n",
    "    -O, --stats-output[=FILE]       output statistic data to FILE or stdout\n",
    "    -Q, --quit=SECOND               parent process quit after SECOND\n",
    "    -S, --simplify[=BOOL]           use simplify output format\n",
    "    -t, --test-req=MS               send test request with interval MS (ms, millisecond)\n",
    "        --binary                    output as original BINARY struct data\n",
    "        --csv                       output as CSV formatted text\n",
    "        --poc                       output as POC test formatted text\n",
    "        --json                      output as JSON formatted text (default)\n",
    "        --none                      output statistic data only\n",
    "        --driver-id=DRIVER_ID       specify driver id\n",
    "        --heartbt-concurrent=N      heartbeat concurrent thread count\n",
    "        --isPreconnectAble[=N]      set async api isPreconnectAble parameter (default: 0)\n",
    "        --isTakeoverStartThread[=N] set async api isTakeoverStartThread parameter (default: 0)\n",
    "        --private-ip=IP             assign private ip\n",
    "        --private-mac=MAC           assign private mac\n",
    "        --private-driver-id=ID      assign private driver id\n",
    "        --private-driver-type=TYPE  assign private driver type (1:win)\n",
    "        --private-iip=IP            assign private iip\n",
    "        --private-iport=PORT        assign private iport\n",
    "        --resubscribe=MS            specify resubscribe interval MS\n",
    "        --source-type=TYPE          specify source type (0:api(default); 1:client)\n",
    "        --stop                      stop tester instance\n",
    "        --testreq-concurrent=N      test-request concurrent thread count\n",
    "    -h, --help                      show usage message\n",
    "\n",
    "Samples:\n",
    "    ./zeq_tester async-tcp \n",
    "    ./zeq_tester async-tcp -omkdata.csv -Ostats.txt --csv \n",
    "\n",
    nullptr,
};

// The output thread records every message: the callback has nothing left to do.
int32_t _ZeqAsyncTcpTester_HandleMsg(SSessionInfo *pSession, SMsgHead *pHead, void *pBody, void *pParams) {
    (void) pSession;
    (void) pHead;
    (void) pBody;
    (void) pParams;
    return 0;
}

// Gives the shared template a plain function with the signature of a channel walk, so that
// _ZeqAsyncTcpTester_DoTest can store it in run.fnDoHeartbeat.
int32_t _ZeqAsyncTcpTester_DoHeartbeatOnForeach(SAsyncChannel *pAsyncChannel, void *pParams) {
    return AsyncTester_DoHeartbeatOnForeach<ZeqAsyncTesterTraits>(pAsyncChannel, pParams);
}

int32_t _ZeqAsyncTcpTester_DoTestReqOnForeach(SAsyncChannel *pAsyncChannel, void *pParams) {
    return AsyncTester_DoTestReqOnForeach<ZeqAsyncTesterTraits>(pAsyncChannel, pParams);
}

// A channel whose subscription fails is logged and the walk goes on (11 is positive) with the
// others: one server down does not stop the resubscription of the rest. The line names the
// channel's first configured address ("host:port"): the socket's own address belongs to the
// communication thread, which rewrites it while it reconnects.
int32_t _ZeqAsyncTcpTester_DoSubscribeOnForeach(SAsyncChannel *pAsyncChannel, void *pParams) {
    (void) pParams;
    // A channel without a subscription configuration takes the same failure path as a refused
    // request; the null test comes first because the call reads head and entries through the
    // pointer.
    const ZeqApiSubscribeInfo *pSubscribeCfg = ZeqAsyncApi_GetChannelSubscribeCfg(pAsyncChannel);
    if (!pSubscribeCfg
            || !ZeqAsyncApi_SubscribeMarketData(pAsyncChannel, &pSubscribeCfg->head, pSubscribeCfg->entries)) {
        char server[SGENERAL_CLIENT_URI_SIZE] = "";
        SNet_ParseUri(AsyncTester_FirstUri(pAsyncChannel), server, static_cast<int32_t>(sizeof(server)));
        SLOG_ERROR("发送行情订阅请求失败! server[%s], channelTag[%s]", server, pAsyncChannel->pChannelCfg->channelTag);
        return 11;
    }
    return 0;
}

// Thread entry with the void pointer signature that threads need; pRun is passed untouched to the
// template, which works on the run that _ZeqAsyncTcpTester_DoTest sets up.
void *_ZeqAsyncTcpTester_HeartBeatThreadMain(void *pRun) {
    return AsyncTester_HeartBeatThreadMain<ZeqAsyncTesterTraits>(pRun);
}

void *_ZeqAsyncTcpTester_TestReqThreadMain(void *pRun) {
    return AsyncTester_TestReqThreadMain<ZeqAsyncTesterTraits>(pRun);
}

// Prints the limit as the run uses it, not as the user typed it: with -n 100 the line shows 101,
// and without a limit it shows -1.
void printBeginLine(SAsyncContext *pContext, int64_t limit, int32_t baseCount) {
    char stamp[TESTER_STAMP_SIZE];
    TesterUtil_FormatStamp(stamp, nullptr);
    const int32_t count = ZeqAsyncApi_GetChannelCount(pContext);
    const char *pFirstUri = AsyncTester_FirstUri(ZeqAsyncApi_GetChannel(pContext, 0));
    if (count == 1) {
        printf("#------ [ BEGIN     ] [%s]  Prepare recv Max [%lld] message from Server [%d] [%s] ...\n", stamp,
                static_cast<long long>(limit), count, pFirstUri);
    } else {
        // With several channels the line shows the channel count beside the number that
        // AsyncTester_AddClones returned, then the first and the last address. The end of the
        // range is asked for with index INT32_MAX instead of count - 1.
        printf("#------ [ BEGIN     ] [%s]  Prepare recv Max [%lld] message from Server [%d / %d] [%s ~ %s] ...\n",
                stamp, static_cast<long long>(limit), count, baseCount, pFirstUri,
                AsyncTester_FirstUri(ZeqAsyncApi_GetChannel(pContext, INT32_MAX)));
    }
    printf("#-------------------------------------------------------------------------------\n");
    // The output thread writes its statistics to the same stream: this line goes out first.
    fflush(stdout);
}

// Releases a context whose channels could not all be added; errno stays that of the failure.
int32_t releaseAfterFailure(SAsyncContext *pContext) {
    const int savedErrno = errno;
    ZeqAsyncApi_ReleaseContext(pContext);
    errno = savedErrno;
    return -1;
}

// Builds the context, adds the channels, starts the threads and waits for the limit. Until the run
// object exists, a failure after the context's creation has to go through releaseAfterFailure;
// from then on each exit goes through run.Finish. A new early return must follow whichever rule
// holds at its place.
int32_t _ZeqAsyncTcpTester_DoTest(const ZeqAsyncTesterOptions &opts) {
    typedef ZeqAsyncTesterTraits Api;
    // The option parser lets zero and negative values through, so -c 0 and -c -3 both become one
    // channel here.
    const int32_t concurrency = opts.concurCnt > 0 ? opts.concurCnt : 1;
    const int64_t limit = ZeqAsyncTester_MsgLimit(opts.msgCount);
    // Done before the context is created: on Linux a new thread starts with the CPU mask of its
    // creator, so threads made later from this one begin with this set unless they choose their
    // own.
    AsyncTester_BindCpuSet(_TESTER_CFG_FILENAME, "cpuset.default", "设置当前线程默认的CPU亲和性失败! (%s: [%s])");

    // There is nothing to release yet when this fails, hence the plain -1 below instead of
    // releaseAfterFailure.
    SAsyncContext *pContext = AsyncTester_CreateContext<Api>(_TESTER_CFG_FILENAME);
    if (!pContext) {
        SLOG_ERROR("创建异步API的运行时环境失败!");
        return -1;
    }
    // The output settings go into the context while it is still idle, well before run.Start.
    AsyncTester_SetupIoThread<Api>(pContext, opts.io);

    const AsyncTesterAssignedClient &client = opts.async.client;
    // The base channel is mandatory, and "tcpServer" serves as both its tag and its configuration
    // key. Only a message callback is given; the nulls leave out its parameter and the connect and
    // disconnect handlers.
    SAsyncChannel *pFirst = ZeqAsyncApi_AddChannelFromFile(pContext, "tcpServer", _TESTER_CFG_FILENAME,
            _TESTER_CLIENT_SECTION, "tcpServer", _ZeqAsyncTcpTester_HandleMsg, nullptr, nullptr, nullptr, nullptr,
            nullptr);
    if (!pFirst) {
        SLOG_ERROR("添加通道失败! channelTag[%s]", "tcpServer");
        AsyncTester_AdviseKey<Api>(_TESTER_CFG_FILENAME, "tcpServer");
        return releaseAfterFailure(pContext);
    }
    // The assigned identity belongs to a channel, not to the context, so it is applied again in
    // the two callbacks below. A new way of adding channels has to do the same.
    AsyncTester_AssignClient<Api>(pFirst, client);
    // With one channel the test on concurrency stops the condition, and the numbered keys are not
    // looked at, even if the file has them. Only a negative result is a failure.
    if (concurrency > 1 && AsyncTester_AddNumberedChannels<Api>(pContext, 0, _TESTER_CFG_FILENAME,
                _TESTER_CLIENT_SECTION, "tcpServer", concurrency, true, _ZeqAsyncTcpTester_HandleMsg,
                "添加通道失败! channelTag[%s]", [&](SAsyncChannel *pChannel) {
            AsyncTester_AssignClient<Api>(pChannel, client);
        }) < 0) {
        return releaseAfterFailure(pContext);
    }
    // Runs after the numbered keys so that clones only make up what the file did not supply
    // towards the wanted count. The callback needs just the clone and ignores its second argument.
    const int32_t baseCount = AsyncTester_AddClones<Api>(pContext, concurrency, ASYNC_TESTER_MAX_NUMBERED_KEY + 1,
            "添加扩展的并发通道失败! channelTag[%s]", [&](SAsyncChannel *pClone, SAsyncChannel *) {
        AsyncTester_AssignClient<Api>(pClone, client);
    });
    if (baseCount < 0) {
        return releaseAfterFailure(pContext);
    }
    // Comes after the last channel is added, since it prints the final count and addresses, and
    // before any thread of the run starts to write.
    printBeginLine(pContext, limit, baseCount);

    // The four functions must be set before StartSenders, which starts the threads that use them.
    AsyncTesterRun<Api> run(pContext, _TESTER_CFG_FILENAME);
    run.fnDoHeartbeat = _ZeqAsyncTcpTester_DoHeartbeatOnForeach;
    run.fnDoTestReq = _ZeqAsyncTcpTester_DoTestReqOnForeach;
    run.fnHeartBtThreadMain = _ZeqAsyncTcpTester_HeartBeatThreadMain;
    run.fnTestReqThreadMain = _ZeqAsyncTcpTester_TestReqThreadMain;
    // The senders come first, and if they fail the second call is skipped. Either failure ends in
    // run.Finish with -1 rather than in releaseAfterFailure.
    if (run.StartSenders(opts.async) != 0 || run.Start(opts.async) != 0) {
        return run.Finish(_SUBSYS_NAME, -1);
    }
    const int32_t resubscribeMs = opts.resubscribeInterval;
    // Wait compares the API's total of picked messages with the limit and calls the function below
    // between checks. The function's result is the pause in milliseconds before its next call, or
    // a negative value for failure.
    const int32_t result = run.Wait(limit, ZeqAsyncApi_GetTotalPicked, [&]() -> int32_t {
        // Without --resubscribe there is nothing to do but pause 100 ms. With --resubscribe=5000
        // each call walks the channels and then asks for 5000 ms.
        if (resubscribeMs <= 0) {
            return 100;
        }
        // The first resubscription follows the start at once.
        if (ZeqAsyncApi_ForeachChannel(pContext, _ZeqAsyncTcpTester_DoSubscribeOnForeach, nullptr) < 0) {
            // The walk's callback answers 0 or 11, so a refused subscription does not lead here; a
            // negative value comes from the walk itself.
            SLOG_ERROR("Resubscribe failure! ");
            return -1;
        }
        return resubscribeMs;
    });
    // Any result that is not negative becomes 0, so callers see just success or -1.
    return run.Finish(_SUBSYS_NAME, result < 0 ? -1 : 0);
}

}  // namespace

void ZeqAsyncTcpTester_StartUsage(void) {
    SubCmd_Usage(__startUsages);
}

// The true selects the TCP option tables, which add -b, -c, -t and the long options for identity
// and resubscription. _ZeqAsyncTcpTester_DoTest runs only if the options are good, --stop is
// absent and the logger has started.
int32_t ZeqAsyncTcpTester_Start(int32_t argc, char **argv) {
    return ZeqAsyncTester_Start(argc, argv, true, _SUBSYS_NAME, ZeqAsyncTcpTester_StartUsage,
            _ZeqAsyncTcpTester_DoTest);
}
