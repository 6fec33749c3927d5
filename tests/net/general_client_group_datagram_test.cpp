// Group receives on datagram members: the rest of a datagram behind a failing callback, and a
// member shut down for reading while the group waits.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/general_client_env/general_client_group.h"
#include "session_test_util.hpp"
#include "support/framed_peer.hpp"

namespace {

using pev_test::wireHead;
using pev_test::wireMessage;
using session_test::OwnedSession;
using session_test::Recorder;

// One datagram session, bound to a local port, as the only member of a group. TearDown takes it
// out first, because session is declared after group and is therefore destroyed before it; the
// group would be left with a member that is gone.
class GroupDatagram : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SGeneralClient_InitChannelGroup(group.get()), 1);
        port = session_test::bindUdpSession(session.get());
        ASSERT_EQ(SGeneralClient_AddToChannelGroup(group.get(), session.get()), 1);
    }
    void TearDown() override { SGeneralClient_DeleteFromChannelGroup(group.get(), session.get()); }

    int32_t waitOnce(int32_t timeoutMs, int32_t cycleCount) {
        return SGeneralClient_WaitOnUdpChannelGroup(group.get(), timeoutMs, cycleCount, Recorder::onMsg, &rec,
                &pFailed);
    }

    std::unique_ptr<SChannelGroup> group = std::make_unique<SChannelGroup>();
    OwnedSession session;
    int port = 0;
    Recorder rec;
    SSessionInfo *pFailed = nullptr;
};

TEST_F(GroupDatagram, RestAfterAFailingCallbackNeverJoinsTheNextDatagram) {
    // The last field lists the messages still delivered before the rest fails with -74. The first
    // string needs its explicit length, as it contains zero bytes. In the third row the head
    // claims more than the two bytes behind it, so a rest that was kept would swallow the start of
    // the next datagram.
    const session_test::DatagramRestCase kRests[] = {
        {"stray bytes", std::string("\x77\x00\x00", 3), -74, {}},
        {"a whole message and stray bytes", wireMessage(2, "two") + "xyz", -74, {2}},
        {"a head claiming more than is left", wireHead({0, 5, 0, 0}, 30) + "ab", -74, {}},
    };
    for (const auto &c : kRests) {
        session_test::checkDatagramRest(c, rec, session.get(), port, wireMessage(1, "one"),
                wireMessage(3, "the next datagram"), [&] { return waitOnce(500, 1); });
    }
}

TEST_F(GroupDatagram, MemberShutDownDuringTheWaitIsClosed) {
    // Connected first, because shutdown() on an unconnected socket reports ENOTCONN.
    const int peerFd = session_test::connectDatagramSession(session.get());

    // The wait must end with -32 and name the member, not run out as a plain timeout.
    EXPECT_EQ(session_test::waitThroughReadShutdown(session->socketFd, 300, [&] { return waitOnce(300, 0); }), -32);
    EXPECT_EQ(pFailed, session.get());
    close(peerFd);
}

}  // namespace
