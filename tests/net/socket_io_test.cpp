/*
 * Pins the helpers that switch a descriptor between blocking and non-blocking mode, shut it down,
 * close it and wait for a pending connect to finish. No descriptor is shared between tests, so
 * their order does not matter. Two error styles appear: a plain -1 with the cause in errno, and
 * the negative errno value itself as the result.
 */
#include "net/nuv_socket_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "net_test_util.hpp"

namespace {

TEST(SocketIo, BlockingModeChangesOnlyWhenNeeded) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(SIo_IsNonblock(fd), 0);
    EXPECT_EQ(SIo_SetBlock(fd), 0);
    EXPECT_EQ(SIo_IsNonblock(fd), 0);

    EXPECT_EQ(SIo_SetNonblock(fd), 0);
    EXPECT_EQ(SIo_IsNonblock(fd), 1);
    EXPECT_EQ(SIo_SetNonblock(fd), 0);
    EXPECT_EQ(SIo_IsNonblock(fd), 1);

    EXPECT_EQ(SIo_SetBlock(fd), 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(SIo_CloseSocket(fd), 0);
}

TEST(SocketIo, BadDescriptor) {
    errno = 0;
    EXPECT_EQ(SIo_SetNonblock(-1), -1);
    EXPECT_EQ(errno, EBADF);
    // The query answers 0 for a bad descriptor too, so 0 alone does not prove that a blocking
    // socket is there.
    EXPECT_EQ(SIo_IsNonblock(-1), 0);
    EXPECT_EQ(SIo_CloseSocket(-1), -1);
    EXPECT_EQ(SIo_CloseStdioBuffer(nullptr), -EINVAL);
}

TEST(SocketIo, ShutdownWakesBlockedReceiver) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(SIo_ShutdownSocket(pair[0]), 0);
    char c;
    // The peer end is still open and has sent nothing, so it is the shutdown that lets recv return
    // 0 instead of blocking for good.
    EXPECT_EQ(recv(pair[0], &c, 1, 0), 0);
    close(pair[0]);
    close(pair[1]);
}

TEST(SocketIo, WaitConnectCompleteTimesOutAtOnceWithZero) {
    net_test::FullListener listener;
    int fd = listener.pendingConnect();
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_EQ(SIo_WaitConnectComplete(fd, 0), -110);
    EXPECT_EQ(errno, ETIMEDOUT);
    close(fd);
}

TEST(SocketIo, WaitConnectCompleteReportsRefusedAndConnected) {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = net_test::ipv4Addr("127.0.0.1", 0);
    ASSERT_EQ(bind(probe, net_test::asSockaddr(&addr), sizeof(addr)), 0);
    addr.sin_port = htons(static_cast<uint16_t>(net_test::localPort(probe)));

    // Bound but not listening: the connect is refused.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, net_test::asSockaddr(&addr), sizeof(addr));
    errno = 0;
    EXPECT_EQ(SIo_WaitConnectComplete(fd, 1000), -ECONNREFUSED);
    EXPECT_EQ(errno, ECONNREFUSED);
    close(fd);

    ASSERT_EQ(listen(probe, 4), 0);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, net_test::asSockaddr(&addr), sizeof(addr));
    // Success is 1, not 0, and errno is cleared from the value that connect left.
    EXPECT_EQ(SIo_WaitConnectComplete(fd, 1000), 1);
    EXPECT_EQ(errno, 0);
    close(fd);
    close(probe);
}

}  // namespace
