// pev_tester's frame: command lines and their results, and the input-line parser in-process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pev_api/pev_api_ord_records.h"
#include "pev_tester/pev_tester.hpp"
#include "tester_fixture.hpp"

namespace {

using pev_test::TesterSetup;

// One text for two cases: with no arguments it has to open standard error, while with only "-x" it
// may follow other output, so that row looks for it further on.
const char kNoSubCmd[] = "ERROR: Invalid parameters. Can't found the sub command!\n\n";

// One command line and what it has to give. An empty errStart or errHas checks nothing, since an
// empty string matches at position 0 of any output; rows use that to leave one of the two open.
struct FrameCase {
    const char *title;
    std::vector<std::string> args;
    int status;
    std::string errStart;       // what standard error begins with
    std::string errHas;         // and holds further on
};

// Negative results reach the shell as their low 8 bits: -1 is 255, -22 is 234.
const FrameCase kFrameCases[] = {
    {"no arguments", {}, 255, kNoSubCmd, "Usage: pev_tester <command> [command-options]\n"},
    {"only a program option", {"-x"}, 255, "", kNoSubCmd},
    {"sub-command in capitals, help", {"ORD", "-h"}, 234, "Usage: pev_tester ord [options]\n", "Tester Commands:\n"},
    {"help in front of the sub-command", {"-h", "cancel"}, 0, "Usage: pev_tester <command>", ""},
    {"stray word", {"cancel", "-m", "0x02 {\"mktId\":1}", "stray"}, 234, "ERROR: Invalid parameters!  ( 'stray' )\n\n",
            "Usage: pev_tester cancel [options]\n"},
    {"bad option", {"rpt", "-x"}, 234, "", "ERROR: Invalid options! ('?')\n\n"},
    {"hexadecimal count accepted", {"cancel", "-n", "0x10"}, 234,
            "ERROR: Invalid msg params! msgId: [0], msg: [NULL]\n\n", ""},
    {"number followed by letters", {"cancel", "-n", "10x"}, 234, "ERROR: Invalid msg-count value!\n\n", ""},
    {"order usage: -n counts the items sent", {"ord", "-h"}, 234, "Usage: pev_tester ord [options]\n",
            "    -n, --msg-count=NUM           count of items to send, directives included (default 0: every item "
            "once)\n"},
    {"cancel usage: -n counts the cancels sent", {"cancel", "-h"}, 234, "Usage: pev_tester cancel [options]\n",
            "    -n, --msg-count=NUM           count of cancels to send (default 1)\n"},
    {"report usage: -n is a lower bound", {"rpt", "-h"}, 234, "Usage: pev_tester rpt [options]\n",
            "    -n, --msg-count=NUM           end the run once more than NUM messages came in (a lower bound: the "
            "count is looked at\n"},
    {"order without a message", {"ord"}, 234, "ERROR: Invalid msg params! msgId: [0], msg: [NULL]\n\n", ""},
    {"bad -m", {"ord", "-m", "hello"}, 234, "", "ERROR: Invalid msg params!\n\n"},
    {"missing -F file", {"ord", "-F", "/nonexistent/orders.txt"}, 234,
            "ERROR: Invalid file path! [/nonexistent/orders.txt]\n\n", ""},
    {"interval out of range", {"ord", "-d", "100000001", "-m", "{}"}, 234, "ERROR: Invalid interval value!\n\n", ""},
    {"empty driver id", {"ord", "--driver-id=", "-m", "{}"}, 234, "ERROR: Empty driver id params!\n\n", ""},
    {"negative source type", {"rpt", "--source-type", "-1"}, 234, "ERROR: Invalid source type params!\n\n", ""},
    {"io queue size zero", {"rpt", "-I", "0"}, 234, "ERROR: Invalid io-queue-size value!\n\n", ""},
    {"report usage with the output notes", {"report", "--help"}, 234, "Usage: pev_tester rpt [options]\n",
            ">>> 延迟统计的输出信息说明:\n"},
};

TEST(PevTesterFrame, CommandLines) {
    TesterSetup setup;
    // All rows share one setup, and the checks are EXPECTs, so a row that fails does not keep the
    // later ones from running; the title tells which row it was.
    for (const FrameCase &c : kFrameCases) {
        const pev_test::ProgramResult r = pev_test::runTester(setup.home, c.args);
        EXPECT_EQ(r.status, c.status) << c.title << "\n" << r.err;
        // Standard error shorter than errStart compares unequal instead of throwing, because the
        // start position 0 is valid even in an empty string.
        EXPECT_EQ(r.err.compare(0, c.errStart.size(), c.errStart), 0) << c.title << "\n" << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << c.title << "\n" << r.err;
    }
}

// A -F path longer than the tester keeps is refused; cut short it would name another file.
TEST(PevTesterFrame, LongFilePathRefused) {
    TesterSetup setup;
    // The one component of 300 letters makes the path long by itself, however short the home's
    // path is.
    const std::string longPath = setup.home.path() + "/" + std::string(300, 'a') + "/../x";
    const pev_test::ProgramResult r = pev_test::runTester(setup.home, {"ord", "-F", longPath});
    EXPECT_EQ(r.status, 234);
    // Equality, not a prefix: the message has to quote the whole path and nothing may follow it.
    EXPECT_EQ(r.err, "ERROR: Invalid file path! [" + longPath + "]\n\n");
    // The refusal comes before any order reaches the simulator.
    EXPECT_TRUE(setup.sim.records().empty());
}

// One input line and the parser's return value. A positive result is also the msgType expected in
// the item; for a negative one the item is not looked at, so param means nothing in those rows.
struct ParseCase {
    const char *text;
    // Makes a difference to param in one pair of rows: a cancel with origClSeqNo -1 gives param -1
    // when set and 0 when not.
    int32_t isFromFile;
    int32_t result;
    int32_t param;
};

// A line that starts with its JSON body counts as type 1. Otherwise the type comes first, in
// decimal or hexadecimal ("2" and "0x02" both give 2), and a blank has to follow it, so "0x01{" is
// refused. The words sleep and print give 1001 and 1002; sleep needs a number above 0 and print
// needs a text.
const ParseCase kParseCases[] = {
    {"{\"mktId\":1, \"bsType\":1, \"securityId\":\"600000\", \"ordQty\":100};", 0, 1, 0},
    {"  0x01 {\"mktId\":2, \"bsType\":2};", 0, 1, 0},
    {"0x02 {\"mktId\":1, \"origClSeqNo\":-1};", 1, 2, -1},
    {"0x02 {\"mktId\":1, \"origClSeqNo\":-1};", 0, 2, 0},
    {"2\t{\"mktId\":1, \"origClSeqNo\":7};", 1, 2, 0},
    {"sleep 10", 0, 1001, 10},
    {"SLEEP\t250", 1, 1001, 250},
    {"sleep 0", 0, -22, 0},
    {"sleep -5", 0, -22, 0},
    {"sleep", 0, -22, 0},
    {"print hi there", 0, 1002, 0},
    {"print", 0, -22, 0},
    {"0 {}", 0, -22, 0},
    {"0x01{\"mktId\":1}", 0, -22, 0},
    {"99999999999 {}", 0, -22, 0},
    {"abc {}", 0, -22, 0},
    {"0x77 {}", 0, -22, 0},
    {"0x01 {\"bsType\":1}", 0, -22, 0},
    {"0xFA {};", 0, 0xFA, 0},
    {"0xFB {\"testReqId\":\"1\"};", 0, 0xFB, 0},
};

TEST(PevTesterFrame, ParseMsgDataTable) {
    auto pItem = std::make_unique<PevTesterMsgItem>();
    for (const ParseCase &c : kParseCases) {
        // The parser takes a non-const char pointer, so each row gets a writable copy rather than
        // the string literal itself.
        std::string text = c.text;
        char *pCursor = nullptr;
        // Wipes what the row before left and makes a field the parser forgets to set stand out: an
        // untouched 32-bit field reads 0x5A5A5A5A, not a 0 that would pass for param in most rows.
        memset(pItem.get(), 0x5A, sizeof(*pItem));
        const int32_t ret = _PevOrdTester_ParseMsgData(text.data(), &pCursor, pItem.get(), c.isFromFile);
        EXPECT_EQ(ret, c.result) << c.text;
        if (ret > 0) {
            EXPECT_EQ(pItem->msgType, c.result) << c.text;
            EXPECT_EQ(pItem->param, c.param) << c.text;
        }
    }
    std::string print = "print hi there";
    char *pCursor = nullptr;
    // ASSERT, as the body is worth reading only after a successful parse.
    ASSERT_EQ(_PevOrdTester_ParseMsgData(print.data(), &pCursor, pItem.get(), 0), 1002);
    EXPECT_STREQ(pItem->body, "hi there");
    std::string order = "{\"mktId\":1, \"bsType\":1, \"securityId\":\"600000\", \"ordQty\":100, \"ordPrice\":12345};";
    ASSERT_EQ(_PevOrdTester_ParseMsgData(order.data(), &pCursor, pItem.get(), 0), 1);
    // For an order the body holds the binary request built from the JSON, not its text as with
    // print, hence the cast.
    const auto *pOrd = reinterpret_cast<const PevOrdReq *>(pItem->body);
    EXPECT_EQ(pOrd->mktId, 1);
    EXPECT_EQ(pOrd->ordQty, 100);
    // The price is taken as the integer written, without scaling.
    EXPECT_EQ(pOrd->ordPrice, 12345);
    EXPECT_STREQ(pOrd->securityId, "600000");
}

}  // namespace
