// The option loop that the market-data tester's sub-commands share.
#include <strings.h>

#include <cstdio>

#include "common/tester_util.hpp"
#include "zeq_api/zeq_api_config.h"
#include "zeq_api/zeq_api_settings.h"
#include "zeq_tester/zeq_tester.hpp"

namespace {

// Marks an option this file does not handle, as distinct from 0 and -22.
constexpr int kNotMine = TESTER_OPTION_NOT_MINE;

// Tries the two shared long options. The result is 0 when applied, an error code when the value is
// bad, or kNotMine, which sends the option on to the sub-command.
int32_t parseSharedLong(const char *pName, const char *pArg) {
    if (strcasecmp(pName, "source-type") == 0) {
        return TesterUtil_ApplySourceType(pArg, __ZeqApi_SetSourceType);
    }
    if (strcasecmp(pName, "driver-id") == 0) {
        // A missing or empty id is refused here, before it reaches the API.
        if (!pArg || !*pArg) {
            fprintf(stderr, "ERROR: Invalid driver id params!\n\n");
            return -22;
        }
        ZeqApi_SetCustomizedDriverId(pArg);
        return 0;
    }
    return kNotMine;
}

}  // namespace

int32_t ZeqTester_ParseOptions(int32_t argc, char **argv, const char *pShortOptions, const struct option *pLongOptions,
        void (*fnUsage)(void), const ZeqTesterOptionHandler &fnOwn) {
    return TesterUtil_ParseOptions(argc, argv, pShortOptions, pLongOptions, fnUsage,
            [&](int c, const char *pArg) -> int32_t {
        // For a long-only option pArg holds the name and getopt's optarg the value. The shared
        // options come first, so a sub-command never sees those two.
        if (c == 0) {
            const int32_t ret = parseSharedLong(pArg, optarg);
            return ret == kNotMine ? fnOwn(0, pArg) : ret;
        }
        return fnOwn(c, pArg);
    });
}

int32_t ZeqTester_ParseRemoteCfg(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg) {
    return ZeqApi_ParseConfigFromFile2(pCfgFile, pSection, pAddrKey, pOutRemoteCfg, nullptr, 0);
}
