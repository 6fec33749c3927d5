// The context's settings: flags, CPU sets, the output thread's configuration and the queue figures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "net/general_endpoint/nuv_general_endpoint.h"
#include "net/net_test_util.hpp"
#include "support/process_helpers.hpp"

namespace {

struct ContextDeleter {
    void operator()(SAsyncContext *p) const { SEndpoint_ReleaseContext(p); }
};
using ContextPtr = std::unique_ptr<SAsyncContext, ContextDeleter>;

class EndpointSettings : public testing::Test {
protected:
    void SetUp() override {
        ctx.reset(SEndpoint_CreateContext(0, 0, 0, 0, 0));
        ASSERT_TRUE(ctx);
    }

    // A configuration file in the test's directory holding the text; its path.
    std::string writeCfg(const std::string &text, const std::string &name = "endpoint.conf") {
        const std::string path = dir.file(name);
        std::ofstream(path) << text;
        return path;
    }

    net_test::TempDir dir;
    ContextPtr ctx;
};

TEST_F(EndpointSettings, FlagsAreNormalised) {
    SAsyncContext *c = ctx.get();
    ASSERT_EQ(SEndpoint_SetPreconnectAble(c, 7), 1);
    EXPECT_EQ(SEndpoint_IsPreconnectAble(c), 1);
    ASSERT_EQ(SEndpoint_SetAsyncCallbackAble(c, -3), 1);
    EXPECT_EQ(SEndpoint_IsAsyncCallbackAble(c), 1);
    ASSERT_EQ(SEndpoint_SetTakeoverStartThreadFlag(c, -1), 1);
    EXPECT_EQ(SEndpoint_GetTakeoverStartThreadFlag(c), 255);
    ASSERT_EQ(SEndpoint_SetTakeoverStartThreadFlag(c, 0x17F), 1);
    EXPECT_EQ(SEndpoint_GetTakeoverStartThreadFlag(c), 127);
    ASSERT_EQ(SEndpoint_SetAsyncCallbackBusyPollLevel(c, -5), 1);
    EXPECT_EQ(SEndpoint_GetAsyncCallbackBusyPollLevel(c), 0);
    ASSERT_EQ(SEndpoint_SetAsyncCallbackBusyPollLevel(c, 500), 1);
    EXPECT_EQ(SEndpoint_GetAsyncCallbackBusyPollLevel(c), 500);

    // A NULL context: the failure values and 22.
    errno = 0;
    EXPECT_EQ(SEndpoint_SetPreconnectAble(nullptr, 1), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(SEndpoint_GetTakeoverStartThreadFlag(nullptr), -EINVAL);
    EXPECT_EQ(SEndpoint_GetAsyncCallbackBusyPollLevel(nullptr), -EINVAL);
    EXPECT_EQ(SEndpoint_GetIoThreadCfg(nullptr), nullptr);
    EXPECT_EQ(SEndpoint_GetCommunicationCpusetCfg(nullptr), nullptr);
}

TEST_F(EndpointSettings, CpusetTextsAreNormalisedOrRefused) {
    struct Case {
        const char *text;
        int32_t result;
        const char *stored;     // after the call, starting from "2"
    };
    const Case kCases[] = {
        {"3,1", 1, "3, 1"},
        {"3 1", 1, "3, 1"},
        {"  ", 1, ""},
        {nullptr, 1, ""},
        {"1,x", 0, "2"},
        // Nine numbers need 33 characters: stored cut, the last would bind to CPU 1.
        {"8 9 10 11 12 13 14 15 16", 0, "2"},
        {"10 11 12 13 14 15 16 17", 1, "10, 11, 12, 13, 14, 15, 16, 17"},
    };
    using Setter = int32_t (*)(SAsyncContext *, const char *);
    using Getter = const char *(*)(SAsyncContext *);
    const std::pair<Setter, Getter> kFields[] = {
        {SEndpoint_SetCommunicationCpusetCfg, SEndpoint_GetCommunicationCpusetCfg},
        {SEndpoint_SetCallbackThreadCpusetCfg, SEndpoint_GetCallbackThreadCpusetCfg},
        {SEndpoint_SetIoThreadCpusetCfg, SEndpoint_GetIoThreadCpusetCfg},
    };
    for (const auto &[set, get] : kFields) {
        for (const Case &c : kCases) {
            ASSERT_EQ(set(ctx.get(), "2"), 1);
            errno = 0;
            EXPECT_EQ(set(ctx.get(), c.text), c.result) << (c.text ? c.text : "NULL");
            EXPECT_STREQ(get(ctx.get()), c.stored) << (c.text ? c.text : "NULL");
            EXPECT_EQ(errno, c.result ? 0 : EINVAL) << (c.text ? c.text : "NULL");
        }
    }
}

TEST_F(EndpointSettings, CpusetsLoadFromFile) {
    const std::string path = writeCfg("[async]\ncomm = 3,1\ncb = 4\nbad = x\nwide = 8 9 10 11 12 13 14 15 16\n");
    SAsyncContext *c = ctx.get();
    ASSERT_EQ(SEndpoint_SetCallbackThreadCpusetCfg(c, "5"), 1);
    ASSERT_EQ(SEndpoint_SetIoThreadCpusetCfg(c, "6"), 1);

    // Only the communication key: the others stay.
    ASSERT_EQ(SEndpoint_LoadCpusetCfg(c, path.c_str(), "async", "comm", nullptr, " "), 1);
    EXPECT_STREQ(SEndpoint_GetCommunicationCpusetCfg(c), "3, 1");
    EXPECT_STREQ(SEndpoint_GetCallbackThreadCpusetCfg(c), "5");
    EXPECT_STREQ(SEndpoint_GetIoThreadCpusetCfg(c), "6");

    // A key absent from the file clears its set.
    ASSERT_EQ(SEndpoint_LoadCpusetCfg(c, path.c_str(), "async", nullptr, "cb", "absent"), 1);
    EXPECT_STREQ(SEndpoint_GetCallbackThreadCpusetCfg(c), "4");
    EXPECT_STREQ(SEndpoint_GetIoThreadCpusetCfg(c), "");

    // A bad value fails at its key; the earlier keys stay stored.
    EXPECT_EQ(SEndpoint_LoadCpusetCfg(c, path.c_str(), "async", "cb", nullptr, "bad"), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_STREQ(SEndpoint_GetCommunicationCpusetCfg(c), "4");
    EXPECT_EQ(SEndpoint_LoadCpusetCfg(c, path.c_str(), "async", nullptr, "wide", nullptr), 0);
    EXPECT_STREQ(SEndpoint_GetCallbackThreadCpusetCfg(c), "4");

    // Refused arguments and a missing file.
    EXPECT_EQ(SEndpoint_LoadCpusetCfg(c, path.c_str(), "async", nullptr, "", nullptr), 0);
    EXPECT_EQ(SEndpoint_LoadCpusetCfg(c, dir.file("missing.conf").c_str(), "async", "comm", nullptr, nullptr), 0);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(EndpointSettings, IoThreadCfgStoresTrimmedWritablePaths) {
    SAsyncContext *c = ctx.get();
    const std::string data = dir.file("data.json");
    ASSERT_EQ(SEndpoint_SetIoThreadCfg(c, 5, 0x102, 1, 0, 3, ("  " + data + " \t").c_str(), "STDERR"), 1);
    const SAsyncIoThreadCfg *cfg = SEndpoint_GetIoThreadCfg(c);
    EXPECT_EQ(cfg->enable, 1);
    EXPECT_EQ(cfg->isOutputSimplify, 2);
    EXPECT_EQ(cfg->isAppendMode, 1);
    EXPECT_EQ(cfg->dataOutputFormat, 3);
    EXPECT_EQ(cfg->dataOutputPath, data);
    EXPECT_STREQ(cfg->statsOutputPath, "STDERR");

    // 300 characters keep their first 255.
    const std::string longPath = dir.path() + "/" + std::string(299 - dir.path().size(), 'p');
    ASSERT_EQ(SEndpoint_SetIoThreadCfg(c, 1, 0, 0, 0, 1, "stdout", longPath.c_str()), 1);
    EXPECT_EQ(std::string(cfg->statsOutputPath), longPath.substr(0, 255));

    // A path in a missing directory: 22, the new flags kept, the paths as they were.
    const std::string bad = dir.file("no/such/dir/data.csv");
    errno = 0;
    EXPECT_EQ(SEndpoint_SetIoThreadCfg(c, 0, 1, 0, 1, 2, bad.c_str(), nullptr), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(cfg->enable, 0);
    EXPECT_EQ(cfg->isIoThreadBusyPollAble, 1);
    EXPECT_EQ(cfg->dataOutputFormat, 2);
    EXPECT_STREQ(cfg->dataOutputPath, "stdout");
    // A failing statistics path leaves the new data path stored.
    EXPECT_EQ(SEndpoint_SetIoThreadCfg(c, 0, 0, 0, 0, 2, "stderr", bad.c_str()), 0);
    EXPECT_STREQ(cfg->dataOutputPath, "stderr");
    EXPECT_EQ(std::string(cfg->statsOutputPath), longPath.substr(0, 255));
    // Blanks clear.
    ASSERT_EQ(SEndpoint_SetIoThreadCfg(c, 0, 0, 0, 0, 2, " ", nullptr), 1);
    EXPECT_STREQ(cfg->dataOutputPath, "");
    EXPECT_STREQ(cfg->statsOutputPath, "");
}

// An existing file is taken when the user may write it, whatever its folder allows; a path that is
// not there yet needs a folder that takes a new file, and neither a folder nor a socket is an
// output. As root and, in a child that drops to nobody, as a user to whom the test's folder is
// not writable. Nothing is created beside the paths, and the existing files keep their content.
TEST_F(EndpointSettings, IoThreadCfgTakesExistingWritableFiles) {
    chmod(dir.path().c_str(), 0755);
    const std::string shared = dir.file("shared.txt");
    const std::string owned = dir.file("owned.txt");
    const std::string sharedFifo = dir.file("shared.fifo");
    const std::string ownedFifo = dir.file("owned.fifo");
    const std::string socketPath = dir.file("output.sock");
    std::ofstream(shared) << "kept";
    std::ofstream(owned) << "kept";
    chmod(shared.c_str(), 0666);
    chmod(owned.c_str(), 0644);
    ASSERT_EQ(mkfifo(sharedFifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(ownedFifo.c_str(), 0600), 0);
    chmod(sharedFifo.c_str(), 0622);
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof(addr.sun_path));
    memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)), 0);
    chmod(socketPath.c_str(), 0666);
    struct Case {
        std::string path;
        int32_t asRoot;
        int32_t asNobody;
    };
    const Case kCases[] = {
        {"/dev/null", 1, 1},
        {shared, 1, 1},
        {owned, 1, 0},
        {dir.file("new.txt"), 1, 0},
        {dir.path(), 0, 0},
        {sharedFifo, 1, 1},
        {ownedFifo, 1, 0},
        {socketPath, 0, 0},
    };
    const struct passwd *pw = getpwnam("nobody");
    const bool canDrop = getuid() == 0 && pw;
    for (const Case &c : kCases) {
        EXPECT_EQ(SEndpoint_SetIoThreadCfg(ctx.get(), 1, 0, 0, 0, 1, c.path.c_str(), nullptr), c.asRoot) << c.path;
        if (canDrop) {
            const int status = pev_test::runInChild([&] {
                if (setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) {
                    return 2;
                }
                return static_cast<int>(SEndpoint_SetIoThreadCfg(ctx.get(), 1, 0, 0, 0, 1, nullptr, c.path.c_str()));
            });
            EXPECT_EQ(status, c.asNobody) << "nobody: " << c.path;
        }
    }
    EXPECT_EQ(pev_test::readFile(shared), "kept");
    EXPECT_EQ(pev_test::readFile(owned), "kept");
    close(sock);
    size_t entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        entries += entry.path() != shared && entry.path() != owned && entry.path() != sharedFifo
                && entry.path() != ownedFifo && entry.path() != socketPath;
    }
    EXPECT_EQ(entries, 0u);
}

// Taking a FIFO as an output leaves its reader alone: a reader that holds it before any writer
// sees the end of its input (POLLHUP) once a writer has come and gone, and the check is no writer.
TEST_F(EndpointSettings, IoThreadCfgLeavesAFifosReaderAlone) {
    const std::string fifo = dir.file("collector.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(SEndpoint_SetIoThreadCfg(ctx.get(), 1, 0, 0, 0, 1, fifo.c_str(), fifo.c_str()), 1);
    struct pollfd p = {reader, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "revents " << p.revents;
    // A writer that comes now still reaches the reader.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "x", 1), 1);
    char c = 0;
    EXPECT_EQ(read(reader, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    close(writer);
    close(reader);
}

TEST_F(EndpointSettings, IoThreadCfgLoadsFromFile) {
    struct Case {
        const char *format;     // the dataOutputFormat line's value; NULL: no line
        int32_t result;
        int32_t stored;
    };
    const Case kCases[] = {
        {"bin", 1, 3}, {"Txt", 1, 2}, {"json", 1, 1}, {"4", 1, 4}, {"9", 1, 9}, {nullptr, 1, -1}, {"XML", 0, 7},
    };
    for (const Case &c : kCases) {
        std::string text = "[async]\nioThread.enable = yes\nioThread.isAppendMode = true\n"
                "ioThread.dataOutputPath = stdout\nioThread.statsOutputPath =  " + dir.file("stats.txt") + "  \n";
        if (c.format) {
            text += std::string("ioThread.dataOutputFormat = ") + c.format + "\n";
        }
        const std::string path = writeCfg(text);
        ASSERT_EQ(SEndpoint_SetIoThreadCfg(ctx.get(), 0, 0, 0, 0, 7, nullptr, nullptr), 1);
        EXPECT_EQ(SEndpoint_LoadIoThreadCfg(ctx.get(), path.c_str(), "async"), c.result) << c.format;
        const SAsyncIoThreadCfg *cfg = SEndpoint_GetIoThreadCfg(ctx.get());
        EXPECT_EQ(cfg->dataOutputFormat, c.stored) << c.format;
        if (c.result) {
            EXPECT_EQ(cfg->enable, 1);
            EXPECT_EQ(cfg->isAppendMode, 1);
            EXPECT_EQ(cfg->isOutputSimplify, 0);
            EXPECT_STREQ(cfg->dataOutputPath, "stdout");
            EXPECT_EQ(cfg->statsOutputPath, dir.file("stats.txt"));
        } else {
            EXPECT_EQ(cfg->enable, 0) << "a failed load changes nothing";
        }
    }

    // Without any "ioThread." key the whole configuration goes back to off.
    ASSERT_EQ(SEndpoint_SetIoThreadCfg(ctx.get(), 1, 1, 1, 1, 2, "stdout", "stderr"), 1);
    const std::string empty = writeCfg("[async]\nother = 1\n", "empty.conf");
    ASSERT_EQ(SEndpoint_LoadIoThreadCfg(ctx.get(), empty.c_str(), "async"), 1);
    const SAsyncIoThreadCfg *cfg = SEndpoint_GetIoThreadCfg(ctx.get());
    EXPECT_EQ(cfg->enable + cfg->isOutputSimplify + cfg->isAppendMode + cfg->isIoThreadBusyPollAble, 0);
    EXPECT_EQ(cfg->dataOutputFormat, -1);
    EXPECT_STREQ(cfg->dataOutputPath, "");
    EXPECT_STREQ(cfg->statsOutputPath, "");

    // A flag that is no boolean fails; so do a missing file and a blank section.
    const std::string bad = writeCfg("[async]\nioThread.enable = maybe\n", "bad.conf");
    EXPECT_EQ(SEndpoint_LoadIoThreadCfg(ctx.get(), bad.c_str(), "async"), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(SEndpoint_LoadIoThreadCfg(ctx.get(), dir.file("none.conf").c_str(), "async"), 0);
    EXPECT_EQ(SEndpoint_LoadIoThreadCfg(ctx.get(), empty.c_str(), " "), 0);
}

TEST_F(EndpointSettings, QueueFigures) {
    EXPECT_EQ(SEndpoint_GetAsyncQueueLength(ctx.get()), 0);
    EXPECT_EQ(SEndpoint_GetAsyncQueueDataAreaSize(ctx.get()), 0);
    EXPECT_EQ(SEndpoint_GetAsyncQueueTotalCount(ctx.get()), 0);
    EXPECT_EQ(SEndpoint_GetAsyncQueueRemainingCount(ctx.get()), 0);
    EXPECT_EQ(SEndpoint_GetAsyncQueueLength(nullptr), -EINVAL);
    EXPECT_EQ(SEndpoint_GetAsyncQueueTotalPicked(nullptr), 0);

    ContextPtr queued(SEndpoint_CreateContext(0, 0, 1000, 480, 0));
    ASSERT_TRUE(queued);
    EXPECT_EQ(SEndpoint_GetAsyncQueueLength(queued.get()), 1024);
    EXPECT_EQ(SEndpoint_GetAsyncQueueDataAreaSize(queued.get()), queued->asyncQueue.pHead->dataAreaSize);
    EXPECT_GE(SEndpoint_GetAsyncQueueDataAreaSize(queued.get()), 1024 * (480 + 24));
    EXPECT_EQ(SEndpoint_GetAsyncQueueRemainingCount(queued.get()), 0);
}

}  // namespace
