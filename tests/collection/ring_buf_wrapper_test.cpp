// The wrapper's single-writer put over handled records, and the weak buffer pool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "collection/ring_buf/ring_buf_wrapper.h"
#include "collection/ring_buf/weak_buf_pool.h"
#include "ring_buf_fixture.hpp"

namespace {

// A nonzero result tells a blocked put to give up. Without it, a put over an unhandled record
// would have no one to free the slot in these single-threaded tests.
int32_t alwaysAbort(SRingBuf *, const void *) {
    return 1;
}

// Passes a null copier with the text's own bytes and length, plus the checker that respects
// unhandled records. Tests that want to overwrite regardless call the wrapper directly with null
// checkers instead.
int64_t putRecord(SRingBuf *q, const std::string &text, void **pOutData = nullptr) {
    return SRingBufWrapper_PutOverwrite(q, nullptr, text.data(), static_cast<int32_t>(text.size()), pOutData,
            SRingBufWrapper_DeletableOverwriteChecker, alwaysAbort);
}

class WrapperTest : public ::testing::Test {
protected:
    // Two slots make sequence 3 land on the slot of sequence 1. Records hold at most 16 bytes,
    // which is why the refusal cases use 17.
    SRingBufCfg cfg_ = makeCfg(2, 16, true, true);
    // Declaration order matters: the block is built from cfg_, and q_ is taken from the block.
    // Each test checks initResult() before it uses q_.
    QueueBlock block_{cfg_};
    SRingBuf *q_ = block_.queue();
};

TEST_F(WrapperTest, UnhandledRecordBlocksTheWriterUntilMarked) {
    ASSERT_EQ(block_.initResult(), 0);
    void *pFirst = nullptr;
    EXPECT_EQ(putRecord(q_, "one", &pFirst), 1);
    EXPECT_EQ(putRecord(q_, "two"), 2);

    // Slot of 3 holds record 1, not handled: the abort checker gives up, nothing is claimed.
    EXPECT_EQ(putRecord(q_, "three"), -4);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(SRingBuf_GetTotalCount(q_), 2);
    // A cursor of -1 starts before the oldest record. Next returns the sequence found and moves
    // the cursor, so after 1 and 2 the -61 means nothing newer yet, and the same cursor later
    // picks up 3.
    int64_t cursor = -1;
    void *pData = nullptr;
    int32_t len = 0;
    EXPECT_EQ(SRingBufWrapper_Next(q_, &cursor, &pData, &len), 1);
    EXPECT_EQ(SRingBufWrapper_Next(q_, &cursor, &pData, &len), 2);
    EXPECT_EQ(SRingBufWrapper_Next(q_, &cursor, &pData, &len), -61);

    // The address handed out by the first put identifies record 1. Once it is marked, the same
    // text goes in as sequence 3, because the aborted attempt used up no number.
    SRingBufWrapper_SetRecordDeletable(q_, pFirst);
    EXPECT_EQ(putRecord(q_, "three"), 3);
    EXPECT_EQ(SRingBuf_GetTotalRemoved(q_), 1);
    EXPECT_EQ(SRingBufWrapper_Next(q_, &cursor, &pData, &len), 3);
    EXPECT_EQ(std::string(static_cast<char *>(pData), static_cast<size_t>(len)), "three");
}

TEST_F(WrapperTest, WithoutCheckerOverwritesAtOnce) {
    ASSERT_EQ(block_.initResult(), 0);
    for (int i = 1; i <= 5; ++i) {
        const std::string text = "r" + std::to_string(i);
        EXPECT_EQ(SRingBufWrapper_PutOverwrite(q_, nullptr, text.data(), 2, nullptr, nullptr, nullptr), i);
    }
    // Five puts into two slots leave records 4 and 5, so three were removed and a walk from -1
    // begins at 4.
    EXPECT_EQ(SRingBuf_GetTotalRemoved(q_), 3);
    int64_t cursor = -1;
    void *pData = nullptr;
    EXPECT_EQ(SRingBufWrapper_Next(q_, &cursor, &pData, nullptr), 4);
}

// Writes the source twice and then the sequence as one digit: "abc" at sequence 1 becomes
// "abcabc1", 7 bytes. The digit only works for sequences 0 to 9, and 2 * len + 1 must stay within
// the 16-byte slot.
int32_t copyTwice(SRingBuf *, void *pData, int64_t seq, const void *pSrc, int32_t len) {
    memcpy(pData, pSrc, static_cast<size_t>(len));
    memcpy(static_cast<char *>(pData) + len, pSrc, static_cast<size_t>(len));
    static_cast<char *>(pData)[2 * len] = static_cast<char>('0' + seq);
    return 2 * len + 1;
}

// Claims one byte more than a slot holds but writes nothing, so only the returned length is under
// test.
int32_t copyTooMuch(SRingBuf *, void *, int64_t, const void *, int32_t) {
    return 17;
}

int32_t copyNegative(SRingBuf *, void *, int64_t, const void *, int32_t) {
    return -1;
}

TEST_F(WrapperTest, CopierResultIsTheRecordLengthAndIsChecked) {
    ASSERT_EQ(block_.initResult(), 0);
    void *pData = nullptr;
    EXPECT_EQ(SRingBufWrapper_PutOverwrite(q_, copyTwice, "abc", 3, &pData, nullptr, nullptr), 1);
    int64_t cursor = -1;
    int32_t len = 0;
    EXPECT_EQ(SRingBufWrapper_Next(q_, &cursor, &pData, &len), 1);
    EXPECT_EQ(std::string(static_cast<char *>(pData), static_cast<size_t>(len)), "abcabc1");

    // Both copiers share one signature, so the list deduces to a function pointer type. After each
    // refusal the count stays 1 and the cursor, still at 1, finds no record.
    for (auto copier : {copyTooMuch, copyNegative}) {
        EXPECT_EQ(SRingBufWrapper_PutOverwrite(q_, copier, "abc", 3, nullptr, nullptr, nullptr), -22);
        EXPECT_EQ(SRingBuf_GetTotalCount(q_), 1);
        EXPECT_EQ(SRingBufWrapper_Next(q_, &cursor, &pData, &len), -61);
    }
    // The refused sequence goes to the next put.
    EXPECT_EQ(SRingBufWrapper_PutOverwrite(q_, copyTwice, "xy", 2, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(SRingBufWrapper_Next(q_, &cursor, &pData, &len), 2);
    EXPECT_EQ(std::string(static_cast<char *>(pData), static_cast<size_t>(len)), "xyxy2");
}

// What a walker sees of the queue while the copier fills slot `seq`.
struct MidWrite {
    int64_t count = -1;
    int64_t walked = 0;
};
// Global because the copier's signature has no parameter for caller state.
MidWrite gMidWrite;

// Looks before it copies. The cursor starts at the newest counted record, so Next could only
// succeed if the record now being written were already visible.
int32_t copyAndLook(SRingBuf *q, void *pData, int64_t, const void *pSrc, int32_t len) {
    gMidWrite.count = SRingBuf_GetTotalCount(q);
    int64_t cursor = gMidWrite.count;
    void *pWalked = nullptr;
    gMidWrite.walked = SRingBufWrapper_Next(q, &cursor, &pWalked, nullptr);
    memcpy(pData, pSrc, static_cast<size_t>(len));
    return len;
}

// The record is counted once it is written: a walker that finds the count raised finds the
// record, and one that looks during the copy sees nothing yet.
TEST_F(WrapperTest, RecordIsCountedOnlyOnceWritten) {
    ASSERT_EQ(block_.initResult(), 0);
    EXPECT_EQ(putRecord(q_, "one"), 1);
    // Sequence 2 fills an unused slot and 3 overwrites record 1, so both kinds of write are
    // observed.
    for (int64_t s : {2, 3}) {
        // Restores -1 and 0, which differ from the expected values, so a copier that never ran
        // would fail the checks.
        gMidWrite = {};
        EXPECT_EQ(SRingBufWrapper_PutOverwrite(q_, copyAndLook, "abc", 3, nullptr, nullptr, nullptr), s);
        EXPECT_EQ(gMidWrite.count, s - 1);
        EXPECT_EQ(gMidWrite.walked, -61);
        EXPECT_EQ(SRingBuf_GetTotalCount(q_), s);
    }
}

TEST_F(WrapperTest, OversizeLengthIsRefused) {
    ASSERT_EQ(block_.initResult(), 0);
    std::string big(17, 'x');
    EXPECT_EQ(putRecord(q_, big), -22);
    EXPECT_EQ(SRingBufWrapper_PutOverwrite(q_, nullptr, "x", -1, nullptr, nullptr, nullptr), -22);
    EXPECT_EQ(SRingBuf_GetTotalCount(q_), 0);
    EXPECT_EQ(SRingBufWrapper_Next(nullptr, nullptr, nullptr, nullptr), -22);
}

struct PoolCase {
    int32_t maxSize;
    int32_t keepCount;
    int32_t expectedKeep;
};
// A keep count of zero or less becomes half of maxSize, rounded down (10 gives 5, 1 gives 0). One
// above maxSize is capped to it (20 gives 10), and 3 stays 3.
const PoolCase kPoolCases[] = {{10, 0, 5}, {10, -3, 5}, {10, 20, 10}, {10, 3, 3}, {1, 0, 0}};

TEST(WeakBufPool, InitKeepCountsAndRelease) {
    for (const auto &c : kPoolCases) {
        SWeakBufPool pool{};
        ASSERT_EQ(SWeakBufPool_Init(&pool, c.maxSize, c.keepCount), 1);
        EXPECT_EQ(pool.keepCount, c.expectedKeep) << c.maxSize << "/" << c.keepCount;
        EXPECT_EQ(pool.topIndex, c.maxSize);
        SWeakBufPool_Release(&pool);
        EXPECT_EQ(pool.pItems, nullptr);
        EXPECT_EQ(pool.maxSize, c.maxSize);
    }
}

TEST(WeakBufPool, ReinitReleasesBuffersAndReleaseOfZeroedPoolIsHarmless) {
    SWeakBufPool pool{};
    SWeakBufPool_Release(&pool);
    ASSERT_EQ(SWeakBufPool_Init(&pool, 4, 2), 1);
    // Buffers kept by the pool and one handed out through a reference are all freed (the
    // sanitizer build reports a leak otherwise).
    pool.pItems[2].pBuf = static_cast<char *>(malloc(32));
    // A fresh pool of 4 has topIndex 4. Lowering it to 3 goes with the reference set in
    // ppItemRefs[3] below.
    pool.topIndex = 3;
    pool.pItems[0].pBuf = static_cast<char *>(malloc(32));
    pool.ppItemRefs[3] = &pool.pItems[0];
    ASSERT_EQ(SWeakBufPool_Init(&pool, 6, 0), 1);
    // The new maxSize of 6 with keepCount 0 gives 6 / 2 = 3.
    EXPECT_EQ(pool.keepCount, 3);
    SWeakBufPool_Release(&pool);
    EXPECT_EQ(SWeakBufPool_Init(&pool, 0, 0), 0);
}

}  // namespace
