// The testers' command lines as a user types them: numbers refused when the field they end up in
// cannot hold them, the standard streams named in any letter case, and relative paths taken from
// the directory the user runs the program from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/tester_util.hpp"
#include "pev_api/pev_api_msg_types.h"
#include "tester_fixture.hpp"

namespace {

using pev_test::ProgramResult;
using pev_test::TesterSetup;

const char kStray[] = "ERROR: Invalid parameters!  ( 'stray' )\n\n";
const char kTestReq[] = "0xFB {\"testReqId\":\"t1\"};";

// A run of a tester started from workDir, with the home as given (a relative one too).
pev_test::ProgramRun runFrom(const char *pProgram, const std::string &workDir, const std::string &home,
        const std::vector<std::string> &args) {
    pev_test::ProgramRun run = pev_test::testerProgramRun(pProgram, home, args, 20000);
    run.workDir = workDir;
    return run;
}

std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

struct NumberCase {
    const char *pProgram;
    const char *pCmd;
    const char *pOption;        // a long option takes its value after '='
    const char *pValue;
    const char *pRefusal;       // what standard error begins with; NULL: the value is taken
};

const NumberCase kNumberCases[] = {
    {PEV_TESTER_PATH, "ord", "-B", "128", "ERROR: Invalid business type params! param[128]\n\n"},
    {PEV_TESTER_PATH, "ord", "-B", "257", "ERROR: Invalid business type params! param[257]\n\n"},
    {PEV_TESTER_PATH, "ord", "-B", "127", nullptr},
    {PEV_TESTER_PATH, "qry", "-B", "128", "ERROR: Invalid business type params! param[128]\n\n"},
    {PEV_TESTER_PATH, "aord", "-B", "127", nullptr},
    {PEV_TESTER_PATH, "ord", "-C", "128", "ERROR: Invalid concurrent value!\n\n"},
    {PEV_TESTER_PATH, "rpt", "-C", "127", nullptr},
    {PEV_TESTER_PATH, "aord", "-C", "128", "ERROR: Invalid concurrent value!\n\n"},
    {PEV_TESTER_PATH, "aord", "-C", "127", nullptr},
    {PEV_TESTER_PATH, "aord", "-C", "-200", nullptr},
    {PEV_TESTER_PATH, "aord", "-c", "1000", nullptr},
    {PEV_TESTER_PATH, "rpt", "-E", "300", "ERROR: Invalid subscribe envid value!\n\n"},
    {PEV_TESTER_PATH, "rpt", "-E", "-1", "ERROR: Invalid subscribe envid value!\n\n"},
    {PEV_TESTER_PATH, "rpt", "-E", "127", nullptr},
    {PEV_TESTER_PATH, "arpt", "-E", "128", "ERROR: Invalid subscribe envid value!\n\n"},
    {PEV_TESTER_PATH, "arpt", "-E", "0", nullptr},
    {PEV_TESTER_PATH, "ord", "--source-type", "256", "ERROR: Invalid source type params!\n\n"},
    {PEV_TESTER_PATH, "rpt", "--source-type", "255", nullptr},
    {PEV_TESTER_PATH, "aord", "--isTakeoverStartThread", "128", "ERROR: Invalid isTakeoverStartThread value!\n\n"},
    {PEV_TESTER_PATH, "aord", "--isTakeoverStartThread", "-129", "ERROR: Invalid isTakeoverStartThread value!\n\n"},
    {PEV_TESTER_PATH, "aord", "--isTakeoverStartThread", "127", nullptr},
    {PEV_TESTER_PATH, "aord", "--private-driver-type", "256",
            "ERROR: Invalid private driver type params! param[256]\n\n"},
    {PEV_TESTER_PATH, "aord", "--private-driver-type", "255", nullptr},
    {PEV_TESTER_PATH, "aord", "--private-iport", "65536", "ERROR: Invalid private iport params! param[65536]\n\n"},
    {PEV_TESTER_PATH, "aord", "--private-iport", "65535", nullptr},
    {PEV_TESTER_PATH, "cancel", "-S", "2147483648", "ERROR: Invalid start-orig-seqno value!\n\n"},
    {PEV_TESTER_PATH, "cancel", "-S", "2147483647", nullptr},
    {ZEQ_TESTER_PATH, "tcp", "--subMode", "256", "ERROR: Invalid subMode params!\n\n"},
    {ZEQ_TESTER_PATH, "tcp", "--subMode", "-1", "ERROR: Invalid subMode params!\n\n"},
    {ZEQ_TESTER_PATH, "tcp", "--subMode", "255", nullptr},
    {ZEQ_TESTER_PATH, "tcp", "--source-type", "256", "ERROR: Invalid source type params!\n\n"},
    {ZEQ_TESTER_PATH, "qry", "--source-type", "255", nullptr},
    {ZEQ_TESTER_PATH, "atcp", "--isTakeoverStartThread", "200", "ERROR: Invalid isTakeoverStartThread value!\n\n"},
    {ZEQ_TESTER_PATH, "atcp", "--private-iport", "70000", "ERROR: Invalid private iport params! param[70000]\n\n"},
    {ZEQ_TESTER_PATH, "atcp", "--private-iport", "65535", nullptr},
};

// A value taken lets the parser go on to the stray word behind it; a refused one stops it first.
TEST(TesterArgs, NumbersFitTheirFields) {
    pev_test::TempDir home;
    for (const NumberCase &c : kNumberCases) {
        const std::string option = c.pOption;
        std::vector<std::string> args = {c.pCmd};
        if (option.rfind("--", 0) == 0) {
            args.push_back(option + "=" + c.pValue);
        } else {
            args.insert(args.end(), {option, c.pValue});
        }
        args.push_back("stray");
        const std::string title = std::string(c.pCmd) + " " + c.pOption + " " + c.pValue;
        const ProgramResult r = pev_test::runProgram(pev_test::testerProgramRun(c.pProgram, home.path(), args, 20000));
        EXPECT_EQ(r.status, 234) << title << "\n" << r.err;
        const std::string expected = c.pRefusal ? c.pRefusal : kStray;
        EXPECT_EQ(r.err.compare(0, expected.size(), expected), 0) << title << "\n" << r.err;
    }
}

TEST(TesterArgs, StdStreamNames) {
    const struct {
        const char *pArg;
        int fd;
    } kCases[] = {
        {"stdout", 1}, {"STDOUT", 1}, {"StdOut", 1}, {" stdout ", 1}, {"stderr", 2}, {"STDERR", 2}, {"sTdErR", 2},
        {"stdout2", 0}, {"std", 0}, {"", 0}, {"./stdout", 0}, {"stdin", 0},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(TesterUtil_StdStreamFd(c.pArg), c.fd) << "[" << c.pArg << "]";
    }
    EXPECT_EQ(TesterUtil_StdStreamFd(nullptr), 0);
}

// Every output option of both testers takes the names in any case: no file of that name appears,
// neither where the user stands nor beside the program.
TEST(TesterArgs, StdStreamSpellingsOpenNoFile) {
    const struct {
        const char *pProgram;
        const char *pCmd;
        const char *pOption;
    } kOptions[] = {
        {PEV_TESTER_PATH, "ord", "-o"}, {PEV_TESTER_PATH, "qry", "-o"}, {PEV_TESTER_PATH, "aord", "-o"},
        {PEV_TESTER_PATH, "rpt", "-o"}, {PEV_TESTER_PATH, "rpt", "-O"}, {ZEQ_TESTER_PATH, "qry", "-o"},
        {ZEQ_TESTER_PATH, "tcp", "-o"}, {ZEQ_TESTER_PATH, "tcp", "-O"},
    };
    pev_test::TempDir home;
    pev_test::TempDir work;
    for (const auto &o : kOptions) {
        for (const char *pName : {"STDOUT", "Stdout", "STDERR", "StdErr"}) {
            const std::string option = std::string(o.pOption) + pName;
            const ProgramResult r = pev_test::runProgram(runFrom(o.pProgram, work.path(), home.path(),
                    {o.pCmd, option, "stray"}));
            EXPECT_EQ(r.err.rfind(kStray, 0), 0u) << o.pCmd << " " << option << "\n" << r.err;
            EXPECT_TRUE(entries(work.path()).empty()) << o.pCmd << " " << option;
            const std::filesystem::path besideProgram = std::filesystem::path(o.pProgram).parent_path() / pName;
            EXPECT_FALSE(std::filesystem::remove(besideProgram)) << o.pCmd << " " << option;
        }
    }
}

// The order sub-command's summary goes to the stream named, whatever the case of its name.
TEST(TesterArgs, SummaryToTheStreamNamed) {
    const struct {
        const char *pName;
        bool isStdout;
    } kCases[] = {{"STDOUT", true}, {"StdOut", true}, {"STDERR", false}, {"Stderr", false}};
    TesterSetup setup;
    for (const auto &c : kCases) {
        const ProgramResult r = pev_test::runTester(setup.home, {"ord", "-m", kTestReq, "-n", "1",
                std::string("-o") + c.pName});
        ASSERT_EQ(r.status, 0) << c.pName << "\n" << r.err;
        const std::string &stream = c.isStdout ? r.out : r.err;
        const std::string &other = c.isStdout ? r.err : r.out;
        EXPECT_NE(stream.find("TotalCount: [* 1         ]"), std::string::npos) << c.pName << "\n" << stream;
        EXPECT_EQ(other.find("TotalCount"), std::string::npos) << c.pName << "\n" << other;
    }
}

// Run from a directory of the user's, not the program's: the home named relative to it, the -F
// file read there, and the -o summary written there.
TEST(TesterArgs, RelativePathsFromWhereTheUserStands) {
    TesterSetup setup;
    pev_test::TempDir work;
    ASSERT_EQ(symlink(setup.home.path().c_str(), work.file("home").c_str()), 0);
    std::ofstream(work.file("orders.txt")) << kTestReq << "\n";
    const ProgramResult r = pev_test::runProgram(runFrom(PEV_TESTER_PATH, work.path(), "home",
            {"ord", "-F", "orders.txt", "-n", "2", "-osummary.txt"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(setup.sim.requestFields(PEV_MSGTYPE_SESS_TEST_REQUEST).size(), 2u);
    EXPECT_NE(pev_test::readFile(work.file("summary.txt")).find("TotalCount: [* 2         ]"), std::string::npos);
}

// The report sub-command's data file (-o) and statistics (-O) land where the user stands.
TEST(TesterArgs, ReportOutputsFromWhereTheUserStands) {
    TesterSetup setup;
    pev_test::TempDir work;
    pev_test::ProgramChild child(runFrom(PEV_TESTER_PATH, work.path(), setup.home.path(),
            {"rpt", "-n", "2", "-o data.txt ", "-Ostats.txt"}));
    ASSERT_TRUE(pev_test::waitUntil([&] {
        for (const auto &req : setup.sim.requests()) {
            if (req.channelType == PEV_CHANNEL_TYPE_REPORT && req.msgId == PEV_MSGTYPE_RPT_SYNCHRONIZATION) {
                return true;
            }
        }
        return false;
    }));
    setup.sim.publishTypedReports("customer1", PEV_MSGTYPE_RPT_ORDER_INSERT, 3, '0');
    const ProgramResult r = child.wait();
    ASSERT_EQ(r.status, 0) << r.err << setup.home.log();
    EXPECT_NE(pev_test::readFile(work.file("data.txt")).find("{\"msgType\":"), std::string::npos);
    EXPECT_NE(pev_test::readFile(work.file("stats.txt")).find("OrdInsert"), std::string::npos);
}

// In-process: where no start directory was kept the paths stay as given; once kept, a relative
// path is joined to it, an absolute one is left alone, and one that no longer fits is refused.
TEST(TesterArgs, ResolvePathTable) {
    char buf[TESTER_MAX_PATH_LEN + 1];
    ASSERT_EQ(TesterUtil_ResolvePath(buf, sizeof(buf), " a.txt "), 0);
    EXPECT_STREQ(buf, "a.txt");
    TesterUtil_KeepStartWorkDir();
    const std::string cwd = std::filesystem::current_path().string();
    const std::string longName(TESTER_MAX_PATH_LEN - 1, 'x');
    const struct {
        std::string path;
        int32_t result;
        std::string resolved;
    } kCases[] = {
        {"a.txt", 0, cwd + "/a.txt"},
        {" sub/b.txt\t", 0, cwd + "/sub/b.txt"},
        {"../c.txt", 0, cwd + "/../c.txt"},
        {"/abs/d.txt", 0, "/abs/d.txt"},
        {"   ", 0, ""},
        {"/" + longName, 0, "/" + longName},
        {longName, -1, ""},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(TesterUtil_ResolvePath(buf, sizeof(buf), c.path.c_str()), c.result) << c.path;
        EXPECT_EQ(std::string(buf), c.resolved) << c.path;
    }
}

}  // namespace
