// The four session receive loops and the four group receives over a socketpair (stream or
// datagram), fed plain, LZ4 and LZ4-batch frames, checked against a small reference decoder of
// the message head: every message delivered must be the next one the reference expects, and no
// message may be made up from the bytes of two datagrams.
//
// Input: a mode byte (bit 0 datagram, bit 1 decompressing variant, bit 2 group receive, bit 3
// composed frames, bits 4-7 the callback that fails, 15 for none), a buffer-size byte, then
// chunks of a length byte and that many bytes. Each chunk is one send (one datagram). Composed,
// a chunk is a flag byte, an id byte and a body that the harness frames, compressing it when
// the flag asks for LZ4; otherwise a chunk is sent as it is.
#include <lz4.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_group.h"
#include "net/general_client_env/general_client_recv.h"

namespace {

constexpr int32_t kHead = 8;
constexpr int32_t kCodecCapacity = 528384;  // the session's decompression buffer
constexpr uint8_t kCompressed = 0x80;
constexpr uint8_t kBatch = 0x20;

struct Message {
    uint8_t flag;
    uint8_t id;
    std::string body;
    int32_t batch;      // index of the batch the message came from, -1 for none
    bool operator==(const Message &o) const { return flag == o.flag && id == o.id && body == o.body; }
};

int32_t readSize(const std::string &s, size_t at) {
    int32_t v;
    memcpy(&v, s.data() + at + 4, sizeof(v));
    return v;
}

// The reference: what the loops must deliver from `bytes`, a whole stream or one datagram.
// *pConsumed is how far the framing could be followed (a stream stops at an incomplete message).
// Returns false when the framing cannot go on at all (a refused size, a broken LZ4 block).
bool decode(const std::string &bytes, size_t *pConsumed, int32_t bufSize, bool decompress, bool datagram,
        std::vector<Message> *pOut, int32_t *pBatchCount) {
    size_t at = 0;
    bool sound = true;
    while (bytes.size() - at >= kHead) {
        const int32_t size = readSize(bytes, at);
        if (size < 0 || size > bufSize - kHead) {
            sound = false;
            break;
        }
        if (bytes.size() - at < static_cast<size_t>(kHead + size)) {
            break;
        }
        const uint8_t flag = static_cast<uint8_t>(bytes[at]);
        const uint8_t id = static_cast<uint8_t>(bytes[at + 1]);
        const std::string body = bytes.substr(at + kHead, static_cast<size_t>(size));
        if (decompress && (flag & kCompressed)) {
            std::string out(kCodecCapacity, '\0');
            const int n = LZ4_decompress_safe(body.data(), out.data(), size, kCodecCapacity);
            if (n <= 0) {
                sound = false;
                break;
            }
            out.resize(static_cast<size_t>(n));
            if ((flag & kBatch) == 0) {
                pOut->push_back({flag, id, out, -1});
            } else {
                const int32_t batch = (*pBatchCount)++;
                size_t inner = 0;
                while (inner < out.size()) {
                    const int32_t innerSize = out.size() - inner >= kHead ? readSize(out, inner) : -1;
                    if (innerSize < 0 || static_cast<size_t>(innerSize) > out.size() - inner - kHead) {
                        break;
                    }
                    pOut->push_back({static_cast<uint8_t>(out[inner]), static_cast<uint8_t>(out[inner + 1]),
                            out.substr(inner + kHead, static_cast<size_t>(innerSize)), batch});
                    inner += kHead + static_cast<size_t>(innerSize);
                }
            }
        } else {
            pOut->push_back({flag, id, body, -1});
        }
        at += kHead + static_cast<size_t>(size);
    }
    *pConsumed = datagram ? bytes.size() : at;
    return sound;
}

std::string frame(uint8_t flag, uint8_t id, const std::string &body) {
    std::string wire(kHead, '\0');
    wire[0] = static_cast<char>(flag);
    wire[1] = static_cast<char>(id);
    const int32_t size = static_cast<int32_t>(body.size());
    memcpy(&wire[4], &size, sizeof(size));
    return wire + body;
}

std::string compose(const std::string &chunk) {
    const uint8_t flag = chunk.size() > 0 ? static_cast<uint8_t>(chunk[0]) : 0;
    const uint8_t id = chunk.size() > 1 ? static_cast<uint8_t>(chunk[1]) : 0;
    const std::string body = chunk.size() > 2 ? chunk.substr(2) : std::string();
    if (!(flag & kCompressed)) {
        return frame(flag, id, body);
    }
    std::string packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(body.size()))), '\0');
    const int n = LZ4_compress_default(body.data(), packed.data(), static_cast<int>(body.size()),
            static_cast<int>(packed.size()));
    packed.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return frame(flag, id, packed);
}

struct Harness {
    std::vector<Message> delivered;
    int failAt = -1;

    static int32_t onMsg(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
        auto *self = static_cast<Harness *>(pParams);
        const int32_t size = pHead->msgSize;
        if (size < 0) {
            abort();
        }
        self->delivered.push_back({pHead->msgFlag, pHead->msgId,
                std::string(static_cast<const char *>(pBody), static_cast<size_t>(size)), -1});
        const int position = static_cast<int>(self->delivered.size()) - 1;
        return position == self->failAt ? -5 : 0;
    }
};

using SessionWait = int32_t (*)(SSessionInfo *, int32_t, int32_t, SOnMsgCallback, void *);
using GroupWait = int32_t (*)(SChannelGroup *, int32_t, int32_t, SOnMsgCallback, void *, SSessionInfo **);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    const uint8_t mode = in.byte();
    const bool datagram = mode & 1;
    const bool decompress = mode & 2;
    const bool group = mode & 4;
    const bool composed = mode & 8;
    const int failAt = (mode >> 4) == 15 ? -1 : mode >> 4;
    const int32_t requestedBuf = 4096 << (in.byte() % 4);

    int fds[2];
    if (socketpair(AF_UNIX, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0, fds) != 0) {
        return 0;
    }
    SSessionInfo session;
    memset(&session, 0, sizeof(session));
    SSocketChannelInfo channel = {};
    channel.socketFd = fds[0];
    channel.protocolType = datagram ? SOCKET_PROTOCOL_UDP : SOCKET_PROTOCOL_TCP;
    if (SGeneralClient_InitBaseSessionData(&session, &channel, requestedBuf) != 1) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    SChannelGroup channelGroup;
    SGeneralClient_InitChannelGroup(&channelGroup);
    if (group) {
        SGeneralClient_AddToChannelGroup(&channelGroup, &session);
    }
    const SessionWait kSessionWaits[2][2] = {
        {SGeneralClient_WaitOnTcpMsg, SGeneralClient_WaitOnTcpMsgCompressible},
        {SGeneralClient_WaitOnUdpMsg, SGeneralClient_WaitOnUdpMsgCompressible},
    };
    const GroupWait kGroupWaits[2][2] = {
        {SGeneralClient_WaitOnTcpChannelGroup, SGeneralClient_WaitOnTcpChannelGroupCompressible},
        {SGeneralClient_WaitOnUdpChannelGroup, SGeneralClient_WaitOnUdpChannelGroupCompressible},
    };

    Harness harness;
    harness.failAt = failAt;
    std::vector<Message> expected;
    int32_t batchCount = 0;
    std::string stream;         // stream bytes sent and not yet decoded by the reference
    bool sound = true;
    const int32_t bufSize = session.recvBuf.bufSize;

    while (!in.empty() && sound) {
        const std::string chunk = in.bytes(in.byte());
        const std::string wire = composed ? compose(chunk) : chunk;
        if (send(fds[1], wire.data(), wire.size(), MSG_DONTWAIT) != static_cast<ssize_t>(wire.size())) {
            break;
        }
        size_t consumed = 0;
        if (datagram) {
            // A datagram the framing cannot follow is dropped; the next one starts clean.
            decode(wire, &consumed, bufSize, decompress, true, &expected, &batchCount);
        } else {
            stream += wire;
            sound = decode(stream, &consumed, bufSize, decompress, false, &expected, &batchCount);
            stream.erase(0, consumed);
        }
        // Drain what arrived; stop at a failure that leaves the stream out of step.
        for (int round = 0; round < 64; ++round) {
            SSessionInfo *pFailed = nullptr;
            const int32_t rc = group
                    ? kGroupWaits[datagram][decompress](&channelGroup, 0, 0, Harness::onMsg, &harness, &pFailed)
                    : kSessionWaits[datagram][decompress](&session, 0, 0, Harness::onMsg, &harness);
            if (rc == -110) {
                break;
            }
            if (rc == -5 || (datagram && (rc == -74 || rc == -8))) {
                continue;
            }
            sound = false;
            break;
        }
    }

    // A callback that failed inside a batch drops the batch's rest: the reference drops it too.
    if (failAt >= 0 && static_cast<size_t>(failAt) < harness.delivered.size() && static_cast<size_t>(failAt) < expected.size()
            && expected[static_cast<size_t>(failAt)].batch >= 0) {
        const int32_t batch = expected[static_cast<size_t>(failAt)].batch;
        size_t next = static_cast<size_t>(failAt) + 1;
        while (next < expected.size() && expected[next].batch == batch) {
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(next));
        }
    }
    if (harness.delivered.size() > expected.size()) {
        abort();    // a message the framing does not hold
    }
    for (size_t i = 0; i < harness.delivered.size(); ++i) {
        if (!(harness.delivered[i] == expected[i])) {
            abort();
        }
    }

    if (group) {
        SGeneralClient_DeleteFromChannelGroup(&channelGroup, &session);
    }
    SGeneralClient_Destory(&session);
    close(fds[1]);
    return 0;
}
