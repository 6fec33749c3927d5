/*
 * Exercises the TCP path from address text to open socket: resolving URI text, opening listeners,
 * and connecting either in one call or in a try step followed by continue steps. The socket tests
 * use real loopback listeners and read the outcome back from the kernel, the channel record or the
 * captured log. The record carries the descriptor and the pending flag from the try step to the
 * continue steps, so both must get the same one. Connect and listener calls return a descriptor or
 * -1 with errno set; resolve, try and continue calls return a status instead.
 */
#include "net/nuv_tcp_connect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "net/nuv_socket_io.h"
#include "net_test_util.hpp"

namespace {

using net_test::asSockaddr;
using net_test::intOption;

// The ip and port fields are compared only when result is 0, so failing rows leave them null and
// 0.
struct ResolveCase {
    const char *text;
    int32_t isBind;
    int32_t result;
    const char *ip;
    int32_t port;
};

// A star or an empty host depends on isBind: any address for a listener, loopback for a connect.
// Outer spaces are dropped, and so is a space before the port. The port may be hexadecimal with a
// lowercase 0x, so 0x1F gives 31, but 0X1F is refused, as is port 0.
const ResolveCase kResolveCases[] = {
    {" *:8080 ", 1, 0, "0.0.0.0", 8080},
    {" *:8080 ", 0, 0, "127.0.0.1", 8080},
    {":6101", 1, 0, "0.0.0.0", 6101},
    {":6101", 0, 0, "127.0.0.1", 6101},
    {"10.1.2.3:0x1F", 0, 0, "10.1.2.3", 31},
    {"10.1.2.3:007", 0, 0, "10.1.2.3", 7},
    {"10.1.2.3: 80", 0, 0, "10.1.2.3", 80},
    {"10.1.2.3:65535", 1, 0, "10.1.2.3", 65535},
    {"10.1.2.3", 0, -22, nullptr, 0},
    {"10.1.2.3:", 0, -22, nullptr, 0},
    {"10.1.2.3:0", 0, -22, nullptr, 0},
    {"10.1.2.3:70000", 0, -22, nullptr, 0},      // would wrap to 4464 in the 16-bit field
    {"10.1.2.3:-1", 0, -22, nullptr, 0},
    {"10.1.2.3:12a", 0, -22, nullptr, 0},
    {"10.1.2.3:0X1F", 0, -22, nullptr, 0},
    {"   ", 0, -22, nullptr, 0},
    {"", 0, -22, nullptr, 0},
};

TEST(TcpConnect, ResolveUriAddrTable) {
    for (const auto &c : kResolveCases) {
        struct sockaddr_storage out;
        // The fill pattern makes a family, address or port that the resolver failed to write show
        // up as a mismatch, where zeroed memory could hide it.
        memset(&out, 0x77, sizeof(out));
        EXPECT_EQ(SNet_ResolveTcpUriAddr(&out, c.text, c.isBind), c.result) << c.text;
        if (c.result != 0) {
            EXPECT_EQ(errno, EINVAL) << c.text;
            continue;
        }
        const auto *pIn = reinterpret_cast<const struct sockaddr_in *>(&out);
        char ip[16];
        EXPECT_EQ(pIn->sin_family, AF_INET) << c.text;
        EXPECT_STREQ(inet_ntop(AF_INET, &pIn->sin_addr, ip, sizeof(ip)), c.ip) << c.text;
        EXPECT_EQ(ntohs(pIn->sin_port), c.port) << c.text;
    }
    EXPECT_EQ(SNet_ResolveTcpUriAddr(nullptr, "1.2.3.4:5", 0), -22);
    struct sockaddr_storage out;
    EXPECT_EQ(SNet_ResolveTcpUriAddr(&out, nullptr, 0), -22);
}

TEST(TcpConnect, ResolveLogsWhyAPortIsRefused) {
    struct sockaddr_storage out;
    net_test::LogCapture log;
    SNet_ResolveTcpUriAddr(&out, " 10.1.2.3 ", 0);
    SNet_ResolveTcpUriAddr(&out, "10.1.2.3:70000", 0);
    std::string text = log.text();
    // The text was passed with a space on either side, yet the log shows it without them: trimming
    // comes before the search for the port.
    EXPECT_NE(text.find("Invalid TCP addr, Can not found the port! pAddressStr[10.1.2.3]"), std::string::npos) << text;
    EXPECT_NE(text.find("Invalid TCP addr, Incorrect port! pAddressStr[10.1.2.3:70000], pPortStr[70000]"),
            std::string::npos) << text;
}

// Host names go through the system resolver; inside a private namespace nothing can leave the
// machine even when the name is not in the hosts file.
class TcpResolveNames : public net_test::PrivateNetnsTest {};

TEST_F(TcpResolveNames, NameResolvesAndUnknownNameFails) {
    struct sockaddr_storage out;
    ASSERT_EQ(SNet_ResolveTcpUriAddr(&out, "localhost:80", 0), 0);
    const auto *pIn = reinterpret_cast<const struct sockaddr_in *>(&out);
    // The shift leaves the first octet of the host-order address, 0x7F or 127, so the test accepts
    // whichever loopback address the name maps to.
    EXPECT_EQ(ntohl(pIn->sin_addr.s_addr) >> 24, 127U);
    EXPECT_EQ(ntohs(pIn->sin_port), 80);

    net_test::LogCapture log;
    EXPECT_EQ(SNet_ResolveTcpUriAddr(&out, "no-such-host.invalid:80", 1), -22);
    std::string text = log.text();
    EXPECT_NE(text.find("getaddrinfo() failure! pAddrStr[no-such-host.invalid]"), std::string::npos) << text;
    // Two messages are expected for one failure, the resolver's own and its caller's. The caller's
    // names the bind variant because isBind is 1 in this call.
    EXPECT_NE(text.find("_SNet_ResolveTcpBindAddr() failure! pAddressStr[no-such-host.invalid:80], "
            "pAddrStr[no-such-host.invalid]"), std::string::npos) << text;
}

class TcpSockets : public testing::Test, protected net_test::FdKeeper {
protected:
    // A listener on 127.0.0.1 at a port the system chooses.
    int listenLocal(SSocketChannelInfo *pChannel = nullptr, const SSocketOptionCfg *pOpts = nullptr) {
        // Port 0 asks the system for a free port, which avoids clashes with other programs.
        // Callers read the real number back from the descriptor.
        struct sockaddr_in addr = net_test::ipv4Addr("127.0.0.1", 0);
        return keep(SNet_CreateTcpListener3(asSockaddr(&addr), pChannel, pOpts));
    }
    // A port on 127.0.0.1 where nothing listens.
    static int closedPort() {
        // Binding to port 0 makes the system pick a free number, and close gives it up again. The
        // socket never listened or connected, so no lingering connection keeps a later bind from
        // using the port. The number is not reserved after the close, so use it straight away.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in addr = net_test::ipv4Addr("127.0.0.1", 0);
        bind(fd, asSockaddr(&addr), sizeof(addr));
        int port = net_test::localPort(fd);
        close(fd);
        return port;
    }

};

TEST_F(TcpSockets, ListenAndConnectFillTheRecords) {
    SSocketChannelInfo listened;
    int lfd = listenLocal(&listened);
    ASSERT_GE(lfd, 0);
    EXPECT_EQ(listened.socketFd, lfd);
    EXPECT_EQ(listened.protocolType, SOCKET_PROTOCOL_TCP);
    EXPECT_STREQ(listened.remoteAddr, "127.0.0.1");
    EXPECT_GT(listened.connectStartTime, 0);
    EXPECT_EQ(intOption(lfd, SOL_SOCKET, SO_REUSEADDR), 1);
    int port = net_test::localPort(lfd);

    struct sockaddr_in peer = net_test::ipv4Addr("127.0.0.1", port);
    SSocketChannelInfo connected;
    // Filling the record with junk first shows that the connect resets it itself, down to the
    // filler bytes, and does not rely on a zeroed record from the caller.
    memset(&connected, 0x5A, sizeof(connected));
    int fd = keep(SNet_ConnectToTcp3(asSockaddr(&peer), &connected, nullptr));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(connected.socketFd, fd);
    EXPECT_EQ(connected.remotePort, port);
    EXPECT_EQ(connected.remoteIp, peer.sin_addr.s_addr);
    EXPECT_STREQ(connected.remoteAddr, "127.0.0.1");
    EXPECT_EQ(connected.isTryConnecting, 0);
    // The OR of the three bytes is 0 only if every one of them is 0.
    EXPECT_EQ(connected.__filler1[0] | connected.__filler1[1] | connected.__filler1[2], 0);
    EXPECT_GT(connected.connectStartTime, 0);

    // The defaults: blocking, no-delay, keep-alive 300/30/9.
    EXPECT_EQ(SIo_IsNonblock(fd), 0);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 300);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 30);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 9);

    int accepted = keep(accept(lfd, nullptr, nullptr));
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(send(fd, "ping", 4, 0), 4);
    char buf[4];
    EXPECT_EQ(recv(accepted, buf, sizeof(buf), MSG_WAITALL), 4);
}

TEST_F(TcpSockets, BufferSizesReadBack) {
    int plain = keep(socket(AF_INET, SOCK_STREAM, 0));
    // An untouched socket gives the system's own receive size, which is what the -1 row below must
    // end up with.
    const int systemRcvbuf = intOption(plain, SOL_SOCKET, SO_RCVBUF);
    int lfd = listenLocal();
    ASSERT_GE(lfd, 0);
    struct sockaddr_in peer = net_test::ipv4Addr("127.0.0.1", net_test::localPort(lfd));

    struct Case {
        int32_t kib;
        int expected;   // the kernel reports twice the size asked for
    };
    // The option counts in KiB: 4 asks for 4096 bytes and reads back as 8192, 8 asks for 8192 and
    // reads back as 16384. A value of -1 leaves the system's size alone.
    const Case kCases[] = {{4, 8192}, {8, 16384}, {-1, systemRcvbuf}};
    for (const auto &c : kCases) {
        // A zeroed option struct is not the same as a null pointer: null brings the defaults with
        // no-delay and keep-alive on, while zeros here leave both off.
        SSocketOptionCfg opts = {};
        opts.soRcvbuf = c.kib;
        opts.soSndbuf = c.kib;
        int fd = keep(SNet_ConnectToTcp3(asSockaddr(&peer), nullptr, &opts));
        ASSERT_GE(fd, 0) << c.kib;
        EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_RCVBUF), c.expected) << c.kib;
        // For -1 the expected value is the system's receive size, which says nothing about the
        // send size, so that check is skipped.
        if (c.kib >= 0) {
            EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_SNDBUF), c.expected) << c.kib;
        }
        // Options left at 0 turn nothing on.
        EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_NODELAY), 0);
        EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 0);
    }
}

TEST_F(TcpSockets, ListenerLogsTheSettingsItUsed) {
    SSocketOptionCfg opts = {};
    opts.soRcvbuf = -1;
    opts.soSndbuf = 0;
    opts.tcpNodelay = -1;
    net_test::LogCapture log;
    ASSERT_GE(listenLocal(nullptr, &opts), 0);
    std::string text = log.text();
    // The hexadecimal value is the loopback address in network order, bytes 7f 00 00 01, read as a
    // little-endian integer. The port is the 0 that was asked for, not the one the system chose.
    EXPECT_NE(text.find("Listen socket ready! listenIp['127.0.0.1' (0x100007f)], listenPort[0]"), std::string::npos)
            << text;
    // The three settings are logged differently: -1 for the receive buffer stays -1, 0 for the
    // send buffer becomes the default of 1048576 bytes, and -1 for no-delay comes out as 0.
    EXPECT_NE(text.find("SO_BACKLOG[128], SO_RCVBUF[-1], SO_SNDBUF[1048576], TCP_NODELAY[0], SO_REUSEADDR[1]"),
            std::string::npos) << text;
}

TEST_F(TcpSockets, LocalSendingAddressIsBound) {
    int lfd = listenLocal();
    ASSERT_GE(lfd, 0);
    struct sockaddr_in peer = net_test::ipv4Addr("127.0.0.1", net_test::localPort(lfd));
    SSocketOptionCfg opts = {};
    strcpy(opts.localSendingIp, "127.0.0.1");
    // An explicit local port must be free at this moment, so closedPort() supplies one and the
    // connect binds to it before reaching for the peer.
    opts.localSendingPort = closedPort();
    int fd = keep(SNet_ConnectToTcp3(asSockaddr(&peer), nullptr, &opts));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(net_test::localPort(fd), opts.localSendingPort);

    // Only the port: any local address.
    opts.localSendingIp[0] = '\0';
    opts.localSendingPort = closedPort();
    fd = keep(SNet_ConnectToTcp3(asSockaddr(&peer), nullptr, &opts));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(net_test::localPort(fd), opts.localSendingPort);
}

TEST_F(TcpSockets, BadLocalSendingSettingsFailTheConnect) {
    int lfd = listenLocal();
    ASSERT_GE(lfd, 0);
    struct sockaddr_in peer = net_test::ipv4Addr("127.0.0.1", net_test::localPort(lfd));

    struct Case {
        const char *ip;     // filled to all 20 bytes when NULL: a text without a terminator
        int32_t port;
        int err;
    };
    // The first three rows are refused as bad settings with EINVAL. The last address is well
    // formed but comes from a range reserved for documentation, so no local interface should hold
    // it and the error is the system's EADDRNOTAVAIL.
    const Case kCases[] = {{"127.0.0.256", 0, EINVAL}, {nullptr, 0, EINVAL}, {"", 70000, EINVAL},
            {"192.0.2.1", 0, EADDRNOTAVAIL}};
    for (const auto &c : kCases) {
        SSocketOptionCfg opts = {};
        if (c.ip) {
            strcpy(opts.localSendingIp, c.ip);
        } else {
            // With no terminator inside the field, the text has to be rejected within its 20 bytes
            // instead of being read on into the fields behind it.
            memset(opts.localSendingIp, '1', sizeof(opts.localSendingIp));
        }
        opts.localSendingPort = c.port;
        SSocketChannelInfo channel;
        // Clearing errno keeps the value left by the previous row from satisfying the check below.
        errno = 0;
        EXPECT_EQ(SNet_ConnectToTcp3(asSockaddr(&peer), &channel, &opts), -1) << c.ip;
        EXPECT_EQ(errno, c.err) << c.ip;
        EXPECT_EQ(channel.socketFd, -1);
    }
}

TEST_F(TcpSockets, RefusedConnectLeavesTheRecordClean) {
    int port = closedPort();
    struct sockaddr_in peer = net_test::ipv4Addr("127.0.0.1", port);
    SSocketChannelInfo channel;
    memset(&channel, 0x5A, sizeof(channel));
    errno = 0;
    EXPECT_EQ(SNet_ConnectToTcp3(asSockaddr(&peer), &channel, nullptr), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_EQ(channel.socketFd, -1);
    EXPECT_EQ(channel.isTryConnecting, 0);
    EXPECT_EQ(channel.protocolType, SOCKET_PROTOCOL_TCP);
    // The target stays in the record after a failure, so a caller can still report which peer
    // refused; the descriptor and the pending flag are what get reset.
    EXPECT_EQ(channel.remotePort, port);
    EXPECT_STREQ(channel.remoteAddr, "127.0.0.1");

    memset(&channel, 0x5A, sizeof(channel));
    // The same refusal comes back as a negative errno value here, where the call above returned
    // -1. It is known in the try step already, so no continue step follows.
    EXPECT_EQ(SNet_TryConnectToTcp(asSockaddr(&peer), &channel, nullptr), -ECONNREFUSED);
    EXPECT_EQ(channel.socketFd, -1);
    EXPECT_EQ(channel.isTryConnecting, 0);
    // The try form insists on a record, because the pending descriptor is handed back through it;
    // the one-call form accepts null.
    EXPECT_EQ(SNet_TryConnectToTcp(asSockaddr(&peer), nullptr, nullptr), -22);
}

TEST_F(TcpSockets, TryConnectCompletes) {
    int lfd = listenLocal();
    ASSERT_GE(lfd, 0);
    struct sockaddr_in peer = net_test::ipv4Addr("127.0.0.1", net_test::localPort(lfd));
    SSocketChannelInfo channel;
    int32_t ret = SNet_TryConnectToTcp(asSockaddr(&peer), &channel, nullptr);
    // A loopback connect may finish at once (0) or still be in progress (11, which is EAGAIN), so
    // both are accepted and the second takes one continue step.
    ASSERT_TRUE(ret == 0 || ret == 11) << ret;
    // The return value is a status, so the descriptor has to be taken from the record.
    keep(channel.socketFd);
    if (ret == 11) {
        EXPECT_EQ(channel.isTryConnecting, 1);
        ret = SNet_TryConnectToTcpContinue(&channel, 1000, nullptr);
    }
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(channel.isTryConnecting, 0);
    EXPECT_GE(channel.socketFd, 0);
    // The connect had to run in non-blocking mode; with default options the finished socket is
    // handed over as blocking again.
    EXPECT_EQ(SIo_IsNonblock(channel.socketFd), 0);
}

TEST_F(TcpSockets, PendingConnectTimesOutWithinItsBound) {
    net_test::FullListener listener;
    ASSERT_TRUE(listener.saturate());

    struct sockaddr_in peer = net_test::ipv4Addr("127.0.0.1", listener.port());
    SSocketOptionCfg opts = {};
    opts.connTimeoutMs = 1000;
    SSocketChannelInfo channel;
    ASSERT_EQ(SNet_TryConnectToTcp(asSockaddr(&peer), &channel, &opts), 11);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(channel.isTryConnecting, 1);
    EXPECT_GE(channel.socketFd, 0);
    EXPECT_GT(channel.connectStartTime, 0);

    const auto start = std::chrono::steady_clock::now();
    int32_t ret;
    net_test::LogCapture log;
    do {
        // The loop polls in steps of 100 ms, and 11 means keep waiting. The five-second limit ends
        // the loop if the timeout never fires, so the test fails instead of hanging.
        ret = SNet_TryConnectToTcpContinue(&channel, 100, &opts);
    } while (ret == 11 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(ret, -110);
    EXPECT_EQ(errno, ETIMEDOUT);
    // More than one whole second after the start second, at most two.
    EXPECT_LE(elapsed, std::chrono::milliseconds(2500));
    EXPECT_EQ(channel.socketFd, -1);
    EXPECT_EQ(channel.isTryConnecting, 0);
    std::string text = log.text();
    EXPECT_NE(text.find("connection timeout! remoteIp[127.0.0.1], remotePort[" + std::to_string(listener.port()) +
            "], ret[-110], connTimeoutSecs[1]"), std::string::npos) << text;
}

TEST_F(TcpSockets, BlockingConnectWaitsTheConnectTimeout) {
    net_test::FullListener listener;
    ASSERT_TRUE(listener.saturate());

    struct sockaddr_in peer = net_test::ipv4Addr("127.0.0.1", listener.port());
    SSocketOptionCfg opts = {};
    opts.connTimeoutMs = 300;
    SSocketChannelInfo channel;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SNet_ConnectToTcp3(asSockaddr(&peer), &channel, &opts), -1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(errno, ETIMEDOUT);
    // The one-call form honours milliseconds: 300 cut to whole seconds would be 0 and fail at
    // once. The lower bound sits 20 ms under the setting to allow for timer tolerance.
    EXPECT_GE(elapsed, std::chrono::milliseconds(280));
    EXPECT_LE(elapsed, std::chrono::milliseconds(1500));
    EXPECT_EQ(channel.socketFd, -1);
}

TEST_F(TcpSockets, ContinueRefusesARecordThatIsNotPending) {
    int lfd = listenLocal();
    ASSERT_GE(lfd, 0);
    struct sockaddr_in peer = net_test::ipv4Addr("127.0.0.1", net_test::localPort(lfd));
    SSocketChannelInfo channel;
    int fd = keep(SNet_ConnectToTcp3(asSockaddr(&peer), &channel, nullptr));
    ASSERT_GE(fd, 0);

    SSocketChannelInfo before = channel;
    EXPECT_EQ(SNet_TryConnectToTcpContinue(&channel, 0, nullptr), -22);
    EXPECT_EQ(errno, EINVAL);
    // A refused call must leave the live connection's record byte for byte as it was, since the
    // caller still uses its descriptor.
    EXPECT_EQ(memcmp(&before, &channel, sizeof(channel)), 0);

    // Now the flag says pending but there is no descriptor to wait on, so both conditions are
    // needed for a continue step.
    channel.socketFd = -1;
    channel.isTryConnecting = 1;
    EXPECT_EQ(SNet_TryConnectToTcpContinue(&channel, 0, nullptr), -22);
    EXPECT_EQ(SNet_TryConnectToTcpContinue(nullptr, 0, nullptr), -22);
}

TEST_F(TcpSockets, TextFormsCheckAddressAndPort) {
    int lfd = listenLocal();
    ASSERT_GE(lfd, 0);
    int port = net_test::localPort(lfd);
    EXPECT_GE(keep(SNet_ConnectToTcp("127.0.0.1", port)), 0);

    net_test::LogCapture log;
    errno = 0;
    // This form takes dotted numbers only: the name is refused without a lookup although the port
    // is listening. The URI resolver does accept it.
    EXPECT_EQ(SNet_ConnectToTcp("localhost", port), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(log.text().find("inet_pton(localhost) failure! ret[0], error[22]"), std::string::npos);

    // 65536 + port would reach the listener if the port were cut to 16 bits.
    EXPECT_EQ(SNet_ConnectToTcp("127.0.0.1", 65536 + port), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(SNet_ConnectToTcp(nullptr, port), -1);
    EXPECT_EQ(SNet_CreateTcpListener(70000), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(TcpSockets, ListenerFailuresReturnMinusOneWithErrno) {
    int lfd = listenLocal();
    ASSERT_GE(lfd, 0);
    errno = 0;
    EXPECT_EQ(SNet_CreateTcpListener(net_test::localPort(lfd)), -1);
    // Address reuse is on for these listeners, but on Linux it does not let a second socket bind
    // to a port where another is already listening.
    EXPECT_EQ(errno, EADDRINUSE);

    // With keep-alive on, an unacceptable keep-alive value fails the whole open.
    SSocketOptionCfg opts = {};
    opts.keepalive = 1;
    // Only this value is out of range; the interval and count are valid, so the failure can be
    // pinned on the idle time.
    opts.keepIdle = 0;
    opts.keepIntvl = 30;
    opts.keepCnt = 9;
    net_test::LogCapture log;
    EXPECT_EQ(listenLocal(nullptr, &opts), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(log.text().find("setsockopt(TCP_KEEPIDLE) failure! optionValue[0], error[22]"), std::string::npos);

    struct sockaddr_in6 v6 = {};
    v6.sin6_family = AF_INET6;
    EXPECT_EQ(SNet_CreateTcpListener3(asSockaddr(&v6), nullptr, nullptr), -1);
    EXPECT_EQ(SNet_ConnectToTcp3(nullptr, nullptr, nullptr), -1);
}

}  // namespace
