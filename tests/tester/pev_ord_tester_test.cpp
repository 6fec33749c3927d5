// The order and cancel sub-commands against the simulator: what reaches the server, in which
// order and with which sequence numbers, and how failures end a run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pev_api/pev_api_msg_types.h"
#include "tester_fixture.hpp"

namespace {

using pev_test::TesterSetup;

// The text gives no clSeqNo, so the numbers the tests expect come from the run itself. It also has
// no line end: the same constant serves as a -m argument and as a line of a data file.
const char kOrder[] = "0x01 {\"mktId\":1, \"invAcctId\":\"A188800001\", \"securityId\":\"600000\", \"bsType\":1, "
        "\"ordType\":0, \"ordQty\":100, \"ordPrice\":12345};";
// The -1 is a placeholder only when read from a file, where the order sent before takes its place;
// given with -m it is sent literally.
const char kCancelPrevious[] = "0x02 {\"mktId\":1, \"origClSeqNo\":-1};";

// The temporary stream is destroyed at the end of its statement, which flushes and closes the
// file. The text is therefore complete on disk before the path goes to a child process.
std::string writeFile(const TesterSetup &setup, const std::string &name, const std::string &text) {
    const std::string path = setup.home.file(name);
    std::ofstream(path) << text;
    return path;
}

// Keeps the simulator's own sequence of requests, so a test can compare the whole run with one
// list. Other channels and the logout are left out, since they are not items of the data file.
std::vector<int> msgIds(const pev_test::OrderSim &sim) {
    std::vector<int> ids;
    for (const auto &req : sim.requests()) {
        if (req.channelType == PEV_CHANNEL_TYPE_ORDER && req.msgId != PEV_MSGTYPE_SESS_LOGOUT) {
            ids.push_back(req.msgId);
        }
    }
    return ids;
}

// Five items over a file of two lines: line 1, 2, 1, 2, 1; the cancel names the order before it.
TEST(PevOrdTester, FileLinesRepeatInPasses) {
    TesterSetup setup;
    // The comment line and the blank line must yield no item: of the four lines written only two
    // count, and the expected ids would shift if either were sent.
    const std::string path = writeFile(setup, "orders.txt", std::string("# two lines\n") + kOrder + "\n\n"
            + kCancelPrevious + "\n");
    // -n counts messages, not passes: 5 over two usable lines is two full passes and the first
    // line once more.
    const pev_test::ProgramResult r = pev_test::runTester(setup.home, {"ord", "-F", path, "-n", "5", "--bi", "1000"});
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    EXPECT_EQ(msgIds(setup.sim), (std::vector<int>{1, 2, 1, 2, 1}));
    const auto orders = setup.sim.requestFields(PEV_MSGTYPE_ORD_NEW_ORDER);
    const auto cancels = setup.sim.requestFields(PEV_MSGTYPE_ORD_CANCEL_REQUEST);
    ASSERT_EQ(orders.size(), 3u);
    ASSERT_EQ(cancels.size(), 2u);
    // Orders and cancels draw on one counter, so orders get 1, 3, 5 and cancels 2, 4. Each
    // cancel's origin is the number just before its own: 1 for 2, 3 for 4.
    EXPECT_EQ(orders[0].clSeqNo, 1);
    EXPECT_EQ(cancels[0].clSeqNo, 2);
    EXPECT_EQ(cancels[0].origClSeqNo, 1);
    EXPECT_EQ(orders[1].clSeqNo, 3);
    EXPECT_EQ(cancels[1].clSeqNo, 4);
    EXPECT_EQ(cancels[1].origClSeqNo, 3);
    EXPECT_EQ(orders[2].clSeqNo, 5);
}

// Given with -m, the same cancel goes out with origClSeqNo -1 as written.
TEST(PevOrdTester, MsgCancelKeepsItsOrigin) {
    TesterSetup setup;
    // -s gives the last number already used, so the first message goes out as 41 + 1 = 42.
    const pev_test::ProgramResult r = pev_test::runTester(setup.home, {"ord", "-m", kCancelPrevious, "-s", "41"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto cancels = setup.sim.requestFields(PEV_MSGTYPE_ORD_CANCEL_REQUEST);
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].clSeqNo, 42);
    EXPECT_EQ(cancels[0].origClSeqNo, -1);
}

// Directives only: a print line on standard output, a sleep, nothing sent.
TEST(PevOrdTester, DirectivesAndSessionSettings) {
    TesterSetup setup;
    // The order behind the two directives is still sent, although its line ends the file without a
    // newline.
    const std::string path = writeFile(setup, "cmds.txt", "print hello tester\nsleep 10\n" + std::string(kOrder));
    const pev_test::ProgramResult r = pev_test::runTester(setup.home,
            {"ord", "-F", path, "-B", "1", "--source-type", "1", "--driver-id", "DRV01"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared whole, not searched: without -o a run that sends an order adds no summary to the
    // printed line.
    EXPECT_EQ(r.out, "==> hello tester\n");
    const auto orders = setup.sim.requestFields(PEV_MSGTYPE_ORD_NEW_ORDER);
    ASSERT_EQ(orders.size(), 1u);
    // The order text holds none of these three fields, so the values can't have come from the
    // file. The source type given as 1 reaches the server as 33, not as typed.
    EXPECT_EQ(orders[0].businessType, 1);
    EXPECT_EQ(orders[0].sourceType, 33);
    EXPECT_EQ(orders[0].driverId, "DRV01");
}

// With -m the one message is repeated -n times, and -o prints the summary. The padding and closing
// bracket in the searched text keep a count such as 30 from matching 3.
TEST(PevOrdTester, TestRequestSummary) {
    TesterSetup setup;
    const pev_test::ProgramResult r = pev_test::runTester(setup.home,
            {"ord", "-m", "0xFB {\"testReqId\":\"t1\"};", "-n", "3", "-o"});
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    EXPECT_NE(r.out.find("TotalCount: [* 3         ]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("TestReq[ 3        ]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("==>  TestReq    >>>                    Count: [3] \n"), std::string::npos) << r.out;
    // The simulator's stamps lie 2 and 3 us apart: the server-side figures are measured.
    EXPECT_NE(r.out.find("Total Internal Latency: { avg: [        5.00] us"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Collect Latency: { avg: [        2.00] us"), std::string::npos) << r.out;
}

TEST(PevCancelTester, OriginsStepByOne) {
    // args are appended to a common cancel command; the two lists run in parallel, one entry per
    // cancel expected.
    struct CancelCase {
        std::vector<std::string> args;
        std::vector<int32_t> origClSeqNos;
        std::vector<int64_t> origClOrdIds;
    };
    // A start given by -S or -I replaces the message's value and grows by one per cancel, while
    // the other origin stays as written (7 or 9). -S 0 is the exception: it replaces the 7 but
    // doesn't step. 5000000000 doesn't fit in 32 bits, so a narrowed order id would show. The
    // count may be written in hex.
    const CancelCase cases[] = {
        {{"-S", "100", "-n", "3"}, {100, 101, 102}, {9, 9, 9}},
        {{"-S", "0", "-n", "3"}, {0, 0, 0}, {9, 9, 9}},
        {{"-n", "0x3"}, {7, 7, 7}, {9, 9, 9}},
        {{"-I", "5000000000", "-n", "2", "-s", "10"}, {7, 7}, {5000000000LL, 5000000001LL}},
    };
    for (const CancelCase &c : cases) {
        // A fresh simulator for each case, so that cancels recorded by an earlier one aren't
        // counted again.
        TesterSetup setup;
        std::vector<std::string> args = {"cancel", "-m", "0x02 {\"mktId\":1, \"origClSeqNo\":7, \"origClOrdId\":9};"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const pev_test::ProgramResult r = pev_test::runTester(setup.home, args);
        ASSERT_EQ(r.status, 0) << c.args[0] << r.err;
        const auto cancels = setup.sim.requestFields(PEV_MSGTYPE_ORD_CANCEL_REQUEST);
        ASSERT_EQ(cancels.size(), c.origClSeqNos.size()) << c.args[0];
        // Only the last case ends in "10", its -s value, and so starts at 11. A new case must not
        // end in "10" for another option.
        const int32_t firstSeq = c.args.back() == "10" ? 11 : 1;
        for (size_t i = 0; i < cancels.size(); ++i) {
            EXPECT_EQ(cancels[i].clSeqNo, firstSeq + static_cast<int32_t>(i)) << c.args[0];
            EXPECT_EQ(cancels[i].origClSeqNo, c.origClSeqNos[i]) << c.args[0];
            EXPECT_EQ(cancels[i].origClOrdId, c.origClOrdIds[i]) << c.args[0];
        }
    }
}

// An order text is refused by its message id before the simulator has recorded anything; 255 is
// the exit byte of -1.
TEST(PevCancelTester, OtherIdEndsTheRun) {
    TesterSetup setup;
    const pev_test::ProgramResult r = pev_test::runTester(setup.home, {"cancel", "-m", kOrder});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("消息代码只能是撤单请求消息!"), std::string::npos) << r.err;
    EXPECT_TRUE(setup.sim.records().empty());
}

// Passwords of a request line that fails to decode, or that the server refuses, reach no log.
TEST(PevOrdTester, PasswordsStayOutOfTheLog) {
    TesterSetup setup;
    // newPassword is absent, so this line fails while being parsed, with a status different from
    // that of a refusal by the server.
    const std::string bad = writeFile(setup, "bad.txt",
            "0x22 {\"username\":\"customer1\", \"oldPassword\":\"OldSecret77\"};\n");
    pev_test::ProgramResult r = pev_test::runTester(setup.home, {"ord", "-F", bad});
    EXPECT_EQ(r.status, 234);
    EXPECT_NE(r.err.find("ERROR: Parse data file failure!"), std::string::npos) << r.err;
    // 034 is the password change in decimal, as the line parser reads an id.
    const std::string decimal = writeFile(setup, "decimal.txt",
            "034 {\"username\":\"customer1\", \"oldPassword\":\"DecimalSecret66\"};\n");
    r = pev_test::runTester(setup.home, {"ord", "-F", decimal});
    EXPECT_EQ(r.status, 234);
    // This line is complete and decodes, so it gets as far as the server, and the run ends with
    // 255 instead of 234.
    const std::string wrong = writeFile(setup, "wrong.txt",
            "0x22 {\"username\":\"customer1\", \"oldPassword\":\"WrongSecret88\", \"newPassword\":\"NewSecret99\"};\n");
    r = pev_test::runTester(setup.home, {"ord", "-F", wrong});
    EXPECT_EQ(r.status, 255) << r.err;
    const std::string log = setup.home.log();
    // Proves that the log was written and holds the failure; without it the searches below would
    // also pass on an empty log.
    EXPECT_NE(log.find("Send change password request failure!"), std::string::npos) << log;
    for (const char *pSecret : {"OldSecret77", "DecimalSecret66", "WrongSecret88", "NewSecret99", "pass123"}) {
        EXPECT_EQ(log.find(pSecret), std::string::npos) << pSecret;
        EXPECT_EQ(r.err.find(pSecret), std::string::npos) << pSecret;
        EXPECT_EQ(r.out.find(pSecret), std::string::npos) << pSecret;
    }
}

TEST(PevOrdTester, LogonFailureEndsWithMinusOne) {
    // Built by hand instead of through TesterSetup because the user list must change before the
    // simulator starts. The simulator comes before the home, which needs its address.
    pev_test::OrderSimConfig config = pev_test::testerSimConfig();
    config.users = {{"customer1", "otherPassword"}};
    pev_test::OrderSim sim(config);
    pev_test::TesterHome home(sim.uri());
    const pev_test::ProgramResult r = pev_test::runTester(home, {"ord", "-m", kOrder});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(home.log().find("登录委托申报服务失败!"), std::string::npos);
}

}  // namespace

namespace {

// A server address nobody listens on: the run's last line names the refusal, not what the walk
// over the address list answered when it ran out of addresses.
TEST(PevOrdTester, RefusedServerNamedOnTheLastLine) {
    // No simulator is created here. The status is the same 255 as for a refused logon, so only the
    // log's last line tells the two causes apart.
    const pev_test::TesterHome home(pev_test::refusedServerUri());
    const pev_test::ProgramResult r = pev_test::runTester(home, {"ord", "-m", kOrder});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(pev_test::isCauseOnLastLine(home.log(), "Connection refused")) << home.log();
}

}  // namespace
