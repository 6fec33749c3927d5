/*
 * Checks how a socket URI becomes a protocol row, an address and an open descriptor. The first
 * tests need no network: they look rows up by code or name and run the parser over accepted and
 * refused URIs. The later ones work on sockets over loopback TCP, a Unix socket path and a
 * multicast group, and open a listener before a connect that has to succeed. Row pointers are
 * compared with those of SNet_GetProtocolInfo, so connects and lookups must hand out the same
 * rows. Besides return values, errno and the captured log text are checked.
 */
#include "net/nuv_socket_connect.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net_test_util.hpp"

namespace {

TEST(SocketUri, ProtocolLookups) {
    struct Case {
        int32_t code;
        const char *name;
    };
    // Codes 0 to 5 each have a row; -1 and 6 lie just outside both ends and must give NULL. A NULL
    // name marks a refused code.
    const Case kByCode[] = {{0, "tcp"}, {1, "ipc"}, {2, "udp"}, {3, "udp-mcast"}, {4, "pgm"}, {5, "epgm"},
            {-1, nullptr}, {6, nullptr}};
    for (const auto &c : kByCode) {
        const SSocketProtocolInfo *pRow = SNet_GetProtocolInfo(c.code);
        if (!c.name) {
            EXPECT_EQ(pRow, nullptr) << c.code;
            continue;
        }
        ASSERT_NE(pRow, nullptr) << c.code;
        EXPECT_STREQ(pRow->protocolName, c.name);
        EXPECT_EQ(pRow->protocolType, c.code);
    }

    // Each pair is the name asked for and the name stored in the row found. Case is ignored, but
    // the whole name must match, so "tcpx" does not find "tcp".
    const char *kByName[][2] = {{"TCP", "tcp"}, {"UDP-MCAST", "udp-mcast"}, {"Udp-Ucast", "udp-ucast"},
            {"ePGM", "epgm"}, {"UDP-Multicast", nullptr}, {"", nullptr}, {"tcpx", nullptr}};
    for (const auto &c : kByName) {
        const SSocketProtocolInfo *pRow = SNet_GetProtocolInfoByName(c[0]);
        if (!c[1]) {
            EXPECT_EQ(pRow, nullptr) << c[0];
        } else {
            ASSERT_NE(pRow, nullptr) << c[0];
            EXPECT_STREQ(pRow->protocolName, c[1]);
        }
    }
    EXPECT_EQ(SNet_GetProtocolInfoByName(nullptr), nullptr);

    // Only tcp connects without blocking and resumes.
    const SSocketProtocolInfo *pTcp = SNet_GetProtocolInfo(0);
    EXPECT_NE(pTcp->fnTryConnect, nullptr);
    EXPECT_NE(pTcp->fnTryConnectContinue, nullptr);
    EXPECT_EQ(SNet_GetProtocolInfo(1)->fnTryConnect, nullptr);
    EXPECT_STREQ(SNet_GetProtocolInfo(1)->description, "UnixDomainSocket");
    // A row may exist without all its functions: udp is found by code and by name, yet has no
    // listener function, and ParseTable expects its URI to be refused.
    EXPECT_EQ(SNet_GetProtocolInfo(2)->fnCreateListener, nullptr);
    EXPECT_EQ(SNet_GetProtocolInfo(4)->fnResolveAddr, nullptr);
}

// One row of the parser table. The URI is a std::string so that a row can build a long scheme; the
// address is compared only when the URI is accepted.
struct ParseCase {
    std::string uri;
    const char *protocol;   // NULL: refused
    const char *address;
};

TEST(SocketUri, ParseTable) {
    const ParseCase kCases[] = {
        {"192.168.0.10:6101", "tcp", "192.168.0.10:6101"},
        {"  tcp://192.168.0.10:6101  ", "tcp", "192.168.0.10:6101"},
        {"\tTCP:// 192.168.0.10:6101\n", "tcp", "192.168.0.10:6101"},
        {"ipc:///tmp/x.sock", "ipc", "/tmp/x.sock"},
        {"udp-mcast://239.1.1.1:5000", "udp-mcast", "239.1.1.1:5000"},
        {"UDP-MCAST://239.1.1.1:5000", "udp-mcast", "239.1.1.1:5000"},
        {"   ", "tcp", ""},
        {"tcp://", "tcp", ""},
        {"sctp://1.2.3.4:5", nullptr, nullptr},
        {"udp://1.2.3.4:5", nullptr, nullptr},
        {"udp-ucast://1.2.3.4:5", nullptr, nullptr},
        {"pgm://239.1.1.1:5", nullptr, nullptr},
        {"epgm://239.1.1.1:5", nullptr, nullptr},
        {"://1.2.3.4:5", nullptr, nullptr},
        {std::string(40, 't') + "://1.2.3.4:5", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto &c : kCases) {
        char address[128];
        // Filled beforehand so that the rows with an empty address prove the parser wrote a
        // terminator.
        strcpy(address, "untouched");
        // Neither expected outcome leaves 99 in errno, so the parser itself must set EINVAL on
        // refusal and 0 on success.
        errno = 99;
        const SSocketProtocolInfo *pRow = SNet_ParseUri(c.uri.c_str(), address, sizeof(address));
        if (!c.protocol) {
            EXPECT_EQ(pRow, nullptr) << c.uri;
            EXPECT_EQ(errno, EINVAL) << c.uri;
            continue;
        }
        ASSERT_NE(pRow, nullptr) << c.uri;
        EXPECT_STREQ(pRow->protocolName, c.protocol) << c.uri;
        EXPECT_STREQ(address, c.address) << c.uri;
        EXPECT_EQ(errno, 0) << c.uri;
    }
    EXPECT_EQ(SNet_ParseUri(nullptr, nullptr, 0), nullptr);
}

TEST(SocketUri, ParseCutsTheAddressToTheBuffer) {
    // Five bytes hold four characters and the terminator, so the address is cut to "192."; the cut
    // is not an error and the row is still returned.
    char small[5];
    ASSERT_NE(SNet_ParseUri("tcp://192.168.0.10:6101", small, sizeof(small)), nullptr);
    EXPECT_STREQ(small, "192.");
    char untouched[4] = "abc";
    // With a size of 0 not even a terminator may be written.
    ASSERT_NE(SNet_ParseUri("tcp://192.168.0.10:6101", untouched, 0), nullptr);
    EXPECT_STREQ(untouched, "abc");
}

TEST(SocketUri, ParseLogsItsReasons) {
    char address[128];
    // An unknown and an unimplemented protocol both return NULL with EINVAL, so only the log text
    // tells them apart.
    net_test::LogCapture log;
    SNet_ParseUri("sctp://1.2.3.4:5", address, sizeof(address));
    SNet_ParseUri("udp://1.2.3.4:5", address, sizeof(address));
    SNet_ParseUri(nullptr, address, sizeof(address));
    std::string text = log.text();
    EXPECT_NE(text.find("Invalid protocol name! uri[sctp://1.2.3.4:5], protocolName[sctp]"), std::string::npos);
    EXPECT_NE(text.find("Unimplemented protocol! uri[udp://1.2.3.4:5], protocolName[udp]"), std::string::npos);
    EXPECT_NE(text.find("Invalid params! uri[NULL]"), std::string::npos);
}

class UriSockets : public testing::Test, protected net_test::FdKeeper {
protected:
    // A port on 127.0.0.1 that is free now.
    static int freePort() {
        // Binds port 0 so that the system picks a number, then closes the socket. The port is not
        // reserved after that: nothing listens on it, and another process could take it before the
        // test does.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in addr = net_test::ipv4Addr("127.0.0.1", 0);
        bind(fd, net_test::asSockaddr(&addr), sizeof(addr));
        int port = net_test::localPort(fd);
        close(fd);
        return port;
    }
};

TEST_F(UriSockets, TcpListenAndConnect) {
    const std::string port = std::to_string(freePort());
    const SSocketProtocolInfo *pRow = nullptr;
    SSocketChannelInfo listened;
    // The leading blank and the "*" host are both part of the test: "*" listens on every address,
    // which the record shows as 0.0.0.0. keep gets the result before it is checked, so it also
    // sees -1.
    int lfd = keep(SNet_CreateUriListener3((" tcp://*:" + port).c_str(), &pRow, &listened, nullptr));
    ASSERT_GE(lfd, 0);
    ASSERT_NE(pRow, nullptr);
    EXPECT_EQ(pRow->protocolType, SOCKET_PROTOCOL_TCP);
    EXPECT_STREQ(listened.remoteAddr, "0.0.0.0");
    EXPECT_EQ(errno, 0);

    SSocketChannelInfo connected;
    pRow = nullptr;
    // An empty host means loopback for a connect. No accept is needed here, because the kernel
    // completes connections to a listening socket by itself.
    int fd = keep(SNet_ConnectToUri3(("tcp://:" + port).c_str(), &pRow, &connected, nullptr));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pRow, SNet_GetProtocolInfo(0));
    EXPECT_STREQ(connected.remoteAddr, "127.0.0.1");
    EXPECT_EQ(std::to_string(connected.remotePort), port);
    EXPECT_GE(keep(SNet_ConnectToUri(("127.0.0.1:" + port).c_str())), 0);
    EXPECT_GE(keep(SNet_ConnectToUri2(("TCP://127.0.0.1:" + port).c_str(), nullptr)), 0);
}

TEST_F(UriSockets, FailuresReturnMinusOneAndLeaveTheRowAlone) {
    // Starts from the udp-mcast row, which none of the URIs below names, so a write to pRow by a
    // failing call would show.
    const SSocketProtocolInfo *pRow = SNet_GetProtocolInfo(3);
    const SSocketProtocolInfo *const pBefore = pRow;
    EXPECT_EQ(SNet_CreateUriListener3("tcp://", &pRow, nullptr, nullptr), -1);
    EXPECT_EQ(SNet_ConnectToUri3("tcp://", &pRow, nullptr, nullptr), -1);
    EXPECT_EQ(SNet_ConnectToUri3("sctp://1.2.3.4:5", &pRow, nullptr, nullptr), -1);
    // The port was just released and has no listener, hence ECONNREFUSED.
    EXPECT_EQ(SNet_ConnectToUri3(("tcp://127.0.0.1:" + std::to_string(freePort())).c_str(), &pRow, nullptr, nullptr),
            -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_EQ(pRow, pBefore);

    SSocketChannelInfo channel;
    // The try variants report failure as a code of their own, not as -1. They also need a channel
    // record, since it carries the socket to the continue call; the plain connects above take
    // NULL.
    EXPECT_EQ(SNet_TryConnectToUri("tcp://", &pRow, &channel, nullptr), -22);
    EXPECT_EQ(SNet_TryConnectToUri("sctp://1.2.3.4:5", &pRow, &channel, nullptr), -22);
    EXPECT_EQ(SNet_TryConnectToUri("tcp://127.0.0.1:1", &pRow, nullptr, nullptr), -22);
    EXPECT_EQ(pRow, pBefore);
}

TEST_F(UriSockets, LongAddressPartIsCutTo127Characters) {
    const std::string address(200, 'a');
    net_test::LogCapture log;
    EXPECT_EQ(SNet_ConnectToUri(("tcp://" + address).c_str()), -1);
    std::string text = log.text();
    // The closing bracket right after 127 characters shows where the cut falls.
    EXPECT_NE(text.find("addressBuf[" + std::string(127, 'a') + "]"), std::string::npos) << text;
    EXPECT_EQ(text.find("addressBuf[" + std::string(128, 'a')), std::string::npos);
}

TEST_F(UriSockets, TryConnectAndContinue) {
    const std::string uri = "tcp://127.0.0.1:" + std::to_string(freePort());
    ASSERT_GE(keep(SNet_CreateUriListener(uri.c_str())), 0);

    const SSocketProtocolInfo *pRow = nullptr;
    SSocketChannelInfo channel;
    int32_t ret = SNet_TryConnectToUri(uri.c_str(), &pRow, &channel, nullptr);
    // 0 means connected at once and 11 still pending; loopback may give either, so only 11 goes on
    // to the continue call.
    ASSERT_TRUE(ret == 0 || ret == 11) << ret;
    keep(channel.socketFd);
    EXPECT_EQ(pRow, SNet_GetProtocolInfo(0));
    if (ret == 11) {
        ret = SNet_TryConnectToUriContinue(uri.c_str(), &channel, 1000, nullptr);
    }
    EXPECT_EQ(ret, 0);
    EXPECT_GE(channel.socketFd, 0);

    // Continue on a record that is no longer pending.
    EXPECT_EQ(SNet_TryConnectToUriContinue(uri.c_str(), &channel, 0, nullptr), -22);
    EXPECT_EQ(SNet_TryConnectToUriContinue("sctp://x:1", &channel, 0, nullptr), -22);
}

TEST_F(UriSockets, IpcOpensAtOnceAndCannotResume) {
    net_test::TempDir home;
    ASSERT_EQ(mkdir(home.file("data").c_str(), 0700), 0);
    // The environment belongs to the whole process, so the variable is removed at the end to keep
    // this temporary path out of later tests.
    setenv("APP_HOME", home.path().c_str(), 1);
    const std::string uri = "ipc://" + home.file("s.sock");

    const SSocketProtocolInfo *pRow = nullptr;
    SSocketChannelInfo listened;
    ASSERT_GE(keep(SNet_CreateUriListener3(uri.c_str(), &pRow, &listened, nullptr)), 0);
    EXPECT_EQ(pRow->protocolType, SOCKET_PROTOCOL_IPC);
    EXPECT_EQ(listened.remoteAddr, home.file("s.sock"));

    SSocketChannelInfo channel;
    // The ipc row has no fnTryConnect, yet the call succeeds with a finished connection. A caller
    // must take 0 as done and not continue.
    EXPECT_EQ(SNet_TryConnectToUri(uri.c_str(), &pRow, &channel, nullptr), 0);
    EXPECT_GE(keep(channel.socketFd), 0);
    EXPECT_EQ(channel.protocolType, SOCKET_PROTOCOL_IPC);

    net_test::LogCapture log;
    EXPECT_EQ(SNet_TryConnectToUriContinue(uri.c_str(), &channel, 0, nullptr), -95);
    EXPECT_EQ(errno, EOPNOTSUPP);
    EXPECT_NE(log.text().find("The protocol do not support try-continue! uri[" + uri + "], protocolName[ipc]"),
            std::string::npos);
    unsetenv("APP_HOME");
}

// Unlike UriSockets this fixture has no FdKeeper, so the test closes its descriptors itself.
class UriMulticast : public net_test::PrivateNetnsTest {};

TEST_F(UriMulticast, ListenAndTryConnectOpenAtOnce) {
    const char *kUri = "udp-mcast://239.1.2.3:41000";
    const SSocketProtocolInfo *pRow = nullptr;
    SSocketChannelInfo recvChannel;
    int rfd = SNet_CreateUriListener3(kUri, &pRow, &recvChannel, nullptr);
    ASSERT_GE(rfd, 0);
    EXPECT_EQ(pRow->protocolType, SOCKET_PROTOCOL_UDP_MCAST);

    SSocketChannelInfo sendChannel;
    EXPECT_EQ(SNet_TryConnectToUri(kUri, &pRow, &sendChannel, nullptr), 0);
    ASSERT_GE(sendChannel.socketFd, 0);
    EXPECT_EQ(SNet_TryConnectToUriContinue(kUri, &sendChannel, 0, nullptr), -95);

    // send names no destination, so the channel's socket must already be connected to the group.
    ASSERT_EQ(send(sendChannel.socketFd, "md", 2, 0), 2);
    struct pollfd pfd = {rfd, POLLIN, 0};
    // Waits at most a second, so a lost datagram fails the test here instead of blocking it in
    // recv.
    ASSERT_EQ(poll(&pfd, 1, 1000), 1);
    char buf[4];
    EXPECT_EQ(recv(rfd, buf, sizeof(buf), 0), 2);
    close(sendChannel.socketFd);
    close(rfd);

    // A bind address is not a group.
    EXPECT_EQ(SNet_CreateUriListener("udp-mcast://*:41000"), -1);
}

}  // namespace
