// The async-ord sub-command: the requests of -m or -F sent on many order channels of one
// asynchronous context at once (configured numbered servers and clones), each channel numbering
// its own requests, with optional heartbeat and test-request threads. Answers are not looked at.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "pev_async_ord_tester"

#include <getopt.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/async_tester.hpp"
#include "common/tester_home.hpp"
#include "common/tester_stop.hpp"
#include "common/tester_util.hpp"
#include "log/nuv_log.h"
#include "pev_api/pev_api_init.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_session_records.h"
#include "pev_tester/pev_async_tester_traits.hpp"
#include "pev_tester/pev_tester.hpp"
#include "pev_tester/pev_tester_internal.hpp"
#include "util/nuv_cpu_bind.h"
#include "util/nuv_random.h"
#include "util/nuv_sub_cmd.h"

namespace {

// Every AsyncTester template in this sub-command is instantiated through this one alias, so the
// traits class decides which API the shared code drives.
typedef PevAsyncTesterTraits Api;

// The stop set-up, the running mark, its clearing and the run's finish all take this same name.
// They must stay equal, or a --stop would address another instance than the one that was marked.
constexpr char _SUBSYS_NAME[] = "async_ord_tester";
constexpr char kAddOrdChannelFailure[] = "添加委托通道失败! channelTag[%s]";
// The channel array holds at most this many channels; the context itself refuses beyond 128.
constexpr int32_t kMaxChannels = 256;
// A failed send is tried again after this pause.
constexpr int32_t kSendRetryMs = 500;
// The test-request id length that a 0xFB line sends.
constexpr int32_t kTestReqIdLength = 32;

// The usage arrays carry no length: the nullptr at the end marks where printing stops, so new
// lines go before it.
const char *__startUsages[] = {
    "Usage: @{SYSTEM_NAME} async-ord [options]\n",
    "\n",
    "Options:\n",
    "    -b, --heartBeat=MS              send heartBeat with interval MS (ms, millisecond)\n",
    "    -B, --business-type=TYPE        specify business type (0:default, 1:stock, 2:option, 4:credit)\n",
    "    -c, --concurrent=NUM            specify concurrent connection number (by clSeqNo sharding)\n",
    "    -C, --concurrent-envid=NUM      specify concurrent connection number (by clEnvId)\n",
    "    -d, --interval=US               interval between message (us, microsecond)\n",
    "    -D, --daemon                    run as daemon process\n",
    "    -F, --file=PATH                 specify data file send to server (每行一条以分号结尾的JSON消息)\n",
    "    -m, --msg=MSG                   specify MSG send to server (JSON消息需以分号结尾)\n",
    "    -n, --msg-count=NUM             count of items to send, passing over the file again as needed (default 0: every item once)\n",
    "    -o, --output[=FILE]             output msg to FILE or stdout\n",
    "    -s, --start-seqnum=SEQ          specify starting clSeqNo\n",
    "    -t, --test-req=MS               send test request with interval MS (ms, millisecond)\n",
    "    -h, --help                      show usage message\n",
    "        --batch-interval, --bi=US   interval between batch (us, microsecond)\n",
    "        --delay-start, --ds=MS      delay start time (ms, millisecond)\n",
    "        --driver-id=DRIVER_ID       customized driver id\n",
    "        --heartbt-concurrent=N      heartbeat concurrent thread count\n",
    "        --ignoreSendError[=N]       ignore send error (default: 0)\n",
    "        --isPreconnectAble[=N]      set async api isPreconnectAble parameter (default: 0)\n",
    "        --isTakeoverStartThread[=N] set async api isTakeoverStartThread parameter (default: 0)\n",
    "        --private-ip=IP             assign private ip\n",
    "        --private-mac=MAC           assign private mac\n",
    "        --private-driver-id=ID      assign private driver id\n",
    "        --private-driver-type=TYPE  assign private driver type (1:win)\n",
    "        --private-iip=IP            assign private iip\n",
    "        --private-iport=PORT        assign private iport\n",
    "        --source-type=TYPE          specify source type (0:api(default); 1:client)\n",
    "        --stop                      stop tester instance\n",
    "        --testreq-concurrent=N      test-request concurrent thread count\n",
    "\n",
    nullptr,
};

const char *__samples[] = {
    "Samples:\n",
    "    ./pev_tester aord -m '0x01 {\"mktId\":1, \"invAcctId\":\"A188800001\", \"securityId\":\"600000\", \"bsType\":1, \"ordType\":0, \"ordQty\":100, \"ordPrice\":12345, \"origClOrdId\":0, \"userInfo\":123};'\n",
    "    ./pev_tester aord -m '0x01 {\"mktId\":2, \"invAcctId\":\"0188800001\", \"securityId\":\"000001\", \"bsType\":1, \"ordType\":0, \"ordQty\":100, \"ordPrice\":12345, \"origClOrdId\":0, \"userInfo\":123};'\n",
    "    ./pev_tester aord -m '0x02 {\"mktId\":1, \"origClSeqNo\":1, \"origClOrdId\":0, \"userInfo\":123};'\n",
    "    ./pev_tester aord -m '0x03 {\"itemCount\":2, \"items\":[{\"mktId\":1, \"securityId\":\"600000\", \"bsType\":1, \"ordType\":0, \"ordQty\":100, \"ordPrice\":12345}, {\"mktId\":2, \"securityId\":\"000001\", \"bsType\":1, \"ordType\":0, \"ordQty\":100, \"ordPrice\":12345}]};'\n",
    "    ./pev_tester aord -m '0x21 {\"direct\":1, \"cashAcctId\":\"1888000001\", \"occurAmt\":10000, \"userInfo\":123};'\n",
    "    ./pev_tester aord -F changepwd.txt    (the file's line: 0x22 {\"username\":\"customer1\", \"oldPassword\":\"...\", \"newPassword\":\"...\"};)\n",
    "    ./pev_tester aord -m '0xFA {};'\n",
    "    ./pev_tester aord -m '0xFB {\"testReqId\":\"1\"};'\n",
    "\n",
    nullptr,
};

const char *__blankLine[] = {"\n", nullptr};

const char _short_options[] = "b:B:c:C:d:DF:m:n:o::s:t:h";
// Rows whose last value is 0 have no short letter. The parser callback receives them as case 0
// with the long name as its argument, and parseOwnLong tells them apart by that name.
const struct option _long_options[] = {
    {"heartBeat", required_argument, nullptr, 'b'},
    {"business-type", required_argument, nullptr, 'B'},
    {"concurrent", required_argument, nullptr, 'c'},
    {"concurrent-envid", required_argument, nullptr, 'C'},
    {"interval", required_argument, nullptr, 'd'},
    {"daemon", no_argument, nullptr, 'D'},
    {"file", required_argument, nullptr, 'F'},
    {"msg", required_argument, nullptr, 'm'},
    {"msg-count", required_argument, nullptr, 'n'},
    {"output", optional_argument, nullptr, 'o'},
    {"start-seqnum", required_argument, nullptr, 's'},
    {"test-req", required_argument, nullptr, 't'},
    {"help", no_argument, nullptr, 'h'},
    {"batch-interval", required_argument, nullptr, 0},
    {"bi", required_argument, nullptr, 0},
    {"delay-start", required_argument, nullptr, 0},
    {"ds", required_argument, nullptr, 0},
    {"driver-id", required_argument, nullptr, 0},
    {"heartbt-concurrent", required_argument, nullptr, 0},
    {"ignoreSendError", optional_argument, nullptr, 0},
    {"isPreconnectAble", optional_argument, nullptr, 0},
    {"isTakeoverStartThread", optional_argument, nullptr, 0},
    {"private-ip", required_argument, nullptr, 0},
    {"private-mac", required_argument, nullptr, 0},
    {"private-driver-id", required_argument, nullptr, 0},
    {"private-driver-type", required_argument, nullptr, 0},
    {"private-iip", required_argument, nullptr, 0},
    {"private-iport", required_argument, nullptr, 0},
    {"source-type", required_argument, nullptr, 0},
    {"stop", no_argument, nullptr, 0},
    {"testreq-concurrent", required_argument, nullptr, 0},
    {nullptr, 0, nullptr, 0},
};

// Filled once by the option parser and handed on as const, so the sender can keep a reference to
// it. Zero is a working default throughout: no pause, every item once, the context's own
// numbering, no delay, and failed sends retried.
struct AordOptions {
    PevTesterSharedOptions shared;
    AsyncTesterOptions async;
    int32_t intervalUs = 0;
    int32_t msgCount = 0;
    int32_t startSeqNum = 0;
    int32_t delayStartMs = 0;
    int32_t ignoreSendError = 0;
    bool isStop = false;
    PevTesterItemSource source;         // -F or -m
    FILE *pOutput = nullptr;            // opened to prove it can be written; nothing is written
};

// Travels through the channel walk as a void pointer, so the object must live until the walk
// returns; a local in the caller is enough.
struct ClSeqNoParams {
    bool isByEnvId;
    int32_t concurrent;                 // -c as given; 0 without
    int32_t startSeqNum;
};

// Answers are of no interest to this test, so each one is accepted with 0.
int32_t _PevAsyncOrdTester_HandleMsg(SSessionInfo *, SMsgHead *, void *, void *) {
    return 0;
}

// Sets the last used number, not the next one: the sender adds one before each request. With -s
// 100 and no -c, the first request carries 101.
int32_t _PevAsyncOrdTester_InitClSeqNoOnForeach(SAsyncChannel *pChannel, void *pParams) {
    const auto *p = static_cast<const ClSeqNoParams *>(pParams);
    if (pChannel->pChannelCfg->channelType != PEV_CHANNEL_TYPE_ORDER) {
        return 0;
    }
    // Channels told apart by clEnvId get no range offset and may all use the same numbers. Without
    // a positive -s they keep the counter they already have.
    if (p->isByEnvId) {
        if (p->startSeqNum > 0) {
            pChannel->lastOutMsgSeq = p->startSeqNum;
        }
        return 0;
    }
    // A start of 0 or -1 keeps the counter found on the channel. The sum is made in 64 bits,
    // because the offset below is added to it.
    int64_t seq = p->startSeqNum > 0 ? p->startSeqNum : pChannel->lastOutMsgSeq;
    // The range is narrower when there are many channels, which keeps the offsets small. With -c 4
    // and -s 100, the channel of index 2 starts from 20000100 and sends 20000101 first; with -c 30
    // the same index starts from 2000100.
    if (p->concurrent > 0) {
        // Each channel numbers in a range of its own, so that the server sees no clSeqNo twice.
        seq += static_cast<int64_t>(pChannel->channelIndex) * (p->concurrent > 20 ? 1000000 : 10000000);
    }
    pChannel->lastOutMsgSeq = seq;
    return 0;
}

// This and the three wrappers after it fix the template argument and give the run ordinary
// functions to store as pointers. They are assigned before any sender thread is started.
int32_t _PevAsyncOrdTester_DoHeartbeatOnForeach(SAsyncChannel *pChannel, void *pParams) {
    return AsyncTester_DoHeartbeatOnForeach<Api>(pChannel, pParams);
}

int32_t _PevAsyncOrdTester_DoTestReqOnForeach(SAsyncChannel *pChannel, void *pClock) {
    return AsyncTester_DoTestReqOnForeach<Api>(pChannel, pClock);
}

void *_PevAsyncOrdTester_HeartBeatThreadMain(void *pRun) {
    return AsyncTester_HeartBeatThreadMain<Api>(pRun);
}

void *_PevAsyncOrdTester_TestReqThreadMain(void *pRun) {
    return AsyncTester_TestReqThreadMain<Api>(pRun);
}

// The sends that report TRUE / FALSE, as 0 or a negative errno value, so that a failure is retried.
int32_t failedSend() {
    // Must be called right after the failed send, before another call can change errno. An errno
    // of 0 becomes -EIO, since a plain negation would give 0 and make the failure look like
    // success.
    return errno > 0 ? -errno : -EIO;
}

// The walk hands over untyped pointers only, so the length comes as the address of an int32_t and
// is read through it here.
int32_t _PevAsyncOrdWrapper_SendTestReq(SAsyncChannel *pChannel, void *pTestReqId, void *pLength) {
    return PevAsyncApi_SendTestReq(pChannel, static_cast<const char *>(pTestReqId), *static_cast<int32_t *>(pLength))
            ? 0 : failedSend();
}

int32_t sendHeartbeatOnForeach(SAsyncChannel *pChannel, void *) {
    return PevAsyncApi_SendHeartbeat(pChannel) ? 0 : failedSend();
}

// This send already reports a negative value on failure, so its result passes through without the
// conversion that the heartbeat needs.
int32_t sendChangePasswordOnForeach(SAsyncChannel *pChannel, void *pReq) {
    return PevAsyncApi_SendChangePasswordReq(pChannel, static_cast<const PevChangePasswordReq *>(pReq));
}

// These kinds carry a clSeqNo and are therefore sent channel by channel from the sender's own
// counters. The list must match the switch in sendOnChannel, whose default branch treats whatever
// is left as a fund transfer.
bool isPerChannelRequest(int32_t msgType) {
    return msgType == PEV_MSGTYPE_ORD_NEW_ORDER || msgType == PEV_MSGTYPE_ORD_CANCEL_REQUEST
            || msgType == PEV_MSGTYPE_ORD_BATCH_ORDERS || msgType == PEV_MSGTYPE_NONTRD_FUND_TRSF;
}

// One request of the per-channel kinds on one channel, numbered by the channel's own counter
// (clSeqNo one above the last one it used); 0 or the send's negative result.
int32_t sendOnChannel(SAsyncChannel *pChannel, int64_t &lastSeq, PevTesterMsgItem &item) {
    // The counter moves on before the send and is not taken back on failure, so a retry goes out
    // under a fresh number. From a last number of 41, the first try carries 42 and a second try
    // 43.
    auto nextClSeqNo = [&lastSeq] {
        return static_cast<int32_t>(++lastSeq);
    };
    switch (item.msgType) {
    case PEV_MSGTYPE_ORD_NEW_ORDER: {
        // The body is edited in place and shared by all channels and passes. That works because
        // the number is written anew before each send.
        auto *pReq = reinterpret_cast<PevOrdReq *>(item.body);
        pReq->clSeqNo = nextClSeqNo();
        return PevAsyncApi_SendOrderReq(pChannel, pReq);
    }
    case PEV_MSGTYPE_ORD_CANCEL_REQUEST: {
        auto *pReq = reinterpret_cast<PevOrdCancelReq *>(item.body);
        pReq->clSeqNo = nextClSeqNo();
        // The relative offset lives in the item, not in the request, because origClSeqNo is
        // overwritten here and the next channel or pass needs the offset again. With clSeqNo 8 and
        // param -1, origClSeqNo becomes 7; a param of 0 or more leaves the loaded value alone.
        if (item.param < 0) {
            // Relative to this request: -1 cancels the one sent just before it on this channel.
            pReq->origClSeqNo = pReq->clSeqNo + item.param;
        }
        return PevAsyncApi_SendOrderCancelReq(pChannel, pReq);
    }
    case PEV_MSGTYPE_ORD_BATCH_ORDERS: {
        auto *pHead = reinterpret_cast<PevBatchOrdersHead *>(item.body);
        // The orders lie directly behind the head in the same body, itemCount of them.
        auto *pOrders = reinterpret_cast<PevOrdReq *>(item.body + sizeof(PevBatchOrdersHead));
        // Each order of the batch uses up a number of its own. After 10, a batch of three carries
        // 11, 12 and 13, and the next request gets 14.
        for (int32_t i = 0; i < pHead->itemCount; ++i) {
            pOrders[i].clSeqNo = nextClSeqNo();
        }
        return PevAsyncApi_SendBatchOrdersReq2(pChannel, pOrders, pHead->itemCount);
    }
    // Reached by fund transfers alone, since trySend lets only the four kinds of
    // isPerChannelRequest through.
    default: {
        auto *pReq = reinterpret_cast<PevFundTrsfReq *>(item.body);
        pReq->clSeqNo = nextClSeqNo();
        return PevAsyncApi_SendFundTransferReq(pChannel, pReq);
    }
    }
}

// Sends the items from the calling thread. SendAll picks the item and keeps the count, sendItem
// decides about retrying or giving up, and trySend does one attempt over the channels. Options,
// run and channel array are held by reference and must outlive the sender.
class AordSender {
 public:
    // The channels' counters start from their last outgoing sequence numbers as set up. They are
    // the sender's own from then on: the communication thread resets a channel's field at every
    // reconnection, while this thread numbers.
    AordSender(const AordOptions &opts, AsyncTesterRun<Api> &run, const std::vector<SAsyncChannel *> &channels)
            : opts_(opts), run_(run), channels_(channels) {
        // The counters are copied once, so the sender must be built after the channels' starting
        // numbers have been set; later changes to those fields are not seen.
        for (SAsyncChannel *pChannel : channels_) {
            lastSeqs_.push_back(pChannel->lastOutMsgSeq);
        }
    }

    // Passes over the items until the count is used up. 0, or -1 when the test ends.
    int32_t SendAll(PevTesterMsgItem *pItems, int32_t itemCount) {
        // The count is in items, not in messages: an order sent on four channels counts once, and
        // sleep and print lines count too. With two items and -n 5, the order is first, second,
        // first, second, first.
        int64_t remaining = opts_.msgCount > 0 ? opts_.msgCount : itemCount;
        // A stop ends the sending after the item in hand, as the count's end does.
        while (remaining > 0 && itemCount > 0 && !run_.StopFlag().IsSet()) {
            for (int32_t i = 0; i < itemCount && remaining > 0 && !run_.StopFlag().IsSet(); ++i) {
                if (sendItem(pItems[i]) != 0) {
                    return -1;
                }
                --remaining;
            }
            // The batch pause follows every pass over the list, including the last and one cut
            // short by the count.
            TesterUtil_SleepUs(opts_.shared.batchIntervalUs);
        }
        return 0;
    }

 private:
    // One try of the item: 0 when it went out everywhere, else the failing send's result, with
    // *pNext at the channel that failed (a retry goes on from there).
    int32_t trySend(PevTesterMsgItem &item, size_t *pNext) {
        if (isPerChannelRequest(item.msgType)) {
            for (; *pNext < channels_.size(); ++*pNext) {
                // On failure *pNext still names this channel, and the channels before it are
                // finished with the item.
                const int32_t ret = sendOnChannel(channels_[*pNext], lastSeqs_[*pNext], item);
                if (ret < 0) {
                    return ret;
                }
                // The interval is kept between channels as well, so with -d 1000 and four channels
                // one order item takes at least 4 ms.
                TesterUtil_SleepUs(opts_.intervalUs);
            }
            return 0;
        }
        // The remaining kinds carry no clSeqNo, so they are left to the API's own walk over the
        // channels and lastSeqs_ stays untouched.
        int32_t ret = 0;
        if (item.msgType == PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD) {
            ret = PevAsyncApi_ForeachChannel(run_.Context(), 0, sendChangePasswordOnForeach, item.body);
        } else if (item.msgType == PEV_MSGTYPE_SESS_HEARTBEAT) {
            ret = PevAsyncApi_ForeachChannel(run_.Context(), 0, sendHeartbeatOnForeach, nullptr);
        } else {
            // Passed by address, so it has to live until the walk is over. Only test requests get
            // here, as sendItem has refused unknown kinds already.
            int32_t length = kTestReqIdLength;
            ret = PevAsyncApi_ForeachChannel2(run_.Context(), 0, _PevAsyncOrdWrapper_SendTestReq,
                    reinterpret_cast<PevTestRequestReq *>(item.body)->testReqId, &length);
        }
        // One pause for the whole walk, not one per channel. After a failure the pause is left to
        // sendItem.
        if (ret >= 0) {
            TesterUtil_SleepUs(opts_.intervalUs);
        }
        return ret < 0 ? ret : 0;
    }

    // 0 to go on, -1 when the test ends.
    int32_t sendItem(PevTesterMsgItem &item) {
        switch (item.msgType) {
        case PEV_TESTER_MSGTYPE_SLEEP:
            // Waiting on the stop flag lets a stop cut the pause short. The result can be ignored,
            // because SendAll looks at the flag before the next item.
            run_.StopFlag().SleepMs(item.param);
            return 0;
        case PEV_TESTER_MSGTYPE_PRINT:
            fprintf(stdout, "==> %s\n", item.body);
            return 0;
        case PEV_MSGTYPE_ORD_NEW_ORDER:
        case PEV_MSGTYPE_ORD_CANCEL_REQUEST:
        case PEV_MSGTYPE_ORD_BATCH_ORDERS:
        case PEV_MSGTYPE_NONTRD_FUND_TRSF:
        case PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD:
        case PEV_MSGTYPE_SESS_HEARTBEAT:
        case PEV_MSGTYPE_SESS_TEST_REQUEST:
            break;
        // An unknown kind ends the whole test, unlike a request refused as invalid, which is
        // merely passed over.
        default:
            SLOG_ERROR("消息代码只能是委托申报或撤单请求消息! msgId[%d]", item.msgType);
            return -1;
        }
        // Lives outside the retry loop so that the position survives a failure. With four channels
        // and a failure at index 2, the next try covers 2 and 3, and channels 0 and 1 do not get
        // the order twice.
        size_t next = 0;
        for (;;) {
            const int32_t ret = trySend(item, &next);
            // With ignoreSendError above 0 a failed item counts as done and is not retried; 0 or a
            // negative value leaves retrying on.
            if (ret >= 0 || opts_.ignoreSendError > 0) {
                return 0;
            }
            if (ret == -EINVAL) {
                // Refused before anything was sent: trying the same request again cannot help.
                SLOG_WARN("Invalid request passed over! msgId[0x%02X], ret[%d]", item.msgType, ret);
                return 0;
            }
            // A context that stopped reconnects no channel any more: the send could never succeed.
            if (!PevAsyncApi_IsRunning(run_.Context())) {
                SLOG_ERROR("Send failure and the async API is no longer running, give up! msgId[0x%02X], ret[%d]",
                        item.msgType, ret);
                return -1;
            }
            TesterUtil_SleepUs(opts_.intervalUs);
            // A true result means that the stop was set during the wait. The item is then
            // unfinished, so the test ends with -1, whereas a stop noticed between two items ends
            // with 0.
            if (run_.StopFlag().SleepMs(kSendRetryMs)) {
                return -1;
            }
        }
    }

    const AordOptions &opts_;
    AsyncTesterRun<Api> &run_;
    const std::vector<SAsyncChannel *> &channels_;
    // Runs parallel to channels_: entry i is the last clSeqNo used on channel i. It is kept in 64
    // bits and narrowed when written into a request.
    std::vector<int64_t> lastSeqs_;
};

// Steps up to the clones; the context is released here on failure. The channel array, or empty.
std::vector<SAsyncChannel *> addChannels(SAsyncContext *pContext, const AordOptions &opts, int32_t wanted) {
    // Filled in the order of adding: the first server, the numbered servers, then the clones. The
    // sender visits the channels in this order.
    std::vector<SAsyncChannel *> channels;
    auto onAdded = [&opts, &channels](SAsyncChannel *pChannel) {
        // A negative business type means that none was given, and the configured one stays.
        if (opts.shared.businessType >= 0) {
            pChannel->pChannelCfg->remoteCfg.businessType = static_cast<uint8_t>(opts.shared.businessType);
        }
        AsyncTester_AssignClient<Api>(pChannel, opts.async.client);
        channels.push_back(pChannel);
    };
    SAsyncChannel *pFirst = PevAsyncApi_AddChannelFromFile(pContext, PEV_CHANNEL_TYPE_ORDER, "ordServer",
            _TESTER_CFG_FILENAME, "pev_client", "ordServer", _PevAsyncOrdTester_HandleMsg, nullptr, nullptr, nullptr,
            nullptr, nullptr);
    // Failures return an empty array and leave pContext alive; the caller sees the empty array and
    // releases it.
    if (!pFirst) {
        SLOG_ERROR(kAddOrdChannelFailure, "ordServer");
        AsyncTester_AdviseKey<Api>(_TESTER_CFG_FILENAME, "ordServer");
        return {};
    }
    onAdded(pFirst);
    // The configured servers must come before the clones, which only fill up what is still lacking
    // to the wanted number. The clones are not tried when a numbered server fails.
    if (AsyncTester_AddNumberedChannels<Api>(pContext, PEV_CHANNEL_TYPE_ORDER, _TESTER_CFG_FILENAME, "pev_client",
                "ordServer", wanted, false, _PevAsyncOrdTester_HandleMsg, kAddOrdChannelFailure, onAdded) < 0
            || AsyncTester_AddClones<Api>(pContext, wanted, kMaxChannels, "添加扩展的并发通道失败! channelTag[%s]",
                    [&](SAsyncChannel *pClone, SAsyncChannel *) {
                        AsyncTester_AssignClient<Api>(pClone, opts.async.client);
                        channels.push_back(pClone);
                    }) < 0) {
        return {};
    }
    return channels;
}

void bindOrderThread() {
    AsyncTester_BindCpuSet(_TESTER_CFG_FILENAME, "cpuset.order", "设置委托申报线程的CPU亲和性失败! (%s: [%s])");
}

// The order of steps matters: channels are added and given their clEnvId before the run starts,
// and numbered only after the connection wait. Until the run object exists each failure releases
// the context by hand; from then on every exit goes through run.Finish.
int32_t _PevAsyncOrdTester_DoTest(const AordOptions &opts, PevTesterMsgItem *pItems, int32_t itemCount) {
    // The parser accepts any -c, so 0 and negative values are raised to one channel here. The
    // numbering further down uses the value as given, where they mean no offset.
    const int32_t wanted = std::max(opts.shared.concurrent, 1);
    bindOrderThread();

    SAsyncContext *pContext = PevAsyncApi_CreateContextSimple(_TESTER_CFG_FILENAME, _TESTER_LOG_SECTION, 0);
    if (!pContext) {
        SLOG_ERROR("创建异步API的运行时环境失败!");
        // The context does not start without its log: what that needs comes last.
        TesterHome_AdviseLog();
        return -1;
    }
    if (!PevAsyncApi_LoadCpusetCfg(pContext, _TESTER_CFG_FILENAME, "cpuset", "default", nullptr,
            "pevapi_io_thread")) {
        // Logging and releasing may change errno, so the cause is saved first and put back for the
        // caller.
        const int err = errno;
        SLOG_ERROR("从配置文件中加载并设置异步API的CPU绑定配置失败! cfgFile[%s], pCfgSection[%s], pKey[%s]",
                _TESTER_CFG_FILENAME, "cpuset", "default");
        PevAsyncApi_ReleaseContext(pContext);
        errno = err;
        return -1;
    }
    const std::vector<SAsyncChannel *> channels = addChannels(pContext, opts, wanted);
    if (channels.empty()) {
        const int err = errno;
        PevAsyncApi_ReleaseContext(pContext);
        errno = err;
        return -1;
    }

    // The callbacks below must be in place before StartSenders and Start, which take them from
    // this object.
    AsyncTesterRun<Api> run(pContext, _TESTER_CFG_FILENAME);
    run.fnDoHeartbeat = _PevAsyncOrdTester_DoHeartbeatOnForeach;
    run.fnDoTestReq = _PevAsyncOrdTester_DoTestReqOnForeach;
    run.fnHeartBtThreadMain = _PevAsyncOrdTester_HeartBeatThreadMain;
    run.fnTestReqThreadMain = _PevAsyncOrdTester_TestReqThreadMain;

    // The counters begin afresh for each run. Channels added later than this walk would get no
    // clEnvId.
    PevAsyncEnvIdCounters envIds;
    envIds.isByEnvId = opts.shared.isConcurrentByEnvId;
    if (PevAsyncApi_ForeachChannel(pContext, 0, _PevAsyncOrdTester_InitClEnvIdOnForeach, &envIds) < 0) {
        SLOG_ERROR("Init channel clEnvId failure! ");
        return run.Finish(_SUBSYS_NAME, -1);
    }
    if (run.StartSenders(opts.async) != 0 || run.Start(opts.async) != 0) {
        return run.Finish(_SUBSYS_NAME, -1);
    }
    // The wait is skipped when the context may start without its connections or leaves the
    // starting to a later takeover, since the connected count might then not reach the total.
    if (!PevAsyncApi_IsPreconnectAble(pContext) && PevAsyncApi_GetTakeoverStartThreadFlag(pContext) == 0) {
        // A context that stopped connects nothing more; waiting on would never end.
        const int32_t count = static_cast<int32_t>(channels.size());
        while (!run.StopFlag().IsSet() && PevAsyncApi_IsRunning(pContext)
                && PevAsyncApi_GetConnectedChannelCount(pContext) < count) {
            run.StopFlag().SleepMs(1);
        }
    }
    bindOrderThread();

    // Done after the wait because connecting resets the channels' counters; a value set earlier
    // would be lost. Under clEnvId sharding the concurrency is passed as 0, which rules out the
    // range offset.
    ClSeqNoParams seqParams = {opts.shared.isConcurrentByEnvId,
            opts.shared.isConcurrentByEnvId ? 0 : opts.shared.concurrent, opts.startSeqNum};
    if (PevAsyncApi_ForeachChannel(pContext, 0, _PevAsyncOrdTester_InitClSeqNoOnForeach, &seqParams) < 0) {
        SLOG_ERROR("Init channel clSeqNo failure! ");
        return run.Finish(_SUBSYS_NAME, -1);
    }
    if (opts.delayStartMs > 0) {
        run.StopFlag().SleepMs(opts.delayStartMs);
    }
    // Built last, so that it copies the finished counters. Its result goes through Finish, which
    // ends the run on success and failure alike.
    AordSender sender(opts, run, channels);
    return run.Finish(_SUBSYS_NAME, sender.SendAll(pItems, itemCount));
}

// pName is the name of the option, so values are read from getopt's global optarg. Names compare
// without regard to case, and those not known here go on to the shared async parser.
int32_t parseOwnLong(const char *pName, AordOptions &opts) {
    if (strcasecmp(pName, "delay-start") == 0 || strcasecmp(pName, "ds") == 0) {
        return TesterUtil_ParseInt(optarg, 0, 600000, "ERROR: Invalid delay start time value!\n\n",
                &opts.delayStartMs);
    }
    if (strcasecmp(pName, "ignoreSendError") == 0) {
        // The bare option means 1. A value overrides that, so --ignoreSendError=0 keeps the
        // retries.
        opts.ignoreSendError = 1;
        return optarg ? TesterUtil_ParseInt(optarg, INT32_MIN, INT32_MAX, "ERROR: Invalid ignoreSendError value!\n\n",
                &opts.ignoreSendError) : 0;
    }
    if (strcasecmp(pName, "stop") == 0) {
        opts.isStop = true;
        return 0;
    }
    return AsyncTester_ParseSharedOption(0, pName, 127, opts.async);
}

int32_t _PevAsyncOrdTester_ParseOptions(int32_t argc, char **argv, AordOptions &opts) {
    // These two must be set before parsing, as the shared parser reads them while it works. The
    // lowest possible minimum makes it accept any concurrency, which is corrected later.
    opts.shared.pDriverIdErrMsg = "ERROR: Invalid customized driver id!\n\n";
    opts.shared.minConcurrent = INT32_MIN;
    return PevTester_ParseOptions(argc, argv, _short_options, _long_options, opts.shared,
            PevAsyncOrdTester_StartUsage, [&opts](int c, const char *pArg) -> int32_t {
        switch (c) {
        case 0:
            return parseOwnLong(pArg, opts);
        case 'd':
            return TesterUtil_ParseInt(pArg, 0, 100000000, "ERROR: Invalid interval value!\n\n", &opts.intervalUs);
        case 'D':
            return 0;
        case 'F':
        // Both options fill the same source, so the loader need not know which of them was used.
        case 'm':
            return PevTester_ParseItemOption(c, pArg, opts.source);
        case 'n':
            return TesterUtil_ParseInt(pArg, 0, INT32_MAX, "ERROR: Invalid msg-count value!\n\n", &opts.msgCount);
        case 'o':
            return TesterUtil_ReplaceOutput(&opts.pOutput, pArg);
        case 's':
            // Both -1 and 0 are accepted and mean the same later on: keep the channel's own
            // counter.
            return TesterUtil_ParseInt(pArg, -1, INT32_MAX, "ERROR: Invalid start-seqnum value!\n\n",
                    &opts.startSeqNum);
        default:
            return AsyncTester_ParseSharedOption(c, pArg, 127, opts.async);
        }
    });
}

}  // namespace

// Order and report channels count separately, each from 1: three order and two report channels get
// 1, 2, 3 and 1, 2. Without sharding by clEnvId all get 0. The object must be shared by the whole
// walk, or the numbers would repeat.
int32_t _PevAsyncOrdTester_InitClEnvIdOnForeach(SAsyncChannel *pChannel, void *pCounters) {
    auto *p = static_cast<PevAsyncEnvIdCounters *>(pCounters);
    SRemoteCfg &remoteCfg = pChannel->pChannelCfg->remoteCfg;
    if (pChannel->pChannelCfg->channelType == PEV_CHANNEL_TYPE_REPORT) {
        PevApiSubscribeInfo *pSubscribe = PevAsyncApi_GetChannelSubscribeCfg(pChannel);
        const int32_t envId = p->isByEnvId ? ++p->rptCount : 0;
        remoteCfg.clEnvId = static_cast<int8_t>(envId);
        // A channel may have no subscription. Where it has one, the subscription follows the
        // channel's own clEnvId under sharding and otherwise takes the value the caller gave.
        if (pSubscribe) {
            pSubscribe->subscribeEnvId = static_cast<int8_t>(p->isByEnvId ? envId : p->subscribeEnvId);
        }
    } else {
        remoteCfg.clEnvId = static_cast<int8_t>(p->isByEnvId ? ++p->ordCount : 0);
    }
    return 0;
}

void PevAsyncOrdTester_StartUsage(void) {
    SubCmd_Usage(__startUsages);
    SubCmd_Usage(__PevOrdTester_examplesUsages);
    SubCmd_Usage(__samples);
    SubCmd_Usage(__PevOrdTester_ordMsgIdUsages);
    SubCmd_Usage(__PevOrdTester_rptMsgIdUsages);
    SubCmd_Usage(__blankLine);
    SubCmd_Usage(__PevOrdTester_ordTypesUsages);
}

// All paths leave through the common end, so the items and the output file are released whatever
// failed. Hence the null and zero starting values.
int32_t PevAsyncOrdTester_Start(int32_t argc, char **argv) {
    AordOptions opts;
    int32_t ret = _PevAsyncOrdTester_ParseOptions(argc, argv, opts);
    PevTesterMsgItem *pItems = nullptr;
    int32_t itemCount = 0;
    bool isPrepared = false;
    if (ret == 0) {
        ret = PevTester_PrepareAsyncRun(_SUBSYS_NAME, opts.isStop, true, &isPrepared);
    }
    // The flag decides, not ret: a successful --stop also gives 0, yet nothing may be sent then.
    if (isPrepared) {
        SRandom_InitSeed();
        ret = PevTester_LoadMsgItems(opts.source, kPevAsyncOrdTesterParseNames, &pItems, &itemCount);
        if (ret == 0) {
            ret = _PevAsyncOrdTester_DoTest(opts, pItems, itemCount);
        }
        // Clears the mark set during preparation, also when loading the items failed; without it
        // the instance would still look as if it were running.
        TesterStop_ClearRunning(_SUBSYS_NAME);
    }
    // Not before the test has returned, since the sender works directly on these items. A null
    // pointer is allowed here.
    free(pItems);
    TesterUtil_CloseOutput(opts.pOutput);
    return ret;
}

// Callers must look at the flag as well as the result: 0 with a false flag means that a stop was
// carried out and there is nothing to run.
int32_t PevTester_PrepareAsyncRun(const char *pSubsys, bool isStop, bool isLogRequired, bool *pOutIsPrepared) {
    *pOutIsPrepared = false;
    const int32_t envRet = TesterStop_InitSubsysEnv(pSubsys);
    if (envRet != 0) {
        return envRet;
    }
    // A log is demanded only for a real run, so a --stop does not depend on one.
    const int32_t startRet = TesterHome_StartLogger(_TESTER_CFG_FILENAME, _TESTER_LOG_SECTION, PevApi_InitLogger,
            isLogRequired && !isStop);
    if (startRet != 0) {
        return startRet;
    }
    // The whole process: the threads started later inherit the binding.
    if (SCpu_LoadAndSetCpuAffinity(_TESTER_CFG_FILENAME, "cpuset.default") < 0) {
        SLOG_WARN("设置当前进程默认的CPU亲和性失败! (%s: [%s])", _TESTER_CFG_FILENAME, "cpuset.default");
    }
    if (isStop) {
        return TesterStop_StopInstance(pSubsys);
    }
    // Marked only after every step that can fail, so an early return leaves no mark for the caller
    // to clear.
    TesterStop_MarkRunning(pSubsys);
    *pOutIsPrepared = true;
    return 0;
}
