/*
 * Exercises Unix-domain listening and connecting with real socket files in a temporary directory.
 * The listener binds the server path, and a connect first binds a client file of its own and then
 * reaches for the server. That client file lies under APP_HOME, which the fixture sets before each
 * of its tests, so a test can steer the client's bind through the variable or the data directory.
 * Failures are judged by errno, the captured log and the files left on disk.
 */
#include "net/nuv_ipc_connect.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "net_test_util.hpp"

namespace {

using net_test::asSockaddr;
using net_test::intOption;

// A file that cannot be opened reads as an empty string, so a match with non-empty text also
// proves that the file still exists.
std::string readFile(const std::string &path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::string &text) {
    // The temporary stream is destroyed at the end of the statement, which writes the text out
    // before the next call looks at the file.
    std::ofstream(path) << text;
}

bool isSocketFile(const std::string &path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link to a socket does not count as one.
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

TEST(IpcConnect, ResolveUriAddrTable) {
    struct Case {
        std::string text;
        int32_t result;
        std::string path;
    };
    // On Linux 107 characters and a terminator fill the 108 bytes of sun_path. The padded case has
    // 109 characters and still passes, so blanks are trimmed before the length is checked. A text
    // of blanks gives an empty path and 0, while an empty text gives -22.
    const std::string p107 = "/" + std::string(106, 'a');
    const Case kCases[] = {
        {" \t/tmp/a.sock \n", 0, "/tmp/a.sock"},
        {"relative/b.sock", 0, "relative/b.sock"},
        {"   ", 0, ""},
        {" " + p107 + " ", 0, p107},
        {p107 + "b", -36, ""},                      // would be cut to a different file name
        {"/" + std::string(119, 'c'), -36, ""},
        {"", -22, ""},
    };
    for (const auto &c : kCases) {
        struct sockaddr_storage out;
        // The non-zero fill makes a missing terminator visible, as the path is read back below as
        // a C string.
        memset(&out, 0x7F, sizeof(out));
        EXPECT_EQ(SNet_ResolveIpcUriAddr(&out, c.text.c_str(), 0), c.result) << c.text;
        if (c.result == 0) {
            const auto *pUn = reinterpret_cast<const struct sockaddr_un *>(&out);
            EXPECT_EQ(pUn->sun_family, AF_UNIX);
            EXPECT_EQ(std::string(pUn->sun_path), c.path);
        }
    }
    struct sockaddr_storage out;
    EXPECT_EQ(SNet_ResolveIpcUriAddr(&out, nullptr, 0), -22);
    EXPECT_EQ(SNet_ResolveIpcUriAddr(nullptr, "/tmp/x", 0), -22);
}

class IpcSockets : public testing::Test, protected net_test::FdKeeper {
protected:
    void SetUp() override {
        ASSERT_FALSE(home_.path().empty());
        ASSERT_EQ(mkdir(home_.file("data").c_str(), 0700), 0);
        setenv("APP_HOME", home_.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("APP_HOME"); }
    // Rebuilds the name that a connect gives its socket file: process 42 gets data/UNCLIENT_00042.
    // The name depends on the process alone, so a second connect of the same process takes the
    // same file.
    std::string clientPath() const {
        char name[32];
        snprintf(name, sizeof(name), "data/UNCLIENT_%05d", static_cast<int>(getpid()));
        return home_.file(name);
    }
    // The zeroed structure supplies the terminator, so path must be shorter than sun_path.
    static struct sockaddr_un address(const std::string &path) {
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, path.c_str(), path.size());
        return addr;
    }

    net_test::TempDir home_;
};

TEST_F(IpcSockets, ListenAndConnectFillTheRecords) {
    const std::string path = home_.file("server.sock");
    struct sockaddr_un addr = address(path);
    SSocketChannelInfo listened;
    int lfd = keep(SNet_CreateIpcListener3(asSockaddr(&addr), &listened, nullptr));
    ASSERT_GE(lfd, 0);
    EXPECT_EQ(listened.socketFd, lfd);
    EXPECT_EQ(listened.protocolType, SOCKET_PROTOCOL_IPC);
    EXPECT_EQ(listened.remotePort, 0);
    EXPECT_EQ(listened.remoteIp, 0U);
    EXPECT_EQ(listened.remoteAddr, path);
    EXPECT_GT(listened.connectStartTime, 0);

    SSocketChannelInfo connected;
    // Filling the record beforehand proves that the connect writes the checked fields itself, the
    // 0 in isTryConnecting included.
    memset(&connected, 0x5A, sizeof(connected));
    int fd = keep(SNet_ConnectToIpc3(asSockaddr(&addr), &connected, nullptr));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(connected.socketFd, fd);
    EXPECT_EQ(connected.protocolType, SOCKET_PROTOCOL_IPC);
    EXPECT_EQ(connected.isTryConnecting, 0);
    EXPECT_EQ(connected.remoteAddr, path);

    // The client's end is bound to its file in the data directory.
    struct sockaddr_un peer = {};
    socklen_t len = sizeof(peer);
    // accept reports the address that the client bound before connecting, which makes its file
    // name visible here.
    int accepted = keep(accept(lfd, reinterpret_cast<struct sockaddr *>(&peer), &len));
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(std::string(peer.sun_path), clientPath());
    EXPECT_TRUE(isSocketFile(clientPath()));

    // A second connect of the process replaces the client file; the first connection stays.
    int second = keep(SNet_ConnectToIpc(path.c_str()));
    ASSERT_GE(second, 0);
    // An open Unix-domain connection does not depend on its file name, so a byte still crosses the
    // first one after the name was taken over.
    ASSERT_EQ(send(fd, "a", 1, 0), 1);
    char c;
    EXPECT_EQ(recv(accepted, &c, 1, 0), 1);
}

TEST_F(IpcSockets, StaleSocketFileIsReplacedAndOtherFilesAreLeftAlone) {
    const std::string path = home_.file("stale.sock");
    int old = SNet_CreateIpcListener(path.c_str());
    ASSERT_GE(old, 0);
    // Closing the listener leaves its socket file behind, and a plain bind to that name would fail
    // with EADDRINUSE. The next listener has to remove the old file first.
    close(old);
    ASSERT_TRUE(isSocketFile(path));
    EXPECT_GE(keep(SNet_CreateIpcListener(path.c_str())), 0);

    const std::string regular = home_.file("precious.txt");
    writeFile(regular, "keep me");
    errno = 0;
    EXPECT_EQ(SNet_CreateIpcListener(regular.c_str()), -1);
    EXPECT_EQ(errno, EADDRINUSE);
    EXPECT_EQ(readFile(regular), "keep me");

    // The client path is treated the same way.
    writeFile(clientPath(), "mine");
    // The listener on path is still open, so the failure comes from the client's own file and not
    // from the server.
    EXPECT_EQ(SNet_ConnectToIpc(path.c_str()), -1);
    EXPECT_EQ(readFile(clientPath()), "mine");
}

TEST_F(IpcSockets, ConnectFailures) {
    struct Case {
        const char *what;
        std::string serverPath;
        int err;
    };
    const std::string deadSocket = home_.file("dead.sock");
    // This leaves a socket file with no listener, which is answered with ECONNREFUSED; a path
    // without a file gives ENOENT.
    close(SNet_CreateIpcListener(deadSocket.c_str()));
    const Case kCases[] = {
        {"no file", home_.file("none.sock"), ENOENT},
        {"nobody listens", deadSocket, ECONNREFUSED},
    };
    for (const auto &c : kCases) {
        SSocketChannelInfo channel;
        struct sockaddr_un addr = address(c.serverPath);
        net_test::LogCapture log;
        errno = 0;
        EXPECT_EQ(SNet_ConnectToIpc3(asSockaddr(&addr), &channel, nullptr), -1) << c.what;
        EXPECT_EQ(errno, c.err) << c.what;
        // A failed connect hands back a record without a descriptor or a start time.
        EXPECT_EQ(channel.socketFd, -1);
        EXPECT_EQ(channel.connectStartTime, 0);
        EXPECT_NE(log.text().find("connect() failure! server[" + c.serverPath + "], error[" + std::to_string(c.err) +
                "]"), std::string::npos) << c.what;
    }
}

TEST_F(IpcSockets, ClientPathNeedsTheDataDirectoryAndMustFit) {
    const std::string path = home_.file("server.sock");
    ASSERT_GE(keep(SNet_CreateIpcListener(path.c_str())), 0);

    // rmdir needs an empty directory, and no connect has put a client file there yet. The live
    // listener rules out the server as the cause of the failures that follow.
    rmdir(home_.file("data").c_str());
    {
        net_test::LogCapture log;
        errno = 0;
        EXPECT_EQ(SNet_ConnectToIpc(path.c_str()), -1);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_NE(log.text().find("bind() client domain socket failure! (Invalid path?) name[" + clientPath()),
                std::string::npos);
    }

    // This home has 105 characters and the client name adds at least 20, past the 107 that fit.
    // The directory does not exist either, so ENAMETOOLONG in place of ENOENT shows that the
    // length is checked before the bind.
    const std::string longHome = "/tmp/" + std::string(100, 'h');
    setenv("APP_HOME", longHome.c_str(), 1);
    errno = 0;
    EXPECT_EQ(SNet_ConnectToIpc(path.c_str()), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST_F(IpcSockets, BuffersAndBacklog) {
    const std::string path = home_.file("opts.sock");
    SSocketOptionCfg opts = {};
    // The size is given in KiB: 64 becomes the 65536 in the log. Linux doubles the value set for
    // SO_RCVBUF, hence the 131072 read back; a system limit below 65536 would fail this check.
    opts.soRcvbuf = 64;
    // -1 leaves the send buffer at the system default, which is compared below with that of an
    // untouched socket.
    opts.soSndbuf = -1;
    net_test::LogCapture log;
    int lfd = keep(SNet_CreateIpcListener2(path.c_str(), &opts));
    ASSERT_GE(lfd, 0);
    EXPECT_EQ(intOption(lfd, SOL_SOCKET, SO_RCVBUF), 131072);
    EXPECT_NE(log.text().find("Listen unix-domain socket ready! serverName[" + path + "], listenedSocket[" +
            std::to_string(lfd) + "], SO_BACKLOG[128], SO_RCVBUF[65536], SO_SNDBUF[-1], TCP_NODELAY[0]"),
            std::string::npos);

    int plain = keep(socket(AF_UNIX, SOCK_STREAM, 0));
    int fd = keep(SNet_ConnectToIpc2(path.c_str(), &opts));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_RCVBUF), 131072);
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_SNDBUF), intOption(plain, SOL_SOCKET, SO_SNDBUF));
}

TEST_F(IpcSockets, PathsThatDoNotFitAreRefused) {
    // 107 characters fit exactly; one more would have been cut to another file's name.
    std::string fits = home_.path() + "/";
    // Pads to exactly 107 characters; the directory's path must be shorter than that, or the
    // unsigned subtraction wraps around.
    fits += std::string(107 - fits.size(), 'f');
    EXPECT_GE(keep(SNet_CreateIpcListener(fits.c_str())), 0);
    EXPECT_TRUE(isSocketFile(fits));

    const std::string tooLong = fits + "g";
    errno = 0;
    EXPECT_EQ(SNet_CreateIpcListener(tooLong.c_str()), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(SNet_ConnectToIpc(tooLong.c_str()), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(SNet_CreateIpcListener(""), -1);
    EXPECT_EQ(SNet_ConnectToIpc(nullptr), -1);

    // An address whose path fills the field without a terminator.
    struct sockaddr_un full = {};
    full.sun_family = AF_UNIX;
    memset(full.sun_path, 'x', sizeof(full.sun_path));
    EXPECT_EQ(SNet_CreateIpcListener3(asSockaddr(&full), nullptr, nullptr), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);

    errno = 0;
    // This path has an acceptable length, so the error is that of the missing directory.
    EXPECT_EQ(SNet_CreateIpcListener((home_.path() + "/no/such/dir.sock").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
