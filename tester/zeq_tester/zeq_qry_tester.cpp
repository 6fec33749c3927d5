// The query sub-command: one market-data query from the command line, sent -n times over the
// query channel, each answer (and each item of a list query) written as one JSON line.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "zeq_qry_tester"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "codec/zeq_json_parser.h"
#include "common/tester_home.hpp"
#include "common/tester_logon.hpp"
#include "common/tester_stop.hpp"
#include "common/tester_util.hpp"
#include "log/nuv_log.h"
#include "util/nuv_errno.h"
#include "util/nuv_sub_cmd.h"
#include "util/string_convert.h"
#include "zeq_api/zeq_api_change_password.h"
#include "zeq_api/zeq_api_init.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_query.h"
#include "zeq_api/zeq_api_session_ctrl.h"
#include "zeq_tester/zeq_tester.hpp"

namespace {

const char *__startUsages[] = {
    "Usage: @{SYSTEM_NAME} qry [options]\n",
    "    -c, --concurrent=NUM        specify client instance number\n",
    "    -m, --msg=MSG               specify MSG ('msgId msgBody') send to server\n",
    "    -n, --msg-count=NUM         max message count recv from server\n",
    "    -o, --output[=FILE]         output response msg to FILE or stdout\n",
    "    -N, --no-stat               don't output statistics information\n",
    "    -d, --interval=MS           interval between message (ms, millisecond)\n",
    "        --source-type=TYPE      specify source type (0:api(default); 1:client)\n",
    "        --driver-id=DRIVER_ID   specify driver id\n",
    "    -h, --help                  show usage message\n",
    "\n",
    "Samples:\n",
    "    ./zeq_tester qry -m'60 {\"username\":\"USERNAME\", \"oldPassword\":\"OLD_PASSWORD\", "
            "\"newPassword\":\"NEW_PASSWORD\", \"userInfo\":0} '  (ChangePassword)\n",
    "    ./zeq_tester qry -m'80 {\"exchId\":1, \"mdProductType\":1, \"instrId\":600000};' (Query L1 snapshot)\n",
    "    ./zeq_tester qry -m'81 {\"exchId\":2, \"mdProductType\":1, \"instrId\":300001};' (Query security status)\n",
    "    ./zeq_tester qry -m'82 {\"exchId\":1, \"mdProductType\":1};' (Query trading session status)\n",
    "    ./zeq_tester qry -m'86 {\"exchId\":0, \"mdProductType\":0, \"pevSecurityType\":0, "
            "\"securityCodeList\":[{\"instrId\":600000}]};' (Query snapshot list)\n",
    "    ./zeq_tester qry -m'88 {\"securityId\":\"\", \"exchId\":0, \"pevSecurityType\":0};' "
            "(Query stock static info)\n",
    "    ./zeq_tester qry -m'89 {\"exchId\":0, \"pevSecurityType\":0, \"securityCodeList\":[{\"instrId\":600000}]};' "
            "(Query stock static list)\n",
    "\n",
    "Msg Types:\n",
    "    - 0x3C/60 修改登录密码 \n",
    "    - 0x50/80 查询证券行情 \n",
    "    - 0x51/81 查询(深圳)证券状态 \n",
    "    - 0x52/82 查询(上证)市场状态 \n",
    "    - 0x56/86 批量查询行情快照列表\n",
    "    - 0x58/88 查询证券(股票/债券/基金)静态信息\n",
    "    - 0x59/89 批量查询证券(股票/债券/基金)静态信息列表\n",
    "\n",
    nullptr,
};

// The two colons after o make its value optional, and getopt then takes it only when attached:
// -oout.json names a file, while in "-o out.json" the option has no value.
const char _short_options[] = "c:m:n:o::Nd:h";
// Entries whose last field is 0 have no short letter; getopt_long returns 0 for them, which lands
// in case 0 of the option handler.
const struct option _long_options[] = {
    {"concurrent", required_argument, nullptr, 'c'},
    {"msg", required_argument, nullptr, 'm'},
    {"msg-count", required_argument, nullptr, 'n'},
    {"output", optional_argument, nullptr, 'o'},
    {"no-stat", no_argument, nullptr, 'N'},
    {"interval", required_argument, nullptr, 'd'},
    {"help", no_argument, nullptr, 'h'},
    {"source-type", required_argument, nullptr, 0},
    {"driver-id", required_argument, nullptr, 0},
    {nullptr, 0, nullptr, 0},
};

// msgText has one byte more than this for the terminator, 131072 in all, the same size as
// kTextBufSize.
constexpr int32_t kMaxMsgLen = 131071;
constexpr int32_t kReqBufSize = 163096;
constexpr int32_t kRspBufSize = 135896;
constexpr int32_t kTextBufSize = 131072;
constexpr int32_t kCodeListBufSize = 262144;
// Serves as the answer size for the upgrade query and as the number of bytes cleared for a list
// query's empty reply, so it must stay within kRspBufSize.
constexpr int32_t kUpgradeInfoSize = 4824;

// One run's buffers; large, so they live on the heap.
struct QryRun {
    char msgText[kMaxMsgLen + 1] = "";
    SMsgHead head = {};
    // The full-width id that the dispatch and the answer line use; head.msgId holds the same value
    // as one byte. It is set only once the message has been decoded.
    int32_t msgId = 0;
    // Set as the last step of a successful -m, so it tells a run without -m from one that has a
    // request ready in reqBuf.
    bool hasMsg = false;
    int32_t runCount = 1;
    int32_t intervalMs = 0;
    FILE *pOutput = nullptr;
    // Holds the decoded request structure, not text. It is filled once while the options are
    // parsed and read again by each round of the run.
    char reqBuf[kReqBufSize] = {};
    char rspBuf[kRspBufSize] = {};
    char textBuf[kTextBufSize] = {};
    char codeList[kCodeListBufSize] = {};
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The change-password request carries passwords: its text never reaches a log line.
bool isSecretMsgId(int32_t msgId) {
    return msgId == ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD;
}

// Splits "msgId msgBody" at the first space or tab and decodes the JSON body into reqBuf. For '80
// {"exchId":1}' the separator is at index 2, msgId becomes 80, and the 12 characters from the
// brace on become the body. The separator is cut to a terminator for the parse and put back on the
// paths after it, so msgText stays whole. Returns 0, or -22 for input it refuses.
int32_t _ZeqQryTester_ParseMsgData(QryRun &run, const char *pArg) {
    snprintf(run.msgText, sizeof(run.msgText), "%s", pArg ? pArg : "");
    char *pSep = strpbrk(run.msgText, " \t");
    if (!pSep) {
        SLOG_ERROR("Invalid msg format (usage: 'msgId msgBody')!");
        fprintf(stderr, "ERROR: Invalid msg params!\n\n");
        return -22;
    }
    *pSep = '\0';
    int32_t msgId = 0;
    // The id must be a whole number of at least 1. The separator is still a terminator here, so
    // the log line shows the id alone and not the body.
    if (SStr_Strtoi(run.msgText, &msgId) != 0 || msgId < 1) {
        SLOG_ERROR("Invalid msgId! MsgId: %s", run.msgText);
        fprintf(stderr, "ERROR: Invalid msg params!\n\n");
        *pSep = ' ';
        return -22;
    }
    char *pBody = pSep + 1;
    // Further blanks between id and body are skipped, so msgSize counts from the first character
    // of the body itself.
    while (isBlank(*pBody)) {
        ++pBody;
    }
    run.head = {};
    // The cast keeps the low byte only: 336 would become 80 and pass for a snapshot query. The
    // msgId > 0xFF test below therefore comes before the decoder is called.
    run.head.msgId = static_cast<uint8_t>(msgId);
    run.head.msgSize = static_cast<int32_t>(strlen(pBody));
    // The decoder receives the head by pointer and may change msgSize, so the text length is kept
    // for the error lines.
    const int32_t bodyLen = run.head.msgSize;
    // A second -m reuses this buffer; clearing it keeps values of the earlier request out of
    // fields that the new body does not set.
    memset(run.reqBuf, 0, sizeof(run.reqBuf));
    if (msgId > 0xFF || !ZeqJsonParser_DecodeReq2(&run.head, pBody, run.reqBuf, kReqBufSize)) {
        if (isSecretMsgId(msgId)) {
            SLOG_ERROR("解析待发送的输入消息失败! msgId: %d, msgSize: %d", msgId, bodyLen);
        } else {
            SLOG_ERROR("解析待发送的输入消息失败! msgId: %d, msgSize: %d, MSG: (%s)", msgId, bodyLen, pBody);
        }
        fprintf(stderr, "ERROR: Invalid msg params!\n\n");
        *pSep = ' ';
        return -22;
    }
    *pSep = ' ';
    run.msgId = msgId;
    run.hasMsg = true;
    return 0;
}

int32_t _ZeqQryTester_ParseOptions(int32_t argc, char **argv, QryRun &run) {
    // The value of -c is checked for being a number of at least 1 and then dropped: the run uses
    // one query channel.
    int32_t concurrent = 0;
    return ZeqTester_ParseOptions(argc, argv, _short_options, _long_options, ZeqQryTester_StartUsage,
            [&](int c, const char *pArg) -> int32_t {
        switch (c) {
        // --source-type and --driver-id end here; they are accepted, and their values are not
        // used.
        case 0:
            return 0;
        case 'c':
            return TesterUtil_ParseInt(pArg, 1, INT32_MAX, "ERROR: Invalid concurrent value!\n\n", &concurrent);
        case 'm':
            return _ZeqQryTester_ParseMsgData(run, pArg);
        case 'n':
            return TesterUtil_ParseInt(pArg, 1, INT32_MAX, "ERROR: Invalid msg-count value!\n\n", &run.runCount);
        case 'o':
            // The output is opened during parsing, so it may be open even when a later option is
            // refused. ZeqQryTester_Start closes it after either outcome.
            return TesterUtil_ReplaceOutput(&run.pOutput, pArg);
        case 'N':
            return 0;
        case 'd':
            return TesterUtil_ParseInt(pArg, 0, 1000000, "ERROR: Invalid interval value!\n\n", &run.intervalMs);
        default:
            return 1;
        }
    });
}

// Called for the items of a snapshot list query while that query is still running, so the item
// lines come before the answer line. pParams is the output stream; without one nothing is written,
// yet the stop check below still runs.
int32_t _ZeqQryTester_OnSnapshotListItem(SSessionInfo *, SMsgHead *pHead, void *pItem, ZeqQryCursor *pCursor,
        void *pParams) {
    FILE *pOutput = static_cast<FILE *>(pParams);
    if (pOutput) {
        char text[1024] = "";
        ZeqJsonParser_EncodeSnapshotListItem(static_cast<const ZeqL1Snapshot *>(pItem), text, sizeof(text));
        fprintf(pOutput, "{\"msgType\":0x%02X, \"itemSeqNo\":%d, \"isEnd\":%d, \"item\":%s}\n", pHead->msgId,
                pCursor->seqNo, pCursor->isEnd, text);
    }
    // The return value carries a stop request back into the query, so a long list can end between
    // two items instead of at its last page.
    return TesterStop_QueryItemResult();
}

// The same scheme for static information, shared by the single and the list query, with a larger
// text buffer for its longer items.
int32_t _ZeqQryTester_OnStockStaticItem(SSessionInfo *, SMsgHead *pHead, void *pItem, ZeqQryCursor *pCursor,
        void *pParams) {
    FILE *pOutput = static_cast<FILE *>(pParams);
    if (pOutput) {
        char text[2048] = "";
        ZeqJsonParser_EncodeStockStaticItem(static_cast<const ZeqStockStaticInfo *>(pItem), text, sizeof(text));
        fprintf(pOutput, "{\"msgType\":0x%02X, \"itemSeqNo\":%d, \"isEnd\":%d, \"item\":%s}\n", pHead->msgId,
                pCursor->seqNo, pCursor->isEnd, text);
    }
    return TesterStop_QueryItemResult();
}

// The list request's codes as the text the list queries read: six digits and a comma each.
template <class Req>
const char *buildCodeList(QryRun &run, const Req &req) {
    memset(run.codeList, 0, sizeof(run.codeList));
    // The count comes from the user's JSON, so a negative one becomes 0 and one above
    // ZEQ_QRY_MAX_PAGE_ITEMS is cut to it before it bounds the loop.
    const int32_t count = req.securityCodeCnt < 0 ? 0
            : req.securityCodeCnt > ZEQ_QRY_MAX_PAGE_ITEMS ? ZEQ_QRY_MAX_PAGE_ITEMS : req.securityCodeCnt;
    size_t len = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Codes are padded with zeros, so instrId 1 becomes "000001,". For 600000 and 1 the text
        // is "600000,000001," and len ends at 14; the last comma stays.
        len += static_cast<size_t>(snprintf(run.codeList + len, sizeof(run.codeList) - len, "%06d,",
                req.securityCodeList[i].instrId));
    }
    // The text lives in run.codeList, so the pointer holds good until the next call rebuilds it.
    return run.codeList;
}

// The answer in rspBuf; 0 or above done, -2 rejected or no data, a positive code a refused
// password change, -1 an id outside the dispatch, else the query's failure.
int32_t _ZeqQryTester_ExecuteQueryMsg(SSessionInfo *pChannel, QryRun &run) {
    FILE *pOut = run.pOutput;
    int32_t ret = 0;
    // Queries with a single answer set head.msgSize and return from their case. The list queries
    // break out to the shared tail, since their items have already been written by the callbacks.
    switch (run.msgId) {
    case ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD:
        ret = ZeqApi_SendChangePasswordReq(pChannel, reinterpret_cast<const ZeqChangePasswordReq *>(run.reqBuf),
                reinterpret_cast<ZeqChangePasswordRsp *>(run.rspBuf));
        // After parsing, head.msgSize still holds the length of the request text. The encoder gets
        // this head together with rspBuf, so each single-answer case replaces it with the size of
        // its own answer structure.
        run.head.msgSize = static_cast<int32_t>(sizeof(ZeqChangePasswordRsp));
        return ret;
    case ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT:
    // Both queries take the same request structure, so they share the cast and differ in the call
    // and in the answer type.
    case ZEQ_MSGTYPE_QRY_SECURITY_STATUS: {
        const auto *pReq = reinterpret_cast<const ZeqQryMktDataSnapshotReq *>(run.reqBuf);
        if (run.msgId == ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT) {
            ret = ZeqApi_QueryMktDataSnapshot(pChannel, pReq->exchId, pReq->mdProductType, pReq->instrId,
                    reinterpret_cast<ZeqMktDataSnapshot *>(run.rspBuf));
            run.head.msgSize = static_cast<int32_t>(sizeof(ZeqMktDataSnapshot));
        } else {
            ret = ZeqApi_QuerySecurityStatus(pChannel, pReq->exchId, pReq->mdProductType, pReq->instrId,
                    reinterpret_cast<ZeqSecurityStatus *>(run.rspBuf));
            run.head.msgSize = static_cast<int32_t>(sizeof(ZeqSecurityStatus));
        }
        return ret;
    }
    case ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS: {
        const auto *pReq = reinterpret_cast<const ZeqQryTrdSessionStatusReq *>(run.reqBuf);
        ret = ZeqApi_QueryTrdSessionStatus(pChannel, pReq->exchId, pReq->mdProductType,
                reinterpret_cast<ZeqTrdSessionStatus *>(run.rspBuf));
        run.head.msgSize = static_cast<int32_t>(sizeof(ZeqTrdSessionStatus));
        return ret;
    }
    case ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST: {
        const auto *pReq = reinterpret_cast<const ZeqQrySnapshotListReq *>(run.reqBuf);
        // The output stream travels as the callback's pParams, so a run without -o passes null and
        // the callback skips the writing.
        ret = ZeqApi_QuerySnapshotList(pChannel, buildCodeList(run, *pReq), nullptr, &pReq->qryFilter,
                _ZeqQryTester_OnSnapshotListItem, pOut);
        break;
    }
    case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO:
        ret = ZeqApi_QueryStockStaticInfo(pChannel,
                &reinterpret_cast<const ZeqQryStockStaticInfoReq *>(run.reqBuf)->qryFilter,
                _ZeqQryTester_OnStockStaticItem, pOut);
        break;
    case ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST: {
        const auto *pReq = reinterpret_cast<const ZeqQryStockStaticInfoListReq *>(run.reqBuf);
        ret = ZeqApi_QueryStockStaticInfoList(pChannel, buildCodeList(run, *pReq), nullptr, &pReq->qryFilter,
                _ZeqQryTester_OnStockStaticItem, pOut);
        break;
    }
    case ZEQ_MSGTYPE_QRY_APPL_UPGRADE_INFO:
        ret = ZeqApi_QueryApplUpgradeInfo(pChannel, reinterpret_cast<ZeqApplUpgradeInfo *>(run.rspBuf));
        run.head.msgSize = kUpgradeInfoSize;
        return ret;
    default:
        // Reached by an id that the decoder accepts but that has no case above; the -1 then ends
        // the run like a failed query.
        SLOG_ERROR("Invalid msg id! msgId[%d]", run.msgId);
        return -1;
    }
    // A list query's answer line carries the encoding of an empty reply; a server that refused
    // a list query answers 0 items and a last error, which the run counts as no data.
    memset(run.rspBuf, 0, kUpgradeInfoSize);
    // With size 0 the answer line is encoded as an empty reply, whatever size the round before
    // left in the head.
    run.head.msgSize = 0;
    return ret;
}

// The answer line; -104 when the answer cannot be encoded.
int32_t writeAnswer(SSessionInfo *pChannel, QryRun &run) {
    // Having no output is not a failure: the query was made, and the run goes on to its next
    // round.
    if (!run.pOutput) {
        return 0;
    }
    memset(run.textBuf, 0, sizeof(run.textBuf));
    // The encoder works on a copy, because msgSize is read back from it afterwards as the length
    // of the text; run.head keeps what the query set.
    SMsgHead head = run.head;
    if (!ZeqJsonParser_EncodeRsp(&head, run.rspBuf, run.textBuf, kTextBufSize, nullptr)) {
        SLOG_ERROR("编码接收到的行情消息失败! msgFlag[%hhu], msgType[%hhu], msgSize[%d]", head.msgFlag, head.msgId,
                head.msgSize);
        return -104;
    }
    // Stands in when the encoder reports no text. The quotes are part of it, so the line remains
    // valid JSON.
    const char *pData = "\"<SUMMARY MSG>\"";
    if (head.msgSize > 0) {
        // The terminator goes right behind the text, or on the last byte when the size reaches the
        // buffer: size 200 writes index 200, and size 131072 writes index 131071.
        run.textBuf[head.msgSize < kTextBufSize ? head.msgSize : kTextBufSize - 1] = '\0';
        pData = run.textBuf;
    }
    // The nanoseconds are padded to nine digits, without which the fraction would be wrong: 5000
    // ns must print as .000005000 and not as .5000.
    fprintf(run.pOutput, "{\"msgType\":0x%02X, \"cliRecvTime\":%lld.%09lld, \"msgSeq\":%llu, \"msgData\":%s}\n",
            run.msgId, static_cast<long long>(pChannel->lastRecvTime.tv_sec),
            static_cast<long long>(pChannel->lastRecvTime.tv_nsec),
            static_cast<unsigned long long>(pChannel->totalInMsgCount), pData);
    // Flushed for each answer, so a reader of the output sees it during the interval before the
    // next query.
    fflush(run.pOutput);
    return 0;
}

// Starts the logger, logs on to the query channel and repeats the one decoded request runCount
// times. An empty answer (-2) is only warned about and the rounds go on; other negative results
// end the run with -1.
int32_t _ZeqQryTester_DoTest(QryRun &run) {
    const int32_t startRet = TesterHome_StartLogger(_TESTER_CFG_FILENAME, _TESTER_LOG_SECTION, ZeqApi_InitLogger);
    if (startRet != 0) {
        return startRet;
    }
    TesterUtil_BindCpuSet(_TESTER_CFG_FILENAME, "cpuset.query");

    SSessionInfo channel = {};
    // Zeroing left the descriptors at 0, which is a valid one (standard input); -1 marks them as
    // not open before the logon is tried.
    channel.socketFd = -1;
    channel.channelInfo.socketFd = -1;
    if (!ZeqApi_InitQryChannel(&channel, _TESTER_CFG_FILENAME, _TESTER_CLIENT_SECTION, "qryServer")) {
        // Kept first, since the log call may change errno and the advice below depends on the
        // value.
        const int err = errno;
        SLOG_ERROR("登录查询服务失败! error[%d - %s]", err, NuvErrno_Strerror(err));
        TesterLogon_AdviseKey(_TESTER_CFG_FILENAME, _TESTER_CLIENT_SECTION, "qryServer", err, ZeqTester_ParseRemoteCfg);
        return -1;
    }
    // A stop request ends the run within the query in hand: a list query ends with the item in
    // hand, without asking for its next page and without its answer line; the lines written are
    // whole.
    for (int32_t i = 0; i < run.runCount && !TesterStop_IsRequested(); ++i) {
        const int32_t ret = _ZeqQryTester_ExecuteQueryMsg(&channel, run);
        // Tested before the sign of ret is looked at, so a query cut short by a stop gets no
        // answer line and is not taken for a failure. The run then logs out and returns 0.
        if (TesterStop_IsQueryEnded(ret)) {
            break;
        }
        if (ret >= 0) {
            if (writeAnswer(&channel, run) != 0) {
                return -104;
            }
            // A positive result means refusal only for a password change; for a list query it is
            // an ordinary success.
            if (ret > 0 && run.msgId == ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD) {
                // The server refused the change: its answer line is written, and the run fails.
                SLOG_ERROR("修改登录密码失败! ret[%d]", ret);
                ZeqApi_Destory(&channel);
                return -1;
            }
        } else if (ret == -2) {
            // Nothing else of the run would tell an empty answer from a code that was found.
            SLOG_WARN("The answer holds no item! msgId[%d]. The server has no data for what was asked: an unknown "
                    "code, or a query it refused.", run.msgId);
        } else {
            ZeqApi_Destory(&channel);
            return -1;
        }
        // The pause follows each completed round, the last one included, so a run of 3 rounds with
        // -d 1000 sleeps three times.
        TesterStop_SleepMs(run.intervalMs);
    }
    // Reached when the rounds are used up and also after a stop request; both count as success.
    ZeqApi_Logout(&channel, 1);
    return 0;
}

}  // namespace

void ZeqQryTester_StartUsage(void) {
    SubCmd_Usage(__startUsages);
}

// Parses, checks that a message was given, runs, and then closes the output whatever the result
// was. A non-zero result of the parsing skips the run and is returned unchanged.
int32_t ZeqQryTester_Start(int32_t argc, char **argv) {
    auto pRun = std::make_unique<QryRun>();
    int32_t ret = _ZeqQryTester_ParseOptions(argc, argv, *pRun);
    // Looked at only when parsing succeeded, so it catches a command line without -m; a malformed
    // -m has already returned -22.
    if (ret == 0 && !pRun->hasMsg) {
        fprintf(stderr, "ERROR: Invalid msg params! msgId: [%d], msg: [%s]\n\n", pRun->msgId,
                pRun->msgText[0] ? (isSecretMsgId(pRun->msgId) ? "***" : pRun->msgText) : "NULL");
        ret = -22;
    }
    if (ret == 0) {
        ret = _ZeqQryTester_DoTest(*pRun);
    }
    TesterUtil_CloseOutput(pRun->pOutput);
    return ret;
}
