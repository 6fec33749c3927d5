#include "support/sim_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <future>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "support/framed_peer.hpp"
#include "util/des.h"

namespace pev_test {
namespace {

constexpr size_t kHeadSize = 8;
// A body larger than any request of these protocols is a client fault: the server drops it.
constexpr int32_t kMaxBodySize = 64 * 1024;

}  // namespace

std::string decipherText(const char *pField, size_t size, const char *pKey) {
    std::string field(pField, size);
    SDes_DecryptBytes(field.data(), static_cast<int32_t>(size), pKey);
    std::string text(field.c_str());
    std::fill(field.begin(), field.end(), '\0');
    return text;
}

SimClock::SimClock() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    stamp = {static_cast<int32_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)};
    const time_t local = ts.tv_sec + 8 * 3600;
    struct tm tm;
    gmtime_r(&local, &tm);
    const int ms = static_cast<int>(ts.tv_nsec / 1000000);
    date = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
    time = ((tm.tm_hour * 100 + tm.tm_min) * 100 + tm.tm_sec) * 1000 + ms;
    // The compiler cannot see the fields' ranges; format wide, keep what fits.
    char wide[96];
    snprintf(wide, sizeof(wide), "%d%02d%02d-%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    snprintf(text, sizeof(text), "%.*s", static_cast<int>(sizeof(text) - 1), wide);
}

PevTimespec32 SimClock::after(int32_t us) const {
    const int64_t nsec = static_cast<int64_t>(stamp.tv_nsec) + static_cast<int64_t>(us) * 1000;
    const int64_t sec = stamp.tv_sec + nsec / 1000000000 - (nsec < 0 && nsec % 1000000000 != 0 ? 1 : 0);
    const int64_t rest = ((nsec % 1000000000) + 1000000000) % 1000000000;
    return {static_cast<int32_t>(sec), static_cast<int32_t>(rest)};
}

int64_t simNowMs() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int32_t simGrantedHeartBtInt(int32_t configured, int32_t asked) {
    constexpr int32_t kDefaultHeartBtInt = 30;
    return configured > 0 ? configured : (asked > 0 ? asked : kDefaultHeartBtInt);
}

int32_t simTradingDay() {
    return SimClock().date;
}

std::string framedRecord(uint8_t msgId, const void *pRecord, size_t size) {
    return wireMessage(msgId, std::string_view(static_cast<const char *>(pRecord), size));
}

SimAnswered SimServer::answerWith(SimConnection &conn, const SimFault &fault, uint8_t msgId, uint8_t status,
        uint8_t detailStatus, std::string body, size_t maxBodySize) {
    using Kind = SimFault::Kind;
    if (fault.kind == Kind::kSilent) {
        return {false, true};
    }
    if (fault.kind == Kind::kReject) {
        status = fault.status;
        detailStatus = fault.detailStatus;
    }
    if (fault.kind == Kind::kOversized) {
        body.resize(maxBodySize + 1, '\0');
    }
    const uint8_t answerId = fault.kind == Kind::kOtherMsgId ? uint8_t{1} : msgId;
    std::string bytes = wireMessage(HeadFields{0, answerId, status, detailStatus}, body);
    if (fault.kind == Kind::kCloseMidMessage) {
        bytes.resize(bytes.size() / 2);
    }
    const bool isSent = writeTo(conn, bytes);
    const bool isAccepted = isSent && status == 0 && (fault.kind == Kind::kNone || fault.kind == Kind::kResetAfterAnswer);
    if (fault.kind == Kind::kResetAfterAnswer) {
        const struct linger reset = {1, 0};
        setsockopt(conn.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        return {isAccepted, false};
    }
    return {isAccepted, isAccepted};
}

SimServer::SimServer(int port) : SimServer(port, "127.0.0.1") {}

SimServer::SimServer(int port, const std::string &host) : port_(port), host_(host) {
    listenOnPort();
    if (listenFd_ < 0) {
        throw std::runtime_error("simulator cannot listen on " + host);
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    uri_ = "tcp://" + host_ + ":" + std::to_string(port_);
}

SimServer::~SimServer() {
    stop();
}

void SimServer::start() {
    server_ = std::thread([this] { serve(); });
}

void SimServer::wake() {
    const uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof(one)) < 0) {
        // The server thread polls with a time-out too, so a lost wake-up only delays it.
    }
}

bool SimServer::writeTo(SimConnection &conn, std::string_view bytes) {
    return conn.fd >= 0 && conn.output.write(conn.fd, bytes);
}

void SimServer::closeConnection(SimConnection &conn) {
    if (conn.fd < 0) {
        return;
    }
    onClose(conn);
    if (conn.output.isEmpty()) {
        ::close(conn.fd);
    } else {
        closing_.push_back({conn.fd, std::move(conn.output), false});
        conn.output.clear();
    }
    conn.fd = -1;
}

void SimServer::stop() {
    if (isStopping_.exchange(true)) {
        return;
    }
    wake();
    if (server_.joinable()) {
        server_.join();
    }
    closeConnections();
    connections_.clear();
    runCommands();      // a caller still waiting for its command gets its answer
    if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
    ::close(wakeFd_);
}

// Listens on port_, or on an ephemeral port when it is 0 (port_ then names it); the address is
// reused so that a restart gets its port back at once.
void SimServer::listenOnPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!host_.empty() && inet_pton(AF_INET, host_.c_str(), &addr.sin_addr) != 1) {
        listenFd_ = -1;
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    socklen_t len = sizeof(addr);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0
            || bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0 || listen(fd, 16) != 0
            || getsockname(fd, reinterpret_cast<struct sockaddr *>(&addr), &len) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        listenFd_ = -1;
        return;
    }
    listenFd_ = fd;
    port_ = ntohs(addr.sin_port);
}

void SimServer::runOnServer(const std::function<void()> &command) {
    std::promise<void> done;
    {
        std::lock_guard<std::mutex> lock(commandsMutex_);
        commands_.push_back([&] {
            command();
            done.set_value();
        });
    }
    wake();
    if (isStopping_ && !server_.joinable()) {
        runCommands();
    }
    done.get_future().wait();
}

void SimServer::runCommands() {
    std::vector<std::function<void()>> commands;
    {
        std::lock_guard<std::mutex> lock(commandsMutex_);
        commands.swap(commands_);
    }
    for (auto &command : commands) {
        command();
    }
}

// A server that goes away takes the output its clients had not read yet with it.
void SimServer::closeConnections() {
    for (auto &conn : connections_) {
        conn->output.clear();
        closeConnection(*conn);
    }
    for (Closing &closing : closing_) {
        ::close(closing.fd);
    }
    closing_.clear();
}

void SimServer::restart(int pauseMs) {
    runOnServer([this, pauseMs] {
        closeConnections();
        if (listenFd_ >= 0) {
            ::close(listenFd_);
            listenFd_ = -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        for (int attempt = 0; attempt < 50 && listenFd_ < 0; ++attempt) {
            listenOnPort();
            if (listenFd_ < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    });
    if (listenFd_ < 0) {
        throw std::runtime_error("simulator cannot listen again on its port");
    }
}

void SimServer::dropConnections() {
    runOnServer([this] { closeConnections(); });
}

void SimServer::serve() {
    while (!isStopping_) {
        runCommands();
        onTick();
        std::vector<pollfd> fds;
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd_, static_cast<short>(listenFd_ >= 0 ? POLLIN : 0), 0});
        for (auto &conn : connections_) {
            int events = 0;
            if (conn->fd >= 0) {
                events = (isReadable(*conn) ? POLLIN : 0) | (conn->output.isEmpty() ? 0 : POLLOUT);
            }
            fds.push_back({conn->fd, static_cast<short>(events), 0});
        }
        const size_t firstClosing = fds.size();
        for (const Closing &closing : closing_) {
            fds.push_back({closing.fd, static_cast<short>(closing.isInputEnded ? POLLOUT : POLLIN | POLLOUT), 0});
        }
        if (poll(fds.data(), fds.size(), 100) <= 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            if (read(wakeFd_, &count, sizeof(count)) < 0) {
                // Non-blocking: nothing to drain.
            }
        }
        if (fds[1].revents & POLLIN) {
            acceptClient();
        }
        // The closing ones while they are still as polled: a handler below may add to them.
        serveClosing(fds, firstClosing);
        for (size_t i = 2; i < firstClosing; ++i) {
            SimConnection &conn = *connections_[i - 2];
            const short revents = fds[i].revents;
            if (conn.fd < 0 || fds[i].events == 0 || revents == 0) {
                continue;
            }
            if ((revents & POLLOUT) && !conn.output.flush(conn.fd)) {
                conn.output.clear();        // the client is gone
                closeConnection(conn);
            }
            if (conn.fd >= 0 && (fds[i].events & POLLIN) && (revents & (POLLIN | POLLHUP | POLLERR))
                    && !readFrom(conn)) {
                closeConnection(conn);
            }
        }
    }
}

// Writes what closed connections still owe their clients and closes each once it is written or
// the client is gone. What such a client still sends is read and dropped: a socket closed with
// unread input resets the connection and would lose the output with it.
void SimServer::serveClosing(const std::vector<pollfd> &fds, size_t first) {
    for (size_t i = 0; first + i < fds.size(); ++i) {
        Closing &closing = closing_[i];
        const short revents = fds[first + i].revents;
        bool isDone = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        if (!isDone && (revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = recv(closing.fd, buf, sizeof(buf), MSG_DONTWAIT);
            // A client that shut its side down may still read; one that closed fails the next write.
            closing.isInputEnded = n == 0;
            isDone = n < 0 && errno != EAGAIN && errno != EINTR;
        }
        if (!isDone && (revents & POLLOUT)) {
            isDone = !closing.output.flush(closing.fd) || closing.output.isEmpty();
        }
        if (isDone) {
            ::close(closing.fd);
            closing.fd = -1;
        }
    }
    closing_.erase(std::remove_if(closing_.begin(), closing_.end(), [](const Closing &c) { return c.fd < 0; }),
            closing_.end());
}

void SimServer::acceptClient() {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        return;
    }
    std::unique_ptr<SimConnection> conn = newConnection();
    conn->fd = fd;
    conn->index = connections_.size();
    onAccept(*conn);
    connections_.push_back(std::move(conn));
}

// Reads what arrived and handles every whole message; false when the connection is to close.
// A long run sends thousands of requests a second: they are read in large blocks, and the handled
// ones are dropped from the buffer once per read rather than once per message.
bool SimServer::readFrom(SimConnection &conn) {
    char buf[64 * 1024];
    const ssize_t n = recv(conn.fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        return false;
    }
    if (n > 0) {
        conn.inBuf.append(buf, static_cast<size_t>(n));
    }
    size_t at = 0;
    while (conn.inBuf.size() - at >= kHeadSize) {
        int32_t msgSize = 0;
        memcpy(&msgSize, conn.inBuf.data() + at + 4, sizeof(msgSize));
        if (msgSize < 0 || msgSize > kMaxBodySize) {
            return false;
        }
        if (conn.inBuf.size() - at < kHeadSize + static_cast<size_t>(msgSize)) {
            break;
        }
        const auto msgId = static_cast<uint8_t>(conn.inBuf[at + 1]);
        const std::string body = conn.inBuf.substr(at + kHeadSize, static_cast<size_t>(msgSize));
        at += kHeadSize + static_cast<size_t>(msgSize);
        if (!onMessage(conn, msgId, body)) {
            return false;
        }
    }
    conn.inBuf.erase(0, at);
    return true;
}

}  // namespace pev_test
