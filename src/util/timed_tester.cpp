// Micro-benchmark harness: times blocks of code in groups of workers that start together.
// It is for test programs, so it prints to the standard streams instead of logging.
#include "util/timed_tester.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "concurrent/nuv_concurrent_start_flag.h"
#include "util/nuv_cpu_bind.h"
#include "util/nuv_process_manage.h"

// Set before each fork, so the child inherits its own number in its copy of the memory; thread
// runs leave it alone.
int32_t __NUV_testerProcessSeqNo = 0;
// Set by runWorker in the worker's own thread, which in a process run is the child's copy of the
// forking thread.
PEV_THREAD_LOCAL int32_t __NUV_testerThreadNo = 0;

namespace {

constexpr int32_t kGroupCount = 3;
// Late workers get this long to reach the start line before the release.
constexpr useconds_t kSettleMicros = 100 * 1000;
// Must be a power of two minus one: the masked counter is then zero on every 1024th spin.
constexpr uint32_t kYieldMask = 1023;

// A group takes part only with a block and a positive count. A null or empty pCpuSet asks for
// binding by worker number.
struct Group {
    F_TIMER_TEST_FN_T fnTest;
    int32_t count;
    const char *pCpuSet;
};

// A worker and what its run needs to end it.
struct Slot {
    // Threads get a pointer to this record, so the vector holding the slots must not be resized
    // while workers run.
    TimerTestWorker worker;
    int32_t groupNo;
    // A process run fills pid and a thread run fills thread; the other one stays unused.
    pid_t pid;
    pthread_t thread;
};

// The wording and exit status in which the two kinds of run differ, so that they can share
// printSummary.
struct RunKind {
    const char *pTag;           // "ConcurrentTimerTest" or "ThreadTimerTest"
    const char *pUnit;          // "process" or "thread"
    int exitStatus;             // status the process ends with when the run cannot go on
};
const RunKind kProcessRun = {"ConcurrentTimerTest", "process", -1};
const RunKind kThreadRun = {"ThreadTimerTest", "thread", 0};

// Wall-clock time in microseconds; callers use only the difference of two readings. 2 s and 500000
// ns give 2000500.
double nowMicros() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Tells the CPU that this is a spin loop; on other architectures the body is empty.
inline void pauseHint() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// The body of a worker in both kinds of run. Binding and numbering come before the wait, so that
// their cost stays out of the measured time.
void runWorker(TimerTestWorker *pWorker) {
    if (pWorker->cpuNo > 0) {
        SCpuSet cpuSet{};
        cpuSet.cpuNo[0] = static_cast<uint16_t>(pWorker->cpuNo);
        // A failed binding is only reported: the worker still runs, on whatever CPU the scheduler
        // picks.
        if (SCpu_SetCpuAffinity(&cpuSet) != 1) {
            fputs("ERROR: 设置亲和性失败!\n", stderr);
        }
    }
    __NUV_testerThreadNo = pWorker->workerNo;
    // Spin rather than sleep, so that every worker leaves the line within microseconds. With
    // more workers than CPUs the spinners would starve the thread still creating workers, so
    // every so often the CPU is offered to others; with a CPU to itself that costs nothing.
    for (uint32_t spins = 1; __atomic_load_n(pWorker->pStartFlag, __ATOMIC_ACQUIRE) == 0; ++spins) {
        pauseHint();
        if ((spins & kYieldMask) == 0) {
            sched_yield();
        }
    }
    TimerTest(pWorker->name, pWorker->fnTest, pWorker->iterations);
}

void *runWorkerThread(void *pArg) {
    runWorker(static_cast<TimerTestWorker *>(pArg));
    return nullptr;
}

// Parses every group's CPU-set text before any worker exists: a failure then ends the run
// without leaving workers spinning on a flag nobody will set. Returns the failing group's
// number, or 0.
int32_t parseCpuSets(const Group *pGroups, SCpuSet *pCpuSets, int32_t *pCpuCounts) {
    for (int32_t g = 0; g < kGroupCount; ++g) {
        // -1 stands for "no text given", which planWorkers must tell apart from 0, a text that
        // names no CPU.
        pCpuCounts[g] = -1;
        const Group &group = pGroups[g];
        // A group that will not run is skipped before its text is parsed, so a bad text there
        // cannot end the run.
        if (!group.fnTest || group.count <= 0 || !group.pCpuSet || !*group.pCpuSet) {
            continue;
        }
        pCpuCounts[g] = SCpu_ParseCpusetValue(group.pCpuSet, &pCpuSets[g]);
        if (pCpuCounts[g] < 0) {
            fprintf(stderr, "ERROR: 解析CPU亲和性设置失败! pCpuSet%d[%s]", g + 1, group.pCpuSet);
            return g + 1;
        }
    }
    return 0;
}

// Fills the worker records group by group, up to the cap. A group with a CPU list cycles
// through it; one without a text binds worker n to CPU n; a text naming no CPU binds nothing.
int32_t planWorkers(const char *pName, const Group *pGroups, const SCpuSet *pCpuSets, const int32_t *pCpuCounts,
        int32_t iterations, volatile int32_t *pStartFlag, std::vector<Slot> &slots) {
    // Runs on across the groups: counts of 2 and 3 give workers 0 and 1 to the first group and 2
    // to 4 to the second. The slots must already hold TIMER_TEST_MAX_WORKERS entries.
    int32_t n = 0;
    for (int32_t g = 0; g < kGroupCount && n < TIMER_TEST_MAX_WORKERS; ++g) {
        const Group &group = pGroups[g];
        if (!group.fnTest || group.count <= 0) {
            continue;
        }
        for (int32_t i = 0; i < group.count && n < TIMER_TEST_MAX_WORKERS; ++i, ++n) {
            Slot &slot = slots[static_cast<size_t>(n)];
            TimerTestWorker &w = slot.worker;
            snprintf(w.name, sizeof(w.name), "%s-F%d-%d", pName ? pName : "", g + 1, n);
            w.workerNo = n;
            w.iterations = iterations;
            w.fnTest = group.fnTest;
            w.pStartFlag = pStartFlag;
            const int32_t cpuCount = pCpuCounts[g];
            // i restarts with each group, so each list is used from its first CPU: CPUs 2 and 4
            // with three workers give 2, 4, 2. Without a text, worker 0 gets 0 and so stays
            // unbound.
            w.cpuNo = cpuCount < 0 ? n : cpuCount == 0 ? 0 : pCpuSets[g].cpuNo[i % cpuCount];
            slot.groupNo = g + 1;
        }
    }
    return n;
}

int32_t printSummary(const RunKind &kind, const char *pName, int32_t workerCount, int32_t iterations,
        double elapsedMicros) {
    const double totalMs = elapsedMicros / 1000.0;
    // Blocks per second over all workers: 4 workers with 1000 iterations each in 200 ms give
    // 20000. The cast comes first so that the product is not computed in 32 bits.
    const double speed = static_cast<double>(workerCount) * iterations * 1000.0 / totalMs;
    return printf("==>  <%s> [%-23s] %s number [%2d], run [%8d] times per %s, total [%10.3f] ms, speed [%8.1f]/s.\n",
            kind.pTag, pName ? pName : "", kind.pUnit, workerCount, iterations, kind.pUnit, totalMs, speed);
}

// Ends the first count children after a failed fork. They are still spinning on a flag that will
// not be set, so waiting without the kill would hang; waitpid then reaps them.
void killForked(const std::vector<Slot> &slots, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        kill(slots[static_cast<size_t>(i)].pid, SIGKILL);
        waitpid(slots[static_cast<size_t>(i)].pid, nullptr, 0);
    }
}

// Reaping in creation order is enough, because the run lasts until the slowest child ends whatever
// the order.
void waitForked(const std::vector<Slot> &slots, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // ECHILD: a SIGCHLD handler of the program reaped it already.
        while (waitpid(slots[static_cast<size_t>(i)].pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

// The start flag is set up before the first fork because the children must inherit it: an ordinary
// variable would be copied by fork, and the parent's release would never reach them.
int32_t runProcesses(const char *pName, const Group *pGroups, int32_t iterations) {
    if (!SStartFlag_InitShm()) {
        fputs("ERROR: SStartFlag_InitShm() failure!\n\n", stderr);
        exit(kProcessRun.exitStatus);
    }
    SCpuSet cpuSets[kGroupCount] = {};
    int32_t cpuCounts[kGroupCount];
    if (parseCpuSets(pGroups, cpuSets, cpuCounts) != 0) {
        SStartFlag_ReleaseShm();
        exit(kProcessRun.exitStatus);
    }
    std::vector<Slot> slots(TIMER_TEST_MAX_WORKERS);
    const int32_t count = planWorkers(pName, pGroups, cpuSets, cpuCounts, iterations, SStartFlag_GetFlagRef(), slots);
    for (int32_t n = 0; n < count; ++n) {
        __NUV_testerProcessSeqNo = n;
        fflush(nullptr);    // the children must not print the parent's pending output again
        const pid_t pid = SProc_Fork();
        if (pid == 0) {
            // The child works on its own copy of the slots and must leave through _exit below, or
            // it would go on with the loop and fork workers itself.
            runWorker(&slots[static_cast<size_t>(n)].worker);
            // _exit: the parent's exit handlers belong to the parent.
            fflush(nullptr);
            _exit(0);
        }
        if (pid < 0) {
            fprintf(stderr, "ERROR: create process fail! processCount[%d]\n", n);
            // Only slots 0 to n - 1 hold a pid at this point.
            killForked(slots, n);
            SStartFlag_ReleaseShm();
            exit(kProcessRun.exitStatus);
        }
        slots[static_cast<size_t>(n)].pid = pid;
    }

    usleep(kSettleMicros);
    // Read before the release, so the total covers everything from the start signal to the reaping
    // of the last child.
    const double begin = nowMicros();
    SStartFlag_SetReadyCnt(1);
    waitForked(slots, count);
    __NUV_testerProcessSeqNo = 0;
    printSummary(kProcessRun, pName, count, iterations, nowMicros() - begin);
    // The flag may go only now that the wait for the children is over, since they read it while
    // spinning.
    return SStartFlag_ReleaseShm();
}

// The flag and the slots live in this frame and the threads hold pointers to both. The function
// therefore returns only after the joins; its failure paths end the whole process, spinning
// threads included.
int32_t runThreads(const char *pName, const Group *pGroups, int32_t iterations) {
    SCpuSet cpuSets[kGroupCount] = {};
    int32_t cpuCounts[kGroupCount];
    if (parseCpuSets(pGroups, cpuSets, cpuCounts) != 0) {
        exit(kThreadRun.exitStatus);
    }
    // volatile gives no ordering between threads; that comes from the atomic store below and the
    // atomic load in runWorker.
    volatile int32_t startFlag = 0;
    std::vector<Slot> slots(TIMER_TEST_MAX_WORKERS);
    const int32_t count = planWorkers(pName, pGroups, cpuSets, cpuCounts, iterations, &startFlag, slots);
    for (int32_t n = 0; n < count; ++n) {
        Slot &slot = slots[static_cast<size_t>(n)];
        if (pthread_create(&slot.thread, nullptr, runWorkerThread, &slot.worker) != 0) {
            fputs(slot.groupNo == 1 ? "pthread_create fail!\n" : "ERROR: pthread_create fail!\n", stderr);
            exit(kThreadRun.exitStatus);
        }
    }

    usleep(kSettleMicros);
    const double begin = nowMicros();
    // The release store pairs with the acquire load in runWorker, so a worker that sees 1 also
    // sees what was written before it.
    __atomic_store_n(&startFlag, 1, __ATOMIC_RELEASE);
    for (int32_t n = 0; n < count; ++n) {
        pthread_join(slots[static_cast<size_t>(n)].thread, nullptr);
    }
    return printSummary(kThreadRun, pName, count, iterations, nowMicros() - begin);
}

}  // namespace

// Used on its own and by each worker once released. The loop and the indirect call are part of the
// measured time, which weighs on very short blocks.
int32_t TimerTest(const char *pName, F_TIMER_TEST_FN_T fnTest, int32_t count) {
    const double begin = nowMicros();
    for (int32_t i = 0; i < count && fnTest; ++i) {
        fnTest();
    }
    // Taken before the printf, so that output is not timed. 1000 runs in 5000 us print a total of
    // 5.000 ms and an average of 5.000 us.
    const double elapsed = nowMicros() - begin;
    return printf(">>> TestBlock [%-32s] run [%8d] times, total [%10.3f] ms, average [%10.3f] us.\n",
            pName ? pName : "", count, elapsed / 1000.0, elapsed / count);
}

// The position in the array gives the group its number in worker names and messages, and decides
// which workers are numbered first.
int32_t MultiConcurrentTimerTest3(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        const char *pCpuSet1, F_TIMER_TEST_FN_T fnTest2, int32_t count2, const char *pCpuSet2,
        F_TIMER_TEST_FN_T fnTest3, int32_t count3, const char *pCpuSet3, int32_t iterations) {
    const Group groups[kGroupCount] = {{fnTest1, count1, pCpuSet1}, {fnTest2, count2, pCpuSet2},
            {fnTest3, count3, pCpuSet3}};
    return runProcesses(pName, groups, iterations);
}

// iterations comes before processCount here, while the other variants take the worker count first
// and the iterations last.
int32_t ConcurrentTimerTest(const char *pName, F_TIMER_TEST_FN_T fnTest, int32_t iterations, int32_t processCount) {
    return MultiConcurrentTimerTest3(pName, fnTest, processCount, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
            iterations);
}

// With no CPU texts, binding follows the worker number over all groups, so the second group
// continues at the CPUs after the first.
int32_t MultiConcurrentTimerTest(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        F_TIMER_TEST_FN_T fnTest2, int32_t count2, F_TIMER_TEST_FN_T fnTest3, int32_t count3, int32_t iterations) {
    return MultiConcurrentTimerTest3(pName, fnTest1, count1, nullptr, fnTest2, count2, nullptr, fnTest3, count3,
            nullptr, iterations);
}

// Unused groups are passed as a null block with count 0, which parsing and planning both skip.
int32_t MultiConcurrentTimerTest1(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        const char *pCpuSet1, int32_t iterations) {
    return MultiConcurrentTimerTest3(pName, fnTest1, count1, pCpuSet1, nullptr, 0, nullptr, nullptr, 0, nullptr,
            iterations);
}

int32_t MultiConcurrentTimerTest2(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        const char *pCpuSet1, F_TIMER_TEST_FN_T fnTest2, int32_t count2, const char *pCpuSet2, int32_t iterations) {
    return MultiConcurrentTimerTest3(pName, fnTest1, count1, pCpuSet1, fnTest2, count2, pCpuSet2, nullptr, 0, nullptr,
            iterations);
}

// Unlike in a process run, the blocks share one address space and run at the same time, so they
// must tolerate concurrent calls.
int32_t MultiThreadTimerTest3(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        const char *pCpuSet1, F_TIMER_TEST_FN_T fnTest2, int32_t count2, const char *pCpuSet2,
        F_TIMER_TEST_FN_T fnTest3, int32_t count3, const char *pCpuSet3, int32_t iterations) {
    const Group groups[kGroupCount] = {{fnTest1, count1, pCpuSet1}, {fnTest2, count2, pCpuSet2},
            {fnTest3, count3, pCpuSet3}};
    return runThreads(pName, groups, iterations);
}

int32_t MultiThreadTimerTest(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        F_TIMER_TEST_FN_T fnTest2, int32_t count2, F_TIMER_TEST_FN_T fnTest3, int32_t count3, int32_t iterations) {
    return MultiThreadTimerTest3(pName, fnTest1, count1, nullptr, fnTest2, count2, nullptr, fnTest3, count3, nullptr,
            iterations);
}

int32_t MultiThreadTimerTest1(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        const char *pCpuSet1, int32_t iterations) {
    return MultiThreadTimerTest3(pName, fnTest1, count1, pCpuSet1, nullptr, 0, nullptr, nullptr, 0, nullptr,
            iterations);
}

int32_t MultiThreadTimerTest2(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        const char *pCpuSet1, F_TIMER_TEST_FN_T fnTest2, int32_t count2, const char *pCpuSet2, int32_t iterations) {
    return MultiThreadTimerTest3(pName, fnTest1, count1, pCpuSet1, fnTest2, count2, pCpuSet2, nullptr, 0, nullptr,
            iterations);
}

// Lets a block find out which worker is running it, for example to pick its own data. 0 is
// ambiguous: it means worker 0 or a thread that is no worker.
int32_t MultiThreadTimerTest_GetCurrentThreadNo(void) {
    return __NUV_testerThreadNo;
}
