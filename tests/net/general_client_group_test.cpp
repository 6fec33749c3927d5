/*
 * Checks the membership bookkeeping of a channel group and then its timed receive. One fixture
 * fills the group's slots with zeroed session records carrying invented descriptors, so adding,
 * removing, looking up and scanning run without any network. The other connects sessions to local
 * framed peers and drives the wait calls, which hand messages to a recorder and name the member
 * that failed. In both, the group must be initialised first and holds plain pointers to sessions
 * the fixture owns, so a session has to outlive its membership.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/general_client_env/general_client_group.h"
#include "net_test_util.hpp"
#include "session_test_util.hpp"
#include "support/framed_peer.hpp"

namespace {

using pev_test::wireBatch;
using pev_test::wireMessage;
using session_test::OwnedSession;
using session_test::Recorder;

// Sessions that look initialised, with made-up descriptors: enough for the management functions.
class GroupSlots : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SGeneralClient_InitChannelGroup(group.get()), 1);
        // One session more than the group can hold, so sessions[256] is left over for the overflow
        // case. The vector must not be resized again later, because the group keeps pointers to
        // its elements.
        sessions.resize(SGENERAL_CLIENT_MAX_CHANNEL_GROUP_SIZE + 1);
        for (size_t i = 0; i < sessions.size(); ++i) {
            SSessionInfo &s = sessions[i];
            memset(&s, 0, sizeof(s));
            s.socketFd = 1000 + static_cast<int32_t>(i);
            s.channelInfo.socketFd = s.socketFd;
            // A null buffer start, a cleared mark or a negative descriptor each gets a session
            // refused, so all three are filled in here.
            s.dataStartPoint = dummy;
            s.magicNumber = PEV_VALIDITY_MARK;
            // Receive times rise with the index, session i having 100 + i, so the newest time in
            // the group tells which members were scanned.
            s.lastRecvTime.tv_sec = 100 + static_cast<int64_t>(i);
        }
    }
    std::unique_ptr<SChannelGroup> group = std::make_unique<SChannelGroup>();
    std::vector<SSessionInfo> sessions;
    char dummy[8] = {};
};

TEST_F(GroupSlots, AddingTwiceKeepsOneSlot) {
    EXPECT_EQ(SGeneralClient_AddToChannelGroup(group.get(), &sessions[0]), 1);
    // Repeating an add of the same session succeeds without taking a second slot. Only a different
    // session with the same descriptor is turned down.
    EXPECT_EQ(SGeneralClient_AddToChannelGroup(group.get(), &sessions[0]), 1);
    EXPECT_EQ(group->channelCount, 1);
    // This mark is one past the highest slot in use, not a descriptor: slot 0 occupied gives 1.
    EXPECT_EQ(group->__maxFdCnt, 1);
    EXPECT_EQ(sessions[0].isInChannelGroup, 1);
    EXPECT_EQ(group->pollFds[0].fd, sessions[0].socketFd);
    EXPECT_EQ(group->pollFds[0].events, POLLIN);

    // Another session on the same socket is a conflict.
    sessions[1].socketFd = sessions[0].socketFd;
    net_test::LogCapture log;
    EXPECT_EQ(SGeneralClient_AddToChannelGroup(group.get(), &sessions[1]), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(log.text().find("Conflict channel info, socket fd is existed!"), std::string::npos);
}

TEST_F(GroupSlots, RefusesUnfitSessions) {
    // Each copy starts from an acceptable session and spoils one field, so a refusal can only come
    // from that field.
    SSessionInfo closed = sessions[0];
    closed.socketFd = -1;
    SSessionInfo unmarked = sessions[0];
    unmarked.magicNumber = 0;
    SSessionInfo noBuffer = sessions[0];
    noBuffer.dataStartPoint = nullptr;
    for (SSessionInfo *p : {&closed, &unmarked, &noBuffer, static_cast<SSessionInfo *>(nullptr)}) {
        EXPECT_EQ(SGeneralClient_AddToChannelGroup(group.get(), p), 0);
        EXPECT_EQ(__SGeneralClient_threadLastError, EINVAL);
    }
    EXPECT_EQ(SGeneralClient_AddToChannelGroup(nullptr, &sessions[0]), 0);
    EXPECT_EQ(group->channelCount, 0);
}

TEST_F(GroupSlots, TheTwoHundredFiftySeventhMemberIsRefused) {
    for (int i = 0; i < SGENERAL_CLIENT_MAX_CHANNEL_GROUP_SIZE; ++i) {
        ASSERT_EQ(SGeneralClient_AddToChannelGroup(group.get(), &sessions[i]), 1) << i;
    }
    net_test::LogCapture log;
    // Index 256 is the 257th session. Slots 0 to 255 are taken, so the add fails with ERANGE
    // instead of the EINVAL used for unfit sessions.
    EXPECT_EQ(SGeneralClient_AddToChannelGroup(group.get(), &sessions[256]), 0);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(__SGeneralClient_threadLastError, ERANGE);
    EXPECT_NE(log.text().find("Too many channels! channelCount[256 / 256]"), std::string::npos);

    // A freed slot is reused.
    ASSERT_EQ(SGeneralClient_DeleteFromChannelGroup(group.get(), &sessions[10]), 1);
    // The hole at slot 10 is filled even though the highest slots are still taken, and the count
    // returns to 256 (256 - 1 + 1).
    EXPECT_EQ(SGeneralClient_AddToChannelGroup(group.get(), &sessions[256]), 1);
    EXPECT_EQ(group->channelList[10], &sessions[256]);
    EXPECT_EQ(group->channelCount, 256);
}

TEST_F(GroupSlots, RemovalRecountsAndLowersTheHighMarks) {
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(SGeneralClient_AddToChannelGroup(group.get(), &sessions[i]), 1);
    }
    // The highest descriptor comes from the last session added, 1000 + 3.
    EXPECT_EQ(group->__maxFd, 1003);
    EXPECT_EQ(group->__maxFdCnt, 4);

    ASSERT_EQ(SGeneralClient_DeleteFromChannelGroup(group.get(), &sessions[3]), 1);
    EXPECT_EQ(group->__maxFd, 1002);
    EXPECT_EQ(group->__maxFdCnt, 3);
    EXPECT_EQ(group->channelCount, 3);
    // poll ignores entries with a negative descriptor, so -1 keeps a freed slot from being
    // reported.
    EXPECT_EQ(group->pollFds[3].fd, -1);
    EXPECT_EQ(sessions[3].isInChannelGroup, 0);

    ASSERT_EQ(SGeneralClient_DeleteFromChannelGroup(group.get(), &sessions[0]), 1);
    EXPECT_EQ(group->__maxFd, 1002);
    // Freeing slot 0 leaves a hole below slots 1 and 2, so the mark stays at 3 although only two
    // members remain. Scans bounded by it must therefore expect empty slots.
    EXPECT_EQ(group->__maxFdCnt, 3);
    // Members don't move down when an earlier one leaves: index 0 is now empty and session 1 is
    // still at index 1.
    EXPECT_EQ(SGeneralClient_GetFromChannelGroup(group.get(), 0), nullptr);
    EXPECT_EQ(SGeneralClient_GetFromChannelGroup(group.get(), 1), &sessions[1]);
    EXPECT_EQ(SGeneralClient_GetFromChannelGroup(group.get(), 300), nullptr);
    EXPECT_EQ(SGeneralClient_GetFromChannelGroupBySocket(group.get(), 1002), &sessions[2]);
    EXPECT_EQ(SGeneralClient_GetFromChannelGroupBySocket(group.get(), 1000), nullptr);
    // The newest time among the remaining sessions 1 and 2 is 102. Session 3, with 103, no longer
    // counts.
    EXPECT_EQ(SGeneralClient_GetChannelGroupLastRecvTime(group.get()), 102);

    // Session 9 was never added, which is reported as ENOENT and leaves the other members alone.
    EXPECT_EQ(SGeneralClient_DeleteFromChannelGroup(group.get(), &sessions[9]), 0);
    EXPECT_EQ(errno, ENOENT);

    ASSERT_EQ(SGeneralClient_DeleteFromChannelGroup(group.get(), &sessions[1]), 1);
    ASSERT_EQ(SGeneralClient_DeleteFromChannelGroup(group.get(), &sessions[2]), 1);
    EXPECT_EQ(group->channelCount, 0);
    EXPECT_EQ(group->__maxFdCnt, 0);
    EXPECT_EQ(SGeneralClient_GetFromChannelGroup(group.get(), -1), nullptr);
    EXPECT_EQ(SGeneralClient_GetChannelGroupLastRecvTime(group.get()), 0);
}

// A deleted member's slot lets go of it: a second delete finds nothing, and a session freed right
// after its delete is never read again (the address sanitizer watches every later scan).
TEST_F(GroupSlots, DeleteLetsGoOfTheSession) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(SGeneralClient_AddToChannelGroup(group.get(), &sessions[i]), 1);
    }
    ASSERT_EQ(SGeneralClient_DeleteFromChannelGroup(group.get(), &sessions[1]), 1);
    EXPECT_EQ(group->channelList[1], nullptr);
    EXPECT_EQ(SGeneralClient_DeleteFromChannelGroup(group.get(), &sessions[1]), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(__SGeneralClient_threadLastError, ENOENT);
    EXPECT_EQ(group->channelCount, 2);

    // A heap copy of session 3 can be freed on its own, which the elements of the vector cannot.
    auto pHeap = std::make_unique<SSessionInfo>(sessions[3]);
    ASSERT_EQ(SGeneralClient_AddToChannelGroup(group.get(), pHeap.get()), 1);
    EXPECT_EQ(group->channelList[1], pHeap.get());
    ASSERT_EQ(SGeneralClient_DeleteFromChannelGroup(group.get(), pHeap.get()), 1);
    // Freed only after its delete. From here on, a pointer left in slot 1 would lead the following
    // add, scans and destroy into released memory.
    pHeap.reset();
    EXPECT_EQ(SGeneralClient_AddToChannelGroup(group.get(), &sessions[4]), 1);
    EXPECT_EQ(group->channelList[1], &sessions[4]);
    // Sessions 0, 2 and 4 are members now, with times 100, 102 and 104.
    EXPECT_EQ(SGeneralClient_GetChannelGroupLastRecvTime(group.get()), 104);
    EXPECT_EQ(SGeneralClient_ForeachInChannelGroup(group.get(), [](SSessionInfo *, void *) { return 0; }, nullptr),
            0);
    // The callback does nothing because these descriptors are invented and there is no connection
    // to close.
    EXPECT_EQ(SGeneralClient_DestoryChannelGroup(group.get(), [](SSessionInfo *) {}), 1);
}

TEST_F(GroupSlots, NegativeIndexMeansTheFirstSlotAndForeachStopsAtAFailure) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(SGeneralClient_AddToChannelGroup(group.get(), &sessions[i]), 1);
    }
    EXPECT_EQ(SGeneralClient_GetFromChannelGroup(group.get(), -1), &sessions[0]);
    std::vector<int32_t> seen;
    auto visit = [](SSessionInfo *p, void *pParams) -> int32_t {
        auto *out = static_cast<std::vector<int32_t> *>(pParams);
        out->push_back(p->socketFd);
        // The nonzero result at the second member ends the loop and becomes its return value, so
        // 1002 is never visited.
        return p->socketFd == 1001 ? -9 : 0;
    };
    EXPECT_EQ(SGeneralClient_ForeachInChannelGroup(group.get(), visit, &seen), -9);
    EXPECT_EQ(seen, (std::vector<int32_t>{1000, 1001}));
    EXPECT_EQ(SGeneralClient_GetFromChannelGroup(nullptr, 0), nullptr);
    EXPECT_EQ(SGeneralClient_GetChannelGroupLastSendTime(nullptr), 0);
}

// ---- Group receive over real connections ---------------------------------------------------

class GroupReceive : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SGeneralClient_InitChannelGroup(group.get()), 1); }
    void TearDown() override {
        // The group is torn down while the session objects still exist, since its slots point at
        // them.
        SGeneralClient_DestoryChannelGroup(group.get(), nullptr);
        for (auto &s : sessions) {
            SGeneralClient_Destory(s.get());    // also those that left the group
        }
    }

    // Connects `count` sessions, each to a peer of its own, and adds them to the group.
    void connectMembers(int count) {
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<pev_test::FramedPeer>(pev_test::FramedPeer::tcp()));
            sessions.push_back(std::make_unique<SSessionInfo>());
            memset(sessions.back().get(), 0, sizeof(SSessionInfo));
            // Peers, sessions and connections are appended in step, so index i means the same
            // member in all three vectors, and also its slot in a freshly initialised group.
            conns.push_back(session_test::connectSession(sessions.back().get(), *peers.back()));
            ASSERT_EQ(SGeneralClient_AddToChannelGroup(group.get(), sessions.back().get()), 1);
        }
    }

    std::unique_ptr<SChannelGroup> group = std::make_unique<SChannelGroup>();
    std::vector<std::unique_ptr<pev_test::FramedPeer>> peers;
    std::vector<std::unique_ptr<SSessionInfo>> sessions;
    std::vector<pev_test::PeerConnection> conns;
    Recorder rec;
    SSessionInfo *pFailed = nullptr;
};

TEST_F(GroupReceive, SecondOfThreeReadyMembersClosedIsNamed) {
    connectMembers(3);
    ASSERT_TRUE(conns[0].send(wireMessage(1, "first")));
    // The failing member sits between two with data, which shows that ready members are served in
    // slot order and that the pass stops at the failure.
    conns[1].close();
    ASSERT_TRUE(conns[2].send(wireMessage(3, "third")));
    net_test::LogCapture log;
    EXPECT_EQ(SGeneralClient_WaitOnTcpChannelGroup(group.get(), 500, 1, Recorder::onMsg, &rec, &pFailed), -32);
    EXPECT_EQ(pFailed, sessions[1].get());
    EXPECT_EQ(__SGeneralClient_threadLastError, 32);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].msgId, 1);
    // The third member's message is still unread, so it is not lost and can be served by a later
    // wait.
    EXPECT_EQ(sessions[2]->totalInMsgCount, 0u);
    EXPECT_NE(log.text().find("connection is broken!"), std::string::npos);

    // Once the caller removes the closed member, the third one is served.
    ASSERT_EQ(SGeneralClient_DeleteFromChannelGroup(group.get(), sessions[1].get()), 1);
    EXPECT_EQ(SGeneralClient_WaitOnTcpChannelGroup(group.get(), 500, 1, Recorder::onMsg, &rec, &pFailed), 1);
    EXPECT_EQ(rec.messages.back().msgId, 3);
}

// A member whose peer closed right after sending: the whole messages still buffered behind a
// batch that stopped the last wait are handed out before the close is reported.
TEST_F(GroupReceive, BufferedMessagesGoOutBeforeTheClose) {
    struct StopCase {
        const char *name;
        std::string batch;
        int failAt;             // the callback that refuses, -1 none
        int32_t firstResult;
    };
    // The head announces length 100 but only the five bytes of "short" follow, so this entry
    // reaches beyond the end of its batch.
    const std::string bad = pev_test::wireHead({0, 2, 0, 0}, 100) + "short";
    const StopCase kCases[] = {
        {"callback refuses an entry", wireBatch({0, 9, 0, 0}, {wireMessage(1, "a"), wireMessage(2, "bb")}), 0, -5},
        {"entry runs past the batch", wireBatch({0, 9, 0, 0}, {wireMessage(1, "a"), bad}), -1, -EBADMSG},
    };
    for (const StopCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // Every case needs a fresh group and connection within one test. The teardown has to come
        // before the vectors are cleared, because it goes through the sessions they own.
        TearDown();
        SetUp();
        conns.clear();
        sessions.clear();
        peers.clear();
        rec = Recorder();
        // Set after the recorder is replaced, which would otherwise wipe it.
        rec.failAt = c.failAt;
        connectMembers(1);
        ASSERT_TRUE(conns[0].send(c.batch + wireMessage(7, "good")));
        conns[0].close();
        EXPECT_EQ(SGeneralClient_WaitOnTcpChannelGroupCompressible(group.get(), 2000, 1, Recorder::onMsg, &rec,
                &pFailed), c.firstResult);
        EXPECT_EQ(pFailed, sessions[0].get());
        // The recorder must accept again, or it could refuse the message that is expected next.
        rec.failAt = -1;
        pFailed = nullptr;
        // The result is the close, yet message 7 has reached the recorder by then: delivery comes
        // first, and the failure is returned by the same call.
        EXPECT_EQ(SGeneralClient_WaitOnTcpChannelGroupCompressible(group.get(), 2000, 0, Recorder::onMsg, &rec,
                &pFailed), -32);
        EXPECT_EQ(pFailed, sessions[0].get());
        ASSERT_FALSE(rec.messages.empty());
        EXPECT_EQ(rec.messages.back().msgId, 7);
        EXPECT_EQ(rec.messages.back().body, "good");
    }
}

TEST_F(GroupReceive, PartialHeadContributesZeroAndIsKept) {
    connectMembers(1);
    const std::string msg = wireMessage(4, "later");
    ASSERT_TRUE(conns[0].send(msg.substr(0, 3)));
    EXPECT_EQ(SGeneralClient_WaitOnTcpChannelGroup(group.get(), 500, 1, Recorder::onMsg, &rec, &pFailed), 0);
    EXPECT_TRUE(rec.messages.empty());
    // The three bytes stay in the session's buffer, and the rest of the message is joined to them
    // on the next wait.
    EXPECT_EQ(sessions[0]->unreadDataSize, 3);
    ASSERT_TRUE(conns[0].send(msg.substr(3)));
    // The result is not the number of messages handed out: it is 0 here although the completed
    // message arrives.
    EXPECT_EQ(SGeneralClient_WaitOnTcpChannelGroup(group.get(), 500, 1, Recorder::onMsg, &rec, &pFailed), 0);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].body, "later");
}

TEST_F(GroupReceive, CompressedBatchesAndEmptyGroupTimeOut) {
    connectMembers(2);
    const std::vector<std::string> three = {wireMessage(1, "a"), wireMessage(2, "bb"), wireMessage(3, "ccc")};
    ASSERT_TRUE(conns[1].send(wireBatch({0, 9, 0, 0}, three)));
    EXPECT_EQ(SGeneralClient_WaitOnTcpChannelGroupCompressible(group.get(), 500, 1, Recorder::onMsg, &rec, &pFailed),
            2);
    EXPECT_EQ(rec.messages.size(), 3u);
    // A batch counts as one incoming message, even though the callback ran for each of its three
    // entries.
    EXPECT_EQ(sessions[1]->totalInMsgCount, 1u);

    // Preset to a real member, so the null check below proves that a timeout clears it.
    pFailed = sessions[0].get();
    EXPECT_EQ(SGeneralClient_WaitOnTcpChannelGroup(group.get(), 50, 0, Recorder::onMsg, &rec, &pFailed), -110);
    EXPECT_EQ(pFailed, nullptr);

    SChannelGroup empty;
    ASSERT_EQ(SGeneralClient_InitChannelGroup(&empty), 1);
    EXPECT_EQ(SGeneralClient_WaitOnUdpChannelGroup(&empty, 20, 1, Recorder::onMsg, &rec, nullptr), -110);
    EXPECT_EQ(errno, ETIMEDOUT);
}

// A member closed under the group (destroyed without its delete) is named at once rather than
// skipped: poll reports its stale entry in every pass, and a skipped one made each timed wait spin.
TEST_F(GroupReceive, ClosedMemberIsNamedAtOnce) {
    connectMembers(2);
    // Closes the session but leaves its pointer and poll entry in the group.
    SGeneralClient_Destory(sessions[0].get());
    net_test::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SGeneralClient_WaitOnTcpChannelGroup(group.get(), 300, 0, Recorder::onMsg, &rec, &pFailed), -1);
    // The limit lies well under the 300 ms timeout, so a wait that ran its full time would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(pFailed, sessions[0].get());
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(__SGeneralClient_threadLastError, EBADF);
    EXPECT_NE(log.text().find("Read message head failure!"), std::string::npos);

    // Once deleted, the wait is a wait again.
    ASSERT_EQ(SGeneralClient_DeleteFromChannelGroup(group.get(), sessions[0].get()), 1);
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(SGeneralClient_WaitOnTcpChannelGroup(group.get(), 300, 0, Recorder::onMsg, &rec, &pFailed), -110);
    EXPECT_GE(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(250));
    EXPECT_EQ(pFailed, nullptr);
}

TEST_F(GroupReceive, DestroyClosesTheMembers) {
    connectMembers(2);
    // Saved now, because destroying the session overwrites its descriptor with -1.
    const int fd = sessions[0]->socketFd;
    std::vector<SSessionInfo *> destroyed;
    // The callback receives only the session, and a lambda with captures cannot become a plain
    // function pointer. A static can be used without capture; it points at a local vector and is
    // valid only during this test.
    static std::vector<SSessionInfo *> *pDestroyed;
    pDestroyed = &destroyed;
    ASSERT_EQ(SGeneralClient_DestoryChannelGroup(group.get(), [](SSessionInfo *p) {
        pDestroyed->push_back(p);
        SGeneralClient_Destory(p);
    }), 1);
    EXPECT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(sessions[0]->socketFd, -1);
    EXPECT_EQ(sessions[0]->isInChannelGroup, 0);
    // Asking for the flags of a closed descriptor fails, which shows that the socket itself was
    // closed and not just forgotten.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(group->channelCount, 0);
}

}  // namespace
