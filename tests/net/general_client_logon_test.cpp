#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_env_internal.hpp"
#include "net/general_client_env/general_client_logon.h"
#include "net/socket_message/socket_message_helper.h"
#include "net_test_util.hpp"
#include "session_test_util.hpp"
#include "support/framed_peer.hpp"
#include "util/nuv_errno.h"

namespace {

using net_test::LogCapture;
using session_test::openFdCount;

// ---- Nodes ---------------------------------------------------------------------------------

constexpr uint8_t kLogonRspId = 0xCA;

// How a node answers every client: a log-on answer naming its host number, whether it leads
// and the leader it knows; a rejection (status, detail); or nothing at all.
struct Role {
    enum Kind { kRefuse, kAnswer, kReject, kSilent } kind;
    uint8_t hostNum = 0;
    uint8_t isLeader = 0;
    uint8_t leaderHostNum = 0;
    uint8_t status = 0;
    uint8_t detail = 0;
};

Role refuses() {
    return {Role::kRefuse};
}
Role leader(uint8_t host) {
    return {Role::kAnswer, host, 1, host};
}
Role follower(uint8_t host, uint8_t leaderHost) {
    return {Role::kAnswer, host, 0, leaderHost};
}
// A peer node that accepts: it leads nobody, and names nobody.
Role accepts(uint8_t host) {
    return {Role::kAnswer, host, 0, 0};
}
Role rejects(uint8_t status, uint8_t detail) {
    return {Role::kReject, 0, 0, 0, status, detail};
}
Role silent() {
    return {Role::kSilent};
}

pev_test::PeerScript nodeScript(const Role &role) {
    pev_test::PeerScript script;
    if (role.kind != Role::kSilent) {
        const char body[4] = {1, static_cast<char>(role.hostNum), static_cast<char>(role.isLeader),
                static_cast<char>(role.leaderHostNum)};
        script.send(pev_test::wireMessage(pev_test::HeadFields{0, kLogonRspId, role.status, role.detail},
                std::string_view(body, sizeof(body))));
    }
    // Holds the connection until the client closes it.
    return script.expect(1);
}

// Listening nodes in list order; a refusing node is a loopback port nobody listens on.
class Cluster {
public:
    explicit Cluster(const std::vector<Role> &roles) {
        for (size_t i = 0; i < roles.size(); ++i) {
            SAddrInfo addr = {};
            addr.hostNum = static_cast<uint8_t>(i + 1);
            snprintf(addr.username, sizeof(addr.username), "user%zu", i + 1);
            if (roles[i].kind == Role::kRefuse) {
                nodes_.emplace_back();
                ports_.push_back(pev_test::refusedTcpPort());
            } else {
                nodes_.push_back(std::make_unique<pev_test::FramedPeer>(pev_test::FramedPeer::tcp()));
                nodes_.back()->serveEach(nodeScript(roles[i]));
                ports_.push_back(nodes_.back()->port());
            }
            snprintf(addr.uri, sizeof(addr.uri), "tcp://127.0.0.1:%d", ports_.back());
            list_.push_back(addr);
        }
    }
    ~Cluster() { stop(); }

    // Stops the nodes; the session must be closed first, or they wait for it.
    void stop() {
        for (auto &node : nodes_) {
            node.reset();
        }
    }

    const SAddrInfo *list() const { return list_.data(); }
    int32_t count() const { return static_cast<int32_t>(list_.size()); }
    int port(size_t i) const { return ports_[i]; }
    pev_test::FramedPeer &node(size_t i) { return *nodes_[i]; }

    // Replaces node i with a slow one: its connects stay pending until it starts serving.
    void makeSlow(size_t i) {
        nodes_[i] = std::make_unique<pev_test::FramedPeer>(pev_test::FramedPeer::tcp(1));
        ports_[i] = nodes_[i]->port();
        snprintf(list_[i].uri, sizeof(list_[i].uri), "tcp://127.0.0.1:%d", ports_[i]);
        ASSERT_TRUE(nodes_[i]->saturate());
    }

private:
    std::vector<std::unique_ptr<pev_test::FramedPeer>> nodes_;
    std::vector<int> ports_;
    std::vector<SAddrInfo> list_;
};

// ---- The log-on step -----------------------------------------------------------------------

// The test's log-on: it identifies the node by the port it reached and reads the node's answer.
struct LogonProbe {
    int32_t answerTimeoutMs = 2000;
    std::vector<int> ports;                 // nodes logged on to, in order
    std::vector<int64_t> seenInMsgSeq;      // what the session held when the step began
    std::vector<std::string> usernames;     // of the address entries passed in
};

int32_t logonByAnswer(SSessionInfo *pSession, SSocketChannelInfo *pChannel, const SAddrInfo *pAddrInfo,
        const SSocketOptionCfg *, void *pParams) {
    auto *probe = static_cast<LogonProbe *>(pParams);
    probe->ports.push_back(pChannel->remotePort);
    probe->seenInMsgSeq.push_back(pSession->lastInMsgSeq);
    probe->usernames.emplace_back(pAddrInfo ? pAddrInfo->username : "NULL");
    if (!SGeneralClient_InitBaseSessionData(pSession, pChannel, 4096)) {
        return 0;
    }
    SMsgHead head = {};
    uint8_t body[16] = {};
    const int32_t rc = SMsg_WaitRecvAllMessage(pSession, probe->answerTimeoutMs, &head, body, sizeof(body),
            kLogonRspId);
    if (rc != 0) {
        errno = rc > 0 ? rc : -rc;
        return 0;
    }
    if (head.status != 0) {
        errno = head.status * 100 + head.detailStatus;
        return 0;
    }
    pSession->remoteSetNum = body[0];
    pSession->remoteHostNum = body[1];
    pSession->remoteIsLeader = body[2];
    pSession->leaderHostNum = body[3];
    pSession->heartBtInt = 30;
    pSession->channelType = 1;
    snprintf(pSession->senderCompId, sizeof(pSession->senderCompId), "%s", pAddrInfo->username);
    snprintf(pSession->targetCompId, sizeof(pSession->targetCompId), "node%u", body[1]);
    // What a log-on reports; the next attempt of a replica set must not see it.
    pSession->lastInMsgSeq = 1000 + body[1];
    return 1;
}

using WalkFn = int32_t (*)(SSessionInfo *, const SAddrInfo *, int32_t, SAddrCursor *, int32_t,
        const SSocketOptionCfg *, SLogonWithConnectedCallback, void *);

size_t countOf(const std::string &text, const std::string &needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

class ClusterLogon : public testing::Test {
protected:
    void SetUp() override { fdsAtStart_ = openFdCount(); }

    // Afterwards nothing the walks opened is left: no descriptor, no network context.
    void TearDown() override {
        SGeneralClient_Destory(&session_.info);
        EXPECT_EQ(pev::net::session::threadContextCount(), 0);
        clusters_.clear();
        EXPECT_EQ(openFdCount(), fdsAtStart_);
    }

    Cluster &cluster(const std::vector<Role> &roles) {
        clusters_.push_back(std::make_unique<Cluster>(roles));
        return *clusters_.back();
    }

    int32_t walk(WalkFn fn, Cluster &c, SAddrCursor *pCursor = nullptr, int32_t isUnblockAble = 0) {
        return fn(session_.get(), c.list(), c.count(), pCursor, isUnblockAble, nullptr, logonByAnswer, &probe_);
    }

    static bool isFresh(const SAddrCursor &cursor) { return cursor.addrCnt == 0 && cursor.pLastAddrInfo == nullptr; }

    session_test::OwnedSession session_;
    LogonProbe probe_;
    SAddrCursor cursor_ = {};
    std::vector<std::unique_ptr<Cluster>> clusters_;
    int fdsAtStart_ = 0;
};

// ---- Peer nodes ----------------------------------------------------------------------------

TEST_F(ClusterLogon, PeerNodesEndAtTheFirstNodeThatAccepts) {
    Cluster &c = cluster({refuses(), rejects(10, 3), accepts(3)});
    LogCapture log;
    EXPECT_EQ(walk(SGeneralClient_TryLogonPeerNodes, c, &cursor_), 0);
    const std::string text = log.text();
    EXPECT_EQ(probe_.ports, (std::vector<int>{c.port(1), c.port(2)}));
    EXPECT_EQ(probe_.usernames, (std::vector<std::string>{"user2", "user3"}));
    EXPECT_EQ(session_->channelInfo.remotePort, c.port(2));
    EXPECT_EQ(session_->socketFd, session_->channelInfo.socketFd);
    EXPECT_EQ(session_->remoteHostNum, 3);
    EXPECT_TRUE(isFresh(cursor_));
    EXPECT_EQ(__SGeneralClient_threadLastError, 0);
    EXPECT_EQ(errno, 0);

    EXPECT_EQ(countOf(text, "Connect to server failure!"), 1u);
    EXPECT_EQ(countOf(text, "SGeneralClient_TryLogonPeerNodes> - Logon failure, try connect to next node! addrCnt[3], "
                            "addr0.uri[" + std::string(c.list()[0].uri) + "], isUnblockAble[0], ret[0], error[1003 - "),
            1u);
    EXPECT_NE(text.find("Logon PeerNodes success! socketFd["), std::string::npos);
    EXPECT_NE(text.find("remoteHostNum[3], remoteIsLeader[0], leaderHostNum[0], senderCompId[user3], "
                        "targetCompId[node3]"),
            std::string::npos);
}

TEST_F(ClusterLogon, PeerNodesThatAllRejectGiveTheLastNodesError) {
    Cluster &c = cluster({rejects(10, 1), silent(), rejects(12, 7)});
    probe_.answerTimeoutMs = 200;
    EXPECT_EQ(walk(SGeneralClient_TryLogonPeerNodes, c), -1207);
    EXPECT_EQ(errno, 1207);
    // The last connect succeeded; the failure still leaves a reason behind.
    EXPECT_EQ(__SGeneralClient_threadLastError, 1207);
    EXPECT_EQ(probe_.ports.size(), 3u);
    EXPECT_LT(session_->socketFd, 0);
}

// No entry could be reached; errno and the last error say why the last connect failed.
TEST_F(ClusterLogon, NodesThatAllRefuseGiveNoEntry) {
    Cluster &c = cluster({refuses(), refuses(), refuses()});
    for (WalkFn fn : {SGeneralClient_TryLogonPeerNodes, SGeneralClient_TryLogonNuvReplicaSet}) {
        EXPECT_EQ(walk(fn, c), -2);
        EXPECT_EQ(errno, ECONNREFUSED);
        EXPECT_EQ(__SGeneralClient_threadLastError, ECONNREFUSED);
        EXPECT_TRUE(probe_.ports.empty());
    }
}

// What a walk whose only node cannot be connected leaves for its caller: the connect's own error,
// for a refused port and for addresses that cannot be connected at all.
struct UnreachableCase {
    std::string uri;
    int err;
};

TEST_F(ClusterLogon, UnreachableNodeLeavesTheConnectsError) {
    const UnreachableCase cases[] = {
        {"tcp://127.0.0.1:" + std::to_string(pev_test::refusedTcpPort()), ECONNREFUSED},
        {"tcp://127.0.0.1", EINVAL},
        {"tcp://127.0.0.1:0", EINVAL},
    };
    for (const UnreachableCase &c : cases) {
        for (WalkFn fn : {SGeneralClient_TryLogonPeerNodes, SGeneralClient_TryLogonNuvReplicaSet}) {
            SAddrInfo addr = {};
            snprintf(addr.uri, sizeof(addr.uri), "%s", c.uri.c_str());
            LogCapture log;
            EXPECT_EQ(fn(session_.get(), &addr, 1, nullptr, 0, nullptr, logonByAnswer, &probe_), -2) << c.uri;
            EXPECT_EQ(errno, c.err) << c.uri;
            EXPECT_EQ(__SGeneralClient_threadLastError, c.err) << c.uri;
            const std::string text = log.text();
            EXPECT_EQ(countOf(text, "Connect to server failure!"), 2u) << text;
            const std::string error = "error[" + std::to_string(c.err) + " - " + NuvErrno_Strerror(c.err) + "]";
            EXPECT_GE(countOf(text, error), 2u) << text;
        }
    }
}

// ---- Replica sets --------------------------------------------------------------------------

TEST_F(ClusterLogon, FollowerSendsTheWalkToItsLeader) {
    Cluster &c = cluster({follower(1, 3), leader(2), leader(3)});
    session_->lastInMsgSeq = 7;
    LogCapture log;
    EXPECT_EQ(walk(SGeneralClient_TryLogonNuvReplicaSet, c, &cursor_), 0);
    const std::string text = log.text();
    EXPECT_EQ(probe_.ports, (std::vector<int>{c.port(0), c.port(2)}));
    EXPECT_EQ(probe_.seenInMsgSeq, (std::vector<int64_t>{7, 7}));
    EXPECT_EQ(c.node(1).acceptedCount(), 0);
    EXPECT_EQ(session_->channelInfo.remotePort, c.port(2));
    EXPECT_EQ(session_->remoteIsLeader, 1);
    EXPECT_TRUE(isFresh(cursor_));
    EXPECT_EQ(__SGeneralClient_threadLastError, 0);
    EXPECT_NE(text.find("SGeneralClient_TryLogonNuvReplicaSet> - Host('01') is not leader, will reconnect to the "
                        "leader('03') or next candidate!"),
            std::string::npos);
    EXPECT_NE(text.find("Logon ReplicaSet success!"), std::string::npos);
}

TEST_F(ClusterLogon, FollowerNamingNoLeaderPassesToTheNextNode) {
    Cluster &c = cluster({follower(1, 0), leader(2)});
    EXPECT_EQ(walk(SGeneralClient_TryLogonNuvReplicaSet, c), 0);
    EXPECT_EQ(probe_.ports, (std::vector<int>{c.port(0), c.port(1)}));
}

TEST_F(ClusterLogon, NamedLeaderThatIsAFollowerToo) {
    Cluster &c = cluster({follower(1, 2), follower(2, 0), leader(3)});
    LogCapture log;
    EXPECT_EQ(walk(SGeneralClient_TryLogonNuvReplicaSet, c), 0);
    // Node 2 as the named leader, then again in the walk, which goes on after node 1.
    EXPECT_EQ(probe_.ports, (std::vector<int>{c.port(0), c.port(1), c.port(1), c.port(2)}));
    EXPECT_NE(log.text().find("Host('02') is not leader, will reconnect to next candidate!"), std::string::npos);
}

TEST_F(ClusterLogon, LeaderNumberMissingFromTheList) {
    Cluster &c = cluster({follower(1, 7), leader(2)});
    LogCapture log;
    EXPECT_EQ(walk(SGeneralClient_TryLogonNuvReplicaSet, c), 0);
    const std::string text = log.text();
    EXPECT_EQ(probe_.ports, (std::vector<int>{c.port(0), c.port(1)}));
    EXPECT_NE(text.find("Can not found targetHostNum('07') in address list!"), std::string::npos);
    EXPECT_NE(text.find("Retry connect to leader('07') failure! isUnblockAble[0], error[2 - "), std::string::npos);

    // With no node after it, the failed move is the walk's result.
    SGeneralClient_Destory(session_.get());
    Cluster &alone = cluster({follower(1, 7)});
    EXPECT_EQ(walk(SGeneralClient_TryLogonNuvReplicaSet, alone), -2);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(ClusterLogon, LeaderThatRejectsOrStaysSilent) {
    Cluster &c = cluster({follower(1, 2), rejects(10, 4), silent()});
    probe_.answerTimeoutMs = 200;
    LogCapture log;
    // The move's failure outranks the later nodes' log-on failures.
    EXPECT_EQ(walk(SGeneralClient_TryLogonNuvReplicaSet, c), -1004);
    EXPECT_EQ(errno, 1004);
    EXPECT_NE(__SGeneralClient_threadLastError, 0);
    EXPECT_NE(log.text().find("Retry logon leader('02') failure! url[" + std::string(c.list()[1].uri) + "]"),
            std::string::npos);
    EXPECT_LT(session_->socketFd, 0);
}

// ---- Arguments and cursors -----------------------------------------------------------------

TEST_F(ClusterLogon, ArgumentsAndCursorsThatCannotGoOn) {
    Cluster &c = cluster({leader(1), leader(2)});
    for (WalkFn fn : {SGeneralClient_TryLogonPeerNodes, SGeneralClient_TryLogonNuvReplicaSet}) {
        EXPECT_EQ(fn(nullptr, c.list(), 2, nullptr, 0, nullptr, logonByAnswer, &probe_), -22);
        EXPECT_EQ(fn(session_.get(), c.list(), 2, nullptr, 0, nullptr, nullptr, &probe_), -22);
        EXPECT_EQ(fn(session_.get(), nullptr, 2, nullptr, 0, nullptr, logonByAnswer, &probe_), -22);
        EXPECT_EQ(fn(session_.get(), c.list(), 0, nullptr, 0, nullptr, logonByAnswer, &probe_), -22);
        EXPECT_EQ(fn(session_.get(), c.list(), 2, nullptr, 1, nullptr, logonByAnswer, &probe_), -22);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(__SGeneralClient_threadLastError, EINVAL);

        // A resumed cursor that already stands at the last entry.
        SAddrCursor ended = {};
        ended.addrCnt = 2;
        ended.lastConnectIdx = 1;
        ended.socketFd = -1;
        ended.pLastAddrInfo = &c.list()[1];
        EXPECT_EQ(walk(fn, c, &ended), -22);
        EXPECT_TRUE(probe_.ports.empty());
    }
}

// Polls a non-blocking walk while it is pending and `more` holds.
template <typename More>
int32_t pollWalk(const std::function<int32_t()> &step, More more) {
    int32_t rc = 11;
    for (int i = 0; i < 500 && rc == 11 && more(); ++i) {
        rc = step();
        if (rc == 11 && more()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return rc;
}

TEST_F(ClusterLogon, NonBlockingWalkHandsThePendingLeaderToTheCursorAndResumes) {
    Cluster &c = cluster({follower(1, 2), leader(2)});
    c.makeSlow(1);
    const auto step = [&]() { return walk(SGeneralClient_TryLogonNuvReplicaSet, c, &cursor_, 1); };

    // Until the follower has answered, the walk may be pending on it.
    const int32_t rc = pollWalk(step, [&]() { return cursor_.pLastAddrInfo != &c.list()[1]; });
    EXPECT_EQ(rc, 11);
    EXPECT_EQ(cursor_.pLastAddrInfo, &c.list()[1]);
    EXPECT_EQ(cursor_.lastConnectIdx, 1);
    EXPECT_EQ(cursor_.lastConnectResult, 11);
    EXPECT_EQ(cursor_.socketFd, session_->channelInfo.socketFd);
    EXPECT_EQ(__SGeneralClient_threadLastError, 11);
    EXPECT_EQ(probe_.ports, (std::vector<int>{c.port(0)}));

    // The slow leader starts serving; the next calls continue its connect and log on there.
    c.node(1).unsaturate();
    c.node(1).serveEach(nodeScript(leader(2)));
    EXPECT_EQ(pollWalk(step, []() { return true; }), 0);
    EXPECT_EQ(session_->channelInfo.remotePort, c.port(1));
    EXPECT_EQ(session_->remoteHostNum, 2);
    EXPECT_TRUE(isFresh(cursor_));
    EXPECT_EQ(probe_.ports.back(), c.port(1));
}

TEST_F(ClusterLogon, NonBlockingPeerNodesPassARejectingNode) {
    Cluster &c = cluster({refuses(), rejects(10, 2), accepts(3)});
    const auto step = [&]() { return walk(SGeneralClient_TryLogonPeerNodes, c, &cursor_, 1); };
    EXPECT_EQ(pollWalk(step, []() { return true; }), 0);
    EXPECT_EQ(session_->channelInfo.remotePort, c.port(2));
    EXPECT_TRUE(isFresh(cursor_));
}

}  // namespace
