// Built-in query channels: one per order server, shared, moved or added as channels connect.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "general_endpoint/linger_after_stop.hpp"
#include "pev_api/pev_async_fixture.hpp"

namespace pev_async_test {
namespace {

// A loopback port nobody listens on.
int closedPort() {
    // The address is zeroed, so sin_port is 0 and bind lets the kernel pick a free port, which
    // getsockname then reads back in network byte order. The socket is closed without ever calling
    // listen, so a later connect is refused for as long as no other process takes the port.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// Adds access to the entry table behind the channels, so that tests can compare entries by address
// and not just by content.
class PevAsyncBuiltinQry : public AsyncApiTest {
protected:
    // The simulator announces a query port: its own unless given.
    static void announce(pev_test::OrderSim &server, pev_test::OrderSimConfig config, int port = -1) {
        // Replaces any users the caller had put in its copy of the configuration, so both accounts
        // are known to the simulator whatever was passed in.
        config.users = {{"customer1", "pass123"}, {"customer2", "pass123"}};
        // Only a negative port selects the simulator's own; 0 is passed on as it is, which lets a
        // test announce that there is no query server.
        config.queryServerPort = static_cast<uint32_t>(port < 0 ? server.port() : port);
        server.updateConfig(config);
    }

    // The pointer belongs to the current ctx. Tests that release and create contexts in a loop
    // must fetch it again in each pass.
    PevAsyncApiContextExt *ext() {
        return static_cast<PevAsyncApiContextExt *>(SEndpoint_GetExtendedContextData(ctx));
    }

    // The acquire load keeps reads of the entry's fields from being moved ahead of the read of the
    // reference, which other threads may set while the test runs.
    static PevBuiltinQryEntry *entryOf(SAsyncChannel *pChannel) {
        return static_cast<PevBuiltinQryEntry *>(__atomic_load_n(&pChannel->partnerSessionRef, __ATOMIC_ACQUIRE));
    }
};

TEST_F(PevAsyncBuiltinQry, OrderAndReportChannelShareOneEntry) {
    announce(*sim, {});
    create(1000, false, true);
    SAsyncChannel *pOrd = addChannel(PEV_CHANNEL_TYPE_ORDER, "customer1", *sim, "ord");
    SAsyncChannel *pRpt = addReportChannel();
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pOrd));
    ASSERT_TRUE(waitReady(pRpt));
    // Two channels are connected, yet one entry is counted, because both reach the same server as
    // the same customer.
    EXPECT_EQ(ext()->builtinQryChannelCount, 1);
    ASSERT_NE(entryOf(pOrd), nullptr);
    EXPECT_EQ(entryOf(pOrd), entryOf(pRpt));
    SSessionInfo *pQry = PevAsyncApi_GetBuiltinQueryChannelRef(pRpt);
    ASSERT_NE(pQry, nullptr);
    EXPECT_GE(pQry->socketFd, 0);
    EXPECT_EQ(pQry->channelInfo.remotePort, sim->port());
    // The stop closes the query sockets; the entries stay for the next start.
    PevAsyncApi_Stop(ctx);
    EXPECT_LT(entryOf(pRpt)->qryChannel.channelInfo.socketFd, 0);
    // Entries are numbered from 1 and builtinQryIndex repeats the position in the table, so the
    // first entry sits in slot 1.
    EXPECT_EQ(ext()->builtinQryChannels[1].builtinQryIndex, 1);
}

TEST_F(PevAsyncBuiltinQry, WithoutUsableQueryServerTheStartFails) {
    // Port 0 means no query server is announced, while the closed port is announced but refuses
    // the connection. Both must make the start return 0 and leave no entry counted.
    for (int port : {0, closedPort()}) {
        SCOPED_TRACE(port);
        announce(*sim, {}, port);
        create(1000, false, true);
        addReportChannel();
        EXPECT_EQ(PevAsyncApi_Start(ctx), 0);
        EXPECT_EQ(ext()->builtinQryChannelCount, 0);
        // Only the missing port has a fixed error code to compare; what a refused connection
        // leaves behind is not checked.
        if (port == 0) {
            EXPECT_EQ(PevApi_GetLastError(), EINVAL);
        }
        PevAsyncApi_ReleaseContext(ctx);
        ctx = nullptr;
    }
}

TEST_F(PevAsyncBuiltinQry, DisabledRefusesReference) {
    announce(*sim, {});
    // The last argument turns the built-in queries off, so no entry may appear even though the
    // server announces a query port.
    create(1000, false, false);
    SAsyncChannel *pRpt = addReportChannel();
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pRpt));
    EXPECT_EQ(PevAsyncApi_GetBuiltinQueryChannelRef(pRpt), nullptr);
    EXPECT_EQ(PevApi_GetLastError(), EPERM);
    EXPECT_EQ(ext()->builtinQryChannelCount, 0);
    // A null channel is told apart from a disabled feature by its error, EINVAL in place of EPERM.
    EXPECT_EQ(PevAsyncApi_GetBuiltinQueryChannelRef(nullptr), nullptr);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
}

// A second server of the same set: another host number moves the entry, the same one adds an entry.
TEST_F(PevAsyncBuiltinQry, SecondServerMovesOrAddsEntry) {
    for (uint8_t hostNum : {uint8_t{2}, uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(hostNum));
        pev_test::OrderSimConfig config;
        config.hostNum = hostNum;
        config.users = {{"customer1", "pass123"}};
        pev_test::OrderSim other(config);
        announce(other, config);
        announce(*sim, {});
        create(1000, false, true);
        SAsyncChannel *pRpt = addReportChannel();
        SAsyncChannel *pOrd = addChannel(PEV_CHANNEL_TYPE_ORDER, "customer1", other, "ord-other");
        ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
        ASSERT_TRUE(waitReady(pRpt));
        ASSERT_TRUE(waitReady(pOrd));
        // The entry stays at index 1 but now carries the second server's port and host number.
        // Both channels refer to the entry and not to a server, so the report channel follows the
        // move without a new reference.
        if (hostNum == 2) {
            EXPECT_EQ(ext()->builtinQryChannelCount, 1);
            EXPECT_EQ(entryOf(pOrd), entryOf(pRpt));
            EXPECT_EQ(entryOf(pOrd)->builtinQryIndex, 1);
            EXPECT_EQ(entryOf(pOrd)->queryServerPort, other.port());
            EXPECT_EQ(entryOf(pOrd)->remoteHostNum, 2);
        } else {
            // With the same host number both servers count side by side: the report channel keeps
            // the first entry and the order channel gets index 2.
            EXPECT_EQ(ext()->builtinQryChannelCount, 2);
            EXPECT_NE(entryOf(pOrd), entryOf(pRpt));
            EXPECT_EQ(entryOf(pOrd)->builtinQryIndex, 2);
        }
        // The context goes before the second server stops, so its running channels do not see a
        // server vanish and try to reconnect.
        PevAsyncApi_ReleaseContext(ctx);
        ctx = nullptr;
        other.stop();
    }
}

TEST_F(PevAsyncBuiltinQry, FullTableRefusesNewServer) {
    announce(*sim, {});
    create(1000, false, true);
    SAsyncChannel *pRpt = addReportChannel();
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pRpt));
    PevAsyncApiContextExt *pExt = ext();
    ASSERT_EQ(pExt->builtinQryChannelCount, 1);
    // 128 entries of other clients (entry 1 borrowed, the others stand-ins with no socket).
    const int16_t ownClientId = pExt->builtinQryChannels[1].clientId;
    // Slots 1 to 128 get the client ids 30001 to 30128, which still fit int16_t. Entry 1 is
    // included so that the channel's own client finds no entry to reuse and has to ask for a free
    // slot.
    for (int16_t i = 1; i <= PEV_ASYNC_API_MAX_BUILTIN_QRY_CHANNEL; ++i) {
        pExt->builtinQryChannels[i].builtinQryIndex = i;
        pExt->builtinQryChannels[i].clientId = static_cast<int16_t>(30000 + i);
    }
    pExt->builtinQryChannelCount = PEV_ASYNC_API_MAX_BUILTIN_QRY_CHANNEL;
    EXPECT_EQ(_PevAsyncApi_AddOrUpdateBuiltinQryChannel(ctx, pRpt), nullptr);
    EXPECT_EQ(PevApi_GetLastError(), ENOSPC);
    for (int16_t i = 2; i <= PEV_ASYNC_API_MAX_BUILTIN_QRY_CHANNEL; ++i) {
        pExt->builtinQryChannels[i].builtinQryIndex = 0;
    }
    pExt->builtinQryChannels[1].clientId = ownClientId;
    pExt->builtinQryChannelCount = 1;
    EXPECT_EQ(_PevAsyncApi_AddOrUpdateBuiltinQryChannel(ctx, pRpt), &pExt->builtinQryChannels[1]);
}

// A callback that uses the built-in query session while the context is released.
int32_t queryingCallback(SSessionInfo *pSession, SMsgHead *pHead, void *pBody, void *pParams) {
    auto *pChannel = static_cast<SAsyncChannel *>(pSession->pAsyncChannel);
    SSessionInfo *pQry = PevAsyncApi_GetBuiltinQueryChannelRef(pChannel);
    if (pQry) {
        // The volatile read cannot be optimised away, so the session's memory is really touched
        // and a session freed too early has a chance to show.
        volatile int32_t fd = pQry->socketFd;
        (void) fd;
    }
    // Slows the callback so that the release overlaps it: 500 reports at 1 ms or more each take at
    // least half a second, while the test releases after 20 messages.
    std::this_thread::sleep_for(1ms);
    return MsgLog::onMsg(pSession, pHead, pBody, pParams);
}

TEST_F(PevAsyncBuiltinQry, ReleaseWhileCallbackUsesQuerySession) {
    announce(*sim, {});
    for (bool isQueueOnly : {false, true}) {
        // Both passes share the log; without the reset the messages of the first would satisfy the
        // wait for 20 in the second.
        log.reset();
        create(1000, isQueueOnly, true);
        SRemoteCfg cfg = endpoint_test::simRemoteCfg(*sim, "customer1", 30);
        // Registered at the endpoint level to put queryingCallback in place. It forwards to
        // MsgLog::onMsg, so the log passed as its parameter still counts the messages.
        SAsyncChannel *pRpt = SEndpoint_AddChannel(ctx, PEV_CHANNEL_TYPE_REPORT, "rpt", &cfg,
                SCLUSTER_TYPE_REPLICA_SET, queryingCallback, &log, MsgLog::onConnect, &log, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, endpoint_test::logonStep, nullptr, 0);
        ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
        ASSERT_TRUE(waitReady(pRpt));
        sim->publishReports("customer1", 500);
        ASSERT_TRUE(log.waitCount(20));
        PevAsyncApi_ReleaseContext(ctx);
        ctx = nullptr;
    }
}

// Binds the shared LingerAfterStop template to this API. queryRef leaves its context argument
// unused because the lookup needs only the channel.
struct PevLingerApi {
    static SSessionInfo *queryRef(SAsyncContext *, SAsyncChannel *pChannel) {
        return PevAsyncApi_GetBuiltinQueryChannelRef(pChannel);
    }
    static void stop(SAsyncContext *ctx) { PevAsyncApi_Stop(ctx); }
    static void release(SAsyncContext *ctx) { PevAsyncApi_ReleaseContext(ctx); }
    static int32_t lastError() { return PevApi_GetLastError(); }
};
using LingerAfterStop = endpoint_test::LingerAfterStop<PevLingerApi>;

struct LingerCase {
    const char *name;
    bool isQueueOnly;   // the message callback runs in the callback thread
    bool isRelease;     // the callback releases instead of stopping
};
const LingerCase kLingerCases[] = {
    {"stop, communication thread", false, false},
    {"stop, callback thread", true, false},
    {"release, communication thread", false, true},
    {"release, callback thread", true, true},
};

// A message callback stops its context and lingers: the release from another thread waits until
// the callback has returned and its thread ended. A release from the callback itself cannot wait
// for its own thread: it is refused and the context kept, whole, for the release from outside.
TEST_F(PevAsyncBuiltinQry, ReleaseWaitsForACallbackThatStoppedAndRefusesItsOwn) {
    announce(*sim, {});
    for (const auto &c : kLingerCases) {
        SCOPED_TRACE(c.name);
        create(1000, c.isQueueOnly, true);
        // The callback writes to this object from a library thread, so it must outlive the
        // context, which is released further down in the same pass.
        LingerAfterStop linger;
        linger.ctx = ctx;
        linger.isRelease = c.isRelease;
        SRemoteCfg cfg = endpoint_test::simRemoteCfg(*sim, "customer1", 30);
        SAsyncChannel *pRpt = SEndpoint_AddChannel(ctx, PEV_CHANNEL_TYPE_REPORT, "rpt", &cfg,
                SCLUSTER_TYPE_REPLICA_SET, LingerAfterStop::onMsg, &linger, MsgLog::onConnect, &log, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, endpoint_test::logonStep, nullptr, 0);
        ASSERT_NE(pRpt, nullptr);
        // The answer to the connect step's report request is the first message.
        ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
        ASSERT_TRUE(LingerAfterStop::waitFor(linger.isStopped));
        // Here the callback's own release was refused, so the context must still be running and
        // its query reference usable after the callback has returned.
        if (c.isRelease) {
            ASSERT_TRUE(LingerAfterStop::waitFor(linger.isReturned));
            EXPECT_EQ(linger.releaseError.load(), EDEADLK);
            EXPECT_EQ(PevAsyncApi_IsRunning(ctx), 1);
            EXPECT_NE(PevAsyncApi_GetBuiltinQueryChannelRef(pRpt), nullptr);
        }
        // In the stop cases nothing has waited for the callback to return yet. That isReturned is
        // set right after this call shows that the release itself did the waiting.
        PevAsyncApi_ReleaseContext(ctx);
        ctx = nullptr;
        EXPECT_TRUE(linger.isReturned.load());
        EXPECT_TRUE(linger.hadQueryBuffer.load());
    }
}

}  // namespace
}  // namespace pev_async_test
