// Several writers and readers through every put/poll configuration, and a producer and a
// consumer in two processes over shared memory. Each record carries its writer, a counter and
// a checksum over a payload of varying length, so loss, duplication, tearing and reordering
// all show.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collection/ring_buf/ring_buf.h"
#include "ring_buf_fixture.hpp"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr uint32_t kPerWriter = 3000;
#else
constexpr uint32_t kPerWriter = 20000;
#endif
// A waiting (non-blocking) queue spins while it is full or empty: with more threads than CPUs
// each hand-over waits for a spinning thread's time slice to end, some milliseconds. There the
// matrix sends fewer records, still hundreds of laps of the queue, each hand-over a preemption.
constexpr uint32_t kPerWriterOversubscribed = kPerWriter / 16 > 1000 ? kPerWriter / 16 : 1000;
constexpr uint32_t kStopWriter = 0xFFFF;
constexpr int32_t kMaxPayload = 40;

struct Record {
    uint32_t writer;
    uint32_t payloadLen;
    uint64_t counter;
    uint64_t checksum;
    unsigned char payload[kMaxPayload];
};
constexpr int32_t kRecordHead = offsetof(Record, payload);

uint64_t checksumOf(uint32_t writer, uint64_t counter, const unsigned char *p, uint32_t len) {
    uint64_t h = 1469598103934665603ULL ^ (static_cast<uint64_t>(writer) << 40) ^ counter;
    for (uint32_t i = 0; i < len; ++i) {
        h = (h ^ p[i]) * 1099511628211ULL;
    }
    return h;
}

int32_t makeRecord(Record *r, uint32_t writer, uint64_t counter) {
    r->writer = writer;
    r->counter = counter;
    r->payloadLen = static_cast<uint32_t>((counter * 7 + writer) % (kMaxPayload + 1));
    for (uint32_t i = 0; i < r->payloadLen; ++i) {
        r->payload[i] = static_cast<unsigned char>(counter + i * 31 + writer);
    }
    r->checksum = checksumOf(writer, counter, r->payload, r->payloadLen);
    return kRecordHead + static_cast<int32_t>(r->payloadLen);
}

// "" when the record is whole, else what is wrong with it.
std::string checkRecord(const Record &r, int32_t len) {
    if (len < kRecordHead || r.payloadLen > kMaxPayload || len != kRecordHead + static_cast<int32_t>(r.payloadLen)) {
        return "bad length " + std::to_string(len);
    }
    if (r.checksum != checksumOf(r.writer, r.counter, r.payload, r.payloadLen)) {
        return "torn record of writer " + std::to_string(r.writer) + " #" + std::to_string(r.counter);
    }
    return "";
}

// The CPUs this process may run on.
uint32_t runnableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? static_cast<uint32_t>(CPU_COUNT(&set)) : 1;
}

struct StressCase {
    const char *name;
    bool unsyncWrite;
    bool unsyncRead;
    bool overwrite;
    bool blocking;
};

std::vector<StressCase> allCases() {
    static const char *kNames[] = {
        "multi-writer multi-reader waiting", "one-writer multi-reader waiting",
        "multi-writer one-reader waiting", "one-writer one-reader waiting",
        "multi-writer multi-reader overwrite", "one-writer multi-reader overwrite",
        "multi-writer one-reader overwrite", "one-writer one-reader overwrite",
        "multi-writer multi-reader blocking", "one-writer multi-reader blocking",
        "multi-writer one-reader blocking", "one-writer one-reader blocking",
        "multi-writer multi-reader overwrite blocking", "one-writer multi-reader overwrite blocking",
        "multi-writer one-reader overwrite blocking", "one-writer one-reader overwrite blocking",
    };
    std::vector<StressCase> cases;
    for (int i = 0; i < 16; ++i) {
        cases.push_back({kNames[i], (i & 1) != 0, (i & 2) != 0, (i & 4) != 0, (i & 8) != 0});
    }
    return cases;
}

class RingBufStress : public ::testing::TestWithParam<StressCase> {};

TEST_P(RingBufStress, DeliveredOnceWholeAndInOrder) {
    const StressCase &c = GetParam();
    SRingBufCfg cfg = makeCfg(8, static_cast<int32_t>(sizeof(Record)), c.unsyncWrite, c.unsyncRead, c.overwrite,
            c.blocking);
    QueueBlock block(cfg);
    ASSERT_EQ(block.initResult(), 0);
    SRingBuf *q = block.queue();

    const uint32_t writers = c.unsyncWrite ? 1 : 3;
    const uint32_t readers = c.unsyncRead ? 1 : 3;
    const uint32_t perWriter = !c.blocking && runnableCpus() < writers + readers ? kPerWriterOversubscribed
            : kPerWriter;
    std::vector<std::vector<uint8_t>> seen(writers, std::vector<uint8_t>(perWriter, 0));
    std::mutex seenLock;
    std::vector<std::string> faults;
    std::atomic<uint32_t> readersDone{0};
    std::atomic<uint64_t> delivered{0};

    auto reader = [&] {
        std::vector<int64_t> last(writers, -1);
        Record r{};
        for (;;) {
            const int32_t len = q->fnPoll(q, &r, sizeof(r));
            std::string fault = len < 0 ? "poll failed " + std::to_string(len) : checkRecord(r, len);
            if (fault.empty() && r.writer == kStopWriter) {
                break;
            }
            if (fault.empty() && (r.writer >= writers || r.counter >= perWriter)) {
                fault = "unknown record";
            }
            if (fault.empty() && readers == 1 && !c.overwrite) {
                if (static_cast<int64_t>(r.counter) <= last[r.writer]) {
                    fault = "out of order";
                }
                last[r.writer] = static_cast<int64_t>(r.counter);
            }
            std::lock_guard<std::mutex> guard(seenLock);
            if (fault.empty() && seen[r.writer][r.counter]++ != 0) {
                fault = "delivered twice";
            }
            if (!fault.empty()) {
                faults.push_back(fault);
                break;
            }
            delivered.fetch_add(1, std::memory_order_relaxed);
        }
        readersDone.fetch_add(1);
    };
    auto writer = [&](uint32_t id) {
        Record r{};
        for (uint32_t i = 0; i < perWriter; ++i) {
            const int32_t len = makeRecord(&r, id, i);
            ASSERT_GT(q->fnPut(q, &r, len), 0);
        }
    };

    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < readers; ++i) {
        threads.emplace_back(reader);
    }
    std::vector<std::thread> writerThreads;
    for (uint32_t i = 0; i < writers; ++i) {
        writerThreads.emplace_back(writer, i);
    }
    for (auto &t : writerThreads) {
        t.join();
    }
    // An overwriting writer may run far ahead of a starved reader; let the readers drain what
    // the queue still holds before stop records replace it.
    for (int i = 0; c.overwrite && i < 10000 && !SRingBuf_IsEmpty(q) && readersDone.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One stop record per reader; an overwriting queue may drop some, so keep sending until
    // every reader has stopped.
    Record stop{};
    const int32_t stopLen = makeRecord(&stop, kStopWriter, 0);
    for (uint32_t sent = 0; readersDone.load() < readers; ++sent) {
        if (!c.overwrite && sent >= readers) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        q->fnPut(q, &stop, stopLen);
        if (c.overwrite) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    for (auto &t : threads) {
        t.join();
    }

    EXPECT_TRUE(faults.empty()) << faults.front();
    if (!c.overwrite) {
        EXPECT_EQ(delivered.load(), static_cast<uint64_t>(writers) * perWriter);
        EXPECT_TRUE(SRingBuf_IsEmpty(q));
    } else {
        EXPECT_GT(delivered.load(), 0U);
        EXPECT_LE(delivered.load(), static_cast<uint64_t>(writers) * perWriter);
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, RingBufStress, ::testing::ValuesIn(allCases()),
        [](const ::testing::TestParamInfo<StressCase> &info) {
            std::string name = info.param.name;
            for (char &ch : name) {
                if (!isalnum(static_cast<unsigned char>(ch))) {
                    ch = '_';
                }
            }
            return name;
        });

// A child process attaches to the queue in shared memory and produces; the parent consumes.
// The blocking variants wait on the process-shared conditions of the header.
TEST(RingBufSharedMemory, ProducerAndConsumerInTwoProcesses) {
    for (bool blocking : {false, true}) {
        SRingBufCfg cfg = makeCfg(16, static_cast<int32_t>(sizeof(Record)), true, true, false, blocking);
        QueueBlock block(cfg, true);
        ASSERT_EQ(block.initResult(), 0);

        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            SRingBuf child{};
            if (SRingBuf_Attach(&child, block.head(), block.data()) != 0) {
                _exit(2);
            }
            Record r{};
            for (uint32_t i = 0; i < kPerWriter; ++i) {
                if (child.fnPut(&child, &r, makeRecord(&r, 7, i)) != static_cast<int64_t>(i) + 1) {
                    _exit(3);
                }
            }
            SRingBuf_Detach(&child);
            _exit(0);
        }
        ASSERT_GT(pid, 0);

        SRingBuf *q = block.queue();
        Record r{};
        for (uint32_t i = 0; i < kPerWriter; ++i) {
            const int32_t len = blocking ? q->fnTryPollHead(q, &r, sizeof(r), 5000) : q->fnPoll(q, &r, sizeof(r));
            ASSERT_EQ(checkRecord(r, len), "") << i;
            ASSERT_EQ(r.writer, 7U);
            ASSERT_EQ(r.counter, i);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(SRingBuf_IsEmpty(q));
    }
}

}  // namespace
