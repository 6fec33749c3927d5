#define SLOG_THIS_MASK 0

#include "log/nuv_async_log_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "log/nuv_async_log_appender.h"
#include "log/nuv_async_log_appender_internal.hpp"
#include "log/nuv_log.h"
#include "log/nuv_log_async_queue.h"
#include "log/nuv_log_fork_guard.hpp"
#include "log/nuv_log_impl_file_internal.hpp"
#include "log/nuv_log_instance_internal.hpp"
#include "log/nuv_log_time.hpp"

namespace {

constexpr int64_t kNsecPerSec = 1000000000LL;
constexpr int64_t kFileCheckNsec = kNsecPerSec;
constexpr int64_t kStatsNsec = 300 * kNsecPerSec;
constexpr int64_t kDrainLimitNsec = 10 * kNsecPerSec;
constexpr int32_t kNormalIdleLimit = 100;
constexpr int32_t kExceptionIdleLimit = 50;
constexpr mode_t kFileMode = 0664;

volatile int32_t _internalNormalTerminated = 0;
volatile int32_t _internalExceptionAborted = 0;
std::atomic<volatile int32_t *> _pNormalTerminated{&_internalNormalTerminated};
std::atomic<volatile int32_t *> _pExceptionAborted{&_internalExceptionAborted};
std::atomic<int32_t> _internalAborted{0};

int64_t nowNsec(clockid_t clock = CLOCK_MONOTONIC) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNsecPerSec + ts.tv_nsec;
}

const char *baseName(const char *pPath) {
    const char *pSlash = strrchr(pPath, '/');
    return pSlash ? pSlash + 1 : pPath;
}

int64_t loadAcquire(const int64_t *p) {
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

enum class Probe { kPresent, kHandled, kOther, kAbsent };

class Writer {
public:
    explicit Writer(SLogAppender *pAppender) : pAppender_(pAppender), pLogFile_(pAppender->logFile) {}
    ~Writer() { closeFile(); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    int32_t run();

private:
    bool openFile();
    void closeFile();
    bool followPath();
    Probe probe(int64_t s, SRingBufItem **ppItem) const;
    int32_t gatherAndWrite();
    bool writeBatch(int32_t count, int64_t bytes);
    bool rollIfFull();
    bool onIdle();
    bool skipHungRecord();
    bool giveUpRecord(SRingBufItem *pItem, int64_t s);
    void advanceCursor(int64_t cursor);
    void logStats();
    int64_t pending() const;
    int32_t finish(bool isAbort);

    SLogAppender *pAppender_;
    const char *pLogFile_;
    SRingBuf *pQueue_ = nullptr;
    SRingBufHead *pHead_ = nullptr;
    long long tid_ = gettid();
    // Stays open between batches; a forked child (which has no writer thread) closes its copy.
    pev::log::TrackedFd file_;
    dev_t fileDev_ = 0;
    ino_t fileIno_ = 0;
    int64_t fileSize_ = 0;
    int64_t cursor_ = 0;
    int64_t startCursor_ = 0;
    int64_t written_ = 0;
    int64_t writtenSize_ = 0;
    int64_t skipCount_ = 0;
    int64_t firstHungSec_ = 0;
    int64_t firstHungNs_ = 0;
    int64_t lastCheckNs_ = 0;
    int64_t lastStatsNs_ = 0;
    int64_t termSeenNs_ = 0;
    int64_t termSeenWallNs_ = 0;
    int32_t idlePasses_ = 0;
    iovec iov_[SASYNCLOG_WRITER_BATCH_SIZE]{};
    SRingBufItem *items_[SASYNCLOG_WRITER_BATCH_SIZE]{};
};

bool Writer::openFile() {
    if (file_.open(pLogFile_, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode) < 0) {
        SLOG_FATAL("open async log file failed! logFile[%s], error[%d]", pLogFile_, errno);
        return false;
    }
    struct stat st{};
    fstat(file_.get(), &st);    // left zeroed on failure: the next check of the path reopens it
    fileDev_ = st.st_dev;
    fileIno_ = st.st_ino;
    fileSize_ = st.st_size;
    return true;
}

void Writer::closeFile() {
    file_.close();
}

// Other writers of the same file (this library's synchronous logger in any process, another
// writer) roll it, and a program may move or remove it: the open file is no longer the one the
// path names then. One stat tells, and the writer reopens the path. False when that fails.
bool Writer::followPath() {
    struct stat atPath{};
    if (stat(pLogFile_, &atPath) == 0 ? atPath.st_dev == fileDev_ && atPath.st_ino == fileIno_ : errno != ENOENT) {
        return true;
    }
    closeFile();
    return openFile();
}

// Present for s: the slot holds s, unconsumed. A slot still below s while s is claimed is
// given a short spin, then counts as absent for now.
Probe Writer::probe(int64_t s, SRingBufItem **ppItem) const {
    if (loadAcquire(&pHead_->totalCount) < s) {
        return Probe::kAbsent;
    }
    SRingBufItem *pItem = _SRingBuf_GetItem(pQueue_, s);
    int64_t seq = loadAcquire(&pItem->seq);
    for (int32_t spins = 0; seq < s; seq = loadAcquire(&pItem->seq)) {
        if (++spins > SRINGBUF_NEXT_SPIN_COUNT) {
            return Probe::kAbsent;
        }
        SRINGBUF_CPU_PAUSE();
    }
    if (seq != s || loadAcquire(&pItem->consumedSeq) >= s) {
        return Probe::kOther;
    }
    *ppItem = pItem;
    return __atomic_load_n(&pItem->flags, __ATOMIC_ACQUIRE) == SRINGBUF_FLAG_HANDLED ? Probe::kHandled
                                                                                    : Probe::kPresent;
}

// A short write is no success: the rest follows until all bytes are in or the write fails.
bool Writer::writeBatch(int32_t count, int64_t bytes) {
    int32_t first = 0;
    while (first < count) {
        const ssize_t n = writev(file_.get(), iov_ + first, count - first);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n == 0) {
                errno = EIO;
            }
            SLOG_FATAL("write async log failed! logFile[%s], batchLength[%d], ioLen[%d], error[%d]", pLogFile_,
                    static_cast<int32_t>(bytes), static_cast<int32_t>(n), errno);
            return false;
        }
        size_t left = static_cast<size_t>(n);
        while (first < count && left >= iov_[first].iov_len) {
            left -= iov_[first].iov_len;
            ++first;
        }
        if (first < count) {
            iov_[first].iov_base = static_cast<char *>(iov_[first].iov_base) + left;
            iov_[first].iov_len -= left;
        }
    }
    return true;
}

// Rolls as the synchronous logger does, under the same lock and re-check, so that a roll of the
// same file by another process or writer is never repeated; then follows the path.
bool Writer::rollIfFull() {
    if (pAppender_->maxFileLength <= 0 || fileSize_ <= pAppender_->maxFileLength) {
        return true;
    }
    pev::log::rollCrossedFile(file_, pLogFile_, pAppender_->maxBackupCount, pAppender_->maxFileLength);
    return openFile();
}

// One pass: gathers up to a batch of present records after the cursor and writes them.
// The number of sequences passed (written or skipped), or -1 on failure.
int32_t Writer::gatherAndWrite() {
    int32_t count = 0;
    int64_t bytes = 0;
    int64_t s = cursor_ + 1;
    const int32_t maxDataSize = pHead_->maxDataSize;
    for (; count < SASYNCLOG_WRITER_BATCH_SIZE; ++s) {
        SRingBufItem *pItem = nullptr;
        const Probe p = probe(s, &pItem);
        if (p == Probe::kAbsent) {
            break;
        }
        if (p == Probe::kHandled) {
            ++skipCount_;
        } else if (p == Probe::kPresent) {
            // The length comes from another process: never past the slot's data.
            const int32_t len = std::clamp(__atomic_load_n(&pItem->dataLen, __ATOMIC_RELAXED), 0, maxDataSize);
            iov_[count] = iovec{_SRingBuf_GetItemData(pItem), static_cast<size_t>(len)};
            items_[count++] = pItem;
            bytes += len;
        }
    }
    const int32_t passed = static_cast<int32_t>(s - 1 - cursor_);
    if (count > 0) {
        if (!followPath() || !writeBatch(count, bytes)) {
            return -1;
        }
        for (int32_t i = 0; i < count; ++i) {
            __atomic_store_n(&items_[i]->flags, static_cast<int16_t>(SRINGBUF_FLAG_HANDLED), __ATOMIC_RELEASE);
        }
        written_ += count;
        writtenSize_ += bytes;
        // The end's offset counts other writers' lines too; they fill the file as well.
        const off_t end = lseek(file_.get(), 0, SEEK_END);
        fileSize_ = end >= 0 ? end : fileSize_ + bytes;
    }
    if (s - 1 > cursor_) {
        firstHungSec_ = 0;
        advanceCursor(s - 1);
    }
    if (count > 0 && !rollIfFull()) {
        return -1;
    }
    return passed;
}

int64_t Writer::pending() const {
    return loadAcquire(&pHead_->totalCount) - startCursor_ - written_ - skipCount_;
}

void Writer::logStats() {
    SLOG_INFO("### Async log writer stats: { tid[%lld], logFile[%s], maxQueueItem[%u], totalCount[%lld], "
            "totalRemoved[%lld (%d)], totalWritten[%lld], totalWrittenSize[%lld], skipCount[%lld], pendingMsg[%lld] }",
            tid_, baseName(pLogFile_), pHead_->maxItem, static_cast<long long>(loadAcquire(&pHead_->totalCount)),
            static_cast<long long>(loadAcquire(&pHead_->totalRemoved)), static_cast<int32_t>(startCursor_),
            static_cast<long long>(written_), static_cast<long long>(writtenSize_),
            static_cast<long long>(skipCount_), static_cast<long long>(pending()));
}

// The record after the cursor is claimed but unfinished. A producer that stays in it into a
// later second (this works from cursor 0 on too) loses it and the cursor moves past it.
// False when the cursor no longer fits the queue.
bool Writer::skipHungRecord() {
    const int64_t totalCount = loadAcquire(&pHead_->totalCount);
    const int64_t nowSec = nowNsec(CLOCK_REALTIME) / kNsecPerSec;
    if (totalCount < cursor_) {
        SRingBufItem *pItem = _SRingBuf_GetItem(pQueue_, cursor_);
        SLOG_ERROR("Invalid quque cursor, Skip invalid data! tid[%lld], logFile[%s], totalCount[%lld], "
                "totalRemoved[%lld], localCursor[%lld], firstHungTime[%lld], currentTime[%lld], MSG(%.*s)", tid_,
                baseName(pLogFile_), static_cast<long long>(totalCount),
                static_cast<long long>(loadAcquire(&pHead_->totalRemoved)), static_cast<long long>(cursor_),
                static_cast<long long>(firstHungSec_), static_cast<long long>(nowSec), pHead_->maxDataSize,
                _SRingBuf_GetItemData(pItem));
        __atomic_store_n(&pItem->flags, static_cast<int16_t>(SRINGBUF_FLAG_HANDLED), __ATOMIC_RELEASE);
        return false;
    }
    if (totalCount == cursor_) {
        return true;
    }
    // A whole second, not merely the next second, so that a producer preempted just before a
    // second's end keeps its record.
    if (firstHungSec_ == 0) {
        firstHungSec_ = nowSec;
        firstHungNs_ = nowNsec();
        return true;
    }
    if (nowSec == firstHungSec_ || nowNsec() - firstHungNs_ < kNsecPerSec) {
        return true;
    }
    const int64_t s = cursor_ + 1;
    SRingBufItem *pItem = _SRingBuf_GetItem(pQueue_, s);
    if (!giveUpRecord(pItem, s)) {
        firstHungSec_ = 0;  // published at the last moment: the next pass writes it
        return true;
    }
    advanceCursor(s);
    SLOG_WARN("Skip invalid data! tid[%lld], logFile[%s], totalCount[%lld], totalRemoved[%lld], localCursor[%lld], "
            "firstHungTime[%lld], currentTime[%lld], MSG(%.*s)", tid_, baseName(pLogFile_),
            static_cast<long long>(totalCount), static_cast<long long>(loadAcquire(&pHead_->totalRemoved)),
            static_cast<long long>(s - 1), static_cast<long long>(firstHungSec_), static_cast<long long>(nowSec),
            static_cast<int>(strnlen(_SRingBuf_GetItemData(pItem), static_cast<size_t>(pHead_->maxDataSize))),
            _SRingBuf_GetItemData(pItem));
    firstHungSec_ = 0;
    return true;
}

// Gives record s up unless its producer publishes it first: the slot then holds s as if it had
// been written, so the producer's own compare-and-swap fails and it claims another sequence,
// and the next lap's producer finds the slot free once the cursor has passed s.
// False when s was published after all.
bool Writer::giveUpRecord(SRingBufItem *pItem, int64_t s) {
    int64_t seq = loadAcquire(&pItem->seq);
    while (seq < s) {
        if (__atomic_compare_exchange_n(&pItem->seq, &seq, s, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            return true;
        }
    }
    return false;
}

void Writer::advanceCursor(int64_t cursor) {
    cursor_ = cursor;
    pev::log::asyncPublishWriterCursor(pHead_, cursor);
}

// Idle pass: follow the path to a new or recreated file, report now and then, skip a hung
// record. False on failure.
bool Writer::onIdle() {
    const int64_t now = nowNsec();
    if (now - lastCheckNs_ > kFileCheckNsec) {
        lastCheckNs_ = now;
        if (!followPath()) {
            return false;
        }
    }
    if (now - lastStatsNs_ > kStatsNsec) {
        lastStatsNs_ = now;
        logStats();
    }
    return skipHungRecord();
}

int32_t Writer::finish(bool isAbort) {
    closeFile();
    if (isAbort) {
        _internalAborted.store(1, std::memory_order_release);
    }
    SLog_DisableAsyncLogAppender(pAppender_);
    return -1;
}

int32_t Writer::run() {
    if (!SLog_EnableAsyncLogAppender(pAppender_)) {
        SLOG_FATAL("attach async log shm failed! logFile[%s]", pLogFile_);
        return -1;
    }
    SLog_DisableAsyncLogAppender2(pAppender_, 0);
    pQueue_ = pAppender_->pQueueAccessor;
    pHead_ = pQueue_->pHead;
    if (!SRingBuf_IsInitialized(pQueue_)) {
        SLOG_ERROR("async log queue is not initialized! logFile[%s]", pLogFile_);
        return finish(false);
    }
    if (!openFile()) {
        return finish(true);
    }
    SLOG_INFO("@@@ Async log writer thread is running... { pid[%u], pgid[%u], tid[%lld], logFile[%s (%s)], "
            "maxQueueItem[%u], totalCount[%lld], totalRemoved[%lld], totalWritten[%lld] }",
            static_cast<unsigned>(getpid()), static_cast<unsigned>(getpgrp()), tid_, pLogFile_, baseName(pLogFile_),
            pHead_->maxItem, static_cast<long long>(loadAcquire(&pHead_->totalCount)),
            static_cast<long long>(loadAcquire(&pHead_->totalRemoved)), 0LL);

    // Resume after the records an earlier writer already handled.
    cursor_ = loadAcquire(&pHead_->totalRemoved);
    for (SRingBufItem *pItem = nullptr; probe(cursor_ + 1, &pItem) == Probe::kHandled;) {
        ++cursor_;
        startCursor_ = cursor_;
    }
    pev::log::asyncPublishWriterCursor(pHead_, cursor_);
    lastCheckNs_ = lastStatsNs_ = nowNsec();

    for (;;) {
        if (_internalAborted.load(std::memory_order_acquire)) {
            SLOG_INFO("Async log writer thread internal aborted! pid[%u], pgid[%u], tid[%lld], logFile[%s], "
                    "maxQueueItem[%u], totalCount[%lld], totalRemoved[%lld (%d)], totalWritten[%lld], "
                    "totalWrittenSize[%lld], skipCount[%lld], pendingMsg[%lld]", static_cast<unsigned>(getpid()),
                    static_cast<unsigned>(getpgrp()), tid_, baseName(pLogFile_), pHead_->maxItem,
                    static_cast<long long>(loadAcquire(&pHead_->totalCount)),
                    static_cast<long long>(loadAcquire(&pHead_->totalRemoved)), static_cast<int32_t>(startCursor_),
                    static_cast<long long>(written_), static_cast<long long>(writtenSize_),
                    static_cast<long long>(skipCount_), static_cast<long long>(pending()));
            return finish(false);
        }
        const bool isNormal = SAsyncLogWriter_IsNormalTerminated() != 0;
        if (termSeenNs_ == 0 && (isNormal || SAsyncLogWriter_IsExceptionAborted())) {
            termSeenNs_ = nowNsec();
            termSeenWallNs_ = nowNsec(CLOCK_REALTIME);
        }
        const int32_t passed = gatherAndWrite();
        if (passed < 0) {
            return finish(true);
        }
        if (passed == 0) {
            if (!onIdle()) {
                return finish(true);
            }
            if (termSeenNs_) {
                ++idlePasses_;
            }
            const timespec ms{0, 1000000L};
            nanosleep(&ms, nullptr);
        } else {
            idlePasses_ = 0;
        }
        if (termSeenNs_ && (idlePasses_ > (isNormal ? kNormalIdleLimit : kExceptionIdleLimit)
                || nowNsec() - termSeenNs_ > kDrainLimitNsec)) {
            const pev::log::CivilTime ct = pev::log::toUtc8(termSeenWallNs_ / kNsecPerSec);
            SLOG_INFO("Async log writer thread %s! tid[%lld], logFile[%s], maxQueueItem[%u], totalCount[%lld], "
                    "totalRemoved[%lld (%d)], totalWritten[%lld], totalWrittenSize[%lld], skipCount[%lld], "
                    "pendingMsg[%lld], firstBrokenTime[%06d]", isNormal ? "normal terminated" : "exception aborted",
                    tid_, baseName(pLogFile_), pHead_->maxItem, static_cast<long long>(loadAcquire(&pHead_->totalCount)),
                    static_cast<long long>(loadAcquire(&pHead_->totalRemoved)), static_cast<int32_t>(startCursor_),
                    static_cast<long long>(written_), static_cast<long long>(writtenSize_),
                    static_cast<long long>(skipCount_), static_cast<long long>(pending()),
                    ct.hour * 10000 + ct.minute * 100 + ct.second);
            finish(!isNormal);
            return isNormal ? 0 : -1;
        }
    }
}

// Writer records and queue handles outlive the starting call: their threads keep using them.
SLogAppender _writerRecords[pev::log::kMaxConfigItems];
SRingBuf _writerQueues[pev::log::kMaxConfigItems];
pthread_t _writerThreads[pev::log::kMaxConfigItems];

void *writerThreadMain(void *pArg) {
    SAsyncLogWriter_ThreadMain(static_cast<SLogAppender *>(pArg));
    return nullptr;
}

void sleepMs(int32_t ms) {
    const timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

int32_t abortStart() {
    _internalAborted.store(1, std::memory_order_release);
    sleepMs(50);
    return -1;
}

}  // namespace

extern "C" {

int32_t SAsyncLogWriter_ThreadMain(SLogAppender *pLogAppender) {
    if (!pLogAppender) {
        return -1;
    }
    Writer writer(pLogAppender);
    return writer.run();
}

volatile int32_t *SAsyncLogWriter_SetNormalTerminatedFlagRef(volatile int32_t *pFlag) {
    _pNormalTerminated.store(pFlag ? pFlag : &_internalNormalTerminated, std::memory_order_release);
    return &_internalNormalTerminated;
}

// The flags are a program's plain 32-bit values; another thread sets them while writers read.
int32_t SAsyncLogWriter_IsNormalTerminated(void) {
    return __atomic_load_n(_pNormalTerminated.load(std::memory_order_acquire), __ATOMIC_ACQUIRE);
}

volatile int32_t *SAsyncLogWriter_SetExceptionAbortedFlagRef(volatile int32_t *pFlag) {
    _pExceptionAborted.store(pFlag ? pFlag : &_internalExceptionAborted, std::memory_order_release);
    return &_internalExceptionAborted;
}

int32_t SAsyncLogWriter_IsExceptionAborted(void) {
    return __atomic_load_n(_pExceptionAborted.load(std::memory_order_acquire), __ATOMIC_ACQUIRE);
}

void SAsyncLogWriter_SetInternalAborted(int32_t value) {
    _internalAborted.store(value, std::memory_order_release);
}

int32_t SAsyncLogWriter_IsInternalAborted(void) {
    return _internalAborted.load(std::memory_order_acquire);
}

int32_t SLog_StartAsyncLogWriterThreads(volatile int32_t *pNormalTerminatedFlag,
        volatile int32_t *pExceptionAbortedFlag, int32_t waitForThreads) {
    SLog_DisableAsyncLogAppenders();
    const pev::log::LogInstance &inst = pev::log::instance();
    const int32_t count = std::min(inst.logConfigItemsCount, pev::log::kMaxConfigItems);
    if (count < 0) {
        SLOG_ERROR("Invalid log config items count (%d)!", count);
        return -1;
    }
    if (count == 0) {
        SLOG_WARN("Invalid log config items count (%d)!", count);
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        _writerRecords[i] = SLogAppender{};
        if (!pev::log::resolveLogAppender(&inst.logConfigItems[i], &_writerRecords[i], i)) {
            SLOG_ERROR("Resolve logger appender[%d] config failure! logMode[%s], logFile[%s]", i,
                    inst.logConfigItems[i].logMode, inst.logConfigItems[i].logFile);
            return -1;
        }
    }
    SAsyncLogWriter_SetNormalTerminatedFlagRef(pNormalTerminatedFlag);
    SAsyncLogWriter_SetExceptionAbortedFlagRef(pExceptionAbortedFlag);

    int32_t started = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!_writerRecords[i].isAsync) {
            continue;
        }
        _writerQueues[i] = SRingBuf{};
        _writerRecords[i].pQueueAccessor = &_writerQueues[i];
        const int err = pthread_create(&_writerThreads[started], nullptr, writerThreadMain, &_writerRecords[i]);
        if (err != 0) {
            SLOG_ERROR("Create async log writer thread failure! error[%d]", err);
            return abortStart();
        }
        ++started;
    }
    if (waitForThreads) {
        for (int32_t i = 0; i < started; ++i) {
            pthread_join(_writerThreads[i], nullptr);
        }
    } else {
        for (int32_t i = 0; i < started; ++i) {
            if (_internalAborted.load(std::memory_order_acquire) || SAsyncLogWriter_IsNormalTerminated()) {
                break;
            }
            int32_t retries = 0;
            int err = 0;
            while ((err = pthread_kill(_writerThreads[i], 0)) != 0 && ++retries <= 50) {
                sleepMs(10);
            }
            if (err != 0) {
                SLOG_ERROR("Check async log writer thread failure! error[%d]", err);
                return abortStart();
            }
        }
        for (int32_t i = 0; i < started; ++i) {
            pthread_detach(_writerThreads[i]);
        }
    }
    sleepMs(50);
    return _internalAborted.load(std::memory_order_acquire) ? -1 : started;
}

}  // extern "C"
