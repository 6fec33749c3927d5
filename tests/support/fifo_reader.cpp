/*
 * Holds the read end of a FIFO and, when asked, drains it on a background thread into a buffer
 * guarded by a mutex. The thread ends on hang-up, on a read error or when told to quit. finish()
 * waits for that end, and leave() joins the thread before closing the descriptor, so the thread
 * never polls a closed or reused one.
 */
#include "support/fifo_reader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace pev_test {

FifoReader::FifoReader(const std::string &path, bool isReading) {
    // Without O_NONBLOCK this open would wait for a writer.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << path << ": " << strerror(errno);
    if (fd_ >= 0 && isReading) {
        thread_ = std::thread([this] { run(); });
    }
}

FifoReader::~FifoReader() {
    leave();
}

bool FifoReader::setCapacity(int bytes) {
    return fd_ >= 0 && fcntl(fd_, F_SETPIPE_SZ, bytes) >= 0;
}

int FifoReader::unread() const {
    int n = -1;
    return fd_ >= 0 && ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
}

void FifoReader::fill() {
    // A writer's end of its own, opened while this one holds the FIFO, so that it never waits.
    const int fd = open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    const std::string block(4096, 'x');
    // A block of 4096 bytes is within PIPE_BUF on Linux, so it goes in whole or not at all.
    while (write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, EAGAIN);
    close(fd);
}

std::string FifoReader::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_;
}

void FifoReader::leave() {
    isQuit_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

std::string FifoReader::finish(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!isEnded_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(isEnded_.load()) << "the FIFO's input never ended";
    leave();
    return received();
}

void FifoReader::run() {
    char buf[65536];
    while (!isQuit_) {
        struct pollfd p = {fd_, POLLIN, 0};
        // The 20 ms limit bounds how long leave() waits for isQuit_ to be seen.
        if (poll(&p, 1, 20) <= 0) {
            continue;
        }
        const ssize_t n = read(fd_, buf, sizeof(buf));
        if (n > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            data_.append(buf, static_cast<size_t>(n));
        } else if ((n == 0 && (p.revents & POLLHUP)) || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    isEnded_ = true;
}

}  // namespace pev_test
