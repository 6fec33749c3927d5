// The built-in query channels of an order context: one query session per order server, opened at
// the server's address and the query port it announced, found again, moved or made anew as the
// context's channels connect, and reopened by a query that failed on it.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_async_api"

#include "pev_api/pev_async_api.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "net/nuv_net_addr.h"
#include "pev_api/pev_api_init.h"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_session_data.h"
#include "pev_api/pev_api_settings.hpp"
#include "pev_api/pev_async_api_internal.hpp"

namespace {

using namespace pev::endpoint;
using pev::async::extOf;

// Upper bound for the address index openEntry takes from the partner's configuration, checked in
// addition to the configured address count.
constexpr int32_t kMaxAddrCount = 8;

// Reads the session's generic apiData area as the order API's own logon data, so it is meaningful
// only for a session that the order API has logged on.
const PevApiSessionData &apiDataOf(const SSessionInfo *pSessionInfo) {
    return *reinterpret_cast<const PevApiSessionData *>(pSessionInfo->apiData);
}

// The port comes from the partner's logon data, not from its own connection. A value of 0 means
// there is nothing to connect to, and _PevAsyncApi_AddOrUpdateBuiltinQryChannel refuses such a
// partner.
uint16_t queryPortOf(const SSessionInfo *pSessionInfo) {
    return apiDataOf(pSessionInfo).queryServerPort;
}

// Puts both halves of an address in one word, so that a reader can never pair a new IP with an old
// port. IP 0x0A000001 and port 8301 (0x206D) give 0x0A0000010000206D. The port goes through
// uint32_t first, which keeps sign extension out of the IP half.
uint64_t packAddr(uint32_t ip, int32_t port) {
    return (static_cast<uint64_t>(ip) << 32) | static_cast<uint32_t>(port);
}

bool isBuiltinQueryable(const PevAsyncApiContextExt *pExt) {
    return loadAcquire(pExt->isBuiltinQueryable) != 0;
}

// The query URI of an address pair, as the reopening and the first opening write it.
void writeQueryUri(PevBuiltinQryEntry &entry, uint64_t addr) {
    // Sixteen bytes hold the longest dotted IPv4 text, 15 characters, and its terminator. The high
    // half of the word is the IP as stored, in network order, and the low half is the port.
    char ipText[16] = {};
    SNet_Ipv4Uint32ToStr(static_cast<uint32_t>(addr >> 32), ipText, sizeof(ipText));
    snprintf(entry.qryChannelCfg.addrList[0].uri, sizeof(entry.qryChannelCfg.addrList[0].uri), "tcp://%s:%d", ipText,
            static_cast<int32_t>(addr & 0xFFFFFFFFu));
}

// Tells whether the caller may go on. EDEADLK counts as success, because it means that this thread
// already holds the mutex. The code stays in *pLocked and must be handed to unlockEntry, which
// uses it to tell a fresh lock from a nested one.
bool lockEntry(PevBuiltinQryEntry &entry, int32_t *pLocked) {
    *pLocked = __SMutex_pthread_mutex_lock(&entry.mutex.mutex);
    if (*pLocked != 0 && *pLocked != EDEADLK) {
        SLOG_ERROR("Lock mutex failure! ret[%d], isBusy[%d]", *pLocked, *pLocked == EBUSY);
        return false;
    }
    return true;
}

void unlockEntry(PevBuiltinQryEntry &entry, int32_t locked) {
    // Only the call that really took the mutex gives it back. After EDEADLK the outer holder in
    // the same thread still relies on it, and unlocking here would let another thread into the
    // middle of its query.
    if (locked == 0) {
        const int32_t ret = pthread_mutex_unlock(&entry.mutex.mutex);
        if (ret != 0) {
            SLOG_ERROR("Unlock mutex failure! ret[%d]", ret);
        }
    }
}

// Does the first opening of an entry under its mutex, including the write of the URI that the
// opening reads. The result is that of PevApi_InitQryChannel2, non-zero on success; 0 is also
// returned when the mutex cannot be taken.
int32_t initBuiltinQryChannelWithLock(PevBuiltinQryEntry &entry, const char *pUri) {
    int32_t locked = 0;
    if (!lockEntry(entry, &locked)) {
        return 0;
    }
    snprintf(entry.qryChannelCfg.addrList[0].uri, sizeof(entry.qryChannelCfg.addrList[0].uri), "%s", pUri);
    const int32_t ret = PevApi_InitQryChannel2(&entry.qryChannel, &entry.qryChannelCfg);
    unlockEntry(entry, locked);
    return ret;
}

// Sets the thread's last error and errno and yields the null pointer, so a failing path can leave
// with one return statement. doPreconnectBuiltinQryChannel depends on the errno set here.
PevBuiltinQryEntry *refuse(int32_t err) {
    pev::pevSetLastError(err);
    return nullptr;
}

// An entry belongs to a client on a remote set for one business type. The host number and the
// address are left out because they change when the entry moves to another host. The user name can
// be compared with the partner's senderCompId because openEntry writes that name over the copied
// configuration's.
bool isEntryOf(const PevBuiltinQryEntry &entry, const SSessionInfo *pPartner) {
    return entry.clientId == pPartner->clientId && entry.remoteSetNum == pPartner->remoteSetNum
            && entry.businessType == pPartner->businessType
            && strncmp(entry.qryChannelCfg.username, pPartner->senderCompId, sizeof(entry.qryChannelCfg.username)) == 0;
}

// The channel learns its entry only once the entry is complete.
PevBuiltinQryEntry *bindChannel(SAsyncChannel *pPartnerChannel, PevBuiltinQryEntry &entry) {
    // The index is stored before the reference, and PevAsyncApi_GetBuiltinQueryChannelRef loads
    // them in the opposite order. A reader that sees the new reference therefore also sees an
    // index at least as new; swapping the two stores would break that.
    __atomic_store_n(&pPartnerChannel->partnerSessionIndex, static_cast<int32_t>(entry.builtinQryIndex),
            __ATOMIC_RELEASE);
    __atomic_store_n(&pPartnerChannel->partnerSessionRef, static_cast<void *>(&entry), __ATOMIC_RELEASE);
    return &entry;
}

// Points an entry at another host without opening a connection. The new address is recorded and
// the old socket shut down; a query that then fails on it reconnects through
// _PevAsyncApi_ReinitBuiltinQryChannel. Channels already bound to the entry follow the move, since
// they share it.
void moveEntry(PevAsyncApiContextExt *pExt, PevBuiltinQryEntry &entry, SAsyncChannel *pPartnerChannel) {
    const SSessionInfo *pPartner = pPartnerChannel->pSessionInfo;
    const SSocketChannelInfo &ch = pPartner->channelInfo;
    const int32_t newPort = queryPortOf(pPartner);
    char oldIp[16] = {};
    char newIp[16] = {};
    SNet_Ipv4Uint32ToStr(entry.queryServerIp, oldIp, sizeof(oldIp));
    SNet_Ipv4Uint32ToStr(ch.remoteIp, newIp, sizeof(newIp));
    SLOG_WARN("Update builtin query channel address! queryServerIp[%s (0x%08x) => %s (0x%08x)], queryServerPort[%d => "
            "%d], partnerSession[%s:%d], partnerChannelTag[%s], clientName[%s], remoteSetNum[%hhu], "
            "remoteHostNum[%hhu => %hhu], businessType[%hhu], builtinQryChannelIndex[%d], builtinQryChannelCount[%d]",
            oldIp, entry.queryServerIp, newIp, ch.remoteIp, entry.queryServerPort, newPort, ch.remoteAddr,
            ch.remotePort, pPartnerChannel->pChannelCfg->channelTag, entry.qryChannel.senderCompId,
            entry.remoteSetNum, entry.remoteHostNum, pPartner->remoteHostNum, entry.businessType,
            entry.builtinQryIndex, pExt->builtinQryChannelCount);
    // These stores may be relaxed because the packed address is stored last with release order. A
    // reopening that acquires the new packed value also sees the fields written before it.
    __atomic_store_n(&entry.queryServerPort, newPort, __ATOMIC_RELAXED);
    __atomic_store_n(&entry.pSourcePartnerChannel, pPartnerChannel, __ATOMIC_RELAXED);
    __atomic_store_n(&entry.queryServerIp, ch.remoteIp, __ATOMIC_RELAXED);
    __atomic_store_n(&entry.remoteHostNum, pPartner->remoteHostNum, __ATOMIC_RELAXED);
    __atomic_store_n(&entry.__queryServerAddr, packAddr(ch.remoteIp, newPort), __ATOMIC_RELEASE);
    // Only shut down: a query may be writing to the socket, and the reopening closes it under the
    // entry's mutex, so that its number is never reused under a writer.
    const int32_t fd = __atomic_load_n(&entry.qryChannel.socketFd, __ATOMIC_RELAXED);
    // A negative descriptor means the socket is already closed, so there is nothing to shut down;
    // the next opening reads the new address anyway.
    if (fd >= 0) {
        shutdown(fd, SHUT_RDWR);
    }
}

// Fills slot i, opens its query channel and only then puts the slot in use. Until the index is
// stored no channel refers to the entry, so plain writes are enough. On failure neither the index
// nor the count changes, and a later attempt can fill the same slot again.
PevBuiltinQryEntry *openEntry(PevAsyncApiContextExt *pExt, int32_t i, SAsyncChannel *pPartnerChannel) {
    PevBuiltinQryEntry &entry = pExt->builtinQryChannels[i];
    const SSessionInfo *pPartner = pPartnerChannel->pSessionInfo;
    const SSocketChannelInfo &ch = pPartner->channelInfo;
    const SRemoteCfg &partnerCfg = pPartnerChannel->pChannelCfg->remoteCfg;
    entry.clientId = static_cast<int16_t>(pPartner->clientId);
    entry.remoteSetNum = pPartner->remoteSetNum;
    entry.remoteHostNum = pPartner->remoteHostNum;
    entry.queryServerIp = ch.remoteIp;
    entry.businessType = pPartner->businessType;
    entry.queryServerPort = queryPortOf(pPartner);
    entry.pSourcePartnerChannel = pPartnerChannel;
    snprintf(entry.queryServerIpText, sizeof(entry.queryServerIpText), "%.15s", ch.remoteAddr);
    entry.__queryServerAddr = packAddr(entry.queryServerIp, entry.queryServerPort);
    // Starts from the partner's whole remote configuration, so the query channel logs on with the
    // same settings. Then the name the partner is actually logged on with replaces the configured
    // one; isEntryOf later matches on it.
    memcpy(&entry.qryChannelCfg, &partnerCfg, sizeof(SRemoteCfg));
    snprintf(entry.qryChannelCfg.username, sizeof(entry.qryChannelCfg.username), "%.31s", pPartner->senderCompId);

    // The partner may list several servers, but the entry must query the one it is connected to.
    // With three addresses and a last connect index of 1, the second address becomes addrList[0]
    // and the count drops to 1.
    const int32_t k = pPartner->lastConnectIdx;
    if (k >= partnerCfg.addrCnt || k >= kMaxAddrCount) {
        SLOG_ERROR("Illegal last connect addr index! lastConnectIdx[%d], addrCnt[%d], MAX_CNT[%d]", k,
                partnerCfg.addrCnt, kMaxAddrCount);
        return refuse(EINVAL);
    }
    entry.qryChannelCfg.addrList[0] = partnerCfg.addrList[k];
    entry.qryChannelCfg.addrCnt = 1;
    char uri[sizeof(entry.qryChannelCfg.addrList[0].uri)] = {};
    char ipText[16] = {};
    SNet_Ipv4Uint32ToStr(entry.queryServerIp, ipText, sizeof(ipText));
    // Combines the IP of the partner's live connection with the announced query port. It is built
    // in a local buffer because the entry's own URI is written under the mutex; the other settings
    // of the copied address stay as they are.
    snprintf(uri, sizeof(uri), "tcp://%s:%d", ipText, entry.queryServerPort);

    if (!initBuiltinQryChannelWithLock(entry, uri)) {
        // The error is saved before logging, which could change it. EIO stands in when no positive
        // error number was left, so that the caller still gets a failure it can recognise.
        const int32_t err = __PevApi_threadLastError;
        SLOG_WARN("Init builtin query channel failure! queryServer[%s], partnerSession[%s:%d], clientName[%s], "
                "queryServerPort[%d], remoteSetNum[%hhu], remoteHostNum[%hhu], businessType[%hhu], "
                "builtinQryChannelIndex[%d], builtinQryChannelCount[%d]", uri, ch.remoteAddr, ch.remotePort,
                pPartner->senderCompId, entry.queryServerPort, entry.remoteSetNum, entry.remoteHostNum,
                entry.businessType, i, pExt->builtinQryChannelCount + 1);
        return refuse(err > 0 ? err : EIO);
    }
    SLOG_INFO("@@@ Init builtin query channel success. queryServer[%s:%d], partnerSession[%s:%d], "
            "partnerChannelTag[%s], clientName[%s], remoteSetNum[%hhu], remoteHostNum[%hhu], businessType[%hhu], "
            "builtinQryChannelIndex[%d], builtinQryChannelCount[%d]", entry.qryChannel.channelInfo.remoteAddr,
            entry.qryChannel.channelInfo.remotePort, ch.remoteAddr, ch.remotePort,
            pPartnerChannel->pChannelCfg->channelTag, entry.qryChannel.senderCompId, entry.remoteSetNum,
            entry.remoteHostNum, entry.businessType, i, pExt->builtinQryChannelCount + 1);
    // Storing the index puts the entry in use, so it comes after the successful opening, and the
    // release order makes the filled fields visible to whoever acquires it. The count follows,
    // going from 2 to 3 for a new entry in slot 3, and the channel is bound last.
    __atomic_store_n(&entry.builtinQryIndex, static_cast<int16_t>(i), __ATOMIC_RELEASE);
    pExt->builtinQryChannelCount += 1;
    return bindChannel(pPartnerChannel, entry);
}

// Visitor for the preconnection. A negative result ends the walk over the channels, so the errno
// set by refuse is passed on negated, with -1 when errno holds nothing positive.
int32_t doPreconnectBuiltinQryChannel(SAsyncChannel *pAsyncChannel, void *) {
    if (_PevAsyncApi_AddOrUpdateBuiltinQryChannel(pAsyncChannel->pContext, pAsyncChannel)) {
        return 0;
    }
    return errno > 0 ? -errno : -1;
}

// Limits the count to 128, the last valid index of the array, whose slot 0 is unused. Loops that
// run from 1 to this value inclusive stay inside it.
int32_t entryCount(const PevAsyncApiContextExt *pExt) {
    const int32_t count = pExt->builtinQryChannelCount;
    return count > PEV_ASYNC_API_MAX_BUILTIN_QRY_CHANNEL ? PEV_ASYNC_API_MAX_BUILTIN_QRY_CHANNEL : count;
}

}  // namespace

namespace pev::async {

// Closes the sockets but keeps the sessions and the entries' indexes. Taking each mutex waits for
// a query in progress, so its descriptor is not closed while it is in use. An entry whose mutex
// cannot be taken is passed over.
void closeBuiltinQryChannels(PevAsyncApiContextExt *pExt) {
    for (int32_t i = 1; i <= entryCount(pExt); ++i) {
        PevBuiltinQryEntry &entry = pExt->builtinQryChannels[i];
        if (entry.builtinQryIndex <= 0) {
            continue;
        }
        int32_t locked = 0;
        if (lockEntry(entry, &locked)) {
            SGeneralClient_CloseSocketChannel(&entry.qryChannel.channelInfo);
            entry.qryChannel.socketFd = -1;
            unlockEntry(entry, locked);
        }
    }
}

// Takes no mutex, so it must run only when no thread can still query, move or reopen an entry.
void destroyBuiltinQryChannels(PevAsyncApiContextExt *pExt) {
    for (int32_t i = 1; i <= entryCount(pExt); ++i) {
        PevBuiltinQryEntry &entry = pExt->builtinQryChannels[i];
        if (entry.builtinQryIndex > 0) {
            PevApi_Destory(&entry.qryChannel);
        }
    }
}

}  // namespace pev::async

extern "C" {

// Finds or makes the query entry for a channel that has logged on, and binds the channel to it.
// The same client at the same query address shares the entry, a change of host moves it, and
// otherwise a free slot is opened. The search and the count are not locked, so calls for one
// context must not overlap.
PevBuiltinQryEntry *_PevAsyncApi_AddOrUpdateBuiltinQryChannel(SAsyncContext *pAsyncContext,
        SAsyncChannel *pPartnerChannel) {
    PevAsyncApiContextExt *pExt = pAsyncContext ? extOf(pAsyncContext) : nullptr;
    if (!pExt || !pPartnerChannel || !isBuiltinQueryable(pExt)) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p], pPartnerChannel[%p], isBuiltinQueryable[%d]",
                static_cast<void *>(pAsyncContext), static_cast<void *>(pPartnerChannel),
                pExt ? static_cast<int>(isBuiltinQueryable(pExt)) : 0);
        return refuse(EINVAL);
    }
    const SSessionInfo *pPartner = pPartnerChannel->pSessionInfo;
    // Client id and remote address are known only after a logon over a live connection. Without
    // them the entry would have neither an identity nor a server to query.
    if (!pPartner || pPartner->clientId < 1 || pPartner->channelInfo.remoteIp == 0) {
        SLOG_ERROR("Invalid partner session! pPartnerSessionInfo[%p], clientId[%d], clientName[%s], "
                "remoteAddr[%s (0x%08x)]", static_cast<const void *>(pPartner), pPartner ? pPartner->clientId : 0,
                pPartner ? pPartner->senderCompId : "", pPartner ? pPartner->channelInfo.remoteAddr : "",
                pPartner ? pPartner->channelInfo.remoteIp : 0u);
        return refuse(EINVAL);
    }
    const int32_t port = queryPortOf(pPartner);
    if (port == 0) {
        SLOG_ERROR("Invalid query server port! queryServerPort[%d], clientId[%d], clientName[%s], "
                "remoteAddr[%s (0x%08x)]", port, pPartner->clientId, pPartner->senderCompId,
                pPartner->channelInfo.remoteAddr, pPartner->channelInfo.remoteIp);
        return refuse(EINVAL);
    }

    int32_t i = 1;
    for (; i <= PEV_ASYNC_API_MAX_BUILTIN_QRY_CHANNEL; ++i) {
        PevBuiltinQryEntry &entry = pExt->builtinQryChannels[i];
        // Slots are filled in order from 1, so the first unused one ends the search. The index i
        // then names the slot for openEntry.
        if (i > pExt->builtinQryChannelCount || entry.builtinQryIndex <= 0) {
            break;
        }
        if (!isEntryOf(entry, pPartner)) {
            continue;
        }
        if (entry.queryServerIp == pPartner->channelInfo.remoteIp && entry.queryServerPort == port) {
            SLOG_DEBUG("@@@ Reuse builtin query channel. queryServer[%s:%d], partnerSession[%s:%d], "
                    "partnerChannelTag[%s], clientName[%s], remoteSetNum[%hhu], remoteHostNum[%hhu], "
                    "businessType[%hhu], builtinQryChannelIndex[%d], builtinQryChannelCount[%d]",
                    entry.qryChannel.channelInfo.remoteAddr, entry.qryChannel.channelInfo.remotePort,
                    pPartner->channelInfo.remoteAddr, pPartner->channelInfo.remotePort,
                    pPartnerChannel->pChannelCfg->channelTag, entry.qryChannel.senderCompId, entry.remoteSetNum,
                    entry.remoteHostNum, entry.businessType, entry.builtinQryIndex, pExt->builtinQryChannelCount);
            return bindChannel(pPartnerChannel, entry);
        }
        // Same client and same host number but another address or port counts as a different
        // server, so the search goes on and may end in a new entry. Only a changed host number,
        // say from 1 to 2, is taken as a move of this entry.
        if (entry.remoteHostNum == pPartner->remoteHostNum) {
            continue;
        }
        moveEntry(pExt, entry, pPartnerChannel);
        return bindChannel(pPartnerChannel, entry);
    }
    // The loop runs past its end, to 129, only when all 128 slots are in use and none suits the
    // partner.
    if (i > PEV_ASYNC_API_MAX_BUILTIN_QRY_CHANNEL) {
        SLOG_ERROR("Builtin query channel list is full! builtinQryChannelCount[%d], MAX_CNT[%d]",
                pExt->builtinQryChannelCount, PEV_ASYNC_API_MAX_BUILTIN_QRY_CHANNEL);
        return refuse(ENOSPC);
    }
    return openEntry(pExt, i, pPartnerChannel);
}

int32_t _PevAsyncApi_PreconnectAllBuiltinQryChannel(SAsyncContext *pAsyncContext, void *) {
    PevAsyncApiContextExt *pExt = extOf(pAsyncContext);
    // With built-in queries off there is nothing to open, and 0 lets the start go on.
    if (!pExt || !isBuiltinQueryable(pExt)) {
        return 0;
    }
    // Type 0 visits channels of every type. Those of the same client and query address end up on
    // one entry: the first opens it and the others reuse it. The first failure stops the walk.
    const int32_t ret = __SEndpoint_ForeachChannel(pAsyncContext, 0, doPreconnectBuiltinQryChannel,
            static_cast<void *>(nullptr));
    if (ret < 0) {
        const int32_t err = errno;
        SLOG_ERROR("Preconnect builtin query channel failure, Abort! ret[%d]", ret);
        errno = err;    // the endpoint reports the start's failure with it
        return ret;
    }
    return 0;
}

// Called by a query with the entry's mutex held.
int32_t _PevAsyncApi_ReinitBuiltinQryChannel(SAsyncContext *pAsyncContext, PevBuiltinQryEntry *pBuiltinQryEntry) {
    PevAsyncApiContextExt *pExt = extOf(pAsyncContext);
    // A query that fails while the context is stopping must not open a new connection. This path
    // returns 0 without touching the last error.
    if (!pExt || !isBuiltinQueryable(pExt) || isTerminating(pAsyncContext)) {
        return 0;
    }
    SAsyncChannel *pSource = pBuiltinQryEntry
            ? __atomic_load_n(&pBuiltinQryEntry->pSourcePartnerChannel, __ATOMIC_ACQUIRE) : nullptr;
    if (!pBuiltinQryEntry || pBuiltinQryEntry->builtinQryIndex <= 0 || !pSource) {
        SLOG_ERROR("Illegal builtin query channel entry! pBuiltinQryEntry[%p], builtinQryIndex[%d], "
                "pSourcePartnerChannel[%p]", static_cast<void *>(pBuiltinQryEntry),
                pBuiltinQryEntry ? pBuiltinQryEntry->builtinQryIndex : 0, static_cast<void *>(pSource));
        pev::pevSetLastError(EBADF);
        return 0;
    }
    PevBuiltinQryEntry &entry = *pBuiltinQryEntry;
    // The old socket is closed here, under the mutex held by the caller, since moveEntry only
    // shuts it down. The descriptor is set to -1 at once so that a move in the meantime does not
    // shut down a number that may by then belong to another socket.
    SGeneralClient_CloseSocketChannel(&entry.qryChannel.channelInfo);
    entry.qryChannel.socketFd = -1;
    const uint64_t addr = __atomic_load_n(&entry.__queryServerAddr, __ATOMIC_ACQUIRE);
    // If the packed address still equals the session's own, the stored URI is right and is kept.
    // After moveEntry they differ, and the URI is rebuilt from the new pair.
    if (addr != packAddr(entry.qryChannel.channelInfo.remoteIp, entry.qryChannel.channelInfo.remotePort)) {
        writeQueryUri(entry, addr);
    }
    // A failed opening leaves the entry in use and the channels bound to it, so a later query can
    // try the reopening again.
    const int32_t ret = PevApi_InitQryChannel2(&entry.qryChannel, &entry.qryChannelCfg);
    if (ret) {
        SLOG_INFO("@@@ Reinit builtin query channel success. queryServer[%s:%d], clientName[%s], remoteSetNum[%hhu], "
                "remoteHostNum[%hhu], businessType[%hhu], builtinQryChannelIndex[%d], builtinQryChannelCount[%d]",
                entry.qryChannel.channelInfo.remoteAddr, entry.qryChannel.channelInfo.remotePort,
                entry.qryChannel.senderCompId, entry.remoteSetNum, __atomic_load_n(&entry.remoteHostNum,
                __ATOMIC_RELAXED), entry.businessType, entry.builtinQryIndex, pExt->builtinQryChannelCount);
    } else {
        SLOG_WARN("Reinit builtin query channel failure! queryServer[%s], clientName[%s], remoteSetNum[%hhu], "
                "remoteHostNum[%hhu], businessType[%hhu], builtinQryChannelIndex[%d], builtinQryChannelCount[%d]",
                entry.qryChannelCfg.addrList[0].uri, pSource->pSessionInfo ? pSource->pSessionInfo->senderCompId : "",
                entry.remoteSetNum, __atomic_load_n(&entry.remoteHostNum, __ATOMIC_RELAXED), entry.businessType,
                entry.builtinQryIndex, pExt->builtinQryChannelCount);
    }
    return ret;
}

// Hands out the session inside the entry, not a copy. Moves and reopenings work on the entry in
// place, so the pointer stays the same, but the session behind it may be reconnected at any time
// unless the caller holds the entry's mutex.
SSessionInfo *PevAsyncApi_GetBuiltinQueryChannelRef(SAsyncChannel *pAsyncChannel) {
    if (!pAsyncChannel || !pAsyncChannel->pSessionInfo || !pAsyncChannel->pContext) {
        SLOG_ERROR("Invalid params! pAsyncChannel[%p], pSessionInfo[%p], pContext[%p]",
                static_cast<void *>(pAsyncChannel), pAsyncChannel ? static_cast<void *>(pAsyncChannel->pSessionInfo)
                : nullptr, pAsyncChannel ? static_cast<void *>(pAsyncChannel->pContext) : nullptr);
        pev::pevSetLastError(EINVAL);
        return nullptr;
    }
    SAsyncContext *pAsyncContext = pAsyncChannel->pContext;
    PevAsyncApiContextExt *pExt = extOf(pAsyncContext);
    if (!pExt || !isBuiltinQueryable(pExt) || isTerminating(pAsyncContext)) {
        SLOG_ERROR("Builtin query channel is disabled! isBuiltinQueryable[%d], isRunning[%d]",
                pExt ? static_cast<int>(isBuiltinQueryable(pExt)) : 0,
                pExt && !isTerminating(pAsyncContext) ? 1 : 0);
        pev::pevSetLastError(EPERM);
        return nullptr;
    }
    // The reference is loaded first and the index second, the reverse of the order in which
    // bindChannel stores them.
    auto *pEntry = static_cast<PevBuiltinQryEntry *>(
            __atomic_load_n(&pAsyncChannel->partnerSessionRef, __ATOMIC_ACQUIRE));
    const int32_t index = __atomic_load_n(&pAsyncChannel->partnerSessionIndex, __ATOMIC_ACQUIRE);
    const int32_t entryIndex = pEntry ? __atomic_load_n(&pEntry->builtinQryIndex, __ATOMIC_ACQUIRE) : 0;
    // A null reference means the channel has not been bound yet. The index kept in the channel
    // must also match the entry's own, which catches a reference that does not lead to the entry
    // the channel was bound to.
    if (!pEntry || entryIndex < 1 || entryIndex != index) {
        SLOG_ERROR("Illegal partner session data! partnerSessionRef[%p], partnerSessionIndex[%d / %d]",
                static_cast<void *>(pEntry), entryIndex, index);
        pev::pevSetLastError(EBADF);
        return nullptr;
    }
    return &pEntry->qryChannel;
}

}  // extern "C"
