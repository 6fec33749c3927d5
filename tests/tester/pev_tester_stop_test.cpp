// Runs of pev_tester ended by SIGINT or SIGTERM: each ends as its normal end does (output whole,
// statistics written, the start flag's segment removed) and its exit status tells the signal; a
// second one ends it at once, still without leaving the segment. --stop signals only the instance
// its record names, and two of them at once end the run as one does. A report data output on a
// FIFO holds up no end, whatever its reader does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_qry_ref_records.h"
#include "fifo_output_scene.hpp"
#include "tester_fixture.hpp"

namespace {

using pev_test::contains;
using pev_test::ProgramChild;
using pev_test::ProgramResult;
using pev_test::TesterSetup;

// The segments keyed for a run, its home directory and its process id modulo 100, as ipcs lists
// them.
std::vector<int> runSegments(const std::string &home, pid_t pid) {
    const key_t key = ftok(home.c_str(), static_cast<int>(pid % 100));
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);
    std::vector<int> ids;
    while (key != -1 && std::getline(in, line)) {
        std::istringstream fields(line);
        long long segmentKey = 0;
        int id = -1;
        if (fields >> segmentKey >> id && static_cast<key_t>(segmentKey) == key) {
            ids.push_back(id);
        }
    }
    return ids;
}

// Whether a run left its start flag's segment; one left behind is removed, as it would outlive
// the test.
bool hasStartFlagSegment(const std::string &home, pid_t pid) {
    const std::vector<int> ids = runSegments(home, pid);
    for (const int id : ids) {
        shmctl(id, IPC_RMID, nullptr);
    }
    return !ids.empty();
}

size_t requestCount(const pev_test::OrderSim &sim, uint8_t msgId) {
    size_t n = 0;
    for (const auto &req : sim.requests()) {
        n += req.msgId == msgId;
    }
    return n;
}

// User and system CPU time of a process, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which may hold blanks, from the third on.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stol(field);
        }
    }
    return ticks;
}

struct StopCase {
    const char *pName;
    std::vector<std::string> args;          // "{data}" stands for the data file's path
    int signo;
    std::function<bool(TesterSetup &)> fnIsRunning;
    const char *pOutPart;                   // what the normal end writes to standard output
};

TEST(PevTesterStop, SignalEndsTheRunAsItsEnd) {
    const StopCase cases[] = {
        {"ord", {"ord", "-m", "0xFB {\"testReqId\":\"t1\"};", "-n", "2000000000", "-d", "20000", "-o"}, SIGINT,
                [](TesterSetup &s) { return requestCount(s.sim, PEV_MSGTYPE_SESS_TEST_REQUEST) >= 3; },
                "==>  TestReq    >>>                    Count: ["},
        {"cancel", {"cancel", "-m", "0x02 {\"mktId\":1, \"origClSeqNo\":7};", "-n", "2000000000", "-d", "20000"},
                SIGTERM, [](TesterSetup &s) { return requestCount(s.sim, PEV_MSGTYPE_ORD_CANCEL_REQUEST) >= 3; },
                ""},
        {"rpt", {"rpt", "-o{data}"}, SIGINT,
                [](TesterSetup &s) { return requestCount(s.sim, PEV_MSGTYPE_RPT_SYNCHRONIZATION) >= 1; },
                "#----- *  [ END      (00)] [(00) "},
        {"qry", {"qry", "-m", "0x30 {} ", "-n", "2000000000", "-d", "1", "-o{data}"}, SIGTERM,
                [](TesterSetup &s) { return s.sim.query().requests().size() >= 20; },
                "#----[00]  TotalCount: [* "},
    };
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.pName);
        TesterSetup setup;
        PevClientOverview overview = {};
        overview.clientId = 1001;
        setup.sim.query().setRecord("customer1", PEV_MSGTYPE_QRY_CLIENT_OVERVIEW, overview);
        const std::string data = setup.home.file("data.txt");
        std::vector<std::string> args;
        for (std::string arg : c.args) {
            const size_t at = arg.find("{data}");
            args.push_back(at == std::string::npos ? arg : arg.replace(at, 6, data));
        }
        pev_test::ProgramChild child(setup.home.run(args, 60000));
        ASSERT_TRUE(pev_test::waitUntil([&] { return c.fnIsRunning(setup); }, 20000)) << setup.home.log();
        if (std::string(c.pName) == "rpt") {
            setup.sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_ORDER_INSERT, 5, '0');
            ASSERT_TRUE(pev_test::waitUntil([&] {
                return pev_test::splitLines(pev_test::readFile(data)).size() >= 6;
            }, 20000)) << setup.home.log();
        }
        ASSERT_EQ(kill(child.pid(), c.signo), 0);
        const pev_test::ProgramResult r = child.wait();
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 128 + c.signo) << r.err << setup.home.log();
        EXPECT_TRUE(contains(r.out, c.pOutPart)) << r.out;
        EXPECT_FALSE(hasStartFlagSegment(setup.home.path(), child.pid()));
        if (contains(args.back(), data)) {
            // Every record in the data file is whole.
            const std::string text = pev_test::readFile(data);
            EXPECT_TRUE(pev_test::isWholeJsonRecords(text)) << text;
        }
    }
}

// An output on a FIFO that nobody reads yet waits for its reader without sitting out a SIGINT:
// the run ends at once, before it logs on, says nothing of a failure and leaves no start flag's
// segment.
TEST(PevTesterStop, SignalEndsTheWaitForAFifosReader) {
    const struct {
        const char *pName;
        std::vector<std::string> args;      // the FIFO's path follows the last
    } cases[] = {
        {"rpt", {"rpt", "-o"}},
        {"qry", {"qry", "-m", "0x30 {} ", "-o"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pName);
        TesterSetup setup;
        const std::string fifo = setup.home.file("out.fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> args = c.args;
        args.back() += fifo;
        ProgramChild child(setup.home.run(args));
        ASSERT_TRUE(pev_test::waitUntil([&] { return pev_test::catchesSignal(child.pid(), SIGINT); }, 20000))
                << setup.home.log();
        ASSERT_EQ(kill(child.pid(), SIGINT), 0);
        const ProgramResult r = child.wait();
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 130) << r.err << setup.home.log();
        // The stop is no failure to open the output.
        EXPECT_FALSE(contains(r.err, "ERROR")) << r.err;
        EXPECT_TRUE(setup.sim.requests().empty());
        EXPECT_FALSE(hasStartFlagSegment(setup.home.path(), child.pid()));
    }
}

// Two instances asked for and only this one started: it waits for the other without burning a
// CPU, says so once, and a SIGINT ends it with its table.
TEST(PevTesterStop, StartFlagWaitSleepsAndEndsOnSignal) {
    for (const char *pConcurrent : {"-c", "-C"}) {
        SCOPED_TRACE(pConcurrent);
        TesterSetup setup;
        pev_test::ProgramChild child(setup.home.run({"rpt", pConcurrent, "2"}, 60000));
        ASSERT_TRUE(pev_test::waitUntil([&] { return contains(child.outSoFar(), "[ BEGIN    ]"); }, 20000))
                << setup.home.log();
        // The wait begins right after the banner; two seconds of it cost hardly any CPU time.
        const long before = cpuTicks(child.pid());
        sleep(2);
        const long spent = cpuTicks(child.pid()) - before;
        EXPECT_LT(spent, sysconf(_SC_CLK_TCK) / 2) << "ticks: " << spent;
        ASSERT_EQ(kill(child.pid(), SIGINT), 0);
        const pev_test::ProgramResult r = child.wait();
        EXPECT_EQ(r.status, 130) << r.err << setup.home.log();
        size_t messages = 0;
        for (const std::string &line : pev_test::splitLines(r.err)) {
            messages += contains(line, "Waiting for 2 tester instances to be ready (1 ready now)");
        }
        EXPECT_EQ(messages, 1u) << r.err;
        EXPECT_TRUE(contains(r.out, "#----- *  [ END      (00)] [(00) ")) << r.out;
        EXPECT_FALSE(hasStartFlagSegment(setup.home.path(), child.pid()));
    }
}

// A second SIGINT while the first one's clean end is under way ends the run at once, and the start
// flag's segment goes with it. The run is held stopped while the two are sent, one to the process
// and one to its main thread, so that they stay two requests instead of merging into one.
TEST(PevTesterStop, SecondSignalEndsAtOnceWithoutTheSegment) {
    const struct {
        const char *pName;
        std::vector<std::string> args;
        std::function<bool(TesterSetup &)> fnIsRunning;
    } cases[] = {
        {"ord", {"ord", "-m", "0xFB {\"testReqId\":\"t1\"};", "-n", "2000000000", "-d", "20000"},
                [](TesterSetup &s) { return requestCount(s.sim, PEV_MSGTYPE_SESS_TEST_REQUEST) >= 1; }},
        {"cancel", {"cancel", "-m", "0x02 {\"mktId\":1, \"origClSeqNo\":7};", "-n", "2000000000", "-d", "20000"},
                [](TesterSetup &s) { return requestCount(s.sim, PEV_MSGTYPE_ORD_CANCEL_REQUEST) >= 1; }},
        {"rpt", {"rpt"},
                [](TesterSetup &s) { return requestCount(s.sim, PEV_MSGTYPE_RPT_SYNCHRONIZATION) >= 1; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pName);
        TesterSetup setup;
        ProgramChild child(setup.home.run(c.args, 60000));
        ASSERT_TRUE(pev_test::waitUntil([&] { return c.fnIsRunning(setup); }, 20000)) << setup.home.log();
        ASSERT_FALSE(runSegments(setup.home.path(), child.pid()).empty());
        ASSERT_TRUE(pev_test::stopProcess(child.pid()));
        ASSERT_EQ(syscall(SYS_tgkill, child.pid(), child.pid(), SIGINT), 0);
        ASSERT_EQ(kill(child.pid(), SIGINT), 0);
        ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
        const ProgramResult r = child.wait();
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 130) << r.err << setup.home.log();
        EXPECT_FALSE(hasStartFlagSegment(setup.home.path(), child.pid()));
    }
}

// A crashed run's record whose pid now belongs to another process, a program of its own or a
// tester instance under another home: --stop sends it nothing and says at once that no instance
// runs, whether the record's identity belongs to another process or, as older runs recorded it,
// there is none.
TEST(PevTesterStop, StopLeavesTheProcessOfAStaleRecordAlone) {
    TesterSetup setup;
    TesterSetup other;
    ProgramChild instance(other.home.run({"rpt", "-c", "2"}, 60000));
    ASSERT_TRUE(pev_test::waitUntil([&] { return contains(instance.outSoFar(), "[ BEGIN    ]"); }, 20000))
            << other.home.log();
    const pid_t sleeper = fork();
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) {
        execlp("sleep", "sleep", "120", static_cast<char *>(nullptr));
        _exit(127);
    }
    const char kOtherIdentity[] = "1@00000000-0000-0000-0000-000000000000";
    const struct {
        const char *pName;
        pid_t pid;
        const char *pIdentity;
    } cases[] = {
        {"program, identity", sleeper, kOtherIdentity},
        {"program, no identity", sleeper, nullptr},
        {"instance, identity", instance.pid(), kOtherIdentity},
        {"instance, no identity", instance.pid(), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pName);
        pev_test::writeInstanceRecord(setup.home.path(), "async_ord_tester", c.pid, c.pIdentity);
        // Well within the half minute that --stop waits for an instance it signalled.
        const ProgramResult stop = pev_test::runTester(setup.home, {"aord", "--stop"}, 20000);
        EXPECT_EQ(stop.status, 255) << stop.out << stop.err;
        EXPECT_TRUE(contains(stop.err, "ERROR: No running tester instance to stop! subsys[async_ord_tester]"))
                << stop.err;
    }
    int status = 0;
    EXPECT_EQ(waitpid(sleeper, &status, WNOHANG), 0);
    kill(sleeper, SIGKILL);
    waitpid(sleeper, &status, 0);
    // The instance still runs: it ends on the SIGINT given now, not on a SIGTERM of --stop.
    ASSERT_EQ(kill(instance.pid(), SIGINT), 0);
    const ProgramResult r = instance.wait();
    EXPECT_EQ(r.status, 130) << r.err << other.home.log();
}

// Two --stop at once: the second is no person's second request, so the run still ends as its
// normal end does, with its statistics, and both say that the instance stopped.
TEST(PevTesterStop, TwoStopsEndTheRunAsOneDoes) {
    TesterSetup setup;
    setup.sim.publishReports("customer1", 20);
    const std::string data = setup.home.file("rpt.json");
    ProgramChild child(setup.home.run({"arpt", "-o" + data}, 60000));
    ASSERT_TRUE(pev_test::waitUntil([&] {
        return pev_test::splitLines(pev_test::readFile(data)).size() >= 20;
    }, 20000)) << setup.home.log();
    const std::vector<ProgramResult> stops =
            pev_test::stopTwiceAtOnce(child.pid(), setup.home.run({"arpt", "--stop"}, 60000));
    const ProgramResult r = child.wait();
    ASSERT_EQ(stops.size(), 2u);
    for (const ProgramResult &stop : stops) {
        EXPECT_EQ(stop.status, 0) << stop.out << stop.err;
        EXPECT_TRUE(contains(stop.out, "Tester instance stopped. subsys[async_rpt_tester], pid["
                + std::to_string(child.pid()) + "]")) << stop.out << stop.err;
    }
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err << setup.home.log();
    EXPECT_TRUE(contains(r.out, "TotalAsyncPicked[")) << r.out;
    const std::string text = pev_test::readFile(data);
    EXPECT_TRUE(pev_test::isWholeJsonRecords(text)) << text;
}

using pev_test::FifoOutputCase;
using pev_test::FifoReaderKind;

const FifoOutputCase kRptFifoCases[] = {
    {"FileReplacedByAFifoWithoutAReader", FifoReaderKind::kNone, true, true, true},
    {"ReaderThatNeverReadsSignalled", FifoReaderKind::kStalled, false, false, false},
    {"ReaderThatNeverReadsAtTheCount", FifoReaderKind::kStalled, false, true, true},
    {"ReaderThatLeaves", FifoReaderKind::kLeaving, false, true, true},
};

class PevRptFifoOutput : public testing::TestWithParam<FifoOutputCase> {};

// The report data output on a FIFO never holds up the end of a run: a reader that never reads,
// or a file replaced by a FIFO that gets no reader, costs the reports the output does not take;
// a reader that leaves costs the output but not the run, however small its queue. The run ends
// with its table and a line that counts what the output did not get.
TEST_P(PevRptFifoOutput, HoldsUpNoEnd) {
    const FifoOutputCase &c = GetParam();
    TesterSetup setup;
    pev_test::FifoOutputScene scene(c, setup.home.file("rpt.json"));
    ProgramChild child(setup.home.run(scene.args({"rpt"}, "-n30"), 60000));
    ASSERT_TRUE(pev_test::waitUntil([&] { return requestCount(setup.sim, PEV_MSGTYPE_RPT_SYNCHRONIZATION) >= 1; },
            20000)) << setup.home.log();
    ASSERT_NO_FATAL_FAILURE(scene.play(child.pid(), [&](int n) {
        setup.sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_ORDER_INSERT, n, '0');
    }, 1, [&] { return setup.home.log(); }));
    if (!c.isEndedByCount) {
        ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    }
    const ProgramResult r = child.wait();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.isEndedByCount ? 0 : 128 + SIGTERM) << r.err << setup.home.log();
    EXPECT_TRUE(contains(r.out, "#----- *  [ END      (00)] [(00) ")) << r.out << setup.home.log();
    if (c.isUnwrittenCounted) {
        EXPECT_GE(pev_test::unwrittenCountOf(r.out), 1) << r.out;
    }
    EXPECT_FALSE(hasStartFlagSegment(setup.home.path(), child.pid()));
}

INSTANTIATE_TEST_SUITE_P(Readers, PevRptFifoOutput, testing::ValuesIn(kRptFifoCases),
        [](const testing::TestParamInfo<FifoOutputCase> &info) { return pev_test::fifoOutputCaseName(info.param); });

}  // namespace
