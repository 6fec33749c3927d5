/*
 * Passes descriptors between the two ends of a Unix-domain stream pair and checks what arrives
 * with the data. End 0 sends and end 1 receives in each test. Beyond the plain transfer, the tests
 * cover data without a descriptor, a closed peer, a block that needs several reads, messages with
 * surplus descriptors and bad arguments. The received-descriptor variable is preset to a marker
 * such as -2 or 42 to tell a written result from an untouched one.
 */
#include "net/nuv_passing_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

class PassingFd : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0); }
    void TearDown() override {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int i) {
        if (pair_[i] >= 0) {
            close(pair_[i]);
            // Marking the end as closed lets a test close it early. Otherwise TearDown would close
            // the same number twice, perhaps after it had been given to another file.
            pair_[i] = -1;
        }
    }
    int pair_[2] = {-1, -1};
};

TEST_F(PassingFd, PipeEndTravelsWithTheData) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(SIo_WriteFd2(pair_[0], "hello", 5, pipeFds[1]), 5);
    // The message in flight holds its own reference to the pipe, so the sender may drop its copy
    // before the receiver reads.
    close(pipeFds[1]);

    char buf[5];
    int received = -2;
    ASSERT_EQ(SIo_ReadFd2(pair_[1], buf, sizeof(buf), &received), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    ASSERT_GE(received, 0);
    // The received descriptor must be close-on-exec, or it would leak into programs the process
    // starts.
    EXPECT_NE(fcntl(received, F_GETFD) & FD_CLOEXEC, 0);

    // The passed descriptor is the pipe's write end.
    ASSERT_EQ(write(received, "xyz", 3), 3);
    close(received);
    char out[4] = {};
    // Three bytes read into four zeroed ones leave a terminator for the string check.
    EXPECT_EQ(read(pipeFds[0], out, sizeof(out)), 3);
    EXPECT_STREQ(out, "xyz");
    close(pipeFds[0]);
}

TEST_F(PassingFd, DataWithoutDescriptorAndClosedPeer) {
    ASSERT_EQ(send(pair_[0], "abcd", 4, 0), 4);
    char buf[4];
    int received = -2;
    EXPECT_EQ(SIo_ReadFd2(pair_[1], buf, sizeof(buf), &received), 4);
    // Data that comes without a descriptor overwrites the marker with -1, whereas end of stream
    // below returns 0 and leaves the variable alone.
    EXPECT_EQ(received, -1);

    closeEnd(0);
    received = 42;
    EXPECT_EQ(SIo_ReadFd2(pair_[1], buf, sizeof(buf), &received), 0);
    EXPECT_EQ(received, 42);
}

TEST_F(PassingFd, LargeBlockArrivesWholeAfterShortReads) {
    std::vector<char> data(512 * 1024);
    for (size_t i = 0; i < data.size(); ++i) {
        // Steps of 7 run through all 256 byte values before repeating, so a lost or shifted piece
        // shows up unless its length is a multiple of 256.
        data[i] = static_cast<char>(i * 7);
    }
    int devNull = open("/dev/null", O_WRONLY);
    ASSERT_GE(devNull, 0);
    int32_t written = 0;
    // The write needs its own thread: once the socket buffer is full it blocks until the other end
    // reads, and a single thread would wait for itself.
    std::thread writer([&] { written = SIo_WriteFd2(pair_[0], data.data(), static_cast<int32_t>(data.size()), devNull); });

    std::vector<char> buf(data.size());
    int received = -2;
    EXPECT_EQ(SIo_ReadFd2(pair_[1], buf.data(), static_cast<int32_t>(buf.size()), &received),
            static_cast<int32_t>(data.size()));
    // Joining first makes it correct to read `written`, which the other thread sets.
    writer.join();
    EXPECT_EQ(written, static_cast<int32_t>(data.size()));
    EXPECT_EQ(buf, data);
    EXPECT_GE(received, 0);
    close(received);
    close(devNull);
}

// The directory iterator holds a descriptor of its own while it counts. That adds the same amount
// to each count, so only differences between two counts mean anything.
size_t openDescriptorCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

// Sends one byte with `count` descriptors (all /dev/null) in a single SCM_RIGHTS header.
void sendDescriptors(int sock, size_t count) {
    std::vector<int> fds(count);
    for (auto &fd : fds) {
        fd = open("/dev/null", O_RDONLY);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_GE(fd, 0);
    }
    // CMSG_SPACE includes the trailing padding and sizes the buffer; CMSG_LEN below leaves it out
    // and goes into the header.
    std::vector<char> control(CMSG_SPACE(sizeof(int) * count));
    char byte = 'x';
    struct iovec iov = {&byte, 1};
    struct msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    struct cmsghdr *pCmsg = CMSG_FIRSTHDR(&msg);
    pCmsg->cmsg_level = SOL_SOCKET;
    pCmsg->cmsg_type = SCM_RIGHTS;
    pCmsg->cmsg_len = CMSG_LEN(sizeof(int) * count);
    memcpy(CMSG_DATA(pCmsg), fds.data(), sizeof(int) * count);
    ASSERT_EQ(sendmsg(sock, &msg, 0), 1);
    // With the sender's copies closed, a later rise in the count can only come from descriptors
    // left open on the receiving side.
    for (int fd : fds) {
        close(fd);
    }
}

// A message carrying more than the one descriptor the call hands out is refused, and none of
// the descriptors the kernel installed stays open; 200 exceeds what the receiver makes room
// for, so the kernel also truncates the control data.
TEST_F(PassingFd, SurplusDescriptorsAreClosed) {
    // Linux allows at most 253 descriptors per message, so 200 can still be sent. Twenty rounds
    // make even one leaked descriptor per message add up to 20.
    for (size_t count : {2, 3, 200}) {
        size_t before = openDescriptorCount();
        for (int round = 0; round < 20; ++round) {
            sendDescriptors(pair_[0], count);
            char buf[1];
            int received = 42;
            errno = 0;
            EXPECT_EQ(SIo_ReadFd2(pair_[1], buf, 1, &received), -1) << count;
            EXPECT_EQ(errno, EBADMSG) << count;
            EXPECT_EQ(received, 42) << count;
        }
        EXPECT_EQ(openDescriptorCount(), before) << count;
    }
}

TEST_F(PassingFd, Failures) {
    char buf[4] = {};
    int received = 0;
    errno = 0;
    // The length of 0 is what is refused here; descriptor 0 is an ordinary one to pass.
    EXPECT_EQ(SIo_WriteFd2(pair_[0], buf, 0, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(SIo_WriteFd2(pair_[0], nullptr, 4, 0), -1);
    EXPECT_EQ(SIo_ReadFd2(pair_[1], buf, sizeof(buf), nullptr), -1);
    EXPECT_EQ(SIo_ReadFd2(pair_[1], nullptr, 4, &received), -1);
    EXPECT_EQ(SIo_WriteFd2(pair_[0], "a", 1, -1), -1);
    EXPECT_EQ(errno, EBADF);

    // A closed peer: broken pipe (the signal is ignored here, as the kit's sessions do).
    signal(SIGPIPE, SIG_IGN);
    // With the signal ignored, the write reports EPIPE; by default SIGPIPE would end the test
    // process.
    closeEnd(1);
    errno = 0;
    EXPECT_EQ(SIo_WriteFd2(pair_[0], "a", 1, 0), -1);
    EXPECT_EQ(errno, EPIPE);
}

}  // namespace
