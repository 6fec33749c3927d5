// The query sub-command against the simulator's query side.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_qry_ref_records.h"
#include "pev_api/pev_api_query.h"
#include "tester_fixture.hpp"

namespace {

using pev_test::TesterSetup;

TEST(PevQryTester, OverviewPrintsOneLine) {
    TesterSetup setup;
    PevClientOverview overview = {};
    overview.clientId = 1001;
    setup.sim.query().setRecord("customer1", PEV_MSGTYPE_QRY_CLIENT_OVERVIEW, overview);
    const pev_test::ProgramResult r = pev_test::runTester(setup.home, {"qry", "-m", "0x30 {} ", "-n1", "-o"});
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    const auto lines = pev_test::splitLines(r.out);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("{\"msgType\":0x30, \"msgSeq\":", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("\"rspItem\":{"), std::string::npos) << lines[0];
    EXPECT_NE(r.out.find("#----[00]  TotalCount: [* 1         ], RunTime: ["), std::string::npos) << r.out;
}

// Ten items a query, three queries: thirty items counted; without -o none is printed.
TEST(PevQryTester, PagedQueryRepeated) {
    TesterSetup setup;
    std::vector<PevStockItem> items(10);
    for (size_t i = 0; i < items.size(); ++i) {
        snprintf(items[i].securityId, sizeof(items[i].securityId), "6000%02d", static_cast<int>(i % 100));
        items[i].mktId = 1;
    }
    setup.sim.query().setItems("customer1", PEV_MSGTYPE_QRY_STOCK, items);
    setup.sim.query().setPageSize(PEV_MSGTYPE_QRY_STOCK, 4);
    pev_test::ProgramResult r = pev_test::runTester(setup.home, {"qry", "-m", "0x58 {\"qryFilter\":{\"mktId\":1}} ",
            "-n", "3"});
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    EXPECT_NE(r.out.find("TotalCount: [* 30        ]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("msgType"), std::string::npos);

    r = pev_test::runTester(setup.home, {"qry", "-m", "0x58 {} ", "-N", "-ostdout"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = pev_test::splitLines(r.out);
    ASSERT_EQ(lines.size(), 10u) << r.out;
    EXPECT_EQ(lines[9].rfind("{\"msgType\":0x58, \"msgSeq\":", 0), 0u) << lines[9];
    EXPECT_NE(lines[9].find("\"itemSeqNo\":10, \"isEnd\":1,"), std::string::npos) << lines[9];
    EXPECT_NE(lines[0].find("\"itemSeqNo\":1, \"isEnd\":0,"), std::string::npos) << lines[0];
}

// A SIGTERM during a paged query ends it with the page in hand: no later page is asked for, and
// the run ends as its normal end does. The server holds the first page back (traffic control,
// which the kit retries) until the signal has reached the run.
TEST(PevQryTester, StopEndsAPagedQueryBeforeItsNextPage) {
    TesterSetup setup;
    setup.sim.query().setItems("customer1", PEV_MSGTYPE_QRY_STOCK, std::vector<PevStockItem>(10));
    setup.sim.query().setPageSize(PEV_MSGTYPE_QRY_STOCK, 1);
    pev_test::SimQueryFault hold;
    hold.kind = pev_test::SimQueryFault::Kind::kTrafficControl;
    hold.count = 0;
    setup.sim.query().setFault(PEV_MSGTYPE_QRY_STOCK, hold);
    const std::string data = setup.home.file("data.txt");
    pev_test::ProgramChild child(setup.home.run({"qry", "-m", "0x58 {} ", "-o" + data}, 60000));
    ASSERT_TRUE(pev_test::waitUntil([&] { return !setup.sim.query().requests().empty(); }, 20000))
            << setup.home.log();
    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    ASSERT_TRUE(pev_test::waitUntil([&] { return !pev_test::isSignalPending(child.pid(), SIGTERM); }, 20000));
    setup.sim.query().setFault(PEV_MSGTYPE_QRY_STOCK, {});
    const pev_test::ProgramResult r = child.wait();
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err << setup.home.log();
    EXPECT_NE(r.out.find("TotalCount: [* 1         ]"), std::string::npos) << r.out;
    EXPECT_EQ(pev_test::splitLines(pev_test::readFile(data)).size(), 1u);
    for (const pev_test::SimQueryRequest &req : setup.sim.query().requests()) {
        PevQryReqHead head = {};
        memcpy(&head, req.body.data(), std::min(req.body.size(), sizeof(head)));
        EXPECT_EQ(head.lastPosition, 0);
    }
}

TEST(PevQryTester, TradingDay) {
    TesterSetup setup;
    const pev_test::ProgramResult r = pev_test::runTester(setup.home, {"qry", "-m", "0x40 {};", "-o", "-N"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("{\"msgType\":0x40, \"msgSeq\":"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"rspItem\":{\"tradingDay\":20"), std::string::npos) << r.out;
}

// A one-item query the server refuses ends the run with -1 and no summary, not with an empty record.
TEST(PevQryTester, RejectedOneItemQueryFails) {
    TesterSetup setup;
    const pev_test::ProgramResult r = pev_test::runTester(setup.home, {"qry", "-m", "0x30 {};", "-o"});
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_EQ(r.out.find("TotalCount"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("msgType"), std::string::npos) << r.out;
    EXPECT_NE(setup.home.log().find("Query failure! msgId[0x30]"), std::string::npos);
}

TEST(PevQryTester, UnknownIdsAndUsage) {
    TesterSetup setup;
    pev_test::ProgramResult r = pev_test::runTester(setup.home, {"qry", "-m", "0x35 {};"});
    EXPECT_EQ(r.status, 234);
    EXPECT_NE(r.err.find("ERROR: Invalid msg params!\n\n"), std::string::npos) << r.err;
    r = pev_test::runTester(setup.home, {"qry"});
    EXPECT_EQ(r.status, 234);
    EXPECT_EQ(r.err, "ERROR: Invalid msg params! msgId: [0], msg: [NULL]\n\n");
    r = pev_test::runTester(setup.home, {"qry", "-h"});
    EXPECT_NE(r.err.find("    - 0x73/115 "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("0x35"), std::string::npos);
    EXPECT_EQ(r.err.find("0x3A"), std::string::npos);
}

// The words of a sample command line: blanks separate them, except inside single quotes.
std::vector<std::string> shellWords(const std::string &line) {
    std::vector<std::string> words;
    std::string word;
    bool isQuoted = false;
    bool hasWord = false;
    for (const char c : line) {
        if (c == '\'') {
            isQuoted = !isQuoted;
            hasWord = true;
        } else if (c == ' ' && !isQuoted) {
            if (hasWord) {
                words.push_back(word);
            }
            word.clear();
            hasWord = false;
        } else {
            word += c;
            hasWord = true;
        }
    }
    if (hasWord) {
        words.push_back(word);
    }
    return words;
}

// The usage's samples as a user copies them: against the simulator, once it has an order that
// traded, those not marked for a real server answer with data, and the marked ones get none.
TEST(PevQryTester, UsageSamplesAnswerAsMarked) {
    constexpr char kProgram[] = "    ./pev_tester ";
    constexpr char kRealServer[] = "(needs a real server)";
    TesterSetup setup;
    pev_test::ProgramResult r = pev_test::runTester(setup.home, {"ord", "-m",
            "0x01 {\"mktId\":1, \"securityId\":\"600000\", \"bsType\":1, \"ordType\":0, \"ordQty\":100, "
            "\"ordPrice\":12345};"});
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    const std::string usage = pev_test::runTester(setup.home, {"qry", "-h"}).err;
    const size_t begin = usage.find("Samples:\n");
    ASSERT_NE(begin, std::string::npos) << usage;
    const auto lines = pev_test::splitLines(usage.substr(begin, usage.find("\n\n", begin) - begin));
    int onSimulator = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string line = lines[i];
        ASSERT_EQ(line.rfind(kProgram, 0), 0u) << line;
        const size_t mark = line.find(kRealServer);
        const bool isRealServer = mark != std::string::npos;
        line = line.substr(sizeof(kProgram) - 1, isRealServer ? mark - (sizeof(kProgram) - 1) : std::string::npos);
        r = pev_test::runTester(setup.home, shellWords(line));
        const bool answered = r.status == 0 && pev_test::contains(r.out, "TotalCount: [* ")
                && !pev_test::contains(r.out, "TotalCount: [* 0 ");
        EXPECT_EQ(answered, !isRealServer) << lines[i] << "\n" << r.out << r.err;
        onSimulator += isRealServer ? 0 : 1;
    }
    EXPECT_GE(onSimulator, 3) << usage;
}

// A password-change text handed to the query sub-command fails to decode; its password stays out of
// the log, while an ordinary text that fails is logged whole.
TEST(PevQryTester, SecretTextsStayOutOfTheFailureLine) {
    TesterSetup setup;
    // The options are read before the logger starts, so the lines go to the console.
    std::string log;
    for (const char *pMsg : {"0x22 {\"username\":\"customer1\", \"oldPassword\":\"OldSecret77\"};",
                 "0x58 {\"securityId\":TextOfNoJson"}) {
        const pev_test::ProgramResult r = pev_test::runTester(setup.home, {"qry", "-m", pMsg});
        EXPECT_EQ(r.status, 234);
        log += setup.home.log() + r.out + r.err;
    }
    EXPECT_NE(log.find("msgId: 34, msgSize: "), std::string::npos) << log;
    EXPECT_EQ(log.find("OldSecret77"), std::string::npos) << log;
    EXPECT_NE(log.find("TextOfNoJson"), std::string::npos) << log;
}

}  // namespace
