// A log-on that fails says where and what to do: after the API's own lines, one line of the
// tester's names the server address it used (or the key that names none) and the likely fix. An
// asynchronous context that keeps retrying says so once, not every round. The account's password
// reaches no line.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tester_fixture.hpp"
#include "zeq_tester_fixture.hpp"

namespace {

using pev_test::contains;
using pev_test::linesWith;
using pev_test::ProgramResult;

// The sub-commands that log on by themselves, with the key of the server they log on to.
struct LogonCommand {
    const char *pProgram;
    std::vector<std::string> args;
    const char *pKey;
};
const LogonCommand kCommands[] = {
    {"pev_tester", {"ord", "-m", "0xFA {};"}, "ordServer"},
    {"pev_tester", {"rpt", "-n", "1"}, "rptServer"},
    {"pev_tester", {"qry", "-m", "0x40 {};"}, "qryServer"},
    {"zeq_tester", {"tcp", "-n", "1"}, "tcpServer"},
    {"zeq_tester", {"qry", "-m", "80 {\"exchId\":1, \"mdProductType\":1, \"instrId\":600000};"}, "qryServer"},
};

bool isPev(const LogonCommand &c) {
    return std::string(c.pProgram) == "pev_tester";
}

// Where the run's server is and what the tester is to say about it: uri "" leaves the keys empty.
struct LogonCase {
    const char *pTitle;
    std::string uri;
    bool isWrongPassword;
    // The line's text, with {uri}, {key}, {section} and {cfg} put in.
    std::string advice;
};

std::string expand(std::string text, const LogonCase &lc, const LogonCommand &c, const std::string &cfg) {
    const std::pair<std::string, std::string> vars[] = {
        {"{uri}", lc.uri}, {"{key}", c.pKey}, {"{section}", isPev(c) ? "pev_client" : "zeq_client"}, {"{cfg}", cfg},
    };
    for (const auto &[name, value] : vars) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

// A run of the sub-command against its own simulator (or none) in the testers' network namespace.
struct LogonRun {
    ProgramResult result;
    std::string log;
    std::string cfg;
};

LogonRun runAgainst(const LogonCommand &c, const LogonCase &lc) {
    LogonRun run;
    if (isPev(c)) {
        const pev_test::TesterHome home(lc.uri);
        run.result = pev_test::runTester(home, c.args);
        run.log = home.log();
        run.cfg = home.file("pev_tester.conf");
    } else {
        const pev_test::ZeqTesterHome home(lc.uri);
        run.result = home.runToEnd(c.args);
        run.log = home.log();
        run.cfg = home.file("zeq_tester.conf");
    }
    return run;
}

TEST(TesterLogon, FailureEndsWithWhereAndWhatToDo) {
    pev_test::testerNetnsHost();
    // Servers that refuse the account, and servers on loopback, of either side.
    pev_test::OrderSimConfig strictOrder = pev_test::testerSimConfig();
    strictOrder.users = {{"customer1", "otherPassword"}};
    pev_test::MdSimConfig strictMd = pev_test::zeqTesterSimConfig();
    strictMd.users = {{"mdUser1", "otherPassword"}};
    const pev_test::OrderSim strictOrderSim(strictOrder);
    const pev_test::ZeqMdSim strictMdSim(strictMd);
    const pev_test::OrderSim loopbackOrderSim{pev_test::OrderSimConfig()};
    pev_test::MdSimConfig loopbackMd;
    const pev_test::ZeqMdSim loopbackMdSim(loopbackMd);
    const std::string refused = pev_test::refusedServerUri();

    for (const LogonCommand &c : kCommands) {
        const LogonCase cases[] = {
            {"wrong port", refused, false,
                    "No server answers the logon! server[{uri}], key[{key}], error[111 - Connection refused]. Is a "
                    "server listening at that address? Check {key} of [{section}] in {cfg}."},
            {"wrong password", isPev(c) ? strictOrderSim.uri() : strictMdSim.uri(), true,
                    std::string("Logon refused by the server! server[{uri}], username[")
                    + (isPev(c) ? "customer1" : "mdUser1") + "], error[13 - Permission denied]. Check username and "
                    "password of [{section}] in {cfg}."},
            {"empty server key", "", false,
                    "No server address to log on to! key[{key}], section[{section}], cfgFile[{cfg}]. Put the "
                    "server's address (tcp://HOST:PORT) in {key} of [{section}]."},
            {"loopback server", isPev(c) ? loopbackOrderSim.uri() : loopbackMdSim.uri(), false,
                    "Logon over loopback failure! server[{uri}], key[{key}], error[22 - Invalid argument]. A logon "
                    "reports the local address of its connection, and a loopback one names no machine: run the "
                    "server on one of the machine's own addresses (the simulators with host=ADDRESS, as the README "
                    "shows) and put that address in {key} of [{section}] in {cfg}."},
        };
        for (const LogonCase &lc : cases) {
            const LogonRun run = runAgainst(c, lc);
            const std::string title = std::string(c.pProgram) + " " + c.args[0] + ", " + lc.pTitle;
            EXPECT_EQ(run.result.status, 255) << title << "\n" << run.result.err << run.log;
            const std::string advice = expand(lc.advice, lc, c, run.cfg);
            // Once, and last: after the API's lines, which stay.
            EXPECT_EQ(linesWith(run.log, advice).size(), 1u) << title << "\n" << advice << "\n" << run.log;
            const std::vector<std::string> lines = pev_test::splitLines(run.log);
            ASSERT_FALSE(lines.empty()) << title;
            EXPECT_TRUE(contains(lines.back(), advice)) << title << "\n" << run.log;
            for (const char *pSecret : {"pass123", "mdPass123", "otherPassword"}) {
                EXPECT_FALSE(contains(run.log + run.result.out + run.result.err, pSecret)) << title << pSecret;
            }
        }
    }
}

// The asynchronous report sub-command without pre-connection, against a server on loopback: the
// context retries for ever, every round with its lines, and the tester says once what to do.
TEST(TesterLogon, RetryingContextSaysSoOnce) {
    pev_test::testerNetnsHost();
    const pev_test::OrderSim sim{pev_test::OrderSimConfig()};
    const pev_test::TesterHome home(sim.uri(), "\n[pev_client.async_api]\nasyncQueueSize = 1000\n"
            "isPreconnectAble = no\nioThread.enable = yes\n");
    pev_test::ProgramChild child(home.run({"arpt", "-n", "1", "-O/dev/null"}, 120000));
    const std::string advice = "Channel not logged on, the context keeps retrying! channelTag[rptServer], server["
            + sim.uri() + "], waited[";
    const std::string fix = "run the server on one of the machine's own addresses (the simulators with "
            "host=ADDRESS, as the README shows)";
    const std::string round = "Logon ReplicaSet cluster failure!";
    // Two more rounds of the context after the line.
    EXPECT_TRUE(pev_test::waitUntil([&] {
        const std::string log = home.log();
        const size_t at = log.find(advice);
        return at != std::string::npos && linesWith(log.substr(at), round).size() >= 2;
    }, 60000)) << home.log();
    kill(child.pid(), SIGTERM);
    const ProgramResult r = child.wait();
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    const std::vector<std::string> advised = linesWith(home.log(), advice);
    ASSERT_EQ(advised.size(), 1u) << home.log();
    EXPECT_TRUE(contains(advised[0], fix)) << advised[0];
    EXPECT_GE(linesWith(home.log(), round).size(), 3u) << home.log();
}

}  // namespace
