// The testers' home as a user meets it: installed, without APP_HOME, the home is the installed
// tree, which only root may write. Printing the usage or the version creates, writes and logs
// nothing there; a run that keeps its record under the home and cannot says so once, naming the
// folder and APP_HOME. An output path that exists is taken when it opens for writing, though its
// folder is not the user's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tester_fixture.hpp"

namespace {

using pev_test::contains;
using pev_test::ProgramResult;

std::vector<std::string> linesWith(const std::string &text, const std::string &part) {
    std::vector<std::string> found;
    for (const std::string &line : pev_test::splitLines(text)) {
        if (contains(line, part)) {
            found.push_back(line);
        }
    }
    return found;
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
