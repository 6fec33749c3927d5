/*
 * Plays the far end of a framed connection for tests. Builders turn heads and bodies into wire
 * bytes, a script lists what to send, await or close, and a connection accepted from a loopback
 * TCP or Unix socket listener plays it. serve() and serveEach() do this on a background thread
 * that uses the peer's own members, so join() has to end it before the peer is served again or
 * destroyed. Further helpers fill a listener's queue, find a port without a listener and send
 * datagrams.
 */
#include "support/framed_peer.hpp"

#include <arpa/inet.h>
#include <lz4.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace pev_test {

namespace {

// Writes the least significant byte first whatever the host's byte order: 300 (0x12C) goes out as
// 2C 01 00 00. The unsigned copy keeps the shifts well defined for negative values.
void putLe32(std::string &out, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// True also when poll reports an error or a hang-up, so the caller learns from its next read or
// accept what happened. A signal restarts the wait with the full timeout.
bool waitFd(int fd, short events, int timeoutMs) {
    struct pollfd pfd = {fd, events, 0};
    int rc;
    do {
        rc = poll(&pfd, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

void sleepMs(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

}  // namespace

// ---- Wire builders -------------------------------------------------------------------------

std::string wireHead(const HeadFields &head, int32_t msgSize) {
    std::string out;
    out.push_back(static_cast<char>(head.flag));
    out.push_back(static_cast<char>(head.msgId));
    out.push_back(static_cast<char>(head.status));
    out.push_back(static_cast<char>(head.detailStatus));
    putLe32(out, msgSize);
    return out;
}

// The size in the head counts the body alone, without the eight bytes of the head itself.
std::string wireMessage(const HeadFields &head, std::string_view body) {
    return wireHead(head, static_cast<int32_t>(body.size())).append(body);
}

std::string lz4Block(std::string_view raw) {
    // LZ4_compressBound gives the largest size the output can reach, so incompressible input fits
    // too. The string is cut to the real length afterwards.
    std::string out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(raw.size()))), '\0');
    const int n = LZ4_compress_default(raw.data(), out.data(), static_cast<int>(raw.size()),
            static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Sets the flag on a copy of the head. The size written is that of the compressed block, not of
// the original body.
std::string wireCompressed(const HeadFields &head, std::string_view body) {
    HeadFields flagged = head;
    flagged.flag |= kFlagCompressed;
    return wireMessage(flagged, lz4Block(body));
}

// Each message comes with its own head. They are joined and compressed as one body under an outer
// head, so a receiver has to decompress first and then walk the inner heads.
std::string wireBatch(const HeadFields &head, const std::vector<std::string> &framedMessages) {
    std::string packed;
    for (const auto &msg : framedMessages) {
        packed += msg;
    }
    HeadFields flagged = head;
    flagged.flag |= kFlagCompressed | kFlagBatch;
    return wireMessage(flagged, lz4Block(packed));
}

// The same size and seed give the same bytes, so a test can rebuild the body it expects. The
// letter is drawn anew every 8 bytes: a size of 20 gives runs of 8, 8 and 4.
std::string patternBody(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        // Runs of repeated bytes keep the body compressible, the seed keeps bodies apart.
        if (i % 8 == 0) {
            x = x * 1103515245u + 12345u;
        }
        // Taken from the upper bits because the low bits of such a generator repeat after very few
        // steps.
        out[i] = static_cast<char>('a' + (x >> 16) % 26);
    }
    return out;
}

// ---- Scripts -------------------------------------------------------------------------------

PeerScript &PeerScript::send(std::string bytes, size_t chunk, int gapMs) {
    steps_.push_back({PeerStep::Kind::kSend, std::move(bytes), chunk, gapMs, 0});
    return *this;
}

PeerScript &PeerScript::delay(int ms) {
    // The wait is stored in gapMs, the field play() sleeps on for this kind of step.
    steps_.push_back({PeerStep::Kind::kDelay, {}, 0, ms, 0});
    return *this;
}

PeerScript &PeerScript::expect(size_t bytes) {
    steps_.push_back({PeerStep::Kind::kExpect, {}, 0, 0, bytes});
    return *this;
}

PeerScript &PeerScript::close() {
    steps_.push_back({PeerStep::Kind::kClose, {}, 0, 0, 0});
    return *this;
}

// ---- Connections ---------------------------------------------------------------------------

PeerConnection::PeerConnection(PeerConnection &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PeerConnection &PeerConnection::operator=(PeerConnection &&other) noexcept {
    // Without this check a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

PeerConnection::~PeerConnection() {
    close();
}

void PeerConnection::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Reset so that an explicit close followed by the destructor closes the descriptor once.
        fd_ = -1;
    }
}

// Sends in pieces to exercise a receiver's reassembly: 10 bytes with a chunk of 4 leave as 4, 4
// and 2, with a pause between pieces but none after the last. A chunk of 0 sends everything as one
// piece.
bool PeerConnection::send(std::string_view bytes, size_t chunk, int gapMs) {
    const size_t piece = chunk == 0 ? bytes.size() : chunk;
    size_t off = 0;
    while (off < bytes.size()) {
        const size_t len = std::min(piece, bytes.size() - off);
        size_t sent = 0;
        while (sent < len) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return, where
            // SIGPIPE would end the test process. The loop is there because send may take only
            // part of a piece.
            const ssize_t n = ::send(fd_, bytes.data() + off + sent, len - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        off += len;
        if (off < bytes.size()) {
            sleepMs(gapMs);
        }
    }
    return true;
}

// Returns fewer than n bytes when the stream ends or a wait runs out. The timeout applies to each
// wait, so a slow trickle can take longer in total.
std::string PeerConnection::read(size_t n, int timeoutMs) {
    std::string out;
    char buf[4096];
    while (out.size() < n && waitFd(fd_, POLLIN, timeoutMs)) {
        // Asks for no more than is still missing, so bytes of the next message stay in the socket
        // for the next read.
        const ssize_t got = ::recv(fd_, buf, std::min(sizeof(buf), n - out.size()), 0);
        if (got <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(got));
    }
    return out;
}

std::string PeerConnection::play(const PeerScript &script) {
    std::string received;
    for (const PeerStep &step : script.steps()) {
        switch (step.kind) {
        case PeerStep::Kind::kSend:
            // A failed send ends the script, with whatever was received until then as the result.
            if (!send(step.bytes, step.chunk, step.gapMs)) {
                return received;
            }
            break;
        case PeerStep::Kind::kDelay:
            sleepMs(step.gapMs);
            break;
        case PeerStep::Kind::kExpect:
            // A short read does not stop the script. The missing bytes show in the returned
            // string.
            received += read(step.expectBytes);
            break;
        case PeerStep::Kind::kClose:
            close();
            return received;
        }
    }
    return received;
}

// ---- Listeners -----------------------------------------------------------------------------

FramedPeer FramedPeer::tcp(int backlog) {
    FramedPeer peer;
    peer.listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(peer.listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so the system picks a free one, which getsockname then
    // reports.
    if (bind(peer.listenFd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0
            || listen(peer.listenFd_, backlog) != 0) {
        ::close(peer.listenFd_);
        // With -1 here accept() returns an invalid connection at once instead of waiting.
        peer.listenFd_ = -1;
        return peer;
    }
    socklen_t len = sizeof(addr);
    getsockname(peer.listenFd_, reinterpret_cast<struct sockaddr *>(&addr), &len);
    peer.port_ = ntohs(addr.sin_port);
    peer.uri_ = "tcp://127.0.0.1:" + std::to_string(peer.port_);
    return peer;
}

FramedPeer FramedPeer::unixDomain(const std::string &dir) {
    FramedPeer peer;
    static int serial = 0;
    // The process id and the serial number keep the names of several peers in one directory apart.
    peer.path_ = dir + "/peer" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".sock";
    peer.listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, peer.path_.c_str(), sizeof(addr.sun_path) - 1);
    if (bind(peer.listenFd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0
            || listen(peer.listenFd_, 64) != 0) {
        ::close(peer.listenFd_);
        peer.listenFd_ = -1;
        return peer;
    }
    peer.uri_ = "ipc://" + peer.path_;
    return peer;
}

// Move a peer only while it is not serving, as the player thread holds the address of the object
// it was started on. path_ is exchanged for an empty string so that the moved-from destructor does
// not unlink the socket file.
FramedPeer::FramedPeer(FramedPeer &&other) noexcept
        : listenFd_(std::exchange(other.listenFd_, -1)), port_(other.port_), uri_(std::move(other.uri_)),
          path_(std::exchange(other.path_, std::string())), player_(std::move(other.player_)),
          received_(std::move(other.received_)), stopping_(other.stopping_.load()),
          acceptedCount_(other.acceptedCount_.load()), fillers_(std::move(other.fillers_)) {}

// The player is joined first because it may still be accepting on listenFd_.
FramedPeer::~FramedPeer() {
    join();
    unsaturate();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
    if (!path_.empty()) {
        unlink(path_.c_str());
    }
}

// An empty path_ marks a TCP peer. TCP_NODELAY has no meaning on a Unix socket.
PeerConnection FramedPeer::accept(int timeoutMs) {
    if (listenFd_ < 0 || !waitFd(listenFd_, POLLIN, timeoutMs)) {
        return PeerConnection();
    }
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0 && path_.empty()) {
        // Pieces of a split send must leave as separate segments.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    return PeerConnection(fd);
}

void FramedPeer::serve(PeerScript script, int acceptTimeoutMs) {
    // Assigning to a std::thread that is still joinable would terminate the process.
    join();
    player_ = std::thread([this, script = std::move(script), acceptTimeoutMs]() {
        PeerConnection conn = accept(acceptTimeoutMs);
        if (conn.valid()) {
            received_ = conn.play(script);
        }
    });
}

// Plays the same script to every client it accepts, each on a thread of its own, until join()
// raises stopping_. What those clients send is not kept.
void FramedPeer::serveEach(PeerScript script) {
    join();
    player_ = std::thread([this, script = std::move(script)]() {
        std::vector<std::thread> plays;
        while (!stopping_.load()) {
            // The short timeout lets the loop look at stopping_ about every 20 ms when no client
            // comes.
            PeerConnection conn = accept(20);
            if (!conn.valid()) {
                continue;
            }
            ++acceptedCount_;
            // The threads share the script by reference. That holds because they are all joined
            // before the player, which owns it, returns.
            plays.emplace_back([&script, conn = std::move(conn)]() mutable { conn.play(script); });
        }
        for (auto &play : plays) {
            play.join();
        }
    });
}

// Ends serveEach() through stopping_. A serve() player ignores the flag and is waited for until
// its script ends or its accept times out. The flag is lowered again so that the peer can serve
// once more.
std::string FramedPeer::join() {
    stopping_ = true;
    if (player_.joinable()) {
        player_.join();
    }
    stopping_ = false;
    return received_;
}

// For a TCP peer whose connections nobody accepts. Opens up to 16 non-blocking connections, and
// true means that one of them got no answer within 200 ms. The descriptors are kept, since closing
// them could free the queue.
bool FramedPeer::saturate() {
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 16; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        fillers_.push_back(fd);
        const int rc = connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr));
        // A connect still in progress after a while has had its handshake dropped: the queue is full.
        if (rc != 0 && errno == EINPROGRESS && !waitFd(fd, POLLOUT, 200)) {
            return true;
        }
    }
    return false;
}

void FramedPeer::unsaturate() {
    for (int fd : fillers_) {
        ::close(fd);
    }
    // Emptied so that the destructor's call does not close the same numbers again.
    fillers_.clear();
}

// Returns a bound socket that the caller must close, or -1 with *pPort left as it was. A stream
// socket from here is not listening.
int bindLoopback(int type, int *pPort) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0
            || getsockname(fd, reinterpret_cast<struct sockaddr *>(&addr), &len) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    *pPort = ntohs(addr.sin_port);
    return fd;
}

// The port was free a moment ago and has no listener, so a connect to it is refused. Returns 0
// when no port could be bound.
int refusedTcpPort() {
    int port = 0;
    const int fd = bindLoopback(SOCK_STREAM, &port);
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

// ---- Datagrams -----------------------------------------------------------------------------

DatagramSender::DatagramSender() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

DatagramSender::~DatagramSender() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Takes a numeric IPv4 address; a host name gives false. True means the system took the whole
// datagram, not that it arrived.
bool DatagramSender::sendTo(const std::string &ip, int port, std::string_view datagram) {
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
        return false;
    }
    return sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<struct sockaddr *>(&addr),
                   sizeof(addr))
            == static_cast<ssize_t>(datagram.size());
}

}  // namespace pev_test
