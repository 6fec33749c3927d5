// Receive-loop throughput over a loopback TCP connection that a writer thread keeps full.
// The peer of a plain row is a plain reader: recv into a buffer, check each head's size against
// the buffer as the kit does with lengths from the wire, and walk the heads; the peer of a batched
// row adds a direct LZ4_decompress_safe, refusing a failed one, and the checked walk of the inner
// heads. One iteration consumes kMessagesPerIteration messages (inner messages for batches); what
// a receive brings beyond that counts toward the next iteration. After the timed loop each side's
// handler sums must be those of the messages it counted.
#include <arpa/inet.h>
#include <lz4.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_recv.h"
#include "net/nuv_socket_connect.h"
#include "net/socket_message/socket_message.h"

namespace {

constexpr int64_t kMessagesPerIteration = 20000;
constexpr int kInnerPerBatch = 100;
constexpr size_t kChunkBytes = 1 << 20;
constexpr int32_t kRecvBufSize = SGENERAL_CLIENT_TCP_RECV_BUF_SIZE;

void putHead(std::string &out, uint8_t flag, uint8_t msgId, int32_t size) {
    SMsgHead head = {flag, msgId, 0, 0, size};
    out.append(reinterpret_cast<const char *>(&head), sizeof(head));
}

std::string body(size_t size, int seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>('0' + ((i / 6 + static_cast<size_t>(seed)) % 10));
    }
    return out;
}

// About kChunkBytes of whole messages; the writer sends it over and over. The body of the
// message counted k-th (inner messages for batches) starts with '0' + k % 10.
std::string buildChunk(size_t bodySize, bool batched) {
    std::string chunk;
    int seed = 0;
    while (chunk.size() < kChunkBytes || seed % 10 != 0) {
        if (!batched) {
            putHead(chunk, 0, 1, static_cast<int32_t>(bodySize));
            chunk += body(bodySize, seed++);
            continue;
        }
        std::string inner;
        for (int i = 0; i < kInnerPerBatch; ++i) {
            putHead(inner, 0, 1, static_cast<int32_t>(bodySize));
            inner += body(bodySize, seed++);
        }
        std::string packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(inner.size()))), '\0');
        packed.resize(static_cast<size_t>(LZ4_compress_default(inner.data(), packed.data(),
                static_cast<int>(inner.size()), static_cast<int>(packed.size()))));
        putHead(chunk, SMSG_FLAG_COMPRESSED | SMSG_FLAG_BATCH, 1, static_cast<int32_t>(packed.size()));
        chunk += packed;
    }
    return chunk;
}

// What countMessage sums over the first n messages of the stream (a chunk holds a multiple of ten).
uint64_t expectedTouched(int64_t n) {
    uint64_t sum = 0;
    for (int64_t k = 0; k < n; ++k) {
        sum += static_cast<uint64_t>('0' + k % 10) + 1;
    }
    return sum;
}

// A loopback connection whose server side a thread keeps writing the chunk into.
class Feed {
public:
    explicit Feed(std::string chunk) : chunk_(std::move(chunk)) {
        listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listenFd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr));
        listen(listenFd_, 1);
        socklen_t len = sizeof(addr);
        getsockname(listenFd_, reinterpret_cast<struct sockaddr *>(&addr), &len);
        const std::string uri = "tcp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
        SNet_ConnectToUri3(uri.c_str(), nullptr, &channel, nullptr);
        serverFd_ = accept(listenFd_, nullptr, nullptr);
        writer_ = std::thread([this] {
            while (!stop_.load(std::memory_order_relaxed)) {
                if (send(serverFd_, chunk_.data(), chunk_.size(), MSG_NOSIGNAL) <= 0) {
                    break;
                }
            }
        });
    }
    ~Feed() {
        stop_ = true;
        shutdown(channel.socketFd, SHUT_RDWR);
        shutdown(serverFd_, SHUT_RDWR);
        writer_.join();
        close(serverFd_);
        close(listenFd_);
    }
    SSocketChannelInfo channel = {};

private:
    std::string chunk_;
    int listenFd_ = -1;
    int serverFd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

struct Counter {
    int64_t messages = 0;
    uint64_t touched = 0;
};

void checkTouched(benchmark::State &state, const Counter &counter) {
    if (counter.touched != expectedTouched(counter.messages)) {
        state.SkipWithError("the handler did not see the messages that were sent");
    }
}

int32_t countMessage(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
    auto *counter = static_cast<Counter *>(pParams);
    counter->messages++;
    counter->touched += static_cast<uint8_t>(*static_cast<const char *>(pBody)) + pHead->msgId;
    return 0;
}

void kitLoop(benchmark::State &state, size_t bodySize, bool batched) {
    Feed feed(buildChunk(bodySize, batched));
    SSessionInfo session;
    memset(&session, 0, sizeof(session));
    SGeneralClient_InitBaseSessionData(&session, &feed.channel, kRecvBufSize);
    Counter counter;
    int64_t target = 0;
    for (auto _ : state) {
        target += kMessagesPerIteration;
        while (counter.messages < target) {
            if (SGeneralClient_WaitOnTcpMsgCompressible(&session, 1000, 1, countMessage, &counter) < 0) {
                state.SkipWithError("receive failed");
                break;
            }
        }
    }
    checkTouched(state, counter);
    state.SetItemsProcessed(state.iterations() * kMessagesPerIteration);
    SGeneralClient_Destory(&session);
}

// A plain reader: recv as much as fits, walk the heads, move the tail when space runs low. With
// batches also decompress each outer body straight into a fixed buffer and walk it. A size from
// the wire that does not fit its buffer stops the loop.
void rawLoop(benchmark::State &state, size_t bodySize, bool batched) {
    Feed feed(buildChunk(bodySize, batched));
    const int fd = feed.channel.socketFd;
    std::vector<char> buf(kRecvBufSize);
    std::vector<char> plain(SGENERAL_CLIENT_CODEC_BUF_SIZE + 2024);
    size_t start = 0;
    size_t end = 0;
    Counter counter;
    int64_t target = 0;
    // Handlers are reached through a pointer, as the kit's C callback is.
    SOnMsgCallback volatile fnCount = countMessage;
    for (auto _ : state) {
        target += kMessagesPerIteration;
        while (counter.messages < target) {
            if (buf.size() - end < 0x20000) {
                memmove(buf.data(), buf.data() + start, end - start);
                end -= start;
                start = 0;
            }
            const ssize_t n = recv(fd, buf.data() + end, buf.size() - end, 0);
            if (n <= 0) {
                state.SkipWithError("receive failed");
                break;
            }
            end += static_cast<size_t>(n);
            while (end - start >= sizeof(SMsgHead)) {
                SMsgHead *pHead = reinterpret_cast<SMsgHead *>(buf.data() + start);
                if (pHead->msgSize < 0 || static_cast<size_t>(pHead->msgSize) > buf.size() - sizeof(SMsgHead)) {
                    state.SkipWithError("a message larger than the buffer");
                    return;
                }
                const size_t len = sizeof(SMsgHead) + static_cast<size_t>(pHead->msgSize);
                if (end - start < len) {
                    break;
                }
                if (!batched) {
                    fnCount(nullptr, pHead, pHead + 1, &counter);
                } else {
                    const int out = LZ4_decompress_safe(reinterpret_cast<const char *>(pHead + 1), plain.data(),
                            pHead->msgSize, static_cast<int>(plain.size()));
                    if (out < 0) {
                        state.SkipWithError("a batch that does not decompress");
                        return;
                    }
                    for (int off = 0; off < out;) {
                        SMsgHead *pInner = reinterpret_cast<SMsgHead *>(plain.data() + off);
                        if (out - off < static_cast<int>(sizeof(SMsgHead)) || pInner->msgSize < 0
                                || pInner->msgSize > out - off - static_cast<int>(sizeof(SMsgHead))) {
                            state.SkipWithError("an inner message beyond its batch");
                            return;
                        }
                        off += static_cast<int>(sizeof(SMsgHead)) + pInner->msgSize;
                        fnCount(nullptr, pInner, pInner + 1, &counter);
                    }
                }
                start += len;
            }
        }
    }
    checkTouched(state, counter);
    state.SetItemsProcessed(state.iterations() * kMessagesPerIteration);
}

BENCHMARK_CAPTURE(kitLoop, plain64, 64, false)->Name("recv 64B plain/kit")->UseRealTime();
BENCHMARK_CAPTURE(rawLoop, plain64, 64, false)->Name("recv 64B plain/peer")->UseRealTime();
BENCHMARK_CAPTURE(kitLoop, plain1k, 1024, false)->Name("recv 1KiB plain/kit")->UseRealTime();
BENCHMARK_CAPTURE(rawLoop, plain1k, 1024, false)->Name("recv 1KiB plain/peer")->UseRealTime();
BENCHMARK_CAPTURE(kitLoop, batch64, 64, true)->Name("recv 64B lz4 batch/kit")->UseRealTime();
BENCHMARK_CAPTURE(rawLoop, batch64, 64, true)->Name("recv 64B lz4 batch/peer")->UseRealTime();
BENCHMARK_CAPTURE(kitLoop, batch1k, 1024, true)->Name("recv 1KiB lz4 batch/kit")->UseRealTime();
BENCHMARK_CAPTURE(rawLoop, batch1k, 1024, true)->Name("recv 1KiB lz4 batch/peer")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
