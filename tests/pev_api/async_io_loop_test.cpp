// The output thread's loop that both asynchronous APIs run, with hooks of the test's own: a record
// is written from its slot in place, and one whose slot the writer reuses while it is being
// written is taken back whole, never written half old and half new.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "async_io_loop_test"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "collection/ring_buf/ring_buf_wrapper.h"
#include "net/general_endpoint/nuv_general_endpoint.h"
#include "pev_api/api_async_io_thread.hpp"
#include "pev_api/pev_async_api.h"

namespace {

using pev::asyncio::IoOutputs;
using pev::asyncio::IoTexts;

constexpr int32_t kSlots = 4;
constexpr int32_t kBodyLen = 64;

void ignoreError(int32_t) {}
const IoTexts kTexts = {"asyncIoLoopTest", "reopen failed! file[%s], error[%d - %s]",
        "write failed! bufferedSize[%d], ioLen[%d], error[%d - %s]", ignoreError};

// Record n: a body of kBodyLen bytes, every one of them 'a' + n.
void putRecord(SAsyncContext *ctx, int32_t n) {
    PevAsyncQueueItem item = {};
    item.msgHead.msgId = static_cast<uint8_t>(n);
    item.msgHead.msgSize = kBodyLen;
    memset(item.msgBody, 'a' + n, kBodyLen);
    ASSERT_GT(SRingBufWrapper_PutOverwrite(&ctx->asyncQueue, nullptr, &item, PEV_ASYNC_API_QUEUE_ITEM_HEAD_SIZE + kBodyLen,
            nullptr, nullptr, nullptr), 0);
}

// Writes each body in two halves from the slot; while record 2 is between its halves, the writer
// puts records 5 and 6 into the slots of 1 and 2.
struct LappingHooks {
    IoOutputs &out;
    SAsyncContext *ctx;
    std::vector<int32_t> counted;

    void closeSpan(const STimespec64 &) {}
    void writeTotal(const STimespec64 &) {}
    void afterSpan() {}
    void atEnd() {}
    int32_t countedBodyLength(const PevAsyncQueueItem &) const { return 0; }
    void count(const PevAsyncQueueItem &item, int32_t, const STimespec64 &) { counted.push_back(item.msgHead.msgId); }
    bool isWritten(const PevAsyncQueueItem &) const { return true; }
    bool append(const PevAsyncQueueItem &item, const char *pBody, int32_t bodyLen, const STimespec64 &) {
        const int32_t half = bodyLen / 2;
        memcpy(out.pBuf + out.bufLen, pBody, static_cast<size_t>(half));
        if (item.msgHead.msgId == 2) {
            for (int32_t n = 5; n <= 6; ++n) {
                putRecord(ctx, n);
            }
        }
        memcpy(out.pBuf + out.bufLen + half, pBody + half, static_cast<size_t>(bodyLen - half));
        out.bufLen += bodyLen;
        return true;
    }
    void dropAppended(int32_t bufLen) { out.bufLen = bufLen; }
};

TEST(AsyncIoLoop, RecordReusedWhileWrittenIsTakenBack) {
    SAsyncContext *ctx = SEndpoint_CreateContext(0, 0, kSlots, PEV_ASYNC_API_QUEUE_ITEM_SIZE, 0);
    ASSERT_NE(ctx, nullptr);
    for (int32_t n = 1; n <= 4; ++n) {
        putRecord(ctx, n);
    }
    const int fd = memfd_create("async_io_loop_test", 0);
    ASSERT_GE(fd, 0);
    {
        IoOutputs out(kTexts, ctx);
        out.dataFd = fd;
        ASSERT_TRUE(out.allocate(pev::asyncio::kIoBufSize + 16384));
        LappingHooks hooks{out, ctx, {}};
        EXPECT_EQ((pev::asyncio::runAsyncIoLoop<PevAsyncQueueItem, PEV_ASYNC_API_QUEUE_ITEM_SIZE,
                          PEV_ASYNC_API_QUEUE_ITEM_HEAD_SIZE>(ctx, out, hooks)), 0);
        // Record 2 went with its slot; 3 and 4 were not reused, 5 and 6 follow.
        EXPECT_EQ(hooks.counted, (std::vector<int32_t>{1, 3, 4, 5, 6}));
    }
    std::string data(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
    ASSERT_EQ(pread(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    close(fd);
    std::string expected;
    for (const int32_t n : {1, 3, 4, 5, 6}) {
        expected.append(kBodyLen, static_cast<char>('a' + n));
    }
    EXPECT_EQ(data, expected);
    SEndpoint_ReleaseContext(ctx);
}

}  // namespace
