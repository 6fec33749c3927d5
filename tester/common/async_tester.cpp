// Parses the command-line options that the asynchronous sub-commands share and holds the helpers
// that need no API traits. AsyncTester_ParseSharedOption handles the short letters itself and
// passes long-only options to parseLongOption, which tries two tables and then a few names coded
// one by one. What neither knows comes back as TESTER_OPTION_NOT_MINE, so the caller can tell a
// foreign option from a bad value. Results go into the caller's structs and buffers.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "async_tester"

#include "common/async_tester.hpp"

#include <getopt.h>
#include <strings.h>

#include <cstring>

#include "log/nuv_log_name.h"
#include "util/nuv_cpu_bind.h"
#include "util/nuv_errno.h"
#include "util/nuv_process_manage.h"
#include "util/string_convert.h"

namespace {

// One row per option that differs only in name, lower bound, target and message. The pointer to
// member lets a constant row serve whichever options object the caller passes.
struct IntOption {
    const char *pName;
    int64_t min;
    int32_t AsyncTesterOptions::*pField;
    const char *pError;
};
const IntOption kIntOptions[] = {
    {"heartbt-concurrent", 1, &AsyncTesterOptions::heartBtThreadCount, "ERROR: Invalid heartbt-concurrent value!\n\n"},
    {"testreq-concurrent", 1, &AsyncTesterOptions::testReqThreadCount, "ERROR: Invalid testReq-concurrent value!\n\n"},
};

// Texts of the assigned identity are kept cut to their room, as given.
struct TextOption {
    const char *pName;
    // A function, since arrays of different lengths have different pointer-to-member types; the
    // captureless lambdas below all convert to this one type.
    char *(*fnField)(AsyncTesterAssignedClient &);
    size_t size;
};
const TextOption kTextOptions[] = {
    {"private-ip", [](AsyncTesterAssignedClient &c) { return c.ip; }, sizeof(AsyncTesterAssignedClient::ip)},
    {"private-mac", [](AsyncTesterAssignedClient &c) { return c.mac; }, sizeof(AsyncTesterAssignedClient::mac)},
    {"private-driver-id", [](AsyncTesterAssignedClient &c) { return c.driverId; },
            sizeof(AsyncTesterAssignedClient::driverId)},
    {"private-iip", [](AsyncTesterAssignedClient &c) { return c.internetIp; },
            sizeof(AsyncTesterAssignedClient::internetIp)},
};

// Names match without regard to case, and the first match returns. pValue is NULL when the option
// came without a value.
int32_t parseLongOption(const char *pName, const char *pValue, int32_t bareTakeover, AsyncTesterOptions &opts) {
    for (const auto &o : kIntOptions) {
        if (strcasecmp(pName, o.pName) == 0) {
            return TesterUtil_ParseInt(pValue, o.min, INT32_MAX, o.pError, &(opts.*o.pField));
        }
    }
    for (const auto &o : kTextOptions) {
        if (strcasecmp(pName, o.pName) == 0) {
            // The size counts the terminator: a 20-character private-ip keeps its first 15
            // characters and the result is still 0. A missing value stores an empty text.
            snprintf(o.fnField(opts.client), o.size, "%s", pValue ? pValue : "");
            return 0;
        }
    }
    if (strcasecmp(pName, "isPreconnectAble") == 0) {
        // Set ahead of the parse, so the bare option means 1.
        opts.isPreconnectAble = 1;
        return pValue ? TesterUtil_ParseInt(pValue, INT32_MIN, INT32_MAX, "ERROR: Invalid isPreconnectAble value!\n\n",
                &opts.isPreconnectAble) : 0;
    }
    if (strcasecmp(pName, "isTakeoverStartThread") == 0) {
        opts.isTakeoverStartThread = bareTakeover;
        // The contexts keep the flag in a signed byte.
        return pValue ? TesterUtil_ParseNumber<int8_t>(pValue, INT64_MIN, INT64_MAX,
                "ERROR: Invalid isTakeoverStartThread value!\n\n", &opts.isTakeoverStartThread) : 0;
    }
    if (strcasecmp(pName, "private-driver-type") == 0) {
        // The log-on carries the assigned identity's driver type in a byte and its port in 16 bits.
        return TesterUtil_ParseNumber<uint8_t>(pValue, INT64_MIN, INT64_MAX,
                "ERROR: Invalid private driver type params! param[%s]\n\n", &opts.client.driverType);
    }
    if (strcasecmp(pName, "private-iport") == 0) {
        return TesterUtil_ParseNumber<uint16_t>(pValue, INT64_MIN, INT64_MAX,
                "ERROR: Invalid private iport params! param[%s]\n\n", &opts.client.internetPort);
    }
    return TESTER_OPTION_NOT_MINE;
}

}  // namespace

int32_t AsyncTester_ParseSharedOption(int c, const char *pArg, int32_t bareTakeover, AsyncTesterOptions &opts) {
    switch (c) {
    case 'b':
        // 0 is in range because StartSenders starts these threads only for an interval above 0;
        // the upper end, 1000000 ms, is 1000 seconds.
        return TesterUtil_ParseInt(pArg, 0, 1000000, "ERROR: Invalid heart-bt interval value!\n\n",
                &opts.heartBtIntervalMs);
    case 't':
        return TesterUtil_ParseInt(pArg, 0, 1000000, "ERROR: Invalid test-req interval value!\n\n",
                &opts.testReqIntervalMs);
    case 0:
        // optarg is getopt's global, so this must run before the next getopt call replaces it.
        return parseLongOption(pArg, optarg, bareTakeover, opts);
    default:
        return TESTER_OPTION_NOT_MINE;
    }
}

// A refused value leaves *pOut as it was.
int32_t AsyncTester_ParseSimplify(const char *pArg, int32_t *pOut) {
    const int32_t flag = pArg ? SStr_ParseBoolean(pArg) : 1;
    if (flag < 0) {
        fprintf(stderr, "ERROR: Invalid simplify flag!\n\n");
        return -22;
    }
    *pOut = flag;
    return 0;
}

int32_t AsyncTester_ParseOutputPath(const char *pArg, char *pPath, size_t pathSize, const char *pFailure) {
    // 0 here means an ordinary path, 1 stdout and any other number stderr; a missing argument
    // counts as stdout.
    const int fd = pArg ? TesterUtil_StdStreamFd(pArg) : 1;
    if (fd != 0) {
        snprintf(pPath, pathSize, "%s", fd == 1 ? "stdout" : "stderr");
        return 0;
    }
    if (TesterUtil_ResolvePath(pPath, pathSize, pArg) != 0) {
        // AsyncTester_SetupIoThread takes an empty path as "keep the configured one", so no
        // partial path may remain.
        pPath[0] = '\0';
        fprintf(stderr, pFailure, pArg, ENAMETOOLONG, NuvErrno_Strerror(ENAMETOOLONG));
        return -22;
    }
    return 0;
}

void AsyncTester_BindCpuSet(const char *pCfgFile, const char *pKey, const char *pFailure) {
    if (SCpu_LoadAndSetCpuAffinity(pCfgFile, pKey) < 0) {
        SLOG_ERROR(pFailure, pCfgFile, pKey);
    }
}

const char *AsyncTester_FirstUri(const SAsyncChannel *pChannel) {
    if (!pChannel || !pChannel->pChannelCfg || pChannel->pChannelCfg->remoteCfg.addrCnt < 1) {
        return "";
    }
    // Borrowed from the channel's configuration, not copied.
    return pChannel->pChannelCfg->remoteCfg.addrList[0].uri;
}

// Has to run on the sender thread itself, as runSender does first, because the names and the CPU
// binding apply to the calling thread.
void async_tester_detail::nameSenderThread(const char *pName, const char *pCfgFile) {
    SProc_SetCurrentThreadName(pName);
    SLog_SetThreadLogName(pName);
    AsyncTester_BindCpuSet(pCfgFile, "cpuset.default", "设置当前线程默认的CPU亲和性失败! (%s: [%s])");
}
