// The option loop that the order tester's sub-commands share.
#include <strings.h>

#include "common/tester_util.hpp"
#include "pev_tester/pev_tester_internal.hpp"

namespace {

constexpr int kNotMine = 1;

int32_t parseSharedLong(const char *pName, const char *pArg, PevTesterSharedOptions &shared) {
    if (strcasecmp(pName, "source-type") == 0) {
        return TesterUtil_ApplySourceType(pArg);
    }
    if (strcasecmp(pName, "driver-id") == 0) {
        return TesterUtil_ApplyDriverId(pArg, shared.pDriverIdErrMsg);
    }
    if (strcasecmp(pName, "batch-interval") == 0 || strcasecmp(pName, "bi") == 0) {
        return TesterUtil_ParseInt(pArg, 0, 100000000, "ERROR: Invalid batch interval value!\n\n",
                &shared.batchIntervalUs);
    }
    return kNotMine;
}

}  // namespace

int32_t PevTester_ParseOptions(int32_t argc, char **argv, const char *pShortOptions, const struct option *pLongOptions,
        PevTesterSharedOptions &shared, void (*fnUsage)(void), const PevTesterOptionHandler &fnOwn) {
    optind = 1;
    opterr = 1;
    int c = 0;
    int index = 0;
    while ((c = getopt_long(argc, argv, pShortOptions, pLongOptions, &index)) != -1) {
        int32_t ret = 0;
        switch (c) {
        case 0:
            ret = parseSharedLong(pLongOptions[index].name, optarg, shared);
            if (ret == kNotMine) {
                // A long-only option is told by its name; one nobody handles is ignored.
                ret = fnOwn(0, pLongOptions[index].name);
                ret = ret == kNotMine ? 0 : ret;
            }
            break;
        case 'B':
            ret = TesterUtil_ParseInt(optarg, 0, INT32_MAX, "ERROR: Invalid business type params! param[%s]\n\n",
                    &shared.businessType);
            break;
        case 'c':
        case 'C':
            ret = TesterUtil_ParseInt(optarg, 1, INT32_MAX, "ERROR: Invalid concurrent value!\n\n", &shared.concurrent);
            shared.isConcurrentByEnvId = c == 'C';
            break;
        case 'h':
            fnUsage();
            return -22;
        default:
            ret = fnOwn(c, optarg);
            if (ret == kNotMine) {
                return TesterUtil_InvalidOption(c, fnUsage);
            }
        }
        if (ret != 0) {
            return -22;
        }
    }
    return TesterUtil_CheckLeftover(argc, argv, fnUsage);
}
