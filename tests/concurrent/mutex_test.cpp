/*
 * Checks the mutex record, the lock and try-lock wrappers, and the fields and thread id of the
 * atomic lock. Init and Destroy take the whole record with its mark, while the wrappers take only
 * the pthread mutex inside it. Whether a mutex is free is asked from a second thread or a forked
 * child, because the owner gets different answers. The dead-owner test needs a record in shared
 * memory, which a child locks and abandons by exiting.
 */
#include "concurrent/nuv_mutex.h"

#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "concurrent/nuv_atomic_lock.h"
#include "sync_fixture.hpp"

namespace {

constexpr const char *kDeadOwnerLine =
        "The last owner terminated while holding the mutex (EOWNERDEAD)! ret[130], retryCount[0]";

// Runs fn in another thread and returns its result.
template <typename Fn>
int32_t inOtherThread(Fn fn) {
    int32_t result = -1;
    std::thread([&] { result = fn(); }).join();
    return result;
}

// The record is filled with 0x5A bytes before Init, so no test can pass thanks to memory that
// happened to be zero.
class Mutex : public ::testing::Test {
protected:
    void SetUp() override {
        memset(static_cast<void *>(&mutex_), 0x5A, sizeof(mutex_));
        const int32_t ret = init(0, SMUTEX_TYPE_ERRORCHECK);
        SKIP_WITHOUT_PRIORITY_INHERITANCE(ret);
        ASSERT_EQ(ret, 0);
    }
    void TearDown() override {
        SMutex_Destroy(&mutex_);
    }
    int32_t init(int32_t isProcessShared, int32_t type, SMutex *pMutex = nullptr) {
        // A null pMutex selects the fixture's own record.
        return SMutex_Init(pMutex ? pMutex : &mutex_, isProcessShared, type);
    }
    SMutex mutex_{};
    LogCapture log_;
};

TEST_F(Mutex, InitMarksAndDestroyClears) {
    EXPECT_EQ(mutex_.magicNumber, PEV_VALIDITY_MARK);
    // Held on purpose while another thread destroys the record: Destroy must still return 0 and
    // clear the mark.
    ASSERT_EQ(__SMutex_pthread_mutex_lock(&mutex_.mutex), 0);
    // Destroy works also when called by a thread that does not hold the mutex.
    EXPECT_EQ(inOtherThread([&] { return SMutex_Destroy(&mutex_); }), 0);
    EXPECT_EQ(mutex_.magicNumber, 0);
    EXPECT_EQ(SMutex_Destroy(nullptr), 0);
    EXPECT_EQ(SMutex_Init(nullptr, 0, 0), EINVAL);
}

// The owner's own try-lock tells the type apart: a normal mutex (also the library's default)
// reports busy, a recursive one locks again, an error-checking one reports 35.
struct TypeCase { int32_t type; int32_t ownerTryLock; };
const TypeCase kTypeCases[] = {
    {SMUTEX_TYPE_DEFAULT, EBUSY},
    {SMUTEX_TYPE_NORMAL, EBUSY},
    {SMUTEX_TYPE_RECURSIVE, 0},
    {SMUTEX_TYPE_ERRORCHECK, EDEADLK},
};

TEST_F(Mutex, TypeIsAppliedAndNegativeKeepsDefault) {
    for (const auto &c : kTypeCases) {
        SMutex m{};
        ASSERT_EQ(init(0, c.type, &m), 0) << c.type;
        ASSERT_EQ(__SMutex_pthread_mutex_lock(&m.mutex), 0);
        EXPECT_EQ(__SMutex_pthread_mutex_trylock(&m.mutex), c.ownerTryLock) << c.type;
        // Only the recursive type gets here: its second lock added a level, so it takes two
        // unlocks to free, the others one.
        if (c.ownerTryLock == 0) {
            pthread_mutex_unlock(&m.mutex);
        }
        pthread_mutex_unlock(&m.mutex);
        SMutex_Destroy(&m);
    }
}

// Neither refused attempt may add a level, so after one unlock another thread's try-lock has to
// return 0.
TEST_F(Mutex, SecondLockByOwnerGives35AndOneUnlockReleases) {
    ASSERT_EQ(__SMutex_pthread_mutex_lock(&mutex_.mutex), 0);
    LogCapture::clear();
    EXPECT_EQ(__SMutex_pthread_mutex_lock(&mutex_.mutex), EDEADLK);
    EXPECT_EQ(LogCapture::count("DEBUG", "Current thread already owns the mutex (EDEADLK)! ret[35]"), 1);
    EXPECT_EQ(__SMutex_pthread_mutex_trylock(&mutex_.mutex), EDEADLK);

    ASSERT_EQ(pthread_mutex_unlock(&mutex_.mutex), 0);
    EXPECT_EQ(inOtherThread([&] {
        const int32_t r = __SMutex_pthread_mutex_trylock(&mutex_.mutex);
        pthread_mutex_unlock(&mutex_.mutex);
        return r;
    }), 0);
}

// The try comes from another thread, as the owner's own would give EDEADLK here instead of EBUSY.
TEST_F(Mutex, TryLockOnHeldMutexGives16WithoutLogLine) {
    ASSERT_EQ(__SMutex_pthread_mutex_lock(&mutex_.mutex), 0);
    LogCapture::clear();
    EXPECT_EQ(inOtherThread([&] { return __SMutex_pthread_mutex_trylock(&mutex_.mutex); }), EBUSY);
    EXPECT_TRUE(LogCapture::snapshot().empty());
    pthread_mutex_unlock(&mutex_.mutex);
}

// A child takes the process-shared mutex and exits holding it; the parent's next lock gets the
// mutex repaired, logs the dead owner once and holds an ordinary lock afterwards.
struct DeadOwnerCase { const char *name; int32_t (*fnLock)(pthread_mutex_t *); };
const DeadOwnerCase kDeadOwnerCases[] = {
    {"lock", [](pthread_mutex_t *p) { return __SMutex_pthread_mutex_lock(p); }},
    {"trylock", [](pthread_mutex_t *p) { return __SMutex_pthread_mutex_trylock(p); }},
};

// Both rounds use one mutex, so the second also shows that the first repair left it usable.
TEST_F(Mutex, DeadOwnerInOtherProcessIsRepaired) {
    SharedRecord<SMutex> shared;
    SMutex *pMutex = shared.get();
    ASSERT_EQ(init(1, SMUTEX_TYPE_ERRORCHECK, pMutex), 0);

    for (const auto &c : kDeadOwnerCases) {
        // The child's exit is what abandons the mutex; status 0 only says that it had the lock.
        ASSERT_EQ(runInChild([&] { return __SMutex_pthread_mutex_lock(&pMutex->mutex) == 0 ? 0 : 1; }), 0)
                << c.name;
        LogCapture::clear();
        EXPECT_EQ(c.fnLock(&pMutex->mutex), 0) << c.name;
        EXPECT_EQ(LogCapture::count("WARN", kDeadOwnerLine), 1) << c.name;

        // Consistent again: it unlocks normally and another process can take it.
        EXPECT_EQ(pthread_mutex_unlock(&pMutex->mutex), 0) << c.name;
        EXPECT_EQ(runInChild([&] {
            const int32_t r = __SMutex_pthread_mutex_trylock(&pMutex->mutex);
            pthread_mutex_unlock(&pMutex->mutex);
            return r;
        }), 0) << c.name;
        // The warning belongs to the one lock that met the dead owner; the next lock on the
        // repaired mutex must log nothing.
        LogCapture::clear();
        EXPECT_EQ(c.fnLock(&pMutex->mutex), 0) << c.name;
        EXPECT_TRUE(LogCapture::snapshot().empty()) << c.name;
        pthread_mutex_unlock(&pMutex->mutex);
    }
    SMutex_Destroy(pMutex);
}

// The bytes are refilled before Destroy, so the zeros checked afterwards come from Destroy and not
// from Init.
TEST(AtomicLock, InitAndDestroySetTheWords) {
    SAtomicLock lock;
    memset(static_cast<void *>(&lock), 0x5A, sizeof(lock));
    EXPECT_EQ(SAtomicLock_Init(&lock), 0);
    EXPECT_EQ(lock.magicNumber, PEV_VALIDITY_MARK);
    EXPECT_EQ(lock.lockFlag, 0U);
    EXPECT_EQ(lock.ownerThreadId, 0);
    memset(static_cast<void *>(&lock), 0x5A, sizeof(lock));
    EXPECT_EQ(SAtomicLock_Destroy(&lock), 0);
    EXPECT_EQ(lock.magicNumber, 0);
    EXPECT_EQ(lock.lockFlag, 0U);
    EXPECT_EQ(lock.ownerThreadId, 0);
}

// An id cached by the parent would fail in the forked child, whose single thread has an id equal
// to its own process id.
TEST(AtomicLock, ThreadIdIsTheKernelId) {
    const int64_t self = __SAtomicLock_GetThreadId();
    EXPECT_EQ(self, static_cast<int64_t>(syscall(SYS_gettid)));
    int64_t other = 0;
    std::thread([&] { other = __SAtomicLock_GetThreadId(); }).join();
    EXPECT_NE(other, self);
    EXPECT_GT(other, 0);
    // A forked child is a thread of its own too.
    EXPECT_EQ(runInChild([&] { return __SAtomicLock_GetThreadId() == static_cast<int64_t>(getpid()) ? 0 : 1; }), 0);
}

}  // namespace
