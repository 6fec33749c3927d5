// The timed-test harness: worker labels, CPU choice, the worker cap and the summary figures.
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <string>

#include "support/process_helpers.hpp"
#include "util/nuv_app_info.h"
#include "util/timed_tester.h"

namespace {

std::atomic<int32_t> _calls{0};
// One-based CPU each worker found itself bound to (0: not bound to one CPU), by worker number.
std::atomic<int32_t> _boundCpu[TIMER_TEST_MAX_WORKERS];

void countCall() {
    _calls.fetch_add(1);
}

// Pid 0 asks for the calling thread's own mask. A CPU number is stored only if that mask holds
// exactly one CPU: a worker bound to system CPU 1 stores 2, one free to run on several stores 0.
void recordCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int32_t cpu = 0;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) == 1) {
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            if (CPU_ISSET(i, &set)) {
                cpu = i + 1;
            }
        }
    }
    _boundCpu[MultiThreadTimerTest_GetCurrentThreadNo()].store(cpu);
    countCall();
}

// A failed query counts as 0 CPUs, so the tests that need several skip instead of failing.
int availableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}

// The run's summary as printed: workers, iterations, total ms, runs per second.
struct Summary {
    int workers;
    int iterations;
    double totalMs;
    double speed;
};

// Searches the captured text for the summary line and fills pOut from groups 2 to 5; without a
// match pOut keeps its values. Tag and unit go into the expression as they are, so they must hold
// no characters special to a regex.
bool parseSummary(const std::string &text, const std::string &tag, const std::string &unit, Summary *pOut) {
    const std::regex re("==>  <" + tag + "> \\[(.{23})\\] " + unit + " number \\[ *(\\d+)\\], run \\[ *(\\d+)\\] times per " +
            unit + ", total \\[ *([0-9.]+)\\] ms, speed \\[ *([0-9.]+)\\]/s\\.\n");
    std::smatch m;
    if (!std::regex_search(text, m, re)) {
        return false;
    }
    *pOut = {std::stoi(m[2]), std::stoi(m[3]), std::stod(m[4]), std::stod(m[5])};
    return true;
}

TEST(TimerTest, ZeroCountNeverRunsTheBlock) {
    _calls = 0;
    pev_test::FdCapture out(1);
    const int32_t printed = TimerTest("zero", countCall, 0);
    // The text must leave the stdio buffer before the capture of descriptor 1 is read.
    fflush(stdout);
    const std::string text = out.text();
    EXPECT_EQ(static_cast<size_t>(printed), text.size());
    EXPECT_EQ(_calls.load(), 0);
    EXPECT_NE(text.find(">>> TestBlock [zero                            ] run [       0] times, total ["),
            std::string::npos) << text;
    // An average over zero runs is a floating division by zero, which prints as nan or inf
    // depending on the measured time.
    EXPECT_TRUE(text.find("nan") != std::string::npos || text.find("inf") != std::string::npos) << text;
}

TEST(TimerTest, CountsTheRuns) {
    _calls = 0;
    pev_test::FdCapture out(1);
    TimerTest("ten", countCall, 10);
    EXPECT_EQ(_calls.load(), 10);
}

TEST(MultiThreadTimerTest, LabelsAndCpuPerWorker) {
    if (availableCpus() < 5) {
        GTEST_SKIP() << "needs CPUs 1 to 4";
    }
    _calls = 0;
    pev_test::FdCapture out(1);
    // The null function adds no workers in spite of its count of 7, so 2 + 3 = 5 workers run one
    // iteration each. Worker numbers run on from one function to the next, hence F2 starts at 2.
    const int32_t printed = MultiThreadTimerTest("lab", recordCpu, 2, recordCpu, 3, nullptr, 7, 1);
    fflush(stdout);
    const std::string text = out.text();
    for (const char *pLabel : {"lab-F1-0", "lab-F1-1", "lab-F2-2", "lab-F2-3", "lab-F2-4"}) {
        EXPECT_NE(text.find(std::string("[") + pLabel + " "), std::string::npos) << pLabel;
    }
    EXPECT_EQ(_calls.load(), 5);
    // Worker 0 is expected to stay unbound, which recordCpu stores as 0; workers 1 to 4 sit on the
    // CPU of their own number.
    for (int32_t n = 0; n < 5; ++n) {
        EXPECT_EQ(_boundCpu[n].load(), n) << "worker " << n;
    }
    Summary s{};
    ASSERT_TRUE(parseSummary(text, "ThreadTimerTest", "thread", &s)) << text;
    EXPECT_EQ(s.workers, 5);
    EXPECT_GT(printed, 0);
    EXPECT_EQ(MultiThreadTimerTest_GetCurrentThreadNo(), 0);
}

TEST(MultiThreadTimerTest, CpuListCycles) {
    if (availableCpus() < 4) {
        GTEST_SKIP() << "needs CPUs 2 and 4";
    }
    pev_test::FdCapture out(1);
    MultiThreadTimerTest1("cyc", recordCpu, 3, "2 4", 1);
    // Two CPUs for three workers: the third starts the list again.
    const int32_t expected[] = {2, 4, 2};
    for (int32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(_boundCpu[n].load(), expected[n]) << "worker " << n;
    }
}

TEST(MultiThreadTimerTest, CapsWorkersAt1024) {
    _calls = 0;
    pev_test::FdCapture out(1);
    // "," names no CPU, so none of the many workers is bound.
    MultiThreadTimerTest3("cap", countCall, 1000, ",", countCall, 100, ",", countCall, 5, ",", 2);
    fflush(stdout);
    // 1000 + 100 + 5 = 1105 workers are asked for; those beyond the cap are dropped, and the rest
    // run two iterations each.
    EXPECT_EQ(_calls.load(), TIMER_TEST_MAX_WORKERS * 2);
    Summary s{};
    ASSERT_TRUE(parseSummary(out.text(), "ThreadTimerTest", "thread", &s));
    EXPECT_EQ(s.workers, TIMER_TEST_MAX_WORKERS);
    EXPECT_EQ(s.iterations, 2);
}

TEST(MultiThreadTimerTest, SpeedIsRunsPerSecond) {
    pev_test::FdCapture out(1);
    MultiThreadTimerTest1("speed", [] { usleep(500); }, 4, ",", 200);
    fflush(stdout);
    Summary s{};
    ASSERT_TRUE(parseSummary(out.text(), "ThreadTimerTest", "thread", &s));
    // Each worker sleeps at least 100 ms in all; together they run concurrently.
    EXPECT_GE(s.totalMs, 100.0);
    // The runs of all four workers are set against the common elapsed time: 800 runs in 125 ms
    // would be 6400 per second.
    EXPECT_NEAR(s.speed, 4 * 200 * 1000.0 / s.totalMs, 0.1);
}

TEST(MultiConcurrentTimerTest, ProcessesAndTheSegmentGoes) {
    pev_test::TempDir home;
    SEnv_SetHome(home.path().c_str());
    pev_test::FdCapture out(1);
    EXPECT_EQ(MultiConcurrentTimerTest2("proc", countCall, 2, ",", countCall, 1, ",", 3), 0);
    fflush(stdout);
    const std::string text = out.text();
    for (const char *pLabel : {"proc-F1-0", "proc-F1-1", "proc-F2-2"}) {
        EXPECT_NE(text.find(std::string("[") + pLabel + " "), std::string::npos) << pLabel << "\n" << text;
    }
    Summary s{};
    ASSERT_TRUE(parseSummary(text, "ConcurrentTimerTest", "process", &s)) << text;
    EXPECT_EQ(s.workers, 3);
    EXPECT_EQ(s.iterations, 3);
    EXPECT_EQ(__NUV_testerProcessSeqNo, 0);
    // With size 0 and no flags shmget only looks a segment up, so a negative result means that
    // none is left under this key. ftok needs an existing path, hence the check while home is
    // still there.
    EXPECT_LT(shmget(ftok(home.path().c_str(), getpid() % 100), 0, 0), 0);
}

TEST(MultiConcurrentTimerTest, BadCpuListEndsTheProgram) {
    pev_test::TempDir home;
    SEnv_SetHome(home.path().c_str());
    // The statement runs in a child process, whose exit leaves the test program alive; the pattern
    // is matched against the child's stderr, with its brackets escaped.
    EXPECT_EXIT(MultiConcurrentTimerTest1("bad", countCall, 2, "1 x", 1), ::testing::ExitedWithCode(255),
            "pCpuSet1\\[1 x\\]");
}

}  // namespace
