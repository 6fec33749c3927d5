// Market-data contexts whose channels log on to the market-data simulator (TCP) or join a
// multicast group of the private network namespace, with a recorder of what reached the message
// callbacks. Channels are registered with the endpoint and the market-data API's log-on steps.
#ifndef PEV_TESTS_ZEQ_API_ZEQ_ASYNC_FIXTURE_HPP
#define PEV_TESTS_ZEQ_API_ZEQ_ASYNC_FIXTURE_HPP

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/general_endpoint/nuv_general_endpoint.h"
#include "support/zeq_md_sim.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_settings.h"
#include "zeq_api/zeq_async_api.h"
#include "zeq_api/zeq_async_api_internal.hpp"

namespace zeq_async_test {

using namespace std::chrono_literals;

inline constexpr char kUser[] = "mdUser1";
inline constexpr char kPassword[] = "mdPass123";

// One message as a callback saw it.
struct Seen {
    uint8_t msgId = 0;
    int32_t msgSize = 0;
    int32_t instrId = 0;        // bytes 12..15 of the body (20..23 for a security status), 0 when shorter
    uint8_t exchId = 0;
    long long tid = 0;
    const void *pSession = nullptr;
};

// Recorder shared by the tests and the context's threads. onMsg is static because it is called
// through a plain function pointer, with the MsgLog itself as pParams. It notes the message, runs
// hook, waits while isBlocking is set, stores the note under mutex_ and wakes waitCount; a held
// message is therefore not yet counted.
class MsgLog {
public:
    static int32_t onMsg(SSessionInfo *pSession, SMsgHead *pHead, void *pBody, void *pParams) {
        auto *self = static_cast<MsgLog *>(pParams);
        Seen seen;
        seen.msgId = pHead->msgId;
        seen.msgSize = pHead->msgSize;
        seen.tid = static_cast<long long>(syscall(SYS_gettid));
        seen.pSession = pSession;
        const int32_t at = pHead->msgId == ZEQ_MSGTYPE_SECURITY_STATUS ? 20 : 12;
        // The id is read only if all four bytes are there, so msgSize must be at least 16, or 24
        // for a security status.
        if (pHead->msgSize >= at + 4) {
            // Copied bytewise, since this place in the body need not be aligned for an int32_t.
            memcpy(&seen.instrId, static_cast<const char *>(pBody) + at, sizeof(seen.instrId));
        }
        if (pHead->msgSize > 0) {
            seen.exchId = static_cast<const uint8_t *>(pBody)[0];
        }
        if (self->hook) {
            self->hook(pSession);
        }
        while (self->isBlocking.load()) {
            std::this_thread::sleep_for(1ms);
        }
        size_t index;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->seen_.push_back(seen);
            // The index is taken under the same lock as the insertion, so two callbacks cannot get
            // the same one.
            index = self->seen_.size() - 1;
        }
        self->changed_.notify_all();
        // The failing message is recorded too. With failAt at 0 the first message answers
        // failWith; the initial -1 matches no index.
        return static_cast<int64_t>(index) == self->failAt.load() ? self->failWith.load() : 0;
    }

    std::vector<Seen> seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_.size();
    }

    // Messages that came before the call count as well, so it returns at once if n are already
    // there; false means that the time ran out.
    bool waitCount(size_t n, std::chrono::milliseconds timeout = 15s) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return seen_.size() >= n; });
    }

    // The message with this index (0-based, over the whole test) answers failWith.
    std::atomic<int64_t> failAt{-1};
    std::atomic<int32_t> failWith{-1};
    // While set, every callback waits.
    std::atomic<bool> isBlocking{false};
    // Run by every callback first; set before the start.
    std::function<void(SSessionInfo *)> hook;

private:
    std::vector<Seen> seen_;
    // Mutable, because the const readers lock as well.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
};

// Describes one server address; fields not named here stay zero, and snprintf cuts a text that is
// too long but still ends it.
inline SRemoteCfg remoteCfg(const std::string &uri, int32_t heartBtInt = 30) {
    SRemoteCfg cfg = {};
    cfg.addrCnt = 1;
    cfg.clusterType = SCLUSTER_TYPE_PEER_NODES;
    cfg.heartBtInt = heartBtInt;
    snprintf(cfg.addrList[0].uri, sizeof(cfg.addrList[0].uri), "%s", uri.c_str());
    cfg.addrList[0].hostNum = 1;
    snprintf(cfg.username, sizeof(cfg.username), "%s", kUser);
    snprintf(cfg.password, sizeof(cfg.password), "%s", kPassword);
    cfg.socketOptions.connTimeoutMs = 2000;
    return cfg;
}

inline ZeqAsyncApiContextParams contextParams(int32_t queueSize, bool isAsyncCallback) {
    ZeqAsyncApiContextParams params = {};
    params.asyncQueueSize = queueSize;
    params.isAsyncCallbackAble = isAsyncCallback ? 1 : 0;
    params.isBusyPollAble = 0;
    params.isPreconnectAble = 1;
    params.isCompressible = 1;
    return params;
}

class ZeqAsyncTest : public testing::Test {
protected:
    // A fixed address pair makes the log-on independent of the machine the tests run on.
    void SetUp() override {
        ASSERT_EQ(ZeqApi_SetCustomizedIp("10.20.30.41"), 1);
        ASSERT_EQ(ZeqApi_SetCustomizedMac("02:11:22:33:44:56"), 1);
    }

    void TearDown() override {
        release();
    }

    // A test may release early: ctx is cleared, so the call in TearDown then does nothing.
    void release() {
        if (ctx) {
            ZeqAsyncApi_ReleaseContext(ctx);
            ctx = nullptr;
        }
    }

    void create(const ZeqAsyncApiContextParams &params) {
        ctx = ZeqAsyncApi_CreateContextSimple2(nullptr, nullptr, &params);
        // ASSERT_NE leaves only this function, not the calling test, when the creation fails.
        ASSERT_NE(ctx, nullptr);
    }

    // A channel of type 11 (TCP, logged on) or 12 (multicast, joined) with its local list set up.
    SAsyncChannel *addChannel(int32_t channelType, const std::string &uri, const std::string &tag,
            int32_t heartBtInt = 30) {
        const SRemoteCfg cfg = remoteCfg(uri, heartBtInt);
        const bool isUdp = channelType == ZEQ_CHANNEL_TYPE_UDP;
        // The channel type picks the cluster type and the step run once connected: the multicast
        // set-up or the log-on. Both kinds deliver to the one log.
        SAsyncChannel *pChannel = SEndpoint_AddChannel(ctx, channelType, tag.c_str(), &cfg,
                isUdp ? SCLUSTER_TYPE_PEER_NODES : SCLUSTER_TYPE_REPLICA_SET, MsgLog::onMsg, &log, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                isUdp ? _ZeqAsyncApi_InitUdpChannelAfterConnected : _ZeqAsyncApi_LogonWithConnectedWrap, nullptr, 0);
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        EXPECT_NE(pChannel, nullptr);
        if (pChannel) {
            // listOf reads the subscription list out of this extension, so it has to be set up
            // first.
            EXPECT_EQ(pev::zeq::async::initChannelExt(pev::zeq::async::channelExtOf(pChannel)), 1);
        }
        return pChannel;
    }

    ZeqSubscribeList &listOf(SAsyncChannel *pChannel) {
        return pev::zeq::async::channelExtOf(pChannel)->subscribeList;
    }

    // Waits until the channel is connected (true) or the time passes.
    bool waitReady(SAsyncChannel *pChannel, std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (SEndpoint_IsChannelConnected(pChannel)) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    SAsyncContext *ctx = nullptr;
    // Has to outlive the context, since callbacks write here until TearDown has released it.
    MsgLog log;
};

}  // namespace zeq_async_test

#endif  // PEV_TESTS_ZEQ_API_ZEQ_ASYNC_FIXTURE_HPP
