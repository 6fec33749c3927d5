// The option loop and the start of the asynchronous market-data sub-commands.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "zeq_async_tester"

#include <getopt.h>
#include <strings.h>

#include <cstdio>

#include "common/tester_home.hpp"
#include "common/tester_stop.hpp"
#include "log/nuv_log.h"
#include "util/nuv_sub_cmd.h"
#include "zeq_api/zeq_api_init.h"
#include "zeq_tester/zeq_async_tester.hpp"
#include "zeq_tester/zeq_tester.hpp"

namespace {

// In getopt's notation one colon means a required argument and two an optional one. An optional
// argument must be attached: "-orpt.txt" names a file, while "-o rpt.txt" is a bare -o followed by
// a leftover word.
const char _tcp_short_options[] = "b:c:d:Dn:o::O::Q::S::t:h";
const char _udp_short_options[] = "d:Dn:o::O::Q::S::h";

// Rows that end in a letter reach the same case as the short option. Rows that end in 0 have no
// short form and are told apart by name in parseLong. The last row has no comma, so each table
// writes its own after the macro.
#define ZEQ_ASYNC_COMMON_LONG_OPTIONS \
    {"interval", required_argument, nullptr, 'd'}, \
    {"daemon", no_argument, nullptr, 'D'}, \
    {"msg-count", required_argument, nullptr, 'n'}, \
    {"msg-output", optional_argument, nullptr, 'o'}, \
    {"stats-output", optional_argument, nullptr, 'O'}, \
    {"quit", optional_argument, nullptr, 'Q'}, \
    {"simplify", optional_argument, nullptr, 'S'}, \
    {"help", no_argument, nullptr, 'h'}, \
    {"binary", no_argument, nullptr, 0}, \
    {"csv", no_argument, nullptr, 0}, \
    {"poc", no_argument, nullptr, 0}, \
    {"json", no_argument, nullptr, 0}, \
    {"none", no_argument, nullptr, 0}, \
    {"stop", no_argument, nullptr, 0}, \
    {"isPreconnectAble", optional_argument, nullptr, 0}, \
    {"isTakeoverStartThread", optional_argument, nullptr, 0}

// getopt_long finds the end of the table by the all-zero row, which must stay last. A long-only
// name added here also needs a branch in parseLong or in the shared option parser.
const struct option _tcp_long_options[] = {
    ZEQ_ASYNC_COMMON_LONG_OPTIONS,
    {"heartBeat", required_argument, nullptr, 'b'},
    {"concurrent", required_argument, nullptr, 'c'},
    {"test-req", required_argument, nullptr, 't'},
    {"source-type", required_argument, nullptr, 0},
    {"driver-id", required_argument, nullptr, 0},
    {"heartbt-concurrent", required_argument, nullptr, 0},
    {"testreq-concurrent", required_argument, nullptr, 0},
    {"resubscribe", required_argument, nullptr, 0},
    {"private-ip", required_argument, nullptr, 0},
    {"private-mac", required_argument, nullptr, 0},
    {"private-driver-id", required_argument, nullptr, 0},
    {"private-driver-type", required_argument, nullptr, 0},
    {"private-iip", required_argument, nullptr, 0},
    {"private-iport", required_argument, nullptr, 0},
    {nullptr, 0, nullptr, 0},
};

const struct option _udp_long_options[] = {
    ZEQ_ASYNC_COMMON_LONG_OPTIONS,
    {nullptr, 0, nullptr, 0},
};

// A bare --isTakeoverStartThread: connect every channel in the start and return without receiving.
constexpr int32_t kBareTakeover = 127;

// This format and the next take the path, the error number and its text, in that order; a changed
// placeholder must still match those arguments.
constexpr char kMsgPathFailure[] = "ERROR: Invalid msg-output path! path[%s], error[%d - %s]\n\n";
constexpr char kStatsPathFailure[] = "ERROR: Invalid stats-output path! path[%s], error[%d - %s]\n\n";

// Handles the names special to market data first and leaves the rest to
// AsyncTester_ParseSharedOption, whose answer is returned as it is.
int32_t parseLong(const char *pName, const char *pArg, ZeqAsyncTesterOptions &opts) {
    static const struct {
        const char *pName;
        int32_t format;
    } kFormats[] = {{"json", 1}, {"csv", 2}, {"binary", 3}, {"poc", 4}, {"none", 0}};
    // Each match overwrites the format, so the last one on the command line wins: "--csv --json"
    // sets 2 and then 1.
    for (const auto &f : kFormats) {
        if (strcasecmp(pName, f.pName) == 0) {
            opts.io.dataFormat = f.format;
            return 0;
        }
    }
    // Only notes the wish; ZeqAsyncTester_Start acts on it once all options have been parsed, so
    // its place on the command line does not matter.
    if (strcasecmp(pName, "stop") == 0) {
        opts.isStop = true;
        return 0;
    }
    // Milliseconds from 0, which turns resubscription off, to 1000000, which is 1000 seconds.
    if (strcasecmp(pName, "resubscribe") == 0) {
        return TesterUtil_ParseInt(pArg, 0, 1000000, "ERROR: Invalid resubscribe interval value!\n\n",
                &opts.resubscribeInterval);
    }
    return AsyncTester_ParseSharedOption(0, pName, kBareTakeover, opts.async);
}

}  // namespace

int32_t ZeqAsyncTester_ParseOptions(int32_t argc, char **argv, bool isTcp, ZeqAsyncTesterOptions &opts,
        void (*fnUsage)(void)) {
    int32_t ignored = 0;
    // Both sub-commands share one handler; the tables chosen by isTcp decide which options can
    // reach it. That is why the cases below need no test for the protocol.
    return ZeqTester_ParseOptions(argc, argv, isTcp ? _tcp_short_options : _udp_short_options,
            isTcp ? _tcp_long_options : _udp_long_options, fnUsage, [&](int c, const char *pArg) -> int32_t {
        switch (c) {
        case 0:
            // The long-only options: the name in pArg, the value in optarg.
            return parseLong(pArg, optarg, opts);
        // The whole 32-bit range is accepted, so only text that is no such number is refused;
        // _ZeqAsyncTcpTester_DoTest turns 0 and below into 1.
        case 'c':
            return TesterUtil_ParseInt(pArg, INT32_MIN, INT32_MAX, "ERROR: Invalid concurrent value!\n\n",
                    &opts.concurCnt);
        case 'd':
            // The API's communication thread checks the session time-outs itself: nothing to set.
        case 'D':
            return 0;
        // Zero and negative counts are valid and mean no limit, which ZeqAsyncTester_MsgLimit
        // turns into -1.
        case 'n':
            return TesterUtil_ParseInt(pArg, INT32_MIN, INT32_MAX, "ERROR: Invalid msg-count value!\n\n",
                    &opts.msgCount);
        case 'o':
            return AsyncTester_ParseOutputPath(pArg, opts.io.dataPath, sizeof(opts.io.dataPath), kMsgPathFailure);
        case 'O':
            return AsyncTester_ParseOutputPath(pArg, opts.io.statsPath, sizeof(opts.io.statsPath), kStatsPathFailure);
        case 'Q':
            // The argument is optional, so a bare -Q arrives as null and is accepted without the
            // number check.
            return pArg ? TesterUtil_ParseInt(pArg, 0, INT32_MAX, "ERROR: Invalid quit value!\n\n", &ignored) : 0;
        case 'S':
            return AsyncTester_ParseSimplify(pArg, &opts.io.isSimplify);
        default:
            // -b, -t (async-tcp only: async-udp's getopt refuses them before).
            return AsyncTester_ParseSharedOption(c, pArg, kBareTakeover, opts.async);
        }
    });
}

int64_t ZeqAsyncTester_MsgLimit(int32_t msgCount) {
    // The cast comes before the addition: 2147483647 gives 2147483648, where a 32-bit sum would
    // overflow. A count of 100 gives 101.
    return msgCount > 0 ? static_cast<int64_t>(msgCount) + 1 : -1;
}

int32_t ZeqAsyncTester_Start(int32_t argc, char **argv, bool isTcp, const char *pSubsys, void (*fnUsage)(void),
        int32_t (*fnDoTest)(const ZeqAsyncTesterOptions &opts)) {
    ZeqAsyncTesterOptions opts;
    const int32_t ret = ZeqAsyncTester_ParseOptions(argc, argv, isTcp, opts, fnUsage);
    // Bad options end the start here, before the environment is opened or a mark is set.
    if (ret != 0) {
        return ret;
    }
    // Needed by both ways on from here: --stop looks for the instance in it, and a normal run
    // leaves its mark there.
    const int32_t envRet = TesterStop_InitSubsysEnv(pSubsys);
    if (envRet != 0) {
        return envRet;
    }
    // Stopping another instance needs neither the logger nor a mark of its own, so it leaves
    // before both.
    if (opts.isStop) {
        return TesterStop_StopInstance(pSubsys);
    }
    // Before the run's record: a run that cannot start leaves no instance for --stop to find.
    const int32_t startRet = TesterHome_StartLogger(_TESTER_CFG_FILENAME, _TESTER_LOG_SECTION, ZeqApi_InitLogger);
    if (startRet != 0) {
        return startRet;
    }
    // Mark and clear form a pair around the test. The result is kept in between so that the mark
    // is removed after a failed run too; a return added between the two calls would leave it
    // behind.
    TesterStop_MarkRunning(pSubsys);
    const int32_t result = fnDoTest(opts);
    TesterStop_ClearRunning(pSubsys);
    return result;
}
