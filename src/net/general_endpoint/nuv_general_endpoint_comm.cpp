// The communication thread's work: connect and disconnect steps, removal from the group,
// reconnection, time-outs, the two bodies and the default message loops.
#define SLOG_THIS_MASK 0
#include "net/general_endpoint/nuv_general_endpoint.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "net/nuv_net_if.h"
#include "net/nuv_socket_io.h"
#include "util/result.hpp"

namespace pev::endpoint {
namespace {

// The senders of the APIs count their messages with relaxed atomics from callers' threads.
int64_t outMsgCountOf(const SSessionInfo *pSessionInfo) {
    return static_cast<int64_t>(__atomic_load_n(&pSessionInfo->totalOutMsgCount, __ATOMIC_RELAXED));
}


// Passed to both kinds of wait function. A wait that ends in -ETIMEDOUT is where the loops read
// the real clock and test for silent sessions.
constexpr int32_t kRecvTimeoutMs = 50;
constexpr int32_t kRecvMaxMsgCount = 100;
// Compared with a strict greater-than on whole seconds, so a check made at second 100 is followed
// by the next one at 103 at the earliest, not at 102.
constexpr int64_t kCheckIntervalSec = 2;
constexpr int64_t kReconnectIntervalSec = 2;
// While messages keep arriving the group loop takes the latest receive time as its clock.
constexpr int64_t kBusyCheckIntervalSec = 4;
constexpr int64_t kBusyTimeoutIntervalSec = 30;

// Helpers such as checkChannel and shutdownObservers log under the name of the step they serve, so
// that name is a constant here instead of their own __func__.
constexpr char kOnConnect[] = "__SEndpoint_OnConnect";
constexpr char kOnDisconnect[] = "__SEndpoint_OnDisconnect";
constexpr char kCommGroupMain[] = "_SEndpoint_CommGroupMain";

// int64_t is plain long on some 64-bit platforms, while %lld expects long long; the cast keeps
// arguments and format strings matched on either.
long long ll(int64_t value) {
    return static_cast<long long>(value);
}

// The common checks of the connect and disconnect steps.
int32_t checkChannel(const char *pFunction, const SSessionInfo *pSessionInfo, const SAsyncChannel *pAsyncChannel) {
    // The order of the tests matters: the channel is dereferenced only after both pointers are
    // known to be set. The channel must also point back to this very session, otherwise a step
    // would act on the socket of one and the callbacks of another.
    if (unlikely(!pSessionInfo || !pAsyncChannel || pAsyncChannel->pSessionInfo != pSessionInfo
            || !pAsyncChannel->pChannelCfg || !pAsyncChannel->pContext)) {
        SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Illegal session data! pSessionInfo[%p], pInternalRef[%p]",
                static_cast<const void *>(pSessionInfo), static_cast<const void *>(pAsyncChannel));
        return failWith(EINVAL);
    }
    // Channel and configuration carry the same index; a difference means that the two do not
    // belong together, and callbacks and tags would come from the wrong entry.
    if (unlikely(pAsyncChannel->channelIndex != pAsyncChannel->pChannelCfg->channelIndex)) {
        SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Illegal channel index! channelIdx[%d], __index[%d]",
                pAsyncChannel->channelIndex, pAsyncChannel->pChannelCfg->channelIndex);
        return failWith(EINVAL);
    }
    return 0;
}

// A NULL session yields a NULL channel, which checkChannel then rejects, so the disconnect step
// can call this before it has checked anything.
SAsyncChannel *channelOf(const SSessionInfo *pSessionInfo) {
    return pSessionInfo ? static_cast<SAsyncChannel *>(pSessionInfo->pAsyncChannel) : nullptr;
}

// The checks of the bodies and loops: -22 for a NULL or invalid context.
int32_t checkContext(const char *pFunction, const SAsyncContext *pAsyncContext) {
    if (unlikely(!pAsyncContext)) {
        SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Invalid params! pAsyncContext[%p]",
                static_cast<const void *>(pAsyncContext));
        return failWith(EINVAL);
    }
    // Tested after the NULL check because the log line below reads pInternalRefs from the context.
    if (unlikely(!isValidContext(pAsyncContext))) {
        SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Invalid context! pAsyncContext[%p], pInternalRefs[%p]",
                static_cast<const void *>(pAsyncContext), static_cast<void *>(loadAcquire(pAsyncContext->pInternalRefs)));
        return failWith(EINVAL);
    }
    return 0;
}

// ... and of the default loops, which need their receive function.
int32_t checkLoopContext(const char *pFunction, const SAsyncContext *pAsyncContext, bool isGroup) {
    if (checkContext(pFunction, pAsyncContext) < 0) {
        return -EINVAL;
    }
    // isGroup selects which receive function is required. Only the default loops ask for it; a
    // loop supplied by the user may do without either.
    if (!isGroup && unlikely(!pAsyncContext->fnWaitOnMsg)) {
        SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Invalid params! fnWaitOnMsg[%p]",
                reinterpret_cast<void *>(pAsyncContext->fnWaitOnMsg));
        return failWith(EINVAL);
    }
    if (isGroup && unlikely(!pAsyncContext->fnWaitOnGroupMsg)) {
        SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Invalid params! fnWaitOnGroupMsg[%p]",
                reinterpret_cast<void *>(pAsyncContext->fnWaitOnGroupMsg));
        return failWith(EINVAL);
    }
    return 0;
}

// Drops a channel that asked for a retry: its loop sees the dead socket and removes it.
void refuseConnection(SAsyncChannel *pAsyncChannel, SSessionInfo *pSessionInfo) {
    // The socket is shut down but not closed: the session may still be a group member, and closing
    // is left to __SEndpoint_RemoveGroupChannel. As socketFd stays set, the disconnect step later
    // still runs in full for this channel.
    setConnectedState(pAsyncChannel, SENDPOINT_CHANNEL_DOWN);
    if (pSessionInfo->channelInfo.socketFd >= 0) {
        SIo_ShutdownSocket(pSessionInfo->channelInfo.socketFd);
    }
}

bool isGroupComplete(SAsyncContext *pAsyncContext) {
    return pAsyncContext->channelGroup.channelCount >= channelCountOf(pAsyncContext);
}

// Shuts down the sockets of the sessions that must not outlive the channel's.
void shutdownObservers(SAsyncChannel *pAsyncChannel) {
    const SAsyncChannelCfg &cfg = *pAsyncChannel->pChannelCfg;
    const SSessionInfo &subject = *pAsyncChannel->pSessionInfo;
    SAsyncSymbioticEntry *const entries = pAsyncChannel->pContext->symbioticEntries;
    // The observers form a list linked by one-based indices, with 0 as its end. With head 3,
    // entries[2].nextIndex 1 and entries[0].nextIndex 0, the walk visits entries[2], then
    // entries[0]. The upper bound keeps an index outside the table from being followed.
    for (int32_t n = loadAcquire(pAsyncChannel->symbioticHead); n > 0 && n <= SENDPOINT_MAX_SYMBIOTIC_COUNT;
            n = entries[n - 1].nextIndex) {
        SSessionInfo *pObserver = entries[n - 1].pObserverSession;
        // An entry without a session is passed over, but its link is still followed, since
        // continue goes through the loop's step expression.
        if (!pObserver) {
            continue;
        }
        SAsyncChannel *pObserverChannel = ownerChannel(pObserver);
        if (pObserverChannel) {
            // Another thread may run the observer: its socket is only known through the
            // published copy, under the lock that keeps it from being closed meanwhile.
            pthread_mutex_lock(&pObserverChannel->__fdLock);
            const int32_t fd = pObserverChannel->__socketFd;
            // A negative copy means there is no open socket to shut down. If the lock were dropped
            // before the shutdown, the descriptor could be closed and its number reused, and the
            // shutdown would hit an unrelated connection.
            if (fd >= 0) {
                // Marking the observer down does not suppress its own disconnect step, which is
                // skipped only when the session's socketFd is negative as well; its callbacks
                // still run in its own thread.
                setConnectedState(pObserverChannel, SENDPOINT_CHANNEL_DOWN);
                SENDPOINT_LOG(kOnDisconnect, SLOG_LEVEL_INFO, "Shutdown symbiotic session automatic... "
                        "subjectChannel[%s (%s:%d)] <-- observerSession[%s (%s:%d)]", cfg.channelTag,
                        subject.channelInfo.remoteAddr, subject.channelInfo.remotePort,
                        pObserverChannel->pChannelCfg->channelTag, pObserver->channelInfo.remoteAddr,
                        pObserver->channelInfo.remotePort);
                SIo_ShutdownSocket(fd);
            }
            pthread_mutex_unlock(&pObserverChannel->__fdLock);
        } else if (pObserver->socketFd >= 0) {
            SENDPOINT_LOG(kOnDisconnect, SLOG_LEVEL_INFO, "Shutdown symbiotic session automatic... "
                    "subjectChannel[%s (%s:%d)] <-- observerSession[%s:%d]", cfg.channelTag,
                    subject.channelInfo.remoteAddr, subject.channelInfo.remotePort,
                    pObserver->channelInfo.remoteAddr, pObserver->channelInfo.remotePort);
            // A session without an owner channel has no published copy and no lock, so its own
            // socketFd is used directly.
            SIo_ShutdownSocket(pObserver->socketFd);
        }
    }
}

// Whether the session has been silent for more than two heartbeat intervals and its time-out
// callback, if any, does not keep it; logs the time-out.
bool isTimedOut(const char *pFunction, SSessionInfo *pSessionInfo, SAsyncChannel *pAsyncChannel, int64_t now) {
    const int32_t heartBtInt = pSessionInfo->heartBtInt;
    const int64_t lastRecv = pSessionInfo->lastRecvTime.tv_sec;
    // A heartbeat interval of zero or less turns the test off. With heartBtInt 30 and a last
    // receive at 1000, the session still passes at 1060 and is timed out from 1061 on. The cast
    // comes before the product so that a large interval cannot overflow 32 bits.
    if (heartBtInt <= 0 || now <= lastRecv + 2 * static_cast<int64_t>(heartBtInt)) {
        return false;
    }
    // __SEndpoint_OnTimeout accepts a NULL channel; then there is no callback to ask, and the log
    // shows an empty tag and type 0.
    const SAsyncChannelCfg *pCfg = pAsyncChannel ? pAsyncChannel->pChannelCfg : nullptr;
    // Zero from the callback keeps the session, any other value lets the time-out stand. Nothing
    // is recorded here, so a session that stays silent is put to the callback again at the next
    // check.
    if (pCfg && pCfg->fnOnTimeout && pCfg->fnOnTimeout(pAsyncChannel, now, pCfg->pOnTimeoutParams) == 0) {
        return false;
    }
    SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Session timeout! pid[%u], tid[%lld], server[%s:%d], socketFd[%lld], "
            "channelTag[%s], channelType[%d], channelInMsg[%lld], channelOutMsg[%lld], currentTime[%lld], "
            "lastRecvTime[%lld], lastSendTime[%lld], heartBtInt[%d], recvInterval[%lld]", processId(), threadId(),
            pSessionInfo->channelInfo.remoteAddr, pSessionInfo->channelInfo.remotePort,
            ll(pSessionInfo->channelInfo.socketFd), pCfg ? pCfg->channelTag : "", pCfg ? pCfg->channelType : 0,
            ll(static_cast<int64_t>(pSessionInfo->totalInMsgCount)),
            ll(outMsgCountOf(pSessionInfo)), ll(now), ll(lastRecv),
            ll(pSessionInfo->lastSendTime.tv_sec), heartBtInt, ll(now - lastRecv));
    return true;
}

// Applies the group time-out test to every member; 0, or the first negative result.
int32_t checkGroupTimeouts(SAsyncContext *pAsyncContext, int64_t now) {
    // The argument block carries the context in pRef for the group test, but the channel for the
    // single-channel test; each callee casts it back accordingly, so the two must not be mixed.
    SAsyncTimeoutArgs args = {pAsyncContext, &now};
    SChannelGroup &group = pAsyncContext->channelGroup;
    for (int32_t slot = 0; slot < group.__maxFdCnt; ++slot) {
        SSessionInfo *pSessionInfo = group.channelList[slot];
        // A filled slot is not enough: the session must also be marked as a member. The walk
        // itself can remove members, because the time-out test drops a silent session on the spot.
        if (pSessionInfo && pSessionInfo->isInChannelGroup) {
            const int32_t ret = __SEndpoint_OnGroupTimeout(pSessionInfo, &args);
            // A time-out alone does not end the walk, since a session that was removed without
            // trouble yields 0. Negative means bad arguments or a disconnect step that failed.
            if (ret < 0) {
                return ret;
            }
        }
    }
    return 0;
}

// The final walk of a body: the disconnect step for every session still in the group.
void disconnectGroupMembers(SAsyncContext *pAsyncContext, const char *pFunction, bool isGroupBody) {
    SChannelGroup &group = pAsyncContext->channelGroup;
    for (int32_t slot = 0; slot < group.__maxFdCnt; ++slot) {
        SSessionInfo *pSessionInfo = group.channelList[slot];
        if (!pSessionInfo || !pSessionInfo->isInChannelGroup) {
            continue;
        }
        // Just the disconnect step: here the sessions are neither taken out of the group nor
        // closed. Members that are already down with no socket are skipped by the step itself.
        const int32_t ret = __SEndpoint_OnDisconnect(pSessionInfo, pAsyncContext);
        if (ret < 0) {
            if (isGroupBody) {
                SENDPOINT_LOG(pFunction, SLOG_LEVEL_WARN, "Callback channel group OnDisconnect failure! ret[%d]", ret);
            } else {
                SENDPOINT_LOG(pFunction, SLOG_LEVEL_WARN, "Callback OnDisconnect failure! ret[%d]", ret);
            }
            // The first failing step ends the walk, so members in later slots get no disconnect
            // step from here.
            return;
        }
    }
}

// Whether the next reconnection pass is due, and the clock it is due by after it ran.
struct ReconnectClock {
    // Zero makes the first pass due at once for a caller that reads the real clock. The group loop
    // starts with now at 0 as well, so there the first pass waits until that loop has obtained a
    // time.
    int64_t lastReconnect = 0;

    bool isDue(int64_t now) const {
        // After a pass at second 100 the next one is due from 103 on.
        return now > lastReconnect + kReconnectIntervalSec;
    }
    // A pending connection is resumed one second later instead of three.
    void passed(int64_t now, int32_t result) {
        // With a connection still pending at second 100, 98 is stored, and the next pass is due
        // from 101 on.
        lastReconnect = result == SENDPOINT_CONNECT_RETRY ? now - kReconnectIntervalSec : now;
    }
};

int32_t reconnectOrLog(const char *pFunction, SAsyncContext *pAsyncContext, int64_t now, ReconnectClock &clock) {
    // On failure the clock is left as it was, because both callers end their loop on a negative
    // result.
    const int32_t ret = __SEndpoint_ReconnectChannels(pAsyncContext);
    if (ret < 0) {
        SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Reconnect channels failure, Abort! ret[%d], channelCount[%d / %d]",
                ret, pAsyncContext->channelGroup.channelCount, channelCountOf(pAsyncContext));
        return ret;
    }
    clock.passed(now, ret);
    return ret;
}

}  // namespace
}  // namespace pev::endpoint

using namespace pev::endpoint;

extern "C" {

// Takes a channel that has logged on through its callbacks: the add-in callback, state LOGGED_ON,
// the user's OnConnect callback, state READY. In both callbacks 0 goes on, a positive value drops
// the connection for a later retry, and a negative value is returned for the caller to abort.
// Since a negative result leaves the socket open, the caller is responsible for the disconnect
// step.
int32_t __SEndpoint_OnConnect(SSessionInfo *pSessionInfo, SAsyncChannel *pAsyncChannel) {
    if (checkChannel(kOnConnect, pSessionInfo, pAsyncChannel) < 0) {
        return -EINVAL;
    }
    SAsyncContext *const pAsyncContext = pAsyncChannel->pContext;
    // Once a stop is requested no connect callback is started. The negative result ends the
    // reconnection pass, and the bodies test the flag again to tell a stop from a real failure.
    if (isTerminating(pAsyncContext)) {
        SLOG_ERROR("Detected terminate flag! terminateFlag[%hhu]", loadAcquire(pAsyncContext->terminateFlag));
        return failWith(EINTR);
    }
    // The group paths start from the session alone: the disconnect step, the group time-out test
    // and the group message handler all find the channel through this pointer, so it must be set
    // before any of them can run.
    if (pSessionInfo->pAsyncChannel != pAsyncChannel) {
        pSessionInfo->pAsyncChannel = pAsyncChannel;
    }
    // Published before the callbacks, so that another channel going down meanwhile can already
    // shut down this socket through shutdownObservers.
    publishChannelSocket(pAsyncChannel);
    char localIp[16] = "";
    // The address is used for logging alone, so a failed lookup leaves it empty and does not fail
    // the connection. Sixteen bytes hold the longest dotted IPv4 address, 15 characters, and its
    // terminator.
    if (!SNet_GetLocalIp(pSessionInfo->channelInfo.socketFd, localIp, sizeof(localIp))) {
        localIp[0] = '\0';
    }
    const SAsyncChannelCfg &cfg = *pAsyncChannel->pChannelCfg;
    const SSocketChannelInfo &conn = pSessionInfo->channelInfo;

    if (cfg.fnAddinOnConnect) {
        const int32_t ret = cfg.fnAddinOnConnect(pAsyncChannel, cfg.pAddinOnConnectParams);
        if (ret > 0) {
            SLOG_ERROR("Callback AddinOnConnect failure, will retry! ret[%d], server[%s:%d], localIp[%s], "
                    "socketFd[%lld], channelTag[%s], channelType[%d]", ret, conn.remoteAddr, conn.remotePort, localIp,
                    ll(conn.socketFd), cfg.channelTag, cfg.channelType);
            // The channel stays in the group with a socket that is shut down. The receive in the
            // message loop then fails, and the removal that follows clears the way for the next
            // connection attempt.
            refuseConnection(pAsyncChannel, pSessionInfo);
            return SENDPOINT_CONNECT_RETRY;
        }
        if (ret < 0) {
            SLOG_ERROR("Callback AddinOnConnect failure! ret[%d], server[%s:%d], localIp[%s], socketFd[%lld], "
                    "channelTag[%s], channelType[%d]", ret, conn.remoteAddr, conn.remotePort, localIp,
                    ll(conn.socketFd), cfg.channelTag, cfg.channelType);
            return ret;
        }
    }
    // Set between the two callbacks: the add-in callback runs before the channel counts as logged
    // on, the user's callback after.
    setConnectedState(pAsyncChannel, SENDPOINT_CHANNEL_LOGGED_ON);

    if (!cfg.fnOnConnect) {
        SLOG_INFO("Channel connected (without callback). server[%s:%d], localIp[%s], socketFd[%lld], channelTag[%s], "
                "channelType[%d], lastInMsgSeq[%lld], lastOutMsgSeq[%lld]", conn.remoteAddr, conn.remotePort, localIp,
                ll(conn.socketFd), cfg.channelTag, cfg.channelType, ll(pSessionInfo->lastInMsgSeq),
                ll(pSessionInfo->lastOutMsgSeq));
        setConnectedState(pAsyncChannel, SENDPOINT_CHANNEL_READY);
        return 0;
    }
    SLOG_INFO("Channel connected, callback OnConnect... server[%s:%d], localIp[%s], socketFd[%lld], channelTag[%s], "
            "channelType[%d], lastInMsgSeq[%lld], lastOutMsgSeq[%lld]", conn.remoteAddr, conn.remotePort, localIp,
            ll(conn.socketFd), cfg.channelTag, cfg.channelType, ll(pSessionInfo->lastInMsgSeq),
            ll(pSessionInfo->lastOutMsgSeq));
    const int32_t ret = cfg.fnOnConnect(pAsyncChannel, cfg.pOnConnectParams);
    // READY is set only after the callback has returned 0, so while it runs the channel is still
    // seen as LOGGED_ON.
    if (ret == 0) {
        setConnectedState(pAsyncChannel, SENDPOINT_CHANNEL_READY);
        return 0;
    }
    if (ret > 0) {
        SLOG_ERROR("Callback OnConnect failure, will retry! ret[%d], server[%s:%d], localIp[%s], socketFd[%lld], "
                "channelTag[%s], channelType[%d]", ret, conn.remoteAddr, conn.remotePort, localIp, ll(conn.socketFd),
                cfg.channelTag, cfg.channelType);
        refuseConnection(pAsyncChannel, pSessionInfo);
        return SENDPOINT_CONNECT_RETRY;
    }
    SLOG_ERROR("Callback OnConnect failure! ret[%d], server[%s:%d], localIp[%s], socketFd[%lld], channelTag[%s], "
            "channelType[%d]", ret, conn.remoteAddr, conn.remotePort, localIp, ll(conn.socketFd), cfg.channelTag,
            cfg.channelType);
    return ret;
}

// Marks the channel down, shuts down its socket and those of its observers, then runs the add-in
// and user callbacks. It neither closes the socket nor leaves the group;
// __SEndpoint_RemoveGroupChannel does both afterwards.
int32_t __SEndpoint_OnDisconnect(SSessionInfo *pSessionInfo, SAsyncContext *pAsyncContext) {
    SAsyncChannel *const pAsyncChannel = channelOf(pSessionInfo);
    if (checkChannel(kOnDisconnect, pSessionInfo, pAsyncChannel) < 0) {
        return -EINVAL;
    }
    (void) pAsyncContext;   // the channel names its own context
    const SAsyncChannelCfg &cfg = *pAsyncChannel->pChannelCfg;
    const SSocketChannelInfo &conn = pSessionInfo->channelInfo;
    // Makes the step repeatable without running the callbacks twice. Both conditions are needed:
    // refuseConnection and shutdownObservers mark a channel down while its socket is still open,
    // and such a channel has yet to get its callbacks.
    if (connectedStateOf(pAsyncChannel) == SENDPOINT_CHANNEL_DOWN && pSessionInfo->socketFd < 0) {
        SLOG_DEBUG("Has disconnected, skip OnDisconnect event. server[%s:%d], socketFd[%lld], channelTag[%s], "
                "channelType[%d]", conn.remoteAddr, conn.remotePort, ll(conn.socketFd), cfg.channelTag,
                cfg.channelType);
        return 0;
    }
    setConnectedState(pAsyncChannel, SENDPOINT_CHANNEL_DOWN);
    if (conn.socketFd >= 0) {
        SIo_ShutdownSocket(conn.socketFd);
    }
    // Done ahead of the callbacks, since either of them may fail and return early, and the
    // observers must go down even then.
    shutdownObservers(pAsyncChannel);

    if (cfg.fnAddinOnDisconnect) {
        const int32_t ret = cfg.fnAddinOnDisconnect(pAsyncChannel, cfg.pAddinOnDisconnectParams);
        // A negative result skips the user's OnDisconnect callback and the log of the message
        // counts; a positive one is ignored.
        if (ret < 0) {
            SLOG_ERROR("Callback AddinOnDisconnect failure! ret[%d], server[%s:%d], socketFd[%lld], channelTag[%s], "
                    "channelType[%d]", ret, conn.remoteAddr, conn.remotePort, ll(conn.socketFd), cfg.channelTag,
                    cfg.channelType);
            return ret;
        }
    }

    // The APIs' senders count their messages under the send lock, in other threads.
    pthread_mutex_lock(&pAsyncChannel->__sendLock);
    // Copied so that the lock is released before the logging and the callback; held across them,
    // it would block the sending threads for as long as the callback runs.
    const int64_t outMsgCount = static_cast<int64_t>(pSessionInfo->totalOutMsgCount);
    pthread_mutex_unlock(&pAsyncChannel->__sendLock);
    SRingBuf *const pQueue = &pAsyncChannel->pContext->asyncQueue;
    // The queue belongs to the context, so its two counters cover all channels and not just this
    // one. They are read only if the queue was set up.
    const bool hasQueue = SRingBuf_IsInitialized(pQueue) != 0;
    const char *const pState = cfg.fnOnDisconnect ? "Channel disconnected, callback OnDisconnect..."
            : "Channel disconnected (without callback)!";
    if (hasQueue) {
        SLOG_INFO("%s pid[%u], tid[%lld], server[%s:%d], socketFd[%lld], channelTag[%s], channelType[%d], "
                "channelInMsg[%lld], channelOutMsg[%lld], queueReceived[%lld], queueRemoved[%lld]", pState,
                processId(), threadId(), conn.remoteAddr, conn.remotePort, ll(conn.socketFd), cfg.channelTag,
                cfg.channelType, ll(static_cast<int64_t>(pSessionInfo->totalInMsgCount)),
                ll(outMsgCount), ll(SRingBuf_GetTotalCount(pQueue)),
                ll(SRingBuf_GetTotalRemoved(pQueue)));
    } else {
        SLOG_INFO("%s pid[%u], tid[%lld], server[%s:%d], socketFd[%lld], channelTag[%s], channelType[%d], "
                "channelInMsg[%lld], channelOutMsg[%lld]", pState, processId(), threadId(), conn.remoteAddr,
                conn.remotePort, ll(conn.socketFd), cfg.channelTag, cfg.channelType,
                ll(static_cast<int64_t>(pSessionInfo->totalInMsgCount)), ll(outMsgCount));
    }
    // Runs last, with the socket shut down but socketFd and the session's counters still in place
    // for the callback to read.
    if (cfg.fnOnDisconnect) {
        const int32_t ret = cfg.fnOnDisconnect(pAsyncChannel, cfg.pOnDisconnectParams);
        if (ret < 0) {
            SLOG_ERROR("Callback OnDisconnect failure! ret[%d], server[%s:%d], socketFd[%lld], channelTag[%s], "
                    "channelType[%d]", ret, conn.remoteAddr, conn.remotePort, ll(conn.socketFd), cfg.channelTag,
                    cfg.channelType);
            return ret;
        }
    }
    return 0;
}

// Runs the disconnect step, takes the session out of the group and closes it, in that order. The
// clean-up is done even when the step fails: a negative result reports the callback's failure, not
// that the session is still a member.
int32_t __SEndpoint_RemoveGroupChannel(SAsyncContext *pAsyncContext, SSessionInfo *pSessionInfo) {
    if (unlikely(!pAsyncContext || !pSessionInfo)) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p], pSessionInfo[%p]", static_cast<void *>(pAsyncContext),
                static_cast<void *>(pSessionInfo));
        return failWith(EINVAL);
    }
    // Must come first, because the step still needs the open socket and the session's data for the
    // shutdown, the log and the callbacks.
    const int32_t ret = __SEndpoint_OnDisconnect(pSessionInfo, pAsyncContext);
    if (ret < 0) {
        SLOG_ERROR("Callback OnDisconnect failure, Abort! ret[%d]", ret);
    }
    // The clean-up calls may overwrite errno, and the caller should see the value that the
    // disconnect step left.
    const int32_t savedErrno = errno;
    // The session leaves the group before its socket is closed, so the group does not hold a
    // closed descriptor in between.
    SGeneralClient_DeleteFromChannelGroup(&pAsyncContext->channelGroup, pSessionInfo);
    // Kept buffers let the channel log on again in place.
    closeSession(pSessionInfo, false);
    errno = savedErrno;
    return ret;
}

// Makes one pass over the configured channels and tries to log on those that are not connected.
// Returns SENDPOINT_CONNECT_RETRY if a logon is still under way, 0 if none is, and a negative
// value if the context is invalid or a connect step failed. A failed logon alone is not an error
// of the pass, so 0 does not mean that the group is complete.
int32_t __SEndpoint_ReconnectChannels(SAsyncContext *pAsyncContext) {
    if (unlikely(!isValidContext(pAsyncContext))) {
        SLOG_ERROR("Invalid context! pAsyncContext[%p], pInternalRefs[%p]", static_cast<void *>(pAsyncContext),
                pAsyncContext ? static_cast<void *>(loadAcquire(pAsyncContext->pInternalRefs)) : nullptr);
        return failWith(EINVAL);
    }
    const int32_t channelCount = channelCountOf(pAsyncContext);
    bool isPending = false;
    // The stop flag is read again before each channel, as a single logon may take a while and a
    // stop should not wait for the rest.
    for (int32_t i = 0; i < channelCount && !isTerminating(pAsyncContext); ++i) {
        SAsyncChannel *const pAsyncChannel = channelAt(pAsyncContext, i);
        SSessionInfo *const pSessionInfo = pAsyncChannel->pSessionInfo;
        const SAsyncChannelCfg &cfg = *pAsyncChannel->pChannelCfg;
        // An open socket alone does not prove a connection: a logon that returned
        // SENDPOINT_CONNECT_RETRY may keep its socket open and has to be resumed. A channel is
        // therefore passed over only if its last result was something else.
        if (pSessionInfo->socketFd >= 0 && pAsyncChannel->addrCursor.lastConnectResult != SENDPOINT_CONNECT_RETRY) {
            continue;
        }
        setConnectedState(pAsyncChannel, SENDPOINT_CHANNEL_DOWN);
        // The cursor lives in the channel, so a pending logon continues in the next pass from
        // where this one left it.
        const int32_t ret = logonChannel(__func__, pAsyncChannel, &pAsyncChannel->addrCursor, 1);
        // One unreachable server must not hold up the others, so the pass moves on to the next
        // channel.
        if (ret < 0) {
            // The next pass walks the list from its start again.
            SGeneralClient_ResetAddrCursor(&pAsyncChannel->addrCursor);
            continue;
        }
        if (ret > 0) {
            isPending = true;
            continue;
        }
        if (!SGeneralClient_AddToChannelGroup(&pAsyncContext->channelGroup, pSessionInfo)) {
            // Saved first, because the calls made while building the log line may change errno.
            const int32_t err = errno;
            SLOG_ERROR("Add to channel group failure, continue! channelIdx[%d], channelTag[%s], channelType[%d], "
                    "totalChannelCount[%d], error[%d - %s]", i, cfg.channelTag, cfg.channelType,
                    pAsyncContext->channelGroup.channelCount, err, strerror(err));
            // The result is dropped on purpose of carrying on: the session is closed either way,
            // and the channel is tried again in a later pass.
            __SEndpoint_RemoveGroupChannel(pAsyncContext, pSessionInfo);
            continue;
        }
        // The channel is already a group member here, so if the step fails and the body aborts,
        // its final walk finds the channel and disconnects it.
        const int32_t connected = __SEndpoint_OnConnect(pSessionInfo, pAsyncChannel);
        // A negative result from the connect step ends the whole pass and in turn the thread's
        // body. A refusal that asks for a retry is not negative, so the remaining channels still
        // get their turn.
        if (connected < 0) {
            const int32_t err = errno;
            SLOG_ERROR("Callback OnConnect failure, Abort! ret[%d], channelIdx[%d], channelTag[%s], channelType[%d], "
                    "error[%d - %s]", connected, i, cfg.channelTag, cfg.channelType, err, strerror(err));
            return connected;
        }
    }
    return isPending ? SENDPOINT_CONNECT_RETRY : 0;
}

// The single-channel test: pRef holds the channel, or NULL. It only reports -ETIMEDOUT; removal
// and reconnection are left to the body that runs the loop.
int32_t __SEndpoint_OnTimeout(SSessionInfo *pSessionInfo, SAsyncTimeoutArgs *pTimeoutArgs) {
    if (unlikely(!pSessionInfo || !pTimeoutArgs || !pTimeoutArgs->pNow)) {
        SLOG_ERROR("Invalid params! pSessionInfo[%p], pTimeoutArgs[%p]", static_cast<void *>(pSessionInfo),
                static_cast<void *>(pTimeoutArgs));
        return failWith(EINVAL);
    }
    auto *pAsyncChannel = static_cast<SAsyncChannel *>(pTimeoutArgs->pRef);
    return isTimedOut(__func__, pSessionInfo, pAsyncChannel, *pTimeoutArgs->pNow) ? -ETIMEDOUT : 0;
}

// The group test: pRef holds the context and is required, because a silent session is removed
// right here. It then returns 0, so that the walk goes on to the other members.
int32_t __SEndpoint_OnGroupTimeout(SSessionInfo *pSessionInfo, SAsyncTimeoutArgs *pTimeoutArgs) {
    if (unlikely(!pSessionInfo || !pTimeoutArgs || !pTimeoutArgs->pNow || !pTimeoutArgs->pRef)) {
        SLOG_ERROR("Invalid params! pSessionInfo[%p], pTimeoutArgs[%p]", static_cast<void *>(pSessionInfo),
                static_cast<void *>(pTimeoutArgs));
        return failWith(EINVAL);
    }
    auto *pAsyncContext = static_cast<SAsyncContext *>(pTimeoutArgs->pRef);
    if (!isTimedOut(__func__, pSessionInfo, channelOf(pSessionInfo), *pTimeoutArgs->pNow)) {
        return 0;
    }
    const int32_t ret = __SEndpoint_RemoveGroupChannel(pAsyncContext, pSessionInfo);
    if (ret < 0) {
        SLOG_ERROR("Remove group channel failure, Abort! ret[%d]", ret);
        return ret;
    }
    return 0;
}

int32_t _SEndpoint_DefaultChannelMsgHandler(SSessionInfo *pSessionInfo, SMsgHead *pMsgHead, void *pMsgBody,
        void *pAsyncChannel) {
    auto *pChannel = static_cast<SAsyncChannel *>(pAsyncChannel);
    // Without a message callback the message counts as handled and is dropped.
    if (!pChannel || !pChannel->fnOnMsg) {
        return 0;
    }
    // A stop ends the receive at its next message, not after the whole buffer it took in.
    if (unlikely(isTerminating(pChannel->pContext))) {
        // Both default loops test the stop flag before they treat a negative receive result as a
        // failure, so this code does not show up as an error.
        return -EINTR;
    }
    return pChannel->fnOnMsg(pSessionInfo, pMsgHead, pMsgBody, pChannel->pOnMsgParams);
}

int32_t _SEndpoint_DefaultGroupMsgHandler(SSessionInfo *pSessionInfo, SMsgHead *pMsgHead, void *pMsgBody,
        void *ppLastSession) {
    // Noted before the message is handled, so that the group loop can take its clock from this
    // session even if the handler fails.
    if (ppLastSession) {
        *static_cast<SSessionInfo **>(ppLastSession) = pSessionInfo;
    }
    // One parameter serves all members of the group and is taken up by the last-session pointer,
    // so the channel is found through the session instead.
    return _SEndpoint_DefaultChannelMsgHandler(pSessionInfo, pMsgHead, pMsgBody, channelOf(pSessionInfo));
}

// Receives for channel 0 until a stop. Returns 0 when it sees the stop at the top of the loop, 1
// when the connection has to be dropped and built again, and a negative value for an unusable
// context, which ends the body.
int32_t _SEndpoint_DefaultCommChannelMsgLoop(SAsyncContext *pAsyncContext) {
    if (checkLoopContext(__func__, pAsyncContext, false) < 0) {
        return -EINVAL;
    }
    SAsyncChannel *const pAsyncChannel = channelAt(pAsyncContext, 0);
    SSessionInfo *const pSessionInfo = pAsyncChannel->pSessionInfo;
    int64_t lastCheck = 0;
    while (!isTerminating(pAsyncContext)) {
        const int32_t ret = pAsyncContext->fnWaitOnMsg(pSessionInfo, kRecvTimeoutMs, kRecvMaxMsgCount,
                _SEndpoint_DefaultChannelMsgHandler, pAsyncChannel);
        // A receive that succeeded goes straight back to waiting, so the clock and the time-out
        // test are reached only when the line is idle.
        if (ret >= 0) {
            continue;
        }
        if (ret != -ETIMEDOUT) {
            // The stop's own shutdown, or the server closing what the stop logged off: no failure.
            if (!isTerminating(pAsyncContext)) {
                SLOG_WARN("Recv or handling message failure! ret[%d]", ret);
            }
            // Failures of the receive and of the message handler end up here alike. On a stop the
            // value is 1 too; the body looks at the flag before it would reconnect.
            return 1;
        }
        int64_t now = nowSeconds();
        // Idle waits of 50 ms come far more often than the test is needed. After a check at second
        // 100 the next one is made at 103, and as lastCheck starts at 0 the first idle wait
        // triggers one at once.
        if (now > lastCheck + kCheckIntervalSec) {
            SAsyncTimeoutArgs args = {pAsyncChannel, &now};
            if (__SEndpoint_OnTimeout(pSessionInfo, &args) < 0) {
                return 1;
            }
            lastCheck = now;
        }
    }
    return 0;
}

// Serves all members of the group in one loop: it receives, drops members that fail or fall
// silent, and logs missing ones on again without leaving the loop. Returns 0 on a stop and a
// negative value when a disconnect or connect step fails.
int32_t _SEndpoint_DefaultCommGroupMsgLoop(SAsyncContext *pAsyncContext) {
    if (checkLoopContext(__func__, pAsyncContext, true) < 0) {
        return -EINVAL;
    }
    SChannelGroup *const pGroup = &pAsyncContext->channelGroup;
    SSessionInfo *pLastSession = nullptr;
    SSessionInfo *pFailedSession = nullptr;
    // Kept across rounds: a receive failure does not refresh it, so the reconnection test then
    // works with the last time known. While it is still 0 no pass is due.
    int64_t now = 0;
    int64_t lastCheck = 0;
    ReconnectClock clock;
    while (!isTerminating(pAsyncContext)) {
        const int32_t ret = pAsyncContext->fnWaitOnGroupMsg(pGroup, kRecvTimeoutMs, kRecvMaxMsgCount,
                _SEndpoint_DefaultGroupMsgHandler, &pLastSession, &pFailedSession);
        if (ret >= 0) {
            // Saves reading the clock for each batch of messages. Until a first message has
            // arrived the value is 0, and the test below sends the loop straight back to waiting.
            const int64_t t = pLastSession ? pLastSession->lastRecvTime.tv_sec : 0;
            // With lastCheck at 1000, receive times up to 1004 go straight back to receiving; 1005
            // is the first to go on to the reconnection test.
            if (t <= lastCheck + kBusyCheckIntervalSec) {
                continue;
            }
            // With lastCheck at 1000 the members are tested for silence from receive time 1031 on;
            // from 1005 to 1030 only the clocks below move forward.
            if (t > lastCheck + kBusyTimeoutIntervalSec) {
                const int32_t checked = checkGroupTimeouts(pAsyncContext, t);
                if (checked < 0) {
                    SLOG_ERROR("Callback OnGroupTimeout failure, Abort! ret[%d]", checked);
                    return -1;
                }
            }
            now = t;
            lastCheck = t;
        } else if (isTerminating(pAsyncContext)) {
            return 0;
        } else if (ret != -ETIMEDOUT) {
            // Only the member that failed is removed and the others keep running. The pointer is
            // cleared so that a later failure that names no session does not remove the same one
            // again.
            if (pFailedSession) {
                const int32_t removed = __SEndpoint_RemoveGroupChannel(pAsyncContext, pFailedSession);
                pFailedSession = nullptr;
                // The member has already been removed and closed; what ends the loop is the
                // failure of its disconnect callback.
                if (removed < 0) {
                    SLOG_ERROR("Remove group channel failure, Abort! ret[%d]", removed);
                    return -1;
                }
            }
        } else {
            now = nowSeconds();
            if (now > lastCheck + kCheckIntervalSec) {
                const int32_t checked = checkGroupTimeouts(pAsyncContext, now);
                if (checked < 0) {
                    SLOG_ERROR("Callback OnGroupTimeout failure, Abort! ret[%d]", checked);
                    return -1;
                }
                lastCheck = now;
            }
        }
        // Members that were removed above, or that never logged on, are picked up here. The group
        // keeps receiving between passes, so a missing member does not stop the traffic of the
        // others.
        if (pGroup->channelCount < channelCountOf(pAsyncContext) && clock.isDue(now)
                && reconnectOrLog(__func__, pAsyncContext, now, clock) < 0) {
            return -1;
        }
    }
    return 0;
}

// The body for a single channel: it connects if need be, runs the message loop, and on a result of
// 1 removes the session and starts over. Returns 0 after a stop or when the loop itself ends with
// 0, and -1 after a failure.
int32_t _SEndpoint_CommChannelMain(SAsyncContext *pAsyncContext) {
    if (checkContext(__func__, pAsyncContext) < 0) {
        return -1;
    }
    if (!pAsyncContext->fnChannelMsgLoopImpl) {
        pAsyncContext->fnChannelMsgLoopImpl = _SEndpoint_DefaultCommChannelMsgLoop;
    }
    SSessionInfo *const pSessionInfo = channelAt(pAsyncContext, 0)->pSessionInfo;
    SLOG_INFO("@@@ Async channel is running... { pid[%u], tid[%lld], channelCount[%d / %d], isPreconnectAble[%hhu] }",
            processId(), threadId(), pAsyncContext->channelGroup.channelCount, channelCountOf(pAsyncContext),
            pAsyncContext->contextCfg.isPreconnectAble);

    ReconnectClock clock;
    bool isFailed = false;
    // With isPreconnectAble set, the first round goes straight into the message loop. After a lost
    // connection the flag below is set in either case, so later rounds go through the connecting
    // phase.
    bool isConnecting = !pAsyncContext->contextCfg.isPreconnectAble;
    while (!isFailed) {
        if (isConnecting) {
            while (!isGroupComplete(pAsyncContext) && !isTerminating(pAsyncContext)) {
                const int64_t now = nowSeconds();
                // The first pass runs at once. After a failed logon at second 100 the next follows
                // from 103 on, after a pending one from 101 on; in between the loop just sleeps.
                if (clock.isDue(now) && reconnectOrLog(__func__, pAsyncContext, now, clock) < 0) {
                    isFailed = true;
                    break;
                }
                // Tested again so that a pass that has just succeeded enters the message loop
                // without the extra 100 ms.
                if (!isGroupComplete(pAsyncContext)) {
                    sleepMs(100);
                }
            }
            if (isFailed || isTerminating(pAsyncContext)) {
                break;
            }
        }
        // Zero ends the body normally, a negative value aborts it, and a positive one asks for a
        // new connection. A user's own loop has to keep to the same convention.
        const int32_t ret = pAsyncContext->fnChannelMsgLoopImpl(pAsyncContext);
        if (ret == 0) {
            break;
        }
        if (ret < 0) {
            isFailed = true;
            break;
        }
        // On a stop the session is not removed here; the final walk below gives it its disconnect
        // step.
        if (isTerminating(pAsyncContext)) {
            SLOG_DEBUG("Detected terminate flag! terminateFlag[%hhu]", loadAcquire(pAsyncContext->terminateFlag));
            break;
        }
        // Besides closing the socket this lowers the member count, without which isGroupComplete
        // would hold and the connecting phase would be skipped.
        const int32_t removed = __SEndpoint_RemoveGroupChannel(pAsyncContext, pSessionInfo);
        if (removed < 0) {
            SLOG_ERROR("Remove group channel failure, Abort! ret[%d]", removed);
            isFailed = true;
            break;
        }
        isConnecting = true;
    }

    const long long inMsg = ll(static_cast<int64_t>(pSessionInfo->totalInMsgCount));
    const long long outMsg = ll(outMsgCountOf(pSessionInfo));
    // A failure that coincides with a stop counts as a normal end: it is logged as a termination
    // and returns 0.
    if (isFailed && !isTerminating(pAsyncContext)) {
        SLOG_ERROR("Async communication thread aborted! pid[%u], tid[%lld], channelInMsg[%lld], channelOutMsg[%lld]",
                processId(), threadId(), inMsg, outMsg);
        disconnectGroupMembers(pAsyncContext, __func__, false);
        return -1;
    }
    SLOG_INFO("Async communication thread terminated! pid[%u], tid[%lld], channelInMsg[%lld], channelOutMsg[%lld]",
            processId(), threadId(), inMsg, outMsg);
    disconnectGroupMembers(pAsyncContext, __func__, false);
    return 0;
}

// The body for a group. It has no connecting phase of its own: the default loop logs missing
// members on while it runs, so the loop is entered even with an incomplete group. The disconnect
// step runs for the remaining members on both ways out.
int32_t _SEndpoint_CommGroupMain(SAsyncContext *pAsyncContext) {
    if (unlikely(!isValidContext(pAsyncContext))) {
        SENDPOINT_LOG(kCommGroupMain, SLOG_LEVEL_ERROR, "Invalid context! pAsyncContext[%p], pInternalRefs[%p]",
                static_cast<void *>(pAsyncContext),
                pAsyncContext ? static_cast<void *>(loadAcquire(pAsyncContext->pInternalRefs)) : nullptr);
        // The body returns -1 and not an error code, so the reason is passed on separately as the
        // last error.
        setLastError(EINVAL);
        return -1;
    }
    if (!pAsyncContext->fnGroupMsgLoopImpl) {
        // A missing receive function is refused before the default loop is chosen. A user's own
        // loop skips this test, as it may receive in another way.
        if (!pAsyncContext->fnWaitOnGroupMsg) {
            SENDPOINT_LOG(kCommGroupMain, SLOG_LEVEL_ERROR, "Invalid params! fnGroupMsgLoopImpl[%p], fnWaitOnGroupMsg[%p]",
                    reinterpret_cast<void *>(pAsyncContext->fnGroupMsgLoopImpl),
                    reinterpret_cast<void *>(pAsyncContext->fnWaitOnGroupMsg));
            setLastError(EINVAL);
            return -1;
        }
        pAsyncContext->fnGroupMsgLoopImpl = _SEndpoint_DefaultCommGroupMsgLoop;
    }
    SENDPOINT_LOG(kCommGroupMain, SLOG_LEVEL_INFO, "@@@ Async channel group is running... { pid[%u], tid[%lld], "
            "channelCount[%d / %d], isPreconnectAble[%hhu] }", processId(), threadId(),
            pAsyncContext->channelGroup.channelCount, channelCountOf(pAsyncContext),
            pAsyncContext->contextCfg.isPreconnectAble);
    const int32_t ret = pAsyncContext->fnGroupMsgLoopImpl(pAsyncContext);
    // Any result other than 0 is an abort here, a positive one included, as this body has no
    // reconnection round to go back to. During a stop the result is disregarded.
    if (ret != 0 && !isTerminating(pAsyncContext)) {
        SENDPOINT_LOG(kCommGroupMain, SLOG_LEVEL_ERROR, "Async communication thread aborted! pid[%u], tid[%lld]",
                processId(), threadId());
        disconnectGroupMembers(pAsyncContext, kCommGroupMain, true);
        return -1;
    }
    SENDPOINT_LOG(kCommGroupMain, SLOG_LEVEL_INFO, "Async communication thread terminated! pid[%u], tid[%lld]",
            processId(), threadId());
    disconnectGroupMembers(pAsyncContext, kCommGroupMain, true);
    return 0;
}

}  // extern "C"
