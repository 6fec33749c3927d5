// The error-number tools run as a user runs them, with a table of argument lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pev_api/pev_api_settings.h"
#include "support/program_run.hpp"
#include "zeq_api/zeq_api_settings.h"

namespace {

// Compared for equality with the whole of standard error, so the blanks before the line ends and
// the closing empty line count.
std::string usage(const std::string &name) {
    return "Usage: " + name + " <errno>\n\nSamples:\n    ./" + name + " 22 \n    ./" + name + " 1009 \n\n";
}

// The number shown is the parsed value, not the argument as typed: "0x10" has to come back as
// [16].
std::string line(int value, const char *pText) {
    return "==> errno [" + std::to_string(value) + "] is : ['" + pText + "']\n";
}

struct ToolCase {
    std::vector<std::string> args;
    // INT32_MIN serves as the marker for a refusal, so a row can't use it as a number the tool
    // should accept.
    int value;          // the number printed; INT32_MIN: the usage and status 255
};

// Accepted are a sign, a hexadecimal prefix and blanks around the number; trailing letters, an
// empty argument and a second argument are refused. 2147483648 is INT32_MAX + 1, the smallest
// positive value that no longer fits.
const ToolCase kCases[] = {
    {{"22"}, 22},
    {{"1009"}, 1009},
    {{"0"}, 0},
    {{"-22"}, -22},
    {{"0x10"}, 16},
    {{" 1009 "}, 1009},
    {{"99999999999"}, INT32_MIN},   // beyond 32 bits: not read as 0
    {{"2147483648"}, INT32_MIN},
    {{"22", "1009"}, INT32_MIN},
    {{"abc"}, INT32_MIN},
    {{"12abc"}, INT32_MIN},
    {{""}, INT32_MIN},
    {{}, INT32_MIN},
};

pev_test::ProgramResult runTool(const char *pPath, const std::vector<std::string> &args) {
    pev_test::ProgramRun run;
    run.path = pPath;
    run.args = args;
    run.timeoutMs = 10000;
    return pev_test::runProgram(run);
}

// The expected text comes from the same library function the caller names, so the table checks
// parsing, streams and status but not the wording itself. An answer goes to standard output and
// the usage to standard error, and the other stream must stay empty.
void checkTool(const char *pPath, const std::string &name, const char *(*fnGetErrorMsg)(int32_t)) {
    for (const ToolCase &c : kCases) {
        // Names the case in failure messages by its first argument, with " ..." when more follow.
        const std::string title = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " ..." : "");
        const pev_test::ProgramResult r = runTool(pPath, c.args);
        if (c.value == INT32_MIN) {
            EXPECT_EQ(r.status, 255) << name << " " << title;
            EXPECT_EQ(r.out, "") << name << " " << title;
            EXPECT_EQ(r.err, usage(name)) << name << " " << title;
        } else {
            EXPECT_EQ(r.status, 0) << name << " " << title << r.err;
            EXPECT_EQ(r.out, line(c.value, fnGetErrorMsg(c.value))) << name << " " << title;
            EXPECT_EQ(r.err, "") << name << " " << title;
        }
    }
}

TEST(Strerror, OrderSideTable) {
    checkTool(PEV_STRERROR_PATH, "pev_strerror", PevApi_GetErrorMsg);
}

TEST(Strerror, MarketDataSideTable) {
    checkTool(ZEQ_STRERROR_PATH, "zeq_strerror", ZeqApi_GetErrorMsg);
}

// The texts that matter to a reader, spelled out rather than taken from the library.
TEST(Strerror, KnownTexts) {
    const pev_test::ProgramResult r22 = runTool(PEV_STRERROR_PATH, {"22"});
    // For a system error number the tool has to give the C library's own text.
    EXPECT_EQ(r22.out, line(22, strerror(22)));
    const pev_test::ProgramResult rNeg = runTool(PEV_STRERROR_PATH, {"-1009"});
    const pev_test::ProgramResult rPos = runTool(PEV_STRERROR_PATH, {"1009"});
    // Without this check, two empty texts would satisfy the comparison below.
    EXPECT_NE(std::string(PevApi_GetErrorMsg(1009)), "");
    // Cutting at the first colon drops "==> errno [-1009] is " and leaves ": ['...']", so the
    // texts are compared without the differing numbers.
    EXPECT_EQ(rNeg.out.substr(rNeg.out.find(':')), rPos.out.substr(rPos.out.find(':')));
    const pev_test::ProgramResult rUnknown = runTool(ZEQ_STRERROR_PATH, {"987654"});
    EXPECT_EQ(rUnknown.status, 0);
    // A number without a text is still an answer: status 0 and empty quotes, not the usage.
    EXPECT_EQ(rUnknown.out, line(987654, ""));
}

}  // namespace
