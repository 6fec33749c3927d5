/*
 * Follows a client session from its buffers to its connection: sizing a data buffer, initialising
 * and destroying the session record, and walking an address list until one address connects. The
 * buffer and initialisation tests need no network and work on zeroed or deliberately spoiled
 * records. The walk tests connect to loopback peers and compare the return code with what the
 * cursor and the session recorded. A cursor carries a walk from one call to the next, so the order
 * of calls within a test matters, and a reset starts a new walk. Counts of open descriptors and of
 * the thread's network contexts show whether a socket or a context was left behind.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/data_buffer/data_buffer.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_env_internal.hpp"
#include "net_test_util.hpp"
#include "session_test_util.hpp"
#include "support/framed_peer.hpp"
#include "support/process_helpers.hpp"

namespace {

using session_test::OwnedSession;
using session_test::openFdCount;

// ---- Buffers and initialisation ------------------------------------------------------------

TEST(DataBuffer, AllocationSizes) {
    struct Case {
        bool growth;
        int32_t request;
        int32_t size;
    };
    // A first allocation is a multiple of 4096 with room beyond the request, so 4096 gives 8192
    // and 526360 gives 528384. Growth adds 1024 to the request, so 4096 gives 5120. Zero and
    // negative requests still succeed and end with 4096 bytes.
    const Case cases[] = {
        {false, 8388608, 8392704}, {true, 8388608, 8389632}, {false, 4096, 8192}, {true, 4096, 5120},
        {false, 526360, 528384},   {false, 0, 4096},         {true, -5, 4096},    {false, 33554432, 33558528},
    };
    for (const auto &c : cases) {
        SDataBuffer buf = {};
        // A small allocation first makes the call under test grow an existing buffer. The 7 bytes
        // marked as data must be gone afterwards, as growing also empties the buffer.
        if (c.growth) {
            ASSERT_EQ(SDataBuf_Realloc(&buf, 100), 1);
            buf.dataSize = 7;
        }
        EXPECT_EQ(SDataBuf_Realloc(&buf, c.request), 1) << c.request;
        EXPECT_EQ(buf.bufSize, c.size) << c.request << (c.growth ? " growth" : " first");
        EXPECT_EQ(buf.dataSize, 0);
        EXPECT_EQ(buf.currentPoint, buf.buffer);
        free(buf.buffer);
    }
}

// The limit is checked before anything changes: the call returns 0 with ERANGE, and pointer and
// data size stay as they were. The old buffer therefore still belongs to the caller, who has to
// free it.
TEST(DataBuffer, RequestAboveTheLimitLeavesTheBufferAlone) {
    SDataBuffer buf = {};
    ASSERT_EQ(SDataBuf_Realloc(&buf, 100), 1);
    char *pBefore = buf.buffer;
    buf.dataSize = 9;
    EXPECT_EQ(SDataBuf_Realloc(&buf, SDATABUF_MAX_BUF_SIZE + 1), 0);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(buf.buffer, pBefore);
    EXPECT_EQ(buf.dataSize, 9);
    free(buf.buffer);
}

// Describes a channel without a connection behind it. The tests pass -1 as the descriptor, so
// destroying the session later cannot close a descriptor that belongs to something else.
SSocketChannelInfo fakeChannel(int32_t fd) {
    SSocketChannelInfo ch = {};
    ch.socketFd = fd;
    ch.remotePort = 7000;
    snprintf(ch.remoteAddr, sizeof(ch.remoteAddr), "127.0.0.1");
    return ch;
}

TEST(SessionInit, HeartbeatClamp) {
    // Zero and below select the default of 30 seconds, while a positive value is forced into 5 to
    // 3600. So 1 becomes 5, but 0 becomes 30 and not 5.
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 30}, {-7, 30}, {1, 5}, {4, 5}, {5, 5}, {3600, 3600}, {3601, 3600}, {120, 120},
    };
    for (const auto &[given, clamped] : cases) {
        SSessionInfo session = {};
        session.heartBtInt = given;
        const SSocketChannelInfo ch = fakeChannel(-1);
        ASSERT_EQ(SGeneralClient_InitBaseSessionData(&session, &ch, 4096), 1);
        EXPECT_EQ(session.heartBtInt, clamped) << given;
        SGeneralClient_Destory(&session);
    }
}

TEST(SessionInit, SetsTheMarkResetsCountersAndKeepsTheLargerBuffer) {
    OwnedSession session;
    // Fills fields with values that differ from zero, so that the checks after the call can tell a
    // field that was reset from one that was kept.
    session->totalInMsgCount = 9;
    session->protocolHints = 3;
    memset(session->apiData, 1, sizeof(session->apiData));
    memset(session->extData, 2, sizeof(session->extData));
    const SSocketChannelInfo ch = fakeChannel(-1);
    // With these last two arguments apiData survives and extData is cleared, while the plain call
    // further down clears apiData too. protocolHints is kept, so a caller may set it before
    // initialising.
    ASSERT_EQ(SGeneralClient_InitBaseSessionData2(session.get(), &ch, 100000, 0, 1), 1);
    EXPECT_EQ(session->magicNumber, PEV_VALIDITY_MARK);
    EXPECT_EQ(session->totalInMsgCount, 0u);
    EXPECT_EQ(session->protocolHints, 3);
    EXPECT_EQ(session->apiData[127], 1);
    EXPECT_EQ(session->extData[0], 0);
    EXPECT_GT(session->lastRecvTime.tv_sec, 0);
    const int32_t bigSize = session->recvBuf.bufSize;
    EXPECT_GE(bigSize, 100000);

    // Dirty the buffer, then initialise again with a smaller size: kept and cleared.
    memset(session->recvBuf.buffer, 0x77, static_cast<size_t>(bigSize));
    session->unreadDataSize = 5;
    ASSERT_EQ(SGeneralClient_InitBaseSessionData(session.get(), &ch, 4096), 1);
    EXPECT_EQ(session->recvBuf.bufSize, bigSize);
    // Looking at the last byte proves that the whole kept buffer was cleared, not just the 4096
    // bytes asked for the second time.
    EXPECT_EQ(session->recvBuf.buffer[bigSize - 1], 0);
    EXPECT_EQ(session->unreadDataSize, 0);
    EXPECT_EQ(session->dataStartPoint, session->recvBuf.buffer);
    EXPECT_EQ(session->apiData[0], 0);

    // Above the limit: refused unless the buffer already is that large.
    EXPECT_EQ(SGeneralClient_InitBaseSessionData(session.get(), &ch, SDATABUF_MAX_BUF_SIZE + 1), 0);
    EXPECT_EQ(errno, ERANGE);
}

// Without the validity mark a buffer pointer that is not null cannot be one that an earlier
// initialisation left, so the call must refuse the record and leave the pointer alone. Reusing or
// freeing it would touch memory the session never allocated, here an array on the stack.
TEST(SessionInit, RefusesARecordThatWasNeverZeroed) {
    SSessionInfo session;
    memset(&session, 0, sizeof(session));
    char garbage[16];
    session.recvBuf.buffer = garbage;
    session.recvBuf.bufSize = 16;
    const SSocketChannelInfo ch = fakeChannel(-1);
    EXPECT_EQ(SGeneralClient_InitBaseSessionData(&session, &ch, 4096), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(__SGeneralClient_threadLastError, EINVAL);
    EXPECT_EQ(session.recvBuf.buffer, garbage);
    EXPECT_EQ(SGeneralClient_InitSessionCodecBuffer(&session, 4096), 1);   // the codec check looks at codecBuf only
    // Only the codec buffer is freed, and by hand, because recvBuf still points at the stack
    // array, which must never reach free().
    free(session.codecBuf.buffer);
}

TEST(SessionInit, DestroyWithoutFreeingKeepsBuffersAndMark) {
    OwnedSession session;
    const SSocketChannelInfo ch = fakeChannel(-1);
    ASSERT_EQ(SGeneralClient_InitBaseSessionData(session.get(), &ch, 4096), 1);
    ASSERT_EQ(SGeneralClient_InitSessionCodecBuffer(session.get(), 1000), 1);
    char *pRecv = session->recvBuf.buffer;
    // A last argument of 0 resets the socket but keeps the buffers and the mark, so that the
    // record can serve another connection without allocating again.
    SGeneralClient_Destory2(session.get(), 0);
    EXPECT_EQ(session->recvBuf.buffer, pRecv);
    EXPECT_EQ(session->dataStartPoint, pRecv);
    EXPECT_EQ(session->magicNumber, PEV_VALIDITY_MARK);
    EXPECT_EQ(session->socketFd, -1);
    // The mark is still set, so the buffer left in the record is accepted and used again. Without
    // the mark the same call would fail with EINVAL, as in the test before.
    ASSERT_EQ(SGeneralClient_InitBaseSessionData(session.get(), &ch, 4096), 1);
    EXPECT_EQ(session->recvBuf.buffer, pRecv);

    SGeneralClient_Destory(session.get());
    EXPECT_EQ(session->recvBuf.buffer, nullptr);
    EXPECT_EQ(session->codecBuf.bufSize, 0);
    EXPECT_EQ(session->dataStartPoint, nullptr);
}

// A zeroed record holds descriptor 0, which is standard input and not a socket of the session.
// Destroying it must set the field to -1 without closing 0; fcntl would return -1 if it had been
// closed.
TEST(SessionInit, ZeroedRecordDoesNotCloseStandardInput) {
    SSessionInfo session = {};
    SGeneralClient_Destory(&session);
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    EXPECT_EQ(session.channelInfo.socketFd, -1);
}

// ---- Connect over an address list ----------------------------------------------------------

SAddrInfo addrOf(const std::string &uri, uint8_t hostNum = 0) {
    SAddrInfo addr = {};
    snprintf(addr.uri, sizeof(addr.uri), "%s", uri.c_str());
    addr.hostNum = hostNum;
    return addr;
}

// An address on which a connect fails at once, which moves a walk on to its next entry without
// waiting for a timeout.
std::string refusedUri() {
    return "tcp://127.0.0.1:" + std::to_string(pev_test::refusedTcpPort());
}

// Gives each test a session and a cursor of its own. A successful walk takes a network context for
// this thread, and the check in TearDown fails if destroying the session does not give it back.
class AddrWalk : public testing::Test {
protected:
    void TearDown() override {
        // With the mark cleared, the session is destroyed as one that was connected but never
        // initialised, the state in which a walk leaves it.
        session.info.magicNumber = 0;
        SGeneralClient_Destory(session.get());
        EXPECT_EQ(pev::net::session::threadContextCount(), 0);
    }
    OwnedSession session;
    SAddrCursor cursor = {};
};

TEST_F(AddrWalk, TargetHostNumberByPositionAndByNumber) {
    // All three peers accept connections, so the host number alone decides which entry is chosen.
    pev_test::FramedPeer peers[3] = {pev_test::FramedPeer::tcp(), pev_test::FramedPeer::tcp(),
            pev_test::FramedPeer::tcp()};
    struct Case {
        uint8_t hostNums[3];
        uint8_t target;
        int32_t result;
        int32_t connectedIdx;
    };
    // If all host numbers are 0, the target counts positions from 1, so 3 picks index 2. With the
    // numbers {2, 3, 1} target 3 picks index 1, whose own number is 3. Target 0 asks for no
    // particular host and takes the first entry, and a target that matches nothing gives -2.
    const Case cases[] = {
        {{0, 0, 0}, 3, 0, 2}, {{2, 3, 1}, 3, 0, 1}, {{2, 3, 1}, 1, 0, 2}, {{0, 0, 0}, 0, 0, 0},
        {{1, 2, 3}, 7, -2, -1}, {{0, 0, 0}, 4, -2, -1},
    };
    for (const auto &c : cases) {
        SAddrInfo list[3];
        for (int i = 0; i < 3; ++i) {
            list[i] = addrOf(peers[i].uri(), c.hostNums[i]);
        }
        // Each round builds a new list, and a cursor still standing in the old one would be
        // refused or would go on from there.
        SGeneralClient_ResetAddrCursor(&cursor);
        net_test::LogCapture log;
        EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), list, 3, &cursor, 0, c.target, nullptr), c.result);
        const std::string text = log.text();
        if (c.result == 0) {
            EXPECT_EQ(session->lastConnectIdx, c.connectedIdx);
            EXPECT_EQ(cursor.lastConnectIdx, c.connectedIdx);
            EXPECT_EQ(cursor.lastHostNum, c.hostNums[c.connectedIdx]);
            EXPECT_NE(text.find("connect success!"), std::string::npos);
            peers[c.connectedIdx].accept();
        } else {
            EXPECT_EQ(__SGeneralClient_threadLastError, ENOENT);
            EXPECT_NE(text.find("Can not found targetHostNum"), std::string::npos) << text;
        }
    }
}

TEST_F(AddrWalk, BlockingWalkPassesRefusingAddressesAndEndsFresh) {
    pev_test::FramedPeer live = pev_test::FramedPeer::tcp();
    const SAddrInfo list[3] = {addrOf(refusedUri()), addrOf(refusedUri()), addrOf(live.uri())};
    // Counted after the peer is listening, so the peer's own descriptor is part of the base and a
    // later difference comes from the walk.
    const int fdsBefore = openFdCount();

    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), list, 3, &cursor, 0, 0, nullptr), 0);
    EXPECT_EQ(cursor.lastConnectIdx, 2);
    EXPECT_EQ(cursor.isEnd, 1);
    EXPECT_EQ(cursor.lastConnectResult, 0);
    EXPECT_EQ(cursor.pLastAddrInfo, &list[2]);
    EXPECT_EQ(cursor.socketFd, session->channelInfo.socketFd);
    EXPECT_EQ(session->lastConnectIdx, 2);
    EXPECT_EQ(pev::net::session::threadContextCount(), 1);
    // Just one more descriptor after three attempts: the sockets of the two refused connects were
    // closed on the way.
    EXPECT_EQ(openFdCount(), fdsBefore + 1);

    // The cursor stands on the last entry: nothing left, and the cursor is fresh again.
    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), list, 3, &cursor, 0, 0, nullptr), -34);
    EXPECT_EQ(cursor.isEnd, 1);
    EXPECT_EQ(cursor.pLastAddrInfo, nullptr);

    // A fresh walk replaces the socket the last one left (never initialised) instead of leaking it.
    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), list, 3, &cursor, 0, 0, nullptr), 0);
    EXPECT_EQ(openFdCount(), fdsBefore + 1);
    EXPECT_EQ(pev::net::session::threadContextCount(), 1);
    SGeneralClient_Destory(session.get());
    EXPECT_EQ(openFdCount(), fdsBefore);
}

TEST_F(AddrWalk, NothingConnects) {
    // An address whose scheme is unknown counts as one more failure, so the walk ends with -2 as
    // if both had refused. It does not end with the -22 that bad arguments give.
    const SAddrInfo list[2] = {addrOf(refusedUri()), addrOf("nonsense://x")};
    const int fdsBefore = openFdCount();
    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), list, 2, &cursor, 0, 0, nullptr), -2);
    EXPECT_EQ(cursor.isEnd, 1);
    EXPECT_EQ(cursor.pLastAddrInfo, nullptr);
    EXPECT_EQ(cursor.lastConnectIdx, 0);
    EXPECT_EQ(openFdCount(), fdsBefore);
}

TEST_F(AddrWalk, ArgumentsAndCursorsOfAnotherList) {
    pev_test::FramedPeer live = pev_test::FramedPeer::tcp();
    SAddrInfo list[2] = {addrOf(live.uri()), addrOf(live.uri())};
    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(nullptr, list, 2, &cursor, 0, 0, nullptr), -22);
    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), nullptr, 2, &cursor, 0, 0, nullptr), -22);
    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), list, 0, &cursor, 0, 0, nullptr), -22);
    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), list, 2, nullptr, 0, 0, nullptr), -22);

    ASSERT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), list, 2, &cursor, 0, 0, nullptr), 0);
    // The entries are equal but lie in another array. The cursor belongs to the list it was used
    // with, by address and by length, so both the copy and the shortened list are refused.
    SAddrInfo other[2] = {list[0], list[1]};
    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), other, 2, &cursor, 0, 0, nullptr), -22);
    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), list, 1, &cursor, 0, 0, nullptr), -22);

    // A session that is open and initialised refuses a fresh walk and stays as it is.
    ASSERT_EQ(SGeneralClient_InitBaseSessionData(session.get(), &session->channelInfo, 4096), 1);
    const int32_t fd = session->socketFd;
    // A fresh cursor makes sure that the refusal comes from the state of the session and not from
    // the cursor.
    SGeneralClient_ResetAddrCursor(&cursor);
    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), list, 2, &cursor, 1, 0, nullptr), -22);
    EXPECT_EQ(session->socketFd, fd);
    EXPECT_EQ(session->channelInfo.socketFd, fd);
}

TEST_F(AddrWalk, MixedProtocolsConflict) {
    pev_test::TempDir home;
    ASSERT_EQ(mkdir((home.path() + "/data").c_str(), 0700), 0);
    setenv("APP_HOME", home.path().c_str(), 1);
    pev_test::FramedPeer local = pev_test::FramedPeer::unixDomain(home.path());
    // The refusing TCP address comes first so that the walk has to go on to the local one, where
    // the change of protocol is noticed. The call then fails as a whole and leaves no socket open.
    const SAddrInfo list[2] = {addrOf(refusedUri()), addrOf(local.uri())};
    const int fdsBefore = openFdCount();
    net_test::LogCapture log;
    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), list, 2, &cursor, 0, 0, nullptr), -22);
    EXPECT_NE(log.text().find("Protocol type conflicted!"), std::string::npos);
    EXPECT_EQ(session->channelInfo.socketFd, -1);
    EXPECT_EQ(openFdCount(), fdsBefore);
}

// Polls a non-blocking walk until it stops pending.
int32_t walkUntilSettled(SSessionInfo *pSession, const SAddrInfo *pList, int32_t cnt, SAddrCursor *pCursor) {
    // Starts as pending (11) so that the loop is entered. It gives up after 100 rounds of 50 ms,
    // about 5 seconds, and then returns 11, which fails the caller's check instead of hanging the
    // test.
    int32_t rc = 11;
    for (int i = 0; i < 100 && rc == 11; ++i) {
        rc = SGeneralClient_TryConnectToAddrList(pSession, pList, cnt, pCursor, 1, 0, nullptr);
        if (rc == 11) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return rc;
}

TEST_F(AddrWalk, ResumedNonBlockingWalkGoesOnAfterAFailedContinuation) {
    pev_test::FramedPeer live = pev_test::FramedPeer::tcp();
    // The queue of this listener is full, so a connect to it is neither accepted nor refused and
    // stays pending. It is held by pointer because the test has to close it halfway.
    auto slow = std::make_unique<net_test::FullListener>();
    ASSERT_TRUE(slow->saturate());
    const SAddrInfo list[2] = {addrOf("tcp://127.0.0.1:" + std::to_string(slow->port())), addrOf(live.uri())};

    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), list, 2, &cursor, 1, 0, nullptr), 11);
    EXPECT_EQ(cursor.lastConnectResult, 11);
    EXPECT_EQ(cursor.lastConnectIdx, 0);
    EXPECT_GE(cursor.socketFd, 0);
    EXPECT_EQ(cursor.socketFd, session->channelInfo.socketFd);
    EXPECT_EQ(__SGeneralClient_threadLastError, 11);

    // Still pending on the next look; then the slow server goes away and the pending connect
    // fails, after which the same call connects the next address.
    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), list, 2, &cursor, 1, 0, nullptr), 11);
    slow.reset();
    // Polls because the failure need not show at once: the kernel may learn that the listener is
    // gone only when it sends its connection request again.
    EXPECT_EQ(walkUntilSettled(session.get(), list, 2, &cursor), 0);
    EXPECT_EQ(cursor.lastConnectIdx, 1);
    EXPECT_EQ(session->lastConnectIdx, 1);
    EXPECT_EQ(pev::net::session::threadContextCount(), 1);
}

TEST_F(AddrWalk, AbandonedPendingConnectIsClosedByTheNextFreshWalk) {
    pev_test::FramedPeer live = pev_test::FramedPeer::tcp();
    net_test::FullListener slow;
    ASSERT_TRUE(slow.saturate());
    const SAddrInfo pendingList[1] = {addrOf("tcp://127.0.0.1:" + std::to_string(slow.port()))};
    const SAddrInfo liveList[1] = {addrOf(live.uri())};
    const int fdsBefore = openFdCount();

    ASSERT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), pendingList, 1, &cursor, 1, 0, nullptr), 11);
    EXPECT_EQ(openFdCount(), fdsBefore + 1);
    SGeneralClient_ResetAddrCursor(&cursor);
    // The reset cursor no longer knows the pending socket, so the next walk has to find and close
    // it through the session.
    EXPECT_EQ(cursor.socketFd, -1);
    EXPECT_EQ(SGeneralClient_TryConnectToAddrList(session.get(), liveList, 1, &cursor, 1, 0, nullptr), 0);
    EXPECT_EQ(openFdCount(), fdsBefore + 1);
    EXPECT_EQ(pev::net::session::threadContextCount(), 1);
    SGeneralClient_Destory(session.get());
    EXPECT_EQ(openFdCount(), fdsBefore);
}

TEST(NetworkContext, CountNeverGoesBelowZero) {
    // Relies on earlier tests on this thread having released their contexts. Releasing at zero
    // must change nothing; a count of -1 would make the following initialisation end at 0 instead
    // of 1.
    EXPECT_EQ(pev::net::session::threadContextCount(), 0);
    SGeneralClient_ReleaseContext();
    EXPECT_EQ(pev::net::session::threadContextCount(), 0);
    EXPECT_EQ(SGeneralClient_InitializeContext(), 1);
    EXPECT_EQ(pev::net::session::threadContextCount(), 1);
    SGeneralClient_ReleaseContext();
    EXPECT_EQ(pev::net::session::threadContextCount(), 0);
}

}  // namespace
