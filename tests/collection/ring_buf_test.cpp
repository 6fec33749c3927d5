// Single-thread behaviour of the ring queue: sizes, lifecycle, every put and poll variant,
// timed and blocking waits, peeking and walking.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <thread>

#include "../concurrent/sync_fixture.hpp"
#include "collection/ring_buf/ring_buf.h"
#include "resident_memory.hpp"
#include "ring_buf_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds are cut, not rounded: 290.9 ms gives 290. The steady clock keeps wall-clock
// changes from moving the time bounds checked below.
int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The first two fields go in; the rest are what must come out. The slot count is rounded up to a
// power of two, the data size up to a multiple of 8, and each slot adds a 24-byte item head.
struct SizeCase {
    int32_t maxItem;
    int32_t maxDataSize;
    uint32_t slots;
    int32_t wholeItemSize;
    int64_t dataAreaSize;
};
// First row traced: 1000 items become 1024 slots, 8192 + 24 = 8216 bytes per slot, and 1024 * 8216
// = 8413184. In the others, 0 items still give one slot, a 1-byte record takes 8 + 24 = 32 bytes,
// and a data size of 0 leaves slots of 24 bytes that hold just the head.
const SizeCase kSizeCases[] = {
    {1000, 8192, 1024, 8216, 8413184},
    {0, 8, 1, 32, 32},
    {1, 8, 1, 32, 32},
    {5, 8, 8, 32, 256},
    {4, 1, 4, 32, 128},
    {3, 0, 4, 24, 96},
};

// Checks the size calculation and the header that initialisation fills against the same table,
// because callers allocate by the first and the queue addresses its slots by the second.
TEST(RingBufSizes, RoundedSlotsAndDataArea) {
    for (const auto &c : kSizeCases) {
        EXPECT_EQ(SRingBuf_CalcExpectDataAreaSize(static_cast<uint32_t>(c.maxItem), c.maxDataSize), c.dataAreaSize)
                << c.maxItem << "/" << c.maxDataSize;
        SRingBufCfg cfg = makeCfg(c.maxItem, c.maxDataSize);
        QueueBlock block(cfg);
        ASSERT_EQ(block.initResult(), 0) << c.maxItem;
        EXPECT_EQ(block.head()->maxItem, c.slots);
        // The mask picks a slot by sequence & mask, which covers every slot just once per lap
        // because the count is a power of two: 1024 slots give mask 1023.
        EXPECT_EQ(block.head()->itemIndexMask, c.slots - 1);
        EXPECT_EQ(block.head()->wholeItemSize, c.wholeItemSize);
        // The configuration kept in the header holds the rounded count, not the requested one, so
        // 1000 reads back as 1024.
        EXPECT_EQ(block.head()->cfg.maxItem, static_cast<int32_t>(c.slots));
        EXPECT_EQ(block.head()->dataAreaSize, c.dataAreaSize);
    }
}

// The expected size is an exact lower limit: 8413183 bytes fail with -22 (EINVAL) and one byte
// more succeeds.
TEST(RingBufInit, DataAreaOneByteShortIsRefused) {
    LogCapture capture;
    std::vector<char> area(8413184);
    SRingBuf queue{};
    EXPECT_EQ(SRingBuf_Initialize(&queue, 1000, 8192, area.data(), 8413183), -22);
    EXPECT_EQ(LogCapture::count("ERROR", "The data area size too small! maxItem[1000], alignedQueueSize[1024], "
            "maxDataSize[8192], alignedDataSize[8192], wholeItemSize[8216], expectDataAreaSize[8413184]"), 1);
    // The refusal must leave the handle uninitialised, since the same handle is initialised again
    // right after.
    EXPECT_FALSE(SRingBuf_IsInitialized(&queue));
    EXPECT_EQ(SRingBuf_Initialize(&queue, 1000, 8192, area.data(), 8413184), 0);
    EXPECT_EQ(SRingBuf_Release(&queue), 0);
}

// Covers a null configuration, negative sizes, a null handle and a null data area. None of these
// calls may leave the handle half set up, which the checks at the end rely on.
TEST(RingBufInit, BadArgumentsAreRefused) {
    std::vector<char> area(4096);
    SRingBufHead head{};
    SRingBuf queue{};
    SRingBufCfg negative = makeCfg(4, -8);
    SRingBufCfg negativeItems = makeCfg(-4, 8);
    EXPECT_EQ(SRingBuf_InitAndAttach2(&queue, &head, nullptr, area.data(), 4096), -22);
    EXPECT_EQ(SRingBuf_InitAndAttach2(&queue, &head, &negative, area.data(), 4096), -22);
    EXPECT_EQ(SRingBuf_InitAndAttach2(&queue, &head, &negativeItems, area.data(), 4096), -22);
    EXPECT_EQ(SRingBuf_InitAndAttach2(nullptr, &head, &negative, area.data(), 4096), -22);
    EXPECT_EQ(SRingBuf_Initialize(&queue, 4, 8, nullptr, 4096), -22);
    EXPECT_FALSE(SRingBuf_IsInitialized(&queue));
    // Release and clear need an initialised handle and report -22 without one.
    EXPECT_EQ(SRingBuf_Release(&queue), -22);
    EXPECT_EQ(SRingBuf_Clear(&queue), -22);
}

TEST(RingBufInit, DynamicInitChecksAndFallsBackToHeap) {
    SRingBuf queue{};
    SRingBufCfg cfg = makeCfg(4, 0);
    // A data size of 0 is refused here, although a queue over memory from the caller accepts it,
    // as the {3, 0} row of kSizeCases shows.
    EXPECT_EQ(SRingBuf_DynamicInit2(&queue, &cfg), -22);
    EXPECT_EQ(SRingBuf_DynamicInit2(&queue, nullptr), -22);
    cfg.maxDataSize = 16;
    cfg.isDynamicWithHugepageShm = 1;
    ASSERT_EQ(SRingBuf_DynamicInit2(&queue, &cfg), 0);
    EXPECT_EQ(queue.pCfg->isDynamic, 1);
    // Without reserved huge pages the flag reports the heap fall-back.
    const uint8_t gotHugePages = queue.pCfg->isDynamicWithHugepageShm;
    EXPECT_TRUE(gotHugePages == 0 || gotHugePages == 1);
    // Initialising a live handle returns -17 (EEXIST). The put and poll that follow show that the
    // refused call left the existing queue working.
    EXPECT_EQ(SRingBuf_DynamicInit2(&queue, &cfg), -17);
    EXPECT_EQ(putText(&queue, "abc"), 1);
    EXPECT_EQ(pollText(&queue), "abc");
    EXPECT_EQ(SRingBuf_Release(&queue), 0);
    EXPECT_FALSE(SRingBuf_IsInitialized(&queue));
}

TEST(RingBufInit, DynamicAreaIsNotWrittenUpFront) {
    if (pevtest::kCallocTouchesLargeBlocks) {
        GTEST_SKIP() << "the sanitizer's allocator writes what it hands out";
    }
    // 65,536 slots of 4,096 bytes: 257 MiB that stay unused until records pass through them.
    SRingBuf queue{};
    // 4072 + 24 bytes make each slot exactly 4096 bytes, so touching one slot costs about a page
    // and an initialisation that wrote to every slot would make the whole area resident.
    ASSERT_EQ(SRingBuf_DynamicInit(&queue, 65536, 4072), 0);
    // Measured before the first put, so what is resident comes from initialisation alone.
    EXPECT_LT(pevtest::residentBytes(queue.pDataArea, queue.pHead->dataAreaSize), pevtest::kMiB);
    for (int32_t i = 0; i < 100; ++i) {
        // Sequences start at 1 while i starts at 0, hence i + 1. Each record is polled before the
        // next put, so the queue holds one record at most.
        ASSERT_EQ(putText(&queue, std::to_string(i)), i + 1);
        ASSERT_EQ(pollText(&queue), std::to_string(i));
    }
    EXPECT_EQ(SRingBuf_Release(&queue), 0);
}

// Attaching needs an initialised header that does not belong to a dynamic queue. Attaching again
// with the same header and data area succeeds, while a different data area on an attached handle
// gives -17.
TEST(RingBufAttach, Rules) {
    QueueBlock block(makeCfg(4, 16));
    ASSERT_EQ(block.initResult(), 0);

    SRingBuf other{};
    SRingBufHead emptyHead{};
    std::vector<char> area(1024);
    EXPECT_EQ(SRingBuf_Attach(&other, &emptyHead, area.data()), -22);

    SRingBuf dynamicQueue{};
    ASSERT_EQ(SRingBuf_DynamicInit(&dynamicQueue, 4, 16), 0);
    EXPECT_EQ(SRingBuf_Attach(&other, dynamicQueue.pHead, dynamicQueue.pDataArea), -22);
    // No QueueBlock owns this queue, so the test has to release it itself.
    SRingBuf_Release(&dynamicQueue);

    EXPECT_EQ(SRingBuf_Attach(&other, block.head(), block.data()), 0);
    EXPECT_EQ(SRingBuf_Attach(&other, block.head(), block.data()), 0);
    EXPECT_EQ(SRingBuf_Attach(&other, block.head(), area.data()), -17);

    // Both handles see one queue.
    EXPECT_EQ(putText(block.queue(), "shared"), 1);
    EXPECT_EQ(pollText(&other), "shared");
    // Detaching resets this handle alone. The block's own handle stays initialised, and its
    // destructor still releases the queue.
    SRingBuf_Detach(&other);
    EXPECT_FALSE(SRingBuf_IsInitialized(&other));
    EXPECT_TRUE(SRingBuf_IsInitialized(block.queue()));
}

TEST(RingBufAttach, CorruptHeaderIsRefused) {
    QueueBlock block(makeCfg(4, 16));
    ASSERT_EQ(block.initResult(), 0);
    SRingBuf other{};
    // The right value is 16 + 24 = 40. A slot size of 1 MiB would place slots far outside the data
    // area, so attaching has to compare the header's sizes before using them.
    block.head()->wholeItemSize = 1 << 20;
    EXPECT_EQ(SRingBuf_Attach(&other, block.head(), block.data()), -22);
    // With just this field put back, attaching succeeds, which pins the refusal above on the slot
    // size.
    block.head()->wholeItemSize = 16 + SRINGBUF_ITEM_HEAD_SIZE;
    EXPECT_EQ(SRingBuf_Attach(&other, block.head(), block.data()), 0);
}

// Every put variant that never waits for a reader in a single thread.
struct PutCase {
    const char *name;
    bool unsyncWrite;
    bool unsyncRead;
    bool blocking;
};
// Each row gives the write and read sides the same setting; the stress matrix covers the mixed
// pairs. The tests that use these rows pass overwrite as false, so a put into a full queue would
// wait.
const PutCase kPutCases[] = {
    {"waiting concurrent", false, false, false},
    {"waiting", true, true, false},
    {"blocking concurrent", false, false, true},
    {"blocking", true, true, true},
};

// One thread does everything, so it must stop at four records: a fifth put with no reader would
// never return.
TEST(RingBufPut, SequencesLengthAndFull) {
    for (const auto &c : kPutCases) {
        QueueBlock block(makeCfg(4, 16, c.unsyncWrite, c.unsyncRead, false, c.blocking));
        ASSERT_EQ(block.initResult(), 0) << c.name;
        SRingBuf *q = block.queue();
        EXPECT_TRUE(SRingBuf_IsEmpty(q)) << c.name;
        for (int64_t i = 1; i <= 4; ++i) {
            EXPECT_FALSE(SRingBuf_IsFull(q)) << c.name;
            EXPECT_EQ(putText(q, "r" + std::to_string(i)), i) << c.name;
            EXPECT_EQ(SRingBuf_GetLength(q), i) << c.name;
        }
        EXPECT_TRUE(SRingBuf_IsFull(q)) << c.name;
        EXPECT_EQ(pollText(q), "r1") << c.name;
        EXPECT_EQ(pollText(q), "r2") << c.name;
        // Sequence 5 goes to slot 5 & 3 = 1, which the poll of r1 has freed. The polls after it
        // cross the end of the slot array and must still come out in order.
        EXPECT_EQ(putText(q, "r5"), 5) << c.name;
        EXPECT_EQ(pollText(q), "r3") << c.name;
        EXPECT_EQ(pollText(q), "r4") << c.name;
        EXPECT_EQ(pollText(q), "r5") << c.name;
        EXPECT_TRUE(SRingBuf_IsEmpty(q)) << c.name;
        // Both counters run on over the queue's life and are not reduced by a poll; the length is
        // their difference, here 5 - 5 = 0.
        EXPECT_EQ(SRingBuf_GetTotalCount(q), 5) << c.name;
        EXPECT_EQ(SRingBuf_GetTotalRemoved(q), 5) << c.name;
    }
}

TEST(RingBufPut, BadLengthIsRefusedWithoutClaiming) {
    LogCapture capture;
    QueueBlock block(makeCfg(4, 13));
    ASSERT_EQ(block.initResult(), 0);
    SRingBuf *q = block.queue();
    std::vector<char> big(64, 'x');
    // The requested 13 bytes are rounded up to 16, so 17 is the first length that is refused.
    EXPECT_EQ(q->fnPut(q, big.data(), 17), -22);
    EXPECT_EQ(q->fnPut(q, big.data(), -1), -22);
    EXPECT_EQ(q->fnPut(q, nullptr, 4), -22);
    // A refused put also sets errno. It has to be read here, before another call can change it.
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(LogCapture::count("ERROR", "maxDataSize[16]"), 3);
    // The length is checked before a sequence is claimed. A claim without a record would leave a
    // hole that readers wait on, and the next put would not return 1.
    EXPECT_EQ(SRingBuf_GetTotalCount(q), 0);
    // The rounded capacity is the limit, and an empty record is a record.
    EXPECT_EQ(q->fnPut(q, big.data(), 16), 1);
    // A null source is accepted with length 0, whereas the null source with length 4 above was
    // refused.
    EXPECT_EQ(q->fnPut(q, nullptr, 0), 2);
}

// A poll consumes the whole record whatever the destination can hold. The return value is the
// number of bytes copied, not the stored length.
TEST(RingBufPoll, ShortDestinationCutsAndNullConsumes) {
    QueueBlock block(makeCfg(4, 16));
    ASSERT_EQ(block.initResult(), 0);
    SRingBuf *q = block.queue();
    putText(q, "abcdefgh");
    putText(q, "second");
    EXPECT_EQ(pollText(q, 3), "abc");
    // Had the cut poll left "defgh" behind, this call would take that and the queue would not be
    // empty afterwards.
    EXPECT_EQ(q->fnPoll(q, nullptr, 100), 0);
    EXPECT_TRUE(SRingBuf_IsEmpty(q));
}

// Small records are copied in and out by size class: every length up to past the largest class
// arrives whole, from a source and into a destination of exactly its size (the sanitizer build
// reports any byte read or written outside them), also when the destination cuts the record.
TEST(RingBufPoll, EveryRecordLengthArrivesWhole) {
    for (const auto &c : kPutCases) {
        for (int32_t len = 0; len <= 140; ++len) {
            // One slot per queue makes every put reuse the same memory, so each put needs its poll
            // before the next. A new queue per length sets the capacity to that length rounded up
            // to 8.
            QueueBlock block(makeCfg(1, len, c.unsyncWrite, c.unsyncRead, false, c.blocking));
            ASSERT_EQ(block.initResult(), 0) << c.name << " " << len;
            SRingBuf *q = block.queue();
            std::vector<char> in(static_cast<size_t>(len));
            for (int32_t i = 0; i < len; ++i) {
                // Neighbouring bytes differ by 7 and the start depends on the length, so a copy
                // that is shifted or misses its tail shows up in the comparison.
                in[static_cast<size_t>(i)] = static_cast<char>(i * 7 + len);
            }
            // Cut 0 polls into a destination of the exact size; cut 1 makes it one byte too small,
            // so the copy length comes from the destination instead of the record.
            for (int32_t cut : {0, 1}) {
                const int32_t dstSize = len - cut;
                // Length 0 with cut 1 would give a size of -1.
                if (dstSize < 0) {
                    continue;
                }
                ASSERT_GT(q->fnPut(q, in.data(), len), 0) << c.name << " " << len;
                std::vector<char> out(static_cast<size_t>(dstSize));
                EXPECT_EQ(q->fnPoll(q, out.data(), dstSize), dstSize) << c.name << " " << len;
                EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin())) << c.name << " " << len << "/" << dstSize;
            }
        }
    }
}

TEST(RingBufPoll, CorruptLengthInSlotIsClamped) {
    QueueBlock block(makeCfg(2, 8));
    ASSERT_EQ(block.initResult(), 0);
    SRingBuf *q = block.queue();
    putText(q, "12345678");
    putText(q, "x");
    // Sequence s lives in slot s & 1; slots are 8 + 24 bytes.
    reinterpret_cast<SRingBufItem *>(block.data() + 32)->dataLen = 1 << 30;
    // Offset 32 is slot 1 with sequence 1, and offset 0 is slot 0 with sequence 2 (2 & 1 = 0). The
    // first poll therefore meets the huge length and the second the negative one.
    reinterpret_cast<SRingBufItem *>(block.data())->dataLen = -5;
    char buf[64];
    // The length is limited to the slot's 8 bytes, not to the 64 of the destination, which would
    // read on into memory beyond the record. A negative length counts as 0.
    EXPECT_EQ(q->fnPoll(q, buf, sizeof(buf)), 8);
    EXPECT_EQ(q->fnPoll(q, buf, sizeof(buf)), 0);
}

TEST(RingBufOverwrite, FourSlotsSixPutsKeepTheLastFour) {
    for (bool unsyncWrite : {true, false}) {
        QueueBlock block(makeCfg(4, 16, unsyncWrite, true, true, false));
        ASSERT_EQ(block.initResult(), 0);
        SRingBuf *q = block.queue();
        for (int i = 1; i <= 6; ++i) {
            EXPECT_EQ(putText(q, "r" + std::to_string(i)), i);
        }
        // Puts 5 and 6 find the queue full and drop r1 and r2. Drops count as removals, so the
        // length is 6 - 2 = 4 and reading starts at r3.
        EXPECT_EQ(SRingBuf_GetTotalRemoved(q), 2);
        EXPECT_EQ(SRingBuf_GetLength(q), 4);
        for (int i = 3; i <= 6; ++i) {
            EXPECT_EQ(pollText(q), "r" + std::to_string(i)) << unsyncWrite;
        }
        EXPECT_TRUE(SRingBuf_IsEmpty(q));
    }
}

// A reader that claimed a record the writer dropped takes the later lap's record in the slot;
// it must mark that record, not its claim, as consumed, or a later claim takes it again.
TEST(RingBufOverwrite, RecordTakenFromALaterLapIsNotDeliveredTwice) {
    // The read side is concurrent here, unlike in the test above, so that a reader's claim and its
    // copy are separate steps a writer can come between.
    QueueBlock block(makeCfg(4, 16, true, false, true, false));
    ASSERT_EQ(block.initResult(), 0);
    SRingBuf *q = block.queue();
    for (int i = 1; i <= 5; ++i) {
        putText(q, "r" + std::to_string(i));    // r5 drops r1 from slot 1
    }
    auto *pSlot = reinterpret_cast<SRingBufItem *>(block.data() + block.head()->wholeItemSize);
    // Sequence 5 lies in slot 5 & 3 = 1, one slot size into the data area. The assertion guards
    // the setup, since the rest makes sense only if r5 has replaced r1.
    ASSERT_EQ(pSlot->seq, 5);
    // As if a reader had claimed 1 before the drop: it finds r5 in slot 1 and takes it.
    __atomic_store_n(&block.head()->totalRemoved, 0, __ATOMIC_SEQ_CST);
    EXPECT_EQ(pollText(q), "r5");
    EXPECT_EQ(pSlot->consumedSeq, 5);
    for (const char *expected : {"r2", "r3", "r4"}) {
        EXPECT_EQ(pollText(q), expected);
    }
    // The claim of 5 lands on slot 1 again: it must wait for the next lap, not take r5 twice.
    for (int i = 6; i <= 9; ++i) {
        EXPECT_EQ(putText(q, "r" + std::to_string(i)), i);
    }
    // The first poll claims 5 and gets r9, because 9 & 3 = 1 puts it in slot 1 as well. Claims 6
    // to 8 then find their own records, so each of the four is delivered once, though not in put
    // order.
    for (const char *expected : {"r9", "r6", "r7", "r8"}) {
        EXPECT_EQ(pollText(q), expected);
    }
}

TEST(RingBufTryPollHead, TimeOuts) {
    QueueBlock block(makeCfg(4, 16, true, true));
    ASSERT_EQ(block.initResult(), 0);
    SRingBuf *q = block.queue();
    char buf[16];

    auto start = Clock::now();
    // A time-out of 0 tries once and returns -110 (ETIMEDOUT) without waiting.
    EXPECT_EQ(q->fnTryPollHead(q, buf, sizeof(buf), 0), -110);
    EXPECT_LT(msSince(start), 100);

    start = Clock::now();
    EXPECT_EQ(q->fnTryPollHead(q, buf, sizeof(buf), 300), -110);
    // The lower bound lies 10 ms under the requested 300 to allow for clock granularity and the
    // cut to whole milliseconds; the upper one leaves room for a loaded machine.
    EXPECT_GE(msSince(start), 290);
    EXPECT_LT(msSince(start), 800);

    putText(q, "ready");
    EXPECT_EQ(q->fnTryPollHead(q, buf, sizeof(buf), 0), 5);
    // One removal after three calls: the two that timed out must not have claimed a sequence, or
    // "ready" would have been skipped.
    EXPECT_EQ(SRingBuf_GetTotalRemoved(q), 1);
}

TEST(RingBufTryPollHead, RecordPutMeanwhileIsReturnedEarly) {
    QueueBlock block(makeCfg(4, 16, true, true));
    ASSERT_EQ(block.initResult(), 0);
    SRingBuf *q = block.queue();
    std::thread writer([q] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        putText(q, "late");
    });
    char buf[16] = {};
    const auto start = Clock::now();
    // The record comes after about 50 ms. Returning within 1000 of the allowed 2000 ms shows that
    // the wait ends on the record and not on the time-out.
    EXPECT_EQ(q->fnTryPollHead(q, buf, sizeof(buf), 2000), 4);
    EXPECT_LT(msSince(start), 1000);
    EXPECT_EQ(std::string(buf, 4), "late");
    writer.join();
}

TEST(RingBufPeek, OldestWithoutConsuming) {
    QueueBlock block(makeCfg(4, 16));
    ASSERT_EQ(block.initResult(), 0);
    SRingBuf *q = block.queue();
    char buf[16];
    // Peeking never waits: an empty queue gives -61 (ENODATA).
    EXPECT_EQ(q->fnPeekHead(q, buf, sizeof(buf)), -61);
    putText(q, "first");
    putText(q, "second");
    EXPECT_EQ(q->fnPeekHead(q, buf, sizeof(buf)), 5);
    EXPECT_EQ(std::string(buf, 5), "first");
    EXPECT_EQ(SRingBuf_GetTotalRemoved(q), 0);
    EXPECT_EQ(pollText(q), "first");
    // With r1 of this queue polled, "second" is now the oldest. A short peek cuts like a poll but
    // leaves the record in place.
    EXPECT_EQ(q->fnPeekHead(q, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "sec");
}

TEST(RingBufNext, WalksUnreadRecordsWithoutConsuming) {
    QueueBlock block(makeCfg(8, 16));
    ASSERT_EQ(block.initResult(), 0);
    SRingBuf *q = block.queue();
    for (int i = 1; i <= 7; ++i) {
        putText(q, "r" + std::to_string(i));
    }
    for (int i = 1; i <= 4; ++i) {
        pollText(q);
    }
    int64_t cursor = -1;
    void *pData = nullptr;
    int32_t len = 0;
    for (int64_t expected = 5; expected <= 7; ++expected) {
        // A cursor of -1 starts at the oldest unread record, here 5 after four polls. Each call
        // returns the sequence found and moves the cursor to it, so the next call goes on from
        // there.
        EXPECT_EQ(q->fnNext(q, &cursor, &pData, &len), expected);
        EXPECT_EQ(std::string(static_cast<char *>(pData), static_cast<size_t>(len)), "r" + std::to_string(expected));
    }
    // Reaching the end leaves the cursor at 7, so the same cursor can pick up record 8 once it is
    // put.
    EXPECT_EQ(q->fnNext(q, &cursor, &pData, &len), -61);
    EXPECT_EQ(cursor, 7);
    EXPECT_EQ(SRingBuf_GetTotalRemoved(q), 4);
}

TEST(RingBufNext, SkipsRecordsConsumedBehindTheCursor) {
    QueueBlock block(makeCfg(8, 16));
    ASSERT_EQ(block.initResult(), 0);
    SRingBuf *q = block.queue();
    for (int i = 1; i <= 3; ++i) {
        putText(q, "r" + std::to_string(i));
    }
    int64_t cursor = 0;
    void *pData = nullptr;
    pollText(q);
    pollText(q);
    // Cursor 0 would continue with sequence 1, but 1 and 2 are consumed, so the walk jumps to 3.
    // The length pointer may be null.
    EXPECT_EQ(q->fnNext(q, &cursor, &pData, nullptr), 3);
}

// Blocking puts sleep while the queue is full and go on when a reader frees a slot; blocking
// polls sleep while it is empty.
TEST(RingBufBlocking, PutWaitsForReaderAndPollWaitsForWriter) {
    for (bool unsync : {true, false}) {
        SRingBufCfg cfg = makeCfg(2, 16, unsync, unsync, false, true);
        cfg.blockingWaitNsec = 5000000;     // 5 ms slices
        QueueBlock block(cfg);
        ASSERT_EQ(block.initResult(), 0);
        SRingBuf *q = block.queue();
        putText(q, "a");
        putText(q, "b");
        std::atomic<bool> putDone{false};
        std::thread writer([&] {
            EXPECT_EQ(putText(q, "c"), 3);
            putDone = true;
        });
        // The 60 ms span about twelve wait slices of 5 ms, so the put must go back to waiting
        // after a slice ends instead of giving up.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_FALSE(putDone.load());
        EXPECT_EQ(pollText(q), "a");
        writer.join();
        EXPECT_EQ(pollText(q), "b");
        EXPECT_EQ(pollText(q), "c");

        std::string got;
        std::thread reader([&] { got = pollText(q); });
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // A poll that gave up would have left an error text such as "<-110>" here, so an empty
        // string means it is still waiting.
        EXPECT_TRUE(got.empty());
        putText(q, "d");
        reader.join();
        EXPECT_EQ(got, "d");
    }
}

// Stop callback for the blocking walk: a non-zero result ends the wait, which then returns -4
// (EINTR).
int32_t stopWhenSet(SRingBuf *, void *pParams) {
    return static_cast<std::atomic<bool> *>(pParams)->load() ? 1 : 0;
}

TEST(RingBufBlockingNext, TimesOutTerminatesAndWakesOnPut) {
    QueueBlock block(makeCfg(4, 16, true, true));
    ASSERT_EQ(block.initResult(), 0);
    SRingBuf *q = block.queue();
    int64_t cursor = -1;
    void *pData = nullptr;
    int32_t len = 0;
    std::atomic<bool> stop{false};

    auto start = Clock::now();
    EXPECT_EQ(__SRingBuf_BlockingNext(q, &cursor, &pData, &len, 200, stopWhenSet, &stop), -110);
    EXPECT_GE(msSince(start), 190);

    // A put wakes the sleeper through putCond long before the 100-ms slice ends: a sleeper left
    // to its slice would return some 90 ms after the put. The quickest of a few tries, so that a
    // loaded runner's late wake-up now and then does not count.
    int64_t quickestWakeMs = INT64_MAX;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A new queue and cursor per attempt make each wait start on an empty queue and end with
        // sequence 1.
        QueueBlock fresh(makeCfg(4, 16, true, true));
        ASSERT_EQ(fresh.initResult(), 0);
        SRingBuf *pFresh = fresh.queue();
        int64_t freshCursor = -1;
        std::atomic<Clock::time_point> putAt{};
        std::thread writer([pFresh, &putAt] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Taken just before the put, so the measured time includes the put itself. It is read
            // only after the join, when the value is certain to be stored.
            putAt = Clock::now();
            putText(pFresh, "wake");
        });
        EXPECT_EQ(__SRingBuf_BlockingNext(pFresh, &freshCursor, &pData, &len, 5000, stopWhenSet, &stop), 1);
        const auto returnedAt = Clock::now();
        writer.join();
        quickestWakeMs = std::min<int64_t>(quickestWakeMs,
                std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - putAt.load()).count());
        EXPECT_EQ(std::string(static_cast<char *>(pData), static_cast<size_t>(len)), "wake");
    }
    EXPECT_LT(quickestWakeMs, 50);

    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stop = true;
    });
    start = Clock::now();
    // The queue is still empty, so the flag set after 30 ms is what ends this wait, long before
    // its 5000 ms are over.
    EXPECT_EQ(__SRingBuf_BlockingNext(q, &cursor, &pData, &len, 5000, stopWhenSet, &stop), -4);
    EXPECT_LT(msSince(start), 1000);
    stopper.join();
    EXPECT_EQ(__SRingBuf_BlockingNext(nullptr, &cursor, &pData, &len, 0, nullptr, nullptr), -22);
}

// A segment another process corrupted: every read that used to spin on it returns within its
// time-out, and the length helpers do not overflow. An alarm ends the test process instead of
// letting a regression hang the suite.
struct CorruptRingCase {
    const char *name;
    std::function<void(SRingBufHead *, SRingBuf *)> corrupt;
};

TEST(RingBufCorruptSegment, ReadsReturnWithinTheirTimeOut) {
    const CorruptRingCase kCases[] = {
        {"negative totalRemoved", [](SRingBufHead *h, SRingBuf *) { h->totalRemoved = -5; }},
        {"slot holds a later lap", [](SRingBufHead *, SRingBuf *q) { _SRingBuf_GetItem(q, 1)->seq = 9; }},
        {"every slot holds a far lap", [](SRingBufHead *h, SRingBuf *q) {
             h->totalRemoved = INT64_MAX / 2;
             // The largest sequence stored is INT64_MAX - 4 + 3 = INT64_MAX - 1, so the setup
             // itself does not overflow, while the reads have to cope with values close to the
             // limit.
             for (int64_t s = 0; s < 4; ++s) {
                 _SRingBuf_GetItem(q, s)->seq = INT64_MAX - 4 + s;
             }
         }},
        {"counters at the extremes", [](SRingBufHead *h, SRingBuf *) {
             // The difference is a plausible length of 1, yet the next unread sequence would be
             // INT64_MAX, and stepping past it would overflow.
             h->totalCount = INT64_MAX;
             h->totalRemoved = INT64_MAX - 1;
         }},
    };
    // SIGALRM ends the process by default. The 20 seconds cover all cases together, and alarm(0)
    // cancels them once the loop is through.
    alarm(20);
    for (const auto &c : kCases) {
        QueueBlock block(makeCfg(4, 16, true, true));
        ASSERT_EQ(block.initResult(), 0);
        SRingBuf *q = block.queue();
        putText(q, "a");
        putText(q, "b");
        c.corrupt(block.head(), q);

        char buf[16];
        const int32_t peeked = q->fnPeekHead(q, buf, sizeof(buf));
        // Which outcome a damaged queue gives is left open; the point is that the call returns
        // with an error code it is known to use or with a length.
        EXPECT_TRUE(peeked == -22 || peeked == -61 || peeked >= 0) << c.name << " " << peeked;
        int64_t cursor = -1;
        void *pData = nullptr;
        int32_t len = 0;
        const int64_t walked = q->fnNext(q, &cursor, &pData, &len);
        EXPECT_TRUE(walked == -22 || walked == -61 || walked > 0) << c.name << " " << walked;
        for (int32_t timeoutMs : {0, 100}) {
            // The walk or the previous round may have moved the cursor, so each wait starts again
            // from the oldest record.
            cursor = -1;
            const auto start = Clock::now();
            const int64_t r = __SRingBuf_BlockingNext(q, &cursor, &pData, &len, timeoutMs, nullptr, nullptr);
            EXPECT_TRUE(r == -22 || r == -110 || r > 0) << c.name << " " << r;
            EXPECT_LT(msSince(start), timeoutMs + 500) << c.name;
        }
        const int32_t length = SRingBuf_GetLength(q);
        EXPECT_GE(length, 0) << c.name;
        EXPECT_LE(SRingBuf_IsFull(q), 1) << c.name;
    }
    alarm(0);

    // The plainly impossible states are reported as such, not as an empty queue.
    QueueBlock block(makeCfg(4, 16, true, true));
    ASSERT_EQ(block.initResult(), 0);
    SRingBuf *q = block.queue();
    putText(q, "a");
    // Sequence 9 does belong in slot 1 (9 & 3 = 1), but just one record was ever put, so it cannot
    // be there. Reporting -61 would pass the damage off as an empty queue.
    _SRingBuf_GetItem(q, 1)->seq = 9;
    char buf[16];
    EXPECT_EQ(q->fnPeekHead(q, buf, sizeof(buf)), -22);
    int64_t cursor = -1;
    void *pData = nullptr;
    EXPECT_EQ(q->fnNext(q, &cursor, &pData, nullptr), -22);
    block.head()->totalRemoved = -3;
    cursor = -1;
    // Even with a time-out of 0 the negative counter must come back as -22, not as the -110 of an
    // ordinary empty queue.
    EXPECT_EQ(__SRingBuf_BlockingNext(q, &cursor, &pData, nullptr, 0, nullptr, nullptr), -22);
}

TEST(RingBufCorruptSegment, LengthOfExtremeCounters) {
    QueueBlock block(makeCfg(4, 16));
    ASSERT_EQ(block.initResult(), 0);
    SRingBuf *q = block.queue();
    // In the first two rows the difference does not fit in 64 bits: it must stop at INT32_MAX and
    // 0 instead of wrapping round. The last two sit on either side of the limit for four slots: 3
    // is not full, 4 is.
    struct { int64_t count; int64_t removed; int32_t length; int32_t full; } cases[] = {
        {INT64_MAX, INT64_MIN, INT32_MAX, 1},
        {INT64_MIN, INT64_MAX, 0, 0},
        {INT64_MAX, INT64_MAX - 3, 3, 0},
        {INT64_MAX, INT64_MAX - 4, 4, 1},
    };
    for (const auto &c : cases) {
        block.head()->totalCount = c.count;
        block.head()->totalRemoved = c.removed;
        EXPECT_EQ(SRingBuf_GetLength(q), c.length) << c.count << " " << c.removed;
        EXPECT_EQ(SRingBuf_IsFull(q), c.full) << c.count << " " << c.removed;
    }
    // Puts the counters back to those of an empty queue before the block's destructor releases it.
    block.head()->totalCount = 0;
    block.head()->totalRemoved = 0;
}

}  // namespace
