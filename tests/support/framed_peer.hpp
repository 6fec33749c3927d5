// A scripted peer that speaks the kit's framed messages: an 8-byte head (flag, id, status,
// detail status, little-endian body size) and a body, optionally one LZ4 block or an LZ4 block
// of headed messages. Tests script what it sends and how: whole, split into pieces, delayed,
// cut off mid-message, or with heads that lie. It uses plain sockets only, never the kit.
//
// Layers, each usable alone: wire builders (strings of bytes), a script (a list of steps),
// stream peers (a TCP listener on 127.0.0.1 or a Unix-domain listener in a directory, and the
// connections they accept), and a datagram sender on loopback.
#ifndef PEV_TESTS_SUPPORT_FRAMED_PEER_HPP
#define PEV_TESTS_SUPPORT_FRAMED_PEER_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pev_test {

// ---- Wire builders -------------------------------------------------------------------------

constexpr uint8_t kFlagCompressed = 0x80;
constexpr uint8_t kFlagBatch = 0x20;

struct HeadFields {
    uint8_t flag = 0;
    uint8_t msgId = 0;
    uint8_t status = 0;
    uint8_t detailStatus = 0;
};

// A head alone, with any size, true or not.
std::string wireHead(const HeadFields &head, int32_t msgSize);

// A head and its body, the size taken from the body.
std::string wireMessage(const HeadFields &head, std::string_view body);
inline std::string wireMessage(uint8_t msgId, std::string_view body) {
    return wireMessage(HeadFields{0, msgId, 0, 0}, body);
}

// One LZ4 block of the bytes.
std::string lz4Block(std::string_view raw);

// A message whose body is the LZ4 block of `body` (flag 0x80 added to head.flag).
std::string wireCompressed(const HeadFields &head, std::string_view body);

// A compressed batch: the LZ4 block of the framed messages back to back (flags 0x80 | 0x20).
std::string wireBatch(const HeadFields &head, const std::vector<std::string> &framedMessages);

// A body of `size` bytes that differs per message and compresses somewhat.
std::string patternBody(size_t size, uint32_t seed);

// ---- Scripts -------------------------------------------------------------------------------

struct PeerStep {
    enum class Kind { kSend, kDelay, kExpect, kClose };
    Kind kind;
    std::string bytes;      // kSend
    size_t chunk = 0;       // kSend: piece size, 0 = one write
    int gapMs = 0;          // kSend: pause between pieces; kDelay: the pause
    size_t expectBytes = 0; // kExpect: bytes to read from the client
};

class PeerScript {
public:
    // Sends bytes in one write, or in pieces of `chunk` bytes with a pause between them.
    PeerScript &send(std::string bytes, size_t chunk = 0, int gapMs = 0);
    PeerScript &delay(int ms);
    // Reads this many bytes from the client before going on (kept in what the play returns).
    PeerScript &expect(size_t bytes);
    // Closes the connection; any later step is skipped.
    PeerScript &close();
    const std::vector<PeerStep> &steps() const { return steps_; }

private:
    std::vector<PeerStep> steps_;
};

// ---- Stream peers --------------------------------------------------------------------------

// One accepted connection; owns its descriptor.
class PeerConnection {
public:
    PeerConnection() = default;
    explicit PeerConnection(int fd) : fd_(fd) {}
    PeerConnection(PeerConnection &&other) noexcept;
    PeerConnection &operator=(PeerConnection &&other) noexcept;
    PeerConnection(const PeerConnection &) = delete;
    PeerConnection &operator=(const PeerConnection &) = delete;
    ~PeerConnection();

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Writes all bytes (in pieces when chunk > 0); false when the client is gone.
    bool send(std::string_view bytes, size_t chunk = 0, int gapMs = 0);
    // Reads exactly n bytes within timeoutMs; fewer when the client closed or time ran out.
    std::string read(size_t n, int timeoutMs = 5000);
    void close();
    // Plays the steps in this thread; the bytes the expect steps read.
    std::string play(const PeerScript &script);

private:
    int fd_ = -1;
};

class FramedPeer {
public:
    // A listener on 127.0.0.1 with a port the system chooses.
    static FramedPeer tcp(int backlog = 64);
    // A listener on a socket file in `dir`.
    static FramedPeer unixDomain(const std::string &dir);

    FramedPeer(FramedPeer &&other) noexcept;
    FramedPeer(const FramedPeer &) = delete;
    FramedPeer &operator=(const FramedPeer &) = delete;
    ~FramedPeer();

    // The kit's URI of the listener: "tcp://127.0.0.1:<port>" or "ipc://<path>".
    const std::string &uri() const { return uri_; }
    int port() const { return port_; }
    int listenFd() const { return listenFd_; }

    // Waits up to timeoutMs for a client; an invalid connection when none came.
    PeerConnection accept(int timeoutMs = 5000);

    // Accepts one client and plays the script on a thread of its own; join() waits for it and
    // returns the bytes the expect steps read.
    void serve(PeerScript script, int acceptTimeoutMs = 5000);
    // Accepts clients until join() and plays the script to each on a thread of its own, as a
    // server node that answers every client the same way.
    void serveEach(PeerScript script);
    std::string join();
    // Clients serveEach has accepted so far.
    int acceptedCount() const { return acceptedCount_.load(); }

    // Fills the back-log (the listener needs a small one) with connects it never accepts, so
    // that further connects stay pending, as with a slow server; true when one stayed pending.
    bool saturate();
    // Closes those connects: once the peer accepts them, the pending connects go through.
    void unsaturate();

private:
    FramedPeer() = default;
    int listenFd_ = -1;
    int port_ = 0;
    std::string uri_;
    std::string path_;
    std::thread player_;
    std::string received_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> acceptedCount_{0};
    std::vector<int> fillers_;
};

// A socket of the type (SOCK_STREAM, SOCK_DGRAM) bound to 127.0.0.1 with a port the system
// chooses, which *pPort receives; -1 on failure.
int bindLoopback(int type, int *pPort);

// A loopback TCP port with no listener: connects to it are refused.
int refusedTcpPort();

// ---- Datagrams -----------------------------------------------------------------------------

// Sends datagrams from an unbound UDP socket to 127.0.0.1 (or to a group inside a private
// network namespace).
class DatagramSender {
public:
    DatagramSender();
    ~DatagramSender();
    DatagramSender(const DatagramSender &) = delete;
    DatagramSender &operator=(const DatagramSender &) = delete;
    bool sendTo(const std::string &ip, int port, std::string_view datagram);

private:
    int fd_ = -1;
};

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_FRAMED_PEER_HPP
