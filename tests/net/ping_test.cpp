/*
 * Runs the ping call against a shell script that takes the place of the real program, so results
 * depend on no network. The script appends its arguments to one file and takes its exit status
 * from another, both in the fixture's temporary directory. Tests set the status, call the function
 * and then read back which commands were started.
 */
#include "net/nuv_ping.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "net_test_util.hpp"

namespace {

// A stand-in ping program: records its arguments, then exits with the status the test chose.
class PingStub : public testing::Test {
protected:
    void SetUp() override {
        program_ = dir_.file("ping");
        // The status file is read when the script runs, so a test can change the result after
        // SetUp. The noise goes to both output streams.
        std::ofstream(program_) << "#!/bin/sh\necho \"$@\" >> " << dir_.file("args") << "\necho noise\n"
                "echo noise >&2\nexit $(cat " << dir_.file("status") << ")\n";
        chmod(program_.c_str(), 0755);
        setStatus(0);
        ASSERT_EQ(SNet_SetPingProgram(program_.c_str()), 0);
    }
    // TearDown runs before the members are destroyed, so the stub is unset while its directory
    // still exists.
    void TearDown() override { SNet_SetPingProgram(nullptr); }

    void setStatus(int status) { std::ofstream(dir_.file("status")) << status << "\n"; }
    std::string args() {
        std::ifstream in(dir_.file("args"));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    net_test::TempDir dir_;
    std::string program_;
};

TEST_F(PingStub, AnsweredHostGivesOne) {
    EXPECT_EQ(SNet_Ping("127.0.0.1"), 1);
    EXPECT_EQ(SNet_Ping("host-1.example"), 1);
    EXPECT_EQ(args(), "-c 1 127.0.0.1\n-c 1 host-1.example\n");
}

TEST_F(PingStub, UnansweredHostGivesZeroAndLogs) {
    setStatus(1);
    net_test::LogCapture log;
    EXPECT_EQ(SNet_Ping("127.0.0.1"), 0);
    // The logged result is the raw wait status, which keeps the exit code in its second byte: 1
    // becomes 256.
    EXPECT_NE(log.text().find("Ping failed! cmd: " + program_ + " -c 1 127.0.0.1; result: 256;"), std::string::npos);
}

TEST_F(PingStub, UnsafeHostTextsStartNothing) {
    // A leading dash would be read as an option, and blanks, newlines or shell characters could
    // change the command.
    const char *kHosts[] = {"-f", "-c 100 127.0.0.1", "a b", "host;reboot", "$(id)", "a\nb", "", nullptr};
    for (const char *pHost : kHosts) {
        errno = 0;
        EXPECT_EQ(SNet_Ping(pHost), 0) << (pHost ? pHost : "NULL");
        EXPECT_EQ(errno, EINVAL) << (pHost ? pHost : "NULL");
    }
    // The script creates this file on its first run, so empty text means it never started.
    EXPECT_EQ(args(), "");
}

TEST_F(PingStub, MissingProgramGivesZero) {
    ASSERT_EQ(SNet_SetPingProgram(dir_.file("no-such-ping").c_str()), 0);
    EXPECT_EQ(SNet_Ping("127.0.0.1"), 0);
    // The codes are negative errno values: -22 is EINVAL and -36 is ENAMETOOLONG on Linux. A
    // missing file, as above, is accepted here and shows up when pinging.
    EXPECT_EQ(SNet_SetPingProgram(""), -22);
    EXPECT_EQ(SNet_SetPingProgram(std::string(5000, 'p').c_str()), -36);
}

}  // namespace
