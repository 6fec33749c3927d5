// Market-data configuration and start-up: the subscription keys, the whole-client configuration,
// and whole clients of TCP, query and multicast channels (multicast inside a private namespace).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "config/nuv_configurator.h"
#include "net/net_test_util.hpp"
#include "support/process_helpers.hpp"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_init.h"
#include "zeq_api/zeq_api_recv.h"
#include "zeq_api/zeq_md_fixture.hpp"

namespace {

using pev_test::ZeqMdSim;

// One configuration text with the expected outcome. For a failure, line is a fragment of the log
// that names the key or the value; for a success it is null and not looked at.
struct SubscribeCase {
    const char *name;
    std::string ini;            // behind "[zeq_client]\n"
    bool ok;
    const char *line;           // expected on failure
};

// Reads the subscription of [zeq_client] / [zeq_client.tcpServer] from an INI text.
int32_t parseSubscribe(const std::string &ini, ZeqApiSubscribeInfo *pOut) {
    SCfgInfo cfg;
    memset(&cfg, 0, sizeof(cfg));
    const std::string text = "[zeq_client]\n" + ini;
    // An INI text that cannot be read gives -1, apart from the 0 of a refused subscription, so a
    // broken test text cannot pass as an expected refusal.
    if (SCfg_Initialize(&cfg, text.c_str(), SCFG_SOURCE_INI_BUFFER) < 0) {
        return -1;
    }
    // The client section and the channel name are passed separately; the channel's own section is
    // the two joined by a dot, zeq_client.tcpServer.
    const int32_t ok = ZeqApi_ParseSubscribeCfg2(&cfg, "zeq_client", "tcpServer", pOut);
    SCfg_Release(&cfg);
    return ok;
}

// Makes a comma-separated list of codes counting up from 600001 with no comma at the end: codes(3)
// gives 600001,600002,600003.
std::string codes(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        out += std::to_string(600000 + i) + (i < count ? "," : "");
    }
    return out;
}

TEST(ZeqConfig, SubscribeKeysTable) {
    // For subMode the rows sit on both sides of a limit: 13 passes and 14 does not. The index in
    // the security id messages counts from 0, so in the list 600000, 0 the bad code is index 1.
    const SubscribeCase kCases[] = {
        {"subMode 13", "mktData.subMode = 13\n", true, nullptr},
        {"subMode 3", "mktData.subMode = 3\n", false, "([zeq_client].mktData.subMode), [3] out of range!"},
        {"subMode 14", "mktData.subMode = 14\n", false, "([zeq_client].mktData.subMode), [14] out of range!"},
        {"tickType 3", "mktData.tickType = 3\n", false, "[3] out of range!"},
        {"beginTime 1000000", "mktData.beginTime = 1000000\n", false,
                "Invalid configuration ([zeq_client].mktData.beginTime)! value[1000000]"},
        {"beginTime -2", "mktData.beginTime = -2\n", false, "value[-2]"},
        {"boolean word in the client section", "mktData.isRequireInitialMktData = yes\n", false,
                "Invalid configuration ([zeq_client].mktData.isRequireInitialMktData)! ret["},
        {"code 0", "sse.stock.instrs = 600000, 0\n", false,
                "invalid security id! index[1], instrId[0], ret[0]"},
        {"code not a number", "szse.index.instrs = 399001 abc\n", false, "invalid security id! index[1], instrId[abc]"},
        {"a list of 140 codes", "sse.stock.instrs = " + codes(140) + "\n", true, nullptr},
        {"channelNos 256", "mktData.channelNos = 256\n", false, "[256] out of range!"},
    };
    for (const SubscribeCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // Static, so the record still holds the previous case when the next one is parsed.
        static ZeqApiSubscribeInfo info;
        net_test::LogCapture log;
        // Compared with 1 or 0 exactly, so a -1 from the helper fails the good and the bad cases
        // alike.
        EXPECT_EQ(parseSubscribe(c.ini, &info), c.ok ? 1 : 0);
        const std::string text = log.text();
        if (!c.ok) {
            EXPECT_EQ(ZeqApi_GetLastError(), 22);
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        }
    }
}

TEST(ZeqConfig, SubscribeValues) {
    static ZeqApiSubscribeInfo info;
    // The text mixes the separators a list may use: comma, blank, bar and semicolon. tickType
    // stands in both sections with different values, which makes the order of the lookup visible.
    ASSERT_EQ(parseSubscribe("mktData.subMode = 1\n"
                             "mktData.tickType = 2\n"
                             "mktData.beginTime = 93000\n"
                             "mktData.channelNos = 1, 2|4\n"
                             "mktData.dataTypes = 1;0x400\n"
                             "sse.stock.enable = false\n"
                             "sse.stock.instrs = 600000\n"
                             "sse.index.enable = true\n"
                             "szse.stock.instrs = 000001 000002\n"
                             "[zeq_client.tcpServer]\n"
                             "mktData.isRequireInitialMktData = yes\n"
                             "mktData.tickType = 1\n",
                      &info),
            1);
    const ZeqMktDataRequestReq &h = info.head;
    EXPECT_EQ(h.subMode, 1);
    EXPECT_EQ(h.tickType, 1);      // the channel's own section first
    EXPECT_EQ(h.isRequireInitialMktData, 1);
    // A time given as HHMMSS is extended to milliseconds: 93000 times 1000 is 93000000.
    EXPECT_EQ(h.beginTime, 93000000);
    // The listed values are combined as bits: 1, 2 and 4 give 7.
    EXPECT_EQ(h.__channelNos, 7);
    // The second number is written in hexadecimal: 1 and 0x400 combine to 0x401.
    EXPECT_EQ(h.dataTypes, 0x401);
    // A false enable key gives 2 and a true one gives 1, while a key that is not set leaves 0. The
    // three states stay distinct.
    EXPECT_EQ(h.sseStockFlag, 2);
    EXPECT_EQ(h.sseIndexFlag, 1);
    EXPECT_EQ(h.sseOptionFlag, 0);
    EXPECT_EQ(h.szseStockFlag, 0);
    // The disabled Shanghai stock list adds nothing although it names a code, so the two entries
    // come from the Shenzhen list. That is why the first entry already has exchId 2, and 000002 is
    // read as the decimal number 2.
    ASSERT_EQ(h.subSecurityCnt, 2);
    EXPECT_EQ(info.entries[0].exchId, 2);
    EXPECT_EQ(info.entries[1].instrId, 2);

    // Values that must come through unchanged: -1, 0, and a time that already has its
    // milliseconds. Multiplying 93000000 by 1000 again would overflow 32 bits.
    const std::pair<const char *, int32_t> kKept[] = {{"mktData.beginTime = -1\n", -1},
            {"mktData.beginTime = 93000000\n", 93000000}, {"mktData.beginTime = 0\n", 0}};
    for (const auto &[ini, value] : kKept) {
        ASSERT_EQ(parseSubscribe(ini, &info), 1) << ini;
        EXPECT_EQ(info.head.beginTime, value) << ini;
    }
}

// Runs each test in a private network namespace, with a temporary directory for the configuration
// and one client environment that is destroyed afterwards.
class ZeqInit : public net_test::PrivateNetnsTest {
protected:
    // The base prepares the namespace first. The fixed IP and MAC are set before a channel starts,
    // because a logon that finds no client address fails.
    void SetUp() override {
        net_test::PrivateNetnsTest::SetUp();
        ASSERT_EQ(ZeqApi_SetCustomizedIp(zeq_test::kClientIp), 1);
        ASSERT_EQ(ZeqApi_SetCustomizedMac(zeq_test::kClientMac), 1);
    }
    // Runs after failed starts as well, and after tests that have already logged out. The
    // auto-subscription setting belongs to the thread, so it is switched on again for the next
    // test.
    void TearDown() override {
        ZeqApi_DestoryAll(&env_);
        ZeqApi_SetThreadAutoSubscribeOnLogon(1);
    }
    std::string writeCfg(const std::string &text) {
        const std::string path = dir_.file("zeq_client.conf");
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the path is handed out.
        std::ofstream(path) << text;
        return path;
    }
    // One simulator serves as both the TCP and the query server, while the multicast groups are
    // fixed. The extra text comes last, so its keys belong to this section unless it opens another
    // one.
    static std::string clientSection(const ZeqMdSim &sim, const std::string &extra = "") {
        return "[zeq_client]\n"
               "tcpServer = " + sim.uri() + "\n"
               "qryServer = " + sim.uri() + "\n"
               "udpServer.L1 = udp-mcast://239.8.8.1:43001\n"
               "udpServer.Tick2 = udp-mcast://239.8.8.4:43004\n"
               "username = mdUser1\n"
               "password = mdPass123\n"
               "heartBtInt = 30\n"
               "sse.stock.instrs = 600000, 600001\n" + extra;
    }
    // Sends one datagram from a short-lived socket. The results are not looked at here; a datagram
    // that does not arrive shows up as a count that is too low in the caller.
    static void sendTo(const char *group, int port, const std::string &bytes) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        struct sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, group, &to.sin_addr);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<struct sockaddr *>(&to), sizeof(to));
        close(fd);
    }
    // Joins the raw bytes of a packet head and a message head without a body, which is enough for
    // the receiver to deliver one message with the given id.
    static std::string datagram(uint8_t msgId) {
        ZeqUdpPktHead head = {1, 0, 1};
        SMsgHead msg = {0, msgId, 0, 0, 0};
        return std::string(reinterpret_cast<const char *>(&head), sizeof(head))
                + std::string(reinterpret_cast<const char *>(&msg), sizeof(msg));
    }
    // Counts the delivered messages in the int behind pParams. Returning 0 lets the wait go on, so
    // it ends by its timeout after taking everything that arrived.
    static int32_t countMsg(SSessionInfo *, SMsgHead *, void *, void *pParams) {
        ++*static_cast<int *>(pParams);
        return 0;
    }

    pev_test::TempDir dir_;
    ZeqApiClientEnv env_ = {};
};

// TCP, query and two multicast channels from one file, each receiving.
TEST_F(ZeqInit, InitAllReceivesOnEveryChannel) {
    ZeqMdSim sim;
    const std::string cfg = writeCfg(clientSection(sim));
    // The two null keys leave out the second snapshot and the first tick channel, so the group
    // ends up with two members.
    ASSERT_EQ(ZeqApi_InitAll(&env_, cfg.c_str(), nullptr, "zeq_client", "tcpServer", "qryServer", "udpServer.L1",
                      nullptr, nullptr, "udpServer.Tick2"),
            1);
    EXPECT_EQ(ZeqApi_IsValidTcpChannel(&env_.tcpChannel), 1);
    EXPECT_EQ(ZeqApi_IsValidQryChannel(&env_.qryChannel), 1);
    EXPECT_EQ(ZeqApi_IsValidUdpChannel(&env_.udpSnap1Channel), 1);
    EXPECT_EQ(ZeqApi_IsValidUdpChannel(&env_.udpTick2Channel), 1);
    // A negative descriptor marks a channel that was not opened.
    EXPECT_LT(env_.udpSnap2Channel.socketFd, 0);
    EXPECT_EQ(env_.udpChannelGroup.channelCount, 2);
    // The initial subscription went out with the configured codes.
    const auto sub = sim.subscription(0);
    EXPECT_EQ(sub.requests, 1);
    EXPECT_EQ(sub.entries.size(), 2u);

    int got = 0;
    ASSERT_EQ(ZeqApi_SendHeartbeat(&env_.tcpChannel), 1);
    // The echo of the heartbeat is delivered first; then nothing more comes and the wait ends with
    // -110, the negative ETIMEDOUT.
    EXPECT_EQ(ZeqApi_WaitOnMsg(&env_.tcpChannel, 200, countMsg, &got), -110);
    EXPECT_EQ(got, 1);
    sendTo("239.8.8.1", 43001, datagram(10));
    sendTo("239.8.8.4", 43004, datagram(23));
    // A single wait covers both groups. The counter is not reset, so the echo and the two
    // datagrams make 3.
    EXPECT_EQ(ZeqApi_WaitOnUdpChannelGroup(&env_.udpChannelGroup, 100, countMsg, &got, nullptr), -110);
    EXPECT_EQ(got, 3);
}

TEST_F(ZeqInit, RejectedInitialSubscriptionDestroysEveryChannel) {
    pev_test::MdSimConfig config;
    // The simulator accepts the logon but rejects the subscription that follows it, so the start
    // fails at its last step on the TCP channel.
    config.subscribeRejectStatus = 13;
    config.subscribeRejectDetail = 1;
    ZeqMdSim sim(config);
    const std::string cfg = writeCfg(clientSection(sim));
    net_test::LogCapture log;
    EXPECT_EQ(ZeqApi_InitAll(&env_, cfg.c_str(), nullptr, "zeq_client", "tcpServer", "qryServer", "udpServer.L1",
                      nullptr, nullptr, "udpServer.Tick2"),
            0);
    const std::string text = log.text();
    EXPECT_NE(text.find("Subscribe market data failure!"), std::string::npos) << text;
    EXPECT_NE(text.find("Init tcp channel failure!"), std::string::npos) << text;
    // The failure of one channel closes the others too, so the caller is not left with a
    // half-started client.
    EXPECT_LT(env_.tcpChannel.socketFd, 0);
    EXPECT_LT(env_.qryChannel.socketFd, 0);
    EXPECT_LT(env_.udpSnap1Channel.socketFd, 0);
}

TEST_F(ZeqInit, AutoSubscriptionOffSendsNothing) {
    ZeqMdSim sim;
    const std::string cfg = writeCfg(clientSection(sim));
    // Has to come before the start, since the initial subscription goes out as part of it.
    ZeqApi_SetThreadAutoSubscribeOnLogon(0);
    net_test::LogCapture log;
    // The null section and key names still lead to the tcpServer entry of the section written
    // above.
    ASSERT_EQ(ZeqApi_InitTcpChannel(&env_.tcpChannel, cfg.c_str(), nullptr, nullptr), 1);
    EXPECT_NE(log.text().find("Disable and skip initial market data subscribe!"), std::string::npos);
    EXPECT_TRUE(sim.arrivals(ZEQ_MSGTYPE_MARKET_DATA_REQUEST).empty());
}

// Only tick2 configured: it alone comes up and joins the group; two addresses: the first that opens.
TEST_F(ZeqInit, OnlyTick2AndTheAddressThatOpens) {
    // The first address has port 0 and does not open, so the channel must come up on the second,
    // to which the datagram below is sent.
    const std::string cfg = writeCfg("[zeq_client]\n"
                                     "udpServer.Tick2 = udp-mcast://239.8.8.4:0, udp-mcast://239.8.8.4:43004\n");
    net_test::LogCapture log;
    // Every key is named here, but the file holds just the one for Tick2. Servers missing from the
    // file are passed over and do not make the start fail.
    ASSERT_EQ(ZeqApi_InitAll(&env_, cfg.c_str(), nullptr, "zeq_client", "tcpServer", "qryServer", "udpServer.L1",
                      "udpServer.L2", "udpServer.TickTrade", "udpServer.Tick2"),
            1);
    EXPECT_NE(log.text().find("It is meaningless to config more then one multicast address! addrCnt[2]"),
            std::string::npos);
    // The group refers to the channel inside env_ itself, not to a copy.
    EXPECT_EQ(ZeqApi_GetFromChannelGroup(&env_.udpChannelGroup, 0), &env_.udpTick2Channel);
    EXPECT_EQ(env_.udpChannelGroup.channelCount, 1);
    EXPECT_LT(env_.tcpChannel.socketFd, 0);
    EXPECT_LT(env_.udpSnap1Channel.socketFd, 0);
    int got = 0;
    sendTo("239.8.8.4", 43004, datagram(10));
    EXPECT_EQ(ZeqApi_WaitOnUdpMsg(&env_.udpTick2Channel, 100, countMsg, &got), -110);
    EXPECT_EQ(got, 1);
}

// The first channel under udpServer.L1 only; both names of one channel: the first name wins.
TEST_F(ZeqInit, ParseAllConfigTakesEitherKey) {
    const std::string cfg = writeCfg("[zeq_client]\n"
                                     "udpServer.L1 = udp-mcast://239.8.8.1:43001\n"
                                     "udpServer.TickTrade = udp-mcast://239.8.8.3:43003\n"
                                     "udpServer.Tick1 = udp-mcast://239.8.8.9:43009\n"
                                     "udpServer.Tick2 = udp-mcast://239.8.8.4:43004\n");
    static ZeqApiClientCfg all;
    ASSERT_EQ(ZeqApi_ParseAllConfig(cfg.c_str(), &all), 1);
    // A key missing from the file gives an empty address list and not an error.
    EXPECT_EQ(all.tcpChannelCfg.addrCnt, 0);
    ASSERT_EQ(all.udpSnap1ChannelCfg.addrCnt, 1);
    EXPECT_STREQ(all.udpSnap1ChannelCfg.addrList[0].uri, "udp-mcast://239.8.8.1:43001");
    EXPECT_EQ(all.udpSnap2ChannelCfg.addrCnt, 0);
    EXPECT_STREQ(all.udpTick1ChannelCfg.addrList[0].uri, "udp-mcast://239.8.8.3:43003");
    EXPECT_STREQ(all.udpTick2ChannelCfg.addrList[0].uri, "udp-mcast://239.8.8.4:43004");

    // Takes no key names and relies on the conventional ones. The file names four groups, but two
    // of them belong to the same channel, so three come up.
    ASSERT_EQ(ZeqApi_InitAllByConvention(&env_, cfg.c_str()), 1);
    EXPECT_EQ(env_.udpChannelGroup.channelCount, 3);
    // The logout closes the channels and also empties the group; TearDown then destroys the same
    // environment once more.
    ZeqApi_LogoutAll(&env_, 0);
    EXPECT_LT(env_.udpSnap1Channel.socketFd, 0);
    EXPECT_EQ(env_.udpChannelGroup.channelCount, 0);
}

}  // namespace
