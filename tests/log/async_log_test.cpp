#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log/nuv_async_log_appender.h"
#include "log/nuv_async_log_appender_internal.hpp"
#include "log/nuv_async_log_writer.h"
#include "log/nuv_log_async_queue.h"
#include "log/nuv_log_impl_file.h"
#include "log/nuv_log_instance_build.h"
#include "support/process_helpers.hpp"

namespace {

// Segments this process created and has not removed yet, attached or not.
int countOwnSegments() {
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);
    int count = 0;
    while (std::getline(in, line)) {
        long long key, shmid, perms, size, cpid;
        if (sscanf(line.c_str(), "%lld %lld %llo %lld %lld", &key, &shmid, &perms, &size, &cpid) == 5
                && cpid == getpid()) {
            ++count;
        }
    }
    return count;
}

std::vector<std::string> readLines(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

template <typename Pred>
bool waitFor(Pred pred, int ms) {
    for (int i = 0; i < ms / 10; ++i) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// Line n of producer child: lengths vary from line to line.
std::string lineOf(int child, int n) {
    char head[32];
    snprintf(head, sizeof(head), "c%d n%05d ", child, n);
    return head + std::string(static_cast<size_t>(n % 300), static_cast<char>('a' + n % 26)) + "\n";
}

class AsyncLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = pev_test::tempTemplate("pev_async_log_XXXXXX");
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        logFile_ = dir_ + "/async.log";
        // A key of our own per test process: tests never meet each other's segments.
        key_ = static_cast<int32_t>(0x5E000000u | ((static_cast<uint32_t>(getpid()) & 0xFFFFu) << 4));
        flag_ = 0;
        SAsyncLogWriter_SetInternalAborted(0);
        SAsyncLogWriter_SetNormalTerminatedFlagRef(&flag_);
        SAsyncLogWriter_SetExceptionAbortedFlagRef(nullptr);
    }

    void TearDown() override {
        const int shmId = shmget(key_, 0, 0);
        if (shmId >= 0) {
            shmctl(shmId, IPC_RMID, nullptr);
        }
        EXPECT_EQ(countOwnSegments(), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    // An instance whose lines go to a diagnostics file; the asynchronous item is kept for the queues.
    void build(const std::string &logFile, int32_t queueSize, int32_t maxFileLength = 0) {
        SLogConfigItem items[2]{};
        strcpy(items[0].name, "async");
        strcpy(items[0].logMode, "ASYNC_FILE");
        strcpy(items[0].minLevel, "TRACE");
        strcpy(items[0].maxLevel, "FATAL");
        snprintf(items[0].logFile, sizeof(items[0].logFile), "%s", logFile.c_str());
        items[0].maxFileLength = maxFileLength;
        items[0].maxBackupCount = 5;
        items[0].asyncQueueSize = queueSize;
        items[0].asyncQueueShmId = key_;
        strcpy(items[1].name, "diag");
        strcpy(items[1].logMode, "FILE");
        strcpy(items[1].minLevel, "TRACE");
        strcpy(items[1].maxLevel, "FATAL");
        snprintf(items[1].logFile, sizeof(items[1].logFile), "%s/diag.log", dir_.c_str());
        const char names[1][SLOGCFG_SECTION_NAME_SIZE] = {"diag"};
        ASSERT_EQ(SLog_BuildLogInstance(items, 2, names, 1, "async_test", nullptr), 1);
    }

    SLogAppender record(const std::string &logFile, SRingBuf *pQueue, int32_t maxFileLength = 0) {
        SLogAppender a{};
        a.pLogMode = SLog_GetLogMode("ASYNC_FILE");
        a.fnLogger = SLog_FileRollingLoggerImpl;
        a.isAsync = 1;
        a.kind = 1;
        a.maxFileLength = maxFileLength;
        a.maxBackupCount = 5;
        a.asyncQueueShmId = key_;
        a.pQueueAccessor = pQueue;
        snprintf(a.logFile, sizeof(a.logFile), "%s", logFile.c_str());
        return a;
    }

    static void put(SLogAppender &a, const std::string &line) {
        ASSERT_EQ(a.fnLogger(&a, a.logFile, nullptr, line.data(), static_cast<int32_t>(line.size())), 0);
    }

    // A producer attached to the queue of its record's key for its lifetime.
    struct Producer {
        explicit Producer(SLogAppender record) : appender(record) {
            appender.pQueueAccessor = &queue;
            isAttached = SLog_EnableAsyncLogAppender(&appender) == 1;
        }
        ~Producer() { detach(); }
        Producer(const Producer &) = delete;
        Producer &operator=(const Producer &) = delete;
        void put(const std::string &line) { AsyncLogTest::put(appender, line); }
        void detach() {
            if (appender.pAsyncShmAddr) {
                SLog_DisableAsyncLogAppender(&appender);
            }
        }

        SRingBuf queue{};
        SLogAppender appender;
        bool isAttached = false;
    };

    // Children, each attached on its own, that put lines lineOf(child, 0..lines-1), pausing 1 ms
    // after every pauseEvery lines when it is not 0. Fork them before any thread starts: a fork
    // beside a running thread may copy a lock (the sanitizer's allocator) that thread held.
    std::vector<pid_t> forkProducers(int children, int lines, int pauseEvery = 0) {
        std::vector<pid_t> pids;
        for (int c = 0; c < children; ++c) {
            const pid_t pid = fork();
            if (pid == 0) {
                SRingBuf queue{};
                SLogAppender a = record(logFile_, &queue);
                if (SLog_EnableAsyncLogAppender(&a) != 1) {
                    _exit(3);
                }
                for (int n = 0; n < lines; ++n) {
                    const std::string line = lineOf(c, n);
                    a.fnLogger(&a, a.logFile, nullptr, line.data(), static_cast<int32_t>(line.size()));
                    if (pauseEvery > 0 && n % pauseEvery == 0) {
                        usleep(1000);
                    }
                }
                SLog_DisableAsyncLogAppender(&a);
                _exit(0);
            }
            EXPECT_GT(pid, 0);
            pids.push_back(pid);
        }
        return pids;
    }

    static void expectCleanExits(const std::vector<pid_t> &pids) {
        for (pid_t pid : pids) {
            int status = 0;
            EXPECT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }

    // Every line of forkProducers is in the log file exactly once, and nothing else is.
    void expectEveryLineOnce(int children, int lines) {
        std::set<std::string> expected;
        for (int c = 0; c < children; ++c) {
            for (int n = 0; n < lines; ++n) {
                std::string line = lineOf(c, n);
                line.pop_back();
                expected.insert(line);
            }
        }
        const std::vector<std::string> written = readLines(logFile_);
        const std::set<std::string> unique(written.begin(), written.end());
        EXPECT_EQ(unique.size(), written.size()) << "a line was written twice";
        std::string missing, extra;
        for (const std::string &line : expected) {
            missing += unique.count(line) ? "" : line + "\n";
        }
        for (const std::string &line : unique) {
            extra += expected.count(line) ? "" : line + "\n";
        }
        EXPECT_EQ(missing, "");
        EXPECT_EQ(extra, "");
    }

    // This process's only appender is the asynchronous one, taking the INFO lines of logLines;
    // its queue is made and the appender switched to it. No writer runs yet.
    bool buildQueuedInstance(int32_t queueSize) {
        SLogConfigItem item{};
        strcpy(item.name, "async");
        strcpy(item.logMode, "ASYNC_FILE");
        strcpy(item.minLevel, "INFO");
        strcpy(item.maxLevel, "INFO");
        snprintf(item.logFile, sizeof(item.logFile), "%s", logFile_.c_str());
        item.asyncQueueSize = queueSize;
        item.asyncQueueShmId = key_;
        const char names[1][SLOGCFG_SECTION_NAME_SIZE] = {"async"};
        return SLog_BuildLogInstance(&item, 1, names, 1, "async_test", nullptr) == 1
                && SLog_CreateAsyncLogQueues() == 1 && SLog_EnableAsyncLogAppenders() == 1;
    }

    static void logLines(int t, int lines) {
        for (int i = 0; i < lines; ++i) {
            _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_INFO], "t[%d] i[%d]", t, i);
        }
    }

    static std::vector<std::thread> startLoggers(int threads, int lines) {
        std::vector<std::thread> started;
        for (int t = 0; t < threads; ++t) {
            started.emplace_back([t, lines] { logLines(t, lines); });
        }
        return started;
    }

    // The lines of logLines(t, ...) in the log file now.
    int countLines(int t) const {
        const std::string mark = " - t[" + std::to_string(t) + "] ";
        int count = 0;
        for (const std::string &line : readLines(logFile_)) {
            count += line.find(mark) != std::string::npos;
        }
        return count;
    }

    // A record of this test's own attached to the queue, to see how full it is.
    struct QueueWatcher : Producer {
        using Producer::Producer;
        // The queue holds queueSize lines and each of the threads one more that waits for room.
        bool waitFull(int32_t queueSize, int threads) {
            return isAttached && waitFor([&] {
                return __atomic_load_n(&queue.pHead->totalCount, __ATOMIC_ACQUIRE) >= queueSize + threads;
            }, 10000);
        }
    };

    // Stops the writers that SLog_StartAsyncLogWriterThreads started once they drained the queue,
    // and checks that the file holds every line of logLines once: 0, or a code of kDrainResults.
    int stopWritersAndCheck(int lines) {
        __atomic_store_n(&flag_, 1, __ATOMIC_RELEASE);
        if (!waitFor([&] {
                for (const std::string &line : readLines(logFile_)) {
                    if (line.find("Async log writer thread normal terminated!") != std::string::npos) {
                        return true;
                    }
                }
                return false;
            }, 20000)) {
            return 13;
        }
        std::set<std::string> seen;
        int written = 0;
        for (const std::string &line : readLines(logFile_)) {
            const size_t at = line.find(" - t[");
            if (at != std::string::npos) {
                ++written;
                seen.insert(line.substr(at + 3));
            }
        }
        SLog_ReleaseAsyncLogQueues();
        return written == lines && static_cast<int>(seen.size()) == written ? 0 : 14;
    }
    static constexpr const char *kDrainResults = "-1: crashed, -2: hung, 10: no queue, 11: the queue never filled or "
            "a switch failed, 12: lines not where the switch sends them, 13: the writer never ended or did not "
            "start, 14: lines lost or doubled";

    std::string dir_;
    std::string logFile_;
    int32_t key_ = 0;
    volatile int32_t flag_ = 0;
};

TEST_F(AsyncLogTest, SegmentSizeFollowsQueueSizeAndKeepsMode0664) {
    struct Case {
        int32_t queueSize;
        uint32_t maxItem;
        int64_t shmSize;
    };
    for (const Case &c : {Case{1000, 1024, 8414080}, Case{1, 1, 9120}}) {
        EXPECT_EQ(SAsyncLogAppender_CalcShmSize(c.queueSize), c.shmSize);
        build(logFile_, c.queueSize);
        ASSERT_EQ(SLog_CreateAsyncLogQueues(), 1);
        const int shmId = shmget(key_, 0, 0);
        ASSERT_GE(shmId, 0);
        shmid_ds ds{};
        ASSERT_EQ(shmctl(shmId, IPC_STAT, &ds), 0);
        EXPECT_EQ(static_cast<int64_t>(ds.shm_segsz), c.shmSize);
        EXPECT_EQ(ds.shm_perm.mode & 0777, 0664u);
        auto *pHead = static_cast<SRingBufHead *>(shmat(shmId, nullptr, SHM_RDONLY));
        EXPECT_EQ(pHead->maxItem, c.maxItem);
        EXPECT_STREQ(pHead->queueMemo, logFile_.c_str());
        shmdt(pHead);
        EXPECT_EQ(SLog_ReleaseAsyncLogQueues(), 1);
        EXPECT_LT(shmget(key_, 0, 0), 0);
    }
}

TEST_F(AsyncLogTest, CreatingTwiceFailsAndKeepsTheFirstSegment) {
    build(logFile_, 8);
    ASSERT_EQ(SLog_CreateAsyncLogQueues(), 1);
    const int shmId = shmget(key_, 0, 0);
    EXPECT_EQ(SLog_CreateAsyncLogQueues(), 0);
    EXPECT_EQ(shmget(key_, 0, 0), shmId);
    EXPECT_EQ(SLog_ReleaseAsyncLogQueues(), 1);
    EXPECT_LT(shmget(key_, 0, 0), 0);
}

TEST_F(AsyncLogTest, MemoMismatchRefusesAttachAndRelease) {
    build(logFile_, 8);
    ASSERT_EQ(SLog_CreateAsyncLogQueues(), 1);
    SRingBuf queue{};
    SLogAppender other = record(dir_ + "/other.log", &queue);
    EXPECT_EQ(SLog_EnableAsyncLogAppender(&other), 0);
    EXPECT_EQ(other.fnLogger, &SLog_FileRollingLoggerImpl);
    EXPECT_EQ(other.pAsyncShmAddr, nullptr);

    build(dir_ + "/other.log", 8);
    EXPECT_EQ(SLog_ReleaseAsyncLogQueues(), 1);
    EXPECT_GE(shmget(key_, 0, 0), 0);
    build(logFile_, 8);
    EXPECT_EQ(SLog_ReleaseAsyncLogQueues(), 1);
    EXPECT_LT(shmget(key_, 0, 0), 0);
}

// A writer that runs on its own thread until stopped; a test that ends early stops it too, so
// that the fixture still removes the segment.
class WriterThread {
public:
    WriterThread(SLogAppender record, volatile int32_t &stopFlag) : record_(record), stopFlag_(stopFlag) {
        record_.pQueueAccessor = &queue_;
        thread_ = std::thread([this] { result_ = SAsyncLogWriter_ThreadMain(&record_); });
    }
    ~WriterThread() {
        if (thread_.joinable()) {
            join();
        }
    }
    WriterThread(const WriterThread &) = delete;
    WriterThread &operator=(const WriterThread &) = delete;

    int32_t join() {
        __atomic_store_n(&stopFlag_, 1, __ATOMIC_RELEASE);
        thread_.join();
        return result_;
    }

private:
    SRingBuf queue_{};
    SLogAppender record_;
    volatile int32_t &stopFlag_;
    std::thread thread_;
    int32_t result_ = -2;
};

TEST_F(AsyncLogTest, ForkedProducersLoseNoLineAtStop) {
    constexpr int kChildren = 4;
    constexpr int kLines = 3000;
    build(logFile_, 64);
    ASSERT_EQ(SLog_CreateAsyncLogQueues(), 1);
    const std::vector<pid_t> children = forkProducers(kChildren, kLines);  // they fill the queue and wait
    WriterThread writer(record(logFile_, nullptr), flag_);
    expectCleanExits(children);
    EXPECT_EQ(writer.join(), 0);
    expectEveryLineOnce(kChildren, kLines);
    EXPECT_EQ(SLog_ReleaseAsyncLogQueues(), 1);
}

// 300 lines waiting when the writer starts go out as batches of 256 and 44: with a limit of one
// byte each batch rolls the file on its own; a limit the lines never pass rolls nothing.
TEST_F(AsyncLogTest, BatchesOf256RollAtTheLimit) {
    constexpr int kLines = 300;
    const std::string line = "0123456789abcdefghi\n";
    struct Case {
        int32_t maxFileLength;
        std::vector<size_t> linesPerFile;  // current file, .1, .2
    };
    const int32_t whole = kLines * static_cast<int32_t>(line.size());
    for (const Case &c : {Case{1, {0, 44, 256}}, Case{whole, {300, 0, 0}}}) {
        std::string cmd = "rm -f '" + logFile_ + "'*";
        ASSERT_EQ(system(cmd.c_str()), 0);
        build(logFile_, 1000, c.maxFileLength);
        ASSERT_EQ(SLog_CreateAsyncLogQueues(), 1);
        Producer producer(record(logFile_, nullptr));
        ASSERT_TRUE(producer.isAttached);
        for (int i = 0; i < kLines; ++i) {
            producer.put(line);
        }
        producer.detach();

        flag_ = 1;
        SRingBuf writerQueue{};
        SLogAppender writerRecord = record(logFile_, &writerQueue, c.maxFileLength);
        EXPECT_EQ(SAsyncLogWriter_ThreadMain(&writerRecord), 0);
        flag_ = 0;
        EXPECT_EQ(readLines(logFile_).size(), c.linesPerFile[0]);
        EXPECT_EQ(readLines(logFile_ + ".1").size(), c.linesPerFile[1]);
        EXPECT_EQ(readLines(logFile_ + ".2").size(), c.linesPerFile[2]);
        EXPECT_EQ(SLog_ReleaseAsyncLogQueues(), 1);
    }
}

TEST_F(AsyncLogTest, RemovedFileIsRecreated) {
    build(logFile_, 16);
    ASSERT_EQ(SLog_CreateAsyncLogQueues(), 1);
    WriterThread writer(record(logFile_, nullptr), flag_);
    Producer producer(record(logFile_, nullptr));
    ASSERT_TRUE(producer.isAttached);
    producer.put("first\n");
    EXPECT_TRUE(waitFor([&] { return readLines(logFile_).size() == 1; }, 2000));
    ASSERT_EQ(unlink(logFile_.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    producer.put("second\n");
    EXPECT_TRUE(waitFor([&] { return readLines(logFile_) == std::vector<std::string>{"second"}; }, 2000));
    producer.detach();
    writer.join();
    EXPECT_EQ(SLog_ReleaseAsyncLogQueues(), 1);
}

// A producer that died inside the very first record must not stall the writer.
TEST_F(AsyncLogTest, HungFirstRecordIsSkipped) {
    build(logFile_, 16);
    ASSERT_EQ(SLog_CreateAsyncLogQueues(), 1);
    Producer producer(record(logFile_, nullptr));
    ASSERT_TRUE(producer.isAttached);
    __atomic_fetch_add(&producer.queue.pHead->totalCount, 1, __ATOMIC_ACQ_REL);  // claimed, never written
    producer.put("after the hung one\n");

    WriterThread writer(record(logFile_, nullptr), flag_);
    EXPECT_TRUE(waitFor([&] { return readLines(logFile_) == std::vector<std::string>{"after the hung one"}; }, 4000));
    producer.detach();
    writer.join();
    EXPECT_EQ(SLog_ReleaseAsyncLogQueues(), 1);
}

std::atomic<int> _stallsLeft{0};
std::atomic<bool> _isStalled{false};

// Keeps a waiting producer away until the writer has given its record (sequence 2) up.
int32_t stallOnce(SRingBuf *pQueue, void *) {
    if (_stallsLeft.fetch_sub(1) == 1) {
        _isStalled = true;
        waitFor([pQueue] { return pev::log::asyncWriterCursor(pQueue->pHead) >= 2; }, 10000);
    }
    return 0;
}

// A producer whose record the writer gave up on comes back: its line goes out under a new
// sequence and the slot stays usable (it used to be left unhandled, and the next producer of
// the slot waited for it for ever).
TEST_F(AsyncLogTest, ProducerBackAfterItsRecordWasGivenUpClaimsAnother) {
    build(logFile_, 1);
    ASSERT_EQ(SLog_CreateAsyncLogQueues(), 1);
    Producer producer(record(logFile_, nullptr));
    ASSERT_TRUE(producer.isAttached);
    producer.put("a\n");  // the only slot, unhandled while no writer runs

    _stallsLeft = 1;
    _isStalled = false;
    SAsyncLogAppender_SetIsTerminatedCallback(stallOnce);
    std::thread late([&] { producer.put("b\n"); });  // claims sequence 2 and waits for "a"
    ASSERT_TRUE(waitFor([] { return _isStalled.load(); }, 2000));
    WriterThread writer(record(logFile_, nullptr), flag_);
    late.join();
    SAsyncLogAppender_SetIsTerminatedCallback(nullptr);
    EXPECT_GE(pev::log::asyncWriterCursor(producer.queue.pHead), 2);
    producer.put("c\n");
    EXPECT_TRUE(waitFor([&] { return readLines(logFile_).size() == 3; }, 3000));
    EXPECT_EQ(writer.join(), 0);
    EXPECT_EQ(readLines(logFile_), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_NE(pev_test::readFile(dir_ + "/diag.log").find("Skip invalid data!"), std::string::npos);
    producer.detach();
    EXPECT_EQ(SLog_ReleaseAsyncLogQueues(), 1);
}

// A record the writer has passed but that still reads as unhandled (a late producer's flag
// store) is taken over by the next producer of its slot instead of waited for.
TEST_F(AsyncLogTest, UnhandledRecordBehindTheWriterDoesNotBlockItsSlot) {
    build(logFile_, 2);
    ASSERT_EQ(SLog_CreateAsyncLogQueues(), 1);
    Producer producer(record(logFile_, nullptr));
    ASSERT_TRUE(producer.isAttached);
    WriterThread writer(record(logFile_, nullptr), flag_);
    producer.put("first\n");
    const int64_t hung = __atomic_add_fetch(&producer.queue.pHead->totalCount, 1, __ATOMIC_ACQ_REL);
    ASSERT_TRUE(waitFor([&] { return pev::log::asyncWriterCursor(producer.queue.pHead) >= hung; }, 8000));
    __atomic_store_n(&_SRingBuf_GetItem(&producer.queue, hung)->flags, int16_t{0}, __ATOMIC_RELEASE);

    std::thread more([&] {
        for (const char *line : {"x\n", "y\n", "z\n"}) {
            producer.put(line);
        }
    });
    more.join();
    EXPECT_TRUE(waitFor([&] { return readLines(logFile_).size() == 4; }, 3000));
    EXPECT_EQ(writer.join(), 0);
    EXPECT_EQ(readLines(logFile_), (std::vector<std::string>{"first", "x", "y", "z"}));
    producer.detach();
    EXPECT_EQ(SLog_ReleaseAsyncLogQueues(), 1);
}

// Producers stopped for more than a second in the middle of their puts: the writer and the
// other producers go on, and the stopped ones' lines still arrive, once each, when they resume.
TEST_F(AsyncLogTest, StoppedProducersStallNobodyAndKeepTheirLines) {
    constexpr int kChildren = 3;
    constexpr int kLines = 1500;
    build(logFile_, 8);
    ASSERT_EQ(SLog_CreateAsyncLogQueues(), 1);
    const std::vector<pid_t> children = forkProducers(kChildren, kLines, 64);  // pauses spread the puts over the stops
    WriterThread writer(record(logFile_, nullptr), flag_);
    for (pid_t child : children) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        kill(child, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        kill(child, SIGCONT);
    }
    expectCleanExits(children);
    EXPECT_EQ(writer.join(), 0);
    expectEveryLineOnce(kChildren, kLines);
    EXPECT_EQ(SLog_ReleaseAsyncLogQueues(), 1);
}

// This process switches its own lines to the queue before any writer runs, and two threads log
// more lines than the queue holds: they wait for room. Starting the writers then switches the
// process back to its file and starts the writer, which drains the queue: every line arrives once.
// A program may switch the appender of the instance back to its file first: the threads go on
// waiting for their lines' slots, while the lines logged meanwhile go to the file.
TEST_F(AsyncLogTest, WritersStartWhileProducersWaitForRoom) {
    constexpr int kThreads = 2;
    constexpr int kLines = 100;
    constexpr int32_t kQueueSize = 16;
    for (const bool isSwitchedFirst : {false, true}) {
        SCOPED_TRACE(isSwitchedFirst ? "the appender of the instance switched back to its file first" : "");
        unlink(logFile_.c_str());
        const int result = pev_test::runInChildFor([&] {
            if (!buildQueuedInstance(kQueueSize)) {
                return 10;
            }
            QueueWatcher watcher(record(logFile_, nullptr));
            std::vector<std::thread> threads = startLoggers(kThreads, kLines);
            if (!watcher.waitFull(kQueueSize, kThreads)) {
                return 11;
            }
            if (isSwitchedFirst) {
                if (SLog_DisableAsyncLogAppender(SLog_GetLogAppender(0)) != 1) {
                    return 11;
                }
                logLines(kThreads, kLines);
                if (countLines(kThreads) != kLines) {
                    return 12;
                }
            }
            watcher.detach();
            if (SLog_StartAsyncLogWriterThreads(&flag_, nullptr, 0) != 1) {
                return 13;
            }
            for (std::thread &th : threads) {
                th.join();
            }
            return stopWritersAndCheck((kThreads + isSwitchedFirst) * kLines);
        }, std::chrono::seconds(30));
        EXPECT_EQ(result, 0) << kDrainResults;
    }
}

// A program switches the appender of the instance (the records SLog_GetLogAppender hands out)
// between its file and its queue, alone or with all the others: lines logged while it is on its
// file are in the file at once, the others wait in the queue, and the writer finds each of them once.
TEST_F(AsyncLogTest, OneAppenderOfTheInstanceSwitchedBetweenFileAndQueue) {
    struct Switch {
        const char *title;
        int32_t (*fn)();
        bool isToQueue;
    };
    const Switch kSwitches[] = {
        {"one back to its file", [] { return SLog_DisableAsyncLogAppender(SLog_GetLogAppender(0)); }, false},
        {"all to their queues", [] { return SLog_EnableAsyncLogAppenders(); }, true},
        {"one to its file, still attached", [] { return SLog_DisableAsyncLogAppender2(SLog_GetLogAppender(0), 0); },
                false},
        {"one to its queue", [] { return SLog_EnableAsyncLogAppender(SLog_GetLogAppender(0)); }, true},
        {"one back to its file", [] { return SLog_DisableAsyncLogAppender(SLog_GetLogAppender(0)); }, false},
        {"one to a queue attached anew", [] { return SLog_EnableAsyncLogAppender(SLog_GetLogAppender(0)); }, true},
    };
    constexpr int kSwitchCount = static_cast<int>(sizeof(kSwitches) / sizeof(kSwitches[0]));
    constexpr int kLines = 20;
    const int result = pev_test::runInChildFor([&] {
        if (!buildQueuedInstance(kLines * (kSwitchCount + 1))) {
            return 10;
        }
        logLines(0, kLines);
        for (int n = 0; n < kSwitchCount; ++n) {
            const Switch &sw = kSwitches[n];
            if (sw.fn() != 1) {
                fprintf(stderr, "switch %d failed: %s\n", n, sw.title);
                return 11;
            }
            logLines(n + 1, kLines);
            if (countLines(n + 1) != (sw.isToQueue ? 0 : kLines)) {
                fprintf(stderr, "lines after switch %d (%s) not where they belong\n", n, sw.title);
                return 12;
            }
        }
        if (SLog_StartAsyncLogWriterThreads(&flag_, nullptr, 0) != 1) {
            return 13;
        }
        return stopWritersAndCheck((kSwitchCount + 1) * kLines);
    }, std::chrono::seconds(30));
    EXPECT_EQ(result, 0) << kDrainResults;
}

// A record length from shared memory never reaches past the slot's data.
TEST_F(AsyncLogTest, RecordLengthIsClampedToTheSlot) {
    build(logFile_, 4);
    ASSERT_EQ(SLog_CreateAsyncLogQueues(), 1);
    Producer producer(record(logFile_, nullptr));
    ASSERT_TRUE(producer.isAttached);
    producer.put("x\n");
    _SRingBuf_GetItem(&producer.queue, 1)->dataLen = 1 << 30;
    producer.detach();

    flag_ = 1;
    SRingBuf writerQueue{};
    SLogAppender writerRecord = record(logFile_, &writerQueue);
    EXPECT_EQ(SAsyncLogWriter_ThreadMain(&writerRecord), 0);
    std::ifstream in(logFile_, std::ios::ate | std::ios::binary);
    EXPECT_EQ(static_cast<int64_t>(in.tellg()), SASYNCLOG_MAX_DATA_SIZE);
    EXPECT_EQ(SLog_ReleaseAsyncLogQueues(), 1);
}

}  // namespace
