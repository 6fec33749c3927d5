// Cluster log-on: the address list is walked until a node accepts the log-on (peer nodes) or
// until the leader does (replica set). Both walks are one piece of code; the replica set adds
// the leader test, the move to a named leader and the sequence numbers kept across attempts.
#define SLOG_SOURCE_NAME "general_client_env"
#include "net/general_client_env/general_client_logon.h"

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "log/nuv_log.h"
#include "net/general_client_env/general_client_env_internal.hpp"
#include "util/nuv_errno.h"
#include "util/result.hpp"

namespace {

using pev::net::session::failWith;
using pev::net::session::setLastError;
using pev::net::session::UriText;

constexpr int32_t kPending = 11;
// Connect attempts of one move to a leader; a non-blocking walk whose leader connect is still
// pending then hands it to the caller's cursor instead of spinning on.
constexpr int32_t kLeaderConnectAttempts = 6;

struct WalkKind {
    const char *pFunction;
    const char *pSuccessText;
    bool isReplicaSet;
};

constexpr WalkKind kPeerNodes = {"SGeneralClient_TryLogonPeerNodes", "Logon PeerNodes success!", false};
constexpr WalkKind kReplicaSet = {"SGeneralClient_TryLogonNuvReplicaSet", "Logon ReplicaSet success!", true};

#define PEV_LOGON_LOG(levelValue, ...) PEV_SESSION_LOG(kind_.pFunction, (levelValue), __VA_ARGS__)

// An identifier the callback wrote, as a terminated text even when it filled the field.
struct CompIdText {
    char text[SGENERAL_CLIENT_COMP_ID_SIZE + 1];
    explicit CompIdText(const char (&field)[SGENERAL_CLIENT_COMP_ID_SIZE]) {
        memcpy(text, field, sizeof(field));
        text[sizeof(field)] = '\0';
    }
};

bool isLeader(const SSessionInfo &session) {
    return session.remoteIsLeader != 0
            || (session.leaderHostNum != 0 && session.leaderHostNum == session.remoteHostNum);
}

int32_t magnitude(int32_t err) {
    if (err >= 0) {
        return err;
    }
    return err == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -err;
}

enum class Outcome : uint8_t { kLoggedOn, kFailed, kPending };

class LogonWalk {
public:
    LogonWalk(const WalkKind &kind, SSessionInfo *pSession, const SAddrInfo *pAddrList, int32_t addrCnt,
            SAddrCursor *pCursor, int32_t isUnblockAble, const SSocketOptionCfg *pOpts,
            SLogonWithConnectedCallback fnLogon, void *pParams)
            : kind_(kind), pSession_(pSession), pAddrList_(pAddrList), addrCnt_(addrCnt), pCursor_(pCursor),
              isUnblockAble_(isUnblockAble), pOpts_(pOpts), fnLogon_(fnLogon), pParams_(pParams) {}

    int32_t run() {
        if (!argsValid()) {
            return failWith(EINVAL);
        }
        // A blocking walk without the caller's cursor runs on a fresh one of its own.
        SAddrCursor ownCursor = {};
        SGeneralClient_ResetAddrCursor(&ownCursor);
        SAddrCursor *pCursor = pCursor_ ? pCursor_ : &ownCursor;
        savedInMsgSeq_ = pSession_->lastInMsgSeq;
        savedOutMsgSeq_ = pSession_->lastOutMsgSeq;

        for (;;) {
            const int32_t ret = SGeneralClient_TryConnectToAddrList(pSession_, pAddrList_, addrCnt_, pCursor,
                    isUnblockAble_, 0, pOpts_);
            if (ret > 0) {
                __SGeneralClient_threadLastError = kPending;
                return kPending;
            }
            if (ret < 0) {
                logConnectFailure(ret);
                if (ret == -ERANGE || ret == -EINVAL) {
                    return -EINVAL;
                }
                // The connect itself goes on through the list; it fails only once nothing is left.
                break;
            }
            const Outcome outcome = logonAt(pCursor);
            if (outcome == Outcome::kLoggedOn) {
                return succeed(pCursor);
            }
            if (outcome == Outcome::kPending) {
                return kPending;
            }
            if (pCursor->isEnd) {
                break;
            }
        }
        return end();
    }

private:
    bool argsValid() const {
        if (unlikely(!pSession_ || !fnLogon_)) {
            PEV_LOGON_LOG(SLOG_LEVEL_ERROR, "Invalid params! pOutSessionInfo[%p], fnLogonWithConnected[%p]",
                    static_cast<void *>(pSession_), reinterpret_cast<void *>(fnLogon_));
            return false;
        }
        if (unlikely(!pAddrList_ || addrCnt_ <= 0)) {
            PEV_LOGON_LOG(SLOG_LEVEL_ERROR, "Invalid params! pAddrList[%p], addrCnt[%d]",
                    static_cast<const void *>(pAddrList_), addrCnt_);
            return false;
        }
        if (unlikely(isUnblockAble_ && !pCursor_)) {
            PEV_LOGON_LOG(SLOG_LEVEL_ERROR, "Invalid params! isUnblockAble[%d], pAddrCursor[%p]", isUnblockAble_,
                    static_cast<void *>(pCursor_));
            return false;
        }
        return true;
    }

    void logConnectFailure(int32_t ret) {
        const int32_t err = errno;
        if (kind_.isReplicaSet) {
            PEV_LOGON_LOG(SLOG_LEVEL_ERROR,
                    "Connect to server failure! addrCnt[%d], isUnblockAble[%d], ret[%d], error[%d - %s]", addrCnt_,
                    isUnblockAble_, ret, err, NuvErrno_Strerror(err));
        } else {
            PEV_LOGON_LOG(SLOG_LEVEL_ERROR,
                    "Connect to server failure! addrCnt[%d], addr0.uri[%s], isUnblockAble[%d], ret[%d], "
                    "error[%d - %s]",
                    addrCnt_, UriText(pAddrList_[0]).text, isUnblockAble_, ret, err, NuvErrno_Strerror(err));
        }
        __SGeneralClient_threadLastError = err;
        connectError_ = err;
    }

    // The replica set's log-on sees the sequence numbers the session had when the walk began,
    // not what an earlier node's answer left in them.
    void restoreSequences() {
        if (kind_.isReplicaSet) {
            pSession_->lastInMsgSeq = savedInMsgSeq_;
            pSession_->lastOutMsgSeq = savedOutMsgSeq_;
        }
    }

    bool callLogon(const SAddrInfo *pAddrInfo) {
        restoreSequences();
        return fnLogon_(pSession_, &pSession_->channelInfo, pAddrInfo, pOpts_, pParams_) != 0;
    }

    Outcome logonAt(SAddrCursor *pCursor) {
        if (!callLogon(pCursor->pLastAddrInfo)) {
            const int32_t err = errno;
            PEV_LOGON_LOG(SLOG_LEVEL_ERROR,
                    "Logon failure, try connect to next node! addrCnt[%d], addr0.uri[%s], isUnblockAble[%d], "
                    "ret[%d], error[%d - %s]",
                    addrCnt_, UriText(pAddrList_[0]).text, isUnblockAble_, 0, err, NuvErrno_Strerror(err));
            logonError_ = err;
            SGeneralClient_Destory(pSession_);
            return Outcome::kFailed;
        }
        if (!kind_.isReplicaSet || isLeader(*pSession_)) {
            return Outcome::kLoggedOn;
        }
        const uint8_t leaderHostNum = pSession_->leaderHostNum;
        PEV_LOGON_LOG(SLOG_LEVEL_WARN,
                "Host('%02hhu') is not leader, will reconnect to the leader('%02hhu') or next candidate!",
                pSession_->remoteHostNum, leaderHostNum);
        SGeneralClient_Destory(pSession_);
        return leaderHostNum == 0 ? Outcome::kFailed : moveToLeader(leaderHostNum, pCursor);
    }

    // Connects the entries numbered with the leader's host number on a cursor of its own, so that
    // the main walk goes on after the follower when the move fails.
    Outcome moveToLeader(uint8_t leaderHostNum, SAddrCursor *pCursor) {
        SAddrCursor leaderCursor = {};
        for (int32_t attempt = 1;; ++attempt) {
            const int32_t ret = SGeneralClient_TryConnectToAddrList(pSession_, pAddrList_, addrCnt_, &leaderCursor,
                    isUnblockAble_, leaderHostNum, pOpts_);
            if (ret == 0) {
                break;
            }
            if (ret < 0) {
                const int32_t err = errno;
                PEV_LOGON_LOG(SLOG_LEVEL_ERROR,
                        "Retry connect to leader('%02hhu') failure! isUnblockAble[%d], error[%d - %s]",
                        leaderHostNum, isUnblockAble_, err, NuvErrno_Strerror(err));
                __SGeneralClient_threadLastError = err;
                leaderError_ = err;
                leaderLastError_ = err;
                return Outcome::kFailed;
            }
            __SGeneralClient_threadLastError = kPending;
            if (attempt >= kLeaderConnectAttempts) {
                // The caller's next call continues the connect to the leader.
                *pCursor = leaderCursor;
                return Outcome::kPending;
            }
            sched_yield();
        }

        const SAddrInfo *pLeader = leaderCursor.pLastAddrInfo;
        if (!callLogon(pLeader)) {
            const int32_t err = errno;
            PEV_LOGON_LOG(SLOG_LEVEL_ERROR, "Retry logon leader('%02hhu') failure! url[%s]", pLeader->hostNum,
                    UriText(*pLeader).text);
            leaderError_ = err;
            leaderLastError_ = __SGeneralClient_threadLastError;
            SGeneralClient_Destory(pSession_);
            return Outcome::kFailed;
        }
        if (isLeader(*pSession_)) {
            return Outcome::kLoggedOn;
        }
        PEV_LOGON_LOG(SLOG_LEVEL_WARN, "Host('%02hhu') is not leader, will reconnect to next candidate!",
                pSession_->remoteHostNum);
        SGeneralClient_Destory(pSession_);
        return Outcome::kFailed;
    }

    int32_t succeed(SAddrCursor *pCursor) {
        SGeneralClient_ResetAddrCursor(pCursor);
        const SSessionInfo &s = *pSession_;
        PEV_LOGON_LOG(SLOG_LEVEL_DEBUG,
                "%s socketFd[%lld], channelType[%d], remoteAddr[%s:%d], heartBtInt[%d], remoteSetNum[%hhu], "
                "remoteHostNum[%hhu], remoteIsLeader[%hhu], leaderHostNum[%hhu], senderCompId[%s], targetCompId[%s]",
                kind_.pSuccessText, static_cast<long long>(s.channelInfo.socketFd), s.channelType,
                s.channelInfo.remoteAddr, s.channelInfo.remotePort, s.heartBtInt, s.remoteSetNum, s.remoteHostNum,
                s.remoteIsLeader, s.leaderHostNum, CompIdText(s.senderCompId).text, CompIdText(s.targetCompId).text);
        setLastError(0);
        return 0;
    }

    // A failed walk never leaves the last error at 0 (what a connect that succeeded before its
    // log-on failed would leave): the APIs copy it as their caller's reason.
    int32_t end() const {
        if (leaderError_ > 0) {
            __SGeneralClient_threadLastError = leaderLastError_ != 0 ? leaderLastError_ : leaderError_;
            errno = leaderError_;
            return -leaderError_;
        }
        if (logonError_ != 0) {
            const int32_t err = magnitude(logonError_);
            if (logonError_ > 0) {
                errno = logonError_;
            }
            if (__SGeneralClient_threadLastError == 0) {
                __SGeneralClient_threadLastError = err;
            }
            return -err;
        }
        // No node could be reached: the result says so, errno and the last error say why the
        // last connect failed (refused, unreachable, a malformed address).
        if (connectError_ > 0) {
            setLastError(connectError_);
            return -ENOENT;
        }
        return failWith(ENOENT);
    }

    const WalkKind &kind_;
    SSessionInfo *pSession_;
    const SAddrInfo *pAddrList_;
    int32_t addrCnt_;
    SAddrCursor *pCursor_;
    int32_t isUnblockAble_;
    const SSocketOptionCfg *pOpts_;
    SLogonWithConnectedCallback fnLogon_;
    void *pParams_;

    int64_t savedInMsgSeq_ = 0;
    int64_t savedOutMsgSeq_ = 0;
    int32_t logonError_ = 0;
    int32_t connectError_ = 0;
    int32_t leaderError_ = 0;
    int32_t leaderLastError_ = 0;
};

#undef PEV_LOGON_LOG

}  // namespace

extern "C" {

int32_t SGeneralClient_TryLogonPeerNodes(SSessionInfo *pOutSessionInfo, const SAddrInfo *pAddrList, int32_t addrCnt,
        SAddrCursor *pAddrCursor, int32_t isUnblockAble, const SSocketOptionCfg *pSocketOptions,
        SLogonWithConnectedCallback fnLogonWithConnected, void *pCallbackParams) {
    return LogonWalk(kPeerNodes, pOutSessionInfo, pAddrList, addrCnt, pAddrCursor, isUnblockAble, pSocketOptions,
            fnLogonWithConnected, pCallbackParams)
            .run();
}

int32_t SGeneralClient_TryLogonNuvReplicaSet(SSessionInfo *pOutSessionInfo, const SAddrInfo *pAddrList,
        int32_t addrCnt, SAddrCursor *pAddrCursor, int32_t isUnblockAble, const SSocketOptionCfg *pSocketOptions,
        SLogonWithConnectedCallback fnLogonWithConnected, void *pCallbackParams) {
    return LogonWalk(kReplicaSet, pOutSessionInfo, pAddrList, addrCnt, pAddrCursor, isUnblockAble, pSocketOptions,
            fnLogonWithConnected, pCallbackParams)
            .run();
}

}  // extern "C"
