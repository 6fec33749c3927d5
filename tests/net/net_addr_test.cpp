/*
 * Exercises the MAC and IPv4 helpers: text validation, prefix matching, conversions between text,
 * integers and byte segments, and reading a socket address into a channel record. The validators
 * run over tables whose text is streamed into the failure message, while the conversion tests turn
 * a value one way and then back. A failed conversion is expected to return 0, set errno to EINVAL
 * and zero its output, so the outputs are preset to other values first. No test depends on
 * another.
 */
#include "net/nuv_net_addr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "net_test_util.hpp"

namespace {

// `text` may be null, so a loop over a table with a null row has to guard its message.
struct TextCase {
    const char *text;
    int32_t valid;
};

TEST(NetAddr, MacTextCheck) {
    // Letter case and the mix of ':' and '-' are free, but six groups of exactly two hex digits
    // are required. "001:A:2B:3C:4D:5E" has the right length of 17 characters and still fails,
    // because its first separator is one place late.
    const TextCase kCases[] = {
        {"00:1a-2B:3c:4D:5e", 1}, {"00:1A:2B:3C:4D:5E", 1}, {"ff-ff-ff-ff-ff-ff", 1},
        {"001A2B3C4D5E", 0}, {"00:1A:2B:3C:4D:5E:", 0}, {"0:1A:2B:3C:4D:5E", 0},
        {"00:1A:2B:3C:4D:5G", 0}, {"00:1A:2B:3C:4D.5E", 0}, {"001:A:2B:3C:4D:5E", 0},
        {"", 0}, {nullptr, 0},
    };
    for (const auto &c : kCases) {
        // Streaming a null char pointer is undefined, hence the substitute text.
        EXPECT_EQ(SNet_IsValidMac(c.text), c.valid) << (c.text ? c.text : "NULL");
    }
}

TEST(NetAddr, IdentifiedMacDeniesZeroAndBroadcast) {
    // Broadcast is denied in whatever letter case it is written, and zero in both uniform
    // spellings. The zero text with mixed separators is expected to pass.
    const TextCase kCases[] = {
        {"ff-ff-ff-ff-ff-ff", 0}, {"FF:FF:FF:FF:FF:FF", 0}, {"fF:Ff:FF:ff:FF:ff", 0},
        {"00:00:00:00:00:00", 0}, {"00-00-00-00-00-00", 0},
        {"00:00-00:00:00:00", 1}, {"00:1A:2B:3C:4D:5E", 1}, {"001A2B3C4D5E", 0},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(SNet_IsValidIdentifiedMac(c.text), c.valid) << c.text;
    }
}

TEST(NetAddr, IpTextChecks) {
    struct Case {
        const char *text;
        int32_t valid;
        int32_t identified;
    };
    // Wildcard, loopback and broadcast are well-formed addresses but do not identify a host, so
    // their two columns differ. A leading zero, a missing octet or a leading blank fails both
    // checks.
    const Case kCases[] = {
        {"127.0.0.1", 1, 0}, {"0.0.0.0", 1, 0}, {"255.255.255.255", 1, 0},
        {"10.0.0.1", 1, 1}, {"1.2.3.4", 1, 1}, {"128.0.0.1", 1, 1},
        {"01.2.3.4", 0, 0}, {"1.2.3", 0, 0}, {"1.2.3.256", 0, 0}, {" 1.2.3.4", 0, 0}, {"", 0, 0},
    };
    for (const auto &c : kCases) {
        errno = 0;
        EXPECT_EQ(SNet_IsValidIp(c.text), c.valid) << c.text;
        // This must come before the next call, which may set errno itself.
        EXPECT_EQ(errno, c.valid ? 0 : EINVAL) << c.text;
        EXPECT_EQ(SNet_IsValidIdentifiedIp(c.text), c.identified) << c.text;
    }
    EXPECT_EQ(SNet_IsValidIp(nullptr), 0);
}

TEST(NetAddr, PrefixMatch) {
    struct Case {
        const char *ip;
        const char *net;
        int32_t prefix;
        int32_t match;
    };
    const Case kCases[] = {
        {"10.1.2.3", "10.1.2.0", 24, 1}, {"10.1.3.3", "10.1.2.0", 24, 0}, {"10.1.2.3", "10.1.2.0", 32, 0},
        {"10.1.2.3", "10.1.2.3", 32, 1}, {"10.1.2.3", "10.1.2.0", 0, 0}, {"10.1.2.3", "10.1.2.3", -5, 1},
        {"10.200.0.1", "10.128.0.0", 9, 1}, {"10.1.2.3", "0.0.0.0", 8, 0}, {"1.2.3", "1.2.3.0", 24, 0},
        {"192.168.1.1", "192.0.0.0", 1, 1}, {"64.0.0.1", "192.0.0.0", 1, 0},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(SNet_IsIpStrMatch(c.ip, c.net, c.prefix), c.match) << c.ip << " " << c.net << "/" << c.prefix;
    }
    EXPECT_EQ(SNet_IsIpMatch(0x0A010203, 0, 0), 0);
    // The two values are equal, so the expected 0 shows that a zero address is refused before any
    // comparison counts.
    EXPECT_EQ(SNet_IsIpMatch(0, 0, 32), 0);
    EXPECT_EQ(SNet_IsIpStrMatch(nullptr, "10.0.0.0", 8), 0);
}

TEST(NetAddr, MacConversionsRoundTrip) {
    uint64_t mac = 0;
    ASSERT_EQ(SNet_MacStrToUint64("01:02:03:04:05:06", &mac), 1);
    // The first octet goes to the lowest byte, so the hex value reads in the reverse order of the
    // text.
    EXPECT_EQ(mac, 0x060504030201ULL);
    char buf[18];
    EXPECT_STREQ(SNet_MacUint64ToStr(mac, buf, sizeof(buf)), "01:02:03:04:05:06");

    uint8_t segs[6];
    ASSERT_EQ(SNet_MacStrToSegs("0a-Bc:de-F0:12:34", segs), 1);
    const uint8_t kExpected[6] = {0x0A, 0xBC, 0xDE, 0xF0, 0x12, 0x34};
    EXPECT_EQ(memcmp(segs, kExpected, 6), 0);
    // Input with mixed case and separators comes back in upper case with colons.
    EXPECT_STREQ(SNet_MacSegsToStr(segs, buf, sizeof(buf)), "0A:BC:DE:F0:12:34");

    // A short buffer holds the cut, terminated text.
    char small[6];
    // Six bytes hold the five characters "01:02" and the terminator.
    EXPECT_STREQ(SNet_MacUint64ToStr(mac, small, sizeof(small)), "01:02");
}

TEST(NetAddr, InvalidMacTextGivesZeroAndEinval) {
    uint64_t mac = 99;
    errno = 0;
    EXPECT_EQ(SNet_MacStrToUint64("01:02:03:04:05", &mac), 0);
    EXPECT_EQ(mac, 0U);
    EXPECT_EQ(errno, EINVAL);

    uint8_t segs[6] = {1, 2, 3, 4, 5, 6};
    errno = 0;
    // The text has the right length and fails on its digits; the segments must then be zeroed as a
    // whole, not left half filled.
    EXPECT_EQ(SNet_MacStrToSegs("zz:02:03:04:05:06", segs), 0);
    EXPECT_EQ(errno, EINVAL);
    const uint8_t kZero[6] = {};
    EXPECT_EQ(memcmp(segs, kZero, 6), 0);
}

TEST(NetAddr, Ipv4Conversions) {
    uint32_t ip = 0;
    ASSERT_EQ(SNet_Ipv4StrToUint32("192.168.1.2", &ip), 1);
    EXPECT_EQ(ip, inet_addr("192.168.1.2"));
    char buf[16];
    EXPECT_STREQ(SNet_Ipv4Uint32ToStr(ip, buf, sizeof(buf)), "192.168.1.2");

    uint32_t le = 0;
    ASSERT_EQ(SNet_Ipv4StrToLeUint32("192.168.1.2", &le), 1);
    // Here 192 (0xC0) sits in the highest byte, unlike the network-order value above, which equals
    // what inet_addr gives.
    EXPECT_EQ(le, 0xC0A80102U);
    EXPECT_STREQ(SNet_Ipv4LeUint32ToStr(0xC0A80102U, buf, sizeof(buf)), "192.168.1.2");
    // inet_addr gives all ones for this address, the same bits as its error value, so the
    // formatter must not take them for a failure.
    EXPECT_STREQ(SNet_Ipv4Uint32ToStr(inet_addr("255.255.255.255"), buf, sizeof(buf)), "255.255.255.255");

    ip = 7;
    errno = 0;
    EXPECT_EQ(SNet_Ipv4StrToUint32("1.2.3", &ip), 0);
    EXPECT_EQ(ip, 0U);
    EXPECT_EQ(errno, EINVAL);
    ip = 7;
    EXPECT_EQ(SNet_Ipv4StrToLeUint32(nullptr, &ip), 0);
    EXPECT_EQ(ip, 0U);
}

TEST(NetAddr, DistillSocketAddr) {
    struct sockaddr_in addr = net_test::ipv4Addr("10.20.30.40", 6101);
    SSocketAddrInfo info;
    SNet_DistillSocketAddr(&info, &addr);
    EXPECT_EQ(info.ip, addr.sin_addr.s_addr);
    EXPECT_EQ(info.port, 6101);
    EXPECT_STREQ(info.ipText, "10.20.30.40");

    // An address of another family is not read as IPv4.
    struct sockaddr_storage other = {};
    // The filler makes the IP and port bytes nonzero, so reading them as IPv4 would show in the
    // checks below.
    memset(&other, 0x5A, sizeof(other));
    other.ss_family = AF_INET6;
    SNet_DistillSocketAddr(&info, reinterpret_cast<struct sockaddr_in *>(&other));
    EXPECT_EQ(info.ip, 0U);
    EXPECT_EQ(info.port, 0);
    EXPECT_STREQ(info.ipText, "");
    SNet_DistillSocketAddr(nullptr, &addr);
}

TEST(NetAddr, ResolvePeerAddr) {
    SSocketChannelInfo channel;
    // Fields the call leaves alone keep the pattern, so an untouched 32-bit port reads 0x11111111.
    // Without an address, the descriptor is still stored.
    memset(&channel, 0x11, sizeof(channel));
    SNet_ResolvePeerAddr(7, nullptr, &channel);
    EXPECT_EQ(channel.socketFd, 7);
    EXPECT_EQ(channel.remotePort, 0x11111111);

    struct sockaddr_in in = net_test::ipv4Addr("10.1.2.3", 4567);
    SNet_ResolvePeerAddr(8, net_test::asSockaddr(&in), &channel);
    EXPECT_EQ(channel.socketFd, 8);
    EXPECT_EQ(channel.protocolType, SOCKET_PROTOCOL_TCP);
    EXPECT_EQ(channel.remotePort, 4567);
    EXPECT_EQ(channel.remoteIp, in.sin_addr.s_addr);
    EXPECT_STREQ(channel.remoteAddr, "10.1.2.3");

    // A path filling the whole field without a terminator is still copied within bounds.
    struct sockaddr_un un = {};
    un.sun_family = AF_UNIX;
    memset(un.sun_path, 'p', sizeof(un.sun_path));
    SNet_ResolvePeerAddr(9, net_test::asSockaddr(&un), &channel);
    EXPECT_EQ(channel.protocolType, SOCKET_PROTOCOL_IPC);
    EXPECT_EQ(channel.remotePort, 0);
    EXPECT_EQ(channel.remoteIp, 0U);
    // The comparison also proves that the copy is terminated right after the last path byte.
    EXPECT_EQ(std::string(channel.remoteAddr), std::string(sizeof(un.sun_path), 'p'));
}

}  // namespace
