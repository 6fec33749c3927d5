// The option loop that the order tester's sub-commands share.
#include <strings.h>

#include "common/tester_util.hpp"
#include "net/general_client_env/remote_cfg.h"
#include "pev_api/pev_api_config.h"
#include "pev_api/pev_api_settings.h"
#include "pev_tester/pev_tester_internal.hpp"

namespace {

constexpr int kNotMine = TESTER_OPTION_NOT_MINE;
constexpr int64_t kMaxClEnvId = std::numeric_limits<decltype(SRemoteCfg::clEnvId)>::max();

int32_t parseSharedLong(const char *pName, const char *pArg, PevTesterSharedOptions &shared) {
    if (strcasecmp(pName, "source-type") == 0) {
        return TesterUtil_ApplySourceType(pArg, __PevApi_SetSourceType);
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

int32_t PevTester_ParseSubscribeEnvId(const char *pArg, int32_t *pOut) {
    // A client environment id, 0 to 127 as the configured clEnvId: the report sub-command logs on
    // with it as its channel's clEnvId too, and a negative one reaches the server as a byte above 127.
    return TesterUtil_ParseNumber<decltype(PevApiSubscribeInfo::subscribeEnvId)>(pArg, 0, INT64_MAX,
            "ERROR: Invalid subscribe envid value!\n\n", pOut);
}

int32_t PevTester_ParseOptions(int32_t argc, char **argv, const char *pShortOptions, const struct option *pLongOptions,
        PevTesterSharedOptions &shared, void (*fnUsage)(void), const PevTesterOptionHandler &fnOwn) {
    return TesterUtil_ParseOptions(argc, argv, pShortOptions, pLongOptions, fnUsage,
            [&](int c, const char *pArg) -> int32_t {
        switch (c) {
        case 0: {
            const int32_t ret = parseSharedLong(pArg, optarg, shared);
            return ret == kNotMine ? fnOwn(0, pArg) : ret;
        }
        case 'B':
            // The log-on and the thread's default carry the business type as a signed byte.
            return TesterUtil_ParseNumber<int8_t>(pArg, 0, INT64_MAX,
                    "ERROR: Invalid business type params! param[%s]\n\n", &shared.businessType);
        case 'c':
            shared.isConcurrentByEnvId = false;
            return TesterUtil_ParseInt(pArg, shared.minConcurrent, INT32_MAX, "ERROR: Invalid concurrent value!\n\n",
                    &shared.concurrent);
        case 'C':
            // Instances told apart by clEnvId number 1, 2, ...: each number must fit that field.
            shared.isConcurrentByEnvId = true;
            return TesterUtil_ParseInt(pArg, shared.minConcurrent, kMaxClEnvId, "ERROR: Invalid concurrent value!\n\n",
                    &shared.concurrent);
        default:
            return fnOwn(c, pArg);
        }
    });
}

int32_t PevTester_ParseRemoteCfg(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg) {
    return PevApi_ParseConfigFromFile2(pCfgFile, pSection, pAddrKey, pOutRemoteCfg, nullptr, 0);
}
