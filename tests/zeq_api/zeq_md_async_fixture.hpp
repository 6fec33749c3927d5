// Market-data contexts whose TCP channels log on to the market-data simulator, with a recorder of
// what reached the message callbacks.
#ifndef PEV_TESTS_ZEQ_API_ZEQ_MD_ASYNC_FIXTURE_HPP
#define PEV_TESTS_ZEQ_API_ZEQ_MD_ASYNC_FIXTURE_HPP

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/zeq_md_sim.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_settings.h"
#include "zeq_api/zeq_async_api.h"
#include "zeq_api/zeq_async_api_channel.h"
#include "zeq_api/zeq_md_fixture.hpp"

namespace zeq_md_async {

using namespace std::chrono_literals;

// The message types that reached a callback, in order.
class MdTypeLog {
public:
    // Registered as a plain callback, so it is static and finds its recorder through pParams,
    // which must point to an MdTypeLog that outlives the context. Only the message id is kept; the
    // body is ignored.
    static int32_t onMsg(SSessionInfo *, SMsgHead *pHead, void *, void *pParams) {
        auto *self = static_cast<MdTypeLog *>(pParams);
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->types_.push_back(pHead->msgId);
        }
        self->changed_.notify_all();
        return 0;
    }

    // Returns a copy taken under the lock, so a caller can walk it while the callback goes on
    // appending.
    std::vector<uint8_t> types() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return types_;
    }

    // Counts over a snapshot from types(); with 10, 14, 10 recorded, count(10) gives 2.
    size_t count(uint8_t msgId) const {
        size_t n = 0;
        for (uint8_t t : types()) {
            n += t == msgId ? 1 : 0;
        }
        return n;
    }

    // Polls count() every 5 ms. The test is "at least n", so extra messages landing between two
    // polls cannot make it miss the moment.
    bool waitCount(uint8_t msgId, size_t n, std::chrono::milliseconds timeout = 10s) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (count(msgId) >= n) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

private:
    std::vector<uint8_t> types_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
};

// Starts from an all-zero record and fills in one address, with the account the simulator accepts
// by default. snprintf bounds and terminates each text, so an overlong one is cut rather than
// written past its field.
inline SRemoteCfg mdRemoteCfg(const std::string &uri) {
    SRemoteCfg cfg = {};
    cfg.addrCnt = 1;
    cfg.heartBtInt = 30;
    snprintf(cfg.addrList[0].uri, sizeof(cfg.addrList[0].uri), "%s", uri.c_str());
    cfg.addrList[0].hostNum = 1;
    snprintf(cfg.username, sizeof(cfg.username), "%s", zeq_test::kUser);
    snprintf(cfg.password, sizeof(cfg.password), "%s", zeq_test::kPassword);
    cfg.socketOptions.connTimeoutMs = 2000;
    cfg.socketOptions.tcpNodelay = 1;
    return cfg;
}

// Unlike a bare polling loop, it evaluates fn once more after the deadline, so a condition met
// during the last sleep still counts and a zero timeout still gives one check.
inline bool waitUntil(const std::function<bool()> &fn, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (fn()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return fn();
}

// Each test gets its own simulator from SetUp, then calls create() before addTcp(), which needs
// both ctx and sim. TearDown also copes with a SetUp that failed early, as ctx and sim are then
// still null.
class MdAsyncTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZeqApi_SetCustomizedIp(zeq_test::kClientIp), 1);
        ASSERT_EQ(ZeqApi_SetCustomizedMac(zeq_test::kClientMac), 1);
        sim = std::make_unique<pev_test::ZeqMdSim>(simConfig());
    }

    void TearDown() override {
        // The context goes first, so its channels are stopped while the server they talk to still
        // exists.
        release();
        sim.reset();
    }

    // Override to change the server's settings. SetUp calls it, not the constructor, so the
    // override of the derived fixture is the one that runs.
    virtual pev_test::MdSimConfig simConfig() { return {}; }

    // The ASSERT leaves only this function when creation fails; the calling test goes on with a
    // null ctx unless it checks for the fatal failure itself.
    void create(int32_t queueSize = 1000, bool isAsyncCallback = false, bool isUdpFilterable = false,
            bool isBuiltinQuery = false) {
        ZeqAsyncApiContextParams params = {};
        params.asyncQueueSize = queueSize;
        params.isAsyncCallbackAble = isAsyncCallback ? 1 : 0;
        params.isPreconnectAble = 1;
        params.isCompressible = 1;
        params.isUdpFilterable = isUdpFilterable ? 1 : 0;
        params.isBuiltinQueryable = isBuiltinQuery ? 1 : 0;
        ctx = ZeqAsyncApi_CreateContextSimple2(nullptr, nullptr, &params);
        ASSERT_NE(ctx, nullptr);
    }

    // Stops before releasing, and clears ctx so that a test may release early and TearDown then
    // does nothing.
    void release() {
        if (ctx) {
            ZeqAsyncApi_Stop(ctx);
            ZeqAsyncApi_ReleaseContext(ctx);
            ctx = nullptr;
        }
    }

    // The log is the parameter of both callbacks, so a custom fnOnConnect receives an MdTypeLog
    // pointer too. Give a second channel on the same context its own tag.
    SAsyncChannel *addTcp(const ZeqApiSubscribeInfo *pSubscribeCfg = nullptr,
            SAsyncOnChannelEventFunc fnOnConnect = nullptr, const std::string &tag = "md1") {
        const SRemoteCfg cfg = mdRemoteCfg(sim->uri());
        return ZeqAsyncApi_AddChannel(ctx, tag.c_str(), &cfg, pSubscribeCfg, MdTypeLog::onMsg, &log, fnOnConnect, &log,
                nullptr, nullptr);
    }

    static bool waitReady(SAsyncChannel *pChannel) {
        return waitUntil([&] { return ZeqAsyncApi_IsChannelConnected(pChannel) != 0; });
    }

    // The subscription requests of one connection, once `requests` have arrived.
    pev_test::MdSimSubscription subscriptionOf(size_t connection, int requests) const {
        // The outcome of the wait is dropped on purpose: after 5 s the caller gets whatever has
        // arrived, and its own expectations show what is lacking.
        waitUntil([&] { return sim->subscription(connection).requests >= requests; }, 5s);
        return sim->subscription(connection);
    }

    std::unique_ptr<pev_test::ZeqMdSim> sim;
    SAsyncContext *ctx = nullptr;
    MdTypeLog log;
};

}  // namespace zeq_md_async

#endif  // PEV_TESTS_ZEQ_API_ZEQ_MD_ASYNC_FIXTURE_HPP
