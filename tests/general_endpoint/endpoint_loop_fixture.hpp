// Endpoint contexts whose channels log on to the order simulator, with a recorder of every
// callback and a stand-in for the communication thread's frame: the body runs on a thread of the
// test, which stops it the way the stop does (terminateFlag, then the sockets shut down).
#ifndef PEV_TESTS_GENERAL_ENDPOINT_ENDPOINT_LOOP_FIXTURE_HPP
#define PEV_TESTS_GENERAL_ENDPOINT_ENDPOINT_LOOP_FIXTURE_HPP

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "net/general_endpoint/nuv_general_endpoint.h"
#include "net/nuv_socket_connect.h"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_settings.h"
#include "pev_api/pev_api_rpt_records.h"
#include "support/pev_order_sim.hpp"

namespace endpoint_test {

using namespace std::chrono_literals;

// What one channel saw, in order.
struct ChannelRecord {
    std::vector<std::string> events;        // "connect", "disconnect"
    std::vector<int64_t> reportSeqs;        // report sequence numbers as received
    int heartbeats = 0;
    int timeoutAsks = 0;
};

// The callbacks of every channel record here; a test sets the answers before it starts the body.
class Recorder {
public:
    struct Channel {
        Recorder *owner = nullptr;
        int index = 0;
        bool isReport = false;
        std::atomic<int> connectAnswer{0};          // what the connect callback answers next
        std::atomic<int> connectAnswersLeft{-1};    // that many times, then 0; -1: always
        std::atomic<int> timeoutKeeps{0};           // time-out asks answered 0 before 1
        std::atomic<int> msgDelayMs{0};
        // The message callback stays in until this is cleared: a callback that outlives a wait
        // of the kit however slow the runner is.
        std::atomic<bool> isHeld{false};
        std::atomic<bool> isInCallback{false};
        std::function<void()> onTimedOut;           // run when a time-out is answered 1
    };

    // Forgets every channel and record; only while no body runs.
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
        channels_.clear();
    }

    // Lets every held message callback return.
    void letGo() {
        for (auto &channel : channels_) {
            channel->isHeld = false;
        }
    }

    Channel &add(int index, bool isReport) {
        auto channel = std::make_unique<Channel>();
        channel->owner = this;
        channel->index = index;
        channel->isReport = isReport;
        channels_.push_back(std::move(channel));
        return *channels_.back();
    }

    ChannelRecord record(int index) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = records_.find(index);
        return it == records_.end() ? ChannelRecord{} : it->second;
    }

    // Waits until the predicate holds on the channel's record; false after the time-out.
    bool waitFor(int index, const std::function<bool(const ChannelRecord &)> &pred,
            std::chrono::milliseconds timeout = 15s) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            auto it = records_.find(index);
            return pred(it == records_.end() ? ChannelRecord{} : it->second);
        });
    }

    static int32_t onMsg(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
        auto *ch = static_cast<Channel *>(pParams);
        ch->isInCallback = true;
        if (ch->msgDelayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ch->msgDelayMs.load()));
        }
        while (ch->isHeld) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ch->owner->update(ch->index, [&](ChannelRecord &r) {
            if (pHead->msgId == PEV_MSGTYPE_SESS_HEARTBEAT) {
                ++r.heartbeats;
            } else if (pHead->msgId == PEV_MSGTYPE_RPT_ORDER_REPORT
                    && pHead->msgSize >= static_cast<int32_t>(sizeof(PevRptHead))) {
                PevRptHead head;
                memcpy(&head, pBody, sizeof(head));
                r.reportSeqs.push_back(head.rptSeqNum);
            }
        });
        ch->isInCallback = false;
        return 0;
    }

    static int32_t onConnect(SAsyncChannel *pAsyncChannel, void *pParams) {
        auto *ch = static_cast<Channel *>(pParams);
        int64_t lastSeq = 0;
        ch->owner->update(ch->index, [&](ChannelRecord &r) {
            r.events.push_back("connect");
            lastSeq = r.reportSeqs.empty() ? 0 : r.reportSeqs.back();
        });
        int answer = 0;
        if (ch->connectAnswersLeft != 0) {
            answer = ch->connectAnswer;
            if (ch->connectAnswersLeft > 0) {
                --ch->connectAnswersLeft;
            }
        }
        // A report channel asks for the stream after the last report it got, as the order API does.
        if (answer == 0 && ch->isReport
                && !PevApi_SendReportSynchronization(pAsyncChannel->pSessionInfo, 0, 0, lastSeq)) {
            return -1;
        }
        return answer;
    }

    static int32_t onDisconnect(SAsyncChannel *, void *pParams) {
        auto *ch = static_cast<Channel *>(pParams);
        ch->owner->update(ch->index, [](ChannelRecord &r) { r.events.push_back("disconnect"); });
        return 0;
    }

    static int32_t onTimeout(SAsyncChannel *, int64_t, void *pParams) {
        auto *ch = static_cast<Channel *>(pParams);
        ch->owner->update(ch->index, [](ChannelRecord &r) { ++r.timeoutAsks; });
        if (ch->timeoutKeeps > 0) {
            --ch->timeoutKeeps;
            return 0;
        }
        if (ch->onTimedOut) {
            ch->onTimedOut();
        }
        return 1;
    }

private:
    void update(int index, const std::function<void(ChannelRecord &)> &fn) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fn(records_[index]);
        }
        changed_.notify_all();
    }

    std::vector<std::unique_ptr<Channel>> channels_;
    std::map<int, ChannelRecord> records_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
};

// The log-on step the channels use: the order API's, with the channel's configured identity.
inline int32_t logonStep(SSessionInfo *pSession, SSocketChannelInfo *pConnected, const SAddrInfo *pAddr,
        const SSocketOptionCfg *pOptions, void *pParams) {
    const SAsyncChannelCfg &cfg = *static_cast<SAsyncChannel *>(pParams)->pChannelCfg;
    PevApiLogonParams params = {};
    params.pCfgUsername = cfg.remoteCfg.username;
    params.pCfgPassword = cfg.remoteCfg.password;
    params.heartBtInt = cfg.remoteCfg.heartBtInt;
    params.channelType = static_cast<uint8_t>(cfg.channelType);
    return PevApi_LogonWithConnected(pSession, pConnected, pAddr, pOptions, &params);
}

inline SRemoteCfg simRemoteCfg(const pev_test::OrderSim &sim, const std::string &user, int32_t heartBtInt) {
    SRemoteCfg cfg = {};
    cfg.addrCnt = 1;
    cfg.clusterType = SCLUSTER_TYPE_PEER_NODES;
    cfg.heartBtInt = heartBtInt;
    snprintf(cfg.addrList[0].uri, sizeof(cfg.addrList[0].uri), "%s", sim.uri().c_str());
    cfg.addrList[0].hostNum = 1;
    snprintf(cfg.username, sizeof(cfg.username), "%s", user.c_str());
    snprintf(cfg.password, sizeof(cfg.password), "%s", "pass123");
    cfg.socketOptions.connTimeoutMs = 2000;
    return cfg;
}

class EndpointLoopTest : public testing::Test {
protected:
    void SetUp() override {
        recorder.reset();
        // Loopback is no client address the servers accept: the log-ons go under a customised one.
        ASSERT_EQ(PevApi_SetCustomizedIpAndMac("10.20.30.40", "02:11:22:33:44:55"), 1);
        pev_test::OrderSimConfig config;
        config.users = {{"customer1", "pass123"}, {"customer2", "pass123"}};
        sim = std::make_unique<pev_test::OrderSim>(config);
        ctx = SEndpoint_CreateContext(0, 0, 0, 0, 0);
        ASSERT_NE(ctx, nullptr);
        ctx->fnWaitOnMsg = SGeneralClient_WaitOnTcpMsg;
        ctx->fnWaitOnGroupMsg = SGeneralClient_WaitOnTcpChannelGroup;
    }

    void TearDown() override {
        recorder.letGo();
        stopBody();
        SEndpoint_ReleaseContext(ctx);
        ctx = nullptr;
        sim->stop();
    }

    // A channel of the simulator's user, recorded under its index.
    SAsyncChannel *addChannel(int32_t channelType, const std::string &user, int32_t heartBtInt = 30,
            bool withTimeoutCallback = false, const std::string &uri = "") {
        const int index = SEndpoint_GetChannelCount(ctx);
        Recorder::Channel &rec = recorder.add(index, channelType == PEV_CHANNEL_TYPE_REPORT);
        SRemoteCfg cfg = simRemoteCfg(*sim, user, heartBtInt);
        if (!uri.empty()) {
            snprintf(cfg.addrList[0].uri, sizeof(cfg.addrList[0].uri), "%s", uri.c_str());
        }
        const std::string tag = (channelType == PEV_CHANNEL_TYPE_REPORT ? "rpt-" : "ord-") + user;
        return SEndpoint_AddChannel(ctx, channelType, tag.c_str(), &cfg, SCLUSTER_TYPE_REPLICA_SET, Recorder::onMsg,
                &rec, Recorder::onConnect, &rec, Recorder::onDisconnect, &rec, nullptr, nullptr, nullptr, nullptr,
                withTimeoutCallback ? Recorder::onTimeout : nullptr, &rec, logonStep, nullptr, 0);
    }

    Recorder::Channel &recOf(int index) {
        return *static_cast<Recorder::Channel *>(SEndpoint_GetChannel(ctx, 0, index)->pChannelCfg->pOnMsgParams);
    }

    // Runs the body for the channel count the way the communication thread would.
    void startBody() {
        ASSERT_EQ(SGeneralClient_InitChannelGroup(&ctx->channelGroup), 1);
        using namespace pev::endpoint;
        storeRelease(ctx->terminateFlag, 0);
        storeRelease(ctx->magicNumber, static_cast<uint32_t>(PEV_VALIDITY_MARK));
        storeRelease(ctx->isCommThreadRunning, 1);
        const bool isGroup = SEndpoint_GetChannelCount(ctx) > 1;
        body = std::thread([this, isGroup] {
            bodyResult = isGroup ? _SEndpoint_CommGroupMain(ctx) : _SEndpoint_CommChannelMain(ctx);
            raiseTerminateFlag(ctx);
            SGeneralClient_DestoryChannelGroup(&ctx->channelGroup, destroyGroupMember);
            markThreadEnded(ctx->isCommThreadRunning);
        });
    }

    void stopBody() {
        if (!body.joinable()) {
            return;
        }
        if (!ctx) {
            body.join();
            return;
        }
        pev::endpoint::raiseTerminateFlag(ctx);
        SEndpoint_ForeachChannel(ctx, 0, _SEndpoint_OnShutdownChannel, nullptr);
        body.join();
        pev::endpoint::storeRelease(ctx->magicNumber, 0u);
    }

    bool waitConnected(int index, int connects = 1) {
        return recorder.waitFor(index, [connects](const ChannelRecord &r) {
            int n = 0;
            for (const auto &e : r.events) {
                n += e == "connect";
            }
            return n >= connects;
        }) && waitReady(index);
    }

    bool waitReady(int index) {
        for (int i = 0; i < 300; ++i) {
            if (SEndpoint_IsChannelConnected(SEndpoint_GetChannel(ctx, 0, index))) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    static bool hasReports(const ChannelRecord &r, size_t count) {
        return r.reportSeqs.size() >= count;
    }

    // Every sequence number 1..count exactly once and in order.
    static void expectReportsInOrder(const ChannelRecord &r, int64_t count) {
        ASSERT_EQ(static_cast<int64_t>(r.reportSeqs.size()), count);
        for (int64_t i = 0; i < count; ++i) {
            ASSERT_EQ(r.reportSeqs[static_cast<size_t>(i)], i + 1) << "at " << i;
        }
    }

    std::unique_ptr<pev_test::OrderSim> sim;
    SAsyncContext *ctx = nullptr;
    Recorder recorder;
    std::thread body;
    std::atomic<int32_t> bodyResult{0};
};

}  // namespace endpoint_test

#endif  // PEV_TESTS_GENERAL_ENDPOINT_ENDPOINT_LOOP_FIXTURE_HPP
