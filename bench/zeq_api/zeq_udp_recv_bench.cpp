// Multicast receive throughput, on plain UDP sockets on 127.0.0.1 that a sender thread keeps fed
// with datagrams of ten 320-byte snapshots behind the 16-byte packet head (the receive step does
// not care how the datagram was addressed). The peer of each row is a plain reader: poll, recv one
// datagram, walk its heads, checking each size from the wire against the datagram as the kit
// does. Datagrams the receiver is too slow for are dropped by the system, as on a real multicast
// feed; one iteration is kMessagesPerIteration messages handed out. After the timed loop each
// side's handler must have seen whole datagrams of the messages sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/general_client_env/general_client_env.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_recv.h"
#include "zeq_api/zeq_api_session_records.h"

namespace {

constexpr int64_t kMessagesPerIteration = 20000;
constexpr int kMessagesPerDatagram = 10;
constexpr int32_t kSnapshotSize = 320;
constexpr int kMaxSockets = 4;

std::string datagram(uint64_t pktSeq) {
    ZeqUdpPktHead head = {kMessagesPerDatagram, 0, pktSeq};
    std::string out(reinterpret_cast<const char *>(&head), sizeof(head));
    for (int i = 0; i < kMessagesPerDatagram; ++i) {
        SMsgHead msg = {0, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, 0, 0, kSnapshotSize};
        out.append(reinterpret_cast<const char *>(&msg), sizeof(msg));
        out.append(static_cast<size_t>(kSnapshotSize), static_cast<char>('0' + i));
    }
    return out;
}

// Receiving sockets on 127.0.0.1 and a thread that sends datagrams to them in turn.
class Feed {
public:
    explicit Feed(int socketCount) : count_(socketCount) {
        sender_ = socket(AF_INET, SOCK_DGRAM, 0);
        for (int i = 0; i < count_; ++i) {
            fds_[i] = socket(AF_INET, SOCK_DGRAM, 0);
            int size = 4 << 20;
            setsockopt(fds_[i], SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
            struct sockaddr_in addr = {};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(fds_[i], reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr));
            socklen_t len = sizeof(addr);
            getsockname(fds_[i], reinterpret_cast<struct sockaddr *>(&addr), &len);
            to_[i] = addr;
            channels[i].socketFd = fds_[i];
            channels[i].protocolType = SOCKET_PROTOCOL_UDP;
        }
        writer_ = std::thread([this] {
            uint64_t seq = 1;
            while (!stop_.load(std::memory_order_relaxed)) {
                const std::string bytes = datagram(seq);
                for (int i = 0; i < count_; ++i) {
                    sendto(sender_, bytes.data(), bytes.size(), 0, reinterpret_cast<struct sockaddr *>(&to_[i]),
                            sizeof(to_[i]));
                }
                ++seq;
            }
        });
    }
    ~Feed() {
        stop_ = true;
        writer_.join();
        close(sender_);
    }
    int fd(int i) const { return fds_[i]; }
    SSocketChannelInfo channels[kMaxSockets] = {};

private:
    int count_;
    int sender_ = -1;
    int fds_[kMaxSockets] = {-1, -1, -1, -1};
    struct sockaddr_in to_[kMaxSockets] = {};
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

struct Counter {
    int64_t messages = 0;
    uint64_t touched = 0;
};

// Datagrams are dropped whole, so the handler sees whole datagrams of the same ten messages.
void checkCounted(benchmark::State &state, const Counter &counter) {
    uint64_t perDatagram = 0;
    for (int i = 0; i < kMessagesPerDatagram; ++i) {
        perDatagram += static_cast<uint64_t>('0' + i) + ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT;
    }
    if (counter.messages % kMessagesPerDatagram != 0
            || counter.touched != static_cast<uint64_t>(counter.messages / kMessagesPerDatagram) * perDatagram) {
        state.SkipWithError("the handler did not see the messages that were sent");
    }
}

int32_t countMessage(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
    auto *counter = static_cast<Counter *>(pParams);
    counter->messages++;
    counter->touched += static_cast<uint8_t>(*static_cast<const char *>(pBody)) + pHead->msgId;
    return 0;
}

void kitLoop(benchmark::State &state, int socketCount) {
    Feed feed(socketCount);
    SSessionInfo sessions[kMaxSockets];
    SChannelGroup group;
    ZeqApi_InitChannelGroup(&group);
    for (int i = 0; i < socketCount; ++i) {
        memset(&sessions[i], 0, sizeof(sessions[i]));
        SGeneralClient_InitBaseSessionData(&sessions[i], &feed.channels[i], SGENERAL_CLIENT_UDP_RECV_BUF_SIZE);
        ZeqApi_AddToChannelGroup(&group, &sessions[i]);
    }
    Counter counter;
    int64_t target = 0;
    for (auto _ : state) {
        target += kMessagesPerIteration;
        while (counter.messages < target) {
            const int32_t rc = socketCount == 1 ? ZeqApi_WaitOnUdpMsg(&sessions[0], 1000, countMessage, &counter)
                                                : ZeqApi_WaitOnUdpChannelGroup(&group, 1000, countMessage, &counter,
                                                          nullptr);
            if (rc < 0 && rc != -110) {
                state.SkipWithError("receive failed");
                break;
            }
        }
    }
    checkCounted(state, counter);
    state.SetItemsProcessed(state.iterations() * kMessagesPerIteration);
    ZeqApi_DestoryChannelGroup(&group);
}

// A plain reader: poll the sockets, recv one datagram from each ready one, walk its messages; a
// message whose size runs past the datagram ends the walk.
void rawLoop(benchmark::State &state, int socketCount) {
    Feed feed(socketCount);
    struct pollfd pfds[kMaxSockets] = {};
    for (int i = 0; i < socketCount; ++i) {
        pfds[i] = {feed.fd(i), POLLIN, 0};
    }
    std::vector<char> buf(SGENERAL_CLIENT_UDP_RECV_BUF_SIZE);
    Counter counter;
    int64_t target = 0;
    // Handlers are reached through a pointer, as the kit's C callback is.
    SOnMsgCallback volatile fnCount = countMessage;
    for (auto _ : state) {
        target += kMessagesPerIteration;
        while (counter.messages < target) {
            if (poll(pfds, static_cast<nfds_t>(socketCount), 1000) <= 0) {
                continue;
            }
            for (int i = 0; i < socketCount; ++i) {
                if (!(pfds[i].revents & POLLIN)) {
                    continue;
                }
                const ssize_t n = recv(pfds[i].fd, buf.data(), buf.size(), MSG_DONTWAIT);
                for (ssize_t off = static_cast<ssize_t>(sizeof(ZeqUdpPktHead));
                        off + static_cast<ssize_t>(sizeof(SMsgHead)) <= n;) {
                    SMsgHead *pHead = reinterpret_cast<SMsgHead *>(buf.data() + off);
                    if (pHead->msgSize < 0 || pHead->msgSize > n - off - static_cast<ssize_t>(sizeof(SMsgHead))) {
                        break;
                    }
                    off += static_cast<ssize_t>(sizeof(SMsgHead)) + pHead->msgSize;
                    fnCount(nullptr, pHead, pHead + 1, &counter);
                }
            }
        }
    }
    checkCounted(state, counter);
    state.SetItemsProcessed(state.iterations() * kMessagesPerIteration);
}

BENCHMARK_CAPTURE(kitLoop, one, 1)->Name("udp 10x320B datagram/kit")->UseRealTime();
BENCHMARK_CAPTURE(rawLoop, one, 1)->Name("udp 10x320B datagram/peer")->UseRealTime();
BENCHMARK_CAPTURE(kitLoop, group4, 4)->Name("udp group of 4/kit")->UseRealTime();
BENCHMARK_CAPTURE(rawLoop, group4, 4)->Name("udp group of 4/peer")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
