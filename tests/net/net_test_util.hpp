// What the socket tests share: a temporary directory, captured log lines, local ports.
#ifndef PEV_TESTS_NET_NET_TEST_UTIL_HPP
#define PEV_TESTS_NET_NET_TEST_UTIL_HPP

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "log/nuv_log.h"
#include "net/nuv_socket_io.h"
#include "support/net_namespace.hpp"
#include "support/process_helpers.hpp"

namespace net_test {

class TempDir {
public:
    TempDir() {
        std::string templ = pev_test::tempTemplate("pev_net_XXXXXX");
        const char *p = mkdtemp(templ.data());
        path_ = p ? p : "";
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Collects the kit's log lines (every mask and level) written while it lives.
class LogCapture {
public:
    LogCapture() {
        SLog_SetLogMask(0);
        SLog_SetMinLogLevel(&__NUV_slogLevels[SLOG_LEVEL_TRACE]);
        testing::internal::CaptureStderr();
    }
    ~LogCapture() {
        if (!taken_) {
            testing::internal::GetCapturedStderr();
        }
        SLog_ResetLogMask();
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::string text() {
        taken_ = true;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool taken_ = false;
};

// Checks that the log text has lines with `marker` and that each names the server of `namedUri`
// ("server[host:port]") and not that of `otherUri`.
inline void expectMarkedLinesName(const std::string &text, const std::string &marker, const std::string &namedUri,
        const std::string &otherUri) {
    const auto serverOf = [](const std::string &uri) { return "server[" + uri.substr(uri.find("//") + 2) + "]"; };
    int count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(marker) != std::string::npos) {
            ++count;
            EXPECT_NE(line.find(serverOf(namedUri)), std::string::npos) << line;
            EXPECT_EQ(line.find(serverOf(otherUri)), std::string::npos) << line;
        }
    }
    EXPECT_GE(count, 1) << text;
}

inline int32_t localPort(int fd) {
    struct sockaddr_in addr = {};
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<struct sockaddr *>(&addr), &len);
    return ntohs(addr.sin_port);
}

inline int intOption(int fd, int level, int option) {
    int value = -1;
    socklen_t len = sizeof(value);
    getsockopt(fd, level, option, &value, &len);
    return value;
}

inline struct sockaddr_in ipv4Addr(const char *pIp, int port) {
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, pIp, &addr.sin_addr);
    return addr;
}

inline const struct sockaddr *asSockaddr(const void *p) {
    return static_cast<const struct sockaddr *>(p);
}

// A listener with back-log 1 that never accepts: once its queue is full, further connects stay
// in progress, which is how a slow server looks.
class FullListener {
public:
    FullListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in addr = ipv4Addr("127.0.0.1", 0);
        bind(fd_, asSockaddr(&addr), sizeof(addr));
        listen(fd_, 1);
        port_ = localPort(fd_);
    }
    ~FullListener() {
        for (int fd : fillers_) {
            close(fd);
        }
        close(fd_);
    }
    int port() const { return port_; }

    // Leaves one connect pending on the listener, so the next connect cannot complete either.
    bool saturate() {
        int fd = pendingConnect();
        if (fd >= 0) {
            fillers_.push_back(fd);
        }
        return fd >= 0;
    }

    // A non-blocking socket whose connect to the full listener is still in progress, or -1.
    int pendingConnect() {
        for (int i = 0; i < 16; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            struct sockaddr_in addr = net_test::ipv4Addr("127.0.0.1", port_);
            int ret = connect(fd, asSockaddr(&addr), sizeof(addr));
            if (ret != 0 && errno == EINPROGRESS && SIo_WaitConnectComplete(fd, 200) == -ETIMEDOUT) {
                return fd;
            }
            fillers_.push_back(fd);
        }
        return -1;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// Owns the descriptors a test opens: each is closed when the test ends.
class FdKeeper {
public:
    FdKeeper() = default;
    ~FdKeeper() {
        for (int fd : fds_) {
            close(fd);
        }
    }
    FdKeeper(const FdKeeper &) = delete;
    FdKeeper &operator=(const FdKeeper &) = delete;

    int keep(int fd) {
        if (fd >= 0) {
            fds_.push_back(fd);
        }
        return fd;
    }

private:
    std::vector<int> fds_;
};

// Tests of multicast and interfaces run in a namespace of their own; as root this always works.
class PrivateNetnsTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(pev_test::enterPrivateNetns(&error)) << error;
    }
};

}  // namespace net_test

#endif  // PEV_TESTS_NET_NET_TEST_UTIL_HPP
