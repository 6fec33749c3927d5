/*
 * Checks how local IPv4 and MAC addresses are found, first from a bound socket and then by walking
 * the host's interfaces. The interface tests run in a private network namespace, so they can
 * create and stop links and know exactly which addresses exist. Text lookups return null on
 * failure and leave the caller's buffer as it was, which is why buffers are preset to "untouched".
 * Since link state changes arrive with a delay, the lookups that depend on it are polled.
 */
#include "net/nuv_net_if.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "net/nuv_net_addr.h"
#include "net_test_util.hpp"

namespace {

TEST(NetIf, LocalIpOfASocket) {
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel pick a free port, so the bind cannot collide with another listener.
    struct sockaddr_in addr = net_test::ipv4Addr("127.0.0.1", 0);
    ASSERT_EQ(bind(lfd, net_test::asSockaddr(&addr), sizeof(addr)), 0);
    char buf[16];
    EXPECT_STREQ(SNet_GetLocalIp(lfd, buf, sizeof(buf)), "127.0.0.1");
    uint32_t ip = 0;
    EXPECT_EQ(SNet_GetLocalIpUint32(lfd, &ip), 1);
    EXPECT_EQ(ip, htonl(INADDR_LOOPBACK));
    close(lfd);

    // A Unix-domain socket has no IPv4 address: nothing is read from its address bytes.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    strcpy(buf, "untouched");
    // The two lookups fail differently: the text one leaves its buffer alone, while the integer
    // one writes 0 over this 7.
    ip = 7;
    errno = 0;
    EXPECT_EQ(SNet_GetLocalIp(pair[0], buf, sizeof(buf)), nullptr);
    EXPECT_EQ(errno, EAFNOSUPPORT);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(SNet_GetLocalIpUint32(pair[0], &ip), 0);
    EXPECT_EQ(ip, 0U);
    close(pair[0]);
    close(pair[1]);

    net_test::LogCapture log;
    EXPECT_EQ(SNet_GetLocalIp(-1, buf, sizeof(buf)), nullptr);
    EXPECT_NE(log.text().find("Get socket name failed! socketFd[-1], error[9 - Bad file number]"),
            std::string::npos);
}

// Entering the namespace happens in the base class's SetUp, before each test body.
class NetIfNetns : public net_test::PrivateNetnsTest {};

TEST_F(NetIfNetns, LoopbackOnlyHostHasNoFirstAddress) {
    char buf[18];
    strcpy(buf, "untouched");
    net_test::LogCapture log;
    errno = 0;
    EXPECT_EQ(SNet_GetFirstLocalIp(buf, sizeof(buf), 1), nullptr);
    EXPECT_EQ(errno, ENODEV);
    // The last argument 1 asks for a running interface. Loopback is passed over even with 0, so it
    // is skipped for what it is and not for its state.
    EXPECT_EQ(SNet_GetFirstLocalIp(buf, sizeof(buf), 0), nullptr);
    errno = 0;
    EXPECT_EQ(SNet_GetFirstLocalMac(buf, sizeof(buf)), nullptr);
    EXPECT_EQ(errno, ENODEV);
    errno = 0;
    EXPECT_EQ(SNet_GetLocalMac("127.0.0.1", buf, sizeof(buf)), nullptr);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(SNet_GetLocalMac("10.9.9.9", buf, sizeof(buf)), nullptr);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(SNet_GetLocalMac("10.9.9", buf, sizeof(buf)), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_STREQ(buf, "untouched");

    // Taking the text ends the capture, so it is fetched once and searched several times.
    std::string text = log.text();
    EXPECT_NE(text.find("No interface address found, get first local ip failed!"), std::string::npos);
    EXPECT_NE(text.find("No mac address found, get first local mac failed!"), std::string::npos);
    // The address is logged as the number its network-order bytes form on a little-endian machine:
    // 7F 00 00 01 becomes 0x0100007F.
    EXPECT_NE(text.find("No match interface address found, get local mac failed! ip['0x0100007F'], ifName['lo']"),
            std::string::npos) << text;
    EXPECT_NE(text.find("No match interface address found, get local mac failed! ip['0x0909090A']"),
            std::string::npos) << text;
    EXPECT_NE(text.find("Illegal ip address! ip['10.9.9']"), std::string::npos);
    EXPECT_NE(text.find("Get local mac failed! ip['127.0.0.1']"), std::string::npos);
}

TEST_F(NetIfNetns, InterfaceLookups) {
    // A veth pair: both ends up means both are running; an address on one end only.
    ASSERT_EQ(pev_test::runInNetns("ip link add pev0 address 02:11:22:33:44:55 type veth peer name pev1 "
            "address 02:66:77:88:99:aa && ip addr add 10.9.8.7/24 dev pev0 && ip link set pev0 up && "
            "ip link set pev1 up"), 0);

    // Carrier changes reach the interface flags asynchronously; a loaded machine needs a moment.
    char buf[18];
    auto runningIp = [&buf] {
        // Waits up to 200 times 10 ms, two seconds in all. On timeout the empty string makes the
        // comparison fail with a readable message.
        for (int i = 0; i < 200; ++i) {
            if (const char *p = SNet_GetFirstLocalIp(buf, sizeof(buf), 1)) {
                return std::string(p);
            }
            usleep(10000);
        }
        return std::string();
    };
    EXPECT_EQ(runningIp(), "10.9.8.7");
    EXPECT_STREQ(SNet_GetLocalMac("10.9.8.7", buf, sizeof(buf)), "02:11:22:33:44:55");
    uint64_t mac = 0;
    ASSERT_EQ(SNet_GetFirstLocalMacUint64(&mac), 1);
    // Both ends are running and which comes first is not fixed, so either MAC is accepted;
    // 02:11:22:33:44:55 packs to 0x554433221102.
    EXPECT_TRUE(mac == 0x554433221102ULL || mac == 0xAA9988776602ULL) << std::hex << mac;

    // Without its peer, pev0 loses its carrier and stops running.
    ASSERT_EQ(pev_test::runInNetns("ip link set pev1 down"), 0);
    // Polls the opposite way, until the running address is gone. A timeout simply falls through to
    // the check below, which then fails.
    for (int i = 0; i < 200 && SNet_GetFirstLocalIp(buf, sizeof(buf), 1); ++i) {
        usleep(10000);
    }
    EXPECT_EQ(SNet_GetFirstLocalIp(buf, sizeof(buf), 1), nullptr);
    // pev0 is still up and keeps its address, so dropping the running condition finds it again.
    EXPECT_STREQ(SNet_GetFirstLocalIp(buf, sizeof(buf), 0), "10.9.8.7");
    uint32_t ip = 0;
    EXPECT_EQ(SNet_GetFirstLocalIpUint32(&ip, 0), 1);
    EXPECT_EQ(ip, inet_addr("10.9.8.7"));
    // The MAC lookup does insist on a running interface, even though the address is still
    // assigned.
    EXPECT_EQ(SNet_GetLocalMac("10.9.8.7", buf, sizeof(buf)), nullptr);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(SNet_GetFirstLocalMac(buf, sizeof(buf)), nullptr);
}

}  // namespace
