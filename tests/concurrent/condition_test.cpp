/*
 * Checks a record that pairs a mutex with a condition variable: locking, waiting with and without
 * a limit or checker, waking, and the refusal of unmarked records. A test starts a thread or
 * forked child that locks and waits, polls the record's waiters count until it is inside, then
 * sets a flag and signals under the lock. That order matters, because a signal sent before the
 * wait begins wakes nobody. One fixture keeps the record in its own memory, the other in shared
 * memory, where a child process can wait on the mutex or die holding it.
 */
#include "concurrent/nuv_condition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "concurrent/nuv_mutex.h"
#include "sync_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Says that the condition variable is not yet initialised or already destroyed. It is searched for
// in the captured lines, so it must match the logged text byte for byte.
constexpr const char *kNotInitialised = "条件变量尚未初始化或已销毁";

int32_t alwaysTrue(void *) {
    return 1;
}

int32_t neverTrue(void *) {
    return 0;
}

// The acquire load pairs with the release store made before waking; the signature lets it serve
// both as a checker and as a plain loop condition.
int32_t flagIsSet(void *param) {
    return __atomic_load_n(static_cast<int32_t *>(param), __ATOMIC_ACQUIRE);
}

int32_t countCalls(void *param) {
    ++*static_cast<int32_t *>(param);
    return 1;
}

// Waits (bounded) until the given number of threads or processes is inside a wait call.
void awaitWaiters(const SCondition *pCond, int32_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (__atomic_load_n(&pCond->waiters, __ATOMIC_RELAXED) < count && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Demands the exact number, because surplus waiters would end the loop above just as well.
    ASSERT_EQ(__atomic_load_n(&pCond->waiters, __ATOMIC_RELAXED), count);
}

// Gives each test a fresh record with an error-checking mutex, so misuse by the owner comes back
// as a code instead of hanging the test.
class Condition : public ::testing::Test {
protected:
    void SetUp() override {
        const int32_t ret = SCondition_Init(&cond_, 0, SMUTEX_TYPE_ERRORCHECK);
        // Has to come before the assertion, or a kernel without priority inheritance would count
        // as a failure rather than a skip.
        SKIP_WITHOUT_PRIORITY_INHERITANCE(ret);
        ASSERT_EQ(ret, 0);
    }
    void TearDown() override {
        SCondition_Destroy(&cond_);
    }
    int32_t waiters() const {
        return __atomic_load_n(&cond_.waiters, __ATOMIC_RELAXED);
    }
    // Lets a waiting thread go: set the flag and signal under the lock.
    void release(int32_t *pFlag, int32_t (*fnWake)(SCondition *)) {
        // Succeeds only once the waiter has given up the mutex inside its wait, so after
        // awaitWaiters the signal cannot come too early.
        ASSERT_EQ(SCondition_Lock(&cond_), 0);
        if (pFlag) {
            __atomic_store_n(pFlag, 1, __ATOMIC_RELEASE);
        }
        EXPECT_EQ(fnWake(&cond_), 0);
        EXPECT_EQ(SCondition_Unlock(&cond_), 0);
    }

    SCondition cond_{};
    LogCapture log_;
};

// The second record starts full of 0x5A bytes, so its zero count can only come from Init.
TEST_F(Condition, InitMarksTheRecord) {
    EXPECT_EQ(cond_.magicNumber, PEV_VALIDITY_MARK);
    EXPECT_EQ(cond_.waiters, 0);
    SCondition shared;
    memset(static_cast<void *>(&shared), 0x5A, sizeof(shared));
    ASSERT_EQ(SCondition_Init(&shared, 1, SMUTEX_TYPE_DEFAULT), 0);
    EXPECT_EQ(shared.waiters, 0);
    EXPECT_EQ(SCondition_Destroy(&shared), 0);
    EXPECT_EQ(shared.magicNumber, 0);
    EXPECT_EQ(SCondition_Destroy(nullptr), 0);
}

// Every operation but Destroy refuses a record without its mark.
const std::pair<const char *, std::function<int32_t(SCondition *)>> kOperations[] = {
    {"Lock", SCondition_Lock},
    {"TryLock", SCondition_TryLock},
    {"Unlock", SCondition_Unlock},
    {"Wait", SCondition_Wait},
    {"TimedWait 0", [](SCondition *p) { return SCondition_TimedWait(p, 0); }},
    {"TimedWait 1", [](SCondition *p) { return SCondition_TimedWait(p, 1); }},
    {"WaitWithChecker", [](SCondition *p) { return SCondition_WaitWithChecker(p, alwaysTrue, nullptr); }},
    {"TimedWaitWithChecker 0", [](SCondition *p) { return SCondition_TimedWaitWithChecker(p, 0, alwaysTrue, nullptr); }},
    {"TimedWaitWithChecker 1", [](SCondition *p) { return SCondition_TimedWaitWithChecker(p, 1, alwaysTrue, nullptr); }},
    {"Signal", SCondition_Signal},
    {"Broadcast", SCondition_Broadcast},
};

// Covers three ways to lack the mark: never initialised, destroyed, and no record at all. The log
// is cleared before each call, so the count of 1 belongs to that call alone.
TEST_F(Condition, UnmarkedRecordGives22) {
    SCondition zeroed{};
    SCondition destroyed;
    ASSERT_EQ(SCondition_Init(&destroyed, 0, SMUTEX_TYPE_ERRORCHECK), 0);
    SCondition_Destroy(&destroyed);
    for (SCondition *p : {&zeroed, &destroyed, static_cast<SCondition *>(nullptr)}) {
        for (const auto &[name, fn] : kOperations) {
            LogCapture::clear();
            EXPECT_EQ(fn(p), EINVAL) << name;
            EXPECT_EQ(LogCapture::count("ERROR", kNotInitialised), 1) << name;
        }
    }
}

// The refused second lock must not add a level of ownership: after one unlock another thread has
// to get the mutex.
TEST_F(Condition, SecondLockGives35AndOneUnlockReleases) {
    ASSERT_EQ(SCondition_Lock(&cond_), 0);
    LogCapture::clear();
    EXPECT_EQ(SCondition_Lock(&cond_), EDEADLK);
    EXPECT_EQ(LogCapture::count("DEBUG", "Current thread already owns the mutex (EDEADLK)! ret[35]"), 1);
    EXPECT_EQ(SCondition_Unlock(&cond_), 0);
    int32_t other = -1;
    std::thread([&] {
        other = SCondition_TryLock(&cond_);
        SCondition_Unlock(&cond_);
    }).join();
    EXPECT_EQ(other, 0);
}

// A busy try-lock is an expected answer, so it gives EBUSY, 16, and leaves the log empty.
TEST_F(Condition, TryLockHeldByOtherThreadGives16WithoutLogLine) {
    ASSERT_EQ(SCondition_Lock(&cond_), 0);
    LogCapture::clear();
    int32_t other = -1;
    std::thread([&] { other = SCondition_TryLock(&cond_); }).join();
    EXPECT_EQ(other, EBUSY);
    EXPECT_TRUE(LogCapture::snapshot().empty());
    EXPECT_EQ(SCondition_Unlock(&cond_), 0);
}

// Relies on the error-checking type set in SetUp, which answers an unlock by a non-owner with
// EPERM, the 1 in the log line.
TEST_F(Condition, UnlockWithoutHoldingIsReported) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer stops at the deliberate misuse";
#endif
    LogCapture::clear();
    EXPECT_EQ(SCondition_Unlock(&cond_), EPERM);
    EXPECT_EQ(LogCapture::count("ERROR", "pthread_mutex_unlock failure! ret[1]"), 1);
}

// Waits without limit (plain, and the timed ones given 0 or less) count themselves in waiters
// and return 0 holding the mutex once woken.
const std::pair<const char *, std::function<int32_t(SCondition *, int32_t *)>> kUnlimitedWaits[] = {
    {"Wait", [](SCondition *p, int32_t *pFlag) {
         int32_t r;
         // Waits before it first reads the flag, so the release must come after this waiter is
         // counted. A wake-up with the flag still 0 leads to another wait, and a non-zero code
         // ends the loop at once.
         while ((r = SCondition_Wait(p)) == 0 && !flagIsSet(pFlag)) {}
         return r;
     }},
    {"TimedWait 0", [](SCondition *p, int32_t *pFlag) {
         int32_t r;
         while ((r = SCondition_TimedWait(p, 0)) == 0 && !flagIsSet(pFlag)) {}
         return r;
     }},
    {"TimedWait -1", [](SCondition *p, int32_t *pFlag) {
         int32_t r;
         while ((r = SCondition_TimedWait(p, -1)) == 0 && !flagIsSet(pFlag)) {}
         return r;
     }},
    {"WaitWithChecker", [](SCondition *p, int32_t *pFlag) { return SCondition_WaitWithChecker(p, flagIsSet, pFlag); }},
    {"TimedWaitWithChecker 0",
     [](SCondition *p, int32_t *pFlag) { return SCondition_TimedWaitWithChecker(p, 0, flagIsSet, pFlag); }},
    {"TimedWaitWithChecker 30",
     [](SCondition *p, int32_t *pFlag) { return SCondition_TimedWaitWithChecker(p, 30, flagIsSet, pFlag); }},
};

// Runs one waiter at a time through the table. The count must be back at 0 after each round, or
// the next awaitWaiters could be satisfied before its own thread waits.
TEST_F(Condition, WaitsCountThemselvesAndWakeOnSignal) {
    for (const auto &wait : kUnlimitedWaits) {
        // A plain reference, not a structured binding: clang 14 cannot capture those in a lambda.
        const char *const name = wait.first;
        const auto &fnWait = wait.second;
        // Fresh in each round, so an earlier release cannot let this wait pass.
        int32_t flag = 0;
        int32_t result = -1;
        int32_t heldAfter = -1;
        std::thread waiter([&] {
            SCondition_Lock(&cond_);
            result = fnWait(&cond_, &flag);
            heldAfter = SCondition_Unlock(&cond_);  // 0 only when the wait returned holding the mutex
        });
        awaitWaiters(&cond_, 1);
        release(&flag, SCondition_Signal);
        waiter.join();
        EXPECT_EQ(result, 0) << name;
        EXPECT_EQ(heldAfter, 0) << name;
        EXPECT_EQ(waiters(), 0) << name;
    }
}

// All three threads must be counted before the broadcast. The flag stays 1, so each passes its
// check once it gets the mutex back in turn.
TEST_F(Condition, BroadcastWakesEveryWaiter) {
    int32_t flag = 0;
    std::atomic<int32_t> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            SCondition_Lock(&cond_);
            woken += SCondition_WaitWithChecker(&cond_, flagIsSet, &flag) == 0;
            SCondition_Unlock(&cond_);
        });
    }
    awaitWaiters(&cond_, 3);
    release(&flag, SCondition_Broadcast);
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(woken.load(), 3);
}

// Nobody signals, so the wait must end by itself and leave no waiter counted.
TEST_F(Condition, TimedWaitTimesOutWithinItsSeconds) {
    ASSERT_EQ(SCondition_Lock(&cond_), 0);
    LogCapture::clear();
    const auto start = Clock::now();
    EXPECT_EQ(SCondition_TimedWait(&cond_, 1), ETIMEDOUT);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(waiters(), 0);
    EXPECT_TRUE(LogCapture::snapshot().empty()) << "a time-out is no failure worth a line";
    EXPECT_EQ(SCondition_Unlock(&cond_), 0) << "the mutex is held again after the time-out";
}

TEST_F(Condition, TimedWaitWithCheckerChecksFirstAndTimesOut) {
    ASSERT_EQ(SCondition_Lock(&cond_), 0);
    int32_t calls = 0;
    // The checker is true at once, so the call returns 0 after a single check, with no signal
    // needed.
    EXPECT_EQ(SCondition_TimedWaitWithChecker(&cond_, 5, countCalls, &calls), 0);
    EXPECT_EQ(calls, 1);

    const auto start = Clock::now();
    EXPECT_EQ(SCondition_TimedWaitWithChecker(&cond_, 2, neverTrue, nullptr), ETIMEDOUT);
    const auto waited = Clock::now() - start;
    // Accepts an end up to 1.1 seconds before the nominal 2, yet rejects a call that gives up
    // right after its first failed check.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(2500));

    // Without a checker: one timed wait.
    EXPECT_EQ(SCondition_TimedWaitWithChecker(&cond_, 1, nullptr, nullptr), ETIMEDOUT);
    EXPECT_EQ(SCondition_Unlock(&cond_), 0);
}

// A process-shared condition in anonymous shared memory, with a flag beside it.
class ConditionShared : public ::testing::Test {
protected:
    struct Shared {
        SCondition cond;
        // Starts at 0 because a new anonymous mapping is zero-filled; no code here clears it.
        int32_t go;
    };
    void SetUp() override {
        const int32_t ret = SCondition_Init(&p->cond, 1, SMUTEX_TYPE_ERRORCHECK);
        SKIP_WITHOUT_PRIORITY_INHERITANCE(ret);
        ASSERT_EQ(ret, 0);
    }
    void TearDown() override {
        SCondition_Destroy(&p->cond);
    }
    SharedRecord<Shared> shared_;
    Shared *p = shared_.get();
    LogCapture log_;
};

// The records work across processes: a child waits in shared memory until the parent says go.
TEST_F(ConditionShared, WakesWaiterInOtherProcess) {

    const pid_t pid = fork();
    if (pid == 0) {
        int32_t r = SCondition_Lock(&p->cond);
        // Keeps the first error, else the wait's result. The limit ends the child if the parent
        // never says go.
        r = r ? r : SCondition_TimedWaitWithChecker(&p->cond, 30, flagIsSet, &p->go);
        SCondition_Unlock(&p->cond);
        // Skips the exit handlers copied from the parent. A time-out would leave as status 110 and
        // fail the parent's check for 0.
        _exit(r);
    }
    awaitWaiters(&p->cond, 1);
    ASSERT_EQ(SCondition_Lock(&p->cond), 0);
    __atomic_store_n(&p->go, 1, __ATOMIC_RELEASE);
    EXPECT_EQ(SCondition_Broadcast(&p->cond), 0);
    EXPECT_EQ(SCondition_Unlock(&p->cond), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The child exits with the mutex locked, so the parent's lock meets EOWNERDEAD, 130 in the log
// line. It must repair the mutex, log one warning and still return 0.
TEST_F(ConditionShared, LockRepairsMutexOfDeadProcess) {
    ASSERT_EQ(runInChild([&] { return SCondition_Lock(&p->cond); }), 0);
    EXPECT_EQ(SCondition_Lock(&p->cond), 0);
    EXPECT_EQ(LogCapture::count("WARN", "(EOWNERDEAD)! ret[130], retryCount[0]"), 1);
    EXPECT_EQ(SCondition_Unlock(&p->cond), 0);
}

// A waiter that wakes up on the mutex of a process that died holding it gets it repaired and
// returns as from an ordinary wake-up, holding a mutex that works for everybody afterwards.
TEST_F(ConditionShared, WaitRepairsMutexOfDeadProcess) {

    int32_t waitResult = -1;
    int32_t unlockResult = -1;
    std::thread waiter([&] {
        SCondition_Lock(&p->cond);
        waitResult = SCondition_Wait(&p->cond);
        unlockResult = SCondition_Unlock(&p->cond);
    });
    awaitWaiters(&p->cond, 1);
    // The child signals while holding the mutex and dies before unlocking it.
    EXPECT_EQ(runInChild([&] {
        // Status 0 means that both calls worked. The exit that follows abandons the mutex, so the
        // woken thread meets the dead owner while taking it back.
        const int32_t r = SCondition_Lock(&p->cond);
        return r ? r : SCondition_Signal(&p->cond);
    }), 0);
    waiter.join();
    EXPECT_EQ(waitResult, 0);
    EXPECT_EQ(unlockResult, 0);
    // A robust mutex unlocked without being made consistent could not be locked again, so this 0
    // confirms the repair.
    EXPECT_EQ(SCondition_TryLock(&p->cond), 0);
    EXPECT_EQ(SCondition_Unlock(&p->cond), 0);
}

// Pre-filled bytes again make sure that Init sets the fields, in both sharing modes. Init refuses
// null while Destroy accepts it.
TEST(PrimitiveCondition, InitAndDestroy) {
    for (int32_t isShared : {0, 1}) {
        SPrimitiveCondition cond;
        memset(static_cast<void *>(&cond), 0x5A, sizeof(cond));
        ASSERT_EQ(SPrimitiveCondition_Init(&cond, isShared), 0);
        EXPECT_EQ(cond.magicNumber, PEV_VALIDITY_MARK);
        EXPECT_EQ(cond.waiters, 0);
        EXPECT_EQ(SPrimitiveCondition_Destroy(&cond), 0);
        EXPECT_EQ(cond.magicNumber, 0);
    }
    EXPECT_EQ(SPrimitiveCondition_Init(nullptr, 0), EINVAL);
    EXPECT_EQ(SPrimitiveCondition_Destroy(nullptr), 0);
}

}  // namespace
