// The testers' home as a user meets it: installed, without APP_HOME, the home is the installed
// tree, which only root may write. Printing the usage or the version creates, writes and logs
// nothing there; a run that keeps its record under the home and cannot says so once, naming the
// folder and APP_HOME. A run whose configuration is nowhere says so in one line that tells what to
// do and stops, with no line after it that only follows from it; so does a home that does not
// exist (nothing is made there), is not a folder, or holds a configuration the user cannot read.
// One whose log cannot be written names the log file once and goes on without flooding the
// console, or, where its context does not start without the log, stops with that line last.
// An output path that exists is taken when it opens for writing, though its folder is not the
// user's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tester_fixture.hpp"

namespace {

using pev_test::contains;
using pev_test::linesWith;
using pev_test::ProgramResult;

// The log lines a run that stops at its start must not print: the console flooded by a log that
// was not built.
std::vector<std::string> chattyLines(const std::string &text) {
    static const std::regex kChatty(R"( (TRACE|DEBUG|INFO) +\[ *[0-9]+\] \()");
    std::vector<std::string> found;
    for (const std::string &line : pev_test::splitLines(text)) {
        if (std::regex_search(line, kChatty)) {
            found.push_back(line);
        }
    }
    return found;
}

// Every sub-command of both testers, with what it needs to get past its options.
const char kOrder[] = "0x01 {\"mktId\":1, \"securityId\":\"600000\", \"bsType\":1, \"ordType\":0, \"ordQty\":100, "
        "\"ordPrice\":12345};";
struct SubCommand {
    const char *pProgram;
    std::vector<std::string> args;
};
const SubCommand kSubCommands[] = {
    {"pev_tester", {"ord", "-m", kOrder}},
    {"pev_tester", {"cancel", "-m", "0x02 {\"mktId\":1, \"origClSeqNo\":-1};"}},
    {"pev_tester", {"rpt", "-n", "1"}},
    {"pev_tester", {"qry", "-m", "0x31 {};"}},
    {"pev_tester", {"aord", "-m", kOrder}},
    {"pev_tester", {"arpt", "-n", "1"}},
    {"zeq_tester", {"tcp", "-n", "1"}},
    {"zeq_tester", {"udp", "-n", "1"}},
    {"zeq_tester", {"qry", "-m", "80 {\"exchId\":1, \"mdProductType\":1, \"instrId\":600000};"}},
    {"zeq_tester", {"atcp", "-n", "1"}},
    {"zeq_tester", {"audp", "-n", "1"}},
};

std::string title(const SubCommand &c) {
    return std::string(c.pProgram) + " " + c.args[0];
}

const char *programPath(const SubCommand &c) {
    return std::string(c.pProgram) == "pev_tester" ? PEV_TESTER_PATH : ZEQ_TESTER_PATH;
}

// The sub-command with the home given, as root or as the user nobody.
ProgramResult runIn(const SubCommand &c, const std::string &home, bool isNobody) {
    const pev_test::ProgramRun run = pev_test::testerProgramRun(programPath(c), home, c.args, 10000);
    return pev_test::runProgram(isNobody ? pev_test::asNobody(run) : run);
}

// The async-ord sub-command: its context does not start without the log.
bool isLogRequired(const SubCommand &c) {
    return c.args[0] == "aord";
}

// A configuration of either tester whose servers refuse every connect and whose log goes to the
// file given (its template expanded by the kit).
std::string testerConf(const char *pProgram, const std::string &logFile) {
    const std::string uri = pev_test::refusedServerUri();
    const std::string client = std::string(pProgram) == "pev_tester"
            ? "[pev_client]\nordServer = " + uri + "\nrptServer = " + uri + "\nqryServer = " + uri + "\n"
            : "[zeq_client]\ntcpServer = " + uri + "\nqryServer = " + uri + "\n";
    return client + "username = customer1\npassword = pass123\nheartBtInt = 30\n"
            "\n[log]\nlog.root_category = DEBUG, console_log, file_log\n"
            "\n[console_log]\nlog.mode = CONSOLE\nlog.threshold = WARN\n"
            "\n[file_log]\nlog.mode = FILE\nlog.threshold = DEBUG\nlog.file = " + logFile + "\n";
}

struct QuietCase {
    const char *pProgram;
    std::vector<std::string> args;
    int status;
    std::string out;            // the whole standard output
    std::string errStart;       // what standard error begins with
};

const QuietCase kQuietCases[] = {
    {"pev_tester", {"-h"}, 0, "", "Usage: pev_tester <command> [command-options]\n"},
    {"pev_tester", {"ord", "-h"}, 234, "", "Usage: pev_tester ord [options]\n"},
    {"pev_tester", {"arpt", "--help"}, 234, "", "Usage: pev_tester async-rpt [options]\n"},
    {"pev_tester", {"--version"}, 0, "pev_tester 0.15.12 (v20210323)\n", ""},
    {"zeq_tester", {"-h"}, 0, "", "Usage: zeq_tester <command> [command-options]\n"},
    {"zeq_tester", {"tcp", "-h"}, 234, "", "Usage: zeq_tester tcp [options]\n"},
    {"zeq_tester", {"-v"}, 0, "zeq_tester 0.15.12 (v20210323)\n", ""},
};

TEST(TesterHome, UsageAndVersionTouchNothing) {
    pev_test::InstalledTesters kit;
    const bool canRunAsNobody = kit.canRunAsNobody();
    for (const bool isNobody : {false, true}) {
        if (isNobody && !canRunAsNobody) {
            continue;
        }
        for (const QuietCase &c : kQuietCases) {
            const ProgramResult r = kit.run(c.pProgram, c.args, isNobody);
            const std::string title = std::string(isNobody ? "nobody: " : "root: ") + c.pProgram + " " + c.args[0];
            EXPECT_EQ(r.status, c.status) << title << "\n" << r.err;
            EXPECT_EQ(r.out, c.out) << title;
            EXPECT_EQ(r.err.compare(0, c.errStart.size(), c.errStart), 0) << title << "\n" << r.err;
            EXPECT_FALSE(contains(r.out + r.err, "ERROR")) << title << "\n" << r.err;
        }
        EXPECT_EQ(kit.extraEntries(), std::vector<std::string>()) << (isNobody ? "nobody" : "root");
    }
}

TEST(TesterHome, RunThatCannotWriteItsHomeSaysSoOnce) {
    pev_test::InstalledTesters kit;
    if (!kit.canRunAsNobody()) {
        GTEST_SKIP() << "needs root, setpriv and the user nobody";
    }
    const struct {
        const char *pProgram;
        std::vector<std::string> args;
        const char *pSubsys;
    } cases[] = {
        {"pev_tester", {"arpt"}, "async_rpt_tester"},
        {"pev_tester", {"arpt", "--stop"}, "async_rpt_tester"},
        {"zeq_tester", {"tcp"}, "tcp_tester"},
    };
    for (const auto &c : cases) {
        const ProgramResult r = kit.run(c.pProgram, c.args, true);
        const std::string title = std::string(c.pProgram) + " " + c.args.back();
        EXPECT_EQ(r.status, 242) << title << "\n" << r.out << r.err;
        const std::vector<std::string> errors = linesWith(r.out + r.err, "ERROR");
        ASSERT_EQ(errors.size(), 1u) << title << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(errors[0], "Init subsystem running-time env failure!")) << errors[0];
        EXPECT_TRUE(contains(errors[0], "path[" + kit.prefix() + "/.env/" + c.pSubsys + "]")) << errors[0];
        EXPECT_TRUE(contains(errors[0], "APP_HOME[]")) << errors[0];
    }
    EXPECT_EQ(kit.extraEntries(), std::vector<std::string>());
}

TEST(TesterHome, NoConfigurationSaysWhereItLookedAndStops) {
    pev_test::InstalledTesters kit;
    for (const SubCommand &c : kSubCommands) {
        const ProgramResult r = kit.run(c.pProgram, c.args, false);
        const std::string name = std::string(c.pProgram) + ".conf";
        EXPECT_EQ(r.status, 255) << title(c) << "\n" << r.out << r.err;
        const std::vector<std::string> errors = linesWith(r.out + r.err, "ERROR");
        ASSERT_EQ(errors.size(), 1u) << title(c) << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(errors[0], "Can not found config file! cfgFile[" + name + "], APP_HOME[] (not set), "
                "lookedFor[" + kit.prefix() + "/" + name + ", " + kit.prefix() + "/conf/" + name + ", "
                + kit.prefix() + "/bin/" + name + "]. Set APP_HOME to the folder that holds it.")) << errors[0];
        EXPECT_EQ(chattyLines(r.out + r.err), std::vector<std::string>()) << title(c);
    }
}

// A home the user may write, whose configuration logs to a folder that is not there: the run says
// what to do and goes on (to its servers, which refuse it) with WARN and above on the console.
TEST(TesterHome, LogThatCannotBeWrittenSaysWhatToDoAndGoesOnQuietly) {
    pev_test::TempDir home;
    for (const char *pProgram : {"pev_tester", "zeq_tester"}) {
        std::ofstream(home.file(std::string(pProgram) + ".conf")) << testerConf(pProgram, home.file("gone/tester.log"));
    }
    for (const SubCommand &c : kSubCommands) {
        const ProgramResult r = runIn(c, home.path(), false);
        const std::vector<std::string> advice = linesWith(r.err, "The log file cannot be written, its folder does not "
                "exist: create the folder, or set log.file of [file_log] to a file you can write; "
                + std::string(isLogRequired(c) ? "the run does not go on without its log" : "until then only WARN and "
                "above are logged, on the console") + ". logFile[" + home.file("gone/tester.log") + "], cfgFile["
                + home.file(std::string(c.pProgram) + ".conf") + "]");
        EXPECT_EQ(advice.size(), 1u) << title(c) << "\n" << r.err;
        // The home is the user's: nothing asks for another one.
        EXPECT_EQ(linesWith(r.err, "Set APP_HOME").size(), 0u) << title(c) << "\n" << r.err;
        EXPECT_EQ(chattyLines(r.out + r.err), std::vector<std::string>()) << title(c);
    }
    EXPECT_FALSE(std::filesystem::exists(home.file("gone")));
}

// A user's home with a log file in a folder only root may write: the one line about it names the
// file and the cause, after the log's own lines of one build (an asynchronous context does not
// build the log a second time), and is the last line where the run stops for it.
TEST(TesterHome, LogThatTheUserMayNotWriteIsNamedOnce) {
    if (!pev_test::canRunAsNobody()) {
        GTEST_SKIP() << "needs root and setpriv";
    }
    pev_test::TempDir home;
    pev_test::TempDir rootOnly;
    ASSERT_EQ(chmod(rootOnly.path().c_str(), 0755), 0);
    const std::string logFile = rootOnly.file("tester.log");
    for (const char *pProgram : {"pev_tester", "zeq_tester"}) {
        std::ofstream(home.file(std::string(pProgram) + ".conf")) << testerConf(pProgram, logFile);
        ASSERT_EQ(chown(home.file(std::string(pProgram) + ".conf").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chown(home.path().c_str(), 65534, 65534), 0);
    for (const SubCommand &c : kSubCommands) {
        const ProgramResult r = runIn(c, home.path(), true);
        const std::vector<std::string> advice = linesWith(r.err, "The log file cannot be written (Permission denied): "
                "let yourself write it, or set log.file of [file_log] to a file you can write; ");
        ASSERT_EQ(advice.size(), 1u) << title(c) << "\n" << r.err;
        EXPECT_TRUE(contains(advice[0], "logFile[" + logFile + "]")) << advice[0];
        EXPECT_EQ(linesWith(r.err, "Set APP_HOME").size(), 0u) << title(c) << "\n" << r.err;
        EXPECT_EQ(linesWith(r.err, "Is the path writeable?").size(), isLogRequired(c) ? 2u : 1u)
                << title(c) << "\n" << r.err;
        if (isLogRequired(c)) {
            EXPECT_EQ(r.status, 255) << r.err;
            EXPECT_TRUE(contains(pev_test::splitLines(r.err).back(), "Init logger failure! The log file")) << r.err;
        }
        EXPECT_EQ(chattyLines(r.out + r.err), std::vector<std::string>()) << title(c);
    }
    EXPECT_FALSE(std::filesystem::exists(logFile));
}

// A home that does not exist, a file in place of one, and a home whose configuration the user may
// not read: one line that names the path and what is wrong with it, the sub-command's end, and
// nothing made at a path that does not exist.
TEST(TesterHome, WrongHomeIsSaidInOneLineAndNothingIsMade) {
    if (!pev_test::canRunAsNobody()) {
        GTEST_SKIP() << "needs root and setpriv";
    }
    pev_test::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string missing = dir.file("no/such/folder");
    const std::string plain = dir.file("plain");
    std::ofstream(plain) << "not a folder\n";
    ASSERT_EQ(chmod(plain.c_str(), 0644), 0);
    const std::string unreadable = dir.file("unreadable");
    ASSERT_EQ(mkdir(unreadable.c_str(), 0755), 0);
    ASSERT_EQ(chown(unreadable.c_str(), 65534, 65534), 0);
    for (const char *pProgram : {"pev_tester", "zeq_tester"}) {
        const std::string conf = unreadable + "/" + pProgram + ".conf";
        std::ofstream(conf) << testerConf(pProgram, unreadable + "/tester.log");
        ASSERT_EQ(chmod(conf.c_str(), 0600), 0);
    }
    const struct {
        std::string home;
        std::string line;       // "{program}" stands for the program's name
    } cases[] = {
        {missing, "Invalid APP_HOME, the folder does not exist! APP_HOME[" + missing + "]. Set APP_HOME to a folder "
                "of yours that holds the configuration file."},
        {plain, "Invalid APP_HOME, it is not a folder! APP_HOME[" + plain + "]. Set APP_HOME to a folder of yours "
                "that holds the configuration file."},
        {unreadable, "Can not read config file, permission denied! cfgFile[" + unreadable + "/{program}.conf], "
                "error[13 - Permission denied]. Make it a file you can read, or set APP_HOME to a folder that holds "
                "one."},
    };
    for (const auto &hc : cases) {
        for (const SubCommand &c : kSubCommands) {
            const ProgramResult r = runIn(c, hc.home, true);
            std::string line = hc.line;
            if (const size_t at = line.find("{program}"); at != std::string::npos) {
                line.replace(at, 9, c.pProgram);
            }
            EXPECT_EQ(r.status, 255) << title(c) << " " << hc.home << "\n" << r.out << r.err;
            const std::vector<std::string> errors = linesWith(r.out + r.err, "ERROR");
            ASSERT_EQ(errors.size(), 1u) << title(c) << " " << hc.home << "\n" << r.out << r.err;
            EXPECT_TRUE(contains(errors[0], line)) << errors[0];
            EXPECT_EQ(chattyLines(r.out + r.err), std::vector<std::string>()) << title(c);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
}

// The installed kit with its configurations in the installed tree, run by a user who may not write
// there: each sub-command gives the one advice, whether its log or its record under the home
// fails first.
TEST(TesterHome, UserWhoCannotWriteTheHomeGetsOneAdvice) {
    pev_test::InstalledTesters kit;
    if (!kit.canRunAsNobody()) {
        GTEST_SKIP() << "needs root, setpriv and the user nobody";
    }
    for (const char *pProgram : {"pev_tester", "zeq_tester"}) {
        kit.addFile(std::string(pProgram) + ".conf", testerConf(pProgram, "@{APP_HOME}/tester.log"));
    }
    for (const SubCommand &c : kSubCommands) {
        const ProgramResult r = kit.run(c.pProgram, c.args, true);
        const std::vector<std::string> advice = linesWith(r.err, "Set APP_HOME to a folder you can write");
        ASSERT_FALSE(advice.empty()) << title(c) << "\n" << r.err;
        EXPECT_TRUE(contains(advice[0], "APP_HOME[]")) << title(c) << "\n" << r.err;
        EXPECT_EQ(chattyLines(r.out + r.err), std::vector<std::string>()) << title(c);
    }
}

// /dev/null is no user's folder to write a probe file in, but every user's to write to.
TEST(TesterHome, ReportsToDevNullAsAnotherUser) {
    if (!pev_test::canRunAsNobody()) {
        GTEST_SKIP() << "needs root and setpriv";
    }
    pev_test::TesterSetup setup;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(setup.home.path())) {
        ASSERT_EQ(chown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chown(setup.home.path().c_str(), 65534, 65534), 0);
    setup.sim.publishReports("customer1", 20);
    const ProgramResult r = pev_test::runProgram(pev_test::asNobody(setup.home.run({"arpt", "-n", "5", "-o/dev/null"})));
    EXPECT_EQ(r.status, 0) << r.err << setup.home.log();
    EXPECT_FALSE(contains(r.out + r.err + setup.home.log(), "Test data output path failure")) << setup.home.log();
    EXPECT_TRUE(linesWith(r.out, "{\"msgType\":").empty()) << r.out;
    EXPECT_TRUE(contains(r.out, "TotalAsyncPicked[")) << r.out;
}

}  // namespace
