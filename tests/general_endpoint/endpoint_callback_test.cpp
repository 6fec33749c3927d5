// The callback-thread body in its thread frame: records in order, idle passes by busy-poll level,
// the handler's results, and the counters after a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "net/general_endpoint/nuv_general_endpoint.h"
#include "net/net_test_util.hpp"
#include "net/session_test_util.hpp"

namespace {

using namespace std::chrono_literals;
using pev::endpoint::loadAcquire;
using pev::endpoint::storeRelease;

// What the handler does with record n (1-based): its answer, and what it saw.
struct HandlerState {
    std::function<int32_t(int64_t)> answer = [](int64_t) { return 0; };
    std::vector<int64_t> seen;
};
HandlerState *gState = nullptr;

int32_t handleRecord(SAsyncContext *, void *pData, int32_t len) {
    int64_t n = 0;
    if (len == static_cast<int32_t>(sizeof(n))) {
        memcpy(&n, pData, sizeof(n));
    }
    gState->seen.push_back(n);
    return gState->answer(n);
}

int32_t callbackBody(SAsyncContext *pAsyncContext) {
    return static_cast<int32_t>(__SEndpoint_AbstractCallbackThreadMain(pAsyncContext, handleRecord));
}

int32_t neverAbort(SRingBuf *, const void *) {
    return 0;
}

// A context whose communication loop is said to run, so that its callback frame runs the body on a
// thread of the test; the test is the queue's writer.
class CallbackBodyTest : public testing::Test {
protected:
    void create(int32_t queueLength) {
        ctx = SEndpoint_CreateContext(0, 0, queueLength, 64, 0);
        ASSERT_NE(ctx, nullptr);
        gState = &state;
        ASSERT_EQ(SEndpoint_SetCallbackThreadImplement(ctx, callbackBody), 1);
    }

    void TearDown() override {
        stop();
        if (ctx) {
            storeRelease(ctx->magicNumber, 0u);
            pev::endpoint::markThreadEnded(ctx->isCommThreadRunning);
            SEndpoint_ReleaseContext(ctx);
        }
        gState = nullptr;
    }

    void start(int32_t level) {
        ASSERT_EQ(SEndpoint_SetAsyncCallbackBusyPollLevel(ctx, level), 1);
        storeRelease(ctx->terminateFlag, 0);
        storeRelease(ctx->magicNumber, static_cast<uint32_t>(PEV_VALIDITY_MARK));
        storeRelease(ctx->isCommThreadRunning, 1);
        storeRelease(ctx->isCallbackThreadRunning, 1);
        frame = std::thread([this] { frameResult = _SEndpoint_CallbackThreadMain(ctx); });
    }

    void stop() {
        if (frame.joinable()) {
            storeRelease(ctx->terminateFlag, 1);
            frame.join();
        }
    }

    // Records 1..count, each put once its slot's earlier record was handled.
    void put(int64_t from, int64_t count) {
        for (int64_t n = from; n < from + count; ++n) {
            ASSERT_GT(SRingBufWrapper_PutOverwrite(&ctx->asyncQueue, nullptr, &n, sizeof(n), nullptr,
                    SRingBufWrapper_DeletableOverwriteChecker, neverAbort), 0);
        }
    }

    bool waitPicked(int64_t count) {
        for (int i = 0; i < 1000 && SEndpoint_GetAsyncQueueTotalPicked(ctx) < count; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return SEndpoint_GetAsyncQueueTotalPicked(ctx) >= count;
    }

    static std::vector<int64_t> upTo(int64_t count) {
        std::vector<int64_t> v;
        for (int64_t n = 1; n <= count; ++n) {
            v.push_back(n);
        }
        return v;
    }

    SAsyncContext *ctx = nullptr;
    HandlerState state;
    std::thread frame;
    std::atomic<int64_t> frameResult{1};
};

TEST_F(CallbackBodyTest, IdlePassesWaitByLevel) {
    ASSERT_NO_FATAL_FAILURE(create(16));
    storeRelease(ctx->magicNumber, static_cast<uint32_t>(PEV_VALIDITY_MARK));
    struct Case {
        int32_t level;
        std::chrono::milliseconds atLeast;  // 0: spinning, 10000 empty polls
    };
    const Case kCases[] = {{0, 0ms}, {50, 50ms}, {500, 600ms}, {1000, 1100ms}};
    for (const Case &c : kCases) {
        // Slices of 100 ms: one fewer would end 100 ms earlier, one more 100 ms later. A loaded
        // runner can only make a pass longer, so the shortest of a few passes is judged.
        const auto bound = c.atLeast + 90ms + (c.level == 0 ? 400ms : 0ms);
        auto shortest = std::chrono::steady_clock::duration::max();
        for (int attempt = 0; attempt < 3 && shortest >= bound; ++attempt) {
            int64_t cursor = 0;
            auto handler = handleRecord;
            const auto t0 = std::chrono::steady_clock::now();
            const pev::endpoint::CallbackPass pass = c.level == 0
                    ? __SEndpoint_WaitOnAsyncMsgBusyPoll(ctx, &cursor, handler)
                    : __SEndpoint_WaitOnAsyncMsg(ctx, &cursor, c.level, handler);
            const auto elapsed = std::chrono::steady_clock::now() - t0;
            EXPECT_EQ(pass.count, 0) << c.level;
            EXPECT_EQ(pass.status, 0) << c.level;
            EXPECT_EQ(errno, ETIMEDOUT) << c.level;
            // The slices are timed on the wall clock, which a virtual machine's time keeping may
            // run a few parts in a thousand fast against the steady clock measured here.
            EXPECT_GE(elapsed, c.atLeast - c.atLeast / 50 - 5ms) << c.level;
            shortest = std::min(shortest, elapsed);
        }
        EXPECT_LT(shortest, bound) << c.level;
    }
}

// A waiting pass over an idle queue spins only briefly and sleeps the rest of its slice.
TEST_F(CallbackBodyTest, IdleWaitingPassSleeps) {
    ASSERT_NO_FATAL_FAILURE(create(16));
    storeRelease(ctx->magicNumber, static_cast<uint32_t>(PEV_VALIDITY_MARK));
    int64_t cursor = 0;
    auto handler = handleRecord;
    const double cpu0Ms = session_test::threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    const pev::endpoint::CallbackPass pass = __SEndpoint_WaitOnAsyncMsg(ctx, &cursor, 400, handler);
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    const double cpuMs = session_test::threadCpuMs() - cpu0Ms;
    EXPECT_EQ(pass.count, 0);
    EXPECT_GE(elapsed, 395ms);
    // A spinning pass would use its whole slice; sanitizers and a loaded machine stay far below.
    EXPECT_LT(cpuMs, 100.0);
}

TEST_F(CallbackBodyTest, RecordsInOrderThenCountersAfterTheStop) {
    // A queue of 1024 slots: 2500 records reuse every slot twice, each once it was handled.
    for (const int32_t level : {0, 50}) {
        ASSERT_NO_FATAL_FAILURE(create(1024));
        ASSERT_NO_FATAL_FAILURE(start(level));
        put(1, 2500);
        ASSERT_TRUE(waitPicked(2500)) << level;
        stop();
        EXPECT_EQ(frameResult, 0) << level;
        EXPECT_EQ(state.seen, upTo(2500)) << level;
        EXPECT_EQ(SEndpoint_GetAsyncQueueTotalPicked(ctx), 2500) << level;
        EXPECT_EQ(SEndpoint_GetAsyncQueueRemainingCount(ctx), 0) << level;
        EXPECT_EQ(ctx->isCallbackThreadTerminated, 1);
        TearDown();
        ctx = nullptr;
        state = HandlerState{};
    }
}

TEST_F(CallbackBodyTest, ABodyStartedAgainSkipsWhatWasHandled) {
    ASSERT_NO_FATAL_FAILURE(create(64));
    ASSERT_NO_FATAL_FAILURE(start(50));
    put(1, 10);
    ASSERT_TRUE(waitPicked(10));
    stop();
    ASSERT_NO_FATAL_FAILURE(start(50));
    put(11, 5);
    ASSERT_TRUE(waitPicked(15));
    stop();
    EXPECT_EQ(state.seen, upTo(15));
}

TEST_F(CallbackBodyTest, AHandlerTimeoutIsLoggedAndTheNextRecordsCome) {
    ASSERT_NO_FATAL_FAILURE(create(64));
    state.answer = [](int64_t n) { return n == 3 ? -ETIMEDOUT : 0; };
    net_test::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(start(50));
    put(1, 10);
    ASSERT_TRUE(waitPicked(10));
    stop();
    EXPECT_EQ(frameResult, 0);
    EXPECT_EQ(state.seen, upTo(10));
    const std::string text = log.text();
    EXPECT_NE(text.find("DEBUG"), std::string::npos);
    const size_t at = text.find("Callback execute failure! ret[-110], totalReceived[");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("totalPicked[3 (", at), std::string::npos) << text;
    EXPECT_NE(text.find("Async callback thread terminated!"), std::string::npos);
}

TEST_F(CallbackBodyTest, AFailingHandlerStopsTheContext) {
    ASSERT_NO_FATAL_FAILURE(create(64));
    state.answer = [](int64_t n) { return n == 3 ? -1 : 0; };
    net_test::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(start(0));
    put(1, 10);
    frame.join();
    EXPECT_EQ(frameResult, -1);
    EXPECT_EQ(loadAcquire(ctx->terminateFlag), 1) << "the frame stops the context";
    EXPECT_EQ(ctx->isCallbackThreadTerminated, 1);
    EXPECT_EQ(state.seen, upTo(3));
    EXPECT_EQ(SEndpoint_GetAsyncQueueTotalPicked(ctx), 3);
    // The failing record was marked handled, the next one not.
    const auto flagsOf = [this](int64_t seq) {
        return reinterpret_cast<SRingBufItem *>(ctx->asyncQueue.pDataArea
                + (seq & ctx->asyncQueue.pHead->itemIndexMask) * ctx->asyncQueue.pHead->wholeItemSize)->flags;
    };
    EXPECT_EQ(flagsOf(3), SRINGBUF_FLAG_HANDLED);
    EXPECT_EQ(flagsOf(4), 0);
    EXPECT_NE(log.text().find("Async callback thread aborted! ret[-1]"), std::string::npos);
}

TEST_F(CallbackBodyTest, NoQueueEndsTheThread) {
    ASSERT_NO_FATAL_FAILURE(create(0));
    net_test::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(start(50));
    frame.join();
    EXPECT_EQ(frameResult, -1);
    EXPECT_EQ(loadAcquire(ctx->terminateFlag), 1);
    EXPECT_NE(log.text().find("Invalid async queue! pAsyncContext["), std::string::npos);
}

}  // namespace
