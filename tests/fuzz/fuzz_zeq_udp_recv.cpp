// The market-data multicast step and the multicast group wait over a datagram socketpair,
// checked against a small reference walk of the packet head and the packed messages: every
// message handed out must be the next one the reference expects, the datagram count and the last
// packet sequence number must match, and nothing may be read from outside a datagram.
//
// Input: a mode byte (bit 0 group wait, bit 1 composed datagrams, bits 4-7 the callback that
// fails in a single-channel step, 15 for none), then chunks of a length byte and that many bytes,
// each one datagram. Composed, a chunk is a packet sequence byte and messages of an id byte, a
// size byte and that many body bytes (cut at the chunk's end, so the last size may lie).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "net/general_client_env/general_client_env.h"
#include "zeq_api/zeq_api_recv.h"
#include "zeq_api/zeq_api_session_records.h"

namespace {

constexpr size_t kPktHead = sizeof(ZeqUdpPktHead);
constexpr size_t kMsgHead = sizeof(SMsgHead);

struct Message {
    uint8_t id;
    std::string body;
    bool operator==(const Message &o) const { return id == o.id && body == o.body; }
};

// The reference walk of one datagram: its messages, and whether it counts as a datagram at all.
bool walk(const std::string &datagram, std::vector<Message> *pOut, uint64_t *pPktSeq) {
    if (datagram.size() < kPktHead) {
        return false;
    }
    ZeqUdpPktHead head;
    memcpy(&head, datagram.data(), sizeof(head));
    *pPktSeq = head.pktSeq;
    size_t at = kPktHead;
    while (datagram.size() - at >= kMsgHead) {
        SMsgHead msg;
        memcpy(&msg, datagram.data() + at, sizeof(msg));
        if (msg.msgSize < 0 || static_cast<size_t>(msg.msgSize) > datagram.size() - at - kMsgHead) {
            break;
        }
        pOut->push_back({msg.msgId, datagram.substr(at + kMsgHead, static_cast<size_t>(msg.msgSize))});
        at += kMsgHead + static_cast<size_t>(msg.msgSize);
    }
    return true;
}

std::string compose(const std::string &chunk) {
    ZeqUdpPktHead head = {0, 0, chunk.empty() ? 0u : static_cast<uint64_t>(static_cast<uint8_t>(chunk[0]))};
    std::string out(reinterpret_cast<const char *>(&head), sizeof(head));
    size_t at = 1;
    while (at + 2 <= chunk.size()) {
        const size_t size = static_cast<uint8_t>(chunk[at + 1]);
        SMsgHead msg = {0, static_cast<uint8_t>(chunk[at]), 0, 0, static_cast<int32_t>(size)};
        out.append(reinterpret_cast<const char *>(&msg), sizeof(msg));
        out += chunk.substr(at + 2, size);
        at += 2 + size;
    }
    return out;
}

struct Harness {
    std::vector<Message> delivered;
    int failAt = -1;

    static int32_t onMsg(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
        auto *self = static_cast<Harness *>(pParams);
        if (pHead->msgSize < 0) {
            abort();
        }
        self->delivered.push_back({pHead->msgId,
                std::string(static_cast<const char *>(pBody), static_cast<size_t>(pHead->msgSize))});
        return static_cast<int>(self->delivered.size()) - 1 == self->failAt ? -5 : 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    const uint8_t mode = in.byte();
    const bool group = mode & 1;
    const bool composed = mode & 2;
    // A group wait drops the rest of a datagram after a failed callback; only the single step
    // resumes behind it, which is what the reference follows.
    const int failAt = (mode >> 4) == 15 || group ? -1 : mode >> 4;

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return 0;
    }
    SSessionInfo session;
    memset(&session, 0, sizeof(session));
    SSocketChannelInfo channel = {};
    channel.socketFd = fds[0];
    channel.protocolType = SOCKET_PROTOCOL_UDP;
    if (SGeneralClient_InitBaseSessionData(&session, &channel, 4096) != 1) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    SChannelGroup channelGroup;
    ZeqApi_InitChannelGroup(&channelGroup);
    if (group) {
        ZeqApi_AddToChannelGroup(&channelGroup, &session);
    }

    Harness harness;
    harness.failAt = failAt;
    std::vector<Message> expected;
    uint64_t datagrams = 0;
    uint64_t lastPktSeq = 0;
    while (!in.empty()) {
        const std::string chunk = in.bytes(in.byte());
        const std::string wire = composed ? compose(chunk) : chunk;
        if (send(fds[1], wire.data(), wire.size(), MSG_DONTWAIT) != static_cast<ssize_t>(wire.size())) {
            break;
        }
        if (walk(wire, &expected, &lastPktSeq)) {
            ++datagrams;
        }
        for (int round = 0; round < 64; ++round) {
            const int32_t rc = group ? ZeqApi_WaitOnUdpChannelGroup(&channelGroup, 0, Harness::onMsg, &harness, nullptr)
                                     : ZeqApi_WaitOnUdpMsg(&session, 0, Harness::onMsg, &harness);
            if (rc == -110) {
                break;
            }
            if (rc != -5) {
                abort();    // nothing but the callback's failure may end a step early here
            }
        }
    }

    if (harness.delivered.size() != expected.size() || session.totalInMsgCount != datagrams
            || (datagrams > 0 && static_cast<uint64_t>(session.lastInMsgSeq) != lastPktSeq)) {
        abort();
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (!(harness.delivered[i] == expected[i])) {
            abort();
        }
    }
    if (group) {
        ZeqApi_DeleteFromChannelGroup(&channelGroup, &session);
    }
    SGeneralClient_Destory(&session);
    close(fds[1]);
    return 0;
}
