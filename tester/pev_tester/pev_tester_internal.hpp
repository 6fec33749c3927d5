// Pieces that the order tester's sub-commands share with each other.
#ifndef PEV_TESTER_PEV_TESTER_PEV_TESTER_INTERNAL_HPP
#define PEV_TESTER_PEV_TESTER_PEV_TESTER_INTERNAL_HPP

#include <getopt.h>

#include <cstdint>
#include <functional>

#include "common/tester_util.hpp"
#include "net/general_client_env/general_client_env.h"
#include "net/general_endpoint/nuv_general_endpoint.h"
#include "pev_tester/pev_tester.hpp"

// Splits "msgId body" in place: the id (decimal or 0x hexadecimal, >= 1) and the body after the
// blanks. Logs a missing blank, or a bad id with the format (one "%s", the id text), under the
// given names (NULL: its own); -22.
int32_t PevTester_SplitMsgId(char *pText, int32_t *pOutMsgId, char **ppOutBody, const char *pBadIdFormat,
        const char *pSource = nullptr, const char *pFunction = nullptr);

// The JSON body of an order-side request into its record; false when the decoder refused it.
bool PevTester_DecodeReq(int32_t msgId, char *pBody, void *pOutRecord);

// Loads the -F file into an array of items (free with free()); -22 after the failure is logged.
int32_t _PevOrdTester_ParseDataFile(const char *pFilePath, PevTesterMsgItem **ppOutItems, int32_t *pOutCount,
        const PevTesterParseNames &names = kPevOrdTesterParseNames);

// Where the items of the order and async-order sub-commands come from: -F or -m.
struct PevTesterItemSource {
    char filePath[TESTER_MAX_PATH_LEN + 1] = "";
    char msgText[TESTER_MAX_MSG_LEN + 1] = "";
    bool hasMsg = false;
};
// -F (the file must exist) and -m: 0, -22 after the option's message, or TESTER_OPTION_NOT_MINE.
int32_t PevTester_ParseItemOption(int c, const char *pArg, PevTesterItemSource &source);
// The items of -F (when given) or -m (parsed in place), with the order sub-command's messages
// logged under the names given; free *ppOutItems with free() also after a failure. 0 or -22.
int32_t PevTester_LoadMsgItems(PevTesterItemSource &source, const PevTesterParseNames &names,
        PevTesterMsgItem **ppOutItems, int32_t *pOutCount);

// The usage parts that the order and async-order sub-commands share: the -F and -m examples, the
// order message ids, the report message ids up to 0x19 (without a closing blank line), and the
// order types, buy-sell types and directives.
extern const char *__PevOrdTester_examplesUsages[];
extern const char *__PevOrdTester_ordMsgIdUsages[];
extern const char *__PevOrdTester_rptMsgIdUsages[];
extern const char *__PevOrdTester_ordTypesUsages[];

// The order and cancel sub-commands' start: logger, CPU set "cpuset.order", configuration, -B and
// the order channel's log-on. The sequence number to continue from; after a logged failure the
// logger start's result (TesterHome_StartLogger), or -1.
int32_t PevTester_LogonOrdChannel(SSessionInfo *pOutSession, int32_t businessType, int32_t *pOutLastSeq);

// The options that the order tester's sub-commands share, with one meaning everywhere.
struct PevTesterSharedOptions {
    int32_t businessType = -1;          // -B; -1 keeps the configured one
    int32_t concurrent = 0;             // -c or -C
    bool isConcurrentByEnvId = false;   // -C
    int64_t minConcurrent = 1;          // below it -c and -C are refused
    int32_t batchIntervalUs = 0;        // --batch-interval, --bi
    const char *pDriverIdErrMsg = "ERROR: Invalid driver id params!\n\n";
};

// A sub-command's own option: getopt's result and argument (for a long-only option, c 0 and its
// name in place of the argument); 0, -22 after its message, or 1 for an option it does not know.
typedef std::function<int32_t(int c, const char *pArg)> PevTesterOptionHandler;

// The option loop of every sub-command: the shared options here, the others to fnOwn (which
// answers 1 for a short option it does not know). Unknown options and leftover arguments get
// their messages and the usage; -h the usage. 0, or -22.
int32_t PevTester_ParseOptions(int32_t argc, char **argv, const char *pShortOptions, const struct option *pLongOptions,
        PevTesterSharedOptions &shared, void (*fnUsage)(void), const PevTesterOptionHandler &fnOwn);

// One channel's keys of the order tester's file, for the log-on advice (F_TESTER_PARSE_REMOTE_T):
// no subscription, the addresses not required.
int32_t PevTester_ParseRemoteCfg(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg);

// -E of report and async-report. 0, or -22 after its message.
int32_t PevTester_ParseSubscribeEnvId(const char *pArg, int32_t *pOut);

// The start of the asynchronous sub-commands: the sub-system's environment store (-14 after
// "Init subsystem running-time env failure!", -1 for a home that is no folder to use), the logger
// (TesterHome_StartLogger: -1 when it cannot start; isLogRequired for a run whose context does not
// start without its log, which then says what to do with TesterHome_AdviseLog), the process's CPU
// set, and with --stop the stop request's result. *pOutIsPrepared tells whether the test is to
// run; the sub-system is then marked running, and the caller clears the mark after the test.
int32_t PevTester_PrepareAsyncRun(const char *pSubsys, bool isStop, bool isLogRequired, bool *pOutIsPrepared);

// The client environment ids of an asynchronous context's channels, one channel per call: with
// -C each order channel's clEnvId is the next of ordCount and each report channel's clEnvId and
// subscribeEnvId the next of rptCount, from 1; without -C they are 0, except the report channels'
// subscribeEnvId, which is subscribeEnvId (-E). 0.
struct PevAsyncEnvIdCounters {
    bool isByEnvId = false;
    int32_t subscribeEnvId = 0;
    int32_t ordCount = 0;
    int32_t rptCount = 0;
};
int32_t _PevAsyncOrdTester_InitClEnvIdOnForeach(SAsyncChannel *pChannel, void *pCounters);

#endif  // PEV_TESTER_PEV_TESTER_PEV_TESTER_INTERNAL_HPP
