/*
 * Drives the session receive loops against a local peer and checks what reaches the callback, what
 * the wait returns and how the session's counters move. A test builds wire bytes, has them sent
 * over TCP, a Unix stream or UDP, then calls a wait function with a Recorder that keeps the
 * messages and can fail at a chosen position. Unread bytes, the codec buffer and the counters
 * carry over between calls in the session, so several tests call again to see what the first call
 * left. With cycleCount 0 the calls here end with an error, such as -110 on silence or -32 on a
 * closed peer.
 */
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_recv.h"
#include "session_test_util.hpp"
#include "support/framed_peer.hpp"
#include "support/process_helpers.hpp"

namespace {

using pev_test::HeadFields;
using pev_test::wireBatch;
using pev_test::wireCompressed;
using pev_test::wireHead;
using pev_test::wireMessage;
using session_test::OwnedSession;
using session_test::Recorder;

using WaitFn = int32_t (*)(SSessionInfo *, int32_t, int32_t, SOnMsgCallback, void *);

const std::string kAlpha = "alpha";
const std::string kGamma = "gamma gamma gamma gamma";
const std::string kRepeat = std::string(300, 'r') + "tail";
// Framed sizes are 13, 8 and 31 bytes: an 8-byte head plus bodies of 5, 0 and 23. The empty middle
// body checks that a zero-size entry is delivered and does not end a batch.
const std::vector<std::string> kThree = {wireMessage(1, kAlpha), wireMessage(2, ""), wireMessage(3, kGamma)};

// The head's size of 6 matches the body, so framing succeeds and the failure comes from
// decompression alone.
std::string corruptCompressed() {
    return wireHead({pev_test::kFlagCompressed, 7, 0, 0}, 6) + std::string("\xff\xff\xff\xff\xff\xff", 6);
}

// A batch whose decompressed bytes hold the given raw inner bytes.
std::string rawBatch(const std::string &inner) {
    // The outer message is framed soundly whatever inner holds, so inner may carry broken heads or
    // cut-off entries.
    return wireMessage(HeadFields{pev_test::kFlagCompressed | pev_test::kFlagBatch, 9, 0, 0}, pev_test::lz4Block(inner));
}

// The ids list deliveries while inCount counts outer messages: a batch of three gives three ids
// but an inCount of 1. A message whose callback fails is still in ids and still counted.
struct RecvCase {
    const char *name;
    std::string wire;           // what the peer sends before the call
    bool closeAfter;            // the peer closes after sending
    bool compressible;
    // Positions count from 0 in order of delivery; -1 matches none of them, so the callback
    // succeeds throughout.
    int failAt;                 // callback position that fails with -5
    int32_t result;             // of one call with cycleCount 0 and a short time-out
    std::vector<uint8_t> ids;   // msgId of each delivery
    uint64_t inCount;           // totalInMsgCount afterwards
};

// The calls run with cycleCount 0, so even good streams end in -110 once the peer falls silent. A
// size of 1 << 20 exceeds the 4096-byte buffer chosen in OneCall, and 0x7FFFFFFF would overflow
// int32 as soon as the head's 8 bytes were added. Both must be refused from the head alone, as no
// body follows.
const RecvCase kCases[] = {
    {"plain, then a zero-size body", wireMessage(1, kAlpha) + wireMessage(2, ""), false, false, -1, -110, {1, 2}, 2},
    {"compressed single", wireCompressed({0, 3, 0, 0}, kRepeat), false, true, -1, -110, {3}, 1},
    {"compressed delivered as it came", wireCompressed({0, 3, 0, 0}, kRepeat), false, false, -1, -110, {3}, 1},
    {"batch of three", wireBatch({0, 9, 0, 0}, kThree), false, true, -1, -110, {1, 2, 3}, 1},
    {"batch callback fails at the second", wireBatch({0, 9, 0, 0}, kThree), false, true, 1, -5, {1, 2}, 1},
    {"plain callback fails", wireMessage(1, kAlpha) + wireMessage(2, kAlpha), false, false, 0, -5, {1}, 1},
    {"corrupt LZ4 block", corruptCompressed(), false, true, -1, -8, {}, 0},
    {"peer closes after a message", wireMessage(1, kAlpha), true, false, -1, -32, {1}, 1},
    {"peer closes inside a head", wireMessage(1, kAlpha).substr(0, 5), true, false, -1, -32, {}, 0},
    {"peer closes inside a body", wireHead({0, 1, 0, 0}, 10) + "abcd", true, false, -1, -32, {}, 0},
    {"negative size", wireHead({0, 1, 0, 0}, -1), false, false, -1, -74, {}, 0},
    {"size beyond the buffer", wireHead({0, 1, 0, 0}, 1 << 20), false, false, -1, -74, {}, 0},
    {"size of int32 max", wireHead({0, 1, 0, 0}, 0x7FFFFFFF), false, true, -1, -74, {}, 0},
    // A bad batch entry ends the batch; the outer message was framed soundly and is consumed.
    {"batch entry runs past the end", rawBatch(wireMessage(1, kAlpha) + wireHead({0, 2, 0, 0}, 50) + "xy"), false,
            true, -1, -74, {1}, 1},
    {"batch entry with a negative size", rawBatch(wireMessage(1, kAlpha) + wireHead({0, 2, 0, 0}, -8)), false, true,
            -1, -74, {1}, 1},
    {"batch ends inside a head", rawBatch(wireMessage(1, kAlpha) + "xyz"), false, true, -1, -74, {1}, 1},
    {"batch entry with int32 max size", rawBatch(wireHead({0, 2, 0, 0}, 0x7FFFFFFF) + "xyz"), false, true, -1, -74,
            {}, 1},
};

// GoogleTest finds this overload through the namespace of RecvCase and prints the name in place of
// the object's raw bytes.
void PrintTo(const RecvCase &c, std::ostream *os) {
    *os << c.name;
}

class RecvTable : public testing::TestWithParam<RecvCase> {};

TEST_P(RecvTable, OneCall) {
    const RecvCase &c = GetParam();
    pev_test::FramedPeer peer = pev_test::FramedPeer::tcp();
    OwnedSession session;
    pev_test::PeerConnection conn = session_test::connectSession(session.get(), peer, 4096);
    ASSERT_TRUE(conn.send(c.wire));
    // Bytes sent before the close stay readable, so the wait meets complete messages first and the
    // closed peer after them.
    if (c.closeAfter) {
        conn.close();
    }

    Recorder rec;
    rec.failAt = c.failAt;
    WaitFn wait = c.compressible ? SGeneralClient_WaitOnTcpMsgCompressible : SGeneralClient_WaitOnTcpMsg;
    EXPECT_EQ(wait(session.get(), 200, 0, Recorder::onMsg, &rec), c.result);
    // Errors of the loop itself are returned negative and stored positive, as -110 gives 110; the
    // callback's own -5 is stored unchanged.
    EXPECT_EQ(__SGeneralClient_threadLastError, c.result == -5 ? -5 : -c.result);
    std::vector<uint8_t> ids;
    for (const auto &m : rec.messages) {
        ids.push_back(m.msgId);
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(session->totalInMsgCount, c.inCount);
    // Bytes are counted as they arrive, not as messages complete: the case cut off inside a head
    // still counts its 5 bytes while inCount stays 0.
    EXPECT_EQ(session->totalInMsgSize, static_cast<int64_t>(c.wire.size()));
}

INSTANTIATE_TEST_SUITE_P(Session, RecvTable, testing::ValuesIn(kCases),
        session_test::caseName<RecvCase>);

// GoogleTest builds a new fixture for each test, so counters and recorded messages start afresh.
// Members are destroyed in reverse order, the session before the peer it talks to.
class RecvLoop : public testing::Test {
protected:
    pev_test::FramedPeer peer = pev_test::FramedPeer::tcp();
    OwnedSession session;
    Recorder rec;
};

TEST_F(RecvLoop, DeliversBodiesAndCountsCompressedBytes) {
    pev_test::PeerConnection conn = session_test::connectSession(session.get(), peer);
    const std::string single = wireCompressed({0, 3, 0, 0}, kRepeat);
    const std::string batch = wireBatch({0, 9, 0, 0}, kThree);
    ASSERT_TRUE(conn.send(single + batch));
    EXPECT_EQ(SGeneralClient_WaitOnTcpMsgCompressible(session.get(), 100, 0, Recorder::onMsg, &rec), -110);

    ASSERT_EQ(rec.messages.size(), 4u);
    EXPECT_EQ(rec.messages[0].flag, pev_test::kFlagCompressed);
    // The delivered head carries the decompressed size, 304 here, although its flag still says
    // compressed.
    EXPECT_EQ(rec.messages[0].msgSize, static_cast<int32_t>(kRepeat.size()));
    EXPECT_EQ(rec.messages[0].body, kRepeat);
    EXPECT_EQ(rec.messages[1].body, kAlpha);
    EXPECT_EQ(rec.messages[2].msgSize, 0);
    EXPECT_EQ(rec.messages[3].body, kGamma);

    const size_t innerBytes = kThree[0].size() + kThree[1].size() + kThree[2].size();
    EXPECT_EQ(session->totalInMsgCount, 2u);
    // The two kinds are counted differently: a single compressed message adds its body without the
    // 8-byte head, a batch adds its head too. On the decompressed side the batch adds 13 + 8 + 31
    // = 52 bytes, inner heads included, to the 304 of the single body.
    EXPECT_EQ(session->totalCompressed, static_cast<int64_t>(single.size() - 8 + batch.size()));
    EXPECT_EQ(session->totalDecompress, static_cast<int64_t>(kRepeat.size() + innerBytes));
    EXPECT_EQ(session->codecBuf.bufSize, 528384);
}

TEST_F(RecvLoop, FailedBatchKeepsTheUndeliveredRestCountedOnly) {
    pev_test::PeerConnection conn = session_test::connectSession(session.get(), peer);
    ASSERT_TRUE(conn.send(wireBatch({0, 9, 0, 0}, kThree) + wireMessage(4, kAlpha)));
    rec.failAt = 1;
    EXPECT_EQ(SGeneralClient_WaitOnTcpMsgCompressible(session.get(), 100, 0, Recorder::onMsg, &rec), -5);
    // The callback failed at the second entry, so exactly the third entry's 31 bytes are left
    // over. The decompressed total leaves out a batch that ended early.
    EXPECT_EQ(session->codecBuf.dataSize, static_cast<int32_t>(kThree[2].size()));
    EXPECT_EQ(session->totalDecompress, 0);

    // The outer message was consumed: the next call goes on with the message behind it.
    rec.failAt = -1;
    // The value returned on success is the index of the last message in rec.messages: 1 and 2 were
    // recorded before, so message 4 sits at index 2. A leftover batch entry delivered now would
    // raise it to 3.
    EXPECT_EQ(SGeneralClient_WaitOnTcpMsgCompressible(session.get(), 100, 1, Recorder::onMsg, &rec), 2);
    EXPECT_EQ(rec.messages.back().msgId, 4);

    // A bad entry ends its batch the same way; the stream stays in step.
    ASSERT_TRUE(conn.send(rawBatch(wireHead({0, 2, 0, 0}, 99)) + wireMessage(5, kAlpha)));
    EXPECT_EQ(SGeneralClient_WaitOnTcpMsgCompressible(session.get(), 100, 0, Recorder::onMsg, &rec), -74);
    EXPECT_EQ(SGeneralClient_WaitOnTcpMsgCompressible(session.get(), 100, 1, Recorder::onMsg, &rec), 3);
    EXPECT_EQ(rec.messages.back().msgId, 5);
}

TEST_F(RecvLoop, UndecompressableBodyIsCountedOnceWhenConsumed) {
    pev_test::PeerConnection conn = session_test::connectSession(session.get(), peer);
    ASSERT_TRUE(conn.send(corruptCompressed()));
    // The stream keeps an undecompressable message in its buffer, so each call meets it again. A
    // count taken before decompression would have reached 3 by the end, and consuming the bytes
    // would have turned the second call into a time-out.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(SGeneralClient_WaitOnTcpMsgCompressible(session.get(), 100, 0, Recorder::onMsg, &rec), -8);
        EXPECT_EQ(__SGeneralClient_threadLastError, 8);
    }
    EXPECT_EQ(session->totalInMsgCount, 0u);
    EXPECT_EQ(session->unreadDataSize, 8 + 6);
    EXPECT_TRUE(rec.messages.empty());
}

TEST_F(RecvLoop, HeadSplitFivePlusThree) {
    pev_test::PeerConnection conn = session_test::connectSession(session.get(), peer);
    const std::string msg = wireMessage(6, kGamma);
    // Five bytes cannot hold the 8-byte head, so the loop has to wait for more. The time-out
    // leaves them in the session, where the other 26 bytes of the message join them in the next
    // call.
    ASSERT_TRUE(conn.send(msg.substr(0, 5)));
    EXPECT_EQ(SGeneralClient_WaitOnTcpMsg(session.get(), 100, 0, Recorder::onMsg, &rec), -110);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(session->unreadDataSize, 5);
    EXPECT_TRUE(rec.messages.empty());

    ASSERT_TRUE(conn.send(msg.substr(5)));
    EXPECT_EQ(SGeneralClient_WaitOnTcpMsg(session.get(), 100, 1, Recorder::onMsg, &rec), 0);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].body, kGamma);
    EXPECT_EQ(session->totalInMsgSize, static_cast<int64_t>(msg.size()));
    EXPECT_EQ(session->totalInMsgCount, 1u);
}

TEST_F(RecvLoop, CycleCountOneDispatchesBufferedMessagesWithoutReading) {
    pev_test::PeerConnection conn = session_test::connectSession(session.get(), peer);
    ASSERT_TRUE(conn.send(kThree[0] + kThree[1] + kThree[2]));
    // Failing at the first message stops dispatch after the bytes were taken from the socket,
    // which leaves messages 2 and 3 in the session's buffer. It also shows that the callback's -1
    // is returned as it is.
    rec.failAt = 0;
    rec.failResult = -1;
    EXPECT_EQ(SGeneralClient_WaitOnTcpMsg(session.get(), 100, 0, Recorder::onMsg, &rec), -1);
    conn.close();   // a read now would report the closed peer

    EXPECT_EQ(SGeneralClient_WaitOnTcpMsg(session.get(), 100, 1, Recorder::onMsg, &rec), 2);
    EXPECT_EQ(rec.messages.size(), 3u);
    // The buffer is now empty, so this call has to read, and the close shows as -32.
    EXPECT_EQ(SGeneralClient_WaitOnTcpMsg(session.get(), 100, 1, Recorder::onMsg, &rec), -32);
    EXPECT_EQ(__SGeneralClient_threadLastError, 32);
}

TEST_F(RecvLoop, ZeroTimeoutOnAnEmptySocketReturnsAtOnce) {
    pev_test::PeerConnection conn = session_test::connectSession(session.get(), peer);
    // A wait of 0 reports the empty socket with the same -110 as a longer wait that ends in
    // silence.
    EXPECT_EQ(SGeneralClient_WaitOnTcpMsg(session.get(), 0, 0, Recorder::onMsg, &rec), -110);
}

TEST_F(RecvLoop, RefusesASessionWithoutReceiveBuffer) {
    // This session does not pass through SGeneralClient_InitBaseSessionData, which the other tests
    // rely on for the receive buffer. The expected -22 is the negated EINVAL, and the TCP and UDP
    // forms both have to give it.
    OwnedSession bare;
    bare->socketFd = -1;
    EXPECT_EQ(SGeneralClient_WaitOnTcpMsg(bare.get(), 0, 1, Recorder::onMsg, &rec), -22);
    EXPECT_EQ(SGeneralClient_WaitOnUdpMsgCompressible(bare.get(), 0, 1, Recorder::onMsg, &rec), -22);
    EXPECT_EQ(__SGeneralClient_threadLastError, EINVAL);
}

// Byte-by-byte delivery from a peer thread, mixing plain, compressed and batched messages.
TEST_F(RecvLoop, SplitAnywhere) {
    std::string wire;
    std::vector<std::string> bodies;
    for (int i = 0; i < 4; ++i) {
        bodies.push_back(pev_test::patternBody(40 + i * 13, i));
        // Even rounds are plain and odd ones compressed, with bodies of 40, 53, 66 and 79 bytes.
        // Together with the batch's three entries this makes the 7 messages checked below.
        wire += i % 2 ? wireCompressed({0, 20, 0, 0}, bodies.back()) : wireMessage(20, bodies.back());
    }
    wire += wireBatch({0, 9, 0, 0}, kThree);
    // The peer's own thread sends here, so the session is connected step by step instead of
    // through connectSession, which hands back a connection for the test to drive. The script is
    // set up before the connect that it answers.
    peer.serve(pev_test::PeerScript().send(wire, 1, 0).delay(50).close());
    SSocketChannelInfo channel = {};
    ASSERT_GE(SNet_ConnectToUri3(peer.uri().c_str(), nullptr, &channel, nullptr), 0);
    ASSERT_EQ(SGeneralClient_InitBaseSessionData(session.get(), &channel, 4096), 1);

    EXPECT_EQ(SGeneralClient_WaitOnTcpMsgCompressible(session.get(), 2000, 0, Recorder::onMsg, &rec), -32);
    peer.join();
    ASSERT_EQ(rec.messages.size(), 7u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rec.messages[i].body, bodies[i]) << i;
    }
    EXPECT_EQ(rec.messages[6].body, kGamma);
    EXPECT_EQ(session->totalInMsgSize, static_cast<int64_t>(wire.size()));
}

// A stream far larger than the buffer, with messages of many sizes, through a buffer that is
// compacted on every receive.
TEST_F(RecvLoop, CompactsThroughASmallBuffer) {
    std::string wire;
    std::vector<size_t> sizes;
    for (int i = 0; i < 3000; ++i) {
        // 7919 shares no factor with 3000, so the loop yields each size from 0 to 2999 exactly
        // once in scattered order: 0, 1919, 838 and so on. The largest framed message, 3007 bytes,
        // fits the 8192-byte buffer, while the whole stream is about 4.5 million bytes.
        sizes.push_back(static_cast<size_t>((i * 7919) % 3000));
        // The id wraps after 255 and cannot identify a message, so the checks below compare bodies
        // built from i.
        wire += wireMessage(static_cast<uint8_t>(i), pev_test::patternBody(sizes.back(), i));
    }
    peer.serve(pev_test::PeerScript().send(wire, 65536, 1).close());
    SSocketChannelInfo channel = {};
    ASSERT_GE(SNet_ConnectToUri3(peer.uri().c_str(), nullptr, &channel, nullptr), 0);
    ASSERT_EQ(SGeneralClient_InitBaseSessionData(session.get(), &channel, 8192), 1);

    EXPECT_EQ(SGeneralClient_WaitOnTcpMsg(session.get(), 2000, 0, Recorder::onMsg, &rec), -32);
    peer.join();
    ASSERT_EQ(rec.messages.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        ASSERT_EQ(rec.messages[i].body, pev_test::patternBody(sizes[i], static_cast<uint32_t>(i))) << i;
    }
}

// A peer that never pauses cannot hold one cycle for ever: an incomplete message met after the
// cycle's first one is left to the next cycle.
TEST_F(RecvLoop, CycleEndsOnAStreamThatNeverPauses) {
    std::string wire;
    while (wire.size() < (16u << 20)) {
        wire += wireMessage(1, pev_test::patternBody(1000, 1));
    }
    // Chunks of 4093 bytes do not line up with the 1008-byte messages: the first one ends 61 bytes
    // into the fifth message. That gives the loop the incomplete messages at which a cycle can
    // end.
    peer.serve(pev_test::PeerScript().send(wire, 4093, 0).close());
    SSocketChannelInfo channel = {};
    ASSERT_GE(SNet_ConnectToUri3(peer.uri().c_str(), nullptr, &channel, nullptr), 0);
    ASSERT_EQ(SGeneralClient_InitBaseSessionData(session.get(), &channel, SGENERAL_CLIENT_TCP_RECV_BUF_SIZE), 1);

    const size_t total = wire.size() / 1008;
    EXPECT_GE(SGeneralClient_WaitOnTcpMsg(session.get(), 2000, 1, Recorder::onMsg, &rec), 0);
    // Fewer messages than the total prove that the single cycle returned before the stream ran
    // out. The next call has no cycle limit, adds the rest to the same Recorder and ends at the
    // close.
    EXPECT_LT(rec.messages.size(), total);
    EXPECT_EQ(SGeneralClient_WaitOnTcpMsg(session.get(), 2000, 0, Recorder::onMsg, &rec), -32);
    EXPECT_EQ(rec.messages.size(), total);
    peer.join();
}

TEST_F(RecvLoop, UnixDomainStream) {
    // The client's socket file goes to the home directory's data directory.
    pev_test::TempDir dir;
    ASSERT_EQ(mkdir((dir.path() + "/data").c_str(), 0700), 0);
    // The client's socket path is derived from this variable, so the directory must exist and the
    // variable be set before connectSession.
    setenv("APP_HOME", dir.path().c_str(), 1);
    pev_test::FramedPeer local = pev_test::FramedPeer::unixDomain(dir.path());
    pev_test::PeerConnection conn = session_test::connectSession(session.get(), local);
    ASSERT_TRUE(conn.send(wireBatch({0, 9, 0, 0}, kThree)));
    EXPECT_EQ(SGeneralClient_WaitOnTcpMsgCompressible(session.get(), 1000, 1, Recorder::onMsg, &rec), 2);
    EXPECT_EQ(rec.messages.size(), 3u);
}

// Datagrams: every message lies inside its datagram; a bad datagram is dropped whole.
TEST_F(RecvLoop, DatagramsHoldWholeMessages) {
    const int port = session_test::bindUdpSession(session.get());
    pev_test::DatagramSender sender;
    ASSERT_TRUE(sender.sendTo("127.0.0.1", port, kThree[0] + kThree[2]));
    ASSERT_TRUE(sender.sendTo("127.0.0.1", port, wireBatch({0, 9, 0, 0}, kThree)));
    // The result 4 is the index of the fifth message: two plain ones, then three from the batch.
    // The session counts 3, as the batch is one outer message.
    EXPECT_EQ(SGeneralClient_WaitOnUdpMsgCompressible(session.get(), 500, 2, Recorder::onMsg, &rec), 4);
    EXPECT_EQ(session->totalInMsgCount, 3u);

    struct BadDatagram {
        const char *name;
        std::string bytes;
    };
    const BadDatagram bad[] = {
        {"head claims more than the datagram", wireHead({0, 1, 0, 0}, 40) + "short"},
        {"datagram shorter than a head", "abc"},
        {"trailing bytes after a message", kThree[0] + "xyz"},
    };
    // The good datagram is queued behind the bad one before the wait, and an unreadDataSize of 0
    // shows that no bytes stay to be joined with it. The later checks look at the last message,
    // since the datagram with trailing bytes also holds a sound one.
    for (const auto &b : bad) {
        rec.messages.clear();
        ASSERT_TRUE(sender.sendTo("127.0.0.1", port, b.bytes));
        ASSERT_TRUE(sender.sendTo("127.0.0.1", port, kThree[2]));
        EXPECT_EQ(SGeneralClient_WaitOnUdpMsg(session.get(), 500, 1, Recorder::onMsg, &rec), -74) << b.name;
        EXPECT_EQ(session->unreadDataSize, 0) << b.name;
        EXPECT_GE(SGeneralClient_WaitOnUdpMsg(session.get(), 500, 1, Recorder::onMsg, &rec), 0) << b.name;
        ASSERT_FALSE(rec.messages.empty()) << b.name;
        EXPECT_EQ(rec.messages.back().body, kGamma) << b.name;
    }
}

// A callback that fails inside a datagram leaves the rest of it buffered: its whole messages go
// out with the next call, a tail that cannot be a message is dropped with -74, and the next
// datagram is never read behind either.
TEST_F(RecvLoop, DatagramRestAfterAFailingCallbackNeverJoinsTheNext) {
    const int port = session_test::bindUdpSession(session.get());
    // The explicit length of 3 keeps the zero bytes; without it the string would end at the first
    // one and hold a single byte. The ids list what comes out of the rest alone, where kThree[1]
    // is message 2.
    const session_test::DatagramRestCase kRests[] = {
        {"three stray bytes", std::string("\x77\x00\x00", 3), -74, {}},
        {"a whole message, then stray bytes", kThree[1] + "xyz", -74, {2}},
        {"a whole message", kThree[1], 0, {2}},
        {"a head claiming more than is left", wireHead({0, 5, 0, 0}, 30) + "ab", -74, {}},
    };
    for (const auto &c : kRests) {
        session_test::checkDatagramRest(c, rec, session.get(), port, kThree[0], kThree[2], [&] {
            return SGeneralClient_WaitOnUdpMsg(session.get(), 500, 1, Recorder::onMsg, &rec);
        });
    }
}

// A stream meets an undecompressable message again on the next call; a datagram holding one is
// dropped, or it would fail every later call on the channel.
TEST_F(RecvLoop, UndecompressableDatagramIsDroppedNotMetAgain) {
    const int port = session_test::bindUdpSession(session.get());
    pev_test::DatagramSender sender;
    // The sound message behind the corrupt one is lost with its datagram: the single delivery
    // expected below comes from the second datagram.
    ASSERT_TRUE(sender.sendTo("127.0.0.1", port, corruptCompressed() + kThree[0]));
    ASSERT_TRUE(sender.sendTo("127.0.0.1", port, kThree[2]));
    EXPECT_EQ(SGeneralClient_WaitOnUdpMsgCompressible(session.get(), 500, 1, Recorder::onMsg, &rec), -8);
    EXPECT_EQ(session->unreadDataSize, 0);
    EXPECT_EQ(SGeneralClient_WaitOnUdpMsgCompressible(session.get(), 500, 1, Recorder::onMsg, &rec), 0);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].body, kGamma);
}

// A datagram socket shut down for reading stays readable to poll while a receive finds
// nothing: the wait takes it as a closed channel instead of polling it again for ever.
TEST_F(RecvLoop, DatagramSocketShutDownDuringAWaitIsClosed) {
    session_test::bindUdpSession(session.get());
    const int peerFd = session_test::connectDatagramSession(session.get());

    // Both forms of the loop, without and with a cycle limit, are tried on the same socket. An
    // ordinary time-out would give -110, so -32 shows that the shutdown was recognised.
    for (int32_t cycleCount : {0, 1}) {
        EXPECT_EQ(session_test::waitThroughReadShutdown(session->socketFd, 300, [&] {
            return SGeneralClient_WaitOnUdpMsg(session.get(), 300, cycleCount, Recorder::onMsg, &rec);
        }), -32);
    }
    close(peerFd);
}

}  // namespace
