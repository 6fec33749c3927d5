// The sub-command frame, driven through a small demo program (subcmd_demo.cpp) with tables of
// argument lists, and the stop functions against real processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process_helpers.hpp"
#include "util/nuv_app_info.h"
#include "util/nuv_runtime_env.h"
#include "util/nuv_sub_cmd.h"

namespace {

struct RunResult {
    int status;     // exit status; -1 when the program died by a signal
    std::string out;
    std::string err;
};

// Runs the demo with a clean environment that holds only the home and the given switches.
RunResult runDemo(const pev_test::TempDir &home, const std::vector<std::string> &env,
        const std::vector<std::string> &args) {
    const std::string outPath = home.file("out.txt");
    const std::string errPath = home.file("err.txt");
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> envText = env;
        // Must come before the pointers are collected, since growing the vector later could move
        // the strings and leave envp dangling.
        envText.push_back("DEMO_HOME=" + home.path());
        std::vector<char *> envp;
        for (auto &e : envText) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        // execve does not add the program name, so argv[0] is set here; the rows with count 0
        // expect this path in the output.
        std::vector<std::string> argText{SUBCMD_DEMO_PATH};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : argText) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(outFd, 1);
        dup2(errFd, 2);
        execve(SUBCMD_DEMO_PATH, argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and buffered output that
        // the child inherited from the test process, and 127 is the expected status of no row.
        _exit(127);
    }
    int status = 0;
    // The output files are read only after the demo has ended and flushed its buffers.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, pev_test::readFile(outPath), pev_test::readFile(errPath)};
}

const std::string kUsage = "Usage: subcmd_demo <order|query|stop> ...\n  -v  version\n";
const std::string kBanner = "== demo ==\n";
const std::string kVersion = "demo 1.2.3 (build 7)\n";
const std::string kNoMainParams = "ERROR: Invalid parameters. Can't parse the main parameters!\n\n";
const std::string kNoSubCmd = "ERROR: Invalid parameters. Can't found the sub command!\n\n";

struct DemoCase {
    const char *title;
    std::vector<std::string> env;
    std::vector<std::string> args;
    // As the shell sees it: -22 becomes 256 - 22 = 234, and the failed init's -5 becomes 251.
    int status;
    // The trace printed by the demo's hooks, so the order of lines is the order of calls. Standard
    // error is captured apart, so the place of the banner among these lines is not tested. After a
    // failed init, query ends at once, while stop goes on through its handler and release.
    std::string out;
    std::string err;
};

// -22 and other negative results reach the shell as their low 8 bits.
const DemoCase kDemoCases[] = {
    {"version", {}, {"-v"}, 0, kVersion, ""},
    {"help in any case", {}, {"--HELP"}, 0, "", kUsage},
    {"alias in another case", {}, {"ORD", "x"}, 3, "init\nparse(1) ord\norder(2) ORD x\nrelease\n", kBanner},
    {"options before the sub-command", {}, {"-d", "ord", "x"}, 3,
            "init\nparse(2) ord -d\norder(2) ord x\nrelease\n", kBanner},
    {"options without a parser", {"DEMO_NO_PARSER=1"}, {"-d", "ord", "x"}, 234, "", kNoMainParams + kUsage},
    {"sub-command first without a parser", {"DEMO_NO_PARSER=1"}, {"query", "a"}, 0, "query(2) query a\nrelease\n",
            kBanner},
    {"version before the sub-command", {}, {"-x", "-v", "ord"}, 0, kVersion, ""},
    {"version after the sub-command", {}, {"ord", "-v"}, 3, "init\nparse(1) ord\norder(2) ord -v\nrelease\n", kBanner},
    {"no sub-command with a parser", {}, {}, 0, "init\nparse(1) (none)\n", ""},
    {"parser result without sub-command", {"DEMO_PARSE_RESULT=9"}, {"-q"}, 9, "init\nparse(2) (none) -q\n", ""},
    {"no sub-command without a parser", {"DEMO_NO_PARSER=1"}, {}, 234, "", kNoSubCmd + kUsage},
    {"parser refuses", {"DEMO_PARSE_RESULT=4"}, {"query"}, 4, "init\nparse(1) query\n", ""},
    {"failed init stops query", {"DEMO_INIT_FAIL=1"}, {"query"}, 251, "init\n",
            "ERROR: Init context failure! ('subcmd_demo')\n\n"},
    {"failed init still stops", {"DEMO_INIT_FAIL=1"}, {"STOP"}, 0, "init\nparse(1) stop\nstop -1\nrelease\n",
            "ERROR: Init context failure! Ignore and continue stopping... ('subcmd_demo')\n\n" + kBanner},
    {"row count 0 runs the first row", {"DEMO_COUNT=0"}, {"query"}, 3,
            std::string("init\norder(2) ") + SUBCMD_DEMO_PATH + " query\nrelease\n", kBanner},
    {"row count 0 without arguments", {"DEMO_COUNT=0", "DEMO_NO_BANNER=1"}, {}, 3,
            std::string("init\norder(1) ") + SUBCMD_DEMO_PATH + "\nrelease\n", ""},
};

TEST(SubCmdMain, ArgumentTable) {
    pev_test::TempDir home;
    for (const auto &c : kDemoCases) {
        RunResult r = runDemo(home, c.env, c.args);
        EXPECT_EQ(r.status, c.status) << c.title;
        EXPECT_EQ(r.out, c.out) << c.title;
        EXPECT_EQ(r.err, c.err) << c.title;
    }
}

// The frame opens the store a program has, and makes none: the usage, the version and the
// sub-commands that record nothing leave the home as it was. A store that is there is opened: the
// stop row finds the process recorded in it (not running, so nothing is sent), where without the
// store it finds none (-1).
TEST(SubCmdMain, OpensTheStoreItFindsAndMakesNone) {
    pev_test::TempDir home;
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                {"-v"}, {"--help"}, {"ord", "x"}, {"query"}, {"stop"}}) {
        runDemo(home, {}, args);
    }
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(home.path())) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator gives its entries in no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"err.txt", "out.txt"}));

    const std::string store = home.file(".env/subcmd_demo");
    std::filesystem::create_directories(store);
    // The test's own pid is a live process, so the result 0 comes from the status 0 written below
    // and not from a missing process. Both streams are temporaries, closed and flushed at the end
    // of their statements, before the demo reads the files.
    std::ofstream(store + "/MAIN_PID") << getpid();
    std::ofstream(store + "/SENV_SYSTEM_STATUS") << 0;
    const RunResult r = runDemo(home, {}, {"stop"});
    EXPECT_EQ(r.out, "init\nparse(1) stop\nstop 0\nrelease\n");
}

TEST(SubCmdMain, InvalidTable) {
    char prog[] = "prog";
    char *argv[] = {prog, nullptr};
    pev_test::FdCapture err(2);
    // Called directly, the frame returns the full -22, not the 8 bits of an exit status. No usage
    // is passed, so the message stands alone.
    EXPECT_EQ(SubCmd_Main(nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 1, argv), -22);
    EXPECT_EQ(err.text(), "ERROR: Invalid parameters. Invalid CMD List!\n\n");
}

TEST(SubCmdText, AppNameAndMessages) {
    EXPECT_STREQ(SubCmd_GetAppName(nullptr), "");
    EXPECT_STREQ(SubCmd_GetAppName(""), "");
    EXPECT_STREQ(SubCmd_GetAppName("/opt/kit/bin/trader"), "trader");
    EXPECT_EQ(SubCmd_PrintMessages(stdout, nullptr), 0);

    SEnv_SetAppName("kit");
    // A long text is cut at the buffer rather than overrunning it.
    const std::string longLine(10000, 'a');
    // The long line must exceed SUBCMD_MAX_MESSAGE_SIZE; otherwise substr below returns all of it
    // and no cut is tested. One byte of the limit goes to the NUL.
    const char *lines[] = {"name=@{APP_NAME}\n", longLine.c_str(), nullptr};
    pev_test::FdCapture err(2);
    SubCmd_Usage(lines);
    fflush(stderr);
    EXPECT_EQ(err.text(), "name=kit\n" + longLine.substr(0, SUBCMD_MAX_MESSAGE_SIZE - 1));
}

// Gives each test a home of its own and the system name "stoptest", and keeps the pids of forked
// children so that none outlives its test, even when an assertion ends it early.
class SubCmdStop : public ::testing::Test {
protected:
    void SetUp() override {
        SEnv_SetHome(home_.path().c_str());
        ASSERT_EQ(SEnv_InitSysEnv("stoptest"), 1);
    }
    void TearDown() override {
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // With isExec the child becomes /bin/sleep; without it, it stays a copy of the test program.
    // The tests below use this to see whether a recorded pid is accepted as the system's own
    // process. If the exec fails, the child just waits in pause.
    pid_t forkSleeper(bool isExec) {
        pid_t pid = fork();
        if (pid == 0) {
            if (isExec) {
                execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
            }
            pause();
            _exit(0);
        }
        children_.push_back(pid);
        // Let the exec take place before /proc is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return pid;
    }
    // The signal that ended the child, or 0 when it is still running after 2 s.
    static int endingSignal(pid_t pid) {
        // 200 rounds of 10 ms make the 2 s, so a check that expects 0 takes that long.
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // -1 stands for a child that exited by itself. A match here also reaps the child,
                // so a later call for the same pid would find nothing and return 0; call again
                // only after a 0.
                return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    pev_test::TempDir home_;
    std::vector<pid_t> children_;
};

TEST_F(SubCmdStop, NoRecordedProcess) {
    // Pid 0 asks for the recorded process, and a fresh home has none.
    EXPECT_EQ(SubCmd_StopSystemByPid(0, 0), -1);
    EXPECT_EQ(SubCmd_StopSubsysByPid("other", 0, 1), -1);
}

TEST_F(SubCmdStop, RunningChildIsStopped) {
    pid_t pid = forkSleeper(false);
    ASSERT_EQ(SEnv_SetMainProcessId(pid), 0);
    // Not marked running: nothing is sent.
    EXPECT_EQ(SubCmd_StopSystemByPid(0, 0), 0);
    EXPECT_EQ(endingSignal(pid), 0);
    ASSERT_EQ(SEnv_SetSystemStatus(1), 0);
    EXPECT_EQ(SubCmd_StopSystemByPid(0, 0), 0);
    EXPECT_EQ(endingSignal(pid), SIGTERM);
}

TEST_F(SubCmdStop, StalePidOfAnotherProgramIsLeftAlone) {
    pid_t pid = forkSleeper(true);
    ASSERT_EQ(SEnv_SetMainProcessId(pid), 0);
    ASSERT_EQ(SEnv_SetSystemStatus(1), 0);
    EXPECT_EQ(SubCmd_StopSystemByPid(0, 0), 0);
    // Neither naming the pid outright nor force 1 gets past the program check. The result is 0
    // here as well, so 0 does not prove that a signal was sent; only the child's state shows it.
    EXPECT_EQ(SubCmd_StopSystemByPid(pid, 1), 0);
    EXPECT_EQ(endingSignal(pid), 0);
}

TEST_F(SubCmdStop, SubsystemNamedAfterItsProgram) {
    pid_t pid = forkSleeper(true);
    // The same kind of child that was left alone above is now stopped, because the subsystem bears
    // the name of the program it runs. It must also be marked as running and have its pid recorded
    // before the stop call.
    ASSERT_EQ(SEnv_InitSysEnv("sleep"), 1);
    ASSERT_EQ(SubCmd_SetSubsysRunningStatusInMaster("sleep"), 0);
    ASSERT_EQ(SEnv_SetSubsystemMainProcessId("sleep", pid), 0);
    EXPECT_EQ(SubCmd_StopSubsysByPid("sleep", 0, 0), 0);
    EXPECT_EQ(endingSignal(pid), SIGTERM);
}

TEST_F(SubCmdStop, RecordsTheRunningMaster) {
    ASSERT_EQ(SubCmd_SetSystemRunningStatusInMaster(), 0);
    EXPECT_EQ(SEnv_GetMainProcessId(), getpid());
    EXPECT_EQ(SEnv_GetMainPGroupId(), getpgrp());
    EXPECT_EQ(SEnv_IsRunning(), 1);
}

}  // namespace
