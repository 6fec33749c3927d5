// The market-data context's output thread: every message taken reaches the data file in each
// format, the last ones of a stop too (raw frames equal the stream, JSON lines parse, CSV reads
// back through the kit's reader); a FIFO's reader gets the records, and neither a FIFO without a
// reader nor a reader that stops reading holds up the stop; the packet-loss table never shows a
// negative loss.
#include <cjson/cJSON.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "codec/zeq_csv_parser.h"

#include "net/net_test_util.hpp"
#include "support/fifo_reader.hpp"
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

using pev_test::FifoReader;
using Entries = std::set<std::tuple<uint8_t, uint8_t, int32_t>>;

class ZeqAsyncIo : public MdAsyncTest {
protected:
    SAsyncChannel *startRecording(int32_t format, bool isSimplify, const std::string &dataPath = "",
            const std::string &statsPath = "") {
        // Room for every message: a reader that falls a whole queue behind loses what was overwritten.
        create(100000);
        path = dataPath.empty() ? dir.file("md.dat") : dataPath;
        EXPECT_EQ(ZeqAsyncApi_SetIoThreadCfg(ctx, 1, isSimplify ? 1 : 0, format, path.c_str(),
                          (statsPath.empty() ? dir.file("stats.txt") : statsPath).c_str()), 1);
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

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) {
        out.push_back(line);
    }
    return out;
}

// The message types the simulator published, in order.
std::vector<uint8_t> publishedTypes(const Entries &entries, int rounds) {
    std::vector<uint8_t> out;
    for (int i = 0; i < rounds; ++i) {
        for (const auto &m : pev_test::mdSimPublication(entries, 0)) {
            out.push_back(m.msgId);
        }
    }
    return out;
}

std::vector<uint8_t> keep(const std::vector<uint8_t> &types, const std::set<uint8_t> &kept) {
    std::vector<uint8_t> out;
    for (uint8_t t : types) {
        if (kept.count(t)) {
            out.push_back(t);
        }
    }
    return out;
}

// What the CSV reader gave back: the types, and the level-1 snapshots' figures.
struct CsvReadBack {
    std::vector<uint8_t> types;
    std::vector<std::tuple<int32_t, int32_t, int64_t>> snapshots;   // instrId, updateTime, TradePx
};

int32_t collectCsv(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
    auto *pOut = static_cast<CsvReadBack *>(pParams);
    pOut->types.push_back(pHead->msgId);
    if (pHead->msgId == ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT) {
        ZeqL1Snapshot snap;
        memcpy(&snap, pBody, sizeof(snap));
        pOut->snapshots.emplace_back(snap.head.instrId, snap.head.updateTime, snap.body.stock.TradePx);
    }
    return 0;
}

// The snapshots' figures as the simulator sent them.
std::vector<std::tuple<int32_t, int32_t, int64_t>> publishedSnapshots(const Entries &entries, int rounds) {
    std::vector<std::tuple<int32_t, int32_t, int64_t>> out;
    for (int i = 0; i < rounds; ++i) {
        for (const auto &m : pev_test::mdSimPublication(entries, 0)) {
            if (m.msgId == ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT) {
                ZeqL1Snapshot snap;
                memcpy(&snap, m.body.data(), sizeof(snap));
                out.emplace_back(snap.head.instrId, snap.head.updateTime, snap.body.stock.TradePx);
            }
        }
    }
    return out;
}

struct TextCase {
    int32_t format;
    bool isSimplify;
};

TEST_F(ZeqAsyncIo, TextFormatsHoldEveryMessage) {
    const TextCase kCases[] = {{SDATA_FORMAT_JSON, false}, {SDATA_FORMAT_JSON, true}, {SDATA_FORMAT_CSV, false},
            {SDATA_FORMAT_CSV, true}, {SDATA_FORMAT_POC, false}};
    constexpr int kRounds = 40;
    const std::vector<uint8_t> published = publishedTypes(kEntries, kRounds);
    for (const TextCase &c : kCases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << (c.isSimplify ? " simplified" : ""));
        release();
        startRecording(c.format, c.isSimplify);
        publish(kRounds);
        ZeqAsyncApi_Stop(ctx);
        const std::vector<std::string> lines = linesOf(readFile(path));
        std::vector<uint8_t> got;
        if (c.format == SDATA_FORMAT_JSON) {
            // The line's head carries the type in hex, as the order side's lines do; the message
            // itself is a JSON object (or null).
            for (const std::string &line : lines) {
                unsigned type = 0;
                ASSERT_EQ(sscanf(line.c_str(), "{\"msgType\":0x%02X,", &type), 1) << line;
                EXPECT_EQ(line.find("\"clRecvTime\":") != std::string::npos, !c.isSimplify) << line;
                EXPECT_EQ(line.find(",\"ioPickTime\":") != std::string::npos, !c.isSimplify) << line;
                const size_t at = line.find("\"msgData\":");
                ASSERT_NE(at, std::string::npos) << line;
                ASSERT_EQ(line.substr(line.size() - 1), "}") << line;
                const std::string data = line.substr(at + 10, line.size() - at - 11);
                if (data != "null") {
                    cJSON *pData = cJSON_Parse(data.c_str());
                    EXPECT_NE(pData, nullptr) << data.substr(0, 300);
                    cJSON_Delete(pData);
                }
                got.push_back(static_cast<uint8_t>(type));
            }
        } else if (c.format == SDATA_FORMAT_CSV) {
            // The column lines first, one per type.
            ASSERT_GE(lines.size(), 13u);
            EXPECT_EQ(lines[0].rfind(c.isSimplify ? "#0x0A, " : "#0x0A, clRecvTime, ", 0), 0u) << lines[0];
            EXPECT_EQ(lines[12].rfind("#0x1A, ", 0), 0u) << lines[12];
            // Every type the file holds has its column line, the subscription's answer too.
            std::set<std::string> headed;
            std::set<std::string> written;
            for (const std::string &line : lines) {
                const size_t comma = line.find(',');
                if (line.rfind("#0x", 0) == 0) {
                    headed.insert(line.substr(1, comma - 1));
                } else if (line.rfind("0x", 0) == 0) {
                    written.insert(line.substr(0, comma));
                }
            }
            EXPECT_EQ(written.count("0x05"), c.isSimplify ? 0u : 1u);
            for (const std::string &type : written) {
                EXPECT_EQ(headed.count(type), 1u) << type;
            }
            EXPECT_EQ(headed.count("0x05"), c.isSimplify ? 0u : 1u);
            CsvReadBack back;
            ASSERT_GT(ZeqCsvParser_ParseCsvFile(path.c_str(), collectCsv, &back), 0);
            got = back.types;
            EXPECT_EQ(back.snapshots, publishedSnapshots(kEntries, kRounds));
        } else {
            for (const std::string &line : lines) {
                ASSERT_FALSE(line.empty());
            }
            got.resize(lines.size(), 0);
        }
        // The session's own messages (the subscription's answer) stand before the data unless simplified.
        std::vector<uint8_t> data;
        for (uint8_t t : got) {
            if (t > 6 || c.format == SDATA_FORMAT_POC) {
                data.push_back(t);
            } else {
                EXPECT_FALSE(c.isSimplify) << int(t);
            }
        }
        if (c.format == SDATA_FORMAT_CSV) {
            EXPECT_EQ(data, keep(published, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x14, 0x15, 0x16, 0x17, 0x1A, 0x1C}));
        } else if (c.format == SDATA_FORMAT_POC) {
            EXPECT_EQ(data.size(), keep(published, {0x0A, 0x0B, 0x0C, 0x14, 0x16, 0x17, 0x18, 0x1C}).size());
        } else {
            EXPECT_EQ(data, published);
        }
    }
}

// A data output whose write fails mid-run ends the output thread alone: the failure is logged,
// the callbacks and the channel go on, and the context stops as usual.
TEST_F(ZeqAsyncIo, FailedWriteEndsTheOutputThreadOnly) {
    net_test::LogCapture capture;
    SAsyncChannel *pChannel = startRecording(SDATA_FORMAT_BINARY, false, "/dev/full");
    ASSERT_NE(pChannel, nullptr);
    publish(5);
    ASSERT_TRUE(waitUntil([&] { return __atomic_load_n(&ctx->isIoThreadTerminated, __ATOMIC_ACQUIRE) == 1; }));
    publish(5);
    EXPECT_TRUE(ZeqAsyncApi_IsChannelConnected(pChannel));
    EXPECT_TRUE(ZeqAsyncApi_SendHeartbeat(pChannel));
    EXPECT_TRUE(SEndpoint_IsRunning(ctx));
    ZeqAsyncApi_Stop(ctx);
    const std::string text = capture.text();
    EXPECT_NE(text.find("Async I/O thread aborted!"), std::string::npos) << text;
    EXPECT_NE(text.find("write mkdata file failed! bufferedSize["), std::string::npos) << text;
    EXPECT_NE(text.find("error[28 - "), std::string::npos) << text;
    EXPECT_EQ(text.find("Async I/O thread normal terminated!"), std::string::npos) << text;
}

struct FifoCase {
    bool isData;            // the FIFO is the data output, else the statistics output
    bool isReaderFirst;     // the reader holds the FIFO before the settings; else it comes after the start
};

// Recording into a FIFO that a collector reads: the collector keeps its input until the context
// stops, whether it was there before the settings or came after the start, and gets every record
// (or the statistics).
TEST_F(ZeqAsyncIo, FifoReaderReceivesTheRecords) {
    const FifoCase kCases[] = {{true, true}, {true, false}, {false, true}};
    constexpr int kRounds = 50;
    for (const FifoCase &c : kCases) {
        SCOPED_TRACE(testing::Message() << (c.isData ? "data" : "statistics")
                                        << (c.isReaderFirst ? ", reader first" : ", reader after the start"));
        release();
        const std::string fifo = dir.file(c.isData ? "md.fifo" : "stats.fifo");
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::unique_ptr<FifoReader> reader;
        if (c.isReaderFirst) {
            reader = std::make_unique<FifoReader>(fifo, true);
        }
        startRecording(SDATA_FORMAT_BINARY, true, c.isData ? fifo : "", c.isData ? "" : fifo);
        if (!c.isReaderFirst) {
            reader = std::make_unique<FifoReader>(fifo, true);
        }
        publish(kRounds);
        ZeqAsyncApi_Stop(ctx);
        EXPECT_TRUE(SEndpoint_IsAllTerminated(ctx));
        const std::string got = reader->finish();
        const std::string file = readFile(c.isData ? dir.file("stats.txt") : dir.file("md.dat"));
        const std::string &data = c.isData ? got : file;
        const std::string &stats = c.isData ? file : got;
        std::vector<pev_test::MdSimMessage> expected;
        for (int i = 0; i < kRounds; ++i) {
            for (auto &m : pev_test::mdSimPublication(kEntries, 0)) {
                expected.push_back(m);
            }
        }
        const std::vector<Frame> frames = framesOf(data);
        EXPECT_EQ(frames.size(), expected.size());
        for (size_t i = 0; i < frames.size() && i < expected.size(); ++i) {
            ASSERT_EQ(frames[i].head.msgId, expected[i].msgId) << i;
            ASSERT_EQ(frames[i].body, expected[i].body) << i;
        }
        EXPECT_NE(stats.find("#------ TOTAL   TotalAsyncPicked["), std::string::npos) << stats;
    }
}

// A FIFO that nobody reads, or whose reader stops reading, holds up neither the stop nor the
// release: every thread has ended when the stop returns, and the context is freed.
TEST_F(ZeqAsyncIo, FifoWithoutProgressStopsInTime) {
    for (const bool hasReader : {false, true}) {
        SCOPED_TRACE(hasReader ? "a reader that stopped reading" : "no reader");
        release();
        const std::string fifo = dir.file(hasReader ? "stalled.fifo" : "unread.fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::unique_ptr<FifoReader> reader;
        if (hasReader) {
            // A reader that no longer reads: its FIFO is full before the thread writes anything.
            reader = std::make_unique<FifoReader>(fifo, false);
            reader->fill();
        }
        net_test::LogCapture capture;
        startRecording(SDATA_FORMAT_BINARY, false, fifo);
        publish(40);
        ZeqAsyncApi_Stop(ctx);
        EXPECT_TRUE(SEndpoint_IsAllTerminated(ctx));
        release();
        const std::string text = capture.text();
        EXPECT_EQ(text.find("Threads still running"), std::string::npos) << text;
        // The thread gave up its output when the stop came, and said so.
        const char *pGivenUp = hasReader ? "write mkdata file failed!" : "open mkdata output file failed!";
        EXPECT_NE(text.find(pGivenUp), std::string::npos) << text;
        EXPECT_NE(text.find("Async I/O thread aborted!"), std::string::npos) << text;
    }
}

struct LossCase {
    int64_t first;
    int64_t last;
    uint64_t count;
    int64_t loss;
    double ratio;
};

// Gaps count; duplicates and a restarted sequence never make a loss negative; stray sequence
// numbers near 2^63 neither overflow a channel's figure nor the totals.
TEST(ZeqAsyncPktLoss, TableTable) {
    const LossCase kCases[] = {
        {1, 1010, 1000, 10, 0.99}, {1, 100, 100, 0, 0}, {1, 100, 150, 0, 0}, {1, 20, 1000, 0, 0}, {5, 10, 3, 3, 50},
        {INT64_MIN, 1999, 1001, 0, 0}, {1, INT64_MAX, 2, INT64_MAX - 2, 100},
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
    EXPECT_EQ(table.totalLossed, INT64_MAX);
    EXPECT_NEAR(table.totalLossRatio, 100, 0.005);
}

}  // namespace
}  // namespace zeq_md_async
