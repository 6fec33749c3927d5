// Recording runs of zeq_tester ended early: by SIGINT, or by --stop of another invocation, which
// finds the running instance in the environment store of the home. Each run ends as its normal
// end does, with its data whole and its TOTAL statistics written; one still in its start delay
// ends before it logs on. A data output on a FIFO holds up no end, whatever its reader does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fifo_output_scene.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_tester_fixture.hpp"

namespace {

using pev_test::contains;
using pev_test::ZeqTesterSetup;

// Starts tcp-mktdt without a message limit and waits until its first messages reached the data
// file.
struct UnlimitedTcpRun {
    ZeqTesterSetup &setup;
    std::string path;
    pev_test::ProgramChild child;

    explicit UnlimitedTcpRun(ZeqTesterSetup &s)
            : setup(s), path(s.home.file("md.json")), child(s.home.run({"tcp", "-o" + path, "-I4096"}, 60000)) {}

    bool receives() {
        const bool isLoggedOn = pev_test::waitUntil([&] {
            return !setup.sim.arrivals(ZEQ_MSGTYPE_MARKET_DATA_REQUEST).empty();
        }, 20000);
        if (!isLoggedOn) {
            return false;
        }
        setup.sim.publishScript(pev_test::zeqTesterRound());
        return pev_test::waitUntil([&] { return pev_test::splitLines(pev_test::readFile(path)).size() >= 5; },
                20000);
    }
    // The data file holds whole records only.
    void expectWholeRecords() const {
        const std::string text = pev_test::readFile(path);
        EXPECT_TRUE(pev_test::isWholeJsonRecords(text)) << text;
    }
};

TEST(ZeqTesterStop, SignalEndsTheRunWithItsTotals) {
    ZeqTesterSetup setup;
    UnlimitedTcpRun run(setup);
    ASSERT_TRUE(run.receives()) << setup.home.log();
    ASSERT_EQ(kill(run.child.pid(), SIGINT), 0);
    const pev_test::ProgramResult r = run.child.wait();
    EXPECT_EQ(r.status, 130) << r.err << setup.home.log();
    EXPECT_TRUE(contains(r.out, "TOTAL")) << r.out;
    run.expectWholeRecords();
}

// --stop ends the running instance and says so; with nothing running it says that and fails.
TEST(ZeqTesterStop, StopEndsTheRunningInstance) {
    ZeqTesterSetup setup;
    UnlimitedTcpRun run(setup);
    ASSERT_TRUE(run.receives()) << setup.home.log();
    pev_test::ProgramResult stop = setup.home.runToEnd({"tcp", "--stop"}, 60000);
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_TRUE(contains(stop.out, "Tester instance stopped. subsys[tcp_tester], pid["
            + std::to_string(run.child.pid()) + "]")) << stop.out << stop.err;
    const pev_test::ProgramResult r = run.child.wait();
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err << setup.home.log();
    EXPECT_TRUE(contains(r.out, "TOTAL")) << r.out;
    run.expectWholeRecords();

    for (const char *pCmd : {"tcp", "udp"}) {
        stop = setup.home.runToEnd({pCmd, "--stop"});
        EXPECT_NE(stop.status, 0) << pCmd;
        EXPECT_TRUE(contains(stop.err, "ERROR: No running tester instance to stop! subsys[")) << stop.err;
    }
}

// A SIGINT during the start delay ends the run at once: it never connects to the server.
TEST(ZeqTesterStop, SignalDuringTheStartDelayEndsBeforeTheLogon) {
    ZeqTesterSetup setup;
    const std::string data = setup.home.file("md.json");
    pev_test::ProgramChild child(setup.home.run({"tcp", "-o" + data, "--delay-start=600000000"}, 60000));
    // Marked running just before the delay begins, with the handlers long installed.
    const std::string status = pev_test::envStoreFile(setup.home.path(), "tcp_tester", "SENV_SYSTEM_STATUS");
    ASSERT_TRUE(pev_test::waitUntil([&] { return pev_test::readFile(status) == "1"; }, 20000)) << setup.home.log();
    ASSERT_EQ(kill(child.pid(), SIGINT), 0);
    const pev_test::ProgramResult r = child.wait();
    EXPECT_EQ(r.status, 130) << r.err << setup.home.log();
    EXPECT_EQ(setup.sim.connectionCount(), 0u);
    EXPECT_EQ(pev_test::readFile(status), "0");
}

// A data output on a FIFO that nobody reads yet waits for its reader without sitting out a
// SIGINT: the run ends at once, before it logs on.
TEST(ZeqTesterStop, SignalEndsTheWaitForAFifosReader) {
    ZeqTesterSetup setup;
    const std::string fifo = setup.home.file("md.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pev_test::ProgramChild child(setup.home.run({"tcp", "-o" + fifo}));
    ASSERT_TRUE(pev_test::waitUntil([&] { return pev_test::catchesSignal(child.pid(), SIGINT); }, 20000))
            << setup.home.log();
    ASSERT_EQ(kill(child.pid(), SIGINT), 0);
    const pev_test::ProgramResult r = child.wait();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 130) << r.err << setup.home.log();
    EXPECT_EQ(setup.sim.connectionCount(), 0u);
}

// Two --stop at once end the run as one does: with its TOTAL statistics and whole data.
TEST(ZeqTesterStop, TwoStopsEndTheRunAsOneDoes) {
    ZeqTesterSetup setup;
    UnlimitedTcpRun run(setup);
    ASSERT_TRUE(run.receives()) << setup.home.log();
    const std::vector<pev_test::ProgramResult> stops =
            pev_test::stopTwiceAtOnce(run.child.pid(), setup.home.run({"tcp", "--stop"}, 60000));
    const pev_test::ProgramResult r = run.child.wait();
    ASSERT_EQ(stops.size(), 2u);
    for (const pev_test::ProgramResult &stop : stops) {
        EXPECT_EQ(stop.status, 0) << stop.out << stop.err;
        EXPECT_TRUE(contains(stop.out, "Tester instance stopped. subsys[tcp_tester], pid["
                + std::to_string(run.child.pid()) + "]")) << stop.out << stop.err;
    }
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err << setup.home.log();
    EXPECT_TRUE(contains(r.out, "TOTAL")) << r.out;
    run.expectWholeRecords();
}

using pev_test::FifoOutputCase;
using pev_test::FifoReaderKind;

const FifoOutputCase kFifoOutputCases[] = {
    {"NoReaderYet", FifoReaderKind::kNone, false, false, false},
    {"FileReplacedByAFifoWithoutAReader", FifoReaderKind::kNone, true, false, false},
    {"ReaderThatNeverReadsStopped", FifoReaderKind::kStalled, false, false, false},
    {"ReaderThatNeverReadsAtTheCount", FifoReaderKind::kStalled, false, true, true},
    {"ReaderThatLeaves", FifoReaderKind::kLeaving, false, true, true},
};

class ZeqTesterFifoOutput : public testing::TestWithParam<FifoOutputCase> {};

// A data output on a FIFO never holds up the end of a run. --stop finds the run from its start,
// also while it waits for the FIFO's first reader or, its file replaced by a FIFO, for the new
// one's; a reader that never reads costs the records it does not take, and one that leaves costs
// the output but not the run. The run ends with its TOTAL statistics and a line that counts what
// the output did not get.
TEST_P(ZeqTesterFifoOutput, HoldsUpNoEnd) {
    const FifoOutputCase &c = GetParam();
    ZeqTesterSetup setup;
    const std::string status = pev_test::envStoreFile(setup.home.path(), "tcp_tester", "SENV_SYSTEM_STATUS");
    pev_test::FifoOutputScene scene(c, setup.home.file("md.json"));
    pev_test::ProgramChild child(setup.home.run(scene.args({"tcp"}, "-n60"), 60000));
    if (c.reader == FifoReaderKind::kNone && !c.isReplacedLater) {
        ASSERT_TRUE(pev_test::waitUntil([&] { return pev_test::readFile(status) == "1"; }, 20000))
                << setup.home.log();
    } else {
        ASSERT_TRUE(pev_test::waitUntil([&] {
            return !setup.sim.arrivals(ZEQ_MSGTYPE_MARKET_DATA_REQUEST).empty();
        }, 20000)) << setup.home.log();
        const auto publishRounds = [&](int rounds) {
            std::vector<pev_test::MdSimMessage> messages;
            for (int i = 0; i < rounds; ++i) {
                for (pev_test::MdSimMessage &m : pev_test::zeqTesterRound()) {
                    messages.push_back(std::move(m));
                }
            }
            setup.sim.publishScript(messages);
        };
        ASSERT_NO_FATAL_FAILURE(scene.play(child.pid(), publishRounds, pev_test::zeqTesterRound().size(),
                [&] { return setup.home.log(); }));
    }
    if (!c.isEndedByCount) {
        const pev_test::ProgramResult stop = setup.home.runToEnd({"tcp", "--stop"}, 60000);
        EXPECT_EQ(stop.status, 0) << stop.out << stop.err;
        EXPECT_TRUE(contains(stop.out, "Tester instance stopped. subsys[tcp_tester]")) << stop.out << stop.err;
    }
    const pev_test::ProgramResult r = child.wait();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.isEndedByCount ? 0 : 128 + SIGTERM) << r.err << setup.home.log();
    if (c.reader == FifoReaderKind::kNone && !c.isReplacedLater) {
        EXPECT_EQ(setup.sim.connectionCount(), 0u);
        // The stop is no failure to open the output.
        EXPECT_FALSE(contains(r.err, "ERROR")) << r.err;
    } else {
        EXPECT_TRUE(contains(r.out, "TOTAL")) << r.out << setup.home.log();
    }
    if (c.isUnwrittenCounted) {
        EXPECT_GE(pev_test::unwrittenCountOf(r.out), 1) << r.out;
    }
    EXPECT_EQ(pev_test::readFile(status), "0");
}

INSTANTIATE_TEST_SUITE_P(Readers, ZeqTesterFifoOutput, testing::ValuesIn(kFifoOutputCases),
        [](const testing::TestParamInfo<FifoOutputCase> &info) { return pev_test::fifoOutputCaseName(info.param); });

}  // namespace
