/*
 * Exercises UDP multicast from address text to delivered datagrams: parsing group and port,
 * opening listeners that join a group, and opening senders connected to one. The parsing and
 * argument tests open no working socket, while the delivery tests run in a private network
 * namespace, send on one descriptor and read on another. A listener has to exist before the send,
 * because a datagram is not kept for later joiners. Options are checked by reading them back from
 * the kernel and by matching the captured log text.
 */
#include "net/nuv_udp_mcast_connect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "net_test_util.hpp"

namespace {

using net_test::asSockaddr;
using net_test::intOption;

constexpr const char *kGroup = "239.1.2.3";
constexpr int kPort = 41000;

struct ResolveCase {
    const char *text;
    int32_t result;
    const char *group;
    int32_t port;
};

TEST(UdpMcast, ResolveUriAddrTable) {
    // Groups run from first octet 224 to 239. The rows with 22 and 2201 share their leading digits
    // with real groups, so they catch a check that looks at the first characters alone. Unlike the
    // TCP form, a star, a host name or an empty host is refused even for binding.
    const ResolveCase kCases[] = {
        {" 239.1.1.1:5000 ", 0, "239.1.1.1", 5000}, {"224.0.0.1:1", 0, "224.0.0.1", 1},
        {"239.255.255.250:0x10", 0, "239.255.255.250", 16}, {"230.1.1.1:65535", 0, "230.1.1.1", 65535},
        {"240.0.0.1:5000", -22, nullptr, 0}, {"22.1.1.1:5000", -22, nullptr, 0},
        {"192.168.1.1:5000", -22, nullptr, 0}, {"2201.1.1.1:5000", -22, nullptr, 0},
        {"*:5000", -22, nullptr, 0}, {"localhost:5000", -22, nullptr, 0}, {":5000", -22, nullptr, 0},
        {"239.1.1.1", -22, nullptr, 0}, {"239.1.1.1:0", -22, nullptr, 0}, {"239.1.1.1:70000", -22, nullptr, 0},
        {"", -22, nullptr, 0},
    };
    for (const auto &c : kCases) {
        struct sockaddr_storage out;
        EXPECT_EQ(SNet_ResolveUdpUriAddr(&out, c.text, 1), c.result) << c.text;
        if (c.result != 0) {
            EXPECT_EQ(errno, EINVAL) << c.text;
            continue;
        }
        const auto *pIn = reinterpret_cast<const struct sockaddr_in *>(&out);
        char ip[16];
        EXPECT_STREQ(inet_ntop(AF_INET, &pIn->sin_addr, ip, sizeof(ip)), c.group) << c.text;
        EXPECT_EQ(ntohs(pIn->sin_port), c.port) << c.text;
    }
}

TEST(UdpMcast, GroupCheckLogsItsReason) {
    struct sockaddr_storage out;
    net_test::LogCapture log;
    SNet_ResolveUdpUriAddr(&out, "240.0.0.1:5000", 0);
    // This text gets past the first group check and fails later, when it is converted to an
    // address, so its log lines differ from those for 240.
    SNet_ResolveUdpUriAddr(&out, "2201.1.1.1:5000", 0);
    std::string text = log.text();
    EXPECT_NE(text.find("Invalid mutlicast address! pMcastIp[240.0.0.1]"), std::string::npos) << text;
    EXPECT_NE(text.find("inet_pton(2201.1.1.1) failure! ret[0], error[22]"), std::string::npos) << text;
    EXPECT_NE(text.find("SMcast_GetGroupAddr() failure! pAddrStr[2201.1.1.1], port[5000]"), std::string::npos);
}

TEST(UdpMcast, TextFormsRefuseBadGroupsAndPorts) {
    // The listener form reports bad arguments as -22, while the sender form below returns -1 and
    // puts EINVAL in errno.
    EXPECT_EQ(SNet_CreateUdpMcastListener("240.0.0.1", kPort), -22);
    EXPECT_EQ(SNet_CreateUdpMcastListener(kGroup, 70000), -22);
    EXPECT_EQ(SNet_CreateUdpMcastListener(nullptr, kPort), -22);
    EXPECT_EQ(SNet_ConnectToUdpMcast("192.168.1.1", kPort), -1);
    EXPECT_EQ(errno, EINVAL);
    // Cut to 16 bits, 65536 + 41000 would turn back into the valid port 41000, so the range check
    // must come before the conversion.
    EXPECT_EQ(SNet_ConnectToUdpMcast(kGroup, 65536 + kPort), -1);
    EXPECT_EQ(errno, EINVAL);
}

class UdpMcastNetns : public net_test::PrivateNetnsTest, protected net_test::FdKeeper {
protected:
    static struct sockaddr_in group() { return net_test::ipv4Addr(kGroup, kPort); }

    // The next datagram within a second, or "" when none came.
    static std::string receive(int fd, struct sockaddr_in *pFrom = nullptr) {
        struct pollfd pfd = {fd, POLLIN, 0};
        // A timeout gives 0 and a poll error gives -1; both end up as the empty string, as does an
        // empty datagram, so tests send at least one byte.
        if (poll(&pfd, 1, 1000) != 1) {
            return "";
        }
        char buf[256];
        socklen_t len = sizeof(struct sockaddr_in);
        ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<struct sockaddr *>(pFrom), pFrom ? &len : nullptr);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }

};

TEST_F(UdpMcastNetns, RoundTripWithDefaults) {
    struct sockaddr_in addr = group();
    SSocketChannelInfo recvChannel;
    int rfd = keep(SNet_CreateUdpMcastListener3(asSockaddr(&addr), &recvChannel, nullptr));
    ASSERT_GE(rfd, 0);
    EXPECT_EQ(recvChannel.socketFd, rfd);
    EXPECT_EQ(recvChannel.protocolType, SOCKET_PROTOCOL_UDP_MCAST);
    EXPECT_EQ(recvChannel.remotePort, kPort);
    EXPECT_EQ(recvChannel.remoteIp, addr.sin_addr.s_addr);
    EXPECT_STREQ(recvChannel.remoteAddr, kGroup);

    // The default 1 MiB asked for, as far as the system grants it.
    int probe = keep(socket(AF_INET, SOCK_DGRAM, 0));
    int mib = 1048576;
    setsockopt(probe, SOL_SOCKET, SO_RCVBUF, &mib, sizeof(mib));
    // The system may cap the request, so no fixed number can be expected. A plain socket that
    // asked for the same 1 MiB gives the value to compare with.
    EXPECT_EQ(intOption(rfd, SOL_SOCKET, SO_RCVBUF), intOption(probe, SOL_SOCKET, SO_RCVBUF));

    SSocketChannelInfo sendChannel;
    int sfd = keep(SNet_ConnectToUdpMcast3(asSockaddr(&addr), &sendChannel, nullptr));
    ASSERT_GE(sfd, 0);
    EXPECT_EQ(sendChannel.socketFd, sfd);
    EXPECT_EQ(sendChannel.protocolType, SOCKET_PROTOCOL_UDP_MCAST);
    EXPECT_EQ(intOption(sfd, IPPROTO_IP, IP_MULTICAST_TTL), 1);
    EXPECT_EQ(intOption(sfd, IPPROTO_IP, IP_MULTICAST_LOOP), 1);

    // The sender is connected to the group, so plain send works without a destination address.
    ASSERT_EQ(send(sfd, "quote", 5, 0), 5);
    EXPECT_EQ(receive(rfd), "quote");
}

TEST_F(UdpMcastNetns, TwoListenersOnOneGroupBothReceive) {
    int first = keep(SNet_CreateUdpMcastListener(kGroup, kPort));
    int second = keep(SNet_CreateUdpMcastListener(kGroup, kPort));
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    int sfd = keep(SNet_ConnectToUdpMcast(kGroup, kPort));
    ASSERT_GE(sfd, 0);
    ASSERT_EQ(send(sfd, "tick", 4, 0), 4);
    // Both listeners could bind to the same group and port, and each gets its own copy of the
    // datagram rather than sharing one.
    EXPECT_EQ(receive(first), "tick");
    EXPECT_EQ(receive(second), "tick");

    // Bound to the group: another group on the same port stays out.
    int other = keep(SNet_ConnectToUdpMcast("239.1.2.4", kPort));
    ASSERT_GE(other, 0);
    ASSERT_EQ(send(other, "noise", 5, 0), 5);
    // The earlier datagram has already been read, so anything found here would be the other
    // group's. An empty result takes the full one-second wait.
    EXPECT_EQ(receive(first), "");
}

TEST_F(UdpMcastNetns, SendOptionsReadBack) {
    SSocketOptionCfg opts = {};
    opts.mcastTtlNum = 16;
    opts.mcastLoopbackDisabled = 1;
    opts.soSndbuf = 8;
    strcpy(opts.mcastInterfaceIp, "127.0.0.1");
    net_test::LogCapture log;
    int sfd = keep(SNet_ConnectToUdpMcast2(kGroup, kPort, &opts));
    ASSERT_GE(sfd, 0);
    EXPECT_EQ(intOption(sfd, IPPROTO_IP, IP_MULTICAST_TTL), 16);
    EXPECT_EQ(intOption(sfd, IPPROTO_IP, IP_MULTICAST_LOOP), 0);
    // 8 KiB is 8192 bytes, and the kernel reports twice that; the log line below shows the 8192
    // that was asked for.
    EXPECT_EQ(intOption(sfd, SOL_SOCKET, SO_SNDBUF), 16384);
    struct in_addr ifAddr = {};
    socklen_t len = sizeof(ifAddr);
    ASSERT_EQ(getsockopt(sfd, IPPROTO_IP, IP_MULTICAST_IF, &ifAddr, &len), 0);
    EXPECT_EQ(ifAddr.s_addr, htonl(INADDR_LOOPBACK));
    std::string text = log.text();
    EXPECT_NE(text.find("Set multicast local interface success (for send)! (mcastIP['239.1.2.3'], mcastPort[41000], "
            "mcastInterfaceIp['127.0.0.1'])"), std::string::npos) << text;
    EXPECT_NE(text.find("ttlNum[16], isLoopbackDisabled[1], SO_SNDBUF[8192]"), std::string::npos) << text;
}

TEST_F(UdpMcastNetns, JoinOnAGivenInterface) {
    SSocketOptionCfg opts = {};
    opts.soRcvbuf = -1;
    strcpy(opts.mcastInterfaceIp, "127.0.0.1");
    net_test::LogCapture log;
    int rfd = keep(SNet_CreateUdpMcastListener2(kGroup, kPort, &opts));
    ASSERT_GE(rfd, 0);
    // The sender gets the same options because the listener joined the group on the loopback
    // interface only; a datagram leaving by another interface would not reach it.
    int sfd = keep(SNet_ConnectToUdpMcast2(kGroup, kPort, &opts));
    ASSERT_GE(sfd, 0);
    ASSERT_EQ(send(sfd, "bar", 3, 0), 3);
    EXPECT_EQ(receive(rfd), "bar");
    std::string text = log.text();
    EXPECT_NE(text.find("Set multicast imr interface success (for recv)! (mcastIP['239.1.2.3'], port[41000], "
            "mcastInterfaceIp['127.0.0.1'])"), std::string::npos) << text;
    EXPECT_NE(text.find("mcastPort[41000], socketFd[" + std::to_string(rfd) + "], SO_RCVBUF[-1]"), std::string::npos)
            << text;
}

TEST_F(UdpMcastNetns, LocalSendingPortBindsOnTheInterfaceAddress) {
    int rfd = keep(SNet_CreateUdpMcastListener(kGroup, kPort));
    ASSERT_GE(rfd, 0);

    struct Case {
        const char *interfaceIp;
        const char *localIp;
        int port;
        const char *boundIp;
    };
    // A port alone binds to any address, a port with an interface binds to the interface's
    // address, and a local address with port 0 keeps that address and lets the system choose the
    // port.
    const Case kCases[] = {
        {"", "", 42001, "0.0.0.0"},
        {"127.0.0.1", "", 42002, "127.0.0.1"},
        {"", "127.0.0.1", 0, "127.0.0.1"},
    };
    for (const auto &c : kCases) {
        SSocketOptionCfg opts = {};
        strcpy(opts.mcastInterfaceIp, c.interfaceIp);
        strcpy(opts.localSendingIp, c.localIp);
        opts.localSendingPort = c.port;
        int sfd = keep(SNet_ConnectToUdpMcast2(kGroup, kPort, &opts));
        ASSERT_GE(sfd, 0) << c.port;
        struct sockaddr_in local = {};
        socklen_t len = sizeof(local);
        getsockname(sfd, reinterpret_cast<struct sockaddr *>(&local), &len);
        char ip[16];
        EXPECT_STREQ(inet_ntop(AF_INET, &local.sin_addr, ip, sizeof(ip)), c.boundIp) << c.port;
        if (c.port > 0) {
            EXPECT_EQ(ntohs(local.sin_port), c.port);
        }

        ASSERT_EQ(send(sfd, "x", 1, 0), 1);
        struct sockaddr_in from = {};
        EXPECT_EQ(receive(rfd, &from), "x");
        // Both ports are in network order, so they compare without conversion. This also covers
        // the row with port 0, whose number is not known beforehand.
        EXPECT_EQ(from.sin_port, local.sin_port);
    }
}

TEST_F(UdpMcastNetns, BadSettingsFailAndCloseTheSocket) {
    struct sockaddr_in addr = group();
    SSocketOptionCfg opts = {};
    // An address of three parts is not valid dotted form. The listener and the sender both read
    // this field, so one setting must fail both.
    strcpy(opts.mcastInterfaceIp, "1.2.3");
    SSocketChannelInfo channel;
    errno = 0;
    EXPECT_EQ(SNet_CreateUdpMcastListener3(asSockaddr(&addr), &channel, &opts), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(channel.socketFd, -1);
    EXPECT_EQ(SNet_ConnectToUdpMcast3(asSockaddr(&addr), &channel, &opts), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(channel.socketFd, -1);

    // Starting again from zeros removes the bad interface, so the out-of-range port is the sole
    // cause of the next failure.
    opts = {};
    opts.localSendingPort = 70000;
    EXPECT_EQ(SNet_ConnectToUdpMcast3(asSockaddr(&addr), &channel, &opts), -1);
    EXPECT_EQ(errno, EINVAL);

    // 220..223 pass the text check; the system refuses to bind there.
    errno = 0;
    // The result is -1 and not the -22 of a refused argument, because here the bind itself fails.
    EXPECT_EQ(SNet_CreateUdpMcastListener("220.1.1.1", kPort), -1);
    EXPECT_EQ(errno, EADDRNOTAVAIL);
}

}  // namespace
