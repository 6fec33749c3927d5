// The market-data context's output thread: raw frames read back as the simulator sent them, also
// across a stop; a format this build cannot encode ends only the output thread; the packet-loss
// table never shows a negative loss.
#include <fstream>
#include <sstream>

#include "net/net_test_util.hpp"
#include "support/process_helpers.hpp"
#include "zeq_api/zeq_api_subscribe.h"
#include "zeq_api/zeq_md_async_fixture.hpp"

extern "C" int32_t _ZeqAsyncApi_CalcPacketLossRatio(SAsyncChannel *pAsyncChannel, void *pParams);

namespace zeq_md_async {
namespace {

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

using Entries = std::set<std::tuple<uint8_t, uint8_t, int32_t>>;

class ZeqAsyncIo : public MdAsyncTest {
protected:
    SAsyncChannel *startRecording(int32_t format, bool isSimplify) {
        // Room for every message: a reader that falls a whole queue behind loses what was overwritten.
        create(100000);
        path = dir.file("md.dat");
        EXPECT_EQ(ZeqAsyncApi_SetIoThreadCfg(ctx, 1, isSimplify ? 1 : 0, format, path.c_str(),
                          dir.file("stats.txt").c_str()), 1);
        auto info = std::make_unique<ZeqApiSubscribeInfo>();
        for (const auto &[exch, product, code] : kEntries) {
            ZeqHelper_AddSubscribeRequestEntry(&info->head, exch, product, code);
        }
        SAsyncChannel *pChannel = addTcp(info.get());
        EXPECT_NE(pChannel, nullptr);
        EXPECT_EQ(ZeqAsyncApi_Start(ctx), 1);
        EXPECT_TRUE(waitReady(pChannel));
        subscriptionOf(0, 1);
        return pChannel;
    }

    // Publishes rounds and waits until the callbacks saw them all.
    void publish(int rounds) {
        const size_t perRound = pev_test::mdSimPublication(kEntries, 0).size();
        const size_t before = log.types().size();
        for (int i = 0; i < rounds; ++i) {
            sim->publish();
        }
        ASSERT_TRUE(waitUntil([&] { return log.types().size() >= before + perRound * static_cast<size_t>(rounds); }));
    }

    const Entries kEntries = {{1, 1, 600000}, {2, 1, 1}, {1, 2, 300}};
    pev_test::TempDir dir;
    std::string path;
};

struct Frame {
    SMsgHead head;
    std::string body;
};

std::vector<Frame> framesOf(const std::string &data) {
    std::vector<Frame> out;
    size_t offset = 0;
    while (offset + sizeof(SMsgHead) <= data.size()) {
        Frame f;
        memcpy(&f.head, data.data() + offset, sizeof(f.head));
        offset += sizeof(f.head);
        if (f.head.msgSize < 0 || static_cast<size_t>(f.head.msgSize) > data.size() - offset) {
            ADD_FAILURE() << "partial frame at " << offset;
            break;
        }
        f.body = data.substr(offset, static_cast<size_t>(f.head.msgSize));
        offset += f.body.size();
        out.push_back(f);
    }
    EXPECT_EQ(offset, data.size());
    return out;
}

// Every message taken reaches the file, the last ones of a stop too, byte for byte.
TEST_F(ZeqAsyncIo, BinaryFramesEqualTheStream) {
    for (const bool isSimplify : {false, true}) {
        SCOPED_TRACE(isSimplify);
        release();
        startRecording(SDATA_FORMAT_BINARY, isSimplify);
        publish(200);
        ZeqAsyncApi_Stop(ctx);
        const std::vector<Frame> frames = framesOf(readFile(path));
        std::vector<pev_test::MdSimMessage> expected;
        for (int i = 0; i < 200; ++i) {
            for (auto &m : pev_test::mdSimPublication(kEntries, 0)) {
                expected.push_back(m);
            }
        }
        std::vector<Frame> data;
        for (const Frame &f : frames) {
            if (f.head.msgId > 6) {
                data.push_back(f);
            } else {
                // The session's own messages (the subscription's answer) are written unless simplified.
                EXPECT_FALSE(isSimplify) << int(f.head.msgId);
            }
        }
        ASSERT_EQ(data.size(), expected.size());
        for (size_t i = 0; i < data.size(); ++i) {
            ASSERT_EQ(data[i].head.msgId, expected[i].msgId) << i;
            ASSERT_EQ(data[i].body, expected[i].body) << i;
        }
        const std::string stats = readFile(dir.file("stats.txt"));
        EXPECT_NE(stats.find("#------ TOTAL   TotalAsyncPicked["), std::string::npos) << stats;
    }
}

// A text format this build has no encoder for ends the output thread at its start; the context
// goes on delivering to the callbacks.
TEST_F(ZeqAsyncIo, MissingEncoderEndsOnlyTheOutputThread) {
    net_test::LogCapture capture;
    startRecording(SDATA_FORMAT_CSV, false);
    publish(3);
    EXPECT_EQ(ZeqAsyncApi_IsRunning(ctx), 1);
    ZeqAsyncApi_Stop(ctx);
    const std::string text = capture.text();
    EXPECT_NE(text.find("Data output format is not supported by this build! dataOutputFormat[2]"), std::string::npos);
    EXPECT_NE(text.find("Async I/O thread aborted! totalCount[-1]"), std::string::npos);
    EXPECT_EQ(readFile(path), "");
}

struct LossCase {
    int64_t first;
    int64_t last;
    uint64_t count;
    int64_t loss;
    double ratio;
};

// Gaps count; duplicates and a restarted sequence never make a loss negative.
TEST(ZeqAsyncPktLoss, TableTable) {
    const LossCase kCases[] = {
        {1, 1010, 1000, 10, 0.99}, {1, 100, 100, 0, 0}, {1, 100, 150, 0, 0}, {1, 20, 1000, 0, 0}, {5, 10, 3, 3, 50},
    };
    struct Table {
        int32_t count;
        int64_t totalCaptured;
        int64_t totalLossed;
        double totalLossRatio;
        struct {
            int32_t no, port;
            int64_t captured, lossed;
            double ratio;
        } entries[32];
    } table = {};
    std::vector<SSessionInfo> sessions(33);
    std::vector<SAsyncChannel> channels(33);
    for (size_t i = 0; i < 33; ++i) {
        const LossCase &c = kCases[i % std::size(kCases)];
        sessions[i].firstInMsgSeq = c.first;
        sessions[i].lastInMsgSeq = c.last;
        sessions[i].totalInMsgCount = c.count;
        sessions[i].channelInfo.remotePort = 5000 + static_cast<int32_t>(i);
        channels[i].pSessionInfo = &sessions[i];
        const int32_t rc = _ZeqAsyncApi_CalcPacketLossRatio(&channels[i], &table);
        if (i == 32) {
            EXPECT_EQ(rc, -34);
            break;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(table.entries[i].lossed, c.loss) << i;
        EXPECT_NEAR(table.entries[i].ratio, c.ratio, 0.005) << i;
        EXPECT_EQ(table.entries[i].port, 5000 + static_cast<int32_t>(i));
        EXPECT_GE(table.totalLossed, 0);
    }
    EXPECT_EQ(table.count, 32);
}

}  // namespace
}  // namespace zeq_md_async
