// The udp-mktdt sub-command inside the private network namespace: one channel or a group, the
// packet-loss report with gaps and duplicates, and where the report goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/zeq_md_mcast.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_tester_fixture.hpp"

namespace {

using pev_test::contains;
using pev_test::MdMcastFaults;
using pev_test::ZeqMdMcast;

struct Group {
    const char *pKey;
    const char *pAddr;
    int port;
};
const Group kGroups[] = {{"udpServer.Snap1", "239.7.1.1", 47101}, {"udpServer.Snap2", "239.7.1.2", 47102},
        {"udpServer.Tick1", "239.7.1.3", 47103}, {"udpServer.Tick2", "239.7.1.4", 47104}};

std::string udpKeys(size_t count) {
    std::string keys;
    for (size_t i = 0; i < count; ++i) {
        keys += std::string(kGroups[i].pKey) + " = udp-mcast://" + kGroups[i].pAddr + ":"
                + std::to_string(kGroups[i].port) + "\n";
    }
    return keys;
}

std::vector<pev_test::MdSimMessage> oneMessage(int32_t seq) {
    return {{ZEQ_MSGTYPE_L2_TRADE, pev_test::mdSimBody(ZEQ_MSGTYPE_L2_TRADE, 1, 1, 600000, false, 72, seq)}};
}

// The handled messages are counted from 0 and the run ends once they pass -n + 1: -n N takes
// N + 2 messages.
// Starts udp-mktdt and sends each group its datagrams until the program ends.
pev_test::ProgramResult runUdp(const pev_test::ZeqTesterHome &home, const std::vector<std::string> &args,
        std::vector<std::unique_ptr<ZeqMdMcast>> &senders, int datagrams) {
    // The default queue takes 484 MB; the tests need far less.
    std::vector<std::string> all = args;
    all.push_back("-I4096");
    pev_test::ProgramChild child(home.run(all));
    // The program joins its groups after start; datagrams sent before are lost to it, so the
    // first ones follow its begin header.
    EXPECT_TRUE(pev_test::waitUntil([&] { return contains(child.outSoFar(), "UDP-BEGIN"); }, 10000));
    for (int i = 0; i < datagrams; ++i) {
        for (auto &sender : senders) {
            sender->publish(oneMessage(i));
        }
    }
    for (auto &sender : senders) {
        sender->flush();
    }
    return child.wait();
}

TEST(ZeqUdpTester, OneKeyOneChannelTwoKeysTheGroup) {
    for (size_t count : {1u, 2u}) {
        pev_test::ZeqTesterSetup setup(udpKeys(count));
        std::vector<std::unique_ptr<ZeqMdMcast>> senders;
        for (size_t i = 0; i < count; ++i) {
            senders.push_back(std::make_unique<ZeqMdMcast>(kGroups[i].pAddr, kGroups[i].port));
        }
        const int perGroup = 10;
        const auto r = runUdp(setup.home, {"udp", "-n", std::to_string(perGroup * count - 2), "--none"}, senders,
                perGroup);
        ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
        EXPECT_TRUE(contains(r.out, "Snap1[239.7.1.1:47101]")) << r.out;
        EXPECT_TRUE(contains(r.out, count == 2 ? "Snap2[239.7.1.2:47102]" : "Snap2[:0]")) << r.out;
        EXPECT_TRUE(contains(r.out, "#------ PktLoss [(00) ")) << r.out;
        EXPECT_TRUE(contains(r.out, "#[47101]         >>>     captured[ 10       ],    lossed[ 0        ]")) << r.out;
        EXPECT_EQ(contains(r.out, "#[47102]"), count == 2) << r.out;
    }
}

// Gaps are lost packets; duplicates never make the loss negative.
TEST(ZeqUdpTester, GapsAndDuplicates) {
    pev_test::ZeqTesterSetup setup(udpKeys(2));
    std::vector<std::unique_ptr<ZeqMdMcast>> senders;
    senders.push_back(std::make_unique<ZeqMdMcast>(kGroups[0].pAddr, kGroups[0].port));
    senders.push_back(std::make_unique<ZeqMdMcast>(kGroups[1].pAddr, kGroups[1].port));
    MdMcastFaults gaps;
    gaps.dropped = {3, 4};
    senders[0]->setFaults(gaps);
    MdMcastFaults duplicates;
    duplicates.duplicated = {5, 9, 10};
    senders[1]->setFaults(duplicates);
    // 8 on the first group, 13 on the second.
    const auto r = runUdp(setup.home, {"udp", "-n", "19", "--none", "--disable-io-thread"}, senders, 10);
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    EXPECT_TRUE(contains(r.out, "#[47101]         >>>     captured[ 8        ],    lossed[ 2        ], "
            "lossRatio[   20.00% ]")) << r.out;
    EXPECT_TRUE(contains(r.out, "#[47102]         >>>     captured[ 13       ],    lossed[ 0        ], "
            "lossRatio[    0.00% ]")) << r.out;
    EXPECT_TRUE(contains(r.out, "totalCaptured[21], totalLossed[2]")) << r.out;
    // Without the writer the report follows the totals.
    const size_t total = r.out.find("TOTAL");
    ASSERT_NE(total, std::string::npos) << r.out;
    EXPECT_GT(r.out.find("#------ PktLoss"), total) << r.out;
}

// With the writer, messages are written and its normal end writes the last report.
TEST(ZeqUdpTester, WriterRecordsAndReports) {
    pev_test::ZeqTesterSetup setup(udpKeys(1));
    std::vector<std::unique_ptr<ZeqMdMcast>> senders;
    senders.push_back(std::make_unique<ZeqMdMcast>(kGroups[0].pAddr, kGroups[0].port));
    const std::string path = setup.home.file("udp.json");
    const auto r = runUdp(setup.home, {"udp", "-n", "8", "-o" + path}, senders, 10);
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    const auto lines = pev_test::splitLines(pev_test::readFile(path));
    ASSERT_EQ(lines.size(), 10u);
    for (const auto &line : lines) {
        EXPECT_EQ(line.rfind("{\"msgType\":0x16,\"clRecvTime\":", 0), 0u) << line;
    }
    EXPECT_TRUE(contains(r.out, "#[47101]         >>>     captured[ 10       ]")) << r.out;
}

}  // namespace
