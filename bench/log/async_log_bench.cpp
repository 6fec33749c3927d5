// The asynchronous log against spdlog's asynchronous logger with a rotating file sink: what one
// log call costs a producer thread (one and four producers), and how long lines take from the
// first call until all of them are in the file.
//
// Both sides keep one queue of 8192 entries, block when it is full and write lines of the same
// layout into a temporary file that rolls only past 256 MiB. Each side is set up once per process
// (its writer runs for the whole process) and torn down at exit: segments, threads and files.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "bench_temp.hpp"
#include "log/nuv_async_log_appender.h"
#include "log/nuv_async_log_writer.h"
#include "log/nuv_log.h"
#include "log/nuv_log_async_queue.h"
#include "log/nuv_log_impl_file.h"
#include "log/nuv_log_instance_build.h"

namespace {

constexpr int32_t kQueueSize = 8192;
constexpr int32_t kMaxFileBytes = 256 << 20;
// Lines a producer logs between two clock reads; a burst of every producer fits the queue.
constexpr int64_t kBurst = 256;
constexpr int64_t kEndToEndLines = 100000;
constexpr auto kWaitLimit = std::chrono::seconds(30);
// Waiting for the writer polls the file this often, off the measured time.
constexpr auto kPollPause = std::chrono::microseconds(20);
constexpr char kFile[] = "async_log_bench.cpp";

std::string tempLogPath(const char *name) {
    return pev_bench::tempPath(name);
}

[[noreturn]] void die(const char *what) {
    fprintf(stderr, "async_log_bench: %s\n", what);
    std::abort();
}

// Bytes that reached a log file, across rolls: a roll renames the file (its size is final then)
// and the next line goes to a new one at the same path.
class FileProgress {
public:
    explicit FileProgress(std::string path) : path_(std::move(path)) {}
    ~FileProgress() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FileProgress(const FileProgress &) = delete;
    FileProgress &operator=(const FileProgress &) = delete;

    int64_t bytes() {
        struct stat st{};
        if (stat(path_.c_str(), &st) == 0 && (fd_ < 0 || st.st_ino != ino_)) {
            if (fd_ >= 0) {
                struct stat old{};
                fstat(fd_, &old);
                rolled_ += old.st_size;
                close(fd_);
            }
            fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            ino_ = st.st_ino;
        }
        struct stat cur{};
        return rolled_ + (fd_ >= 0 && fstat(fd_, &cur) == 0 ? cur.st_size : 0);
    }

private:
    std::string path_;
    int fd_ = -1;
    ino_t ino_ = 0;
    int64_t rolled_ = 0;
};

// What both sides share: the file, lines handed to the logger and the length of one line
// (every line logged here has the same length, so bytes in the file count lines).
class Side {
public:
    explicit Side(const char *name) : path_(tempLogPath(name)), progress_(path_) {}
    virtual ~Side() {
        // The kit's rolling file appends ".1" to the path; spdlog's inserts it before the extension.
        for (const std::string &path : {path_, path_ + ".1", pev_bench::rolledPath(path_)}) {
            unlink(path.c_str());
        }
    }
    Side(const Side &) = delete;
    Side &operator=(const Side &) = delete;

    virtual void logLine() = 0;
    virtual void flush() {}

    // Logs one line to learn its length, then two laps of the queue so that no row pays for
    // first touches of its memory; called once the side is running.
    void start() {
        logLine();
        flush();
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while ((lineBytes_ = writtenBytes()) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                die("the first line never reached the file");
            }
            std::this_thread::sleep_for(kPollPause);
        }
        firstLine_ = readFirstLine();
        produced_ = 1;
        addProduced(2 * kQueueSize);
        for (int32_t i = 0; i < 2 * kQueueSize; ++i) {
            logLine();
        }
        if (!drain()) {
            die("the warm-up lines never reached the file");
        }
    }

    // Every line handed over is in the file (or the writer made no progress in time).
    bool drain() {
        flush();
        return waitBacklog(0);
    }

    // Waits until at most maxBacklog of the lines handed over are not yet in the file; false
    // when the writer makes no such progress in time.
    bool waitBacklog(int64_t maxBacklog) {
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while (produced_.load(std::memory_order_acquire) - writtenBytes() / lineBytes_ > maxBacklog) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(kPollPause);
        }
        return true;
    }

    void addProduced(int64_t lines) { produced_.fetch_add(lines, std::memory_order_acq_rel); }

    // The first line in the file with its digits (time, pid, line number) blanked to '0'.
    const std::string &firstLineShape() const { return firstLine_; }

protected:
    int64_t writtenBytes() {
        std::lock_guard<std::mutex> lock(progressLock_);
        return progress_.bytes();
    }

    std::string path_;

private:
    std::string readFirstLine() const {
        std::string line;
        if (FILE *fp = fopen(path_.c_str(), "r")) {
            for (int c; (c = fgetc(fp)) != EOF && c != '\n';) {
                line.push_back(c >= '0' && c <= '9' ? '0' : static_cast<char>(c));
            }
            fclose(fp);
        }
        return line;
    }

    std::string firstLine_;
    std::mutex progressLock_;
    FileProgress progress_;
    int64_t lineBytes_ = 0;
    std::atomic<int64_t> produced_{0};
};

// The kit: an instance whose one appender is an asynchronous file appender attached to its
// shared-memory queue, and a writer thread draining that queue into the file.
class KitSide final : public Side {
public:
    KitSide() : Side("kit_async") {
        // A key of this process's own, so that concurrent runs never meet each other's segment.
        key_ = static_cast<int32_t>(0x5B000000u | (static_cast<uint32_t>(getpid()) & 0xFFFFFFu));
        SLogConfigItem item{};
        strcpy(item.name, "async");
        strcpy(item.logMode, "ASYNC_FILE");
        strcpy(item.minLevel, "TRACE");
        strcpy(item.maxLevel, "FATAL");
        snprintf(item.logFile, sizeof(item.logFile), "%s", path_.c_str());
        item.maxFileLength = kMaxFileBytes;
        item.maxBackupCount = 1;
        item.asyncQueueSize = kQueueSize;
        item.asyncQueueShmId = key_;
        const char names[1][SLOGCFG_SECTION_NAME_SIZE] = {"async"};
        if (SLog_BuildLogInstance(&item, 1, names, 1, "async_bench", nullptr) != 1) {
            die("building the log instance failed");
        }
        // The writer's own information lines stay out of the file: only the measured lines count.
        SLog_SetMinLogLevel(&__NUV_slogLevels[SLOG_LEVEL_WARN]);
        SAsyncLogWriter_SetNormalTerminatedFlagRef(&stop_);
        if (SLog_CreateAsyncLogQueues() != 1) {
            die("creating the queue failed");
        }
        writerRecord_.pLogMode = SLog_GetLogMode("ASYNC_FILE");
        writerRecord_.fnLogger = SLog_FileRollingLoggerImpl;
        writerRecord_.isAsync = 1;
        writerRecord_.kind = 1;
        writerRecord_.maxFileLength = kMaxFileBytes;
        writerRecord_.maxBackupCount = 1;
        writerRecord_.asyncQueueShmId = key_;
        writerRecord_.pQueueAccessor = &writerQueue_;
        snprintf(writerRecord_.logFile, sizeof(writerRecord_.logFile), "%s", path_.c_str());
        writer_ = std::thread([this] { SAsyncLogWriter_ThreadMain(&writerRecord_); });
        SLog_EnableAsyncLogAppenders();
        if (SLog_GetLogAppender(0)->fnLogger != &SAsyncLogAppender_QueueLoggerImpl) {
            die("the appender did not attach to its queue");
        }
        start();
    }

    ~KitSide() override {
        SLog_DisableAsyncLogAppenders();
        stop_ = 1;
        writer_.join();
        SLog_ReleaseAsyncLogQueues();
        SAsyncLogWriter_SetNormalTerminatedFlagRef(nullptr);
    }

    void logLine() override {
        _SLog_LogImpl(kFile, sizeof(kFile), __LINE__, __func__, 0, &__NUV_slogLevels[SLOG_LEVEL_WARN],
                "order[%d] price[%lld]", 42, 1000LL);
    }

private:
    int32_t key_ = 0;
    volatile int32_t stop_ = 0;
    SRingBuf writerQueue_{};
    SLogAppender writerRecord_{};
    std::thread writer_;
};

// The kit's level names, five characters wide, where spdlog would print "warning".
class KitLevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg &msg, const std::tm &, spdlog::memory_buf_t &dest) override {
        static const char *const kNames[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL", "OFF  "};
        const std::string_view name = kNames[static_cast<int>(msg.level)];
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<KitLevelFlag>(); }
};

// spdlog: an asynchronous logger over its thread pool (one worker) and a rotating file sink, with
// the kit's line layout; lines reach the file when the sink's buffer fills or on a flush.
class PeerSide final : public Side {
public:
    PeerSide() : Side("spdlog_async") {
        spdlog::init_thread_pool(kQueueSize, 1);
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path_, kMaxFileBytes, 1);
        logger_ = std::make_shared<spdlog::async_logger>("async_bench", std::move(sink), spdlog::thread_pool(),
                spdlog::async_overflow_policy::block);
        auto formatter = std::make_unique<spdlog::pattern_formatter>();
        formatter->add_flag<KitLevelFlag>('*').set_pattern("%Y%m%d-%H:%M:%S.%e %* [%5P] (%s:%#) <%n.%!> - %v");
        logger_->set_formatter(std::move(formatter));
        logger_->set_level(spdlog::level::trace);
        start();
    }

    ~PeerSide() override {
        logger_.reset();
        spdlog::shutdown();
    }

    void logLine() override {
        logger_->log(spdlog::source_loc{kFile, __LINE__, __func__}, spdlog::level::warn, "order[{}] price[{}]", 42,
                1000LL);
    }

    void flush() override { logger_->flush(); }

private:
    std::shared_ptr<spdlog::async_logger> logger_;
};

template <typename S>
S &side() {
    static S s;
    return s;
}

// Both sides write the same line (up to its digits), checked once before a row is timed.
bool sameLines(benchmark::State &state) {
    const std::string &kit = side<KitSide>().firstLineShape();
    if (kit.empty() || kit != side<PeerSide>().firstLineShape()) {
        state.SkipWithError(("the two sides write different lines: " + kit + " | "
                + side<PeerSide>().firstLineShape()).c_str());
        return false;
    }
    return true;
}

// Each producer times its bursts only; before a burst it waits until the queue has room for a
// burst of every producer, so the row is the cost of handing a line over, not the writer's pace.
// A thread's time is scaled by the thread count: the row reads as the cost of one call on one
// producer thread whatever the number of producers.
template <typename S>
void ProducerCost(benchmark::State &state) {
    if (!sameLines(state)) {
        return;
    }
    S &s = side<S>();
    const int64_t maxBacklog = kQueueSize - kBurst * state.threads();
    while (state.KeepRunningBatch(kBurst)) {
        if (!s.waitBacklog(maxBacklog)) {
            state.SkipWithError("the writer stalled");
            break;
        }
        s.addProduced(kBurst);
        const auto start = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < kBurst; ++i) {
            s.logLine();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count() * state.threads());
    }
}

// From the first of many lines until the last one is in the file, in time per line.
template <typename S>
void EndToEnd(benchmark::State &state) {
    if (!sameLines(state)) {
        return;
    }
    S &s = side<S>();
    if (!s.drain()) {
        state.SkipWithError("the writer stalled");
        return;
    }
    while (state.KeepRunningBatch(kEndToEndLines)) {
        s.addProduced(kEndToEndLines);
        for (int64_t i = 0; i < kEndToEndLines; ++i) {
            s.logLine();
        }
        if (!s.drain()) {
            state.SkipWithError("the writer stalled");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(ProducerCost<KitSide>)->Name("async_log_producer_1thread/kit")->UseManualTime();
BENCHMARK(ProducerCost<PeerSide>)->Name("async_log_producer_1thread/peer")->UseManualTime();
BENCHMARK(ProducerCost<KitSide>)->Name("async_log_producer_4threads/kit")->Threads(4)->UseManualTime();
BENCHMARK(ProducerCost<PeerSide>)->Name("async_log_producer_4threads/peer")->Threads(4)->UseManualTime();
BENCHMARK(EndToEnd<KitSide>)->Name("async_log_end_to_end/kit")->UseRealTime();
BENCHMARK(EndToEnd<PeerSide>)->Name("async_log_end_to_end/peer")->UseRealTime();
BENCHMARK_MAIN();
