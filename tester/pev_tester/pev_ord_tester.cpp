// The order sub-command: sends the requests of -m or -F on one synchronous order channel, a
// given number of times, paced, and times the test requests among them.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "pev_ord_tester"

#include <getopt.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/tester_home.hpp"
#include "common/tester_logon.hpp"
#include "common/tester_stop.hpp"
#include "common/tester_util.hpp"
#include "concurrent/nuv_concurrent_start_flag.h"
#include "log/nuv_log.h"
#include "pev_api/pev_api_config.h"
#include "pev_api/pev_api_init.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_order.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_session_records.h"
#include "pev_tester/pev_tester.hpp"
#include "pev_tester/pev_tester_internal.hpp"
#include "util/nuv_random.h"
#include "util/nuv_sub_cmd.h"

// The parts of the order sub-command's usage that async-ord shows too.
const char *__PevOrdTester_examplesUsages[] = {
    "    -F 数据文件示例 (每行一条消息):\n",
    "        0x01 {\"mktId\":1, \"securityId\":\"600000\", \"bsType\":1, \"ordType\":0, \"ordQty\":100, \"ordPrice\":12345};\n",
    "        - sleep 1000\n",
    "        0x02 {\"mktId\":1, \"origClSeqNo\":-1};\n",
    "    -m 消息示例:\n",
    "        -m '0x01 {\"mktId\":1, \"invAcctId\":\"A188800001\", \"securityId\":\"600000\", \"bsType\":1, \"ordType\":0, \"ordQty\":100, \"ordPrice\":12345};'\n",
    "        -m '0x01 {\"mktId\":1, \"invAcctId\":\"A188800001\", \"securityId\":\"510051\", \"bsType\":3, \"ordType\":0, \"ordQty\":900000, \"ordPrice\":1000};'\n",
    "\n",
    nullptr,
};

const char *__PevOrdTester_ordMsgIdUsages[] = {
    "Order Message Id:\n",
    "    0x01 委托申报\t0x02 撤单请求\t0x21 出入金委托\n",
    "    0x22 修改密码\t0xFA 心跳消息\t0xFB 测试请求\n",
    "\n",
    nullptr,
};

// The report list up to 0x19, without its closing blank line.
const char *__PevOrdTester_rptMsgIdUsages[] = {
    "Report Message Id:\n",
    "    0x11 回报同步\t0x12 业务拒绝\t0x13 委托已生成\n",
    "    0x14 委托回报\t0x15 成交回报\t0x16 出入金委托拒绝\n",
    "    0x17 出入金回报\t0x18 资金变动\t0x19 持仓变动(股票)\n",
    nullptr,
};

const char *__PevOrdTester_ordTypesUsages[] = {
    "Order Types:\n",
    "    0 限价\t1 限价FOK\t10 最优五档即时成交剩余转限价\n",
    "    11 对手方最优价格申报\t12 本方最优价格申报\t20 最优五档即时成交剩余撤销\n",
    "    21 即时成交剩余撤销\t30 市价全部成交或全部撤销 (期权)\n",
    "\n",
    "BuySell Types:\n",
    "    1 普通买入/信用担保品买入\t2 普通卖出/信用担保品卖出\t3 申购\n",
    "    4 赎回\t6 质押式逆回购\t7 新股认购\n",
    "    8 配股配债\t11 期权买入开仓\t12 期权卖出平仓\n",
    "    13 期权卖出开仓\t14 期权买入平仓\t15 期权备兑开仓\n",
    "    16 期权备兑平仓\t17 期权行权\t18 期权标的锁定\n",
    "    19 期权标的解锁\t30 撤单\t31 信用担保品转入\n",
    "    32 信用担保品转出\t33 信用融资买入\t34 信用卖券还款\n",
    "    35 信用直接还款\t36 信用融券卖出\t37 信用买券还券\n",
    "    38 信用直接还券\t41 指定登记\t42 指定撤消\n",
    "    43 托管注册\t44 托管撤消\n",
    "\n",
    "Tester Commands:\n",
    "    - sleep     Sleep 指令 ('sleep ms', 时间单位为毫秒) \n",
    "    - print     Print 指令 ('print message')\n",
    "\n",
    nullptr,
};

namespace {

const char *__startUsages[] = {
    "Usage: @{SYSTEM_NAME} ord [options]\n",
    "\n",
    "Options:\n",
    "    -B, --business-type=TYPE      specify business type (0:default, 1:stock, 2:option, 4:credit)\n",
    "    -c, --concurrent=NUM          specify client instance number (by clSeqNo sharding)\n",
    "    -C, --concurrent-envid=NUM    specify client instance number (by clEnvId)\n",
    "    -d, --interval=US             interval between message (us, microsecond)\n",
    "    -D, --delay-start=US          process delay start time (us, microsecond. 小于0则在指定范围内随机)\n",
    "    -F, --file=PATH               specify data file send to server (每行一条以分号结尾的JSON消息)\n",
    "    -m, --msg=MSG                 specify MSG send to server (JSON消息需以分号结尾)\n",
    "    -n, --msg-count=NUM           count of items to send, directives included (default 0: every item once)\n",
    "    -o, --output[=FILE]           output msg to FILE or stdout\n",
    "    -s, --start-seqnum=SEQ        specify starting clSeqNo\n",
    "        --batch-interval, --bi=US interval between batch (us, microsecond)\n",
    "        --driver-id=DRIVER_ID     specify driver id\n",
    "        --source-type=TYPE        specify source type (0:api(default); 1:client)\n",
    "    -h, --help                    show usage message\n",
    "\n",
    nullptr,
};

// Kept apart from the option list because PevOrdTester_StartUsage prints the shared message
// examples between the two.
const char *__samples[] = {
    "Samples:\n",
    "    ./pev_tester ord -m '0x01 {\"mktId\":1, \"invAcctId\":\"A188800001\", \"securityId\":\"600000\", \"bsType\":1, \"ordType\":0, \"ordQty\":100, \"ordPrice\":12345, \"origClOrdId\":0, \"userInfo\":123};'\n",
    "    ./pev_tester ord -m '0x01 {\"mktId\":2, \"invAcctId\":\"0188800001\", \"securityId\":\"000001\", \"bsType\":1, \"ordType\":0, \"ordQty\":100, \"ordPrice\":12345, \"origClOrdId\":0, \"userInfo\":123};'\n",
    "    ./pev_tester ord -m '0x02 {\"mktId\":1, \"origClSeqNo\":1, \"origClOrdId\":0, \"userInfo\":123};'\n",
    "    ./pev_tester ord -m '0x03 {\"itemCount\":2, \"items\":[{\"mktId\":1, \"securityId\":\"600000\", \"bsType\":1, \"ordType\":0, \"ordQty\":100, \"ordPrice\":12345}, {\"mktId\":2, \"securityId\":\"000001\", \"bsType\":1, \"ordType\":0, \"ordQty\":100, \"ordPrice\":12345}]};'\n",
    "    ./pev_tester ord -m '0x21 {\"direct\":1, \"cashAcctId\":\"1888000001\", \"occurAmt\":10000, \"userInfo\":123};'\n",
    "    ./pev_tester ord -F changepwd.txt    (the file's line: 0x22 {\"username\":\"customer1\", \"oldPassword\":\"...\", \"newPassword\":\"...\"};)\n",
    "    ./pev_tester ord -m '0xFA {};'\n",
    "    ./pev_tester ord -m '0xFB {\"testReqId\":\"1\"};'\n",
    "\n",
    nullptr,
};

// Continues __PevOrdTester_rptMsgIdUsages, which ends without a blank line for this purpose, so it
// has to be printed directly after it.
const char *__rptMsgIdMoreUsages[] = {
    "    0x1A 持仓变动(期权)\t0x1B 期权标的持仓变动\t0x1C 期权账户结算单确认消息\n",
    "    0x1D 融资融券合约变动信息\t0x1E PEV通知消息\n",
    "\n",
    nullptr,
};

// The two colons after o make its argument optional, and it must then be attached: -oout.txt,
// while a lone -o means stdout.
const char _short_options[] = "B:c:C:s:m:F:n:d:D:o::h";
// --batch-interval, --bi, --driver-id and --source-type return 0 from getopt_long, having no
// letter of their own.
const struct option _long_options[] = {
    {"business-type", required_argument, nullptr, 'B'},
    {"concurrent", required_argument, nullptr, 'c'},
    {"concurrent-envid", required_argument, nullptr, 'C'},
    {"start-seqnum", required_argument, nullptr, 's'},
    {"msg", required_argument, nullptr, 'm'},
    {"file", required_argument, nullptr, 'F'},
    {"msg-count", required_argument, nullptr, 'n'},
    {"interval", required_argument, nullptr, 'd'},
    {"delay-start", required_argument, nullptr, 'D'},
    {"output", optional_argument, nullptr, 'o'},
    {"batch-interval", required_argument, nullptr, 0},
    {"bi", required_argument, nullptr, 0},
    {"driver-id", required_argument, nullptr, 0},
    {"source-type", required_argument, nullptr, 0},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// Collected by the parser and handed to PevTester_LoadMsgItems and DoTest. pOutput is owned by
// PevOrdTester_Start, which closes it at the end.
struct OrdOptions {
    PevTesterSharedOptions shared;
    // -1 and 0 both keep the number reported at log-on; only a positive value replaces it.
    int32_t startSeqNum = 0;
    // Counts items and not rounds through the list; 0 means as many as the list holds.
    int32_t msgCount = 0;
    int32_t intervalUs = 0;
    int32_t delayStartUs = 0;
    // When both options are given the file wins, because PevTester_LoadMsgItems looks at it first.
    PevTesterItemSource source;         // -F or -m
    // While this is null the latencies are still gathered, but no summary is printed.
    FILE *pOutput = nullptr;
};

// Test-request latencies of one run, microseconds.
struct TestReqStats {
    // Raised for every answered test request, even if its differences are left out. It is also the
    // divisor of the averages, so the summary may be printed only when it is above 0.
    uint32_t count = 0;
    // A minimum of 0 means that none was recorded yet; countTestReq relies on this start value.
    double d2dSum = 0, d2dMax = 0, d2dMin = 0;
    double internalSum = 0, internalMax = 0;
    double collectSum = 0, collectMax = 0;
    double reportSum = 0, reportMax = 0;
};

// Zero and negative differences come from missing or skewed stamps; they would only blur the figures.
bool isCounted(double us) {
    // The stamps count nanoseconds, so the smallest real difference is 0.001 microseconds and
    // passes easily. The small threshold instead of 0 keeps out mere rounding residue.
    return us > 1e-7;
}

// Positive when to is the later stamp. The 32-bit stamps are a type of their own, so their parts
// are passed singly.
double stampDiffUs(const PevTimespec32 &from, const PevTimespec32 &to) {
    return TesterUtil_DiffUs(from.tv_sec, from.tv_nsec, to.tv_sec, to.tv_nsec);
}

// Door-to-door time runs from the local send clock to the session's last receive time; the other
// three compare only stamps within the response, so the two groups are never subtracted from each
// other. With stamps at 10 (received), 14 (collected) and 19 (pushing) microseconds, internal is
// 9, collect 4 and report 5.
void countTestReq(TestReqStats &stats, const struct timespec &sendClock, const SSessionInfo &session,
        const PevTestRequestRsp &rsp) {
    ++stats.count;
    const double d2d = TesterUtil_DiffUs(sendClock.tv_sec, sendClock.tv_nsec, session.lastRecvTime.tv_sec,
            session.lastRecvTime.tv_nsec);
    if (isCounted(d2d)) {
        stats.d2dSum += d2d;
        stats.d2dMax = d2d > stats.d2dMax ? d2d : stats.d2dMax;
        // The test for 0 lets the first accepted value in; without it the minimum would remain 0
        // for good.
        stats.d2dMin = (stats.d2dMin <= 0 || d2d < stats.d2dMin) ? d2d : stats.d2dMin;
    }
    // Pairs each difference with the totals it belongs to. The pointers lead into the caller's
    // stats, so the loop below updates them directly.
    const struct {
        double value;
        double *pSum;
        double *pMax;
    } metrics[] = {
        {stampDiffUs(rsp.__recvTime, rsp.__pushingTime), &stats.internalSum, &stats.internalMax},
        {stampDiffUs(rsp.__recvTime, rsp.__collectedTime), &stats.collectSum, &stats.collectMax},
        {stampDiffUs(rsp.__collectedTime, rsp.__pushingTime), &stats.reportSum, &stats.reportMax},
    };
    for (const auto &m : metrics) {
        // Judged one by one: if the pushing stamp is missing, internal and report drop out while
        // collect still counts.
        if (isCounted(m.value)) {
            *m.pSum += m.value;
            *m.pMax = m.value > *m.pMax ? m.value : *m.pMax;
        }
    }
}

// Requires at least one counted request, since the averages divide by the count; DoTest checks
// this before calling.
void printTestReqSummary(FILE *pOut, const TestReqStats &s, const struct timespec &start, const struct timespec &end) {
    char stamp[TESTER_STAMP_SIZE];
    // Covers the whole run, including pauses and items other than test requests, so the speed is
    // that of the run and not of the channel alone.
    const double runTime = TesterUtil_DiffUs(start.tv_sec, start.tv_nsec, end.tv_sec, end.tv_nsec);
    // 50 requests in 2000000 microseconds give 25 per second. A run time of zero or less is
    // replaced by one second, which avoids dividing by zero.
    const double speed = s.count * 1e6 / (runTime > 0 ? runTime : 1e6);
    const double n = s.count;
    // The arguments have to follow the order of the placeholders: internal, collect, report, then
    // door-to-door with its additional minimum.
    fprintf(pOut, "\n\n#===============================================================================\n"
            "#----- [%s]  TotalCount: [* %-10u], RunTime: [%10.0f] us, Speed: [* %.1f ] t/s\n"
            "#-----          >>>         TestReq[ %-9u]\n"
            "#-------------------------------------------------------------------------------\n"
            "==>  TestReq    >>>                    Count: [%u] \n"
            "==>  TestReq    >>>   Total Internal Latency: { avg: [%12.2f] us, max: [%12.2f] us, total: [%15.2f] us }\n"
            "==>  TestReq          ...    Collect Latency: { avg: [%12.2f] us, max: [%12.2f] us, total: [%15.2f] us }\n"
            "==>  TestReq          ...     Report Latency: { avg: [%12.2f] us, max: [%12.2f] us, total: [%15.2f] us }\n"
            "==>  TestReq    >>> Total DoorToDoor Latency: { avg: [%12.2f] us, max: [%12.2f] us, total: [%15.2f] us, min: [%.2f] us }\n"
            "#===============================================================================\n\n",
            TesterUtil_FormatStamp(stamp, &end), s.count, runTime, speed, s.count, s.count,
            s.internalSum / n, s.internalMax, s.internalSum, s.collectSum / n, s.collectMax, s.collectSum,
            s.reportSum / n, s.reportMax, s.reportSum, s.d2dSum / n, s.d2dMax, s.d2dSum, s.d2dMin);
    fflush(pOut);
}

// Sends one item; 0 to go on, -1 when the test ends.
int32_t sendItem(SSessionInfo &session, PevTesterMsgItem &item, int32_t &seq, TestReqStats &stats) {
    int32_t ret = 0;
    // The message type decides how the item's body is read. Orders, cancels, batches and fund
    // transfers take a sequence number and leave their result in ret for the common test at the
    // end; the other types return from their own case and do not touch seq.
    switch (item.msgType) {
    case PEV_MSGTYPE_ORD_NEW_ORDER: {
        auto *pReq = reinterpret_cast<PevOrdReq *>(item.body);
        // Written into the item itself, so a later round reuses the record with a fresh number.
        // The number is used up even if the request is then refused.
        pReq->clSeqNo = ++seq;
        ret = PevApi_SendOrderReq(&session, pReq);
        break;
    }
    case PEV_MSGTYPE_ORD_CANCEL_REQUEST: {
        auto *pReq = reinterpret_cast<PevOrdCancelReq *>(item.body);
        pReq->clSeqNo = ++seq;
        // The offset is read from param and not from the body, because the line below overwrites
        // the body's field with an absolute number. In the next round the offset would be lost.
        // With param -1, a cancel numbered 8 refers to 7 and, when it is sent again as 12, to 11.
        if (item.param < 0) {
            // Relative to this request: -1 cancels the one sent just before it.
            pReq->origClSeqNo = pReq->clSeqNo + item.param;
        }
        ret = PevApi_SendOrderCancelReq(&session, pReq);
        break;
    }
    case PEV_MSGTYPE_ORD_BATCH_ORDERS: {
        auto *pHead = reinterpret_cast<PevBatchOrdersHead *>(item.body);
        // The orders lie directly behind the head in the same buffer, itemCount of them.
        auto *pOrders = reinterpret_cast<PevOrdReq *>(item.body + sizeof(PevBatchOrdersHead));
        // Each order in the batch takes a number of its own: after 10, a batch of three carries
        // 11, 12 and 13.
        for (int32_t i = 0; i < pHead->itemCount; ++i) {
            pOrders[i].clSeqNo = ++seq;
        }
        ret = PevApi_SendBatchOrdersReq2(&session, pOrders, pHead->itemCount);
        break;
    }
    case PEV_MSGTYPE_NONTRD_FUND_TRSF: {
        auto *pReq = reinterpret_cast<PevFundTrsfReq *>(item.body);
        pReq->clSeqNo = ++seq;
        ret = PevApi_SendFundTransferReq(&session, pReq);
        break;
    }
    case PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD: {
        PevChangePasswordRsp rsp = {};
        // Any nonzero result ends the run here, including one that would merely be skipped for an
        // order.
        if (PevApi_SendChangePasswordReq(&session, reinterpret_cast<PevChangePasswordReq *>(item.body), &rsp) != 0) {
            SLOG_ERROR("Send change password request failure! ");
            return -1;
        }
        return 0;
    }
    case PEV_MSGTYPE_SESS_HEARTBEAT:
        if (!PevApi_SendHeartbeat(&session)) {
            SLOG_ERROR("Send heartBeat failure! ");
            return -1;
        }
        return 0;
    case PEV_MSGTYPE_SESS_TEST_REQUEST: {
        // Read immediately before the call, since it is the starting point of the door-to-door
        // time.
        const struct timespec sendClock = TesterUtil_Now();
        PevTestRequestRsp rsp = {};
        if (!PevApi_TestOrdChannel2(&session, reinterpret_cast<PevTestRequestReq *>(item.body), &rsp)) {
            SLOG_ERROR("Send test request failure! ");
            return -1;
        }
        // Has to follow the answer directly: the session's last receive time is overwritten by the
        // next message that arrives.
        countTestReq(stats, sendClock, session, rsp);
        return 0;
    }
    case PEV_TESTER_MSGTYPE_SLEEP:
        // For this directive param is a time in milliseconds, while for a cancel it is an offset.
        TesterStop_SleepMs(item.param);
        return 0;
    case PEV_TESTER_MSGTYPE_PRINT:
        fprintf(stdout, "==> %s\n", item.body);
        return 0;
    default:
        SLOG_ERROR("消息代码只能是委托申报或撤单请求消息! msgId[%d]", item.msgType);
        return -1;
    }
    // A request the library refused as invalid is skipped; the run goes on with the next.
    return ret >= 0 || ret == -22 ? 0 : -1;
}

// Logs on, waits for the common start, then walks through the items round after round until the
// count is used up, an item fails or a stop is requested. The items are changed while sending,
// hence the non-const pointer.
int32_t _PevOrdTester_DoTest(const OrdOptions &opts, PevTesterMsgItem *pItems, int32_t itemCount) {
    SRandom_InitSeed();
    // With three items, -n 5 sends 1, 2, 3, 1, 2; without -n each is sent once.
    int64_t remaining = opts.msgCount > 0 ? opts.msgCount : itemCount;

    SSessionInfo session = {};
    int32_t seq = 0;
    const int32_t logonRet = PevTester_LogonOrdChannel(&session, opts.shared.businessType, &seq);
    if (logonRet != 0) {
        return logonRet;
    }
    // Counting goes on from this value, so -s 100 gives the first request 101.
    if (opts.startSeqNum > 0) {
        seq = opts.startSeqNum;
    }
    // Log-on is finished by now, and the process counts itself ready before waiting, as it is one
    // of those waited for.
    SStartFlag_IncReadyCnt();
    SStartFlag_WaitAllReady(0);
    TesterUtil_DelayStart(opts.delayStartUs);

    TestReqStats stats;
    // Taken after the wait and the delay, so that neither enters the run time.
    const struct timespec start = TesterUtil_Now();
    int32_t result = 0;
    // A stop request ends the run after the item in hand, as the count's end does.
    while (remaining > 0 && result == 0 && !TesterStop_IsRequested()) {
        // The remaining count is tested per item too, so the last round may end in the middle of
        // the list.
        for (int32_t i = 0; i < itemCount && remaining > 0 && !TesterStop_IsRequested(); ++i) {
            if (sendItem(session, pItems[i], seq, stats) != 0) {
                result = -1;
                break;
            }
            TesterUtil_SleepUs(opts.intervalUs);
            // Directives such as sleep and print use up the count like requests do; a failed item
            // leaves the loop before reaching this line.
            --remaining;
        }
        if (result == 0) {
            // Follows every round that did not fail, the last one included, so it is part of the
            // run time measured below.
            TesterUtil_SleepUs(opts.shared.batchIntervalUs);
        }
    }
    // A run that broke off prints no summary.
    if (result == 0) {
        const struct timespec end = TesterUtil_Now();
        if (stats.count > 0 && opts.pOutput) {
            printTestReqSummary(opts.pOutput, stats, start, end);
        }
    }
    // Reached on success and failure alike, because the session has been open since log-on.
    PevApi_Logout(&session, 1);
    return result;
}

// Stores this sub-command's options through the lambda; shared ones are kept in opts.shared by the
// common parser.
int32_t _PevOrdTester_ParseOptions(int32_t argc, char **argv, OrdOptions &opts) {
    // Has to be set before parsing, as the message would be needed during it.
    opts.shared.pDriverIdErrMsg = "ERROR: Empty driver id params!\n\n";
    return PevTester_ParseOptions(argc, argv, _short_options, _long_options, opts.shared, PevOrdTester_StartUsage,
            [&opts](int c, const char *pArg) -> int32_t {
        switch (c) {
        case 'd':
            return TesterUtil_ParseInt(pArg, 0, 100000000, "ERROR: Invalid interval value!\n\n", &opts.intervalUs);
        case 'D':
            // Allows up to 600 seconds in either direction; the sign selects a fixed or a random
            // delay.
            return TesterUtil_ParseInt(pArg, -600000000, 600000000, "ERROR: Invalid delay start time value!\n\n",
                    &opts.delayStartUs);
        case 'F':
        case 'm':
            return PevTester_ParseItemOption(c, pArg, opts.source);
        case 'n':
            return TesterUtil_ParseInt(pArg, 0, INT32_MAX, "ERROR: Invalid msg-count value!\n\n", &opts.msgCount);
        case 'o':
            return TesterUtil_ReplaceOutput(&opts.pOutput, pArg);
        case 's':
            // -1 is let in as another way to say that the number from log-on is to be kept.
            return TesterUtil_ParseInt(pArg, -1, INT32_MAX, "ERROR: Invalid start-seqnum value!\n\n",
                    &opts.startSeqNum);
        case 0:
            return 0;
        default:
            return 1;
        }
    });
}

}  // namespace

// The report list is printed in two parts, and these two calls have to stay next to each other.
void PevOrdTester_StartUsage(void) {
    SubCmd_Usage(__startUsages);
    SubCmd_Usage(__PevOrdTester_examplesUsages);
    SubCmd_Usage(__samples);
    SubCmd_Usage(__PevOrdTester_ordMsgIdUsages);
    SubCmd_Usage(__PevOrdTester_rptMsgIdUsages);
    SubCmd_Usage(__rptMsgIdMoreUsages);
    SubCmd_Usage(__PevOrdTester_ordTypesUsages);
}

// Runs parsing, loading, start flag and test in turn, each only if the step before returned 0, and
// passes on the first failure. The items are loaded before log-on, so a faulty file or message
// never opens a session.
int32_t PevOrdTester_Start(int32_t argc, char **argv) {
    OrdOptions opts;
    int32_t ret = _PevOrdTester_ParseOptions(argc, argv, opts);
    PevTesterMsgItem *pItems = nullptr;
    int32_t itemCount = 0;
    if (ret == 0) {
        ret = PevTester_LoadMsgItems(opts.source, kPevOrdTesterParseNames, &pItems, &itemCount);
    }
    if (ret == 0) {
        ret = TesterStop_InitStartFlag();
    }
    if (ret == 0) {
        ret = _PevOrdTester_DoTest(opts, pItems, itemCount);
    }
    // Done on every path, since loading can fail after the memory was allocated; free accepts the
    // null pointer left when nothing was loaded. The block comes from calloc, so delete would be
    // wrong.
    free(pItems);
    TesterUtil_CloseOutput(opts.pOutput);
    return ret;
}

// Common log-on of the ord and cancel sub-commands: logger first, so that later failures can be
// logged, then CPU set, configuration and channel. On success the caller owns the open session and
// has to log it out. A failed logger start returns its own code, the later failures return -1.
int32_t PevTester_LogonOrdChannel(SSessionInfo *pOutSession, int32_t businessType, int32_t *pOutLastSeq) {
    const int32_t startRet = TesterHome_StartLogger(_TESTER_CFG_FILENAME, _TESTER_LOG_SECTION, PevApi_InitLogger);
    if (startRet != 0) {
        return startRet;
    }
    TesterUtil_BindCpuSet(_TESTER_CFG_FILENAME, "cpuset.order");

    // Needed only during this call; the unique_ptr frees it on each of the returns below.
    auto pCfg = std::make_unique<PevApiClientCfg>();
    PevApiClientCfg &cfg = *pCfg;
    if (!PevApi_ParseAllConfig(_TESTER_CFG_FILENAME, &cfg)) {
        SLOG_ERROR("Parse config file failure! cfgFile[%s]", _TESTER_CFG_FILENAME);
        return -1;
    }
    // Replaces the configured type before the channel is opened with this configuration; a
    // negative argument keeps the configured one.
    if (businessType >= 0) {
        cfg.ordChannelCfg.businessType = static_cast<uint8_t>(businessType);
    }
    // Received in a local first, so the caller's variable remains untouched when log-on fails.
    // Callers raise the number before use: after 41 the first request is 42.
    int32_t lastOutMsgSeq = 0;
    if (!PevApi_InitOrdChannel2(pOutSession, &cfg.ordChannelCfg, &lastOutMsgSeq)) {
        // Logging may change errno, and the value is needed twice more, for the message and for
        // the advice.
        const int err = errno;
        SLOG_ERROR("登录委托申报服务失败! error[%d - %s]", err, strerror(err));
        TesterLogon_Advise({_TESTER_CFG_FILENAME, PEV_API_CFG_DEFAULT_SECTION, PEV_API_CFG_DEFAULT_ORD_ADDR_KEY,
                &cfg.ordChannelCfg}, err);
        return -1;
    }
    *pOutLastSeq = lastOutMsgSeq;
    return 0;
}

// Handles the two options that name what is to be sent: 0 when stored, -22 after a printed error,
// and TESTER_OPTION_NOT_MINE for any other letter so the caller can look further.
int32_t PevTester_ParseItemOption(int c, const char *pArg, PevTesterItemSource &source) {
    switch (c) {
    case 'F':
        // A longer path is refused: cut short it would name another file.
        if (TesterUtil_ResolvePath(source.filePath, sizeof(source.filePath), pArg) != 0 || !source.filePath[0]
                || access(source.filePath, F_OK) != 0) {
            fprintf(stderr, "ERROR: Invalid file path! [%s]\n\n", pArg);
            return -22;
        }
        return 0;
    case 'm':
        // The text is only stored at this point. PevTester_LoadMsgItems parses it once all options
        // are read, and reports a malformed message there.
        snprintf(source.msgText, sizeof(source.msgText), "%s", pArg);
        source.hasMsg = true;
        return 0;
    default:
        return TESTER_OPTION_NOT_MINE;
    }
}

// Turns the stored file path or message into an item array. The caller has to free the array even
// after a failure, because the block allocated for a single message is left in ppOutItems when its
// parsing fails.
int32_t PevTester_LoadMsgItems(PevTesterItemSource &source, const PevTesterParseNames &names,
        PevTesterMsgItem **ppOutItems, int32_t *pOutCount) {
    *ppOutItems = nullptr;
    *pOutCount = 0;
    // Tested first, so a file takes precedence over a message given as well.
    if (source.filePath[0]) {
        if (_PevOrdTester_ParseDataFile(source.filePath, ppOutItems, pOutCount, names) != 0) {
            fprintf(stderr, "ERROR: Parse data file failure! filePath[%s]\n\n", source.filePath);
            return -22;
        }
        return 0;
    }
    if (source.hasMsg) {
        *ppOutItems = static_cast<PevTesterMsgItem *>(calloc(1, sizeof(PevTesterMsgItem)));
        char *pCursor = nullptr;
        // The allocation is checked before the parser writes to it. calloc zeroes the item, so
        // fields the parser leaves alone are 0.
        if (!*ppOutItems || _PevOrdTester_ParseMsgData(source.msgText, &pCursor, *ppOutItems, 0, names) < 0) {
            fprintf(stderr, "ERROR: Invalid msg params!\n\n");
            return -22;
        }
        *pOutCount = 1;
        return 0;
    }
    // Neither option was given; the wording matches the cancel sub-command's message for the same
    // case.
    fprintf(stderr, "ERROR: Invalid msg params! msgId: [%d], msg: [%s]\n\n", 0, "NULL");
    return -22;
}
