// The cancel sub-command: one cancel request sent a given number of times, its sequence number
// and, on request, the sequence number or order id it cancels stepping by one.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "pev_ord_cancel_tester"

#include <getopt.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "common/tester_stop.hpp"
#include "common/tester_util.hpp"
#include "concurrent/nuv_concurrent_start_flag.h"
#include "log/nuv_log.h"
#include "pev_api/pev_api_config.h"
#include "pev_api/pev_api_init.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_order.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_tester/pev_tester.hpp"
#include "pev_tester/pev_tester_internal.hpp"
#include "util/nuv_random.h"
#include "util/nuv_sub_cmd.h"

namespace {

// Ended by nullptr, which is how SubCmd_Usage finds the end of the list.
const char *__startUsages[] = {
    "Usage: @{SYSTEM_NAME} cancel [options]\n",
    "\n",
    "Options:\n",
    "    -B, --business-type=TYPE      specify business type (0:default, 1:stock, 2:option, 4:credit)\n",
    "    -c, --concurrent=NUM          specify client instance number (by clSeqNo sharding)\n",
    "    -C, --concurrent-envid=NUM    specify client instance number (by clEnvId)\n",
    "    -s, --start-seqnum=NUM        specify starting clSeqNo\n",
    "    -S, --start-orig-seqno=NUM    specify starting origClSeqNo\n",
    "    -I, --start-orig-ordid=NUM    specify starting origClOrdId\n",
    "    -m, --msg=MSG                 specify MSG send to server (JSON消息需以分号或空格结尾)\n",
    "    -n, --msg-count=NUM           count of cancels to send (default 1)\n",
    "    -d, --interval=US             interval between message (us, microsecond)\n",
    "        --batch-interval, --bi=US interval between batch (us, microsecond)\n",
    "    -D, --delay-start=US          process delay start time (us, microsecond. 小于0则在指定范围内随机)\n",
    "        --source-type=TYPE        specify source type (0:api(default); 1:client)\n",
    "        --driver-id=DRIVER_ID     specify driver id\n",
    "    -h, --help                    show usage message\n",
    "\n",
    "    -m 消息示例:\n",
    "        -m '0x02 {\"mktId\":1, \"origClSeqNo\":1, \"origClOrdId\":0};'\n",
    "\n",
    "Samples:\n",
    "    ./pev_tester cancel -m '0x02 {\"mktId\":1, \"origClSeqNo\":1, \"origClOrdId\":0, \"userInfo\":123};' -n10\n",
    "\n",
    nullptr,
};

// Only -h goes without an argument. The others accept it attached or separate, so -n10 and -n 10
// are the same.
const char _short_options[] = "B:c:C:s:S:I:m:n:d:D:h";
// Options with 0 have no short form, and --batch-interval and --bi are two names for one setting.
const struct option _long_options[] = {
    {"business-type", required_argument, nullptr, 'B'},
    {"concurrent", required_argument, nullptr, 'c'},
    {"concurrent-envid", required_argument, nullptr, 'C'},
    {"start-seqnum", required_argument, nullptr, 's'},
    {"start-orig-seqno", required_argument, nullptr, 'S'},
    {"start-orig-ordid", required_argument, nullptr, 'I'},
    {"msg", required_argument, nullptr, 'm'},
    {"msg-count", required_argument, nullptr, 'n'},
    {"interval", required_argument, nullptr, 'd'},
    {"delay-start", required_argument, nullptr, 'D'},
    {"batch-interval", required_argument, nullptr, 0},
    {"bi", required_argument, nullptr, 0},
    {"driver-id", required_argument, nullptr, 0},
    {"source-type", required_argument, nullptr, 0},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// Result of parsing and, at the same time, working storage: DoTest changes req in place before
// each send, which is why it takes the options by non-const reference.
struct CancelOptions {
    PevTesterSharedOptions shared;
    // 0 keeps the number reported at log-on. Otherwise counting starts after this value: -s 100
    // sends 101 first.
    int32_t startSeqNum = 0;
    int32_t startOrigSeqNo = -1;        // -1: the body's origClSeqNo is kept
    int64_t startOrigOrdId = -1;        // -1: the body's origClOrdId is kept
    int32_t msgCount = 1;
    int32_t intervalUs = 0;
    int32_t delayStartUs = 0;
    int32_t msgId = 0;
    // Set only once a message was parsed completely, so PevCancelTester_Start can tell a missing
    // -m from a given one.
    bool hasMsg = false;
    PevOrdCancelReq req = {};
};

// Decodes the body into pOutRecord and returns 0, or logs the failure and returns -22.
int32_t _PevCancelTester_ParseMsgBody(int32_t msgId, char *pBody, void *pOutRecord) {
    if (PevTester_DecodeReq(msgId, pBody, pOutRecord)) {
        return 0;
    }
    const int32_t msgSize = static_cast<int32_t>(strlen(pBody));
    // The body of an id that counts as secret stays out of the log; its id and length are enough
    // to find the faulty input.
    if (PevTester_IsSecretMsgId(msgId)) {
        SLOG_ERROR("解析待发送的输入消息失败! msgId: %d, msgSize: %d", msgId, msgSize);
    } else {
        SLOG_ERROR("解析待发送的输入消息失败! msgId: %d, msgSize: %d, MSG: (%s)", msgId, msgSize, pBody);
    }
    return -22;
}

// Works on a copy, since PevTester_SplitMsgId needs a writable buffer. snprintf cuts the text at
// TESTER_MAX_MSG_LEN characters and always terminates it.
int32_t _PevCancelTester_ParseMsgData(const char *pMsg, CancelOptions &opts) {
    char text[TESTER_MAX_MSG_LEN + 1];
    snprintf(text, sizeof(text), "%s", pMsg);
    char *pBody = nullptr;
    // Only a cancel is sent; the body of any other id is still checked here, the id after the log-on.
    char body[PEV_TESTER_MSG_BODY_SIZE];
    // The order of the two tests matters: the body may be decoded only after the split has
    // supplied its id and its start.
    if (PevTester_SplitMsgId(text, &opts.msgId, &pBody, "Invalid msgId! MsgId: %s") != 0
            || _PevCancelTester_ParseMsgBody(opts.msgId, pBody, body) != 0) {
        fprintf(stderr, "ERROR: Invalid msg params!\n\n");
        return -22;
    }
    // Copies as many bytes as a cancel request has, whatever the id was. DoTest checks msgId
    // before it reads req, so bytes of another layout are not sent. memcpy also avoids reading a
    // char array through a struct pointer.
    memcpy(&opts.req, body, sizeof(opts.req));
    opts.hasMsg = true;
    return 0;
}

int32_t _PevCancelTester_ParseOptions(int32_t argc, char **argv, CancelOptions &opts) {
    return PevTester_ParseOptions(argc, argv, _short_options, _long_options, opts.shared, PevCancelTester_StartUsage,
            [&opts](int c, const char *pArg) -> int32_t {
        switch (c) {
        case 's':
            return TesterUtil_ParseInt(pArg, 0, INT32_MAX, "ERROR: Invalid start-seqnum value!\n\n",
                    &opts.startSeqNum);
        case 'S':
            return TesterUtil_ParseInt(pArg, 0, INT32_MAX, "ERROR: Invalid start-orig-seqno value!\n\n",
                    &opts.startOrigSeqNo);
        case 'I':
            return TesterUtil_ParseInt64(pArg, 0, INT64_MAX, "ERROR: Invalid start-orig-ordid value!\n\n",
                    &opts.startOrigOrdId);
        case 'm':
            return _PevCancelTester_ParseMsgData(pArg, opts);
        case 'n':
            return TesterUtil_ParseInt(pArg, 1, INT32_MAX, "ERROR: Invalid msg-count value!\n\n", &opts.msgCount);
        case 'd':
            return TesterUtil_ParseInt(pArg, 0, 100000000, "ERROR: Invalid interval value!\n\n", &opts.intervalUs);
        case 'D':
            return TesterUtil_ParseInt(pArg, -100000000, 100000000, "ERROR: Invalid delay start time value!\n\n",
                    &opts.delayStartUs);
        // Long-only options such as --bi end up in opts.shared, so nothing is left to store here.
        case 0:
            return 0;
        default:
            return 1;
        }
    });
}

// Logs on, settles the three counters, waits for the common start and sends the same record again
// and again with new numbers.
int32_t _PevCancelTester_DoTest(CancelOptions &opts) {
    // Tested before log-on, so a wrong message id fails without opening a session.
    if (opts.msgId != PEV_MSGTYPE_ORD_CANCEL_REQUEST) {
        SLOG_ERROR("消息代码只能是撤单请求消息!");
        return -1;
    }
    SSessionInfo session = {};
    int32_t seq = 0;
    const int32_t logonRet = PevTester_LogonOrdChannel(&session, opts.shared.businessType, &seq);
    if (logonRet != 0) {
        return logonRet;
    }
    // The number from log-on stays in force unless -s gave a positive one.
    if (opts.startSeqNum > 0) {
        seq = opts.startSeqNum;
    }
    // A counter of 0 leaves the body's value alone; -S 0 and -I 0 put 0 into the body once.
    int32_t origSeqNo = 0;
    // The value goes into the body at once and also starts the counter. -S 500 -n 3 cancels 500,
    // 501 and 502; without -S the number from the message is repeated in every cancel.
    if (opts.startOrigSeqNo >= 0) {
        origSeqNo = opts.startOrigSeqNo;
        opts.req.origClSeqNo = origSeqNo;
    }
    int64_t origOrdId = 0;
    if (opts.startOrigOrdId >= 0) {
        origOrdId = opts.startOrigOrdId;
        opts.req.origClOrdId = origOrdId;
    }
    // The process reports itself ready before it waits, and does so after log-on, so that the time
    // taken by logging on does not shift the common start.
    SStartFlag_IncReadyCnt();
    SStartFlag_WaitAllReady(0);
    TesterUtil_DelayStart(opts.delayStartUs);

    // A stop request is noticed between two cancels; one already being sent is completed.
    for (int32_t i = 0; i < opts.msgCount && !TesterStop_IsRequested(); ++i) {
        opts.req.clSeqNo = ++seq;
        // Taken first and raised afterwards, so the first cancel carries the start value itself,
        // unlike clSeqNo above, which is raised before use.
        if (origSeqNo != 0) {
            opts.req.origClSeqNo = origSeqNo++;
        }
        if (origOrdId != 0) {
            opts.req.origClOrdId = origOrdId++;
        }
        const int32_t ret = PevApi_SendOrderCancelReq(&session, &opts.req);
        // -22 marks an invalid request: the loop goes on with the next, and the sequence number
        // stays used. Other negative results end the run after a log-out.
        if (ret < 0 && ret != -22) {
            PevApi_Logout(&session, 1);
            return -1;
        }
        // Both pauses follow each cancel, as a batch is a single message here: -d 100 --bi 400
        // waits 500 microseconds.
        TesterUtil_SleepUs(opts.intervalUs);
        TesterUtil_SleepUs(opts.shared.batchIntervalUs);
    }
    PevApi_Logout(&session, 1);
    return 0;
}

}  // namespace

void PevCancelTester_StartUsage(void) {
    SubCmd_Usage(__startUsages);
}

// Checks everything that can be checked locally before touching shared state or the network. A
// nonzero parse result, whatever its value, is returned as -22.
int32_t PevCancelTester_Start(int32_t argc, char **argv) {
    CancelOptions opts;
    if (_PevCancelTester_ParseOptions(argc, argv, opts) != 0) {
        return -22;
    }
    if (!opts.hasMsg) {
        fprintf(stderr, "ERROR: Invalid msg params! msgId: [%d], msg: [%s]\n\n", 0, "NULL");
        return -22;
    }
    // The start flag has to be set up before DoTest counts itself ready on it.
    const int32_t flagRet = TesterStop_InitStartFlag();
    if (flagRet != 0) {
        return flagRet;
    }
    // Comes ahead of the delayed start in DoTest, where a negative -D asks for a random delay.
    SRandom_InitSeed();
    return _PevCancelTester_DoTest(opts);
}
