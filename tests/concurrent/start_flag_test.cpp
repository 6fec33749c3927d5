// The start flag: its counter shared by threads and forked processes, and the segment's removal.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "concurrent/nuv_concurrent_start_flag.h"
#include "support/process_helpers.hpp"
#include "util/nuv_app_info.h"

namespace {

// Owns the home the key is made from and removes the segment whatever the test did.
class StartFlagTest : public ::testing::Test {
protected:
    void SetUp() override { SEnv_SetHome(home_.path().c_str()); }
    void TearDown() override {
        SStartFlag_ReleaseShm();
        int id = segmentId();
        if (id >= 0) {
            shmctl(id, IPC_RMID, nullptr);
        }
    }
    // The id of the segment the key names now, -1 when none does.
    int segmentId() const { return shmget(ftok(home_.path().c_str(), getpid() % 100), 0, 0); }

    pev_test::TempDir home_;
};

TEST_F(StartFlagTest, CountsAndWaits) {
    ASSERT_EQ(SStartFlag_InitShm(), 1);
    const int id = segmentId();
    ASSERT_GE(id, 0);
    EXPECT_EQ(SStartFlag_GetReadyCnt(), 0);
    for (int32_t expected = 1; expected <= 3; ++expected) {
        EXPECT_EQ(SStartFlag_IncReadyCnt(), expected);
    }
    SStartFlag_WaitAllReady(3);
    SStartFlag_WaitAllReady(0);
    SStartFlag_WaitAllThreadReady(-1);
    EXPECT_EQ(*SStartFlag_GetFlagRef(), 3);

    // A second initialisation attaches the same segment again and starts from 0.
    ASSERT_EQ(SStartFlag_InitShm(), 1);
    EXPECT_EQ(segmentId(), id);
    EXPECT_EQ(SStartFlag_GetReadyCnt(), 0);
    SStartFlag_SetReadyCnt(7);
    EXPECT_EQ(SStartFlag_GetReadyCnt(), 7);

    EXPECT_EQ(SStartFlag_ReleaseShm(), 0);
    EXPECT_LT(segmentId(), 0);
    EXPECT_EQ(SStartFlag_ReleaseShm(), 0);
}

TEST_F(StartFlagTest, ThreadsWaitForEachOther) {
    ASSERT_EQ(SStartFlag_InitShm(), 1);
    constexpr int32_t kThreads = 4;
    std::atomic<int32_t> passed{0};
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            SStartFlag_IncReadyCnt();
            SStartFlag_WaitAllThreadReady(kThreads);
            passed.fetch_add(1);
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(passed.load(), kThreads);
    EXPECT_EQ(SStartFlag_GetReadyCnt(), kThreads);
}

TEST_F(StartFlagTest, ForkedProcessesStartTogether) {
    ASSERT_EQ(SStartFlag_InitShm(), 1);
    constexpr int32_t kChildren = 3;
    std::vector<pid_t> children;
    for (int32_t i = 0; i < kChildren; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            // Every child counts itself, then waits for the coordinator's release value.
            SStartFlag_IncReadyCnt();
            SStartFlag_WaitAllReady(100);
            _exit(SStartFlag_GetReadyCnt() >= 100 ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    SStartFlag_WaitAllReady(kChildren);
    EXPECT_EQ(SStartFlag_GetReadyCnt(), kChildren);
    SStartFlag_SetReadyCnt(100);
    for (pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(SStartFlag_ReleaseShm(), 0);
    EXPECT_LT(segmentId(), 0);
}

// System V segments this process has mapped now.
size_t sysvMappingCount() {
    std::ifstream maps("/proc/self/maps");
    size_t n = 0;
    for (std::string line; std::getline(maps, line);) {
        n += line.find("/SYSV") != std::string::npos ? 1 : 0;
    }
    return n;
}

TEST_F(StartFlagTest, CyclesLeaveNoMapping) {
    const size_t before = sysvMappingCount();
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_EQ(SStartFlag_InitShm(), 1);
        EXPECT_EQ(SStartFlag_IncReadyCnt(), 1);
        ASSERT_EQ(SStartFlag_ReleaseShm(), 0);
    }
    // Only the last cycle's counter stays mapped, for the workers that still use it.
    EXPECT_LE(sysvMappingCount(), before + 1);
}

TEST_F(StartFlagTest, SegmentGoesAtNormalExit) {
    pid_t pid = fork();
    if (pid == 0) {
        // exit, not _exit: the removal registered by the initialisation runs now.
        exit(SStartFlag_InitShm() == 1 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_LT(shmget(ftok(home_.path().c_str(), pid % 100), 0, 0), 0);
}

TEST(StartFlagUninit, CounterFunctionsAreHarmless) {
    if (SStartFlag_GetFlagRef()) {
        GTEST_SKIP() << "another case of this process initialised the flag";
    }
    EXPECT_EQ(SStartFlag_ReleaseShm(), 0);
    EXPECT_EQ(SStartFlag_GetFlagRef(), nullptr);
    EXPECT_EQ(SStartFlag_IncReadyCnt(), 0);
    EXPECT_EQ(SStartFlag_GetReadyCnt(), 0);
    SStartFlag_SetReadyCnt(1);
    SStartFlag_WaitAllReady(5);
}

}  // namespace
