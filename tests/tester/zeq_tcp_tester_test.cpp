// The tcp-mktdt sub-command against the simulator: banner, output formats, compressed streams,
// oversized and unknown messages, the delayed subscription, test requests and failing outputs.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "codec/zeq_csv_parser.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_tester_fixture.hpp"

namespace {

using pev_test::contains;
using pev_test::MdSimMessage;
using pev_test::MdSimPacking;
using pev_test::ZeqTesterSetup;

// Starts the sub-command and waits until its market-data channel is logged on.
class TcpRun {
public:
    TcpRun(ZeqTesterSetup &setup, const std::vector<std::string> &args)
            : before_(tcpLogons(setup.sim)), child_(setup.home.run(withSmallQueue(args))) {
        // The log-on ends with the configured subscription and its answer: data comes after.
        isLoggedOn_ = pev_test::waitUntil([&] {
            const size_t logons = tcpLogons(setup.sim);
            return logons > before_ && setup.sim.arrivals(ZEQ_MSGTYPE_MARKET_DATA_REQUEST).size() >= logons;
        });
    }
    bool isLoggedOn() const { return isLoggedOn_; }
    pev_test::ProgramResult wait() { return child_.wait(); }

private:
    static size_t tcpLogons(const pev_test::ZeqMdSim &sim) {
        size_t n = 0;
        for (const auto &rec : sim.records()) {
            n += rec.isAccepted && rec.logon.channelType == ZEQ_CHANNEL_TYPE_TCP;
        }
        return n;
    }
    // The default queue takes 484 MB; the tests need far less.
    static std::vector<std::string> withSmallQueue(std::vector<std::string> args) {
        args.push_back("-I4096");
        return args;
    }
    size_t before_;
    pev_test::ProgramChild child_;
    bool isLoggedOn_ = false;
};

std::vector<std::string> fileLines(const std::string &path) {
    return pev_test::splitLines(pev_test::readFile(path));
}

// A line's JSON: the type is written in hexadecimal, as the format has it; the rest is JSON.
bool isJsonLine(const std::string &line) {
    std::string text = line;
    const std::string key = "\"msgType\":0x";
    const size_t pos = text.find(key);
    if (pos != std::string::npos && pos + key.size() + 2 <= text.size()) {
        const int type = std::stoi(text.substr(pos + key.size(), 2), nullptr, 16);
        text.replace(pos + key.size() - 2, 4, std::to_string(type));
    }
    cJSON *pJson = cJSON_Parse(text.c_str());
    const bool isOk = pJson && cJSON_GetObjectItem(pJson, "msgData");
    cJSON_Delete(pJson);
    return isOk;
}

size_t messageCount(const std::vector<MdSimMessage> &messages, bool isSimplify) {
    size_t n = 0;
    for (const auto &m : messages) {
        n += !isSimplify || m.msgId > 6;
    }
    return n;
}

TEST(ZeqTcpTester, BannerShowsTheLimit) {
    ZeqTesterSetup setup;
    TcpRun run(setup, {"tcp", "-n", "5", "-o"});
    ASSERT_TRUE(run.isLoggedOn());
    setup.sim.publishScript(pev_test::zeqTesterRound());
    const pev_test::ProgramResult r = run.wait();
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    EXPECT_TRUE(contains(r.out, "#------ [ BEGIN     ] [(00) ")) << r.out;
    EXPECT_TRUE(contains(r.out, "Prepare recv Max [6] message from Server [" + std::string(pev_test::testerNetnsHost())
            + ":" + std::to_string(setup.sim.port()) + "] ...\n#" + std::string(79, '-') + "\n")) << r.out;
    // Every message received went out, as JSON lines, before the statistics of the end.
    size_t jsonLines = 0;
    for (const auto &line : pev_test::splitLines(r.out)) {
        if (line.rfind("{\"msgType\":", 0) == 0) {
            EXPECT_TRUE(isJsonLine(line)) << line;
            ++jsonLines;
        }
    }
    EXPECT_GE(jsonLines, 5u) << r.out;
}

// Every message of many rounds reaches the file, in each format, the last ones too.
TEST(ZeqTcpTester, WriterTable) {
    const auto round = pev_test::zeqTesterRound();
    const int rounds = 60;
    struct Case {
        const char *pFormat;
        bool isSimplify;
    };
    const Case cases[] = {{"--json", false}, {"--json", true}, {"--csv", false}, {"--csv", true},
            {"--binary", false}, {"--binary", true}, {"--poc", false}, {"--poc", true}};
    for (const Case &c : cases) {
        ZeqTesterSetup setup;
        const std::string path = setup.home.file("md.out");
        const size_t total = round.size() * rounds;
        // The log-on answer is counted too: -n total - 1 ends at the last message.
        std::vector<std::string> args = {"tcp", "-n", std::to_string(total - 1), "-o" + path, c.pFormat};
        if (c.isSimplify) {
            args.push_back("-S");
        }
        TcpRun run(setup, args);
        ASSERT_TRUE(run.isLoggedOn());
        for (int i = 0; i < rounds; ++i) {
            setup.sim.publishScript(round);
        }
        const pev_test::ProgramResult r = run.wait();
        ASSERT_EQ(r.status, 0) << c.pFormat << r.err << setup.home.log();
        const std::string text = pev_test::readFile(path);
        const size_t expected = messageCount(round, c.isSimplify) * rounds;
        const std::string format = c.pFormat;
        if (format == "--binary") {
            // The file is the stream: each head followed by its body, in order.
            size_t pos = 0, n = 0;
            while (pos + sizeof(SMsgHead) <= text.size()) {
                SMsgHead head;
                memcpy(&head, text.data() + pos, sizeof(head));
                const MdSimMessage *pWant = nullptr;
                for (size_t k = n; !pWant && k < n + round.size(); ++k) {
                    if (!c.isSimplify || round[k % round.size()].msgId > 6) {
                        pWant = &round[k % round.size()];
                    }
                }
                ASSERT_TRUE(pWant);
                ASSERT_EQ(head.msgId, pWant->msgId) << n;
                ASSERT_EQ(text.substr(pos + sizeof(head), static_cast<size_t>(head.msgSize)), pWant->body) << n;
                pos += sizeof(head) + static_cast<size_t>(head.msgSize);
                n = static_cast<size_t>(pWant - &round[0]) + 1 + (n / round.size()) * round.size();
            }
            EXPECT_EQ(pos, text.size());
            EXPECT_EQ(text.size(), [&] {
                size_t bytes = 0;
                for (const auto &m : round) {
                    bytes += !c.isSimplify || m.msgId > 6 ? sizeof(SMsgHead) + m.body.size() : 0;
                }
                return bytes * rounds;
            }());
            continue;
        }
        size_t dataLines = 0;
        for (const auto &line : pev_test::splitLines(text)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            ++dataLines;
            if (format == "--json") {
                EXPECT_TRUE(isJsonLine(line)) << line;
            } else if (format == "--csv" && !c.isSimplify) {
                // Read back and written again, the record gives the same text (the simulator's
                // level-2 bodies are patterns whose text fields lack their end, so level 1 only).
                SMsgHead head = {};
                std::vector<char> body(8192);
                ASSERT_NE(ZeqCsvParser_DecodeCsvRecord(line.c_str(), &head, body.data()), nullptr) << line;
                if (head.msgId >= ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT) {
                    continue;
                }
                std::vector<char> again(8192);
                ASSERT_NE(ZeqCsvParser_EncodeRsp(&head, body.data(), again.data(), 8192, nullptr), nullptr) << line;
                const size_t bodyStart = line.find(',', line.find(',') + 1) + 1;
                EXPECT_EQ(line.substr(bodyStart), std::string(again.data())) << line;
            }
        }
        if (format == "--poc") {
            // Acceptance-test lines exist for some types only; the count is the same every round.
            EXPECT_EQ(dataLines % rounds, 0u) << text.substr(0, 400);
            EXPECT_GT(dataLines, 0u);
        } else {
            EXPECT_EQ(dataLines, expected) << c.pFormat << c.isSimplify;
        }
        if (format == "--csv") {
            EXPECT_EQ(text.rfind(c.isSimplify ? "#0x0A, " : "#0x0A, clRecvTime, ", 0), 0u) << text.substr(0, 200);
            // The subscription's answer has its column line where its lines are written.
            EXPECT_EQ(text.find("\n#0x05, clRecvTime, errCod, ") != std::string::npos, !c.isSimplify);
        }
    }
}

// A single compressed message, a compressed batch and the plain stream give the same lines.
TEST(ZeqTcpTester, CompressedLikePlain) {
    ZeqTesterSetup setup;
    const auto round = pev_test::zeqTesterRound();
    const std::string path = setup.home.file("md.json");
    // A batch counts once: the run ends with it.
    TcpRun run(setup, {"tcp", "-S", "-n", std::to_string(round.size() * 2), "-o" + path});
    ASSERT_TRUE(run.isLoggedOn());
    setup.sim.publishScript(round, MdSimPacking::kPlain);
    setup.sim.publishScript(round, MdSimPacking::kLz4);
    setup.sim.publishScript(round, MdSimPacking::kBatch);
    const pev_test::ProgramResult r = run.wait();
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    const auto lines = fileLines(path);
    const size_t perRound = messageCount(round, true);
    ASSERT_EQ(lines.size(), perRound * 3);
    for (size_t i = 0; i < perRound; ++i) {
        EXPECT_EQ(lines[i], lines[i + perRound]) << i;
        EXPECT_EQ(lines[i], lines[i + 2 * perRound]) << i;
    }
}

// Column lines first; without the writer the handler counts, and the file keeps only them.
TEST(ZeqTcpTester, CsvHeadersWithoutWriter) {
    ZeqTesterSetup setup;
    const std::string path = setup.home.file("md.csv");
    TcpRun run(setup, {"tcp", "--csv", "-o" + path, "--disable-io-thread", "-n", "3"});
    ASSERT_TRUE(run.isLoggedOn());
    setup.sim.publishScript(pev_test::zeqTesterRound());
    const pev_test::ProgramResult r = run.wait();
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    const auto lines = fileLines(path);
    const char *kTypes[] = {"0A", "0B", "0C", "0D", "0E", "14", "15", "16", "17", "1C", "18", "19", "1A", "05"};
    ASSERT_EQ(lines.size(), std::size(kTypes));
    for (size_t i = 0; i < std::size(kTypes); ++i) {
        EXPECT_EQ(lines[i].rfind(std::string("#0x") + kTypes[i] + ", clRecvTime, ", 0), 0u) << lines[i];
    }
    EXPECT_TRUE(contains(r.out, "TOTAL")) << r.out;
}

// The 4,824-byte upgrade reply is written; a bigger body is counted out with an ERROR line; a
// type without a JSON form gets a null line and one log line.
TEST(ZeqTcpTester, SizesAndUnknownTypes) {
    ZeqTesterSetup setup;
    const std::string path = setup.home.file("md.json");
    TcpRun run(setup, {"tcp", "-n", "3", "-o" + path});
    ASSERT_TRUE(run.isLoggedOn());
    setup.sim.publishScript({{ZEQ_MSGTYPE_QRY_APPL_UPGRADE_INFO, std::string(4824, '\0')},
            {ZEQ_MSGTYPE_L2_TRADE, std::string(4825, 'x')}, {0x70, "abc"}, {0x70, "def"}});
    const pev_test::ProgramResult r = run.wait();
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    const auto lines = fileLines(path);
    ASSERT_EQ(lines.size(), 3u) << pev_test::readFile(path);
    EXPECT_EQ(lines[0].rfind("{\"msgType\":0x73,", 0), 0u);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(lines[i].rfind("{\"msgType\":0x70,", 0), 0u);
        EXPECT_EQ(lines[i].substr(lines[i].size() - 15), "\"msgData\":null}") << lines[i];
    }
    const std::string log = setup.home.log();
    EXPECT_TRUE(contains(log, "Message too large for the output queue, not written! msgId[0x16], msgSize[4825]"));
    size_t refusals = 0;
    for (size_t pos = log.find("msgType[112]"); pos != std::string::npos; pos = log.find("msgType[112]", pos + 1)) {
        ++refusals;
    }
    EXPECT_EQ(refusals, 1u) << log;
    EXPECT_TRUE(contains(r.out, "counted out of the output: [1]")) << r.out;
}

// With a subscription option, one subscription by code list follows the first time-out: the
// codes as entries (Shanghai stocks unless postfixed), or with "*" every Shanghai stock; the
// other options reach the request through the thread's defaults.
struct DelayedSubCase {
    std::vector<std::string> args;
    std::set<std::tuple<uint8_t, uint8_t, int32_t>> entries;   // of the delayed request itself
    uint8_t subMode;
    int8_t sseStockFlag;
    uint8_t tickType;
    int32_t beginTime;
};

TEST(ZeqTcpTester, DelayedSubscriptionOnce) {
    const DelayedSubCase cases[] = {
        {{"--subMode=0", "--subCodes=600000, 000001.SZ;600001", "--dataTypes=1", "--tickType=1", "--beginTime=93000"},
                {{1, 1, 600000}, {2, 1, 1}, {1, 1, 600001}}, ZEQ_SUB_MODE_SET, 0, 1, 93000000},
        {{"--subCodes=*", "--dataTypes=1"}, {}, ZEQ_SUB_MODE_BATCH_END, 1, 0, 0},
    };
    for (const DelayedSubCase &c : cases) {
        ZeqTesterSetup setup;
        std::vector<std::string> args = {"tcp", "-n", "8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        TcpRun run(setup, args);
        ASSERT_TRUE(run.isLoggedOn()) << c.args[0];
        // The simulator counts the log-on's subscription a moment after its arrival: on a loaded
        // runner the count could still be 0 here, and that subscription taken for the delayed one.
        ASSERT_TRUE(pev_test::waitUntil([&] { return setup.sim.subscription(0).requests >= 1; }, 5000));
        const int atLogon = setup.sim.subscription(0).requests;
        ASSERT_TRUE(pev_test::waitUntil([&] { return setup.sim.subscription(0).requests > atLogon; }, 5000));
        const pev_test::MdSimSubscription sub = setup.sim.subscription(0);
        const ZeqMktDataRequestReq &head = sub.lastHead;
        EXPECT_EQ(head.subMode, c.subMode) << c.args[0];
        EXPECT_EQ(head.dataTypes, 1) << c.args[0];
        EXPECT_EQ(head.tickType, c.tickType) << c.args[0];
        EXPECT_EQ(head.beginTime, c.beginTime) << c.args[0];
        EXPECT_EQ(head.subSecurityCnt, static_cast<int32_t>(c.entries.size())) << c.args[0];
        if (!c.entries.empty()) {
            EXPECT_EQ(sub.entries, c.entries) << c.args[0];
        }
        const int8_t flags[] = {head.sseStockFlag, head.sseIndexFlag, head.sseOptionFlag, head.szseStockFlag,
                head.szseIndexFlag, head.szseOptionFlag};
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(flags[i], i == 0 ? c.sseStockFlag : 0) << c.args[0] << " flag " << i;
        }
        setup.sim.publishScript(pev_test::zeqTesterRound());
        const pev_test::ProgramResult r = run.wait();
        EXPECT_EQ(r.status, 0) << r.err << setup.home.log();
        EXPECT_EQ(setup.sim.subscription(0).requests, atLogon + 1) << c.args[0];
        EXPECT_TRUE(contains(setup.home.log(), ">>> 重新发送初始行情的订阅请求... _subMode[")) << c.args[0];
    }
}

// Test requests carry the send clock as 64-bit seconds and nanoseconds; the run stays clean.
TEST(ZeqTcpTester, TestRequestsEveryMillisecond) {
    ZeqTesterSetup setup;
    TcpRun run(setup, {"tcp", "-t", "1", "-n", "20", "--none"});
    ASSERT_TRUE(run.isLoggedOn());
    ASSERT_TRUE(pev_test::waitUntil([&] { return setup.sim.arrivals(ZEQ_MSGTYPE_TEST_REQUEST).size() >= 20; }));
    const auto requests = setup.sim.arrivals(ZEQ_MSGTYPE_TEST_REQUEST);
    int64_t clock[2] = {};
    ASSERT_GE(requests[0].body.size(), sizeof(clock));
    memcpy(clock, requests[0].body.data(), sizeof(clock));
    EXPECT_NEAR(static_cast<double>(clock[0]), static_cast<double>(requests[0].timeMs / 1000), 2.0);
    EXPECT_GE(clock[1], 0);
    EXPECT_LT(clock[1], 1000000000);
    const pev_test::ProgramResult r = run.wait();
    EXPECT_EQ(r.status, 0) << r.err << setup.home.log();
    EXPECT_FALSE(contains(r.err, "Sanitizer")) << r.err;
}

// A full output device ends the run, which fails.
TEST(ZeqTcpTester, FullDeviceFailsTheRun) {
    ZeqTesterSetup setup;
    TcpRun run(setup, {"tcp", "-o/dev/full"});
    ASSERT_TRUE(run.isLoggedOn());
    setup.sim.publishScript(pev_test::zeqTesterRound());
    const pev_test::ProgramResult r = run.wait();
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_TRUE(contains(setup.home.log(), "write mkdata file failed!"));
    EXPECT_TRUE(contains(setup.home.log(), "Async mkdata writer thread aborted!"));
}

// Output options: -o alone and -ostdout are standard output; -O keeps the name without blanks.
TEST(ZeqTcpTester, OutputSelection) {
    ZeqTesterSetup setup;
    const std::string stats = setup.home.file("stats.txt");
    for (const std::string &o : {std::string("-o"), std::string("-ostdout"), std::string("-oSTDOUT")}) {
        TcpRun run(setup, {"tcp", "-n", "3", o, "-O  " + stats + " \t"});
        ASSERT_TRUE(run.isLoggedOn());
        setup.sim.publishScript(pev_test::zeqTesterRound());
        const pev_test::ProgramResult r = run.wait();
        ASSERT_EQ(r.status, 0) << o << r.err;
        EXPECT_EQ(r.out.rfind("{\"msgType\":", 0), 0u) << o << r.out;
        EXPECT_TRUE(contains(pev_test::readFile(stats), "#------ [ BEGIN     ]")) << o;
    }
}

}  // namespace

namespace {

// A server address nobody listens on: the run's last line names the refusal.
TEST(ZeqTcpTester, RefusedServerNamedOnTheLastLine) {
    const pev_test::ZeqTesterHome home(pev_test::refusedServerUri());
    const pev_test::ProgramResult r = home.runToEnd({"tcp", "-n", "5"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(pev_test::isCauseOnLastLine(home.log(), "Connection refused")) << home.log();
}

}  // namespace
