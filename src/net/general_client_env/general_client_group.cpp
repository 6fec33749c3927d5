// Keeps a fixed table of client sessions and a parallel poll array, so that many sockets can be
// waited on in one call. A group must pass through the init call before use, since adding scans
// the whole table; add and delete then maintain the slots, the member count, the highest socket
// and the scan bound together. Lookups, time queries, iteration and destruction walk the slots
// below that bound and skip those without a member. The receive entry points check their arguments
// and hand the group to a shared template that polls and dispatches. Nothing here takes a lock.
#define SLOG_SOURCE_NAME "general_client_env"
#include "net/general_client_env/general_client_group.h"

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "net/general_client_env/_general_client_env.hpp"
#include "net/general_client_env/general_client_env_internal.hpp"
#include "util/result.hpp"

namespace {

using pev::net::session::failFalse;
using pev::net::session::setLastError;

constexpr int32_t kMaxSlots = SGENERAL_CLIENT_MAX_CHANNEL_GROUP_SIZE;

// Membership needs both a pointer in the slot and the session's own flag, so a slot whose session
// has its flag cleared counts as free. The test reads the session's memory, which must therefore
// stay valid for as long as a slot points to it.
bool isMember(const SSessionInfo *pSessionInfo) {
    return pSessionInfo && pSessionInfo->isInChannelGroup;
}

// Zeroed poll entries hold descriptor 0, not -1. The scan bound of 0 is what marks them as unused
// until a member is put in the slot.
void clearSlots(SChannelGroup *pChannelGroup) {
    pChannelGroup->channelCount = 0;
    pChannelGroup->__maxFd = 0;
    pChannelGroup->__maxFdCnt = 0;
    memset(pChannelGroup->channelList, 0, sizeof(pChannelGroup->channelList));
    memset(pChannelGroup->pollFds, 0, sizeof(pChannelGroup->pollFds));
}

// Lines of the helpers name the exported function they run for (the caller by default).
int32_t refuseNullGroup(SChannelGroup *pChannelGroup, const char *pFunction = __builtin_FUNCTION()) {
    PEV_SESSION_LOG(pFunction, SLOG_LEVEL_ERROR,
            "Invalid params! pChannelGroup[%p]", static_cast<void *>(pChannelGroup));
    return failFalse(EINVAL);
}

// The largest seconds value of one time field over the members.
template <typename TimeOf>
int64_t latestMemberTime(const SChannelGroup *pChannelGroup, TimeOf timeOf) {
    // Starting from 0 makes 0 the answer for a null group, an empty one, and one whose members
    // have no time above 0.
    int64_t latest = 0;
    if (!pChannelGroup) {
        return 0;
    }
    for (int32_t slot = 0; slot < pChannelGroup->__maxFdCnt; ++slot) {
        const SSessionInfo *pSessionInfo = pChannelGroup->channelList[slot];
        if (isMember(pSessionInfo) && timeOf(pSessionInfo) > latest) {
            latest = timeOf(pSessionInfo);
        }
    }
    return latest;
}

// Both choices are template arguments, so each of the four exported variants gets its own
// instantiation of the receive code.
template <bool kTcp, bool kDecompress>
int32_t waitOnGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs, int32_t cycleCount, SOnMsgCallback fnOnMsgCallback,
        void *pCallbackParams, SSessionInfo **ppFailedChannel, const char *pFunction = __builtin_FUNCTION()) {
    // Cleared before the argument check, so even a refused call leaves no stale session pointer
    // with the caller.
    if (ppFailedChannel) {
        *ppFailedChannel = nullptr;
    }
    if (unlikely(!pChannelGroup || !fnOnMsgCallback)) {
        PEV_SESSION_LOG(pFunction, SLOG_LEVEL_ERROR,
                "Invalid params! pChannelGroup[%p], fnOnMsgCallback[%p]", static_cast<void *>(pChannelGroup),
                reinterpret_cast<void *>(fnOnMsgCallback));
        setLastError(EINVAL);
        // The receive family reports errors as negative values, unlike the management functions,
        // which return 0.
        return -EINVAL;
    }
    return pev::net::recv::__SGeneralClient_WaitOnChannelGroup<kTcp, kDecompress>(pChannelGroup, timeoutMs,
            cycleCount, pev::net::recv::CallbackHandler{fnOnMsgCallback, pCallbackParams}, ppFailedChannel);
}

}  // namespace

extern "C" {

int32_t SGeneralClient_InitChannelGroup(SChannelGroup *pChannelGroup) {
    if (unlikely(!pChannelGroup)) {
        return refuseNullGroup(pChannelGroup);
    }
    clearSlots(pChannelGroup);
    setLastError(0);
    return 1;
}

int32_t SGeneralClient_DestoryChannelGroup(SChannelGroup *pChannelGroup, SChannelDestoryFunc fnDestory) {
    // Cleared at the start and not at the end, so an error set by a destroy function remains
    // visible after the call.
    setLastError(0);
    if (unlikely(!pChannelGroup)) {
        return refuseNullGroup(pChannelGroup);
    }
    // The bound is saved and the counters zeroed before any destroy function runs. If that
    // function calls back to delete its session, the delete sees no slots and gives ENOENT without
    // disturbing this loop.
    const int32_t slotCount = pChannelGroup->__maxFdCnt;
    pChannelGroup->channelCount = 0;
    pChannelGroup->__maxFd = 0;
    pChannelGroup->__maxFdCnt = 0;
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        SSessionInfo *pSessionInfo = pChannelGroup->channelList[slot];
        if (isMember(pSessionInfo) && pSessionInfo->socketFd >= 0) {
            // Must come before the destroy call, because a custom function may free the session.
            pSessionInfo->isInChannelGroup = 0;
            (fnDestory ? fnDestory : SGeneralClient_Destory)(pSessionInfo);
        }
    }
    clearSlots(pChannelGroup);
    return 1;
}

int32_t SGeneralClient_AddToChannelGroup(SChannelGroup *pChannelGroup, SSessionInfo *pChannel) {
    if (unlikely(!pChannelGroup || !pChannel || pChannel->socketFd < 0)) {
        SLOG_ERROR("Invalid params! pChannelGroup[%p], pChannel[%p], socketFd[%lld]",
                static_cast<void *>(pChannelGroup), static_cast<void *>(pChannel),
                pChannel ? static_cast<long long>(pChannel->socketFd) : 0LL);
        return failFalse(EINVAL);
    }
    if (unlikely(!pChannel->dataStartPoint || pChannel->magicNumber != PEV_VALIDITY_MARK)) {
        SLOG_ERROR("Session data is not properly initialized? dataStartPoint[%p], magicNumber[%d]",
                static_cast<void *>(pChannel->dataStartPoint), pChannel->magicNumber);
        return failFalse(EINVAL);
    }

    // The search ends in one of three ways: the session's present slot, the first free slot, or
    // none. With slot 1 free and the session already in slot 3, firstFree becomes 1 but target
    // becomes 3, so the member stays where it is.
    int32_t target = -1;
    int32_t firstFree = -1;
    // Covers the whole table, not just the slots below __maxFdCnt, because the next free slot may
    // lie right at that bound.
    for (int32_t slot = 0; slot < kMaxSlots; ++slot) {
        const SSessionInfo *pSlot = pChannelGroup->channelList[slot];
        // Tested before the socket comparison; otherwise adding a member again would be refused as
        // a conflict with itself.
        if (pSlot == pChannel) {
            target = slot;
            break;
        }
        if (!isMember(pSlot)) {
            if (firstFree < 0) {
                firstFree = slot;
            }
        } else if (pSlot->socketFd == pChannel->socketFd) {
            SLOG_ERROR("Conflict channel info, socket fd is existed! socketFd[%lld], index[%d]",
                    static_cast<long long>(pChannel->socketFd), slot);
            return failFalse(EINVAL);
        }
    }
    if (target < 0) {
        if (firstFree < 0) {
            SLOG_ERROR("Too many channels! channelCount[%d / %d], __maxFdCnt[%d], __maxFd[%d]",
                    pChannelGroup->channelCount, kMaxSlots, pChannelGroup->__maxFdCnt, pChannelGroup->__maxFd);
            return failFalse(ERANGE);
        }
        target = firstFree;
    }
    // A repeated add finds the flag set and the slot already holding the session, so the count
    // stays the same.
    if (!pChannel->isInChannelGroup || pChannelGroup->channelList[target] != pChannel) {
        pChannelGroup->channelCount++;
    }

    pChannelGroup->channelList[target] = pChannel;
    pChannel->isInChannelGroup = 1;
    // The poll entry holds a copy of the descriptor. Adding a member again after its socket has
    // changed refreshes that copy.
    pChannelGroup->pollFds[target].fd = pChannel->socketFd;
    pChannelGroup->pollFds[target].events = POLLIN;
    pChannelGroup->pollFds[target].revents = 0;
    if (pChannel->socketFd > pChannelGroup->__maxFd) {
        pChannelGroup->__maxFd = pChannel->socketFd;
    }
    // Filling slot 4 raises the bound to 5, while reusing a gap in slot 1 leaves it at 5. The
    // largest value is 256, which fits the 16-bit field.
    if (target + 1 > pChannelGroup->__maxFdCnt) {
        pChannelGroup->__maxFdCnt = static_cast<int16_t>(target + 1);
    }
    setLastError(0);
    return 1;
}

int32_t SGeneralClient_DeleteFromChannelGroup(SChannelGroup *pChannelGroup, SSessionInfo *pTargetChannel) {
    if (unlikely(!pChannelGroup || !pTargetChannel)) {
        SLOG_ERROR("Invalid params! pChannelGroup[%p], pTargetChannel[%p]", static_cast<void *>(pChannelGroup),
                static_cast<void *>(pTargetChannel));
        return failFalse(EINVAL);
    }
    const int32_t slotCount = pChannelGroup->__maxFdCnt;
    int32_t found = -1;
    // Matches by pointer alone and ignores the flag, so a session whose flag was already cleared
    // can still be taken out of its slot.
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        if (pChannelGroup->channelList[slot] == pTargetChannel) {
            found = slot;
            break;
        }
    }
    if (found < 0) {
        return failFalse(ENOENT);
    }

    // The slot lets go of the session: the caller may free it as soon as this returns, and every
    // later scan would read it.
    pTargetChannel->isInChannelGroup = 0;
    pChannelGroup->channelList[found] = nullptr;
    // poll() ignores entries with a negative descriptor, so a gap below the bound can stay in the
    // array without moving later members.
    pChannelGroup->pollFds[found].fd = -1;
    pChannelGroup->pollFds[found].events = 0;
    pChannelGroup->pollFds[found].revents = 0;
    // Reset only when the highest socket leaves, so that the scan below can find its successor.
    // With sockets 5, 9 and 7, deleting 9 gives 0 here and then 7.
    if (pTargetChannel->socketFd == pChannelGroup->__maxFd) {
        pChannelGroup->__maxFd = 0;
    }

    int32_t count = 0;
    int32_t lastSlot = -1;
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        const SSessionInfo *pSessionInfo = pChannelGroup->channelList[slot];
        if (isMember(pSessionInfo) && pSessionInfo->socketFd >= 0) {
            if (pSessionInfo->socketFd > pChannelGroup->__maxFd) {
                pChannelGroup->__maxFd = pSessionInfo->socketFd;
            }
            ++count;
            lastSlot = slot;
        }
    }
    pChannelGroup->channelCount = count;
    // With members in slots 0 to 2, deleting slot 2 lowers the bound to 2. Deleting slot 1 keeps
    // it at 3, and the next add fills the gap. With no open member left, lastSlot is -1 and the
    // bound becomes 0.
    pChannelGroup->__maxFdCnt = static_cast<int16_t>(lastSlot + 1);
    setLastError(0);
    return 1;
}

SSessionInfo *SGeneralClient_GetFromChannelGroup(SChannelGroup *pChannelGroup, int32_t index) {
    if (!pChannelGroup) {
        return nullptr;
    }
    const int32_t slot = index < 0 ? 0 : index;
    if (slot >= kMaxSlots || slot >= pChannelGroup->__maxFdCnt) {
        return nullptr;
    }
    SSessionInfo *pSessionInfo = pChannelGroup->channelList[slot];
    // A gap gives NULL just as an index past the end does, so a caller stepping through the
    // indexes can't take NULL as the end of the group.
    return isMember(pSessionInfo) ? pSessionInfo : nullptr;
}

SSessionInfo *SGeneralClient_GetFromChannelGroupBySocket(SChannelGroup *pChannelGroup, int32_t socketFd) {
    if (!pChannelGroup) {
        return nullptr;
    }
    // Runs from the last slot down, so the highest slot wins if several members hold the same
    // value, such as a negative one after their sockets were closed.
    for (int32_t slot = pChannelGroup->__maxFdCnt - 1; slot >= 0; --slot) {
        SSessionInfo *pSessionInfo = pChannelGroup->channelList[slot];
        if (isMember(pSessionInfo) && pSessionInfo->socketFd == socketFd) {
            return pSessionInfo;
        }
    }
    return nullptr;
}

int64_t SGeneralClient_GetChannelGroupLastRecvTime(SChannelGroup *pChannelGroup) {
    return latestMemberTime(pChannelGroup, [](const SSessionInfo *p) { return p->lastRecvTime.tv_sec; });
}

int64_t SGeneralClient_GetChannelGroupLastSendTime(SChannelGroup *pChannelGroup) {
    return latestMemberTime(pChannelGroup, [](const SSessionInfo *p) { return p->lastSendTime.tv_sec; });
}

int32_t SGeneralClient_ForeachInChannelGroup(SChannelGroup *pChannelGroup, SChannelForeachFunc fnCallback,
        void *pParams) {
    if (!pChannelGroup || !fnCallback) {
        return 0;
    }
    // The bound is read again on each round and the session isn't touched after its callback, so
    // the callback may delete and free the session it was given.
    for (int32_t slot = 0; slot < pChannelGroup->__maxFdCnt; ++slot) {
        SSessionInfo *pSessionInfo = pChannelGroup->channelList[slot];
        if (!isMember(pSessionInfo)) {
            continue;
        }
        const int32_t rc = fnCallback(pSessionInfo, pParams);
        // Only a negative result stops the walk; positive results are dropped and the final return
        // is still 0.
        if (rc < 0) {
            return rc;
        }
    }
    return 0;
}

int32_t SGeneralClient_WaitOnTcpChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs, int32_t cycleCount,
        SOnMsgCallback fnOnMsgCallback, void *pCallbackParams, SSessionInfo **ppFailedChannel) {
    return waitOnGroup<true, false>(pChannelGroup, timeoutMs, cycleCount, fnOnMsgCallback, pCallbackParams,
            ppFailedChannel);
}

int32_t SGeneralClient_WaitOnTcpChannelGroupCompressible(SChannelGroup *pChannelGroup, int32_t timeoutMs,
        int32_t cycleCount, SOnMsgCallback fnOnMsgCallback, void *pCallbackParams, SSessionInfo **ppFailedChannel) {
    return waitOnGroup<true, true>(pChannelGroup, timeoutMs, cycleCount, fnOnMsgCallback, pCallbackParams,
            ppFailedChannel);
}

int32_t SGeneralClient_WaitOnUdpChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs, int32_t cycleCount,
        SOnMsgCallback fnOnMsgCallback, void *pCallbackParams, SSessionInfo **ppFailedChannel) {
    return waitOnGroup<false, false>(pChannelGroup, timeoutMs, cycleCount, fnOnMsgCallback, pCallbackParams,
            ppFailedChannel);
}

int32_t SGeneralClient_WaitOnUdpChannelGroupCompressible(SChannelGroup *pChannelGroup, int32_t timeoutMs,
        int32_t cycleCount, SOnMsgCallback fnOnMsgCallback, void *pCallbackParams, SSessionInfo **ppFailedChannel) {
    return waitOnGroup<false, true>(pChannelGroup, timeoutMs, cycleCount, fnOnMsgCallback, pCallbackParams,
            ppFailedChannel);
}

}  // extern "C"
