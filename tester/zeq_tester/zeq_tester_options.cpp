// The option loop that the market-data tester's sub-commands share.
#include <strings.h>

#include <cstdio>

#include "common/tester_util.hpp"
#include "zeq_api/zeq_api_settings.h"
#include "zeq_tester/zeq_tester.hpp"

namespace {

constexpr int kNotMine = TESTER_OPTION_NOT_MINE;

int32_t parseSharedLong(const char *pName, const char *pArg) {
    if (strcasecmp(pName, "source-type") == 0) {
        int32_t sourceType = 0;
        if (TesterUtil_ParseInt(pArg, 0, INT32_MAX, "ERROR: Invalid source type params!\n\n", &sourceType) != 0) {
            return -22;
        }
        // The value 1 names the client program, which the server knows as 33.
        __ZeqApi_SetSourceType(sourceType == 1 ? 33 : (sourceType & 0xFF));
        return 0;
    }
    if (strcasecmp(pName, "driver-id") == 0) {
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
        if (c == 0) {
            const int32_t ret = parseSharedLong(pArg, optarg);
            return ret == kNotMine ? fnOwn(0, pArg) : ret;
        }
        return fnOwn(c, pArg);
    });
}
