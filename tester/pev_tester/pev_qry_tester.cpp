// The query sub-command: one query, given as a message id and a JSON filter, run a number of
// times on a synchronous query channel; every answer item timed and, on request, printed.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "pev_qry_tester"

#include <cerrno>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "codec/pev_query_json_parser.h"
#include "common/tester_home.hpp"
#include "common/tester_logon.hpp"
#include "common/tester_stop.hpp"
#include "common/tester_util.hpp"
#include "log/nuv_log.h"
#include "pev_api/pev_api_config.h"
#include "pev_api/pev_api_init.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_query.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_settings.h"
#include "pev_tester/pev_tester.hpp"
#include "pev_tester/pev_tester_internal.hpp"
#include "util/nuv_sub_cmd.h"

namespace {

// Totals over all runs of the query, in microseconds. A min of 0 stands for no timed item yet.
// pOutput is borrowed from the options, and NULL means that items are counted and timed but not
// printed.
struct QryStats {
    uint32_t count = 0;
    double sum = 0;
    double min = 0;
    double max = 0;
    FILE *pOutput = nullptr;
};

constexpr int32_t kItemBufSize = 4096;

// Times one answer item from the query's send and prints it; 0, -104 when it cannot be encoded, or
// after a stop request the result that ends the query before its next page.
int32_t _PevQryTester_OnQueryCallback(SSessionInfo *pSession, SMsgHead *pHead, void *pItem, PevQryCursor *pCursor,
        void *pParams) {
    auto *pStats = static_cast<QryStats *>(pParams);
    const struct timespec now = TesterUtil_Now();
    // Time runs from the session's last send, so of several items answering the same send, a later
    // one also includes the handling of those before it.
    const double latency = TesterUtil_DiffUs(pSession->lastSendTime.tv_sec, pSession->lastSendTime.tv_nsec,
            now.tv_sec, now.tv_nsec);
    // An elapsed time of zero or less is left out of min, max and sum, though the item still
    // counts. Latencies of 300, 120 and 200 give min 300, then 120, then 120 again, with max 300
    // and sum 620.
    if (latency > 1e-7) {
        if (pStats->min <= 1e-7 || latency < pStats->min) {
            pStats->min = latency;
        }
        pStats->max = latency > pStats->max ? latency : pStats->max;
        pStats->sum += latency;
    }
    ++pStats->count;
    if (!pStats->pOutput) {
        return TesterStop_QueryItemResult();
    }
    char buf[kItemBufSize];
    if (!PevJsonParser_EncodeQueryRspItem(pHead, pItem, buf, sizeof(buf))) {
        SLOG_ERROR("编码应答条目失败! msgFlag: %u, msgType: %u, msgSize: %d", pHead->msgFlag, pHead->msgId,
                pHead->msgSize);
        return -104;
    }
    // The sequence printed is the session's count of incoming messages, not a number of the item;
    // the item's own place comes from the cursor, where there is one.
    const unsigned long long msgSeq = pSession->totalInMsgCount;
    if (pCursor) {
        fprintf(pStats->pOutput, "{\"msgType\":0x%02X, \"msgSeq\":%llu, \"itemSeqNo\":%d, \"isEnd\":%d, \"userInfo\":%lld, "
                "\"rspItem\":%s}\n", pHead->msgId, msgSeq, pCursor->seqNo, pCursor->isEnd,
                static_cast<long long>(pCursor->userInfo), buf);
    } else {
        fprintf(pStats->pOutput, "{\"msgType\":0x%02X, \"msgSeq\":%llu, \"rspItem\":%s}\n", pHead->msgId, msgSeq, buf);
    }
    return TesterStop_QueryItemResult();
}

// One row per query: the paged ones call back per item, the one-item ones fill a record.
typedef int32_t (*F_QRY_RUN_T)(SSessionInfo *pSession, const char *pReq, QryStats *pStats);

// The query function is a template argument, so each filter and function pair becomes a plain
// function of the one type the query table stores. The filter must lie directly behind a
// PevQryReqHead in the request buffer. It is copied into a typed local rather than read through a
// cast pointer.
template <typename Filter, int32_t (*fnQuery)(SSessionInfo *, const Filter *, PevQryMsgCallback, void *)>
int32_t runPaged(SSessionInfo *pSession, const char *pReq, QryStats *pStats) {
    Filter filter;
    memcpy(&filter, pReq + sizeof(PevQryReqHead), sizeof(filter));
    return fnQuery(pSession, &filter, _PevQryTester_OnQueryCallback, pStats);
}

// A one-item answer counts and prints as an item of the query's id, without a cursor. The call's
// result is checked: a refused query is a failed run, not a record of zeros.
template <typename Record>
int32_t reportOne(SSessionInfo *pSession, uint8_t msgId, int32_t ret, Record *pRecord, QryStats *pStats) {
    if (ret < 0) {
        SLOG_ERROR("Query failure! msgId[0x%02X], ret[%d], error[%d - %s]", msgId, ret, PevApi_GetLastError(),
                PevApi_GetErrorMsg(PevApi_GetLastError()));
        return ret;
    }
    // A one-item query has no response head of its own here, so one is built with the id and
    // record size that the callback needs to encode the item. The callback's result is passed on,
    // not the query's, so a stop request or an encoding failure is seen here as well.
    SMsgHead head = {};
    head.msgId = msgId;
    head.msgSize = static_cast<int32_t>(sizeof(Record));
    return _PevQryTester_OnQueryCallback(pSession, &head, pRecord, nullptr, pStats);
}

int32_t runClientOverview(SSessionInfo *pSession, const char *, QryStats *pStats) {
    // make_unique value-initialises the record before the query fills it.
    auto pOverview = std::make_unique<PevClientOverview>();
    const int32_t ret = PevApi_GetClientOverview(pSession, pOverview.get());
    return reportOne(pSession, PEV_MSGTYPE_QRY_CLIENT_OVERVIEW, ret, pOverview.get(), pStats);
}

int32_t runTradingDay(SSessionInfo *pSession, const char *, QryStats *pStats) {
    // The day is both the result and the record: a negative value is reported as an error, any
    // other is printed as the answer.
    int32_t tradingDay = PevApi_GetTradingDay(pSession);
    return reportOne(pSession, PEV_MSGTYPE_QRY_TRADING_DAY, tradingDay, &tradingDay, pStats);
}

int32_t runCounterCash(SSessionInfo *pSession, const char *pReq, QryStats *pStats) {
    PevCounterCashItem item = {};
    char cashAcctId[16];
    // The account id is read from the very start of the request buffer, not from behind a request
    // head as in the paged queries. At most 15 characters are copied and the last byte is set to
    // NUL, so the text is terminated even when the source fills its field.
    memcpy(cashAcctId, pReq, sizeof(cashAcctId) - 1);
    cashAcctId[sizeof(cashAcctId) - 1] = '\0';
    const int32_t ret = PevApi_QueryCounterCash(pSession, cashAcctId, &item);
    return reportOne(pSession, PEV_MSGTYPE_QRY_COUNTER_CASH, ret, &item, pStats);
}

int32_t runBrokerParams(SSessionInfo *pSession, const char *, QryStats *pStats) {
    auto pParams = std::make_unique<PevBrokerParams>();
    const int32_t ret = PevApi_QueryBrokerParamsInfo(pSession, pParams.get());
    return reportOne(pSession, PEV_MSGTYPE_QRY_BROKER_PARAMS, ret, pParams.get(), pStats);
}

int32_t runApplUpgrade(SSessionInfo *pSession, const char *, QryStats *pStats) {
    auto pInfo = std::make_unique<PevApplUpgradeInfo>();
    const int32_t ret = PevApi_QueryApplUpgradeInfo(pSession, pInfo.get());
    return reportOne(pSession, PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO, ret, pInfo.get(), pStats);
}

struct QueryRow {
    uint8_t msgId;
    const char *pName;          // as the usage lists it
    F_QRY_RUN_T fnRun;
};

// The table drives both the dispatch and the list of message types in the usage, so a new query
// needs one row here to be run and listed. Ids must be unique, since the first match wins; the row
// order is the order of the usage.
const QueryRow kQueryRows[] = {
    {PEV_MSGTYPE_QRY_CLIENT_OVERVIEW, "查询客户端总览信息", runClientOverview},
    {PEV_MSGTYPE_QRY_ORD, "查询委托信息", runPaged<PevQryOrdFilter, PevApi_QueryOrder>},
    {PEV_MSGTYPE_QRY_TRD, "查询成交信息", runPaged<PevQryTrdFilter, PevApi_QueryTrade>},
    {PEV_MSGTYPE_QRY_CASH_ASSET, "查询客户资金信息", runPaged<PevQryCashAssetFilter, PevApi_QueryCashAsset>},
    {PEV_MSGTYPE_QRY_STK_HOLDING, "查询股票持仓信息", runPaged<PevQryStkHoldingFilter, PevApi_QueryStkHolding>},
    {PEV_MSGTYPE_QRY_CUST_INFO, "查询客户信息", runPaged<PevQryCustFilter, PevApi_QueryCustInfo>},
    {PEV_MSGTYPE_QRY_COMMISSION_RATE, "查询客户佣金信息",
            runPaged<PevQryCommissionRateFilter, PevApi_QueryCommissionRate>},
    {PEV_MSGTYPE_QRY_FUND_TRANSFER_SERIAL, "查询出入金信息",
            runPaged<PevQryFundTransferSerialFilter, PevApi_QueryFundTransferSerial>},
    {PEV_MSGTYPE_QRY_ETF, "查询ETF申赎产品信息", runPaged<PevQryEtfFilter, PevApi_QueryEtf>},
    {PEV_MSGTYPE_QRY_LOT_WINNING, "查询新股配号、中签信息", runPaged<PevQryLotWinningFilter, PevApi_QueryLotWinning>},
    {PEV_MSGTYPE_QRY_TRADING_DAY, "查询当前交易日", runTradingDay},
    {PEV_MSGTYPE_QRY_MARKET_STATE, "查询市场状态", runPaged<PevQryMktStateFilter, PevApi_QueryMarketState>},
    {PEV_MSGTYPE_QRY_COUNTER_CASH, "查询主柜资金信息", runCounterCash},
    {PEV_MSGTYPE_QRY_BROKER_PARAMS, "查询券商参数信息", runBrokerParams},
    {PEV_MSGTYPE_QRY_INV_ACCT, "查询证券账户信息", runPaged<PevQryInvAcctFilter, PevApi_QueryInvAcct>},
    {PEV_MSGTYPE_QRY_ISSUE, "查询证券发行信息", runPaged<PevQryIssueFilter, PevApi_QueryIssue>},
    {PEV_MSGTYPE_QRY_STOCK, "查询现货产品信息", runPaged<PevQryStockFilter, PevApi_QueryStock>},
    {PEV_MSGTYPE_QRY_ETF_COMPONENT, "查询ETF成份证券信息", runPaged<PevQryEtfComponentFilter, PevApi_QueryEtfComponent>},
    {PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO, "查询客户端升级信息", runApplUpgrade},
};

// The list ends with the null pointer, and the rows of the query table are printed right after its
// last heading.
const char *__startUsageHead[] = {
    "Usage: @{SYSTEM_NAME} qry [options]\n",
    "\n",
    "Options:\n",
    "    -B, --business-type=TYPE      specify business type (0:default, 1:stock, 2:option, 4:credit)\n",
    "    -c, --concurrent=NUM          specify client instance number\n",
    "    -m, --msg=MSG                 specify MSG send to server (JSON消息需以分号或空格结尾)\n",
    "    -n, --msg-count=NUM           max message count recv from server\n",
    "    -o, --output[=FILE]           output response msg to FILE or stdout\n",
    "    -N, --no-stat                 don't output statistics information\n",
    "    -d, --interval=MS             interval between message (ms, millisecond)\n",
    "        --source-type=TYPE        specify source type (0:api(default); 1:client)\n",
    "        --driver-id=DRIVER_ID     specify driver id\n",
    "    -h, --help                    show usage message\n",
    "\n",
    "Samples:\n",
    "    ./pev_tester qry -m '0x31 {} ' -o\n",
    "    ./pev_tester qry -m '0x32 {\"qryFilter\":{\"clSeqNo\":1}} ' -o\n",
    "    ./pev_tester qry -m '0x40 {} ' -o\n",
    "    ./pev_tester qry -m '0x58 {\"qryFilter\":{\"securityId\":\"600000\", \"mktId\":1}} ' -n10    (needs a real server)\n",
    "    ./pev_tester qry -m '0x42 {\"cashAcctId\":\"188822000001\"} '    (needs a real server)\n",
    "\n",
    "Msg Types:\n",
    nullptr,
};

// The double colon makes the value of -o optional. getopt then takes it only when attached, as in
// -oFILE or --output=FILE; a bare -o passes a null argument.
const char _short_options[] = "B:c:m:n:o::Nd:h";
const struct option _long_options[] = {
    {"business-type", required_argument, nullptr, 'B'},
    {"concurrent", required_argument, nullptr, 'c'},
    {"msg", required_argument, nullptr, 'm'},
    {"msg-count", required_argument, nullptr, 'n'},
    {"output", optional_argument, nullptr, 'o'},
    {"no-stat", no_argument, nullptr, 'N'},
    {"interval", required_argument, nullptr, 'd'},
    {"source-type", required_argument, nullptr, 0},
    {"driver-id", required_argument, nullptr, 0},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// Filled by the option parser and then used for the whole run. hasMsg tells a missing -m from a
// decoded one. req holds decoded structures rather than text, hence its alignment. msgCount is how
// often the query is sent, not how many items may come back.
struct QryOptions {
    PevTesterSharedOptions shared;
    int32_t msgId = 0;
    bool hasMsg = false;
    alignas(8) char req[PEV_JSON_QRY_REQ_BODY_MAX_SIZE] = {};
    int32_t msgCount = 1;
    FILE *pOutput = nullptr;
    bool isNoStat = false;
    int32_t intervalMs = 0;
};

// Turns the text of -m into the id and the binary request kept in the options, so the JSON is
// decoded once however often the query runs. From '0x58 {...} ' the id is the part before the
// first blank and the rest is the body; a text without any blank or tab is refused.
int32_t _PevQryTester_ParseMsgData(const char *pMsg, QryOptions &opts) {
    char text[TESTER_MAX_MSG_LEN + 1];
    // Splitting writes into the text, so it works on a copy; input beyond TESTER_MAX_MSG_LEN
    // characters is cut off here.
    snprintf(text, sizeof(text), "%s", pMsg);
    char *pBody = nullptr;
    if (PevTester_SplitMsgId(text, &opts.msgId, &pBody, "Invalid msgId! MsgId: %s") != 0) {
        fprintf(stderr, "ERROR: Invalid msg params!\n\n");
        return -22;
    }
    SMsgHead head = {};
    head.msgId = static_cast<uint8_t>(opts.msgId);
    head.msgSize = static_cast<int32_t>(strlen(pBody));
    // The id is narrowed to one byte for the head, so anything above 0xFF is refused before
    // decoding; 0x131 would otherwise pass as 0x31.
    if (opts.msgId > 0xFF || !PevJsonParser_DecodeQueryReq(&head, pBody, opts.req)) {
        // A password-change or log-on text given here by mistake must not reach the log.
        if (PevTester_IsSecretMsgId(opts.msgId)) {
            SLOG_ERROR("解析待发送的输入消息失败! msgId: %d, msgSize: %d", opts.msgId, head.msgSize);
        } else {
            SLOG_ERROR("解析待发送的输入消息失败! msgId: %d, msgSize: %d, MSG: (%s)", opts.msgId, head.msgSize,
                    pBody);
        }
        fprintf(stderr, "ERROR: Invalid msg params!\n\n");
        return -22;
    }
    opts.hasMsg = true;
    return 0;
}

// The shared parser walks the arguments and hands them to this function object, which takes the
// options of the query sub-command. A negative result is an error, 0 means taken, and 1 leaves the
// option to the shared parser, as for -B, -c and -h.
int32_t _PevQryTester_ParseOptions(int32_t argc, char **argv, QryOptions &opts) {
    return PevTester_ParseOptions(argc, argv, _short_options, _long_options, opts.shared, PevQryTester_StartUsage,
            [&opts](int c, const char *pArg) -> int32_t {
        switch (c) {
        case 'm':
            return _PevQryTester_ParseMsgData(pArg, opts);
        case 'n':
            return TesterUtil_ParseInt(pArg, 1, INT32_MAX, "ERROR: Invalid msg-count value!\n\n", &opts.msgCount);
        case 'o':
            return TesterUtil_ReplaceOutput(&opts.pOutput, pArg);
        case 'N':
            opts.isNoStat = true;
            return 0;
        case 'd':
            return TesterUtil_ParseInt(pArg, 0, 1000000, "ERROR: Invalid interval value!\n\n", &opts.intervalMs);
        case 0:
            return 0;
        default:
            return 1;
        }
    });
}

// An id can decode well and still have no row here. That shows up at the first run, after log-on,
// and ends the test as a failed query.
int32_t _PevQryTester_ExecuteQueryMsg(SSessionInfo *pSession, int32_t msgId, const char *pReq, QryStats *pStats) {
    for (const QueryRow &row : kQueryRows) {
        if (row.msgId == msgId) {
            return row.fnRun(pSession, pReq, pStats);
        }
    }
    SLOG_ERROR("Invalid msg id! msgId[%d]", msgId);
    return -22;
}

// Starts the log, opens one query channel and sends the same request msgCount times over it,
// gathering all answers in one QryStats. The logger comes first because the later steps report
// through it. Returns 0 also when a stop request cut the run short, and the statistics then cover
// what arrived until then.
int32_t _PevQryTester_DoTest(QryOptions &opts) {
    const int32_t startRet = TesterHome_StartLogger(_TESTER_CFG_FILENAME, _TESTER_LOG_SECTION, PevApi_InitLogger);
    if (startRet != 0) {
        return startRet;
    }
    TesterUtil_BindCpuSet(_TESTER_CFG_FILENAME, "cpuset.query");
    // A negative type means none was given, and the thread's setting is left alone. It is set
    // before the channel is opened, so that it is in place for the log-on.
    if (opts.shared.businessType >= 0) {
        PevApi_SetThreadBusinessType(static_cast<int8_t>(opts.shared.businessType));
    }
    SSessionInfo session = {};
    if (!PevApi_InitQryChannel(&session, _TESTER_CFG_FILENAME, PEV_API_CFG_DEFAULT_SECTION,
            PEV_API_CFG_DEFAULT_QRY_ADDR_KEY)) {
        // errno is saved at once, since the log call may change it before the message and the key
        // advice use it.
        const int err = errno;
        SLOG_ERROR("登录查询服务失败! error[%d - %s]", err, strerror(err));
        TesterLogon_AdviseKey(_TESTER_CFG_FILENAME, PEV_API_CFG_DEFAULT_SECTION, PEV_API_CFG_DEFAULT_QRY_ADDR_KEY, err,
                PevTester_ParseRemoteCfg);
        return -1;
    }
    QryStats stats;
    stats.pOutput = opts.pOutput;
    const struct timespec start = TesterUtil_Now();
    // A stop request ends the run within the query in hand: a paged one ends with the item in
    // hand, without asking for its next page; the lines written are whole.
    for (int32_t i = 0; i < opts.msgCount && !TesterStop_IsRequested(); ++i) {
        const int32_t ret = _PevQryTester_ExecuteQueryMsg(&session, opts.msgId, opts.req, &stats);
        // Tested before the sign of the result, so that a query ended by a stop request is not
        // taken for a failed one.
        if (TesterStop_IsQueryEnded(ret)) {
            break;
        }
        if (ret < 0) {
            // A failed query skips the statistics and drops the session without the log-out that
            // ends a normal run.
            PevApi_Destory(&session);
            return -1;
        }
        // The pause also follows the last run and lies inside the measured time, so an interval
        // lowers the speed shown below.
        TesterStop_SleepMs(opts.intervalMs);
    }
    const struct timespec end = TesterUtil_Now();
    if (!opts.isNoStat) {
        const double runTime = TesterUtil_DiffUs(start.tv_sec, start.tv_nsec, end.tv_sec, end.tv_nsec);
        // Speed is items per second: 500 items in 250000 us give 500 * 1e6 / 250000 = 2000.0. A
        // run time of 0 is replaced by one second, and without items the average falls back to the
        // sum, so neither division is by zero. The average divides by all items, including those
        // whose time was left out of the sum.
        printf("\n\n#===============================================================================\n"
                "#----[%02d]  TotalCount: [* %-10u], RunTime: [%10.0f] us, Speed: [* %.1f ] t/s\n"
                "#---->>> Total DoorToDoor Latency: { avg: [%12.2f] us, max: [%12.2f] us, total: [%15.2f] us, "
                "min: [%.2f] us }\n"
                "#===============================================================================\n\n\n",
                0, stats.count, runTime, stats.count * 1e6 / (runTime > 0 ? runTime : 1e6),
                stats.count > 0 ? stats.sum / stats.count : stats.sum, stats.max, stats.sum, stats.min);
        fflush(stdout);
    }
    PevApi_Logout(&session, 1);
    return 0;
}

}  // namespace

void PevQryTester_StartUsage(void) {
    SubCmd_Usage(__startUsageHead);
    std::vector<std::string> lines;
    for (const QueryRow &row : kQueryRows) {
        char line[160];
        snprintf(line, sizeof(line), "    - 0x%02X/%d %s \n", row.msgId, row.msgId, row.pName);
        lines.push_back(line);
    }
    // The pointers are collected after the last line has been added. Taken in the first loop they
    // could dangle, because a growing vector moves its strings, and short ones hold their
    // characters inside the object.
    std::vector<const char *> ptrs;
    for (const auto &line : lines) {
        ptrs.push_back(line.c_str());
    }
    ptrs.push_back("\n");
    // The usage printer gets no length, so the list has to end with a null pointer like the fixed
    // head above.
    ptrs.push_back(nullptr);
    SubCmd_Usage(ptrs.data());
}

int32_t PevQryTester_Start(int32_t argc, char **argv) {
    QryOptions opts;
    int32_t ret = _PevQryTester_ParseOptions(argc, argv, opts);
    // Without -m there is no request to send, so the run is refused before a logger or a session
    // is started.
    if (ret == 0 && !opts.hasMsg) {
        fprintf(stderr, "ERROR: Invalid msg params! msgId: [%d], msg: [%s]\n\n", 0, "NULL");
        ret = -22;
    }
    if (ret == 0) {
        ret = _PevQryTester_DoTest(opts);
    }
    // The paths through this function meet here, so an output opened by -o is closed after a bad
    // option or a failed run too.
    TesterUtil_CloseOutput(opts.pOutput);
    return ret;
}
