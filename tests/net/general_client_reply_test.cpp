/*
 * Checks the calls that wait for one complete reply, plain or compressed, with an expected message
 * type of 5. A peer sends prepared bytes, the call fills a head and an output buffer, and the test
 * compares the result, the session's counter and the body. The sign of a failure tells its kind:
 * 32 for a closed peer and 110 for silence are positive, while a reply that is refused gives -74
 * or -8. The tests after the table look at what stays on the socket after a refusal and at replies
 * that arrive in pieces.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include "net/general_client_env/general_client_reply.h"
#include "net/socket_message/socket_message_helper.h"
#include "session_test_util.hpp"
#include "support/framed_peer.hpp"

namespace {

using pev_test::HeadFields;
using pev_test::wireCompressed;
using pev_test::wireHead;
using pev_test::wireMessage;
using session_test::OwnedSession;

const std::string kBody = "reply body";
const std::string kLong = std::string(200, 'z');

struct ReplyCase {
    const char *name;
    std::string wire;
    bool closeAfter;
    bool compressible;
    // In the plain form 0 is a real limit that lets an empty body through, while -1 lifts the
    // limit; a negative size in the head is refused even then.
    int32_t maxSize;        // maxMsgSize, or outBufSize for the compressible form
    int32_t result;
    std::string body;       // expected body on success
};

void PrintTo(const ReplyCase &c, std::ostream *os) {
    *os << c.name;
}

// kLong has 200 bytes, so a limit of 199 misses by one. A compressed reply is held against the
// output size after decompression: 256 is enough and 100 gives -8, whereas a plain body too large
// for the same output gives -74.
const ReplyCase kCases[] = {
    {"whole reply", wireMessage(5, kBody), false, false, 64, 0, kBody},
    {"empty body", wireMessage(5, ""), false, false, 0, 0, ""},
    {"no size limit", wireMessage(5, kLong), false, false, -1, 0, kLong},
    {"zero limit refuses a body", wireMessage(5, kBody), false, false, 0, -74, ""},
    {"body above the limit", wireMessage(5, kLong), false, false, 199, -74, ""},
    {"unexpected type", wireMessage(6, kBody), false, false, 64, -74, ""},
    {"negative size", wireHead({0, 5, 0, 0}, -3), false, false, -1, -74, ""},
    {"peer closed", "", true, false, 64, 32, ""},
    {"peer closed inside the body", wireHead({0, 5, 0, 0}, 10) + "abc", true, false, 64, 32, ""},
    {"silence", "", false, false, 64, 110, ""},
    {"compressed reply", wireCompressed({0, 5, 0, 0}, kLong), false, true, 256, 0, kLong},
    {"compressed reply beyond the output", wireCompressed({0, 5, 0, 0}, kLong), false, true, 100, -8, ""},
    {"plain reply into the compressible form", wireMessage(5, kBody), false, true, 64, 0, kBody},
    {"plain reply beyond the output", wireMessage(5, kLong), false, true, 100, -74, ""},
    {"compressible form, negative size", wireHead({0, 5, 0, 0}, -3), false, true, 100, -74, ""},
};

class ReplyTable : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTable, OneReply) {
    const ReplyCase &c = GetParam();
    pev_test::FramedPeer peer = pev_test::FramedPeer::tcp();
    OwnedSession session;
    pev_test::PeerConnection conn = session_test::connectSession(session.get(), peer);
    ASSERT_TRUE(conn.send(c.wire));
    if (c.closeAfter) {
        conn.close();
    }

    SMsgHead head = {};
    // Larger than the 200 bytes of kLong, because the case without a limit gives the call no bound
    // for this buffer.
    char out[512] = {};
    const int32_t rc = c.compressible
            ? __SGeneralClient_WaitRecvAllMessageCompressible(session.get(), 100, &head, out, c.maxSize, 5)
            : SMsg_WaitRecvAllMessage(session.get(), 100, &head, out, c.maxSize, 5);
    EXPECT_EQ(rc, c.result);
    if (c.result == -74 || c.result == 110) {
        EXPECT_EQ(errno, std::abs(c.result));
    }
    EXPECT_EQ(session->totalInMsgCount, c.result == 0 ? 1u : 0u);
    if (c.result == 0) {
        // The size reported is that of the body as handed over: 200 for the compressed reply, not
        // its length on the wire.
        EXPECT_EQ(head.msgSize, static_cast<int32_t>(c.body.size()));
        EXPECT_EQ(std::string(out, c.body.size()), c.body);
    }
}

INSTANTIATE_TEST_SUITE_P(Session, ReplyTable, testing::ValuesIn(kCases),
        session_test::caseName<ReplyCase>);

TEST(Reply, UnexpectedTypeLeavesItsBodyUnread) {
    pev_test::FramedPeer peer = pev_test::FramedPeer::tcp();
    OwnedSession session;
    pev_test::PeerConnection conn = session_test::connectSession(session.get(), peer);
    ASSERT_TRUE(conn.send(wireMessage(6, kBody)));
    SMsgHead head = {};
    char out[64];
    EXPECT_EQ(SMsg_WaitRecvAllMessage(session.get(), 100, &head, out, sizeof(out), 5), -74);
    char rest[64];
    // The refusal took just the head from the socket, so the 10 bytes of the body are the next
    // thing to be read there.
    EXPECT_EQ(recv(session->socketFd, rest, sizeof(rest), 0), static_cast<ssize_t>(kBody.size()));
}

TEST(Reply, SplitReplyIsReadWholeAndSilenceBetweenSegmentsTimesOut) {
    pev_test::FramedPeer peer = pev_test::FramedPeer::tcp();
    const std::string msg = wireMessage(5, kLong);
    // The 208-byte reply first arrives in pieces of 7 bytes. A second copy then stops after 20
    // bytes, which is the whole head and 12 bytes of body, and the pause outlasts the second
    // call's time-out, so that call ends in 110 inside the body.
    peer.serve(pev_test::PeerScript().send(msg, 7, 2).send(msg.substr(0, 20)).delay(400).send(msg.substr(20)));
    OwnedSession session;
    SSocketChannelInfo channel = {};
    ASSERT_GE(SNet_ConnectToUri3(peer.uri().c_str(), nullptr, &channel, nullptr), 0);
    ASSERT_EQ(SGeneralClient_InitBaseSessionData(session.get(), &channel, 4096), 1);

    SMsgHead head = {};
    char out[256];
    EXPECT_EQ(SMsg_WaitRecvAllMessage(session.get(), 1000, &head, out, sizeof(out), 5), 0);
    EXPECT_EQ(std::string(out, kLong.size()), kLong);
    EXPECT_EQ(SMsg_WaitRecvAllMessage(session.get(), 100, &head, out, sizeof(out), 5), 110);
    peer.join();
}

}  // namespace
