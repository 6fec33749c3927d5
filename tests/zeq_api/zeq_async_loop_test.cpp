// The market-data message loops: every one of the 24 carries the simulator's TCP stream or the
// multicast datagrams of the private namespace to the callback, the queue or both, in order;
// failing callbacks, a message too large for the queue, a blocked callback thread and the
// start's choice of loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "net/net_test_util.hpp"
#include "support/process_helpers.hpp"
#include "support/zeq_md_mcast.hpp"
#include "zeq_async_fixture.hpp"

extern "C" int zeqAsyncCUsage(void);

namespace {

using namespace zeq_async_test;
using pev_test::MdSimMessage;
using pev_test::MdSimPacking;

enum class Transport { kTcp, kTcpCompressible, kUdp, kUdpFilterable };
enum class Delivery { kCallbackOnly, kCallbackQueue, kQueueOnly };

struct LoopPairCase {
    const char *name;
    Transport transport;
    Delivery delivery;
    SAsyncThreadImplFunc fnChannel;
    SAsyncThreadImplFunc fnGroup;
};

const LoopPairCase kLoopPairs[] = {
    {"Tcp_CallbackOnly", Transport::kTcp, Delivery::kCallbackOnly, _ZeqAsyncApi_TcpChannelMsgLoop_CallbackOnly,
            _ZeqAsyncApi_TcpGroupMsgLoop_CallbackOnly},
    {"Tcp_CallbackQueue", Transport::kTcp, Delivery::kCallbackQueue, _ZeqAsyncApi_TcpChannelMsgLoop_CallbackQueue,
            _ZeqAsyncApi_TcpGroupMsgLoop_CallbackQueue},
    {"Tcp_QueueOnly", Transport::kTcp, Delivery::kQueueOnly, _ZeqAsyncApi_TcpChannelMsgLoop_QueueOnly,
            _ZeqAsyncApi_TcpGroupMsgLoop_QueueOnly},
    {"TcpCompressible_CallbackOnly", Transport::kTcpCompressible, Delivery::kCallbackOnly,
            _ZeqAsyncApi_TcpChannelCompressibleMsgLoop_CallbackOnly, _ZeqAsyncApi_TcpGroupCompressibleMsgLoop_CallbackOnly},
    {"TcpCompressible_CallbackQueue", Transport::kTcpCompressible, Delivery::kCallbackQueue,
            _ZeqAsyncApi_TcpChannelCompressibleMsgLoop_CallbackQueue,
            _ZeqAsyncApi_TcpGroupCompressibleMsgLoop_CallbackQueue},
    {"TcpCompressible_QueueOnly", Transport::kTcpCompressible, Delivery::kQueueOnly,
            _ZeqAsyncApi_TcpChannelCompressibleMsgLoop_QueueOnly, _ZeqAsyncApi_TcpGroupCompressibleMsgLoop_QueueOnly},
    {"Udp_CallbackOnly", Transport::kUdp, Delivery::kCallbackOnly, _ZeqAsyncApi_UdpChannelMsgLoop_CallbackOnly,
            _ZeqAsyncApi_UdpGroupMsgLoop_CallbackOnly},
    {"Udp_CallbackQueue", Transport::kUdp, Delivery::kCallbackQueue, _ZeqAsyncApi_UdpChannelMsgLoop_CallbackQueue,
            _ZeqAsyncApi_UdpGroupMsgLoop_CallbackQueue},
    {"Udp_QueueOnly", Transport::kUdp, Delivery::kQueueOnly, _ZeqAsyncApi_UdpChannelMsgLoop_QueueOnly,
            _ZeqAsyncApi_UdpGroupMsgLoop_QueueOnly},
    {"UdpFilterable_CallbackOnly", Transport::kUdpFilterable, Delivery::kCallbackOnly,
            _ZeqAsyncApi_UdpChannelFilterableMsgLoop_CallbackOnly, _ZeqAsyncApi_UdpGroupFilterableMsgLoop_CallbackOnly},
    {"UdpFilterable_CallbackQueue", Transport::kUdpFilterable, Delivery::kCallbackQueue,
            _ZeqAsyncApi_UdpChannelFilterableMsgLoop_CallbackQueue,
            _ZeqAsyncApi_UdpGroupFilterableMsgLoop_CallbackQueue},
    {"UdpFilterable_QueueOnly", Transport::kUdpFilterable, Delivery::kQueueOnly,
            _ZeqAsyncApi_UdpChannelFilterableMsgLoop_QueueOnly, _ZeqAsyncApi_UdpGroupFilterableMsgLoop_QueueOnly},
};

struct LoopCase {
    LoopPairCase pair;
    int channels;       // 1: the channel loop; 2: the group loop
};

void PrintTo(const LoopCase &c, std::ostream *os) {
    *os << c.pair.name << (c.channels == 1 ? " channel" : " group");
}

std::vector<LoopCase> allLoops() {
    std::vector<LoopCase> cases;
    for (const LoopPairCase &pair : kLoopPairs) {
        cases.push_back({pair, 1});
        cases.push_back({pair, 2});
    }
    return cases;
}

bool isUdp(Transport t) {
    return t == Transport::kUdp || t == Transport::kUdpFilterable;
}

constexpr int kMessages = 40;
constexpr int kPort = 42300;

std::vector<MdSimMessage> snapshots(int from, int count) {
    std::vector<MdSimMessage> messages;
    for (int i = from; i < from + count; ++i) {
        messages.push_back({ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT,
                pev_test::mdSimBody(ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, ZEQ_EXCH_SSE, 1, i)});
    }
    return messages;
}

// Every exchange-1 stock numbered 1..n, level-1 data, listed.
void subscribeStocks(SAsyncChannel *pChannel, int n) {
    std::vector<ZeqMktDataRequestEntry> entries;
    for (int i = 1; i <= n; ++i) {
        entries.push_back({ZEQ_EXCH_SSE, 1, {}, i});
    }
    ZeqMktDataRequestReq req = {};
    req.subMode = ZEQ_SUB_MODE_SET;
    req.sseIndexFlag = req.sseOptionFlag = req.szseStockFlag = req.szseIndexFlag = req.szseOptionFlag = 2;
    req.subSecurityCnt = n;
    ASSERT_EQ(_ZeqAsyncApi_LocalSubscribeMarketDataImpl(pChannel->pSessionInfo, &req, entries.data()), 1);
}

class ZeqAsyncLoop : public ZeqAsyncTest, public testing::WithParamInterface<LoopCase> {
protected:
    void SetUp() override {
        ZeqAsyncTest::SetUp();
        if (isUdp(GetParam().pair.transport)) {
            std::string error;
            ASSERT_TRUE(pev_test::enterPrivateNetns(&error)) << error;
        } else {
            sim = std::make_unique<pev_test::ZeqMdSim>();
        }
    }

    void TearDown() override {
        release();
        if (sim) {
            sim->stop();
        }
    }

    std::unique_ptr<pev_test::ZeqMdSim> sim;
};

TEST_P(ZeqAsyncLoop, CarriesEveryMessageInOrder) {
    const LoopCase &c = GetParam();
    const Delivery delivery = c.pair.delivery;
    ZeqAsyncApiContextParams params = contextParams(delivery == Delivery::kCallbackOnly ? 0 : 1000,
            delivery == Delivery::kQueueOnly);
    create(params);
    std::vector<SAsyncChannel *> channels;
    std::vector<std::unique_ptr<pev_test::ZeqMdMcast>> senders;
    for (int i = 0; i < c.channels; ++i) {
        const std::string tag = "md" + std::to_string(i);
        if (isUdp(c.pair.transport)) {
            senders.push_back(std::make_unique<pev_test::ZeqMdMcast>("239.9.1." + std::to_string(i + 1), kPort + i));
            channels.push_back(addChannel(ZEQ_CHANNEL_TYPE_UDP, senders.back()->uri(), tag));
        } else {
            channels.push_back(addChannel(ZEQ_CHANNEL_TYPE_TCP, sim->uri(), tag));
        }
    }
    ASSERT_EQ(SEndpoint_SetCommThreadMsgLoopImpl(ctx, c.pair.fnChannel, c.pair.fnGroup), 1);
    ASSERT_EQ(SEndpoint_Start(ctx), 1);
    for (SAsyncChannel *pChannel : channels) {
        ASSERT_TRUE(waitReady(pChannel));
    }
    const bool isFiltered = c.pair.transport == Transport::kUdpFilterable;
    if (isFiltered) {
        for (SAsyncChannel *pChannel : channels) {
            subscribeStocks(pChannel, kMessages);
        }
    }

    // Each channel gets the snapshots 1..kMessages (a filtered one also 1..2 * kMessages, of
    // which only the subscribed half may pass): TCP in two writes, the compressible variant as a
    // compressed batch and single compressed messages; multicast five messages a datagram.
    const int sent = isFiltered ? 2 * kMessages : kMessages;
    if (isUdp(c.pair.transport)) {
        const std::vector<MdSimMessage> all = snapshots(1, sent);
        for (auto &sender : senders) {
            for (int i = 0; i < sent; i += 5) {
                sender->publish(std::vector<MdSimMessage>(all.begin() + i, all.begin() + i + 5));
            }
        }
    } else if (c.pair.transport == Transport::kTcpCompressible) {
        sim->publishScript(snapshots(1, kMessages / 2), MdSimPacking::kBatch);
        sim->publishScript(snapshots(kMessages / 2 + 1, kMessages / 2), MdSimPacking::kLz4);
    } else {
        sim->publishScript(snapshots(1, kMessages / 2));
        sim->publishScript(snapshots(kMessages / 2 + 1, kMessages / 2));
    }

    const size_t expected = static_cast<size_t>(kMessages * c.channels);
    ASSERT_TRUE(log.waitCount(expected)) << log.count();
    std::this_thread::sleep_for(100ms);     // nothing more may come
    const std::vector<Seen> seen = log.seen();
    ASSERT_EQ(seen.size(), expected);
    std::map<const void *, std::vector<int32_t>> bySession;
    for (const Seen &s : seen) {
        EXPECT_EQ(s.msgId, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT);
        bySession[s.pSession].push_back(s.instrId);
    }
    ASSERT_EQ(bySession.size(), static_cast<size_t>(c.channels));
    for (const auto &[pSession, ids] : bySession) {
        std::vector<int32_t> want(kMessages);
        for (int i = 0; i < kMessages; ++i) {
            want[i] = i + 1;
        }
        EXPECT_EQ(ids, want);
    }
    // A waiting callback pass adds what it picked when the pass ends, which a loaded runner may
    // not have reached yet.
    for (int i = 0; i < 2000 && ZeqAsyncApi_GetTotalPicked(ctx) < expected; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(ZeqAsyncApi_GetTotalPicked(ctx), expected);
    EXPECT_EQ(ZeqAsyncApi_GetAsyncQueueTotalCount(ctx), delivery == Delivery::kCallbackOnly ? 0u : expected);
}

INSTANTIATE_TEST_SUITE_P(AllLoops, ZeqAsyncLoop, testing::ValuesIn(allLoops()),
        [](const testing::TestParamInfo<LoopCase> &info) {
            return std::string(info.param.pair.name) + (info.param.channels == 1 ? "_Channel" : "_Group");
        });

// TCP channels of the simulator, for the failure cases.
class ZeqAsyncTcpLoop : public ZeqAsyncTest {
protected:
    void SetUp() override {
        ZeqAsyncTest::SetUp();
        sim = std::make_unique<pev_test::ZeqMdSim>();
    }
    void TearDown() override {
        release();
        sim->stop();
    }

    std::vector<SAsyncChannel *> start(int32_t queueSize, bool isAsyncCallback, int channels,
            SAsyncThreadImplFunc fnChannel, SAsyncThreadImplFunc fnGroup) {
        create(contextParams(queueSize, isAsyncCallback));
        std::vector<SAsyncChannel *> added;
        for (int i = 0; i < channels; ++i) {
            added.push_back(addChannel(ZEQ_CHANNEL_TYPE_TCP, sim->uri(), "md" + std::to_string(i)));
        }
        EXPECT_EQ(SEndpoint_SetCommThreadMsgLoopImpl(ctx, fnChannel, fnGroup), 1);
        EXPECT_EQ(SEndpoint_Start(ctx), 1);
        for (SAsyncChannel *pChannel : added) {
            EXPECT_TRUE(waitReady(pChannel));
        }
        return added;
    }

    bool waitConnections(size_t n, std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (sim->connectionCount() >= n) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Waits until n connections have logged on, the dropped ones counted.
    bool waitLoggedOn(size_t n, std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            size_t accepted = 0;
            for (const pev_test::MdSimRecord &r : sim->records()) {
                accepted += r.isAccepted ? 1 : 0;
            }
            if (accepted >= n) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::unique_ptr<pev_test::ZeqMdSim> sim;
};

// -110 from a callback is a quiet moment: the channel stays and the next message still comes.
TEST_F(ZeqAsyncTcpLoop, CallbackTimeoutKeepsTheChannel) {
    start(0, false, 1, _ZeqAsyncApi_TcpChannelMsgLoop_CallbackOnly, _ZeqAsyncApi_TcpGroupMsgLoop_CallbackOnly);
    log.failAt = 1;
    log.failWith = -ETIMEDOUT;
    sim->publishScript(snapshots(1, 3));
    ASSERT_TRUE(log.waitCount(3));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sim->connectionCount(), 1u);
}

// Any other failure drops the channel (channel loop) or removes the member (group loop); both
// come back.
TEST_F(ZeqAsyncTcpLoop, CallbackFailureReconnects) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const size_t before = sim->connectionCount();
        start(0, false, channels, _ZeqAsyncApi_TcpChannelMsgLoop_CallbackOnly,
                _ZeqAsyncApi_TcpGroupMsgLoop_CallbackOnly);
        const size_t from = log.count();
        log.failAt = static_cast<int64_t>(from);
        log.failWith = -1;
        sim->publishScript(snapshots(1, 1));
        ASSERT_TRUE(log.waitCount(from + static_cast<size_t>(channels)));
        EXPECT_TRUE(waitConnections(before + static_cast<size_t>(channels) + 1)) << sim->connectionCount();
        release();
    }
}

// A connection that breaks inside a message: the whole messages before it arrive, the cut one
// never does, and the channel (or the group member) comes back and carries on.
TEST_F(ZeqAsyncTcpLoop, BreakMidMessageReconnects) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const size_t before = sim->connectionCount();
        const size_t from = log.count();
        std::vector<SAsyncChannel *> added = start(0, false, channels, _ZeqAsyncApi_TcpChannelMsgLoop_CallbackOnly,
                _ZeqAsyncApi_TcpGroupMsgLoop_CallbackOnly);
        sim->publishScript(snapshots(1, 2));
        ASSERT_TRUE(log.waitCount(from + 2 * static_cast<size_t>(channels)));
        SMsgHead head = {};
        head.msgId = ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT;
        head.msgSize = 72;
        sim->publishRaw(std::string(reinterpret_cast<const char *>(&head), sizeof(head)) + std::string(30, 'c'));
        std::this_thread::sleep_for(50ms);
        sim->dropConnections();
        ASSERT_TRUE(waitLoggedOn(before + 2 * static_cast<size_t>(channels))) << sim->connectionCount();
        for (SAsyncChannel *pChannel : added) {
            ASSERT_TRUE(waitReady(pChannel));
        }
        sim->publishScript(snapshots(3, 1));
        ASSERT_TRUE(log.waitCount(from + 3 * static_cast<size_t>(channels)));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(log.count(), from + 3 * static_cast<size_t>(channels));
        for (size_t i = from; i < log.count(); ++i) {
            EXPECT_EQ(log.seen()[i].msgSize, 72);
        }
        release();
    }
}

// A body larger than a record is never queued: counted and logged, and the messages around it go
// on; a callback on the communication thread still gets it, and a loop without queue counts nothing.
TEST_F(ZeqAsyncTcpLoop, OversizedMessageSkippedAndCounted) {
    struct Case {
        const char *name;
        int32_t queueSize;
        bool isAsyncCallback;
        SAsyncThreadImplFunc fnChannel;
        SAsyncThreadImplFunc fnGroup;
        std::vector<int32_t> delivered;
        int64_t oversized;
    };
    const Case cases[] = {
        {"QueueOnly", 1000, true, _ZeqAsyncApi_TcpChannelMsgLoop_QueueOnly, _ZeqAsyncApi_TcpGroupMsgLoop_QueueOnly,
                {1, 3, 4}, 1},
        {"CallbackQueue", 1000, false, _ZeqAsyncApi_TcpChannelMsgLoop_CallbackQueue,
                _ZeqAsyncApi_TcpGroupMsgLoop_CallbackQueue, {1, 2, 3, 4}, 1},
        {"CallbackOnly", 0, false, _ZeqAsyncApi_TcpChannelMsgLoop_CallbackOnly,
                _ZeqAsyncApi_TcpGroupMsgLoop_CallbackOnly, {1, 2, 3, 4}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto messages = snapshots(1, 1);
        messages.push_back({ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT,
                pev_test::mdSimBody(ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, ZEQ_EXCH_SSE, 1, 2, false,
                        ZEQ_ASYNC_API_MAX_QUEUED_BODY_SIZE + 1)});
        messages.push_back({ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT,
                pev_test::mdSimBody(ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, ZEQ_EXCH_SSE, 1, 3, false,
                        ZEQ_ASYNC_API_MAX_QUEUED_BODY_SIZE)});
        messages.push_back(snapshots(4, 1)[0]);
        const size_t from = log.count();
        const size_t connections = sim->connectionCount();
        start(c.queueSize, c.isAsyncCallback, 1, c.fnChannel, c.fnGroup);
        sim->publishScript(messages);
        ASSERT_TRUE(log.waitCount(from + c.delivered.size()));
        std::this_thread::sleep_for(100ms);
        std::vector<int32_t> ids;
        for (size_t i = from; i < log.count(); ++i) {
            ids.push_back(log.seen()[i].instrId);
        }
        EXPECT_EQ(ids, c.delivered);
        auto *pExt = static_cast<ZeqAsyncApiContextExt *>(SEndpoint_GetExtendedContextData(ctx));
        EXPECT_EQ(__atomic_load_n(&pExt->oversizedMsgCount, __ATOMIC_RELAXED), c.oversized);
        EXPECT_EQ(sim->connectionCount(), connections + 1);
        release();
    }
}

// The communication thread waits for the blocked callback thread's slot, and the stop ends the
// wait with its line.
TEST_F(ZeqAsyncTcpLoop, BlockedQueueOnlyCallbackEndsOnStop) {
    auto out = std::make_unique<pev_test::FdCapture>(2);
    start(1000, true, 1, _ZeqAsyncApi_TcpChannelMsgLoop_QueueOnly, _ZeqAsyncApi_TcpGroupMsgLoop_QueueOnly);
    log.isBlocking = true;
    sim->publishScript(snapshots(1, 1100));
    std::this_thread::sleep_for(300ms);
    EXPECT_GE(ZeqAsyncApi_GetAsyncQueueTotalCount(ctx), 1000u);
    EXPECT_LT(ZeqAsyncApi_GetAsyncQueueTotalCount(ctx), 1100u);
    std::this_thread::sleep_for(4s);    // two queue-full warnings, three whole seconds apart
    std::thread unblock([this] {
        std::this_thread::sleep_for(200ms);
        log.isBlocking = false;
    });
    ZeqAsyncApi_Stop(ctx);
    unblock.join();
    const std::string text = out->text();
    out.reset();
    EXPECT_TRUE(ZeqAsyncApi_IsAllTerminated(ctx));
    EXPECT_NE(text.find("Detected terminate flag! ret[-4], terminateFlag[1]"), std::string::npos) << text;
    // The log lines start "YYYYMMDD-HH:MM:SS.mmm".
    std::vector<int> warnedAt;
    for (size_t at = text.find("Queue full"); at != std::string::npos; at = text.find("Queue full", at + 1)) {
        const size_t line = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        const std::string clock = text.substr(line + 9, 8);
        warnedAt.push_back(std::stoi(clock.substr(0, 2)) * 3600 + std::stoi(clock.substr(3, 2)) * 60
                + std::stoi(clock.substr(6, 2)));
    }
    ASSERT_EQ(warnedAt.size(), 2u) << text;
    EXPECT_GE((warnedAt[1] - warnedAt[0] + 86400) % 86400, 3);
}

// A stop while the callbacks are behind the stream (100 us of work each, the simulator writing
// without pause): the loop ends at its next message instead of working through the backlog it
// already received, and the sockets the stop shut down under it are no failure (the peer,
// still writing into a socket shut for reading, is answered with a reset): no ERROR line, and
// no read failure at WARN either.
TEST_F(ZeqAsyncTcpLoop, StopBehindTheStreamIsPromptAndQuiet) {
    const std::vector<MdSimMessage> round = snapshots(1, 200);
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        log.hook = [](SSessionInfo *) { std::this_thread::sleep_for(100us); };
        start(0, false, channels, _ZeqAsyncApi_TcpChannelMsgLoop_CallbackOnly,
                _ZeqAsyncApi_TcpGroupMsgLoop_CallbackOnly);
        std::atomic<bool> isStreaming{true};
        std::thread publisher([&] {
            while (isStreaming.load()) {
                if (sim->publishScript(round) == 0) {
                    std::this_thread::sleep_for(1ms);
                }
            }
        });
        ASSERT_TRUE(log.waitCount(log.count() + 2000));
        std::this_thread::sleep_for(300ms);     // the stream runs further ahead
        std::string text;
        size_t afterStop = 0;
        {
            net_test::LogCapture capture;
            const size_t before = log.count();
            ZeqAsyncApi_Stop(ctx);
            afterStop = log.count() - before;
            text = capture.text();
        }
        EXPECT_TRUE(ZeqAsyncApi_IsAllTerminated(ctx));
        isStreaming = false;
        release();
        publisher.join();
        log.hook = nullptr;
        // The callback running when the stop came, and at most one more per channel.
        EXPECT_LE(afterStop, 1u + static_cast<size_t>(channels));
        EXPECT_EQ(text.find(" ERROR "), std::string::npos) << text;
        EXPECT_EQ(text.find("Read message"), std::string::npos) << text;
    }
}

// Multicast groups in the private namespace, for the failure of one member.
class ZeqAsyncUdpLoop : public ZeqAsyncTest {
protected:
    void SetUp() override {
        ZeqAsyncTest::SetUp();
        std::string error;
        ASSERT_TRUE(pev_test::enterPrivateNetns(&error)) << error;
    }
};

// A failing callback takes its member out of the group; the other member goes on at once and the
// failed one is joined again by the reconnection pass.
TEST_F(ZeqAsyncUdpLoop, CallbackFailureRemovesTheMember) {
    create(contextParams(0, false));
    pev_test::ZeqMdMcast first("239.9.3.1", kPort + 10);
    pev_test::ZeqMdMcast second("239.9.3.2", kPort + 11);
    SAsyncChannel *pFirst = addChannel(ZEQ_CHANNEL_TYPE_UDP, first.uri(), "first");
    SAsyncChannel *pSecond = addChannel(ZEQ_CHANNEL_TYPE_UDP, second.uri(), "second");
    ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
    ASSERT_EQ(ctx->fnGroupMsgLoopImpl, _ZeqAsyncApi_UdpGroupMsgLoop_CallbackOnly);
    ASSERT_TRUE(waitReady(pFirst));
    ASSERT_TRUE(waitReady(pSecond));
    log.failAt = 0;
    first.publish(snapshots(1, 3));
    ASSERT_TRUE(log.waitCount(1));
    second.publish(snapshots(10, 1));
    ASSERT_TRUE(log.waitCount(2));
    EXPECT_EQ(log.seen()[1].instrId, 10);
    EXPECT_EQ(log.seen()[1].pSession, pSecond->pSessionInfo);
    // The failed member's datagram rest is gone with it; once joined again it delivers anew.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end && log.count() < 3) {
        first.publish(snapshots(20, 1));
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_GE(log.count(), 3u);
    for (const Seen &s : log.seen()) {
        EXPECT_TRUE(s.instrId == 1 || s.instrId == 10 || s.instrId == 20) << s.instrId;
    }
    EXPECT_TRUE(SEndpoint_IsChannelConnected(pFirst));
}

// The start installs the pair its channels and switches call for.
TEST_F(ZeqAsyncTcpLoop, StartChoosesTheLoopPair) {
    struct Case {
        int32_t queueSize;
        bool isAsyncCallback;
        bool isCompressible;
        SAsyncThreadImplFunc fnChannel;
        SAsyncThreadImplFunc fnGroup;
    };
    const Case kCases[] = {
        {0, true, false, _ZeqAsyncApi_TcpChannelMsgLoop_CallbackOnly, _ZeqAsyncApi_TcpGroupMsgLoop_CallbackOnly},
        {0, true, true, _ZeqAsyncApi_TcpChannelCompressibleMsgLoop_CallbackOnly,
                _ZeqAsyncApi_TcpGroupCompressibleMsgLoop_CallbackOnly},
        {1000, true, true, _ZeqAsyncApi_TcpChannelCompressibleMsgLoop_QueueOnly,
                _ZeqAsyncApi_TcpGroupCompressibleMsgLoop_QueueOnly},
        {1000, false, false, _ZeqAsyncApi_TcpChannelMsgLoop_CallbackOnly, _ZeqAsyncApi_TcpGroupMsgLoop_CallbackOnly},
    };
    for (const Case &c : kCases) {
        ZeqAsyncApiContextParams params = contextParams(c.queueSize, c.isAsyncCallback);
        params.isCompressible = c.isCompressible ? 1 : 0;
        create(params);
        addChannel(ZEQ_CHANNEL_TYPE_TCP, sim->uri(), "md");
        ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
        EXPECT_EQ(ctx->fnChannelMsgLoopImpl, c.fnChannel);
        EXPECT_EQ(ctx->fnGroupMsgLoopImpl, c.fnGroup);
        release();
    }
}

TEST(ZeqAsyncContext, UsableFromC) {
    EXPECT_EQ(zeqAsyncCUsage(), 0);
}

}  // namespace
