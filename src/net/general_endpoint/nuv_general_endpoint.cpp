// The endpoint context: its block, channel registration, lookups, walks and symbiotic sessions.
#define SLOG_THIS_MASK 0
#include "net/general_endpoint/nuv_general_endpoint.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "collection/ring_buf/ring_buf_internal.hpp"
#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "net/nuv_socket_io.h"
#include "util/nuv_app_info.h"
#include "util/nuv_malloc.h"
#include "util/result.hpp"
#include "util/string_helpers.h"

namespace pev::endpoint {

namespace {

constexpr int32_t kMaxChannels = SENDPOINT_MAX_CHANNEL_COUNT;
constexpr int32_t kMaxSymbiotic = SENDPOINT_MAX_SYMBIOTIC_COUNT;
// With the pause taken before the first look, the wait in waitAllTerminated sleeps at most 50 +
// 100 * 50 = 5,050 ms. Raising either number lengthens every release that meets a stuck callback.
constexpr int32_t kWaitStepMs = 50;
constexpr int32_t kWaitSteps = 100;

// Adds unit - 1 and lets the integer division drop the rest, so an exact multiple stays as it is:
// with unit 256, 512 gives 512 and 513 gives 768. It expects a value of zero or more and a
// positive unit.
int64_t roundUp(int64_t value, int64_t unit) {
    return (value + unit - 1) / unit * unit;
}

// Drops the const only so that the pointer can be passed to a %p conversion as a plain void
// pointer; the callers print the result and do not write through it.
void *ctxPtr(const SAsyncContext *pAsyncContext) {
    return const_cast<SAsyncContext *>(pAsyncContext);
}

void *refsOf(const SAsyncContext *pAsyncContext) {
    return pAsyncContext ? static_cast<void *>(loadAcquire(pAsyncContext->pInternalRefs)) : nullptr;
}

// Logs why a context was refused and hands back a null channel, so that a lookup can refuse and
// return in one statement. A non-null pointer is dereferenced for its self-reference, so it must
// still point to readable memory.
SAsyncChannel *refuseContext(const char *pFunction, const SAsyncContext *pAsyncContext) {
    if (!pAsyncContext) {
        SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Invalid params! pAsyncContext[%p]", ctxPtr(pAsyncContext));
    } else {
        SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Invalid context! pAsyncContext[%p], pInternalRefs[%p], "
                "pContextCfg[%p]", ctxPtr(pAsyncContext), refsOf(pAsyncContext),
                static_cast<const void *>(&pAsyncContext->contextCfg));
    }
    setLastError(EINVAL);
    return nullptr;
}

// The registration's checks of the context and the log-on step.
SAsyncChannel *refuseRegistration(const char *pFunction, const SAsyncContext *pAsyncContext,
        SLogonWithConnectedCallback fnLogonWithConnected) {
    // The callers come here when either the context or the callback was bad, so the context is
    // tested again to tell which. If it passes, the null log-on callback was the reason, and the
    // line below reports that one.
    if (!isValidContext(pAsyncContext)) {
        return refuseContext(pFunction, pAsyncContext);
    }
    SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Invalid params, LogonWithConnected callback function cannot be NULL! "
            "fnLogonWithConnected[%p]", reinterpret_cast<void *>(fnLogonWithConnected));
    setLastError(EINVAL);
    return nullptr;
}

// Leading and trailing blanks dropped, at most 31 characters kept.
void copyTag(char (&tag)[SENDPOINT_CHANNEL_TAG_SIZE], const char *pChannelTag) {
    // Clearing the whole array first supplies the terminator for every length and makes a null tag
    // an empty one.
    memset(tag, 0, sizeof(tag));
    if (!pChannelTag) {
        return;
    }
    // The cast to unsigned char is needed because isspace is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    while (*pChannelTag && isspace(static_cast<unsigned char>(*pChannelTag))) {
        ++pChannelTag;
    }
    // The cut comes before the trailing trim, so a blank that ends up last because of the cut is
    // removed too. For "  md  " the loop above skips two blanks, four characters are copied, and
    // the loop below shortens them to "md".
    size_t len = strnlen(pChannelTag, sizeof(tag) - 1);
    memcpy(tag, pChannelTag, len);
    while (len > 0 && isspace(static_cast<unsigned char>(tag[len - 1]))) {
        tag[--len] = '\0';
    }
}

// Wires one slot of the block to its configuration, session, extended area and queue.
// SEndpoint_AddChannel calls it after the configuration is filled, because the message callback
// and its parameter are copied from there, and before the channel count covers the slot.
void prepareSlot(SAsyncContext *pAsyncContext, int32_t index) {
    SAsyncChannelSlot &slot = pAsyncContext->channelSlots[index];
    SAsyncChannel &channel = slot.channel;
    SAsyncChannelCfg &cfg = pAsyncContext->contextCfg.channelCfgs[index];
    // The locks were set up with the block; the rest of the handle starts from zero.
    memset(&channel, 0, offsetof(SAsyncChannel, __sendLock));
    // Zero is a valid descriptor number, so "no socket" has to be written as -1; the checks for >=
    // 0 in closeSession and shutdownChannelSocket depend on it.
    slot.sessionInfo.socketFd = -1;
    slot.sessionInfo.channelInfo.socketFd = -1;
    // Session and channel point at each other. ownerChannel accepts a session only when both
    // directions agree, so changing one pointer without the other makes closeSession treat the
    // session as having no channel.
    slot.sessionInfo.pAsyncChannel = &channel;
    channel.pSessionInfo = &slot.sessionInfo;
    channel.pContext = pAsyncContext;
    channel.pChannelCfg = &cfg;
    channel.pExtChannelCfg = SEndpoint_GetExtendedChannelCfg(pAsyncContext, index);
    channel.fnOnMsg = cfg.fnOnMsg;
    channel.pOnMsgParams = cfg.pOnMsgParams;
    channel.pQueue = &pAsyncContext->asyncQueue;
    channel.channelIndex = index;
    channel.__socketFd = -1;
    // Stored last and as a release: a thread that loads the mark with acquire, as ownerChannel
    // does, also sees the pointers and the index written above.
    storeRelease(channel.magicNumber, PEV_VALIDITY_MARK);
}

// Runs over every slot of the array and not just the registered ones, so the locks live as long as
// the block and a registration need not create them. The mutexes have default attributes and are
// not recursive: a thread that takes one twice blocks on itself. The descriptors become -1 here
// because the zeroed block would otherwise name descriptor 0.
void initSlotLocks(SAsyncContext *pAsyncContext) {
    for (SAsyncChannelSlot &slot : pAsyncContext->channelSlots) {
        slot.sessionInfo.socketFd = -1;
        slot.sessionInfo.channelInfo.socketFd = -1;
        slot.channel.__socketFd = -1;
        pthread_mutex_init(&slot.channel.__sendLock, nullptr);
        pthread_mutex_init(&slot.channel.__fdLock, nullptr);
    }
}

void destroySlotLocks(SAsyncContext *pAsyncContext) {
    for (SAsyncChannelSlot &slot : pAsyncContext->channelSlots) {
        pthread_mutex_destroy(&slot.channel.__sendLock);
        pthread_mutex_destroy(&slot.channel.__fdLock);
    }
}

// The size and the huge-page flag are stored inside the block that is about to go, so they are
// read into locals first. The mutexes are destroyed while their memory still exists, so no thread
// may hold or wait for one at this point.
void freeBlock(SAsyncContext *pAsyncContext) {
    const int64_t blockSize = pAsyncContext->contextCfg.totalBlockSize;
    const int32_t isHugepage = pAsyncContext->contextCfg.hugepageFlag;
    destroySlotLocks(pAsyncContext);
    SMalloc_FreeHugepageAble(pAsyncContext, blockSize, isHugepage);
}

// Waits in 50 ms steps, at most about 5 s, until every thread of the context has ended.
bool waitAllTerminated(SAsyncContext *pAsyncContext) {
    // The flags are first looked at after one full step, so a call takes at least 50 ms even if
    // the threads end at once.
    sleepMs(kWaitStepMs);
    for (int32_t i = 0; i < kWaitSteps && !SEndpoint_IsAllTerminated(pAsyncContext); ++i) {
        sleepMs(kWaitStepMs);
    }
    // The loop can also end because its steps are used up, so the flags are read once more; a
    // thread that finished during the last pause still counts as ended.
    return SEndpoint_IsAllTerminated(pAsyncContext) != 0;
}

}  // namespace

// Its lines are the release's, whichever API's release runs it.
bool endThreadsForRelease(SAsyncContext *pAsyncContext) {
    static constexpr const char *kReleaseName = "SEndpoint_ReleaseContext";
    // A thread of the context cannot wait for its own end: a release from one of its callbacks
    // would wait for itself and then free what that callback and its loop still use.
    if (isOwnThreadOf(pAsyncContext)) {
        SENDPOINT_LOG(kReleaseName, SLOG_LEVEL_ERROR, "Release from a thread of the context refused, keep the "
                "context! pAsyncContext[%p], tid[%lld]", static_cast<void *>(pAsyncContext), threadId());
        setLastError(EDEADLK);
        return false;
    }
    // A context whose threads were not started fails both tests below and returns true at once,
    // without a wait and without the terminate flag being raised here.
    const bool isRunning = SEndpoint_IsRunning(pAsyncContext) != 0;
    if (isRunning || !SEndpoint_IsAllTerminated(pAsyncContext)) {
        if (isRunning) {
            // The flag goes up before any socket is touched, so a thread woken by the shutdown
            // finds the stop already requested and does not take it for a lost connection to be
            // renewed.
            raiseTerminateFlag(pAsyncContext);
            SENDPOINT_LOG(kReleaseName, SLOG_LEVEL_INFO,
                    "Try stop communication thread... communicationThreadTid[%lld]",
                    static_cast<long long>(loadAcquire(pAsyncContext->communicationThreadTid)));
            // One step of time for the threads to see the flag by themselves. After it, type 0
            // matches every channel and the walk shuts their sockets down, which wakes a thread
            // blocked in a send or receive. The descriptors stay open, since closing belongs to
            // closeSession.
            sleepMs(kWaitStepMs);
            SEndpoint_ForeachChannel(pAsyncContext, 0, _SEndpoint_OnShutdownChannel, nullptr);
        }
        // Asked again because the threads may have ended during the shutdown walk. This branch
        // also serves a context that did not count as running but still has a live thread, such as
        // a callback thread without a communication thread; that is why the flag is raised a
        // second time, which changes nothing if it is already set.
        if (!SEndpoint_IsAllTerminated(pAsyncContext)) {
            raiseTerminateFlag(pAsyncContext);
            SENDPOINT_LOG(kReleaseName, SLOG_LEVEL_INFO, "Try wait all threads terminated... "
                    "communicationThreadTid[%lld], callbackThreadTid[%lld], ioThreadTid[%lld]",
                    static_cast<long long>(loadAcquire(pAsyncContext->communicationThreadTid)),
                    static_cast<long long>(loadAcquire(pAsyncContext->callbackThreadTid)),
                    static_cast<long long>(loadAcquire(pAsyncContext->ioThreadTid)));
            // A thread may sit in a callback; freeing under it would be a use after free, so the
            // wait does not stop when the stop has cleared magicNumber.
            if (!waitAllTerminated(pAsyncContext)) {
                // From here SEndpoint_IsRunning answers 0, but pInternalRefs keeps its value and
                // the context still passes isValidContext. A later release can therefore try
                // again, and it succeeds once the remaining thread has marked its end.
                storeRelease(pAsyncContext->magicNumber, 0u);
                SENDPOINT_LOG(kReleaseName, SLOG_LEVEL_ERROR, "Threads still running, keep the context (leaked)! "
                        "pAsyncContext[%p], communicationThreadTid[%lld], callbackThreadTid[%lld], ioThreadTid[%lld]",
                        static_cast<void *>(pAsyncContext),
                        static_cast<long long>(loadAcquire(pAsyncContext->communicationThreadTid)),
                        static_cast<long long>(loadAcquire(pAsyncContext->callbackThreadTid)),
                        static_cast<long long>(loadAcquire(pAsyncContext->ioThreadTid)));
                setLastError(EBUSY);
                return false;
            }
        }
    }
    return true;
}

// Pure arithmetic in 64 bits, with nothing allocated. Requests of 600 bytes for the context and 10
// bytes per channel become 768 and 16: the first rounds up to a multiple of 256, the second to a
// multiple of 8. A context request below the minimum, zero and negative ones included, is lifted
// to the minimum.
BlockSizes computeBlockSizes(int32_t extendedContextCfgSize, int32_t extendedChannelCfgSize,
        int32_t asyncQueueLength, int32_t maxDataSize) {
    BlockSizes sizes = {};
    sizes.extendedContextCfgSize = roundUp(extendedContextCfgSize < SENDPOINT_MIN_EXT_CONTEXT_SIZE
            ? SENDPOINT_MIN_EXT_CONTEXT_SIZE : extendedContextCfgSize, 256);
    sizes.extendedChannelCfgSize = extendedChannelCfgSize > 0 ? roundUp(extendedChannelCfgSize, 8) : 0;
    // Both numbers must be positive to get a queue. Otherwise both queue sizes stay 0 from the
    // initialiser above, the block ends after the extended areas, and SEndpoint_CreateContext
    // skips the queue setup.
    if (asyncQueueLength > 0 && maxDataSize > 0) {
        sizes.queueDataAreaSize = SRingBuf_CalcExpectDataAreaSize(static_cast<uint32_t>(asyncQueueLength),
                maxDataSize);
        // The head and the slots together, rounded up to a multiple of 256.
        sizes.queueAreaSize = (sizes.queueDataAreaSize + SRINGBUF_HEAD_SIZE + 255) / 256 * 256;
    }
    // The per-channel area is reserved for the maximum number of channels, not for those
    // registered later, so every added byte of channel data costs kMaxChannels bytes. The queue
    // head starts exactly at contextSize.
    sizes.contextSize = static_cast<int64_t>(sizeof(SAsyncContext)) + sizes.extendedContextCfgSize
            + kMaxChannels * sizes.extendedChannelCfgSize;
    sizes.blockSize = sizes.contextSize + sizes.queueAreaSize;
    return sizes;
}

SAsyncChannel *ownerChannel(const SSessionInfo *pSessionInfo) {
    if (!pSessionInfo) {
        return nullptr;
    }
    auto *pAsyncChannel = static_cast<SAsyncChannel *>(pSessionInfo->pAsyncChannel);
    // Three conditions make a session owned: it names a channel, that channel carries the validity
    // mark, and the channel points back at this very record. The last one rejects a copied session
    // record, whose channel pointer would still lead to the original's channel.
    if (!pAsyncChannel || loadAcquire(pAsyncChannel->magicNumber) != PEV_VALIDITY_MARK
            || pAsyncChannel->pSessionInfo != pSessionInfo) {
        return nullptr;
    }
    return pAsyncChannel;
}

// Copies the descriptor under __fdLock because shutdownChannelSocket may run in another thread at
// the same moment. Without this call after a log-on, an outside shutdown finds -1 and does
// nothing.
void publishChannelSocket(SAsyncChannel *pAsyncChannel) {
    pthread_mutex_lock(&pAsyncChannel->__fdLock);
    pAsyncChannel->__socketFd = pAsyncChannel->pSessionInfo->channelInfo.socketFd;
    pthread_mutex_unlock(&pAsyncChannel->__fdLock);
}

void shutdownChannelSocket(SAsyncChannel *pAsyncChannel) {
    // The lock is held across the system call, not just the check. closeSession sets __socketFd to
    // -1 and closes the descriptor under the same lock, so the number cannot be closed and given
    // to another socket between the test and the shutdown.
    pthread_mutex_lock(&pAsyncChannel->__fdLock);
    if (pAsyncChannel->__socketFd >= 0) {
        SIo_ShutdownSocket(pAsyncChannel->__socketFd);
    }
    pthread_mutex_unlock(&pAsyncChannel->__fdLock);
}

// The order is shutdown, send lock, descriptor lock, close. A thread that holds the channel's send
// lock, for example through SEndpoint_LockChannelSend, must not call this, because it would wait
// for itself. Code that needs both locks has to take __sendLock before __fdLock, as here.
void closeSession(SSessionInfo *pSessionInfo, bool isFreeBuffers) {
    SAsyncChannel *pAsyncChannel = ownerChannel(pSessionInfo);
    if (!pAsyncChannel) {
        SGeneralClient_Destory2(pSessionInfo, isFreeBuffers ? 1 : 0);
        return;
    }
    // The shutdown wakes a sender blocked on a full socket, so that the lock comes free.
    shutdownChannelSocket(pAsyncChannel);
    // The session can hold a socket that has not been published to __socketFd yet, and the call
    // above would miss it. When both name the same socket, it is simply shut down a second time.
    if (pSessionInfo->channelInfo.socketFd >= 0) {
        SIo_ShutdownSocket(pSessionInfo->channelInfo.socketFd);
    }
    pthread_mutex_lock(&pAsyncChannel->__sendLock);
    pthread_mutex_lock(&pAsyncChannel->__fdLock);
    // Withdrawn while both locks are held and before the session is destroyed, so a later
    // shutdownChannelSocket sees -1 and does not touch a number the system may have handed out
    // again.
    pAsyncChannel->__socketFd = -1;
    SGeneralClient_Destory2(pSessionInfo, isFreeBuffers ? 1 : 0);
    pthread_mutex_unlock(&pAsyncChannel->__fdLock);
    pthread_mutex_unlock(&pAsyncChannel->__sendLock);
}

void destroyGroupMember(SSessionInfo *pSessionInfo) {
    closeSession(pSessionInfo, true);
}

int32_t logonChannel(const char *pFunction, SAsyncChannel *pAsyncChannel, SAddrCursor *pCursor,
        int32_t isUnblockAble) {
    const SAsyncChannelCfg &cfg = *pAsyncChannel->pChannelCfg;
    const SRemoteCfg &remote = cfg.remoteCfg;
    const bool isReplicaSet = remote.clusterType == SCLUSTER_TYPE_REPLICA_SET;
    // Both log-on functions take the same arguments, so only the function is chosen. Every cluster
    // type other than the replica set goes to the peer-nodes variant. The channel is passed as the
    // last argument, next to the log-on callback of its configuration.
    const int32_t ret = (isReplicaSet ? SGeneralClient_TryLogonNuvReplicaSet : SGeneralClient_TryLogonPeerNodes)(
            pAsyncChannel->pSessionInfo, remote.addrList, remote.addrCnt, pCursor, isUnblockAble,
            &remote.socketOptions, cfg.fnLogonWithConnected, pAsyncChannel);
    // The failure is only logged; the result goes back unchanged and no last error is set here.
    // The address and user name are printed with their array sizes as the limit, so the line does
    // not read past a field that is filled to its end.
    if (ret < 0) {
        SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Logon %s cluster failure! ret[%d], channelIdx[%d], channelTag[%s], "
                "channelType[%d], addrCnt[%d], addr0.uri[%.*s], username[%.*s], clusterType[%hhu], error[%d (%d)]",
                isReplicaSet ? "ReplicaSet" : "PeerNodes", ret, pAsyncChannel->channelIndex, cfg.channelTag,
                cfg.channelType, remote.addrCnt, static_cast<int>(sizeof(remote.addrList[0].uri)),
                remote.addrList[0].uri, static_cast<int>(sizeof(remote.username)), remote.username,
                remote.clusterType, errno, __SGeneralClient_threadLastError);
    }
    return ret;
}

}  // namespace pev::endpoint

using namespace pev::endpoint;

extern "C" {

// Allocates everything a context needs as one block, in this order: the SAsyncContext record, the
// extended context data, the extended channel data for every slot, the queue head, the queue
// slots. One free therefore ends all of them, and pointers into any part are valid only until the
// release.
SAsyncContext *SEndpoint_CreateContext(int32_t extendedContextCfgSize, int32_t extendedChannelCfgSize,
        int32_t asyncQueueLength, int32_t maxDataSize, int32_t hugepageFlag) {
    const BlockSizes sizes = computeBlockSizes(extendedContextCfgSize, extendedChannelCfgSize, asyncQueueLength,
            maxDataSize);
    // The record and its extended areas must fit 32 bits because their sizes are stored in int32_t
    // fields below. The queue is left out of the check on purpose: blockSize stays 64 bits wide
    // and may be far larger.
    if (unlikely(sizes.contextSize > INT32_MAX)) {
        SLOG_ERROR("Too large extended config size! extendedContextCfgSize[%d], extendedChannelCfgSize[%d], "
                "totalContextSize[%lld]", extendedContextCfgSize, extendedChannelCfgSize,
                static_cast<long long>(sizes.contextSize));
        setLastError(EINVAL);
        return nullptr;
    }
    // Passed by address and read again after the allocation: the value found then is the one
    // recorded in the configuration and later given to the matching free.
    int32_t isHugepage = hugepageFlag ? 1 : 0;
    // The allocator hands out zeroed memory; writing the whole block again would only touch
    // every page of a large queue area.
    auto *pAsyncContext = static_cast<SAsyncContext *>(SMalloc_MallocHugepageAble(sizes.blockSize, &isHugepage));
    if (unlikely(!pAsyncContext)) {
        // Taken before the log call, which may itself change errno.
        const int32_t err = errno;
        SLOG_ERROR("Malloc memory failure! totalSize[%lld], contextSize[%d], error[%d - %s]",
                static_cast<long long>(sizes.blockSize), static_cast<int32_t>(sizes.contextSize), err,
                strerror(err));
        setLastError(EFAULT);
        return nullptr;
    }
    // Must come before the first path that can call freeBlock, since that destroys the mutexes of
    // all slots.
    initSlotLocks(pAsyncContext);
    if (unlikely(!SGeneralClient_InitializeContext())) {
        SLOG_ERROR("Init context failure!");
        const int32_t err = errno;
        freeBlock(pAsyncContext);
        setLastError(err);
        return nullptr;
    }

    SAsyncContextCfg &cfg = pAsyncContext->contextCfg;
    char *const pBase = reinterpret_cast<char *>(pAsyncContext);
    cfg.extendedContextCfgSize = static_cast<int32_t>(sizes.extendedContextCfgSize);
    cfg.extendedChannelCfgSize = static_cast<int32_t>(sizes.extendedChannelCfgSize);
    cfg.totalContextSize = static_cast<int32_t>(sizes.contextSize);
    cfg.totalBlockSize = sizes.blockSize;
    cfg.hugepageFlag = static_cast<uint8_t>(isHugepage ? 1 : 0);
    // With areas of 768 and 16 bytes, the extended context data starts right after the record and
    // the channel data 768 bytes further on. Without a per-channel size the second pointer is
    // null, which SEndpoint_GetExtendedChannelCfg takes as "no area".
    pAsyncContext->pExtendedContextData = pBase + sizeof(SAsyncContext);
    pAsyncContext->pExtendedChannelCfg = sizes.extendedChannelCfgSize > 0
            ? pBase + sizeof(SAsyncContext) + sizes.extendedContextCfgSize : nullptr;
    // The context points at itself, and this self-reference is what isValidContext tests.
    // Everything that requires a valid context works from here on; SEndpoint_ReleaseContext clears
    // it again.
    storeRelease(pAsyncContext->pInternalRefs, pAsyncContext);

    if (sizes.queueAreaSize > 0) {
        cfg.asyncQueueLength = asyncQueueLength;
        cfg.maxDataSize = maxDataSize;
        // The head sits at the start of the queue area and the slots follow SRINGBUF_HEAD_SIZE
        // bytes later, so the data size passed below is the area without its head. That includes
        // the padding from rounding up to 256.
        char *const pQueueArea = pBase + sizes.contextSize;
        // The block came zero-filled from the allocator: the queue is built without writing its slots.
        const int32_t ret = pev::ringbuf::initAndAttachZeroed(&pAsyncContext->asyncQueue,
                reinterpret_cast<SRingBufHead *>(pQueueArea), asyncQueueLength, maxDataSize,
                pQueueArea + SRINGBUF_HEAD_SIZE, sizes.queueAreaSize - SRINGBUF_HEAD_SIZE);
        if (unlikely(ret < 0)) {
            SLOG_ERROR("Init async queue failure! ret[%d], pDynamicQueue[%p], totalAsyncQueueSize[%lld], maxItem[%d], "
                    "maxDataSize[%d]", ret, static_cast<void *>(&pAsyncContext->asyncQueue),
                    static_cast<long long>(sizes.queueAreaSize), asyncQueueLength, maxDataSize);
            // Undoes both earlier steps: the block is freed and the successful
            // SGeneralClient_InitializeContext is balanced. An exit added after this point needs
            // the same pair.
            freeBlock(pAsyncContext);
            SGeneralClient_ReleaseContext();
            setLastError(EFAULT);
            return nullptr;
        }
        pAsyncContext->asyncQueue.pUserData = pAsyncContext;
    }

    SLOG_INFO("Create context success! MAX_REMOTE_CNT[%d], extendedContextCfgSize[%d], extendedChannelCfgSize[%d], "
            "totalContextSize[%d], asyncQueueLength[%d], hugepageFlag[%d], totalQueueSize[%lld]", kMaxChannels,
            extendedContextCfgSize, extendedChannelCfgSize, cfg.totalContextSize, asyncQueueLength,
            static_cast<int32_t>(cfg.hugepageFlag), static_cast<long long>(sizes.queueDataAreaSize));
    // Leaves no stale error from an earlier call, so a caller that looks at the last error after a
    // success finds 0.
    setLastError(0);
    return pAsyncContext;
}

// A null pointer or a context without its self-reference is ignored silently. Otherwise the order
// matters: threads first, then sessions, then the validity mark, then the queue and the block. No
// pointer obtained from the context may be used after a completed release.
void SEndpoint_ReleaseContext(SAsyncContext *pAsyncContext) {
    if (!isValidContext(pAsyncContext)) {
        return;
    }
    // Refused or timed out, the context is left allocated with its sessions untouched. The
    // function returns nothing, so the last error (EDEADLK or EBUSY) is how a caller can tell.
    if (!endThreadsForRelease(pAsyncContext)) {
        return;
    }

    // Also needed when no thread was ever started, since endThreadsForRelease then returns without
    // raising the flag.
    raiseTerminateFlag(pAsyncContext);
    storeRelease(pAsyncContext->magicNumber, 0u);
    SGeneralClient_DestoryChannelGroup(&pAsyncContext->channelGroup, destroyGroupMember);
    // Channels dropped and not yet logged on again keep their receive buffers.
    const int32_t channelCount = channelCountOf(pAsyncContext);
    // Walks every registered channel, including those the group has just closed. Sessions of
    // channels that are not members of the group are reached only here.
    for (int32_t i = 0; i < channelCount; ++i) {
        closeSession(&pAsyncContext->channelSlots[i].sessionInfo, true);
    }
    // Cleared after the sessions are closed and before the pauses, so that during those 30 ms
    // every new call that tests the context is turned away.
    storeRelease(pAsyncContext->pInternalRefs, static_cast<SAsyncContext *>(nullptr));

    // Threads still looking at the context see it invalid before it goes.
    for (int i = 0; i < 3; ++i) {
        sleepMs(10);
    }
    // The queue's slots go with the block; clearing them first would only touch every page.
    if (SRingBuf_IsInitialized(&pAsyncContext->asyncQueue)) {
        pev::ringbuf::release(&pAsyncContext->asyncQueue, false);
    }
    freeBlock(pAsyncContext);
    // Balances the SGeneralClient_InitializeContext of the creation, once for each context, and
    // comes last because closing the sessions above still goes through that layer.
    SGeneralClient_ReleaseContext();
}

// Refuses only a null pointer and does not test the self-reference. The result points into the
// context block: the caller does not own it, and it ends with the release.
SAsyncContextCfg *SEndpoint_GetContextCfg(SAsyncContext *pAsyncContext) {
    if (unlikely(!pAsyncContext)) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p]", ctxPtr(pAsyncContext));
        setLastError(EINVAL);
        return nullptr;
    }
    return &pAsyncContext->contextCfg;
}

void *SEndpoint_GetExtendedContextData(SAsyncContext *pAsyncContext) {
    if (unlikely(!pAsyncContext)) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p]", ctxPtr(pAsyncContext));
        setLastError(EINVAL);
        return nullptr;
    }
    return pAsyncContext->pExtendedContextData;
}

void *SEndpoint_GetExtendedChannelCfg(SAsyncContext *pAsyncContext, int32_t channelIndex) {
    // The limit is the number of slots, not of registered channels. SEndpoint_AddChannel and
    // prepareSlot ask for the area of a new channel before the channel count covers it, so a check
    // against the count would refuse them.
    if (unlikely(!isValidContext(pAsyncContext) || channelIndex < 0 || channelIndex >= kMaxChannels)) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p], pInternalRefs[%p], channelIndex[%d]", ctxPtr(pAsyncContext),
                refsOf(pAsyncContext), channelIndex);
        setLastError(EINVAL);
        return nullptr;
    }
    // A context created without per-channel data is not an error: null is returned without a log
    // line, and the last error is left alone.
    if (!pAsyncContext->pExtendedChannelCfg) {
        return nullptr;
    }
    // The index is widened first so that the offset is computed in 64 bits. With 16 bytes per
    // channel, index 3 lies 48 bytes into the area.
    return static_cast<char *>(pAsyncContext->pExtendedChannelCfg)
            + static_cast<int64_t>(channelIndex) * pAsyncContext->contextCfg.extendedChannelCfgSize;
}

// Reports on the communication thread alone: a context with just its callback or I/O thread alive
// answers 0. It also answers 0 as soon as a stop is requested, while threads may still be
// finishing, so SEndpoint_IsAllTerminated is the question to ask before freeing anything.
int32_t SEndpoint_IsRunning(SAsyncContext *pAsyncContext) {
    return isValidContext(pAsyncContext) && !isTerminating(pAsyncContext)
            && loadAcquire(pAsyncContext->magicNumber) == PEV_VALIDITY_MARK
            && loadAcquire(pAsyncContext->isCommThreadRunning) ? 1 : 0;
}

int32_t SEndpoint_IsAllTerminated(SAsyncContext *pAsyncContext) {
    if (!pAsyncContext) {
        return 1;
    }
    // A thread counts as alive while its running flag is set and its terminated flag is not. One
    // that was not started has neither and counts as ended. markThreadEnded writes each pair in
    // one store, and the acquire loads here make that thread's earlier writes visible to the
    // caller.
    const bool anyRunning =
            (loadAcquire(pAsyncContext->isCommThreadRunning) && !loadAcquire(pAsyncContext->isCommThreadTerminated))
            || (loadAcquire(pAsyncContext->isCallbackThreadRunning)
                    && !loadAcquire(pAsyncContext->isCallbackThreadTerminated))
            || (loadAcquire(pAsyncContext->isIoThreadRunning) && !loadAcquire(pAsyncContext->isIoThreadTerminated));
    return anyRunning ? 0 : 1;
}

// Registers a channel in the next free slot and returns its handle, which lives inside the context
// block. The index is read at the start and the count stored at the end with no lock between, so
// registrations on one context must not overlap. A refused call leaves the count unchanged, and
// the next one uses the same slot.
SAsyncChannel *SEndpoint_AddChannel(SAsyncContext *pAsyncContext, int32_t channelType, const char *pChannelTag,
        const SRemoteCfg *pRemoteCfg, int32_t defaultClusterType, SOnMsgCallback fnOnMsg, void *pOnMsgParams,
        SAsyncOnChannelEventFunc fnOnConnect, void *pOnConnectParams, SAsyncOnChannelEventFunc fnOnDisconnect,
        void *pOnDisconnectParams, SAsyncOnChannelEventFunc fnAddinOnConnect, void *pAddinOnConnectParams,
        SAsyncOnChannelEventFunc fnAddinOnDisconnect, void *pAddinOnDisconnectParams, SAsyncOnTimeoutFunc fnOnTimeout,
        void *pOnTimeoutParams, SLogonWithConnectedCallback fnLogonWithConnected, const void *pExtChannelCfg,
        int32_t extChannelCfgSize) {
    if (unlikely(!pAsyncContext || !pRemoteCfg)) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p], pRemoteCfg[%p]", ctxPtr(pAsyncContext),
                static_cast<const void *>(pRemoteCfg));
        setLastError(EINVAL);
        return nullptr;
    }
    if (unlikely(!isValidContext(pAsyncContext) || !fnLogonWithConnected)) {
        return refuseRegistration(__func__, pAsyncContext, fnLogonWithConnected);
    }
    if (unlikely(!SGeneralClient_IsValidRemoteCfg(pRemoteCfg))) {
        SLOG_ERROR("Invalid remote config! remoteCfg.addrCnt[%d], remoteCfg.addr0.uri[%.*s], remoteCfg.addr0.hostNum[%hhu]",
                pRemoteCfg->addrCnt, static_cast<int>(sizeof(pRemoteCfg->addrList[0].uri)), pRemoteCfg->addrList[0].uri,
                pRemoteCfg->addrList[0].hostNum);
        setLastError(EINVAL);
        return nullptr;
    }
    SAsyncContextCfg &ctxCfg = pAsyncContext->contextCfg;
    const int32_t index = channelCountOf(pAsyncContext);
    if (unlikely(index >= kMaxChannels)) {
        SLOG_ERROR("Too many channel! channelCount[%d], MAX_COUNT[%d]", index, kMaxChannels);
        setLastError(ERANGE);
        return nullptr;
    }
    // A context without the extended area has size 0 here, so any positive amount of data is
    // refused. When pExtChannelCfg is null the given size is not looked at.
    if (unlikely(pExtChannelCfg && extChannelCfgSize > ctxCfg.extendedChannelCfgSize)) {
        SLOG_ERROR("Too large extended channel config data size! extChannelCfgSize[%d], CFG.extendedChannelCfgSize[%d]",
                extChannelCfgSize, ctxCfg.extendedChannelCfgSize);
        setLastError(EINVAL);
        return nullptr;
    }

    SAsyncChannelCfg &cfg = ctxCfg.channelCfgs[index];
    memset(&cfg, 0, sizeof(cfg));
    cfg.channelIndex = index;
    // Copied by value, so the caller's record may go out of scope after the call;
    // SEndpoint_AddChannelFromFile passes one from its stack.
    cfg.remoteCfg = *pRemoteCfg;
    copyTag(cfg.channelTag, pChannelTag);
    // Values outside 1 to 126 count as "not given" and take the caller's default: 0 and 127 are
    // replaced, 126 is kept.
    if (cfg.remoteCfg.clusterType < 1 || cfg.remoteCfg.clusterType > 126) {
        cfg.remoteCfg.clusterType = static_cast<uint8_t>(defaultClusterType);
    }
    if (pAsyncContext->pExtendedChannelCfg) {
        void *pSlotExt = SEndpoint_GetExtendedChannelCfg(pAsyncContext, index);
        if (unlikely(!pSlotExt)) {
            SLOG_ERROR("Get extended channel config buffer failure! channelIndex[%d], CFG.extendedChannelCfgSize[%d]",
                    index, ctxCfg.extendedChannelCfgSize);
            return nullptr;
        }
        // The whole area is cleared before the copy, so shorter data leaves zeros behind it: 10
        // bytes given to a 16-byte area end in 6 zero bytes.
        memset(pSlotExt, 0, static_cast<size_t>(ctxCfg.extendedChannelCfgSize));
        if (pExtChannelCfg && extChannelCfgSize > 0) {
            memcpy(pSlotExt, pExtChannelCfg, static_cast<size_t>(extChannelCfgSize));
        }
    }
    cfg.channelType = channelType;
    cfg.fnOnMsg = fnOnMsg;
    // This and the other parameter pointers below are stored as given and not copied, so what they
    // point to must stay alive as long as the channel may call back.
    cfg.pOnMsgParams = pOnMsgParams;
    cfg.fnOnConnect = fnOnConnect;
    cfg.pOnConnectParams = pOnConnectParams;
    cfg.fnOnDisconnect = fnOnDisconnect;
    cfg.pOnDisconnectParams = pOnDisconnectParams;
    cfg.fnAddinOnConnect = fnAddinOnConnect;
    cfg.pAddinOnConnectParams = pAddinOnConnectParams;
    cfg.fnAddinOnDisconnect = fnAddinOnDisconnect;
    cfg.pAddinOnDisconnectParams = pAddinOnDisconnectParams;
    cfg.fnOnTimeout = fnOnTimeout;
    cfg.pOnTimeoutParams = pOnTimeoutParams;
    cfg.fnLogonWithConnected = fnLogonWithConnected;

    // The slot is complete before the count makes it visible to the walks.
    prepareSlot(pAsyncContext, index);
    storeRelease(ctxCfg.channelCount, index + 1);
    return channelAt(pAsyncContext, index);
}

SAsyncChannel *SEndpoint_AddChannelFromFile(SAsyncContext *pAsyncContext, int32_t channelType,
        const char *pChannelTag, const char *pCfgFile, const char *pCfgSection, const char *pAddrKey,
        SParseExtCfgCallback fnCfgParser, void *pCfgParserParams, int32_t defaultClusterType, SOnMsgCallback fnOnMsg,
        void *pOnMsgParams, SAsyncOnChannelEventFunc fnOnConnect, void *pOnConnectParams,
        SAsyncOnChannelEventFunc fnOnDisconnect, void *pOnDisconnectParams, SAsyncOnChannelEventFunc fnAddinOnConnect,
        void *pAddinOnConnectParams, SAsyncOnChannelEventFunc fnAddinOnDisconnect, void *pAddinOnDisconnectParams,
        SAsyncOnTimeoutFunc fnOnTimeout, void *pOnTimeoutParams, SLogonWithConnectedCallback fnLogonWithConnected,
        const void *pExtChannelCfg, int32_t extChannelCfgSize) {
    // The session layer's parse zeroes the record before it reads it, so these defaults only stand
    // for a parse that keeps what it does not read.
    SRemoteCfg remoteCfg = {};
    remoteCfg.socketOptions.soRcvbuf = 1024;
    remoteCfg.socketOptions.soSndbuf = 1024;
    remoteCfg.socketOptions.tcpNodelay = 1;
    remoteCfg.socketOptions.soBacklog = 128;
    remoteCfg.socketOptions.connTimeoutMs = 10000;
    remoteCfg.socketOptions.keepalive = 1;
    remoteCfg.socketOptions.keepIdle = 300;
    remoteCfg.socketOptions.keepIntvl = 30;
    remoteCfg.socketOptions.keepCnt = 9;

    // Blank text means null, empty or only whitespace. It is refused before the file is looked
    // for, and textOrNull keeps a null argument out of the %s conversions.
    if (unlikely(!pAsyncContext || isBlankText(pCfgFile) || isBlankText(pCfgSection) || isBlankText(pAddrKey))) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p], pCfgFile[%s], pCfgSection[%s], pAddrKey[%s]",
                ctxPtr(pAsyncContext), textOrNull(pCfgFile), textOrNull(pCfgSection), textOrNull(pAddrKey));
        setLastError(EINVAL);
        return nullptr;
    }
    if (unlikely(!isValidContext(pAsyncContext) || !fnLogonWithConnected)) {
        return refuseRegistration(__func__, pAsyncContext, fnLogonWithConnected);
    }
    char path[256] = "";
    if (!SEnv_GetCfgFilePath(path, pCfgFile)) {
        SLOG_ERROR("Can not found config file! cfgFile[%s], APP_HOME[%s]", pCfgFile, textOrNull(SEnv_GetHome()));
        setLastError(EINVAL);
        return nullptr;
    }
    // No last error is set here, so what the parse left there is what the caller sees.
    if (!SGeneralClient_ParseCfgFile(path, pCfgSection, pAddrKey, &remoteCfg, fnCfgParser, pCfgParserParams)) {
        SLOG_ERROR("Parse config file failure! cfgFile[%s], section[%s], addrKey[%s]", path, pCfgSection, pAddrKey);
        return nullptr;
    }
    // From here on the checks, the copying and the slot handling are those of a direct
    // registration, including the replacement of a cluster type outside 1 to 126.
    SAsyncChannel *pAsyncChannel = SEndpoint_AddChannel(pAsyncContext, channelType, pChannelTag, &remoteCfg,
            defaultClusterType, fnOnMsg, pOnMsgParams, fnOnConnect, pOnConnectParams, fnOnDisconnect,
            pOnDisconnectParams, fnAddinOnConnect, pAddinOnConnectParams, fnAddinOnDisconnect,
            pAddinOnDisconnectParams, fnOnTimeout, pOnTimeoutParams, fnLogonWithConnected, pExtChannelCfg,
            extChannelCfgSize);
    if (!pAsyncChannel) {
        SLOG_ERROR("Add channel config failure! channelType[%d], section[%s], addrKey[%s], channelTag[%s]",
                channelType, pCfgSection, pAddrKey, pChannelTag ? pChannelTag : "");
        return nullptr;
    }
    setLastError(0);
    return pAsyncChannel;
}

int32_t SEndpoint_GetChannelCount(SAsyncContext *pAsyncContext) {
    if (unlikely(!isValidContext(pAsyncContext))) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p], pInternalRefs[%p]", ctxPtr(pAsyncContext),
                refsOf(pAsyncContext));
        return failWith(EINVAL);
    }
    return channelCountOf(pAsyncContext);
}

// An invalid context or one without a running communication thread gives 0 and no error, unlike
// SEndpoint_GetChannelCount. The relaxed load is a snapshot of the group's member count: it may be
// outdated at once and says nothing about other data.
int32_t SEndpoint_GetConnectedChannelCount(SAsyncContext *pAsyncContext) {
    if (!isValidContext(pAsyncContext) || !loadAcquire(pAsyncContext->isCommThreadRunning)) {
        return 0;
    }
    return __atomic_load_n(&pAsyncContext->channelGroup.channelCount, __ATOMIC_RELAXED);
}

// The index has three forms: negative for the first channel of the type, INT32_MAX for the last,
// otherwise a position among all channels. With types 1, 2, 1 and channelType 1, index -1 finds
// slot 0, INT32_MAX finds slot 2, and index 1 gives null because slot 1 has type 2. A type of 0 or
// less matches every channel. Finding nothing sets no error.
SAsyncChannel *SEndpoint_GetChannel(SAsyncContext *pAsyncContext, int32_t channelType, int32_t index) {
    if (unlikely(!isValidContext(pAsyncContext))) {
        return refuseContext(__func__, pAsyncContext);
    }
    const int32_t count = channelCountOf(pAsyncContext);
    const SAsyncChannelCfg *const cfgs = pAsyncContext->contextCfg.channelCfgs;
    if (index < 0) {
        for (int32_t i = 0; i < count; ++i) {
            if (matchesType(cfgs[i], channelType)) {
                return channelAt(pAsyncContext, i);
            }
        }
        return nullptr;
    }
    if (index < count) {
        return matchesType(cfgs[index], channelType) ? channelAt(pAsyncContext, index) : nullptr;
    }
    if (index == INT32_MAX) {
        for (int32_t i = count - 1; i >= 0; --i) {
            if (matchesType(cfgs[i], channelType)) {
                return channelAt(pAsyncContext, i);
            }
        }
    }
    return nullptr;
}

SAsyncChannel *SEndpoint_GetChannelByTag(SAsyncContext *pAsyncContext, int32_t channelType, const char *pChannelTag) {
    if (unlikely(!isValidContext(pAsyncContext))) {
        return refuseContext(__func__, pAsyncContext);
    }
    // A null tag searches for an empty one and so finds the first matching channel registered
    // without a tag. The argument is used as it is, while stored tags are trimmed and cut to 31
    // characters, so a longer one or one with outer blanks finds nothing.
    const char *pTag = pChannelTag ? pChannelTag : "";
    const int32_t count = channelCountOf(pAsyncContext);
    // Validity is tested again at every step, so the search stops early once a release has cleared
    // the self-reference.
    for (int32_t i = 0; i < count && isValidContext(pAsyncContext); ++i) {
        const SAsyncChannelCfg &cfg = pAsyncContext->contextCfg.channelCfgs[i];
        if (matchesType(cfg, channelType) && SStr_Strncasecmp(cfg.channelTag, pTag, UINT32_MAX) == 0) {
            return channelAt(pAsyncContext, i);
        }
    }
    return nullptr;
}

int32_t SEndpoint_IsChannelConnected(SAsyncChannel *pAsyncChannel) {
    // The comparison is strictly greater: a channel that is logged on but has not moved past that
    // state does not count as connected.
    return pAsyncChannel && pAsyncChannel->pSessionInfo && connectedStateOf(pAsyncChannel) > SENDPOINT_CHANNEL_LOGGED_ON
            ? 1 : 0;
}

SAsyncChannelCfg *SEndpoint_GetChannelCfg(SAsyncChannel *pAsyncChannel) {
    return pAsyncChannel ? pAsyncChannel->pChannelCfg : nullptr;
}

void *SEndpoint_GetChannelExtCfg(SAsyncChannel *pAsyncChannel) {
    if (!pAsyncChannel) {
        return nullptr;
    }
    // The pointer stored by prepareSlot is used when there is one. The calculation below serves a
    // channel whose pointer is empty, and gives null again if the context has no extended area.
    if (pAsyncChannel->pExtChannelCfg || !pAsyncChannel->pChannelCfg) {
        return pAsyncChannel->pExtChannelCfg;
    }
    return SEndpoint_GetExtendedChannelCfg(pAsyncChannel->pContext, pAsyncChannel->pChannelCfg->channelIndex);
}

// A null fn is allowed and turns the walk into a count of the channels of that type. A negative
// result of fn stops the walk and is returned in place of the count.
int32_t SEndpoint_ForeachChannel(SAsyncContext *pAsyncContext, int32_t channelType, SAsyncForeachChannelFunc fn,
        void *pParams) {
    return __SEndpoint_ForeachChannel(pAsyncContext, channelType, fn, pParams);
}

int32_t SEndpoint_ForeachChannel2(SAsyncContext *pAsyncContext, int32_t channelType, SAsyncForeachChannelFunc2 fn,
        void *pParams1, void *pParams2) {
    return __SEndpoint_ForeachChannel(pAsyncContext, channelType, fn, pParams1, pParams2);
}

int32_t SEndpoint_ForeachChannel3(SAsyncContext *pAsyncContext, int32_t channelType, SAsyncForeachChannelFunc3 fn,
        void *pParams1, void *pParams2, void *pParams3) {
    return __SEndpoint_ForeachChannel(pAsyncContext, channelType, fn, pParams1, pParams2, pParams3);
}

// Links an observer session to a channel. Entries come from one fixed pool shared by all channels
// of the context, and each channel chains its own through 1-based indexes. Success is 1 and
// failure 0, not the negative results used elsewhere. Only the session pointer is stored, so the
// session must outlive its entry.
int32_t SEndpoint_RegisterSymbioticSession(SAsyncChannel *pAsyncChannel, SSessionInfo *pObserverSession) {
    if (unlikely(!pAsyncChannel || !pObserverSession)) {
        SLOG_ERROR("Invalid params! pAsyncChannel[%p], pObserverSession[%p]", static_cast<void *>(pAsyncChannel),
                static_cast<void *>(pObserverSession));
        setLastError(EINVAL);
        return 0;
    }
    if (unlikely(pObserverSession == pAsyncChannel->pSessionInfo)) {
        SLOG_ERROR("Invalid params, conflicted session pointer! pAsyncChannel[%p], pSessionInfo[%p], "
                "pObserverSession[%p]", static_cast<void *>(pAsyncChannel),
                static_cast<void *>(pAsyncChannel->pSessionInfo), static_cast<void *>(pObserverSession));
        setLastError(EINVAL);
        return 0;
    }
    SAsyncContext *const pAsyncContext = pAsyncChannel->pContext;
    if (unlikely(!pAsyncChannel->pSessionInfo || !pAsyncChannel->pChannelCfg || !pAsyncContext)) {
        SLOG_ERROR("Illegal channel data! pAsyncChannel[%p], pSessionInfo[%p], pChannelCfg[%p], pContext[%p]",
                static_cast<void *>(pAsyncChannel), static_cast<void *>(pAsyncChannel->pSessionInfo),
                static_cast<void *>(pAsyncChannel->pChannelCfg), static_cast<void *>(pAsyncContext));
        setLastError(EINVAL);
        return 0;
    }
    const SAsyncChannelCfg &cfg = *pAsyncChannel->pChannelCfg;
    SAsyncSymbioticEntry *const entries = pAsyncContext->symbioticEntries;
    // Index n means entries[n - 1], and 0 ends the chain. The upper bound keeps the walk inside
    // the pool.
    for (int32_t n = loadAcquire(pAsyncChannel->symbioticHead); n > 0 && n <= kMaxSymbiotic;
            n = entries[n - 1].nextIndex) {
        if (entries[n - 1].pObserverSession == pObserverSession) {
            SLOG_DEBUG("Symbiotic entry is existed! subjectChannelIndex[%d], subjectChannelTag[%s (addr0: %.*s)], "
                    "observerSession[%s:%d]", pAsyncChannel->channelIndex, cfg.channelTag,
                    static_cast<int>(sizeof(cfg.remoteCfg.addrList[0].uri)), cfg.remoteCfg.addrList[0].uri,
                    pObserverSession->channelInfo.remoteAddr, pObserverSession->channelInfo.remotePort);
            // Registering the same observer again uses no second entry and counts as success.
            return 1;
        }
    }
    int32_t i = 0;
    for (; i < kMaxSymbiotic; ++i) {
        // The plain load skips taken entries cheaply; only the compare-and-exchange claims one, so
        // two threads that see the same free entry cannot both get it.
        if (loadAcquire(entries[i].inUse) == 0 && compareExchange(entries[i].inUse, 0, 1)) {
            break;
        }
    }
    if (unlikely(i >= kMaxSymbiotic)) {
        SLOG_ERROR("Can not found free symbiotic entry! maxCount[%d], i[%d]", kMaxSymbiotic, i + 1);
        setLastError(ERANGE);
        return 0;
    }
    SAsyncSymbioticEntry &entry = entries[i];
    // Shifted by one so that 0 stays free to mean "no entry": pool position 6 is known as index 7.
    entry.entryIndex = i + 1;
    entry.nextIndex = 0;
    entry.pObserverSession = pObserverSession;
    storeRelease(entry.subjectChannelIndex, pAsyncChannel->channelIndex);
    int32_t head = loadAcquire(pAsyncChannel->symbioticHead);
    do {
        // Set again on every attempt, because a failed exchange loads the current head into head.
        // With head 3 and a new entry 7, entry 7 points to 3 and the head becomes 7. The exchange
        // also publishes the fields filled above, so they must be written before it.
        entry.nextIndex = head > 0 ? head : 0;
    } while (!__atomic_compare_exchange_n(&pAsyncChannel->symbioticHead, &head, entry.entryIndex, false,
            __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    SLOG_DEBUG("Register symbiotic session success. subjectChannel[%s (addr0: %.*s)] <-- observerSession[%s:%d]",
            cfg.channelTag, static_cast<int>(sizeof(cfg.remoteCfg.addrList[0].uri)), cfg.remoteCfg.addrList[0].uri,
            pObserverSession->channelInfo.remoteAddr, pObserverSession->channelInfo.remotePort);
    return 1;
}

// Takes the lock that closeSession also needs before it closes the socket, so the descriptor stays
// open while it is held. The same thread must give it back through SEndpoint_UnlockChannelSend,
// and must not take it twice.
int32_t SEndpoint_LockChannelSend(SAsyncChannel *pAsyncChannel) {
    if (unlikely(!pAsyncChannel || loadAcquire(pAsyncChannel->magicNumber) != PEV_VALIDITY_MARK)) {
        SLOG_ERROR("Invalid params! pAsyncChannel[%p]", static_cast<void *>(pAsyncChannel));
        return failWith(EINVAL);
    }
    const int32_t ret = pthread_mutex_lock(&pAsyncChannel->__sendLock);
    // The pthread functions return the error number directly and do not set errno, so it is the
    // return value that goes to failWith.
    return ret == 0 ? 0 : failWith(ret);
}

int32_t SEndpoint_UnlockChannelSend(SAsyncChannel *pAsyncChannel) {
    if (unlikely(!pAsyncChannel || loadAcquire(pAsyncChannel->magicNumber) != PEV_VALIDITY_MARK)) {
        SLOG_ERROR("Invalid params! pAsyncChannel[%p]", static_cast<void *>(pAsyncChannel));
        return failWith(EINVAL);
    }
    const int32_t ret = pthread_mutex_unlock(&pAsyncChannel->__sendLock);
    return ret == 0 ? 0 : failWith(ret);
}

int32_t _SEndpoint_OnShutdownChannel(SAsyncChannel *pAsyncChannel, void *) {
    if (pAsyncChannel) {
        // Marked down before the socket is shut, so a thread woken by the shutdown already finds
        // the new state.
        setConnectedState(pAsyncChannel, SENDPOINT_CHANNEL_DOWN);
        if (pAsyncChannel->pSessionInfo) {
            shutdownChannelSocket(pAsyncChannel);
        }
    }
    // Zero even for a null channel: a negative result would end the walk in endThreadsForRelease
    // and leave the remaining channels' sockets up.
    return 0;
}

}  // extern "C"
