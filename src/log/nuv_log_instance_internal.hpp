// Process-wide and thread-local state of the logger, shared by the log call and the code that
// builds and names the instance. Nothing here is exported.
#ifndef PEV_LOG_NUV_LOG_INSTANCE_INTERNAL_HPP
#define PEV_LOG_NUV_LOG_INSTANCE_INTERNAL_HPP

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "collection/ring_buf/ring_buf.h"
#include "log/nuv_log_config.h"
#include "log/nuv_log_instance.h"

namespace pev::log {

constexpr int32_t kLogNameSize = 64;
constexpr int32_t kLogPathSize = 256;
constexpr int32_t kMaxConfigItems = 32;

// One whole configuration as a log call sees it: the appenders one build (or rebuild) produced
// and the log system name its lines carry. generation changes whenever a build may have moved
// appenders to other positions, so that per-thread paths cached for the old positions stop
// applying.
// Log calls reading a set, counted on one of several lines chosen by the caller's processor, so
// that threads logging at once on different processors do not pass one line between them.
constexpr int32_t kReaderStripes = 8;
struct alignas(64) ReaderStripe {
    std::atomic<int32_t> count{0};
};

inline int32_t readerStripe() {
    const int cpu = sched_getcpu();     // a read of the thread's own area, not a system call
    return cpu > 0 ? cpu % kReaderStripes : 0;
}

struct AppenderSet {
    // A builder rewrites a set only once it is no longer published and every stripe has dropped
    // to 0. A call decrements the stripe it incremented, wherever it runs by then.
    ReaderStripe readers[kReaderStripes];
    int32_t appenderCount = 0;
    uint32_t generation = 0;
    char logName[kLogNameSize] = "";
    SLogAppender appenders[SLOG_MAX_APPENDER_COUNT]{};
    // The next set made beyond the instance's first ones; set before this one is reachable.
    AppenderSet *pNextMade = nullptr;

    // Read by no log call now. A call that counts itself later re-checks the published set
    // and leaves this one alone unless it is published again.
    bool isUnread() const {
        for (const ReaderStripe &stripe : readers) {
            if (stripe.count.load(std::memory_order_seq_cst) != 0) {
                return false;
            }
        }
        return true;
    }
};

// Copies everything but the reader count.
void copyConfiguration(AppenderSet &dst, const AppenderSet &src);

// A queue handle and the mapping of its segment, shared by the sets that carry the appender it
// serves. It is let go only once no set that a log call may still read refers to it: a line that
// waits for room in the queue keeps it until the line is in.
struct QueueAttachment {
    SRingBuf queue{};
    void *pShm = nullptr;       // NULL while the attachment is free
    QueueAttachment *pNextMade = nullptr;
};

// Sets and attachments the instance starts with; more are made when every one is in use (a line
// blocked in its file keeps the set it read for as long as it blocks) and kept for later builds.
constexpr int32_t kFirstSets = 3;
constexpr int32_t kFirstAttachments = SLOG_MAX_APPENDER_COUNT;

class HeldLines;

// One log instance per process. The log call never locks and never waits: it counts itself as a
// reader of the published set while it uses it. A build, rebuild or rename (holding the instance
// mutex) fills a set that no call reads, publishes it and leaves the one it replaces to the calls
// still reading it; it never waits for them. isInitialized is cleared only by a build that fails,
// so that lines go to the default appender from then on.
struct LogInstance {
    std::atomic<uint8_t> isInitialized{0};
    // currentThreadId() of the thread that holds the instance mutex, 0 while none does; on the line
    // a log call reads anyway. Its lines wait in pHeldLines (which only it uses) for the release.
    std::atomic<uintptr_t> holder{0};
    HeldLines *pHeldLines = nullptr;
    AppenderSet firstSets[kFirstSets];
    std::atomic<AppenderSet *> pMoreSets{nullptr};
    std::atomic<AppenderSet *> pPublished{&firstSets[0]};
    // The system name set last, written under the instance mutex; a builder copies it into the
    // set it publishes, so that a line carries the name of the configuration that writes it.
    char pendingLogName[kLogNameSize] = "";
    int32_t logConfigItemsCount = 0;
    SLogConfigItem logConfigItems[kMaxConfigItems]{};
    QueueAttachment firstAttachments[kFirstAttachments];
    std::atomic<QueueAttachment *> pMoreAttachments{nullptr};

    // Only for a holder of the instance mutex (or a single-threaded caller): the published set is
    // never rewritten, but it changes when another thread publishes.
    AppenderSet &published() { return *pPublished.load(std::memory_order_acquire); }

    // For the holder of the instance mutex: a set that is neither published nor read, to fill;
    // NULL (logged, errno ENOMEM) when every set is in use and no other can be made.
    AppenderSet *spare();

    // For the holder of the instance mutex: a free attachment, NULL when none can be made.
    QueueAttachment *freeAttachment();

    // For the holder of the instance mutex: detaches the queues that no set a log call may read
    // refers to any more. Every publish is followed by it.
    void releaseUnusedAttachments();

    // Every set of the instance, the ones made later too; safe beside a builder.
    template <typename Fn>
    void forEachSet(Fn &&fn) {
        for (AppenderSet &set : firstSets) {
            fn(set);
        }
        for (AppenderSet *pSet = pMoreSets.load(std::memory_order_acquire); pSet; pSet = pSet->pNextMade) {
            fn(*pSet);
        }
    }

    // The record's position among the appenders of one of the sets (and that set), -1 for a
    // record of the caller's own.
    int32_t positionOf(const SLogAppender *pAppender, const AppenderSet **ppSet = nullptr) {
        int32_t position = -1;
        forEachSet([&](const AppenderSet &set) {
            if (pAppender >= set.appenders && pAppender < set.appenders + SLOG_MAX_APPENDER_COUNT) {
                position = static_cast<int32_t>(pAppender - set.appenders);
                if (ppSet) {
                    *ppSet = &set;
                }
            }
        });
        return position;
    }

    // Makes the filled set, with the system name set last (a template expanded while filling it
    // may have changed it), the one every later log call uses, and lets go of the queues no one
    // uses any more. Sequentially consistent, paired with the readers' count and re-check in
    // pin().
    void publish(AppenderSet &set) {
        memcpy(set.logName, pendingLogName, sizeof(set.logName));
        pPublished.store(&set, std::memory_order_seq_cst);
        releaseUnusedAttachments();
    }

    // Counts the caller as a reader of the published set on the given stripe and returns that
    // set. The count is taken first and the set re-checked: a builder that published another set
    // and then saw no reader of this one on that stripe may already be rewriting it, and then the
    // call retries with the new one.
    AppenderSet &pin(int32_t stripe) {
        AppenderSet *pSet = pPublished.load(std::memory_order_acquire);
        for (;;) {
            pSet->readers[stripe].count.fetch_add(1, std::memory_order_seq_cst);
            AppenderSet *pNow = pPublished.load(std::memory_order_seq_cst);
            if (PEV_LIKELY(pNow == pSet)) {
                return *pSet;
            }
            unpin(*pSet, stripe);
            pSet = pNow;
        }
    }
    static void unpin(AppenderSet &set, int32_t stripe) {
        set.readers[stripe].count.fetch_sub(1, std::memory_order_release);
    }
};

// Pins the published set for a scope.
class PinnedSet {
public:
    explicit PinnedSet(LogInstance &inst) : stripe_(readerStripe()), set_(inst.pin(stripe_)) {}
    ~PinnedSet() { LogInstance::unpin(set_, stripe_); }
    PinnedSet(const PinnedSet &) = delete;
    PinnedSet &operator=(const PinnedSet &) = delete;
    AppenderSet &operator*() const { return set_; }
    AppenderSet *operator->() const { return &set_; }

private:
    int32_t stripe_;
    AppenderSet &set_;
};

LogInstance &instance();

// Fills a zeroed appender record from one configuration item; NULL when it cannot be resolved.
SLogAppender *resolveLogAppender(const SLogConfigItem *pItem, SLogAppender *pAppender, int32_t appenderIndex);

// Copies a text cut to the buffer's room, always NUL-terminated.
inline void copyCut(char *pDst, size_t dstSize, const char *pSrc) {
    const size_t len = strnlen(pSrc, dstSize - 1);
    memcpy(pDst, pSrc, len);
    pDst[len] = '\0';
}

inline const char *orNull(const char *p) {
    return p ? p : "NULL";
}

// The log system name of the published set (for tests and single-threaded callers), and the
// calling thread's log name. Thread-local state is reached through functions: extern
// thread_local arrays across translation units trip the sanitizers' checks of the TLS wrappers.
char *logName();
char *threadLogName();

// For the holder of the instance mutex: sets the pending system name (a NULL or blank name gives
// "undefined"), and publishes it with the current appenders when it differs from the published
// one. A build or rebuild publishes it with its own set instead.
void setPendingLogName(const char *pName);
void publishPendingLogName();

// The calling thread's own paths, expanded for the appender set of one generation.
struct ThreadLogPaths {
    uint32_t generation;
    char paths[SLOG_MAX_APPENDER_COUNT][kLogPathSize];
};
// The calling thread's record, made on first use and freed when the thread ends; NULL with errno
// when it cannot be made.
ThreadLogPaths *threadLogPaths();
// The thread's path for one appender of that generation, or NULL when it has none.
const char *threadLogPathFor(uint32_t generation, int32_t appenderIndex);

}  // namespace pev::log

#endif  // PEV_LOG_NUV_LOG_INSTANCE_INTERNAL_HPP
