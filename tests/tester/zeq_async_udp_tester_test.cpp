// The async-udp sub-command inside the private network namespace: options and usage, the
// multicast keys it finds, and the market data its output thread records.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/zeq_md_mcast.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_tester_fixture.hpp"

namespace {

using pev_test::contains;
using pev_test::ZeqMdMcast;
using pev_test::ZeqTesterHome;

// Runs the tester program as a child process with the async-udp sub-command and checks its exit
// status, output, log and recorded file. One table of multicast groups feeds the child's
// configuration, the sockets that send to it and the begin line expected from it, so the three
// cannot disagree. The tests go from runs that end at their options, through a run that receives
// trades while a thread keeps sending them, to a run whose configuration names no group. The two
// tests that need a configuration create their setup first, as the simulator's address goes into
// it.
struct Group {
    const char *pKey;
    const char *pAddr;
    int port;
};
// The cases below pick groups by index, so the order matters: 2 is Tick1, and 0 to 3 follow the
// order of the begin line.
const Group kGroups[] = {{"udpServer.Snap1", "239.7.2.1", 47201}, {"udpServer.Snap2", "239.7.2.2", 47202},
        {"udpServer.Tick1", "239.7.2.3", 47203}, {"udpServer.Tick2", "239.7.2.4", 47204}};

std::string uriOf(const Group &g) {
    return std::string("udp-mcast://") + g.pAddr + ":" + std::to_string(g.port);
}

// A small queue, no callback thread and no pre-connection; the output thread is the tester's to
// enable.
const char kAsyncSection[] = "\n[zeq_client.async_api]\n"
                             "asyncQueueSize = 2000\n"
                             "isHugepageAble = no\n"
                             "isAsyncCallbackAble = no\n"
                             "isBusyPollAble = no\n"
                             "isPreconnectAble = no\n"
                             "ioThread.enable = no\n";

// The caller compares this with the whole of stderr, so every blank counts, even those that end
// the sample lines. Each entry gets a line feed; the empty last one therefore makes the text end
// in a blank line.
std::string expectedUsage() {
    const char *lines[] = {
        "Usage: zeq_tester async-udp [options]",
        "    -d, --interval=MS               interval between timeout check (ms, millisecond)",
        "    -D, --daemon                    run as daemon process",
        "    -n, --msg-count=NUM             max message count recv from server",
        "    -o, --msg-output[=FILE]         output report message to FILE or stdout",
        "    -O, --stats-output[=FILE]       output statistic data to FILE or stdout",
        "    -Q, --quit=SECOND               parent process quit after SECOND",
        "    -S, --simplify[=BOOL]           use simplify output format",
        "    -h, --help                      show usage message",
        "        --binary                    output as original BINARY struct data",
        "        --csv                       output as CSV formatted text",
        "        --poc                       output as POC test formatted text",
        "        --json                      output as JSON formatted text (default)",
        "        --none                      output statistic data only",
        "        --stop                      stop tester instance",
        "        --isPreconnectAble[=N]      set async api isPreconnectAble parameter (default: 0)",
        "        --isTakeoverStartThread[=N] set async api isTakeoverStartThread parameter (default: 0)",
        "",
        "Samples:",
        "    ./zeq_tester async-udp ",
        "    ./zeq_tester async-udp -omkdata.csv -Ostats.txt --csv ",
        "",
    };
    std::string text;
    for (const char *pLine : lines) {
        text += std::string(pLine) + "\n";
    }
    return text;
}

TEST(ZeqAsyncUdpTester, UsageAndRefusals) {
    ZeqTesterHome home("tcp://127.0.0.1:1");
    // Both names of the sub-command have to give the same status and the same text.
    for (const char *pName : {"async-udp", "audp"}) {
        const pev_test::ProgramResult r = home.runToEnd({pName, "--help"});
        EXPECT_EQ(r.status, 234) << pName;
        EXPECT_EQ(r.err, expectedUsage()) << pName;
    }
    // err needs to be only a part of stderr. args must hold at least one entry, because args[0]
    // labels a failed check.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The options of async-tcp alone are unknown here.
    const Case cases[] = {
        {{"-b", "5"}, "ERROR: Invalid options! ('?')"},
        {{"-c", "2"}, "ERROR: Invalid options! ('?')"},
        {{"--resubscribe=5"}, "ERROR: Invalid options! ('?')"},
        {{"--private-ip=10.0.0.1"}, "ERROR: Invalid options! ('?')"},
        {{"-n", "x"}, "ERROR: Invalid msg-count value!\n\n"},
        {{"-Sx"}, "ERROR: Invalid simplify flag!\n\n"},
        {{"--isTakeoverStartThread=x"}, "ERROR: Invalid isTakeoverStartThread value!\n\n"},
    };
    for (const Case &c : cases) {
        // The sub-command's name goes before the case's options, as in audp -n x.
        std::vector<std::string> args = {"audp"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const pev_test::ProgramResult r = home.runToEnd(args);
        EXPECT_EQ(r.status, 234) << c.args[0];
        EXPECT_TRUE(contains(r.err, c.err)) << c.args[0] << r.err;
    }
}

// Each configured group becomes a channel tagged with its key; the begin line shows the groups'
// addresses and empty texts for the keys not configured; the output thread records what arrives
// until the limit.
TEST(ZeqAsyncUdpTester, ConfiguredGroupsAreTheChannels) {
    struct Case {
        std::vector<size_t> groups;
        std::string servers;
    };
    const Case cases[] = {
        {{2}, "[1] { Snap1[], Snap2[], Tick1[" + uriOf(kGroups[2]) + "], Tick2[] }"},
        {{0, 1, 2, 3}, "[4] { Snap1[" + uriOf(kGroups[0]) + "], Snap2[" + uriOf(kGroups[1]) + "], Tick1["
                + uriOf(kGroups[2]) + "], Tick2[" + uriOf(kGroups[3]) + "] }"},
    };
    for (const Case &c : cases) {
        // First into the namespace: the senders' sockets belong to it.
        pev_test::ZeqTesterSetup setup;
        std::string keys;
        std::vector<std::unique_ptr<ZeqMdMcast>> senders;
        for (size_t i : c.groups) {
            keys += std::string(kGroups[i].pKey) + " = " + uriOf(kGroups[i]) + "\n";
            senders.push_back(std::make_unique<ZeqMdMcast>(kGroups[i].pAddr, kGroups[i].port));
        }
        const ZeqTesterHome home(setup.sim.uri(), keys, kAsyncSection);
        const std::string path = home.file("md.json");
        pev_test::ProgramChild child(
                home.run({"audp", "-n", "20", "--json", "-o" + path, "-O" + home.file("stats.txt")}));
        // The groups are joined some time after the start: datagrams go out until the run ends.
        std::atomic<bool> isDone{false};
        // One body throughout: the pattern of other ones puts line feeds into text fields.
        const std::vector<pev_test::MdSimMessage> trade = {
                {ZEQ_MSGTYPE_L2_TRADE, pev_test::mdSimBody(ZEQ_MSGTYPE_L2_TRADE, 1, 1, 600000)}};
        // The thread uses senders, trade and isDone by reference, so it has to be joined before
        // they go out of scope.
        std::thread publisher([&] {
            while (!isDone.load()) {
                for (auto &sender : senders) {
                    sender->publish(trade);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const pev_test::ProgramResult r = child.wait();
        // Stopping and joining come before the first ASSERT: a failed one returns from the test,
        // and destroying a thread that is still joinable terminates the whole program.
        isDone.store(true);
        publisher.join();
        ASSERT_EQ(r.status, 0) << r.err << home.log();
        EXPECT_TRUE(contains(r.out, "#------ [ UDP-BEGIN ] [")) << r.out;
        // The limit is shown one higher than asked for: -n 20 gives [21]. The rule below it is a #
        // and 79 dashes.
        EXPECT_TRUE(contains(r.out, "]  Prepare recv Max [21] message from Server " + c.servers + " ...\n#"
                + std::string(79, '-') + "\n")) << r.out;
        // The log tags a channel with the full key, udpServer.Tick1, where the begin line has only
        // Tick1.
        for (size_t i : c.groups) {
            EXPECT_TRUE(contains(home.log(), std::string("channelTag[") + kGroups[i].pKey + "]")) << home.log();
        }
        const auto lines = pev_test::splitLines(pev_test::readFile(path));
        // A lower bound, since the publisher does not stop at the limit but goes on until the
        // child has ended.
        EXPECT_GE(lines.size(), 21u);
        for (const auto &line : lines) {
            // A search from the end that may start no later than position 0 finds the text only at
            // the very front, so this is a prefix check. 0x16 is the type of the trade being sent.
            EXPECT_EQ(line.rfind("{\"msgType\":0x16,", 0), 0u) << line;
        }
    }
}

// The async section is the same as in the test above, which leaves the absent group keys as the
// difference. The run has to end by itself, as nothing is published here.
TEST(ZeqAsyncUdpTester, NoGroupConfigured) {
    pev_test::ZeqTesterSetup setup;
    const ZeqTesterHome home(setup.sim.uri(), "", kAsyncSection);
    const pev_test::ProgramResult r = home.runToEnd({"audp", "-n", "5"});
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_TRUE(contains(home.log(), "未解析到任何有效的组播通道配置! channelCount[0], cfgFile[zeq_tester.conf]"))
            << home.log();
    // Without a channel the run must fail before it announces that it is ready to receive.
    EXPECT_FALSE(contains(r.out, "UDP-BEGIN")) << r.out;
}

}  // namespace
