// The multicast receive step and the multicast group wait, on real multicast sockets inside a
// private network namespace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "net/net_test_util.hpp"
#include "support/zeq_md_mcast.hpp"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_recv.h"
#include "zeq_api/zeq_api_session_ctrl.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_api_settings.h"

namespace {

// Checks multicast receiving by putting datagrams on the wire, running a wait step and comparing
// what the callback collected with the session's counters and log text. Datagrams are either built
// by hand, which allows false sizes, or published by a simulator that can drop, duplicate and
// reorder them. A session must be open before anything is sent, so that it has joined the group
// and the datagrams queue on its socket until the wait reads them. The group test applies the same
// steps to four sessions at once.
constexpr int kPort = 42100;

// One received message: its id and body.
struct Got {
    uint8_t msgId;
    std::string body;
};

struct Collector {
    std::vector<Got> got;
    // The default of -1 never matches, since the index compared with it is taken after the push
    // and is at least 0.
    int failAt = -1;            // the index (0-based, over all calls) whose callback returns -1
    static int32_t onMsg(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
        auto *self = static_cast<Collector *>(pParams);
        // Copies the body by the size in the message head, as the bodies carry no terminator. The
        // push comes before the failure check, so a message whose callback fails is recorded too.
        self->got.push_back({pHead->msgId, std::string(static_cast<const char *>(pBody), pHead->msgSize)});
        return static_cast<int>(self->got.size()) - 1 == self->failAt ? -1 : 0;
    }
};

// A datagram builder: the 16-byte head, then messages or raw bytes.
struct Datagram {
    std::string bytes;
    // msgCnt goes into the head as given and msg() does not update it. Most datagrams here thus
    // claim 0 messages and are still expected to be handed out, so delivery must not depend on
    // that count.
    explicit Datagram(uint64_t pktSeq, int32_t msgCnt = 0) {
        ZeqUdpPktHead head = {msgCnt, 0, pktSeq};
        bytes.assign(reinterpret_cast<const char *>(&head), sizeof(head));
    }
    // Appends a message head and body, and returns the builder for chaining. A claimedSize of -1
    // means the body's real size; any other value is written unchanged, so 21 on a 20-byte body
    // claims one byte too many and -8 stays negative.
    Datagram &msg(uint8_t msgId, const std::string &body, int32_t claimedSize = -1) {
        SMsgHead head = {0, msgId, 0, 0, claimedSize >= 0 || claimedSize < -1 ? claimedSize
                                                                             : static_cast<int32_t>(body.size())};
        bytes.append(reinterpret_cast<const char *>(&head), sizeof(head));
        bytes += body;
        return *this;
    }
};

class ZeqUdpRecv : public net_test::PrivateNetnsTest {
protected:
    void SetUp() override {
        // The namespace must be set up first, because a socket belongs to the network namespace in
        // which it was created.
        net_test::PrivateNetnsTest::SetUp();
        sender_ = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(sender_, 0);
    }
    void TearDown() override {
        for (SSessionInfo &s : sessions_) {
            ZeqApi_Destory(&s);
        }
        close(sender_);
    }

    static std::string groupUri(int i) {
        return "udp-mcast://239.7.7." + std::to_string(i + 1) + ":" + std::to_string(kPort + i);
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. The session must
    // be closed beforehand, since connecting over a live one is refused.
    SSessionInfo &open(int i = 0) {
        EXPECT_EQ(ZeqApi_ConnectToUdpMcast(&sessions_[i], groupUri(i).c_str(), nullptr), 1);
        return sessions_[i];
    }
    void send(const std::string &bytes, int i = 0) {
        struct sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(kPort + i));
        inet_pton(AF_INET, ("239.7.7." + std::to_string(i + 1)).c_str(), &to.sin_addr);
        // A failed ASSERT in this helper returns from the helper only; the calling test goes on
        // with the failure recorded.
        ASSERT_EQ(sendto(sender_, bytes.data(), bytes.size(), 0, reinterpret_cast<struct sockaddr *>(&to), sizeof(to)),
                static_cast<ssize_t>(bytes.size()));
    }

    int sender_ = -1;
    SSessionInfo sessions_[4] = {};
};

struct DatagramCase {
    const char *name;
    std::string bad;            // sent first
    // Also selects the expected first sequence number, 7 or 8, and whether the bad datagram's
    // bytes count towards the total size.
    int32_t countedDatagrams;   // of the bad one: 1 when it is taken as a datagram
    int messages;               // messages of the bad one handed out
    const char *logLine;        // expected in the log, or nullptr
};

// Every malformed datagram costs at most itself: the good one behind it is still handed out.
TEST_F(ZeqUdpRecv, DatagramTable) {
    const std::string body(20, 'x');
    // A size of -8 exactly cancels the 8-byte message head, so a walk that accepted it would never
    // advance; -100000 would carry it far in front of the buffer.
    const DatagramCase kCases[] = {
        {"head only", Datagram(7).bytes, 1, 0, nullptr},
        {"short", std::string(10, '\1'), 0, 0, "Drop ZEQ-UDP datagram shorter than its head!"},
        {"empty", std::string(), 0, 0, nullptr},
        {"negative size", Datagram(7).msg(1, body).msg(2, body, -8).msg(3, body).bytes, 1, 1,
                "Invalid message in ZEQ-UDP datagram, the rest is dropped!"},
        {"very negative size", Datagram(7).msg(2, body, -100000).bytes, 1, 0,
                "Invalid message in ZEQ-UDP datagram, the rest is dropped!"},
        {"past the end", Datagram(7).msg(1, body).msg(2, body, 21).bytes, 1, 1,
                "Invalid message in ZEQ-UDP datagram, the rest is dropped!"},
        {"half a head", Datagram(7).msg(1, body).bytes + "abc", 1, 1,
                "Invalid message in ZEQ-UDP datagram, the rest is dropped!"},
    };
    for (const DatagramCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case needs a closed session to open again, and its expected counters cover that
        // case's two datagrams only.
        for (SSessionInfo &s : sessions_) {
            ZeqApi_Destory(&s);
        }
        SSessionInfo &s = open();
        // Both datagrams are queued before the wait starts, so a single call has to get past the
        // bad one to reach the good one.
        send(c.bad);
        send(Datagram(8).msg(9, "good").bytes);
        Collector col;
        net_test::LogCapture log;
        EXPECT_EQ(ZeqApi_WaitOnUdpMsg(&s, 30, Collector::onMsg, &col), -110);
        EXPECT_EQ(ZeqApi_GetLastError(), 110);
        const std::string text = log.text();
        // The extra one is the good message, which has to come last.
        ASSERT_EQ(col.got.size(), static_cast<size_t>(c.messages + 1));
        EXPECT_EQ(col.got.back().msgId, 9);
        EXPECT_EQ(col.got.back().body, "good");
        EXPECT_EQ(s.totalInMsgCount, static_cast<uint64_t>(c.countedDatagrams + 1));
        EXPECT_EQ(s.firstInMsgSeq, c.countedDatagrams ? 7 : 8);
        EXPECT_EQ(s.lastInMsgSeq, 8);
        // The good datagram is 16 + 8 + 4 = 28 bytes. A counted bad one adds its full length,
        // dropped messages included: "negative size" is 16 + 3 * 28 = 100 bytes, for a total of
        // 128, while "short" adds nothing and leaves 28.
        EXPECT_EQ(s.totalInMsgSize, static_cast<int64_t>((c.countedDatagrams ? c.bad.size() : 0) + 16 + 8 + 4));
        if (c.logLine) {
            EXPECT_NE(text.find(c.logLine), std::string::npos) << text;
        }
        // Receiving an empty datagram yields 0 bytes, which on a stream would mean the peer had
        // closed; here it must not be reported as a broken channel.
        EXPECT_EQ(text.find("connection is broken"), std::string::npos) << text;
    }
}

// A socket shut down under the step is a broken channel at once, not a wait that spins.
TEST_F(ZeqUdpRecv, ShutDownSocketIsBroken) {
    SSessionInfo &s = open();
    shutdown(s.socketFd, SHUT_RD);     // an unconnected socket answers ENOTCONN, yet it takes effect
    Collector col;
    net_test::LogCapture log;
    // The long timeout separates the outcomes: a step that missed the shutdown would wait it out
    // and return -110.
    EXPECT_EQ(ZeqApi_WaitOnUdpMsg(&s, 2000, Collector::onMsg, &col), -32);
    EXPECT_EQ(ZeqApi_GetLastError(), 32);
    EXPECT_NE(log.text().find("Recv ZEQ-UDP message failure, connection is broken!"), std::string::npos);
}

// With failAt at 1 the second message's callback fails and the wait returns -1. That message
// counts as consumed: the next call starts with "ccc", left over from the first datagram, and then
// takes the new datagram.
TEST_F(ZeqUdpRecv, CallbackFailureResumesBehindTheMessage) {
    SSessionInfo &s = open();
    send(Datagram(1, 3).msg(1, "a").msg(2, "bb").msg(3, "ccc").bytes);
    Collector col;
    col.failAt = 1;
    net_test::LogCapture log;
    EXPECT_EQ(ZeqApi_WaitOnUdpMsg(&s, 30, Collector::onMsg, &col), -1);
    EXPECT_NE(log.text().find("Callback execute failure! pktSeq[1], pktSiz[0], msgCnt[3], msgType[2]"),
            std::string::npos);
    ASSERT_EQ(col.got.size(), 2u);
    send(Datagram(2).msg(4, "dddd").bytes);
    EXPECT_EQ(ZeqApi_WaitOnUdpMsg(&s, 30, Collector::onMsg, &col), -110);
    ASSERT_EQ(col.got.size(), 4u);
    EXPECT_EQ(col.got[2].body, "ccc");
    EXPECT_EQ(col.got[3].body, "dddd");
    // Two datagrams were received; resuming in the middle of the first must not count it again.
    EXPECT_EQ(s.totalInMsgCount, 2u);
}

// Gaps are counted from the sequence numbers; duplicates and reordering never give a negative loss.
TEST_F(ZeqUdpRecv, LossInTheStatisticsLine) {
    struct LossCase {
        const char *name;
        int datagrams;
        pev_test::MdMcastFaults faults;
        // Counts arrivals, so duplicates add to it: 3 published with 2 of them doubled gives 5.
        size_t received;
        const char *line;
    };
    std::set<uint64_t> middle;
    for (uint64_t seq = 500; seq < 510; ++seq) {
        middle.insert(seq);
    }
    // Loss is the sequence span less the arrivals, and never below 0. Ten dropped gives 1000 - 990
    // = 10, or 1.00%; duplicates give 3 - 5 = -2, shown as 0; drop and reorder gives 8 - 7 = 1, or
    // 12.50% of 8.
    const LossCase kCases[] = {
        {"ten dropped", 1000, {middle, {}, {}}, 990,
                "totalPacketCount: [990], totalPacketLoss: [10], packetLossRatio: [1.00%]"},
        {"duplicates", 3, {{}, {2, 3}, {}}, 5, "totalPacketCount: [5], totalPacketLoss: [0], packetLossRatio: [0.00%]"},
        {"reordered", 5, {{}, {}, {2, 4}}, 5, "totalPacketCount: [5], totalPacketLoss: [0], packetLossRatio: [0.00%]"},
        // The loss is the span less the datagrams counted: a duplicate covers a drop.
        {"all three", 8, {{6}, {2}, {3}}, 8, "totalPacketCount: [8], totalPacketLoss: [0], packetLossRatio: [0.00%]"},
        {"drop and reorder", 8, {{6}, {}, {3}}, 7, "totalPacketCount: [7], totalPacketLoss: [1], packetLossRatio: [12.50%]"},
    };
    for (const LossCase &c : kCases) {
        SCOPED_TRACE(c.name);
        SSessionInfo &s = open();
        pev_test::ZeqMdMcast sim("239.7.7.1", kPort);
        sim.setFaults(c.faults);
        Collector col;
        // In batches: the socket's buffer holds a few hundred small datagrams only.
        for (int i = 0; i < c.datagrams; i += 100) {
            for (int j = i; j < i + 100 && j < c.datagrams; ++j) {
                sim.publish({{1, "m"}});
            }
            sim.flush();
            // The result is not checked here; the number of messages collected after the loop
            // shows whether the batches arrived.
            ZeqApi_WaitOnUdpMsg(&s, 30, Collector::onMsg, &col);
        }
        EXPECT_EQ(col.got.size(), c.received);
        // Capturing starts just before the session is destroyed, since that is what writes the
        // statistics line. Destroying it also lets the next case open the same session again.
        net_test::LogCapture log;
        ZeqApi_Destory(&s);
        const std::string text = log.text();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
}

// Anyone who can send to the group can put a stray sequence number at the start of the stream; the
// statistics line still comes out, with no loss made up from it.
TEST_F(ZeqUdpRecv, StraySequenceNumberBeforeTheStream) {
    SSessionInfo &s = open();
    // The sequence number 2^63 becomes INT64_MIN when held as a signed 64-bit value, which is what
    // firstInMsgSeq is expected to show.
    send(Datagram(uint64_t{1} << 63).msg(1, "stray").bytes);
    pev_test::ZeqMdMcast sim("239.7.7.1", kPort, 1000);
    Collector col;
    // The stray takes one of the first call's 100 places, so ten calls cover 1000 of the 1001
    // datagrams and one is left for the call after the loop.
    for (int i = 0; i < 1000; i += 100) {
        for (int j = 0; j < 100; ++j) {
            sim.publish({{1, "m"}});
        }
        ZeqApi_WaitOnUdpMsg(&s, 30, Collector::onMsg, &col);
    }
    ZeqApi_WaitOnUdpMsg(&s, 30, Collector::onMsg, &col);     // a call takes 100 datagrams at most
    EXPECT_EQ(col.got.size(), 1001u);
    EXPECT_EQ(s.firstInMsgSeq, INT64_MIN);
    // Numbering starts at 1000, so the thousandth datagram carries 1999. The distance from
    // INT64_MIN to 1999 does not fit a signed 64-bit integer, so the loss cannot come from a plain
    // signed subtraction.
    EXPECT_EQ(s.lastInMsgSeq, 1999);
    net_test::LogCapture log;
    EXPECT_EQ(ZeqApi_Logout(&s, 0), 1);
    const std::string text = log.text();
    EXPECT_NE(text.find("totalPacketCount: [1001], totalPacketLoss: [0], packetLossRatio: [0.00%]"), std::string::npos)
            << text;
}

// The simulator's hostile datagrams cost at most themselves: the good messages before the broken
// one and the datagram behind it are handed out.
TEST_F(ZeqUdpRecv, HostileDatagramsFromTheSimulator) {
    struct HostileCase {
        const char *name;
        pev_test::MdMcastHostile kind;
        // When this is not 0, the hostile datagram opens with a valid message whose body is
        // "good", which must arrive before the broken part is dropped.
        size_t handedOut;           // of the hostile datagram
        uint64_t counted;           // datagrams counted, the good one included
        const char *line;
    };
    const HostileCase kCases[] = {
        {"empty", pev_test::MdMcastHostile::kEmpty, 0, 1, nullptr},
        {"short", pev_test::MdMcastHostile::kShort, 0, 1, "Drop ZEQ-UDP datagram shorter than its head!"},
        {"negative size", pev_test::MdMcastHostile::kNegativeSize, 1, 2,
                "Invalid message in ZEQ-UDP datagram, the rest is dropped!"},
        {"past the end", pev_test::MdMcastHostile::kPastEnd, 1, 2,
                "Invalid message in ZEQ-UDP datagram, the rest is dropped!"},
    };
    for (const HostileCase &c : kCases) {
        SCOPED_TRACE(c.name);
        for (SSessionInfo &old : sessions_) {
            ZeqApi_Destory(&old);
        }
        SSessionInfo &s = open();
        pev_test::ZeqMdMcast sim("239.7.7.1", kPort);
        sim.sendHostile(c.kind);
        // Published after the hostile datagram, and its returned number is compared with
        // lastInMsgSeq, so the test does not depend on how the simulator numbers hostile ones.
        const uint64_t goodSeq = sim.publish({{9, "after"}});
        Collector col;
        net_test::LogCapture log;
        EXPECT_EQ(ZeqApi_WaitOnUdpMsg(&s, 30, Collector::onMsg, &col), -110);
        const std::string text = log.text();
        ASSERT_EQ(col.got.size(), c.handedOut + 1);
        EXPECT_EQ(col.got.back().body, "after");
        if (c.handedOut) {
            EXPECT_EQ(col.got[0].body, "good");
        }
        EXPECT_EQ(s.totalInMsgCount, c.counted);
        EXPECT_EQ(s.lastInMsgSeq, static_cast<int64_t>(goodSeq));
        if (c.line) {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("connection is broken"), std::string::npos) << text;
    }
}

// Takes one group through lookup, an idle wait, delivery, a shut-down member, a failing receive
// and destruction. The order matters: each failure damages a member for good, so delivery is
// checked while all four still work.
TEST_F(ZeqUdpRecv, GroupOfFourDeliversEachMessageOnce) {
    SChannelGroup group;
    ASSERT_EQ(ZeqApi_InitChannelGroup(&group), 1);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(ZeqApi_AddToChannelGroup(&group, &open(i)), 1);
    }
    // An index of -1 gives the first member, while one past the last gives nullptr.
    EXPECT_EQ(ZeqApi_GetFromChannelGroup(&group, -1), &sessions_[0]);
    EXPECT_EQ(ZeqApi_GetFromChannelGroup(&group, 3), &sessions_[3]);
    EXPECT_EQ(ZeqApi_GetFromChannelGroup(&group, 4), nullptr);
    EXPECT_EQ(ZeqApi_GetFromChannelGroupBySocket(&group, sessions_[2].socketFd), &sessions_[2]);

    // Preset to a member, so that the nullptr expected after the timeout proves the wait wrote to
    // it.
    SSessionInfo *pFailed = &sessions_[0];
    Collector col;
    EXPECT_EQ(ZeqApi_WaitOnUdpChannelGroup(&group, 20, Collector::onMsg, &col, &pFailed), -110);
    EXPECT_EQ(pFailed, nullptr);
    EXPECT_EQ(ZeqApi_GetLastError(), 110);

    for (int i = 0; i < 4; ++i) {
        // Member i gets id 10 + i and a one-letter body, "a" to "d", on its own address, so a lost
        // or repeated delivery shows up in the joined letters.
        send(Datagram(1).msg(static_cast<uint8_t>(10 + i), std::string(1, static_cast<char>('a' + i))).bytes, i);
    }
    EXPECT_EQ(ZeqApi_WaitOnUdpChannelGroup(&group, 50, Collector::onMsg, &col, &pFailed), -110);
    ASSERT_EQ(col.got.size(), 4u);
    std::string ids;
    for (const Got &g : col.got) {
        ids += g.body;
    }
    // The order in which members are served is not part of the check, so the letters are sorted
    // before comparing.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, "abcd");

    // A member shut down under the wait is named.
    shutdown(sessions_[2].socketFd, SHUT_RDWR);
    EXPECT_EQ(ZeqApi_WaitOnUdpChannelGroup(&group, 500, Collector::onMsg, &col, &pFailed), -32);
    EXPECT_EQ(pFailed, &sessions_[2]);
    EXPECT_EQ(ZeqApi_GetLastError(), 32);

    // A member whose receive fails is named with -1, its errno in the last errors.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // The byte makes the pipe's read end readable, so the wait sees the member as ready and tries
    // to receive from it.
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    // dup2 replaces the socket under the same descriptor number, so the session's own fields stay
    // as they were and only the receive can discover the change.
    ASSERT_EQ(dup2(pipeFds[0], sessions_[1].socketFd), sessions_[1].socketFd);    // recv() on it: ENOTSOCK
    {
        net_test::LogCapture log;
        EXPECT_EQ(ZeqApi_WaitOnUdpChannelGroup(&group, 500, Collector::onMsg, &col, &pFailed), -1);
        EXPECT_EQ(pFailed, &sessions_[1]);
        // The wait must leave errno as the receive set it, as well as storing it as the last
        // error.
        EXPECT_EQ(errno, ENOTSOCK);
        EXPECT_EQ(ZeqApi_GetLastError(), ENOTSOCK);
        EXPECT_NE(log.text().find("Recv ZEQ-UDP message failure! addr[239.7.7.2:42101]"), std::string::npos)
                << log.text();
    }
    // The session holds its own duplicate under its old descriptor number, so closing these two
    // does not close that one.
    close(pipeFds[0]);
    close(pipeFds[1]);

    EXPECT_EQ(ZeqApi_DestoryChannelGroup(&group), 1);
    // Destroying the group also closes its members and clears their group mark, including the two
    // broken above.
    for (SSessionInfo &s : sessions_) {
        EXPECT_LT(s.socketFd, 0);
        EXPECT_EQ(s.isInChannelGroup, 0);
    }
}

// A URI that is no multicast group leaves the session closed; a live session is not opened over.
TEST_F(ZeqUdpRecv, ConnectRefusals) {
    // A local session lies outside the array that TearDown destroys, so the test destroys it
    // itself at the end.
    SSessionInfo s = {};
    net_test::LogCapture log;
    EXPECT_EQ(ZeqApi_ConnectToUdpMcast(&s, "tcp://127.0.0.1:45000", nullptr), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
    EXPECT_LT(s.channelInfo.socketFd, 0);
    EXPECT_EQ(ZeqApi_IsValidUdpChannel(&s), 0);
    EXPECT_EQ(ZeqApi_ConnectToUdpMcast(&s, "  ", nullptr), 0);
    EXPECT_EQ(ZeqApi_ConnectToUdpMcast(nullptr, groupUri(0).c_str(), nullptr), 0);
    const std::string text = log.text();
    EXPECT_NE(text.find("Invalid multicast address! url[tcp://127.0.0.1:45000]"), std::string::npos) << text;
    // "(nil)" is how glibc prints a null pointer with %p, so this text depends on the C library.
    EXPECT_NE(text.find("Invalid params! pOutSessionInfo[(nil)]"), std::string::npos) << text;

    SSessionInfo &live = open();
    EXPECT_EQ(live.channelType, ZEQ_CHANNEL_TYPE_UDP);
    // Remembered to show that the refused connect leaves the live session on its existing socket
    // rather than closing or replacing it.
    const int32_t fd = live.socketFd;
    EXPECT_EQ(ZeqApi_ConnectToUdpMcast(&live, groupUri(1).c_str(), nullptr), 0);
    EXPECT_EQ(live.socketFd, fd);
    // The null session is rejected with -EINVAL before any callback could run, so passing no
    // collector does no harm here.
    EXPECT_EQ(ZeqApi_WaitOnUdpMsg(nullptr, 10, Collector::onMsg, nullptr), -EINVAL);
    ZeqApi_Destory(&s);
}

}  // namespace
