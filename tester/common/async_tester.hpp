// What the asynchronous sub-commands of both testers share: numbered channel keys and clones,
// the assigned client identity, the heartbeat and test-request sender threads, the output
// thread's set-up, the wait loop and the teardown. Written once over an API traits struct; each
// sub-command keeps its own options, usage and messages.
//
// An API traits struct (all members static) provides:
//   typedef ... Subscribe;     the channel's subscription configuration (PevApiSubscribeInfo,
//                              ZeqApiSubscribeInfo); value-initialised before a parse
//   kClientSection, kAsyncApiSection: the client section of the tester's file ("pev_client") and
//                              the context's ("pev_client.async_api")
//   SAsyncContext *CreateContext2(const char *pCfgFile, const char *pLoggerSection,
//           const char *pAsyncApiSection, const char *pCpusetSection);
//   int32_t IsChannelConnected(SAsyncChannel *);
//   SAsyncChannel *AddChannel(SAsyncContext *, int32_t channelType, const char *pTag,
//           const SRemoteCfg *, const Subscribe * (NULL: the API's default), SOnMsgCallback, void *,
//           SAsyncOnChannelEventFunc, void *, SAsyncOnChannelEventFunc, void *);
//                              an API without channel types ignores channelType
//   int32_t ParseConfigFromFile2(const char *pCfgFile, const char *pSection, const char *pAddrKey,
//           SRemoteCfg *, Subscribe * (may be NULL), int32_t isAddrRequired);      TRUE / FALSE
//   Subscribe *GetChannelSubscribeCfg(SAsyncChannel *);
//   int32_t GetChannelCount(SAsyncContext *);
//   int32_t ForeachChannel(SAsyncContext *, SAsyncForeachChannelFunc, void *);  every channel
//   int32_t IsRunning(SAsyncContext *);
//   int32_t SendHeartbeat(SAsyncChannel *);                                     TRUE / FALSE
//   int32_t SendTestReq(SAsyncChannel *, const char *pTestReqId, int32_t size);  TRUE / FALSE
//   int32_t Start(SAsyncContext *);                                             TRUE / FALSE
//   void Stop(SAsyncContext *);
//   void ReleaseContext(SAsyncContext *);
//   int32_t SetPreconnectAble(SAsyncContext *, int32_t);
//   int32_t SetTakeoverStartThreadFlag(SAsyncContext *, int8_t);
//   int32_t GetTakeoverStartThreadFlag(SAsyncContext *);
//   SAsyncIoThreadCfg *GetIoThreadCfg(SAsyncContext *);
//   int32_t SetIoThreadCfg(SAsyncContext *, int32_t enable, int32_t isOutputSimplify,
//           int32_t dataOutputFormat, const char *pDataOutputPath, const char *pStatsOutputPath);
//   the six assigned-client setters of the API's session, same names and arguments as
//   __PevApi_SetAssignedClient*: SetAssignedClientDriverType (SSessionInfo *, int32_t),
//   SetAssignedClientIp, SetAssignedClientMac, SetAssignedClientDriverId,
//   SetAssignedClientInternatIp (SSessionInfo *, const char *), SetAssignedClientInternatPort
//   (SSessionInfo *, int32_t).
// The Pev traits are in pev_tester/pev_async_tester_traits.hpp, the Zeq traits in
// zeq_tester/zeq_async_tester.hpp.
//
// The templates log through the including file's SLOG_SOURCE_NAME.
#ifndef PEV_TESTER_COMMON_ASYNC_TESTER_HPP
#define PEV_TESTER_COMMON_ASYNC_TESTER_HPP

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "common/tester_home.hpp"
#include "common/tester_logon.hpp"
#include "common/tester_stop.hpp"
#include "common/tester_util.hpp"
#include "log/nuv_log.h"
#include "net/general_client_env/remote_cfg.h"
#include "net/general_endpoint/nuv_general_endpoint.h"
#include "util/nuv_runtime_env.h"

// Tags "%s.%d" and "%s.C%02d" are formatted into this much room.
#define ASYNC_TESTER_TAG_SIZE           64
// Numbered keys go up to ".255"; clones stop at this many channels (the context itself holds 128).
#define ASYNC_TESTER_MAX_NUMBERED_KEY   255

// The run's end: set by the run, or by a SIGINT or SIGTERM. The waits of the senders and of the
// wait loop are on it, so a thread sleeping -b or -t milliseconds wakes as soon as the run ends
// instead of after its interval.
class AsyncTesterStopFlag {
 public:
    AsyncTesterStopFlag() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~AsyncTesterStopFlag() {
        if (wakeFd_ >= 0) {
            close(wakeFd_);
        }
    }
    AsyncTesterStopFlag(const AsyncTesterStopFlag &) = delete;
    AsyncTesterStopFlag &operator=(const AsyncTesterStopFlag &) = delete;

    void Set() {
        isSet_.store(true, std::memory_order_release);
        if (wakeFd_ >= 0) {
            const uint64_t one = 1;
            (void) !write(wakeFd_, &one, sizeof(one));
        }
    }
    bool IsSet() const {
        return isSet_.load(std::memory_order_acquire) || TesterStop_IsRequested();
    }
    // Sleeps ms milliseconds unless the flag is or gets set; true when it is set. Without its
    // descriptor (none left to the process) a Set ends the sleep within a few milliseconds.
    bool SleepMs(int64_t ms) {
        for (int64_t left = std::max<int64_t>(ms, 0); !IsSet() && left > 0; left -= kSliceMs) {
            if (wakeFd_ >= 0) {
                TesterStop_SleepMs(left, wakeFd_);
                break;
            }
            TesterStop_SleepMs(std::min(left, kSliceMs));
        }
        return IsSet();
    }

 private:
    static constexpr int64_t kSliceMs = 5;
    const int wakeFd_;
    std::atomic<bool> isSet_{false};
};

// The identity that every channel's session announces instead of its own (--private-*). Texts
// are kept cut to their room, as given; empty texts and zeros clear the fields.
struct AsyncTesterAssignedClient {
    int32_t driverType = 0;
    char ip[16] = "";
    char mac[24] = "";
    char driverId[24] = "";
    char internetIp[16] = "";
    int32_t internetPort = 0;
};

// The options that every asynchronous sub-command takes with the same meaning.
struct AsyncTesterOptions {
    int32_t heartBtIntervalMs = 0;      // -b; 0 starts no heartbeat thread
    int32_t heartBtThreadCount = 1;     // --heartbt-concurrent
    int32_t testReqIntervalMs = 0;      // -t
    int32_t testReqThreadCount = 1;     // --testreq-concurrent
    int32_t isPreconnectAble = -1;      // -1 keeps the context's setting
    int32_t isTakeoverStartThread = -1;
    AsyncTesterAssignedClient client;
};

// Output-thread settings from the options; -1 and empty paths keep the configured values.
struct AsyncTesterIoOptions {
    int32_t isSimplify = -1;
    int32_t dataFormat = -1;
    char dataPath[TESTER_MAX_PATH_LEN + 1] = "";
    char statsPath[TESTER_MAX_PATH_LEN + 1] = "";
};

// -b, -t (short letters 'b' and 't'), the thread counts, the two context flags and the six
// --private-* options: 0, -22 after the option's message, or TESTER_OPTION_NOT_MINE. A bare
// --isTakeoverStartThread gives bareTakeover (each sub-command keeps its own). For a long-only
// option c is 0, pArg its name and the value in optarg.
int32_t AsyncTester_ParseSharedOption(int c, const char *pArg, int32_t bareTakeover, AsyncTesterOptions &opts);
// -S[BOOL]: 1 without a value; -22 after "ERROR: Invalid simplify flag!".
int32_t AsyncTester_ParseSimplify(const char *pArg, int32_t *pOut);
// -o / -O: "stdout" without a value, else the value without its surrounding blanks (a blank value
// leaves the configured path). A longer path than the room is refused with pFailure (path,
// error number, error text), since a cut one would name another file. 0 or -22.
int32_t AsyncTester_ParseOutputPath(const char *pArg, char *pPath, size_t pathSize, const char *pFailure);
// Binds the calling thread to the CPU set of pKey; a failure logs pFailure (file, key) and the
// thread runs unbound.
void AsyncTester_BindCpuSet(const char *pCfgFile, const char *pKey, const char *pFailure);
// The first address URI of the channel, "" when it has none (for the BEGIN lines).
const char *AsyncTester_FirstUri(const SAsyncChannel *pChannel);

// The context of the tester's file as the API's CreateContext makes it, except that it does not
// build the log again when the tester's own build of the same log failed: it would fail the same
// way (a failure the context ignores) and only say so a second time.
template <class Api>
SAsyncContext *AsyncTester_CreateContext(const char *pCfgFile) {
    return Api::CreateContext2(pCfgFile, TesterHome_IsLogBuilt() ? "log" : nullptr, Api::kAsyncApiSection, "cpuset");
}

// After a channel of the tester's file could not be added: what its key lacks, when it names no
// server (the API's lines only say that the parse failed).
template <class Api>
void AsyncTester_AdviseKey(const char *pCfgFile, const char *pAddrKey) {
    SRemoteCfg remoteCfg = {};
    if (Api::ParseConfigFromFile2(pCfgFile, Api::kClientSection, pAddrKey, &remoteCfg, nullptr, 0)
            && remoteCfg.addrCnt < 1) {
        TesterLogon_Advise({pCfgFile, Api::kClientSection, pAddrKey, &remoteCfg}, EINVAL);
    }
}

// The assigned identity onto one channel's session, in the order the servers expect it set.
// The setters' results are not checked: a value they refuse leaves the session's own.
template <class Api>
void AsyncTester_AssignClient(SAsyncChannel *pChannel, const AsyncTesterAssignedClient &client) {
    SSessionInfo *pSession = pChannel->pSessionInfo;
    Api::SetAssignedClientDriverType(pSession, client.driverType);
    Api::SetAssignedClientIp(pSession, client.ip);
    Api::SetAssignedClientMac(pSession, client.mac);
    Api::SetAssignedClientDriverId(pSession, client.driverId);
    Api::SetAssignedClientInternatIp(pSession, client.internetIp);
    Api::SetAssignedClientInternatPort(pSession, client.internetPort);
}

// Channels "<baseKey>.1", "<baseKey>.2" ... while k < wanted and k <= 255, each from its own key
// of the section, until a key without addresses. isWithSubscribe parses and passes the key's
// subscription; else the API's default. fnOnAdded (SAsyncChannel *) follows every add. The number
// added, or -1: a parse failure (logged by the parser) or a refused add (logged with pAddFailure,
// the tag); the caller releases the context.
template <class Api, class OnAdded>
int32_t AsyncTester_AddNumberedChannels(SAsyncContext *pContext, int32_t channelType, const char *pCfgFile,
        const char *pSection, const char *pBaseKey, int32_t wanted, bool isWithSubscribe, SOnMsgCallback fnOnMsg,
        const char *pAddFailure, OnAdded &&fnOnAdded) {
    int32_t added = 0;
    for (int32_t k = 1; k < wanted && k <= ASYNC_TESTER_MAX_NUMBERED_KEY; ++k) {
        char tag[ASYNC_TESTER_TAG_SIZE];
        snprintf(tag, sizeof(tag), "%s.%d", pBaseKey, k);
        SRemoteCfg remoteCfg = {};
        typename Api::Subscribe subscribe = {};
        typename Api::Subscribe *pSubscribe = isWithSubscribe ? &subscribe : nullptr;
        if (!Api::ParseConfigFromFile2(pCfgFile, pSection, tag, &remoteCfg, pSubscribe, 0)) {
            return -1;
        }
        if (remoteCfg.addrCnt < 1) {
            break;
        }
        SAsyncChannel *pChannel = Api::AddChannel(pContext, channelType, tag, &remoteCfg, pSubscribe, fnOnMsg,
                nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!pChannel) {
            SLOG_ERROR(pAddFailure, tag);
            return -1;
        }
        fnOnAdded(pChannel);
        ++added;
    }
    return added;
}

namespace async_tester_detail {

inline int32_t collectChannel(SAsyncChannel *pChannel, void *pParams) {
    static_cast<std::vector<SAsyncChannel *> *>(pParams)->push_back(pChannel);
    return 0;
}

}  // namespace async_tester_detail

// Clones until the context holds `wanted` channels (and at most maxCount): passes over the
// channels that existed when cloning began, in index order, each clone with the original's
// type, remote configuration, subscription and callbacks, tagged "%s.C%02d" from the original's
// tag and the clone's index. fnOnAdded (SAsyncChannel *pClone, SAsyncChannel *pOriginal) follows
// every add. The channel count before cloning, or -1 after pAddFailure (the tag); the caller
// releases the context.
template <class Api, class OnAdded>
int32_t AsyncTester_AddClones(SAsyncContext *pContext, int32_t wanted, int32_t maxCount, const char *pAddFailure,
        OnAdded &&fnOnAdded) {
    std::vector<SAsyncChannel *> originals;
    Api::ForeachChannel(pContext, async_tester_detail::collectChannel, &originals);
    const int32_t baseCount = static_cast<int32_t>(originals.size());
    int32_t count = Api::GetChannelCount(pContext);
    while (baseCount > 0 && count < wanted && count < maxCount) {
        for (SAsyncChannel *pOriginal : originals) {
            if (count >= wanted || count >= maxCount) {
                break;
            }
            const SAsyncChannelCfg *pCfg = pOriginal->pChannelCfg;
            char tag[ASYNC_TESTER_TAG_SIZE];
            snprintf(tag, sizeof(tag), "%s.C%02d", pCfg->channelTag, count);
            SAsyncChannel *pClone = Api::AddChannel(pContext, pCfg->channelType, tag, &pCfg->remoteCfg,
                    Api::GetChannelSubscribeCfg(pOriginal), pCfg->fnOnMsg, pCfg->pOnMsgParams, pCfg->fnOnConnect,
                    pCfg->pOnConnectParams, pCfg->fnOnDisconnect, pCfg->pOnDisconnectParams);
            if (!pClone) {
                SLOG_ERROR(pAddFailure, tag);
                return -1;
            }
            fnOnAdded(pClone, pOriginal);
            count = Api::GetChannelCount(pContext);
        }
    }
    return baseCount;
}

// The output thread on, with the options' settings where given and the configured ones else.
// The result is not checked: a path the API refuses leaves the configured one in force.
template <class Api>
void AsyncTester_SetupIoThread(SAsyncContext *pContext, const AsyncTesterIoOptions &io) {
    const SAsyncIoThreadCfg *pCfg = Api::GetIoThreadCfg(pContext);
    // Copies: the setter writes into the record these would point into.
    SAsyncIoThreadCfg current = {};
    if (pCfg) {
        current = *pCfg;
    }
    Api::SetIoThreadCfg(pContext, 1, io.isSimplify >= 0 ? io.isSimplify : current.isOutputSimplify,
            io.dataFormat >= 0 ? io.dataFormat : current.dataOutputFormat,
            io.dataPath[0] ? io.dataPath : current.dataOutputPath,
            io.statsPath[0] ? io.statsPath : current.statsOutputPath);
}

// One channel's heartbeat; a failure there is logged and the walk goes on (11).
template <class Api>
int32_t AsyncTester_DoHeartbeatOnForeach(SAsyncChannel *pChannel, void *) {
    if (!Api::SendHeartbeat(pChannel)) {
        SLOG_ERROR("Send heartBeat failure! channelTag[%s]", pChannel->pChannelCfg->channelTag);
        return 11;
    }
    return 0;
}

// The test-request id is the send clock as int64 seconds at 0 and int64 nanoseconds at 8: the
// output threads' latency analyses read it so, and the echo carries it back.
#define ASYNC_TESTER_TEST_REQ_ID_SIZE   16

template <class Api>
int32_t AsyncTester_DoTestReqOnForeach(SAsyncChannel *pChannel, void *pClock) {
    if (!Api::SendTestReq(pChannel, static_cast<const char *>(pClock), ASYNC_TESTER_TEST_REQ_ID_SIZE)) {
        SLOG_ERROR("Send test request failure! channelTag[%s]", pChannel->pChannelCfg->channelTag);
        return 11;
    }
    return 0;
}

template <class Api>
class AsyncTesterRun;

template <class Api>
void *AsyncTester_HeartBeatThreadMain(void *pRun);
template <class Api>
void *AsyncTester_TestReqThreadMain(void *pRun);
template <class Api>
void *AsyncTester_StopWatcherMain(void *pRun);

// One run of an asynchronous sub-command from a created context to its release. The sender
// threads are joined before the context stops, on every path: a thread that woke after the
// release would ask a freed context whether it runs.
template <class Api>
class AsyncTesterRun {
 public:
    typedef void *(*ThreadMain)(void *);

    // A sub-command may put its own named callbacks and thread bodies here before StartSenders;
    // the thread bodies get this run as argument.
    SAsyncForeachChannelFunc fnDoHeartbeat = AsyncTester_DoHeartbeatOnForeach<Api>;
    SAsyncForeachChannelFunc fnDoTestReq = AsyncTester_DoTestReqOnForeach<Api>;
    ThreadMain fnHeartBtThreadMain = AsyncTester_HeartBeatThreadMain<Api>;
    ThreadMain fnTestReqThreadMain = AsyncTester_TestReqThreadMain<Api>;

    AsyncTesterRun(SAsyncContext *pContext, const char *pCfgFile) : pContext_(pContext), pCfgFile_(pCfgFile) {}
    ~AsyncTesterRun() {
        stop_.Set();
        JoinSenders();
    }
    AsyncTesterRun(const AsyncTesterRun &) = delete;
    AsyncTesterRun &operator=(const AsyncTesterRun &) = delete;

    SAsyncContext *Context() const {
        return pContext_;
    }
    const char *CfgFile() const {
        return pCfgFile_;
    }
    AsyncTesterStopFlag &StopFlag() {
        return stop_;
    }
    int32_t HeartBtIntervalMs() const {
        return heartBtIntervalMs_;
    }
    int32_t TestReqIntervalMs() const {
        return testReqIntervalMs_;
    }

    // With -b above 0 the heartbeat threads, with -t above 0 the test-request threads (at least
    // one each). 0, or -1 after a thread could not start (the ones started run until Finish).
    int32_t StartSenders(const AsyncTesterOptions &opts) {
        heartBtIntervalMs_ = opts.heartBtIntervalMs;
        testReqIntervalMs_ = opts.testReqIntervalMs;
        if (opts.heartBtIntervalMs > 0 && startThreads(std::max(opts.heartBtThreadCount, 1), fnHeartBtThreadMain,
                "创建用于发送心跳消息的线程失败! error[%d] index[%d / %d]") != 0) {
            return -1;
        }
        if (opts.testReqIntervalMs > 0 && startThreads(std::max(opts.testReqThreadCount, 1), fnTestReqThreadMain,
                "创建用于发送测试请求的线程失败! error[%d] index[%d / %d]") != 0) {
            return -1;
        }
        return 0;
    }

    // The context flags that were given (>= 0), then the start. 0, or -1 after its message.
    int32_t Start(const AsyncTesterOptions &opts) {
        if (opts.isPreconnectAble >= 0) {
            Api::SetPreconnectAble(pContext_, opts.isPreconnectAble);
        }
        if (opts.isTakeoverStartThread >= 0) {
            Api::SetTakeoverStartThreadFlag(pContext_, static_cast<int8_t>(opts.isTakeoverStartThread));
        }
        // A start that takes this thread over returns only when the context stops: a SIGINT or
        // SIGTERM then needs another thread to stop it.
        if (Api::GetTakeoverStartThreadFlag(pContext_) != 0 && startThreads(1, AsyncTester_StopWatcherMain<Api>,
                "创建用于响应退出信号的线程失败! error[%d] index[%d / %d]") != 0) {
            return -1;
        }
        if (!Api::Start(pContext_)) {
            const int err = errno;
            SLOG_ERROR("启动异步API线程失败!");
            // A start that logs on first fails at the first channel that cannot.
            logons_.Watch(pContext_);
            if (SAsyncChannel *pChannel = logons_.FirstDown(pContext_)) {
                const SAsyncChannelCfg *pCfg = pChannel->pChannelCfg;
                TesterLogon_Advise({pCfgFile_, Api::kClientSection, pCfg->channelTag, &pCfg->remoteCfg}, err);
            }
            errno = err;
            return -1;
        }
        startMs_ = TesterUtil_MonotonicMs();
        return 0;
    }

    // Waits while the context runs in its own threads (a take-over start has returned when it
    // ended) and the run goes on, until fnCount reached maxCount (maxCount <= 0: no limit).
    // fnStep () runs first in every round: the milliseconds to sleep, or a negative result that
    // ends the wait with it. 0 when the wait ended otherwise.
    template <class Count, class Step>
    int32_t Wait(int64_t maxCount, Count &&fnCount, Step &&fnStep) {
        while (!stop_.IsSet() && Api::IsRunning(pContext_) && Api::GetTakeoverStartThreadFlag(pContext_) == 0) {
            if (maxCount > 0 && static_cast<int64_t>(fnCount(pContext_)) >= maxCount) {
                break;
            }
            adviseLogonOnce();
            const int32_t sleepMs = fnStep();
            if (sleepMs < 0) {
                return sleepMs;
            }
            stop_.SleepMs(sleepMs);
        }
        return 0;
    }

    // The teardown: with result 0 "即将退出..." and 100 ms for the last answers first; then the
    // senders end and are joined, the context stops, 50 ms pass, it is released and the
    // sub-system's status goes to 0. errno keeps the error of the call that failed the run.
    int32_t Finish(const char *pSubsys, int32_t result) {
        const int savedErrno = errno;
        if (result == 0) {
            SLOG_INFO("即将退出...");
            TesterUtil_SleepMs(100);
        }
        stop_.Set();
        JoinSenders();
        Api::Stop(pContext_);
        TesterUtil_SleepMs(50);
        Api::ReleaseContext(pContext_);
        pContext_ = nullptr;
        TesterStop_ClearRunning(pSubsys);
        if (result != 0 && savedErrno > 0) {
            errno = savedErrno;
        }
        return result;
    }

    void JoinSenders() {
        for (pthread_t thread : threads_) {
            pthread_join(thread, nullptr);
        }
        threads_.clear();
    }

 private:
    int32_t startThreads(int32_t count, ThreadMain fnMain, const char *pFailure) {
        for (int32_t i = 0; i < count; ++i) {
            pthread_t thread = {};
            const int err = pthread_create(&thread, nullptr, fnMain, this);
            if (err != 0) {
                SLOG_ERROR(pFailure, err, count - i, count);
                errno = err;
                return -1;
            }
            threads_.push_back(thread);
        }
        return 0;
    }

    // The channels that have been logged on at some look since the start; one that never was is
    // retried by the context on its own, with its lines every round and no end.
    class LogonWatch {
     public:
        void Watch(SAsyncContext *pContext) {
            Api::ForeachChannel(pContext, [](SAsyncChannel *pChannel, void *pSeen) -> int32_t {
                auto &seen = *static_cast<std::vector<bool> *>(pSeen);
                const size_t index = static_cast<size_t>(std::max(pChannel->channelIndex, 0));
                if (index >= seen.size()) {
                    seen.resize(index + 1, false);
                }
                seen[index] = seen[index] || Api::IsChannelConnected(pChannel) != 0;
                return 0;
            }, &seen_);
        }
        // The first channel never seen logged on, NULL when there is none.
        SAsyncChannel *FirstDown(SAsyncContext *pContext) {
            FirstDownParams params = {&seen_, nullptr};
            Api::ForeachChannel(pContext, [](SAsyncChannel *pChannel, void *pParams) -> int32_t {
                auto &p = *static_cast<FirstDownParams *>(pParams);
                const size_t index = static_cast<size_t>(std::max(pChannel->channelIndex, 0));
                if (!p.pFound && (index >= p.pSeen->size() || !(*p.pSeen)[index])) {
                    p.pFound = pChannel;
                }
                return 0;
            }, &params);
            return params.pFound;
        }

     private:
        struct FirstDownParams {
            const std::vector<bool> *pSeen;
            SAsyncChannel *pFound;
        };
        std::vector<bool> seen_;
    };

    // Once, kLogonAdviceMs after the start: the first channel that has not logged on yet, with what
    // most likely keeps it from it.
    void adviseLogonOnce() {
        if (isLogonAdvised_ || startMs_ < 0) {
            return;
        }
        logons_.Watch(pContext_);
        const int64_t waitedMs = TesterUtil_MonotonicMs() - startMs_;
        if (waitedMs < kLogonAdviceMs) {
            return;
        }
        isLogonAdvised_ = true;
        if (SAsyncChannel *pChannel = logons_.FirstDown(pContext_)) {
            const SAsyncChannelCfg *pCfg = pChannel->pChannelCfg;
            TesterLogon_AdviseRetry({pCfgFile_, Api::kClientSection, pCfg->channelTag, &pCfg->remoteCfg}, waitedMs);
        }
    }

    // Two reconnection rounds of the context and then some: a server that answers has logged a
    // channel on long before.
    static constexpr int64_t kLogonAdviceMs = 5000;

    SAsyncContext *pContext_;
    const char *pCfgFile_;
    AsyncTesterStopFlag stop_;
    LogonWatch logons_;
    int64_t startMs_ = -1;
    bool isLogonAdvised_ = false;
    std::vector<pthread_t> threads_;
    int32_t heartBtIntervalMs_ = 0;
    int32_t testReqIntervalMs_ = 0;
};

namespace async_tester_detail {

void nameSenderThread(const char *pName, const char *pCfgFile);

// The body of both kinds of sender: walks every channel with fnWalk (SAsyncContext *) each
// interval while the context runs and the run goes on. 0, or -1 after a failed walk.
template <class Api, class Walk>
intptr_t runSender(AsyncTesterRun<Api> *pRun, const char *pName, int32_t intervalMs, const char *pFailure,
        Walk &&fnWalk) {
    nameSenderThread(pName, pRun->CfgFile());
    AsyncTesterStopFlag &stop = pRun->StopFlag();
    while (!stop.IsSet() && !Api::IsRunning(pRun->Context())) {
        stop.SleepMs(1);
    }
    while (!stop.IsSet() && Api::IsRunning(pRun->Context())) {
        if (fnWalk(pRun->Context()) < 0) {
            SLOG_ERROR("%s", pFailure);
            return -1;
        }
        stop.SleepMs(intervalMs);
    }
    return 0;
}

}  // namespace async_tester_detail

template <class Api>
void *AsyncTester_HeartBeatThreadMain(void *pArg) {
    auto *pRun = static_cast<AsyncTesterRun<Api> *>(pArg);
    return reinterpret_cast<void *>(async_tester_detail::runSender(pRun, "HeartBt", pRun->HeartBtIntervalMs(),
            "Send heartBeat failure! ", [pRun](SAsyncContext *pContext) {
        return Api::ForeachChannel(pContext, pRun->fnDoHeartbeat, nullptr);
    }));
}

template <class Api>
void *AsyncTester_TestReqThreadMain(void *pArg) {
    auto *pRun = static_cast<AsyncTesterRun<Api> *>(pArg);
    return reinterpret_cast<void *>(async_tester_detail::runSender(pRun, "TestReq", pRun->TestReqIntervalMs(),
            "Send test request failure! ", [pRun](SAsyncContext *pContext) {
        // One id for the whole walk: every channel's echo then tells its own round trip.
        const struct timespec now = TesterUtil_Now();
        int64_t clock[2] = {static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(now.tv_nsec)};
        return Api::ForeachChannel(pContext, pRun->fnDoTestReq, clock);
    }));
}

// Waits for the run's end; when a signal ended it, stops the context whose start holds the main
// thread. The run's own end stops the context itself, after joining this thread.
template <class Api>
void *AsyncTester_StopWatcherMain(void *pArg) {
    auto *pRun = static_cast<AsyncTesterRun<Api> *>(pArg);
    while (!pRun->StopFlag().SleepMs(60000)) {
    }
    if (TesterStop_IsRequested()) {
        Api::Stop(pRun->Context());
    }
    return nullptr;
}

#endif  // PEV_TESTER_COMMON_ASYNC_TESTER_HPP
