// The order context's output thread: line forms, raw frames, and what it keeps at a stop.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "net/net_test_util.hpp"
#include "pev_api/pev_async_fixture.hpp"
#include "support/process_helpers.hpp"

namespace pev_async_test {
namespace {

// Drives the output thread of an order context end to end: the simulator pushes frames to a report
// channel, the message log tells when the callback has seen them, and the file the thread wrote is
// read back and checked. The I/O settings go in before PevAsyncApi_Start, and files are read after
// the stop, when the threads have ended. A message in the log proves only that its callback ran,
// so tests that need it on file pause before stopping. The last two tests make the output fail and
// check that reports still arrive.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) {
        out.push_back(line);
    }
    return out;
}

class PevAsyncIo : public AsyncApiTest {
protected:
    // A context recording to a file of the temporary directory; the channel is ready.
    SAsyncChannel *startRecording(int32_t format, bool isSimplify, const std::string &statsPath = "",
            const std::string &dataPath = "") {
        create(1000, false);
        // Kept in a member because the tests read the file after the context is gone.
        path = dataPath.empty() ? dir.path() + "/out.dat" : dataPath;
        // The checks are EXPECT because gtest's fatal ASSERT needs a void function and this one
        // returns the channel; a failed setup is recorded and the test runs on.
        EXPECT_EQ(PevAsyncApi_SetIoThreadCfg(ctx, 1, isSimplify ? 1 : 0, format, path.c_str(), statsPath.c_str()), 1);
        SAsyncChannel *pChannel = addReportChannel();
        EXPECT_EQ(PevAsyncApi_Start(ctx), 1);
        EXPECT_TRUE(waitReady(pChannel));
        return pChannel;
    }

    // The termination check must come before the release, while the context still exists. Clearing
    // ctx keeps TearDown from releasing it a second time, and lets a test start another context.
    void stop() {
        PevAsyncApi_Stop(ctx);
        EXPECT_EQ(PevAsyncApi_IsAllTerminated(ctx), 1);
        PevAsyncApi_ReleaseContext(ctx);
        ctx = nullptr;
    }

    pev_test::TempDir dir;
    std::string path;
};

struct LineCase {
    int32_t format;
    bool isSimplify;
};
// Formats 1, 2, 4 and -1 are all expected to give the same line form; 3 is absent because it
// writes raw frames, which the next test covers.
const LineCase kLineCases[] = {{1, false}, {2, false}, {4, false}, {-1, false}, {1, true}};

TEST_F(PevAsyncIo, LineFormsAndSimplifiedOutput) {
    for (const auto &c : kLineCases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << (c.isSimplify ? " simplified" : ""));
        // The log belongs to the fixture and outlives each context, so messages of the previous
        // case are dropped here.
        log.reset();
        startRecording(c.format, c.isSimplify);
        // Log-on may already have delivered messages; the wait below looks only past this point.
        const size_t before = log.seen().size();
        // The unknown type goes last as an end mark: the channel delivers in order, so once 0x77
        // is logged the report and the heartbeat have passed the callback too.
        sim->pushRaw("customer1", frame(PEV_MSGTYPE_RPT_ORDER_INSERT, bodyWithSeq(7001, 64))
                + frame(PEV_MSGTYPE_SESS_HEARTBEAT, "") + frame(0x77, "abc"));
        ASSERT_TRUE(log.waitFor(before, 0x77, 3));
        // The callback and the file are served by different threads, so this gives the output
        // thread time to write the three messages.
        std::this_thread::sleep_for(50ms);
        stop();
        const std::vector<std::string> written = lines(readFile(path));
        // The last lines are taken because log-on messages may precede them. The min keeps the
        // start inside the vector: with 2 lines written and 3 wanted, the tail holds 2 and the
        // size check fails cleanly.
        std::vector<std::string> tail(written.end() - std::min<size_t>(written.size(), c.isSimplify ? 1 : 3),
                written.end());
        if (c.isSimplify) {
            // Types above 90 (session messages, the unknown 0x77) are counted, not written.
            ASSERT_EQ(tail.size(), 1u);
            // Finding the text with rfind at position 0 is a starts-with test.
            EXPECT_EQ(tail[0].rfind("{\"msgType\":0x13,\"msgData\":{\"rptSeqNum\":7001,\"execType\":", 0), 0u) << tail[0];
            EXPECT_EQ(tail[0].substr(tail[0].size() - 3), "} }") << tail[0];
            // The earlier cases wrote 0xFA and 0x77 lines to this same path, so this check also
            // relies on each start beginning the file afresh.
            for (const auto &line : written) {
                EXPECT_EQ(line.find("0xFA"), std::string::npos);
                EXPECT_EQ(line.find("0x77"), std::string::npos);
            }
            continue;
        }
        ASSERT_EQ(tail.size(), 3u);
        const char *kTypes[] = {"0x13", "0xFA", "0x77"};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(tail[i].rfind(std::string("{\"msgType\":") + kTypes[i] + ",\"clRecvTime\":", 0), 0u) << tail[i];
            EXPECT_NE(tail[i].find(",\"ioPickTime\":"), std::string::npos) << tail[i];
            // The report carries its own JSON; the heartbeat has none and the unknown type fails.
            if (i == 0) {
                EXPECT_NE(tail[i].find("\"msgData\":{\"rptSeqNum\":7001,"), std::string::npos) << tail[i];
            } else {
                // 15 is the length of the expected ending, closing brace included.
                EXPECT_EQ(tail[i].substr(tail[i].size() - 15), "\"msgData\":null}") << tail[i];
            }
        }
    }
}

// Raw frames read back as sent, and a stop in the middle of a burst keeps every record taken.
TEST_F(PevAsyncIo, BinaryFramesReadBackWholeAcrossStop) {
    startRecording(3, false);
    // 9001 lies outside the run of published reports, so this frame can be told apart and compared
    // byte for byte.
    const std::string marker = frame(PEV_MSGTYPE_RPT_ORDER_INSERT, bodyWithSeq(9001, 100));
    sim->pushRaw("customer1", marker);
    ASSERT_TRUE(log.waitFor(0, PEV_MSGTYPE_RPT_ORDER_INSERT, 100));
    std::this_thread::sleep_for(100ms);
    sim->publishReports("customer1", 2000);
    // Waiting for 200 of 2000 reports lets the stop fall while the burst may still be arriving.
    ASSERT_TRUE(log.waitCount(200));
    stop();
    const std::string data = readFile(path);
    size_t offset = 0;
    bool isMarkerSeen = false;
    int64_t lastSeq = 0;
    size_t frames = 0;
    while (offset < data.size()) {
        ASSERT_GE(data.size() - offset, sizeof(SMsgHead));
        SMsgHead head;
        memcpy(&head, data.data() + offset, sizeof(head));
        ASSERT_GE(head.msgSize, 0);
        ASSERT_LE(static_cast<size_t>(head.msgSize), data.size() - offset - sizeof(head)) << "partial frame";
        const std::string whole = data.substr(offset, sizeof(head) + static_cast<size_t>(head.msgSize));
        // The marker stays out of the sequence check, since its number does not belong to the
        // published run.
        if (whole == marker) {
            isMarkerSeen = true;
        } else if (head.msgId == PEV_MSGTYPE_RPT_ORDER_INSERT && head.msgSize >= static_cast<int32_t>(sizeof(PevRptHead))) {
            PevRptHead rpt;
            memcpy(&rpt, whole.data() + sizeof(head), sizeof(rpt));
            // Zero means no report yet, so any first number is accepted; after it each report must
            // follow by exactly one, and a lost or doubled record fails.
            if (lastSeq > 0) {
                ASSERT_EQ(rpt.rptSeqNum, lastSeq + 1);
            }
            lastSeq = rpt.rptSeqNum;
        }
        // The step is at least the size of a head, so the loop advances even over an empty body.
        offset += whole.size();
        ++frames;
    }
    EXPECT_TRUE(isMarkerSeen);
    EXPECT_GT(frames, 1u);
}

// Every message taken is counted into the latency statistics, which the thread prints as its
// TOTAL report when it ends, beside its pick-latency block.
TEST_F(PevAsyncIo, StatisticsCountWhatTheThreadTook) {
    const std::string statsPath = dir.path() + "/stats.txt";
    startRecording(1, false, statsPath);
    std::string reports;
    for (int i = 0; i < 3; ++i) {
        // Laid out as a report body, head first and confirmation behind it, so that its bytes can
        // be sent as they are.
        struct {
            PevRptHead head;
            PevOrdCnfm cnfm;
        } body{};
        body.head.rptSeqNum = 8001 + i;
        body.cnfm.mktId = 1;
        // The two times share their seconds and differ by 120000 - 100000 = 20000 in the second
        // field, which the statistics must show as 20.00 in all three Internal figures.
        body.cnfm.__ordReqOrigRecvTime = {1765935000, 100000};
        body.cnfm.__ordReqProcessedTime = {1765935000, 120000};
        reports += frame(PEV_MSGTYPE_RPT_ORDER_INSERT, std::string(reinterpret_cast<const char *>(&body), sizeof(body)));
    }
    const size_t before = log.seen().size();
    sim->pushRaw("customer1", reports + frame(PEV_MSGTYPE_SESS_HEARTBEAT, "") + frame(0x77, "abc"));
    ASSERT_TRUE(log.waitFor(before, 0x77, 3));
    std::this_thread::sleep_for(50ms);
    stop();
    const std::string stats = readFile(statsPath);
    EXPECT_NE(stats.find("#------ TOTAL   ["), std::string::npos) << stats;
    EXPECT_NE(stats.find("OrdInsert[ 3         ]"), std::string::npos) << stats;
    EXPECT_NE(stats.find("heartBt[ 1         ]"), std::string::npos) << stats;
    EXPECT_NE(stats.find("==> [SHA-T]OrdInsert  >>> Count[3 /3]"), std::string::npos) << stats;
    EXPECT_NE(stats.find("Internal[20.00 /20.00 /20.00]"), std::string::npos) << stats;
    EXPECT_NE(stats.find("TotalAsyncPicked["), std::string::npos) << stats;
}

// An output that cannot be opened ends only the output thread.
TEST_F(PevAsyncIo, UnwritableOutputEndsOnlyTheOutputThread) {
    create(1000, false);
    const std::string sub = dir.path() + "/gone";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    path = sub + "/out.dat";
    ASSERT_EQ(PevAsyncApi_SetIoThreadCfg(ctx, 1, 0, 1, path.c_str(), ""), 1);
    // The directory exists while the setting is accepted and is gone before the start, so the
    // failure falls to the running context and not to the configuration call.
    ASSERT_EQ(rmdir(sub.c_str()), 0);
    SAsyncChannel *pChannel = addReportChannel();
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pChannel));
    // Polls for up to 2 seconds (200 times 10 ms); the flag is set by another thread, hence the
    // atomic load.
    for (int i = 0; i < 200 && __atomic_load_n(&ctx->isIoThreadTerminated, __ATOMIC_ACQUIRE) == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(__atomic_load_n(&ctx->isIoThreadTerminated, __ATOMIC_ACQUIRE), 1);
    // The simulator may already hold reports, which the connect step asks for, so the wait counts
    // them along with the 50 new ones.
    const int64_t before = sim->reportCount("customer1");
    sim->publishReports("customer1", 50);
    ASSERT_TRUE(log.waitReports(static_cast<size_t>(before + 50)));
    EXPECT_EQ(PevAsyncApi_IsRunning(ctx), 1);
}

// A data output whose write fails mid-run ends the output thread alone: the failure is logged and
// the reports still reach the callback.
TEST_F(PevAsyncIo, FailedWriteEndsOnlyTheOutputThread) {
    net_test::LogCapture capture;
    // On Linux /dev/full opens normally and fails each write with ENOSPC, so the thread starts
    // well and breaks only when it writes.
    startRecording(1, false, "", "/dev/full");
    const int64_t before = sim->reportCount("customer1");
    sim->publishReports("customer1", 20);
    ASSERT_TRUE(log.waitReports(static_cast<size_t>(before + 20)));
    for (int i = 0; i < 1000 && __atomic_load_n(&ctx->isIoThreadTerminated, __ATOMIC_ACQUIRE) == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(__atomic_load_n(&ctx->isIoThreadTerminated, __ATOMIC_ACQUIRE), 1);
    // Published once the output thread is known to have ended, so these reports show that delivery
    // does not depend on it.
    sim->publishReports("customer1", 20);
    ASSERT_TRUE(log.waitReports(static_cast<size_t>(before + 40)));
    EXPECT_EQ(PevAsyncApi_IsRunning(ctx), 1);
    stop();
    const std::string text = capture.text();
    EXPECT_NE(text.find("write report file failed! bufferedSize["), std::string::npos) << text;
    // 28 is ENOSPC on Linux.
    EXPECT_NE(text.find("error[28 - "), std::string::npos) << text;
    EXPECT_NE(text.find("Async I/O thread aborted!"), std::string::npos) << text;
}

}  // namespace
}  // namespace pev_async_test
