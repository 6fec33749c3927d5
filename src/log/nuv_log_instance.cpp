#define SLOG_THIS_MASK 0

#include "log/nuv_log_instance.h"

#include <pthread.h>
#include <sched.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "log/nuv_log.h"
#include "log/nuv_log_fork_guard.hpp"
#include "log/nuv_log_impl_console.h"
#include "log/nuv_log_instance_internal.hpp"
#include "log/nuv_log_instance_lock.hpp"
#include "log/nuv_log_time.hpp"

namespace pev::log {

namespace {

LogInstance _logInstance;

// Plain process-wide settings: they are set before threads start and read without a lock.
std::atomic<int32_t> _logMask{-1};
std::atomic<int8_t> _minLogLevel{-1};
std::atomic<int8_t> _minLogLevelLimit{-1};
// Read only once some thread has set a level of its own (see passesLevelFilter), so the default
// model's lookup of the thread's block stays off the common path; initial-exec would keep the
// library from loading with dlopen.
thread_local int8_t _threadMinLogLevel = -1;
// The lowest level any thread has set for itself, INT8_MAX while none has; it only goes down,
// so the macros' filter level stays a bound that never drops a line a thread would pass.
std::atomic<int8_t> _lowestThreadLevel{INT8_MAX};
thread_local char _threadLogName[kLogNameSize] = "";
// The per-appender paths live on the heap, made by the thread's first rebuild: every thread of
// the process carries a thread-local block, and few threads ever rebuild their paths.
thread_local ThreadLogPaths *_pThreadLogPaths = nullptr;

void freeThreadLogPaths(void *pPaths) {
    _pThreadLogPaths = nullptr;
    free(pPaths);
}

// Frees a thread's record when the thread ends. The key goes when the library is unloaded, so
// that no thread ending later calls into unmapped code.
struct ThreadLogPathsKey {
    pthread_key_t key{};
    bool isMade = pthread_key_create(&key, freeThreadLogPaths) == 0;
    ThreadLogPathsKey() = default;
    ThreadLogPathsKey(const ThreadLogPathsKey &) = delete;
    ThreadLogPathsKey &operator=(const ThreadLogPathsKey &) = delete;
    ~ThreadLogPathsKey() {
        if (isMade) {
            pthread_key_delete(key);
        }
    }
};

SLogAppender _defaultAppender = {
    &__NUV_slogModes[SLOG_MODE_CONSOLE], SLog_ConsoleStderrLoggerImpl, nullptr, nullptr,
    SLOG_LEVEL_TRACE, SLOG_LEVEL_FATAL, SLOG_KIND_CONSOLE, 0, 0, 0, 0, 0, 0, "DEFAULT", "",
};

constexpr const char kEmpty[] = "";

inline bool passesLevelFilter(int8_t level) {
    // Most processes never set a thread level; they skip the thread-local read.
    if (_lowestThreadLevel.load(std::memory_order_relaxed) != INT8_MAX) {
        const int8_t threadLevel = _threadMinLogLevel;
        if (threadLevel >= 0) {
            return level >= threadLevel;
        }
    }
    return level >= _minLogLevel.load(std::memory_order_relaxed);
}

// Recomputes the macros' filter level after a minimum level changed. Two setters on different
// threads may store out of order; whoever stores last sees the other's inputs when it checks
// again (the exchange orders it after the earlier store), and stores once more when they moved.
// No lock: a setter's lock held by another thread at a fork would stay locked in the child.
void updateFilterLevel() {
    for (;;) {
        const int8_t level = std::min(_minLogLevel.load(), _lowestThreadLevel.load());
        __atomic_exchange_n(&__NUV_slogFilterLevel, level, __ATOMIC_SEQ_CST);
        if (std::min(_minLogLevel.load(), _lowestThreadLevel.load()) == level) {
            return;
        }
    }
}

void setThreadLevel(int8_t level) {
    _threadMinLogLevel = level;
    if (level < 0) {
        return;
    }
    int8_t lowest = _lowestThreadLevel.load(std::memory_order_relaxed);
    while (level < lowest && !_lowestThreadLevel.compare_exchange_weak(lowest, level, std::memory_order_relaxed)) {
    }
    updateFilterLevel();
}

inline bool acceptsLine(const SLogAppender &appender, int32_t mask, int8_t level) {
    if (mask != 0 && (mask & appender.kind) != 0) {
        return false;
    }
    return level >= appender.minLogLevel && level <= appender.maxLogLevel;
}

// The printed file name: the part behind the last slash of an absolute name, looking only
// at the characters before the size and not at the first or the last one.
const char *printedFileName(const char *pFile, int32_t fileNameSize) {
    if (!pFile || pFile[0] != '/') {
        return pFile ? pFile : kEmpty;
    }
    const int32_t len = static_cast<int32_t>(strnlen(pFile, fileNameSize > 0 ? fileNameSize : 0));
    for (int32_t i = len - 2; i >= 1; --i) {
        if (pFile[i] == '/') {
            return pFile + i + 1;
        }
    }
    return pFile;
}

inline char *putDigits(char *p, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

// The calling thread's last "YYYYMMDD-hh:mm:ss." and the second it shows: a thread logs many
// lines in one second, and the date arithmetic would cost more than the rest of the header. The
// marks are seconds that no clock shows: a board without a real-time clock starts at second 0.
constexpr int32_t kSecondTextLen = 18;
constexpr int64_t kSecondNotWritten = INT64_MIN;
constexpr int64_t kSecondBeingWritten = INT64_MIN + 1;
struct SecondText {
    std::atomic<int64_t> second;    // read and written by the thread and its signal handlers only
    char text[kSecondTextLen];
};
thread_local SecondText _secondText = {kSecondNotWritten, {}};

// Formats "YYYYMMDD-hh:mm:ss." by hand: snprintf would cost more than the rest of the header.
char *putSecond(char *p, int64_t seconds) {
    const CivilTime ct = toUtc8(seconds);
    if (ct.year >= 0 && ct.year <= 9999) {
        p = putDigits(p, static_cast<uint32_t>(ct.year), 4);
    } else {
        p += sprintf(p, "%d", ct.year);
    }
    p = putDigits(p, static_cast<uint32_t>(ct.month), 2);
    p = putDigits(p, static_cast<uint32_t>(ct.day), 2);
    *p++ = '-';
    p = putDigits(p, static_cast<uint32_t>(ct.hour), 2);
    *p++ = ':';
    p = putDigits(p, static_cast<uint32_t>(ct.minute), 2);
    *p++ = ':';
    p = putDigits(p, static_cast<uint32_t>(ct.second), 2);
    *p++ = '.';
    return p;
}

// "YYYYMMDD-hh:mm:ss.mmm", the second's part from the thread's text when it shows this second.
// A signal handler's line inside the update of the text finds it being written and formats its
// own, leaving the text to the line it interrupted; one that renews the text while a line copies
// it leaves another second there, and the line formats its own.
__attribute__((hot)) char *putTimestamp(char *p) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    const auto milliseconds = static_cast<uint32_t>(tv.tv_usec / 1000);
    SecondText &cached = _secondText;
    if (PEV_LIKELY(cached.second.load(std::memory_order_relaxed) == tv.tv_sec)) {
        memcpy(p, cached.text, kSecondTextLen);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (PEV_LIKELY(cached.second.load(std::memory_order_relaxed) == tv.tv_sec)) {
            return putDigits(p + kSecondTextLen, milliseconds, 3);
        }
    }
    char *const pStart = p;
    p = putSecond(p, tv.tv_sec);
    if (cached.second.load(std::memory_order_relaxed) != kSecondBeingWritten && p - pStart == kSecondTextLen) {
        cached.second.store(kSecondBeingWritten, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        memcpy(cached.text, pStart, kSecondTextLen);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        cached.second.store(tv.tv_sec, std::memory_order_relaxed);
    }
    return putDigits(p, milliseconds, 3);
}

// The C library no longer caches the process id, and a system call per line would cost more
// than the rest of the header: the id is kept with what a forked child starts without.
pid_t currentPid() {
    std::atomic<pid_t> &cachedPid = processLocal().cachedPid;
    pid_t pid = cachedPid.load(std::memory_order_relaxed);
    if (PEV_UNLIKELY(pid == 0)) {
        pid = getpid();
        cachedPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// A child has only the forking thread: a build or rename that another thread was in the middle
// of never releases the mutex there, and the name it was setting may be half written. The reader
// counts stay as they are: the forking thread may be inside a line of its own (a fork from a
// signal handler) that ends in the child, and the sets that the other threads were reading merely
// stay unused there. Every child runs this: it writes no page it need not, each costing a copy.
__attribute__((cold)) void resetInstanceInChild() {
    if (resetInstanceMutexInChild()) {
        memcpy(_logInstance.pendingLogName, _logInstance.published().logName, sizeof(_logInstance.pendingLogName));
    }
}

// Registered when the library is loaded, before any thread can log or fork: registering it on
// first use let a fork racing with that first use leave the child waiting on a half-done
// initialisation. The C library drops the handler again when the library is unloaded.
const int _isResetRegistered = pthread_atfork(nullptr, nullptr, resetInstanceInChild);

// Appends to a line, cutting whatever passes its end: the header of every line is put together
// here by hand, as snprintf(" %-5s [%5u] (%s:%d) <%s.%s> - ") would, at a fraction of its cost.
class LineCursor {
    static constexpr ptrdiff_t kShortPiece = 16;

public:
    LineCursor(char *p, char *pEnd) : p_(p), pEnd_(pEnd) {}

    char *at() const { return p_; }
    bool isFull() const { return p_ >= pEnd_; }

    void put(char c) {
        if (p_ < pEnd_) {
            *p_++ = c;
        }
    }
    // Most pieces are short (a level, a file or a function name): a byte loop costs less than
    // the two calls that copy a longer rest.
    void put(const char *pText) {
        char *const pStop = pEnd_ - p_ > kShortPiece ? p_ + kShortPiece : pEnd_;
        while (p_ < pStop && *pText) {
            *p_++ = *pText++;
        }
        if (*pText && p_ < pEnd_) {
            const size_t len = strnlen(pText, static_cast<size_t>(pEnd_ - p_));
            memcpy(p_, pText, len);
            p_ += len;
        }
    }
    // A literal piece of the header: its length is known, and the copy is a few moves.
    template <size_t N>
    void putLiteral(const char (&text)[N]) {
        constexpr size_t kLen = N - 1;
        if (static_cast<size_t>(pEnd_ - p_) >= kLen) {
            memcpy(p_, text, kLen);
            p_ += kLen;
        } else {
            put(text);
        }
    }
    // Left-aligned in width columns (%-Ns).
    void putLeft(const char *pText, int32_t width) {
        char *const pStart = p_;
        put(pText);
        while (p_ - pStart < width && p_ < pEnd_) {
            *p_++ = ' ';
        }
    }
    // Right-aligned in width columns (%Nu; width 0: %u).
    void putRight(uint32_t value, int32_t width) {
        char digits[10];
        int32_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int32_t pad = width - n; pad > 0; --pad) {
            put(' ');
        }
        while (n > 0) {
            put(digits[--n]);
        }
    }
    void putInt(int32_t value) {
        if (value < 0) {
            put('-');
        }
        putRight(value < 0 ? 0U - static_cast<uint32_t>(value) : static_cast<uint32_t>(value), 0);
    }

private:
    char *p_;
    char *const pEnd_;
};

// Builds the whole line into buf (SLOG_MAX_LINE_SIZE bytes) and returns its length.
// The functions every written line runs through are marked hot, here and in the file appender:
// the compiler keeps them side by side, so a line's code spans few pages, which pays after each
// of the line's system calls on machines whose system calls cost the process its address cache.
__attribute__((hot)) int32_t formatLine(char *buf, const char *pFile, int32_t fileNameSize, int32_t line, const char *pFunction,
        const SLogLevel *pLevel, const char *pSystemName, const char *pFmt, va_list ap) {
    constexpr int32_t kCap = SLOG_MAX_LINE_SIZE - 1;  // room for the newline
    LineCursor out(putTimestamp(buf), buf + kCap);
    out.put(' ');
    out.putLeft(pLevel->name, 5);
    out.putLiteral(" [");
    out.putRight(static_cast<uint32_t>(currentPid()), 5);
    out.putLiteral("] (");
    out.put(printedFileName(pFile, fileNameSize));
    out.put(':');
    out.putInt(line);
    out.putLiteral(") <");
    out.put(_threadLogName[0] ? _threadLogName : pSystemName);
    out.put('.');
    out.put(pFunction ? pFunction : kEmpty);
    out.putLiteral("> - ");
    int32_t used = static_cast<int32_t>(out.at() - buf);
    if (!out.isFull()) {
        const int n = vsnprintf(out.at(), static_cast<size_t>(SLOG_MAX_LINE_SIZE - used), pFmt, ap);
        used = std::min(used + std::max(n, 0), kCap);
    }
    buf[used++] = '\n';
    if (used < SLOG_MAX_LINE_SIZE) {
        buf[used] = '\0';
    }
    return used;
}

// The part of the log call past the level filter; apart, so that a filtered line does not pay
// for the line buffer's stack frame.
__attribute__((noinline, hot)) void deliverLine(const char *pFile, int32_t fileNameSize, int32_t line,
        const char *pFunction, SLogMask mask, const SLogLevel *pLevel, const char *pFmt, va_list ap) {
    const int8_t level = pLevel->level;
    const int savedErrno = errno;
    const int32_t processMask = _logMask.load(std::memory_order_relaxed);
    if (processMask >= 0) {
        mask = processMask;
    }

    // One configuration serves the whole line: its name, its appenders and their paths.
    LogInstance &inst = _logInstance;
    const bool isInitialized = inst.isInitialized.load(std::memory_order_acquire);
    if (PEV_UNLIKELY(inst.holder.load(std::memory_order_relaxed) != 0) && holdsInstanceLock()) {
        inst.pHeldLines->hold({pFile, pFunction, pLevel, fileNameSize, line, mask, 0}, pFmt, ap);
        errno = savedErrno;
        return;
    }
    const PinnedSet pinned(inst);
    AppenderSet &set = *pinned;

    // The line is formatted on the stack, once, when the first appender accepts it.
    char buf[SLOG_MAX_LINE_SIZE];
    int32_t length = -1;
    auto deliver = [&](SLogAppender &appender, const char *pPath) {
        if (!acceptsLine(appender, mask, level)) {
            return;
        }
        if (length < 0) {
            length = formatLine(buf, pFile, fileNameSize, line, pFunction, pLevel, set.logName, pFmt, ap);
        }
        appender.fnLogger(&appender, pPath, pLevel, buf, length);
    };

    if (!isInitialized) {
        deliver(_defaultAppender, nullptr);
    } else {
        const int32_t count = std::min(set.appenderCount, static_cast<int32_t>(SLOG_MAX_APPENDER_COUNT));
        for (int32_t i = 0; i < count; ++i) {
            SLogAppender &appender = set.appenders[i];
            const char *pThreadPath = threadLogPathFor(set.generation, i);
            deliver(appender, pThreadPath ? pThreadPath : appender.logFile);
        }
    }
    if (savedErrno > 0) {
        errno = savedErrno;
    }
}

inline void logV(const char *pFile, int32_t fileNameSize, int32_t line, const char *pFunction, SLogMask mask,
        const SLogLevel *pLevel, const char *pFmt, va_list ap) {
    if (PEV_UNLIKELY(!pLevel || !pFmt) || !passesLevelFilter(pLevel->level)) {
        return;
    }
    deliverLine(pFile, fileNameSize, line, pFunction, mask, pLevel, pFmt, ap);
}

int8_t raisedToLimit(int8_t level) {
    const int8_t limit = _minLogLevelLimit.load(std::memory_order_relaxed);
    return level < limit ? limit : level;
}

void setProcessMask(int32_t mask) {
    _logMask.store(mask, std::memory_order_relaxed);
}

}  // namespace

__attribute__((cold)) LogInstance &instance() {
    return _logInstance;
}

void copyConfiguration(AppenderSet &dst, const AppenderSet &src) {
    dst.appenderCount = src.appenderCount;
    dst.generation = src.generation;
    memcpy(dst.logName, src.logName, sizeof(dst.logName));
    memcpy(static_cast<void *>(dst.appenders), src.appenders, sizeof(dst.appenders));
}

AppenderSet *LogInstance::spare() {
    const AppenderSet *pCurrent = &published();
    AppenderSet *pFound = nullptr;
    forEachSet([&](AppenderSet &set) {
        if (!pFound && &set != pCurrent && set.isUnread()) {
            pFound = &set;
        }
    });
    if (pFound) {
        return pFound;
    }
    // Every set is published or still read, by lines blocked in their files: one more, kept for
    // later builds, so that the sets made stay as few as the lines that ever block at once.
    auto *pMade = new (std::nothrow) AppenderSet;
    if (!pMade) {
        SLOG_ERROR("No room for another logger configuration!");
        errno = ENOMEM;
        return nullptr;
    }
    pMade->pNextMade = pMoreSets.load(std::memory_order_relaxed);
    pMoreSets.store(pMade, std::memory_order_release);
    return pMade;
}

char *logName() {
    return _logInstance.published().logName;
}

char *threadLogName() {
    return _threadLogName;
}

ThreadLogPaths *threadLogPaths() {
    if (_pThreadLogPaths) {
        return _pThreadLogPaths;
    }
    static ThreadLogPathsKey pathsKey;
    if (!pathsKey.isMade) {
        errno = EAGAIN;
        return nullptr;
    }
    auto *pPaths = static_cast<ThreadLogPaths *>(calloc(1, sizeof(ThreadLogPaths)));
    if (!pPaths) {
        errno = ENOMEM;
        return nullptr;
    }
    if (pthread_setspecific(pathsKey.key, pPaths) != 0) {
        free(pPaths);
        errno = ENOMEM;
        return nullptr;
    }
    _pThreadLogPaths = pPaths;
    return pPaths;
}

const char *threadLogPathFor(uint32_t generation, int32_t appenderIndex) {
    const ThreadLogPaths *pPaths = _pThreadLogPaths;
    if (!pPaths || pPaths->generation != generation || !pPaths->paths[appenderIndex][0]) {
        return nullptr;
    }
    return pPaths->paths[appenderIndex];
}

}  // namespace pev::log

using namespace pev::log;

int8_t __NUV_slogFilterLevel = -1;

#define SLOG_DEFINE_SIMPLENESS(fnName, levelValue)                                  \
    void fnName(const char *pFmt, ...) {                                            \
        va_list ap;                                                                 \
        va_start(ap, pFmt);                                                         \
        logV(kEmpty, 1, 0, kEmpty, SLOG_MASK_NONE, &__NUV_slogLevels[levelValue], pFmt, ap); \
        va_end(ap);                                                                 \
    }

extern "C" {

__attribute__((hot)) void _SLog_LogImpl(const char *pFile, int32_t fileNameSize, int32_t line, const char *pFunction, SLogMask mask,
        const SLogLevel *pLevel, const char *pFmt, ...) {
    va_list ap;
    va_start(ap, pFmt);
    logV(pFile, fileNameSize, line, pFunction, mask, pLevel, pFmt, ap);
    va_end(ap);
}

const SLogLevel *SLog_GetMinLogLevel(void) {
    const int8_t level = std::max(_threadMinLogLevel, _minLogLevel.load(std::memory_order_relaxed));
    return SLog_GetLogLevelByValue(level);
}

void SLog_SetMinLogLevel(const SLogLevel *pLevel) {
    if (pLevel) {
        _minLogLevel.store(raisedToLimit(pLevel->level), std::memory_order_relaxed);
        updateFilterLevel();
    }
}

void SLog_SetThreadMinLogLevel(const SLogLevel *pLevel) {
    if (pLevel) {
        setThreadLevel(raisedToLimit(pLevel->level));
    }
}

const SLogLevel *SLog_GetMinLevelLimit(void) {
    return SLog_GetLogLevelByValue(_minLogLevelLimit.load(std::memory_order_relaxed));
}

void SLog_SetMinLevelLimit(const SLogLevel *pLevel) {
    if (!pLevel) {
        _minLogLevelLimit.store(-1, std::memory_order_relaxed);
        return;
    }
    const int8_t limit = pLevel->level;
    _minLogLevelLimit.store(limit, std::memory_order_relaxed);
    if (_minLogLevel.load(std::memory_order_relaxed) < limit) {
        _minLogLevel.store(limit, std::memory_order_relaxed);
    }
    if (_threadMinLogLevel >= 0 && _threadMinLogLevel < limit) {
        setThreadLevel(limit);
    }
    updateFilterLevel();
}

int32_t SLog_IsLogLevelAble(const SLogLevel *pLevel) {
    if (!pLevel || pLevel->level <= 0 || !passesLevelFilter(pLevel->level)) {
        return 0;
    }
    const int8_t level = pLevel->level;
    LogInstance &inst = _logInstance;
    if (!inst.isInitialized.load(std::memory_order_acquire)) {
        return level >= _defaultAppender.minLogLevel && level <= _defaultAppender.maxLogLevel;
    }
    const PinnedSet pinned(inst);
    const AppenderSet &set = *pinned;
    const int32_t count = std::min(set.appenderCount, static_cast<int32_t>(SLOG_MAX_APPENDER_COUNT));
    for (int32_t i = 0; i < count; ++i) {
        if (acceptsLine(set.appenders[i], 0, level)) {
            return 1;
        }
    }
    return 0;
}

int32_t SLog_GetLogMask(void) {
    return _logMask.load(std::memory_order_relaxed);
}

void SLog_SetLogMask(int32_t mask) {
    setProcessMask(mask);
}

void SLog_ResetLogMask(void) {
    setProcessMask(-1);
}

void SLog_DisableAllMask(void) {
    setProcessMask(0);
}

void SLog_EnableAllMask(void) {
    setProcessMask(0xFFFF);
}

void SLog_EnableSpecifyMask(int32_t bits) {
    const int32_t mask = SLog_GetLogMask();
    setProcessMask(mask > 0 ? (mask | bits) : bits);
}

void SLog_DisableSpecifyMask(int32_t bits) {
    const int32_t mask = SLog_GetLogMask();
    setProcessMask(mask > 0 ? (mask & ~bits) : 0);
}

int32_t SLog_IsInstanceInitialized(void) {
    return _logInstance.isInitialized.load(std::memory_order_acquire) ? 1 : 0;
}

SLogAppender *SLog_GetDefaultLogAppender(void) {
    return &_defaultAppender;
}

SLOG_DEFINE_SIMPLENESS(_SLog_LogSimpleness, SLOG_LEVEL_TRACE)
SLOG_DEFINE_SIMPLENESS(_SLog_LogSimplenessMasked, SLOG_LEVEL_TRACE)
SLOG_DEFINE_SIMPLENESS(_SLog_TraceSimpleness, SLOG_LEVEL_TRACE)
SLOG_DEFINE_SIMPLENESS(_SLog_TraceSimplenessMasked, SLOG_LEVEL_TRACE)
SLOG_DEFINE_SIMPLENESS(_SLog_DebugSimpleness, SLOG_LEVEL_DEBUG)
SLOG_DEFINE_SIMPLENESS(_SLog_DebugSimplenessMasked, SLOG_LEVEL_DEBUG)
SLOG_DEFINE_SIMPLENESS(_SLog_InfoSimpleness, SLOG_LEVEL_INFO)
SLOG_DEFINE_SIMPLENESS(_SLog_InfoSimplenessMasked, SLOG_LEVEL_INFO)
SLOG_DEFINE_SIMPLENESS(_SLog_WarnSimpleness, SLOG_LEVEL_WARN)
SLOG_DEFINE_SIMPLENESS(_SLog_WarnSimplenessMasked, SLOG_LEVEL_WARN)
SLOG_DEFINE_SIMPLENESS(_SLog_ErrorSimpleness, SLOG_LEVEL_ERROR)
SLOG_DEFINE_SIMPLENESS(_SLog_ErrorSimplenessMasked, SLOG_LEVEL_ERROR)
SLOG_DEFINE_SIMPLENESS(_SLog_BzInfoSimpleness, SLOG_LEVEL_BZINF)
SLOG_DEFINE_SIMPLENESS(_SLog_BzInfoSimplenessMasked, SLOG_LEVEL_BZINF)
SLOG_DEFINE_SIMPLENESS(_SLog_BzWarnSimpleness, SLOG_LEVEL_BZWRN)
SLOG_DEFINE_SIMPLENESS(_SLog_BzWarnSimplenessMasked, SLOG_LEVEL_BZWRN)
SLOG_DEFINE_SIMPLENESS(_SLog_BzErrorSimpleness, SLOG_LEVEL_BZERR)
SLOG_DEFINE_SIMPLENESS(_SLog_BzErrorSimplenessMasked, SLOG_LEVEL_BZERR)
SLOG_DEFINE_SIMPLENESS(_SLog_FatalSimpleness, SLOG_LEVEL_FATAL)
SLOG_DEFINE_SIMPLENESS(_SLog_FatalSimplenessMasked, SLOG_LEVEL_FATAL)

static void logFullV(const SLogLevel *pLevel, const char *pFmt, va_list ap) {
    logV(kEmpty, 1, 0, kEmpty, SLOG_MASK_NONE, pLevel, pFmt, ap);
}

void _SLog_LogFullSimpleness(const SLogLevel *pLevel, const char *pFmt, ...) {
    va_list ap;
    va_start(ap, pFmt);
    logFullV(pLevel, pFmt, ap);
    va_end(ap);
}

void _SLog_LogFullSimplenessMasked(const SLogLevel *pLevel, const char *pFmt, ...) {
    va_list ap;
    va_start(ap, pFmt);
    logFullV(pLevel, pFmt, ap);
    va_end(ap);
}

static void assertV(int32_t condition, const char *pFunction, int32_t line, const char *pFmt, va_list ap) {
    // The message is formatted whatever the condition, so a format fault shows in every run.
    char message[SLOG_MAX_LINE_SIZE];
    vsnprintf(message, sizeof(message), pFmt ? pFmt : kEmpty, ap);
    if (!condition) {
        static constexpr char kFile[] = "nuv_log_instance";
        _SLog_LogImpl(kFile, sizeof(kFile), line, pFunction, SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_ERROR],
                "[ERROR] ASSERT: FALSE - %s", message);
    }
}

void _SLog_AssertSimpleness(int32_t condition, const char *pFmt, ...) {
    va_list ap;
    va_start(ap, pFmt);
    assertV(condition, __func__, __LINE__, pFmt, ap);
    va_end(ap);
}

intptr_t _SLog_AssertSimplenessRV(int32_t condition, intptr_t value, const char *pFmt, ...) {
    va_list ap;
    va_start(ap, pFmt);
    assertV(condition, __func__, __LINE__, pFmt, ap);
    va_end(ap);
    return value;
}

}  // extern "C"
