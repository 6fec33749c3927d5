// The async-tcp sub-command against market-data simulators: options and usage, numbered and
// cloned channels, the assigned identity, the message limit, the sender threads with their
// test-request ids and latency, and a resubscription that fails on one channel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_tester_fixture.hpp"

namespace {

using pev_test::contains;
using pev_test::ZeqMdSim;
using pev_test::ZeqTesterHome;

// The context of the runs: a small queue, no callback thread (the tester's callback does
// nothing), no pre-connection, and an output thread that the tester has to enable, writing to
// the paths of a folder of the test.
std::string asyncSection(const pev_test::TempDir &outDir) {
    return "\n[zeq_client.async_api]\n"
           "asyncQueueSize = 2000\n"
           "isHugepageAble = no\n"
           "isAsyncCallbackAble = no\n"
           "isBusyPollAble = no\n"
           "isPreconnectAble = no\n"
           "ioThread.enable = no\n"
           "ioThread.dataOutputFormat = JSON\n"
           "ioThread.dataOutputPath = " + outDir.file("md_from_cfg.txt") + "\n"
           "ioThread.statsOutputPath = " + outDir.file("stats_from_cfg.txt") + "\n";
}

std::string numberedKeys(const std::vector<const ZeqMdSim *> &sims) {
    std::string keys;
    for (size_t i = 0; i < sims.size(); ++i) {
        keys += "tcpServer." + std::to_string(i + 1) + " = " + sims[i]->uri() + "\n";
    }
    return keys;
}

// A home whose "tcpServer" is uri and whose numbered keys are the simulators'.
ZeqTesterHome asyncHome(const pev_test::TempDir &outDir, const std::string &uri,
        const std::vector<const ZeqMdSim *> &numbered = {}) {
    return ZeqTesterHome(uri, numberedKeys(numbered), asyncSection(outDir));
}

// Runs the program until isReady holds (at most 15 s), then lets the simulator publish until
// the program reaches its message limit. *pIsReady tells whether it held.
pev_test::ProgramResult runUntil(const pev_test::ProgramRun &run, ZeqMdSim &sim, const std::function<bool()> &isReady,
        bool *pIsReady) {
    pev_test::ProgramChild child(run);
    *pIsReady = pev_test::waitUntil(isReady, 15000);
    std::atomic<bool> isDone{false};
    std::thread publisher([&] {
        while (!isDone.load()) {
            sim.publishScript(pev_test::zeqTesterRound());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    pev_test::ProgramResult r = child.wait();
    isDone.store(true);
    publisher.join();
    return r;
}

pev_test::ProgramResult runUntil(const ZeqTesterHome &home, const std::vector<std::string> &args, ZeqMdSim &sim,
        const std::function<bool()> &isReady, bool *pIsReady) {
    return runUntil(home.run(args, 40000), sim, isReady, pIsReady);
}

// The channel tags of the log's connect lines, each with the port it connected to.
std::map<std::string, int> connectedTags(const std::string &log) {
    static const std::regex kLine(
            R"(Channel connected.*? server\[[0-9.]+:([0-9]+)\].*?channelTag\[([^\]]*)\])");
    std::map<std::string, int> tags;
    for (std::sregex_iterator it(log.begin(), log.end(), kLine), end; it != end; ++it) {
        tags[(*it)[2].str()] = std::stoi((*it)[1].str());
    }
    return tags;
}

std::string expectedUsage() {
    const char *lines[] = {
        "Usage: zeq_tester async-tcp [options]",
        "    -b, --heartBeat=MS              send heartBeat with interval MS (ms, millisecond)",
        "    -c, --concurrent=NUM            specify concurrent connection number",
        "    -d, --interval=MS               interval between timeout check (ms, millisecond)",
        "    -D, --daemon                    run as daemon process",
        "    -n, --msg-count=NUM             max message count recv from server",
        "    -o, --msg-output[=FILE]         output report message to FILE or stdout",
        "    -O, --stats-output[=FILE]       output statistic data to FILE or stdout",
        "    -Q, --quit=SECOND               parent process quit after SECOND",
        "    -S, --simplify[=BOOL]           use simplify output format",
        "    -t, --test-req=MS               send test request with interval MS (ms, millisecond)",
        "        --binary                    output as original BINARY struct data",
        "        --csv                       output as CSV formatted text",
        "        --poc                       output as POC test formatted text",
        "        --json                      output as JSON formatted text (default)",
        "        --none                      output statistic data only",
        "        --driver-id=DRIVER_ID       specify driver id",
        "        --heartbt-concurrent=N      heartbeat concurrent thread count",
        "        --isPreconnectAble[=N]      set async api isPreconnectAble parameter (default: 0)",
        "        --isTakeoverStartThread[=N] set async api isTakeoverStartThread parameter (default: 0)",
        "        --private-ip=IP             assign private ip",
        "        --private-mac=MAC           assign private mac",
        "        --private-driver-id=ID      assign private driver id",
        "        --private-driver-type=TYPE  assign private driver type (1:win)",
        "        --private-iip=IP            assign private iip",
        "        --private-iport=PORT        assign private iport",
        "        --resubscribe=MS            specify resubscribe interval MS",
        "        --source-type=TYPE          specify source type (0:api(default); 1:client)",
        "        --stop                      stop tester instance",
        "        --testreq-concurrent=N      test-request concurrent thread count",
        "    -h, --help                      show usage message",
        "",
        "Samples:",
        "    ./zeq_tester async-tcp ",
        "    ./zeq_tester async-tcp -omkdata.csv -Ostats.txt --csv ",
        "",
    };
    std::string text;
    for (const char *pLine : lines) {
        text += std::string(pLine) + "\n";
    }
    return text;
}

TEST(ZeqAsyncTcpTester, UsageAndRefusals) {
    ZeqTesterHome home("tcp://127.0.0.1:1");
    for (const char *pName : {"async-tcp", "atcp", "ATCP"}) {
        const pev_test::ProgramResult r = home.runToEnd({pName, "-h"});
        EXPECT_EQ(r.status, 234) << pName;
        EXPECT_EQ(r.err, expectedUsage()) << pName;
    }
    const std::string longPath(300, 'p');
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-b", "1000001"}, "ERROR: Invalid heart-bt interval value!\n\n"},
        {{"-b", "-1"}, "ERROR: Invalid heart-bt interval value!\n\n"},
        {{"-t", "1000001"}, "ERROR: Invalid test-req interval value!\n\n"},
        {{"--resubscribe=1000001"}, "ERROR: Invalid resubscribe interval value!\n\n"},
        {{"--heartbt-concurrent=0"}, "ERROR: Invalid heartbt-concurrent value!\n\n"},
        {{"--testreq-concurrent=0"}, "ERROR: Invalid testReq-concurrent value!\n\n"},
        {{"-c", "x"}, "ERROR: Invalid concurrent value!\n\n"},
        {{"-n", "2147483648"}, "ERROR: Invalid msg-count value!\n\n"},
        {{"-Q-1"}, "ERROR: Invalid quit value!\n\n"},
        {{"-Smaybe"}, "ERROR: Invalid simplify flag!\n\n"},
        {{"--isPreconnectAble=x"}, "ERROR: Invalid isPreconnectAble value!\n\n"},
        {{"--isTakeoverStartThread=x"}, "ERROR: Invalid isTakeoverStartThread value!\n\n"},
        {{"--private-driver-type=x"}, "ERROR: Invalid private driver type params! param[x]\n\n"},
        {{"--private-iport=12ab"}, "ERROR: Invalid private iport params! param[12ab]\n\n"},
        {{"--source-type=-1"}, "ERROR: Invalid source type params!\n\n"},
        {{"-o" + longPath}, "ERROR: Invalid msg-output path! path[" + longPath},
        {{"-I5"}, "ERROR: Invalid options! ('?')"},
        {{"-o", "stdout"}, "ERROR: Invalid parameters!  ( 'stdout' )\n\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"atcp"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const pev_test::ProgramResult r = home.runToEnd(args);
        EXPECT_EQ(r.status, 234) << c.args[0].substr(0, 30) << r.err;
        EXPECT_TRUE(contains(r.err, c.err)) << c.args[0].substr(0, 30) << r.err;
    }
}

// A bare --isTakeoverStartThread connects every channel in the start and ends at once: the
// channels, their tags and the banner show without any market data. -c 3 fills up with clones of
// the configured channels; a numbered key takes a clone's place.
TEST(ZeqAsyncTcpTester, NumberedKeysAndClones) {
    pev_test::ZeqTesterSetup setup;
    ZeqMdSim second(pev_test::zeqTesterSimConfig());
    const int first = setup.sim.port();
    struct Case {
        bool hasNumbered;
        std::map<std::string, int> tags;
        std::string servers;
    };
    const Case cases[] = {
        {false, {{"tcpServer", first}, {"tcpServer.C01", first}, {"tcpServer.C02", first}}, "[3 / 1]"},
        {true, {{"tcpServer", first}, {"tcpServer.1", second.port()}, {"tcpServer.C02", first}}, "[3 / 2]"},
    };
    for (const Case &c : cases) {
        pev_test::TempDir outDir;
        const ZeqTesterHome home = asyncHome(outDir, setup.sim.uri(),
                c.hasNumbered ? std::vector<const ZeqMdSim *>{&second} : std::vector<const ZeqMdSim *>{});
        // -d is accepted and has no effect.
        const pev_test::ProgramResult r = home.runToEnd({"atcp", "-c", "3", "-d", "5", "--isTakeoverStartThread"});
        ASSERT_EQ(r.status, 0) << r.err << home.log();
        EXPECT_EQ(connectedTags(home.log()), c.tags) << home.log();
        EXPECT_TRUE(contains(r.out, "message from Server " + c.servers + " [" + setup.sim.uri() + " ~ "
                + setup.sim.uri() + "] ...\n#" + std::string(79, '-') + "\n")) << r.out;
        EXPECT_FALSE(contains(home.log(), "Resubscribe failure")) << home.log();
    }
}

// Every channel logs on with the assigned identity: texts cut to their room, the driver type
// and the internet address as given.
TEST(ZeqAsyncTcpTester, AssignedIdentityReachesEveryChannel) {
    pev_test::ZeqTesterSetup setup;
    pev_test::TempDir outDir;
    const ZeqTesterHome home = asyncHome(outDir, setup.sim.uri());
    const pev_test::ProgramResult r = home.runToEnd({"atcp", "-c", "2", "--isTakeoverStartThread",
            "--private-ip=192.168.100.200abcde", "--private-mac=0A:1B:2C:3D:4E:5F", "--private-driver-id=DRV-7",
            "--private-driver-type=1", "--private-iip=203.0.113.9", "--private-iport=4321"});
    ASSERT_EQ(r.status, 0) << r.err << home.log();
    const auto records = setup.sim.records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto &rec : records) {
        EXPECT_TRUE(rec.isAccepted);
        EXPECT_EQ(pev_test::fieldText(rec.logon.clientIp), "192.168.100.200");
        EXPECT_EQ(pev_test::fieldText(rec.logon.clientMac), "0A:1B:2C:3D:4E:5F");
        EXPECT_EQ(pev_test::fieldText(rec.logon.clientDriverId), "DRV-7");
        EXPECT_EQ(rec.logon.deviceType, 1);
        EXPECT_EQ(pev_test::fieldText(rec.logon.assignedInternatIp), "203.0.113.9");
        EXPECT_EQ(rec.logon.assignedInternatPort, 4321);
    }
}

// -n 1000 ends once 1001 messages went through the queue, which the banner shows; the largest
// count does not wrap. Without -O the statistics go to standard output although the file names
// a path; without -o the configured data path is written.
TEST(ZeqAsyncTcpTester, MessageLimit) {
    pev_test::ZeqTesterSetup setup;
    pev_test::TempDir outDir;
    const ZeqTesterHome home = asyncHome(outDir, setup.sim.uri());
    bool isReady = false;
    const pev_test::ProgramResult r = runUntil(home, {"atcp", "-n", "1000", "--csv"}, setup.sim, [] { return true; },
            &isReady);
    ASSERT_EQ(r.status, 0) << r.err << home.log();
    EXPECT_TRUE(contains(r.out, "Prepare recv Max [1001] message from Server [1] [" + setup.sim.uri() + "] ...\n"))
            << r.out;
    EXPECT_TRUE(contains(r.out, "TOTAL")) << r.out;
    const auto lines = pev_test::splitLines(pev_test::readFile(outDir.file("md_from_cfg.txt")));
    size_t dataLines = 0;
    for (const auto &line : lines) {
        dataLines += !line.empty() && line[0] != '#';
    }
    EXPECT_GE(dataLines, 1000u);

    const pev_test::ProgramResult unlimited = home.runToEnd({"atcp", "--isTakeoverStartThread"});
    ASSERT_EQ(unlimited.status, 0) << unlimited.err;
    EXPECT_TRUE(contains(unlimited.out, "Prepare recv Max [-1] message")) << unlimited.out;
    const pev_test::ProgramResult largest = home.runToEnd({"atcp", "-n", "2147483647", "--isTakeoverStartThread"});
    ASSERT_EQ(largest.status, 0) << largest.err;
    EXPECT_TRUE(contains(largest.out, "Prepare recv Max [2147483648] message")) << largest.out;
}

// Run from a directory of the user's, the relative -o and -O land there, although the output
// thread opens them after the program has changed into its own directory.
TEST(ZeqAsyncTcpTester, RelativeOutputsFromWhereTheUserStands) {
    pev_test::ZeqTesterSetup setup;
    pev_test::TempDir outDir;
    pev_test::TempDir work;
    const ZeqTesterHome home = asyncHome(outDir, setup.sim.uri());
    pev_test::ProgramRun run = home.run({"atcp", "-n", "50", "--json", "-omd.json", "-Ostats.txt"}, 40000);
    run.workDir = work.path();
    bool isReady = false;
    const pev_test::ProgramResult r = runUntil(run, setup.sim, [] { return true; }, &isReady);
    ASSERT_EQ(r.status, 0) << r.err << home.log();
    EXPECT_TRUE(contains(pev_test::readFile(work.file("md.json")), "{\"msgType\":"));
    EXPECT_TRUE(contains(pev_test::readFile(work.file("stats.txt")), "TOTAL"));
}

// The last total list's test-request figures: "Count[n], ... EndToEnd[avg /max /min]" (us).
struct TestReqFigures {
    int count = 0;
    double average = 0;
    double maximum = 0;
};
bool lastTestReqFigures(const std::string &stats, TestReqFigures *pOut) {
    static const std::regex kLine(R"(TestReq   >>> Count\[([0-9]+)\].*EndToEnd\[([0-9.]+) /([0-9.]+) /)");
    bool isFound = false;
    for (std::sregex_iterator it(stats.begin(), stats.end(), kLine), end; it != end; ++it) {
        *pOut = {std::stoi((*it)[1].str()), std::stod((*it)[2].str()), std::stod((*it)[3].str())};
        isFound = true;
    }
    return isFound;
}

// Two heartbeat and two test-request threads send on two channels together with the main
// thread's resubscriptions (the API spaces these control requests and drops a heartbeat that
// comes too soon after one). Each test-request id is the send clock as 64-bit seconds and
// nanoseconds, the rest of the id zero.
TEST(ZeqAsyncTcpTester, SenderThreadsShareTheChannels) {
    pev_test::ZeqTesterSetup setup;
    pev_test::TempDir outDir;
    const ZeqTesterHome home = asyncHome(outDir, setup.sim.uri());
    bool isReady = false;
    const pev_test::ProgramResult r = runUntil(home, {"atcp", "-c", "2", "-b", "1000", "-t", "1000",
            "--heartbt-concurrent", "2", "--testreq-concurrent", "2", "--resubscribe=300", "-n", "100", "--none"},
            setup.sim, [&] {
        return setup.sim.connectionCount() >= 2 && setup.sim.testRequestIds(0).size() >= 3
                && setup.sim.testRequestIds(1).size() >= 3;
    }, &isReady);
    const int64_t nowSec = time(nullptr);
    ASSERT_TRUE(isReady) << home.log();
    ASSERT_EQ(r.status, 0) << r.err << home.log();
    EXPECT_TRUE(contains(home.log(), "<HeartBt.")) << home.log();
    for (size_t i = 0; i < 2; ++i) {
        for (const std::string &id : setup.sim.testRequestIds(i)) {
            int64_t clock[2] = {};
            memcpy(clock, id.data(), sizeof(clock));
            EXPECT_LE(std::abs(clock[0] - nowSec), 60);
            EXPECT_GE(clock[1], 0);
            EXPECT_LT(clock[1], 1000000000);
            EXPECT_EQ(id.substr(sizeof(clock)), std::string(id.size() - sizeof(clock), '\0'));
        }
        EXPECT_GE(setup.sim.subscription(i).requests, 2) << i;
    }
}

// With the test requests spaced beyond the API's control-request spacing, the output thread's
// end-to-end latency is the loopback's; an id read in another layout would be up to a second off
// in each sample, about half a second on average. The average of five samples stays far below
// that even when a loaded runner delays one of them.
TEST(ZeqAsyncTcpTester, TestRequestLatencyIsTheLoopbacks) {
    pev_test::ZeqTesterSetup setup;
    pev_test::TempDir outDir;
    const ZeqTesterHome home = asyncHome(outDir, setup.sim.uri());
    const std::string stats = home.file("stats.txt");
    bool isReady = false;
    const pev_test::ProgramResult r = runUntil(home, {"atcp", "-t", "1000", "-n", "100", "--none", "-O" + stats},
            setup.sim, [&] { return setup.sim.testRequestIds(0).size() >= 5; }, &isReady);
    ASSERT_TRUE(isReady) << home.log();
    ASSERT_EQ(r.status, 0) << r.err << home.log();
    const std::string text = pev_test::readFile(stats);
    TestReqFigures figures;
    ASSERT_TRUE(lastTestReqFigures(text, &figures)) << text;
    EXPECT_GE(figures.count, 5) << text;
    EXPECT_LT(figures.average, 200000.0) << text;
}

// Senders sleeping the longest intervals wake when the run ends and are joined before the
// context goes: the run ends at once, not after their sleep (nor by a crash in a freed context).
TEST(ZeqAsyncTcpTester, SendersEndWithTheRun) {
    pev_test::ZeqTesterSetup setup;
    pev_test::TempDir outDir;
    const ZeqTesterHome home = asyncHome(outDir, setup.sim.uri());
    const auto begin = std::chrono::steady_clock::now();
    const pev_test::ProgramResult r = home.runToEnd({"atcp", "-c", "2", "-b", "1000000", "-t", "1000000",
            "--heartbt-concurrent", "2", "--testreq-concurrent", "2", "--isTakeoverStartThread"});
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    ASSERT_EQ(r.status, 0) << r.err << home.log();
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_TRUE(contains(home.log(), "即将退出...")) << home.log();
}

// A channel that is down fails its resubscription; the walk still resubscribes the other
// channel and the run goes on to its message limit.
TEST(ZeqAsyncTcpTester, ResubscriptionFailingOnOneChannel) {
    pev_test::ZeqTesterSetup setup;
    const std::string deadUri = std::string("tcp://") + pev_test::testerNetnsHost() + ":1";
    pev_test::TempDir outDir;
    const ZeqTesterHome home = asyncHome(outDir, deadUri, {&setup.sim});
    bool isResubscribed = false;
    const pev_test::ProgramResult r = runUntil(home, {"atcp", "-c", "2", "--resubscribe=100", "-n", "50", "--none"},
            setup.sim, [&] { return setup.sim.subscription(0).requests >= 4; }, &isResubscribed);
    EXPECT_TRUE(isResubscribed) << home.log();
    ASSERT_EQ(r.status, 0) << r.err << home.log();
    EXPECT_TRUE(contains(home.log(), std::string("发送行情订阅请求失败! server[") + pev_test::testerNetnsHost()
            + ":1], channelTag[tcpServer]")) << home.log();
    EXPECT_FALSE(contains(home.log(), "Resubscribe failure")) << home.log();
}

}  // namespace
