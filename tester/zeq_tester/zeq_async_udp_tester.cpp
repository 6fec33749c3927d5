// The async-udp sub-command: the configured multicast groups (up to four) received by the
// asynchronous API's threads and recorded by its output thread until a message count.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "zeq_async_udp_tester"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/nuv_log.h"
#include "util/nuv_sub_cmd.h"
#include "zeq_api/zeq_async_api.h"
#include "zeq_api/zeq_async_api_channel.h"
#include "zeq_tester/zeq_async_tester.hpp"
#include "zeq_tester/zeq_tester.hpp"

namespace {

// The same name goes to ZeqAsyncTester_Start and to both run.Finish calls, so the start and the
// end of a run refer to one sub-command.
const char _SUBSYS_NAME[] = "async_udp_tester";

const char *__startUsages[] = {
    "Usage: @{SYSTEM_NAME} async-udp [options]\n",
    "    -d, --interval=MS               interval between timeout check (ms, millisecond)\n",
    "    -D, --daemon                    run as daemon process\n",
    "    -n, --msg-count=NUM             max message count recv from server\n",
    "    -o, --msg-output[=FILE]         output report message to FILE or stdout\n",
    "    -O, --stats-output[=FILE]       output statistic data to FILE or stdout\n",
    "    -Q, --quit=SECOND               parent process quit after SECOND\n",
    "    -S, --simplify[=BOOL]           use simplify output format\n",
    "    -h, --help                      show usage message\n",
    "        --binary                    output as original BINARY struct data\n",
    "        --csv                       output as CSV formatted text\n",
    "        --poc                       output as POC test formatted text\n",
    "        --json                      output as JSON formatted text (default)\n",
    "        --none                      output statistic data only\n",
    "        --stop                      stop tester instance\n",
    "        --isPreconnectAble[=N]      set async api isPreconnectAble parameter (default: 0)\n",
    "        --isTakeoverStartThread[=N] set async api isTakeoverStartThread parameter (default: 0)\n",
    "\n",
    "Samples:\n",
    "    ./zeq_tester async-udp \n",
    "    ./zeq_tester async-udp -omkdata.csv -Ostats.txt --csv \n",
    "\n",
    nullptr,
};

// The output thread records every message: the callback has nothing left to do.
int32_t _ZeqAsyncUdpTester_HandleMsg(SSessionInfo *pSession, SMsgHead *pHead, void *pBody, void *pParams) {
    (void) pSession;
    (void) pHead;
    (void) pBody;
    (void) pParams;
    return 0;
}

// The multicast keys in the order of the begin line.
const char *const kUdpKeys[] = {"udpServer.Snap1", "udpServer.Snap2", "udpServer.Tick1", "udpServer.Tick2"};
// Derived from the array, so the loop and uris follow a longer key list by themselves. The begin
// line does not: it names Snap1, Snap2, Tick1 and Tick2 and reads uris[0] to uris[3] by hand, so a
// new or moved key needs that printf changed too.
constexpr size_t kUdpKeyCount = sizeof(kUdpKeys) / sizeof(kUdpKeys[0]);

// Builds the context, adds one channel for each usable key, then passes the context to
// AsyncTesterRun. Before that hand-over each failing path releases the context here; after it,
// both paths return through run.Finish, which also carries the result code.
int32_t _ZeqAsyncUdpTester_DoTest(const ZeqAsyncTesterOptions &opts) {
    typedef ZeqAsyncTesterTraits Api;
    const int64_t limit = ZeqAsyncTester_MsgLimit(opts.msgCount);
    AsyncTester_BindCpuSet(_TESTER_CFG_FILENAME, "cpuset.default", "设置当前线程默认的CPU亲和性失败! (%s: [%s])");

    SAsyncContext *pContext = AsyncTester_CreateContext<Api>(_TESTER_CFG_FILENAME);
    if (!pContext) {
        SLOG_ERROR("创建异步API的运行时环境失败!");
        return -1;
    }
    // Applied while the context has no channels and nothing has been started yet.
    AsyncTester_SetupIoThread<Api>(pContext, opts.io);

    // Both records are large (the subscription holds 4,000 entries): one pair serves every key.
    SRemoteCfg remoteCfg;
    ZeqApiSubscribeInfo subscribe;
    // One slot per key, zeroed first, so a key that is skipped prints as empty brackets in the
    // begin line.
    char uris[kUdpKeyCount][SGENERAL_CLIENT_URI_SIZE] = {};
    for (size_t i = 0; i < kUdpKeyCount; ++i) {
        memset(&remoteCfg, 0, sizeof(remoteCfg));
        memset(&subscribe, 0, sizeof(subscribe));
        // A key that fails to parse costs only its own channel: it is logged and the loop goes on.
        // The run is refused later, when no key at all produced a channel.
        if (!ZeqApi_ParseConfigFromFile2(_TESTER_CFG_FILENAME, _TESTER_CLIENT_SECTION, kUdpKeys[i], &remoteCfg,
                    &subscribe, 0)) {
            SLOG_WARN("解析组播通道配置失败, 忽略之! cfgFile[%s], section[%s], key[%s]", _TESTER_CFG_FILENAME,
                    _TESTER_CLIENT_SECTION, kUdpKeys[i]);
            continue;
        }
        // A key that parses but lists no address is passed over without a warning, and addrList[0]
        // below is read only when it exists.
        if (remoteCfg.addrCnt < 1) {
            continue;
        }
        // Unlike a bad configuration entry, a channel that cannot be added ends the run, even when
        // earlier keys were added. The key doubles as the channel tag.
        if (!ZeqAsyncApi_AddChannel(pContext, kUdpKeys[i], &remoteCfg, &subscribe, _ZeqAsyncUdpTester_HandleMsg,
                    nullptr, nullptr, nullptr, nullptr, nullptr)) {
            // Logging and releasing the context may both change errno, so the cause is kept here
            // and put back for the caller.
            const int savedErrno = errno;
            SLOG_ERROR("添加通道失败! channelTag[%s]", kUdpKeys[i]);
            ZeqAsyncApi_ReleaseContext(pContext);
            errno = savedErrno;
            return -1;
        }
        // Stored under the key's own index and not the channel's number: if Snap1 is skipped and
        // Snap2 is added, the address still goes to uris[1] and prints beside Snap2.
        snprintf(uris[i], sizeof(uris[i]), "%s", remoteCfg.addrList[0].uri);
    }
    // Asked of the context after the loop, so it counts the channels really added; with two of the
    // four keys skipped it is 2, and the begin line shows that number.
    const int32_t channelCount = ZeqAsyncApi_GetChannelCount(pContext);
    if (channelCount < 1) {
        SLOG_ERROR("未解析到任何有效的组播通道配置! channelCount[%d], cfgFile[%s]", channelCount,
                _TESTER_CFG_FILENAME);
        ZeqAsyncApi_ReleaseContext(pContext);
        return -1;
    }

    char stamp[TESTER_STAMP_SIZE];
    printf("#------ [ UDP-BEGIN ] [%s]  Prepare recv Max [%lld] message from Server [%d] { Snap1[%s], Snap2[%s], "
            "Tick1[%s], Tick2[%s] } ...\n", TesterUtil_FormatStamp(stamp, nullptr), static_cast<long long>(limit),
            channelCount, uris[0], uris[1], uris[2], uris[3]);
    printf("#-------------------------------------------------------------------------------\n");
    // The output thread writes its statistics to the same stream: this line goes out first.
    fflush(stdout);

    AsyncTesterRun<Api> run(pContext, _TESTER_CFG_FILENAME);
    // A failed start still goes through run.Finish, with -1 as the result, so the context is not
    // released a second time here.
    if (run.Start(opts.async) != 0) {
        return run.Finish(_SUBSYS_NAME, -1);
    }
    // The count compared with limit is read through ZeqAsyncApi_GetTotalPicked, not counted in the
    // message callback, which does nothing.
    run.Wait(limit, ZeqAsyncApi_GetTotalPicked, [] { return 100; });
    return run.Finish(_SUBSYS_NAME, 0);
}

}  // namespace

void ZeqAsyncUdpTester_StartUsage(void) {
    SubCmd_Usage(__startUsages);
}

int32_t ZeqAsyncUdpTester_Start(int32_t argc, char **argv) {
    return ZeqAsyncTester_Start(argc, argv, false, _SUBSYS_NAME, ZeqAsyncUdpTester_StartUsage,
            _ZeqAsyncUdpTester_DoTest);
}
