#define SLOG_THIS_MASK 0

#include "log/nuv_log_async_queue.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "log/nuv_async_log_appender.h"
#include "log/nuv_log.h"
#include "log/nuv_log_impl_file.h"
#include "log/nuv_log_instance_internal.hpp"
#include "log/nuv_log_instance_lock.hpp"
#include "util/string_convert.h"

namespace {

using pev::log::instance;
using pev::log::LogInstance;

constexpr int32_t kMemoWaitTries = 10;

// The kept items resolved into private records; false (logged) on a bad count or item.
bool resolveKeptItems(SLogAppender *pOut, int32_t *pCount) {
    const LogInstance &inst = instance();
    const int32_t count = inst.logConfigItemsCount;
    *pCount = count;
    if (count < 0) {
        SLOG_ERROR("Invalid log config items count (%d)!", count);
        return false;
    }
    if (count == 0) {
        SLOG_WARN("Invalid log config items count (%d)!", count);
    }
    for (int32_t i = 0; i < count && i < pev::log::kMaxConfigItems; ++i) {
        pOut[i] = SLogAppender{};
        if (!pev::log::resolveLogAppender(&inst.logConfigItems[i], &pOut[i], i)) {
            SLOG_ERROR("Resolve logger appender[%d] config failure! logMode[%s], logFile[%s]", i,
                    inst.logConfigItems[i].logMode, inst.logConfigItems[i].logFile);
            return false;
        }
    }
    return true;
}

// shmget of an existing segment; -1 (logged, at WARN when missing and isMissingWarn) otherwise.
int lookupShm(key_t key, bool isMissingWarn) {
    const int shmId = shmget(key, 0, 0);
    if (shmId < 0) {
        const int err = errno;
        if (err == ENOENT && isMissingWarn) {
            SLOG_WARN("指定Key的共享内存不存在, 尝试获取异步日志的共享内存描述符失败! shmKey[0x%d], error[%d]", key, err);
        } else if (err == ENOENT) {
            SLOG_ERROR("指定Key的共享内存不存在, 获取异步日志共享内存描述符失败! shmKey[0x%d], error[%d]", key, err);
        } else {
            SLOG_ERROR("获取异步日志共享内存描述符失败! shmKey[0x%d], error[%d]", key, err);
        }
    }
    return shmId;
}

char *attachShm(int shmId, const char *pLogFile) {
    void *pAddr = shmat(shmId, nullptr, 0);
    if (pAddr == reinterpret_cast<void *>(-1)) {
        SLOG_ERROR("连接异步日志共享内存失败! memId[%d], error[%d], logFile[%s]", shmId, errno, pLogFile);
        return nullptr;
    }
    return static_cast<char *>(pAddr);
}

SRingBufHead *headOf(char *pShm) {
    return reinterpret_cast<SRingBufHead *>(pShm);
}

bool memoEquals(const SRingBufHead *pHead, const char *pLogFile) {
    return strncmp(pHead->queueMemo, pLogFile, SRINGBUF_MEMO_SIZE) == 0;
}

void rollBack(const SLogAppender *pAppenders, const bool *pCreated, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!pCreated[i]) {
            continue;
        }
        const key_t key = pAppenders[i].asyncQueueShmId;
        const int shmId = lookupShm(key, false);
        if (shmId >= 0 && shmctl(shmId, IPC_RMID, nullptr) != 0) {
            SLOG_ERROR("回滚并删除异步日志共享内存失败! shmKey[0x%d], shmId[%d], error[%d]", key, shmId, errno);
        }
    }
}

// Creates, zeroes and initialises one segment; the creator leaves it again once the memo is in.
bool createQueue(const SLogAppender &appender, bool useHugePage, bool *pCreated) {
    const key_t key = appender.asyncQueueShmId;
    const int64_t size = SAsyncLogAppender_CalcShmSize(appender.asyncQueueSize);
    const int flags = IPC_CREAT | IPC_EXCL | SASYNCLOG_SHM_MODE | (useHugePage ? SHM_HUGETLB : 0);
    const int shmId = shmget(key, static_cast<size_t>(size), flags);
    if (shmId < 0) {
        const int err = errno;
        if (err == EEXIST) {
            SLOG_ERROR("申请异步日志共享内存失败 (已存在)! key[0x%X], size[%lld], error[%d]", key,
                    static_cast<long long>(size), err);
        } else {
            SLOG_ERROR("申请异步日志共享内存失败! key[0x%X], size[%lld], useHugePage[%d], error[%d]", key,
                    static_cast<long long>(size), useHugePage ? 1 : 0, err);
        }
        return false;
    }
    *pCreated = true;
    char *pShm = attachShm(shmId, appender.logFile);
    if (!pShm) {
        return false;
    }
    memset(pShm, 0, static_cast<size_t>(size));
    SLOG_INFO("创建异步日志共享内存成功! 共享内存总大小为[%lld]字节. shmKey[0x%X], shmId[%d], logFile[%s], pShmAddr[%p], "
            "useHugePage[%d]", static_cast<long long>(size), key, shmId, appender.logFile, static_cast<void *>(pShm),
            useHugePage ? 1 : 0);
    SRingBuf queue{};
    const int32_t ret = SRingBuf_InitAndAttach(&queue, headOf(pShm), appender.asyncQueueSize, SASYNCLOG_MAX_DATA_SIZE,
            pShm + SASYNCLOG_SLOTS_OFFSET, size - SASYNCLOG_SLOTS_OFFSET);
    if (ret != 0) {
        SLOG_ERROR("初始化异步日志队列失败! shmId[%d], logFile[%s], pShmAddr[%p], ret[%d]", shmId, appender.logFile,
                static_cast<void *>(pShm), ret);
        shmdt(pShm);
        return false;
    }
    pev::log::copyCut(headOf(pShm)->queueMemo, SRINGBUF_MEMO_SIZE, appender.logFile);
    shmdt(pShm);
    return true;
}

void sleepMs(int32_t ms) {
    const timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void releaseQueue(const SLogAppender &appender) {
    const key_t key = appender.asyncQueueShmId;
    const int shmId = lookupShm(key, true);
    if (shmId < 0) {
        return;
    }
    char *pShm = attachShm(shmId, appender.logFile);
    if (!pShm) {
        return;
    }
    const SRingBufHead *pHead = headOf(pShm);
    for (int32_t i = 0; i < kMemoWaitTries && __atomic_load_n(&pHead->queueMemo[0], __ATOMIC_ACQUIRE) == '\0'; ++i) {
        sleepMs(10);
    }
    if (pHead->queueMemo[0] != '\0' && !memoEquals(pHead, appender.logFile)) {
        SLOG_ERROR("日志文件不匹配, 不是自己的异步日志队列?! 将跳过异步日志队列删除操作! memId[%d], pShmAddr[%p], logFile[%s], "
                "queueMemo[%.*s]", shmId, static_cast<void *>(pShm), appender.logFile, SRINGBUF_MEMO_SIZE,
                pHead->queueMemo);
        shmdt(pShm);
        return;
    }
    shmdt(pShm);
    if (shmctl(shmId, IPC_RMID, nullptr) != 0) {
        SLOG_ERROR("删除异步日志共享内存失败! shmKey[0x%d], shmId[%d], error[%d]", key, shmId, errno);
    }
}

bool usesQueue(const SLogAppender &appender) {
    return appender.isAsync || appender.fnLogger == SAsyncLogAppender_QueueLoggerImpl;
}

// Gives the appender a queue handle of its own and attaches it; an appender that cannot be
// attached keeps its file.
void attachToNewQueue(LogInstance &inst, SLogAppender &appender) {
    pev::log::QueueAttachment *pAttachment = inst.freeAttachment();
    if (!pAttachment) {
        SLOG_ERROR("No room for another asynchronous log queue! logFile[%s]", appender.logFile);
        return;
    }
    pAttachment->queue = SRingBuf{};
    appender.pQueueAccessor = &pAttachment->queue;
    if (_SLog_AttachAsyncLogAppender(&appender)) {
        pAttachment->pShm = appender.pAsyncShmAddr;
    } else {
        appender.pQueueAccessor = nullptr;
    }
}

// Whether a set that a log call may read refers to the attachment: the published one, or one
// that a call still counts itself in.
bool isInUse(LogInstance &inst, const pev::log::QueueAttachment &attachment) {
    const pev::log::AppenderSet *pPublished = &inst.published();
    bool isUsed = false;
    inst.forEachSet([&](const pev::log::AppenderSet &set) {
        if (isUsed || (&set != pPublished && set.isUnread())) {
            return;
        }
        for (int32_t i = 0; i < set.appenderCount && !isUsed; ++i) {
            isUsed = set.appenders[i].pQueueAccessor == &attachment.queue;
        }
    });
    return isUsed;
}

enum class Target { kQueue, kFileAttached, kFile };

// Into its queue, attached with a queue handle of its own when it is not yet (false when it
// cannot be, and it keeps its file); or back to its file, with kFile letting go of its queue.
bool switchAppender(LogInstance &inst, SLogAppender &appender, Target target) {
    if (target == Target::kQueue) {
        if (appender.isAsync && !appender.pAsyncShmAddr) {
            attachToNewQueue(inst, appender);
        }
        if (appender.pAsyncShmAddr) {
            appender.fnLogger = SAsyncLogAppender_QueueLoggerImpl;
        }
        return appender.pAsyncShmAddr != nullptr;
    }
    if (usesQueue(appender)) {
        appender.fnLogger = SLog_FileRollingLoggerImpl;
        if (target == Target::kFile) {
            appender.pQueueAccessor = nullptr;
            appender.pAsyncShmAddr = nullptr;
        }
    }
    return true;
}

constexpr int32_t kEveryPosition = -1;

// Switches the instance's appender at the position (or every one) in a copy of the published
// set and publishes that: log calls may be reading the published appenders meanwhile, and a line
// waiting for room in a queue goes on using it. A queue is detached once no set that a line may
// read refers to it any more, at this publish or a later one. The answer for the position.
bool switchInCopy(int32_t position, Target target) {
    pev::log::InstanceLock lock;
    LogInstance &inst = instance();
    pev::log::AppenderSet *pSet = lock.isHeld() ? inst.spare() : nullptr;
    if (!pSet) {
        return false;
    }
    pev::log::copyConfiguration(*pSet, inst.published());
    bool result = position < pSet->appenderCount;
    for (int32_t i = 0; i < pSet->appenderCount; ++i) {
        if (position == kEveryPosition || i == position) {
            result = switchAppender(inst, pSet->appenders[i], target);
        }
    }
    inst.publish(*pSet);
    return result;
}

}  // namespace

namespace pev::log {

QueueAttachment *LogInstance::freeAttachment() {
    for (QueueAttachment &attachment : firstAttachments) {
        if (!attachment.pShm) {
            return &attachment;
        }
    }
    for (QueueAttachment *p = pMoreAttachments.load(std::memory_order_acquire); p; p = p->pNextMade) {
        if (!p->pShm) {
            return p;
        }
    }
    auto *pMade = new (std::nothrow) QueueAttachment;
    if (pMade) {
        pMade->pNextMade = pMoreAttachments.load(std::memory_order_relaxed);
        pMoreAttachments.store(pMade, std::memory_order_release);
    }
    return pMade;
}

void LogInstance::releaseUnusedAttachments() {
    auto release = [this](QueueAttachment &attachment) {
        if (attachment.pShm && !isInUse(*this, attachment)) {
            SRingBuf_Detach(&attachment.queue);
            shmdt(attachment.pShm);
            attachment.pShm = nullptr;
        }
    };
    for (QueueAttachment &attachment : firstAttachments) {
        release(attachment);
    }
    for (QueueAttachment *p = pMoreAttachments.load(std::memory_order_acquire); p; p = p->pNextMade) {
        release(*p);
    }
}

}  // namespace pev::log

extern "C" {

int32_t SLog_CreateAsyncLogQueues(void) {
    SLogAppender appenders[pev::log::kMaxConfigItems];
    bool created[pev::log::kMaxConfigItems] = {};
    int32_t count = 0;
    if (!resolveKeptItems(appenders, &count)) {
        return 0;
    }
    const bool useHugePage = SStr_ParseBoolean2(getenv(SASYNCLOG_USE_HUGEPAGE_ENV), 0) != 0;
    for (int32_t i = 0; i < count; ++i) {
        if (appenders[i].isAsync && !createQueue(appenders[i], useHugePage, &created[i])) {
            rollBack(appenders, created, i + 1);
            return 0;
        }
    }
    return 1;
}

int32_t SLog_ReleaseAsyncLogQueues(void) {
    SLogAppender appenders[pev::log::kMaxConfigItems];
    int32_t count = 0;
    if (!resolveKeptItems(appenders, &count)) {
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (appenders[i].isAsync && appenders[i].asyncQueueShmId != 0) {
            releaseQueue(appenders[i]);
        }
    }
    return 1;
}

int32_t _SLog_AttachAsyncLogAppender(SLogAppender *pLogAppender) {
    if (!pLogAppender || !pLogAppender->isAsync) {
        return 0;
    }
    if (!pLogAppender->pQueueAccessor) {
        SLOG_ERROR("无效的参数, 异步日志队列的存取器指针尚未设置! pQueueAccessor[%p], logFile[%s]",
                static_cast<void *>(pLogAppender->pQueueAccessor), pLogAppender->logFile);
        return 0;
    }
    if (pLogAppender->pAsyncShmAddr) {
        return 1;
    }
    const key_t key = pLogAppender->asyncQueueShmId;
    const int shmId = lookupShm(key, true);
    if (shmId < 0) {
        return 0;
    }
    char *pShm = attachShm(shmId, pLogAppender->logFile);
    if (!pShm) {
        return 0;
    }
    if (!memoEquals(headOf(pShm), pLogAppender->logFile)) {
        SLOG_ERROR("日志文件不匹配, 连接异步日志队列失败! memId[%d], pShmAddr[%p], logFile[%s], queueMemo[%.*s]", shmId,
                static_cast<void *>(pShm), pLogAppender->logFile, SRINGBUF_MEMO_SIZE, headOf(pShm)->queueMemo);
        shmdt(pShm);
        return 0;
    }
    const int32_t ret = SRingBuf_Attach(pLogAppender->pQueueAccessor, headOf(pShm), pShm + SASYNCLOG_SLOTS_OFFSET);
    if (ret != 0) {
        SLOG_ERROR("连接到异步日志队列失败! shmKey[0x%X], shmId[%d], logFile[%s], pShmAddr[%p], ret[%d]", key, shmId,
                pLogAppender->logFile, static_cast<void *>(pShm), ret);
        shmdt(pShm);
        return 0;
    }
    pLogAppender->pAsyncShmAddr = pShm;
    SLOG_DEBUG("连接到共享内存中的异步日志队列成功! shmKey[0x%X], shmId[%d], logFile[%s], pShmAddr[%p]", key, shmId,
            pLogAppender->logFile, static_cast<void *>(pShm));
    return 1;
}

int32_t SLog_EnableAsyncLogAppender(SLogAppender *pLogAppender) {
    const int32_t position = instance().positionOf(pLogAppender);
    if (position != kEveryPosition) {
        return switchInCopy(position, Target::kQueue) ? 1 : 0;
    }
    if (!_SLog_AttachAsyncLogAppender(pLogAppender)) {
        return 0;
    }
    pLogAppender->fnLogger = SAsyncLogAppender_QueueLoggerImpl;
    return 1;
}

int32_t SLog_EnableAsyncLogAppenders(void) {
    switchInCopy(kEveryPosition, Target::kQueue);
    return 1;   // an appender that cannot be attached keeps its file
}

int32_t SLog_DisableAsyncLogAppender2(SLogAppender *pLogAppender, int32_t detach) {
    const int32_t position = instance().positionOf(pLogAppender);
    if (position != kEveryPosition) {
        switchInCopy(position, detach ? Target::kFile : Target::kFileAttached);
        return 1;
    }
    if (!pLogAppender) {
        return 1;
    }
    // A record of the caller's own, which no log call reads: its queue goes at once.
    if (detach && usesQueue(*pLogAppender)) {
        SRingBuf_Detach(pLogAppender->pQueueAccessor);
        if (pLogAppender->pAsyncShmAddr) {
            shmdt(pLogAppender->pAsyncShmAddr);
        }
    }
    switchAppender(instance(), *pLogAppender, detach ? Target::kFile : Target::kFileAttached);
    return 1;
}

int32_t SLog_DisableAsyncLogAppender(SLogAppender *pLogAppender) {
    return SLog_DisableAsyncLogAppender2(pLogAppender, 1);
}

// The appenders go back to their files at once; their queues are detached once no log call
// still puts a line through them, which may be a while: a line waiting for room in a queue that
// no writer drains yet waits until one does.
int32_t SLog_DisableAsyncLogAppenders(void) {
    switchInCopy(kEveryPosition, Target::kFile);
    return 1;
}

}  // extern "C"
