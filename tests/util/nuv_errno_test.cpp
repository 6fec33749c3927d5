/*
 * Checks the texts for error numbers, the index behind them, the errno helpers with their
 * predicates, and the table of global errors. The index is built on first use and then stays for
 * the whole process, so the race between builders can be seen only if no earlier test has asked
 * for a text; otherwise that test skips itself. The hook it installs holds each builder just
 * before publishing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "log/nuv_log.h"
#include "util/nuv_errno.h"
#include "util/nuv_errno_internal.hpp"

namespace {

struct TextCase {
    int32_t err;
    const char *text;     // nullptr: the C library's text
};

// Rows with a text pin the kit's own wording, which can differ from the C library: for 9 glibc
// says "Bad file descriptor". The other rows, such as the gap at 41, numbers above the known range
// and a negative one, must fall back to strerror.
const TextCase kTextCases[] = {
    {0, ""}, {2, "No such file or directory"}, {9, "Bad file number"}, {11, "Try again"},
    {22, "Invalid argument"}, {95, "Operation not supported"}, {110, "Connection timed out"},
    {125, "Operation Canceled"}, {131, "State not recoverable"},
    {15, nullptr}, {41, nullptr}, {200, nullptr}, {255, nullptr}, {256, nullptr}, {-5, nullptr}, {100000, nullptr},
};

TEST(NuvErrnoTest, Texts) {
    for (const auto &c : kTextCases) {
        // Copied into a string at once, because strerror may reuse its buffer when the next call
        // is made.
        const std::string expected = c.text ? c.text : strerror(c.err);
        EXPECT_EQ(NuvErrno_Strerror(c.err), expected) << c.err;
    }
}

TEST(NuvErrnoTest, InitIsIdempotent) {
    EXPECT_EQ(NuvErrno_InitErrorList(), 1);
    const char *pText = NuvErrno_Strerror(11);
    EXPECT_EQ(NuvErrno_InitErrorList(), 1);
    // Compares addresses, not characters: a second init must keep the index that is already in
    // use.
    EXPECT_EQ(NuvErrno_Strerror(11), pText);
}

// Every builder is held right before it publishes, so all of them race for the one
// compare-and-swap: exactly one index survives and every loser logs and frees its copy (a leaked
// or doubly freed copy fails the sanitizer build; a racy publish fails ThreadSanitizer).
TEST(NuvErrnoTest, ConcurrentBuildersLeaveOneIndex) {
    constexpr int kThreads = 8;
    // The lambda below captures nothing, so what it uses has to be static. No builder can pass the
    // gate before all eight have arrived, hence none can publish early and spare another thread
    // the build. The number of threads started must equal kThreads, or the gate would never open.
    static std::barrier<> gate(kThreads);
    static std::atomic<int> builders{0};
    pev::errnoSetIndexPublishHook([] {
        builders.fetch_add(1);
        gate.arrive_and_wait();
    });
    SLog_SetLogMask(0);
    SLog_SetMinLogLevel(&__NUV_slogLevels[SLOG_LEVEL_DEBUG]);

    testing::internal::CaptureStderr();
    // Sized before the threads start, so each one writes only its own element and the vector never
    // moves.
    std::vector<const char *> texts(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&texts, i] { texts[i] = NuvErrno_Strerror(110); });
    }
    for (auto &t : threads) {
        t.join();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    // Cleared before the possible skip below, so that the hook does not stay installed after this
    // test.
    pev::errnoSetIndexPublishHook(nullptr);
    if (builders.load() == 0) {
        GTEST_SKIP() << "the index was built earlier in this process";
    }

    EXPECT_EQ(builders.load(), kThreads);
    size_t losers = 0;
    const std::string line = "The error list already exists, release local copy!";
    // Counts the messages of the losers: eight builders, one winner, seven lines.
    for (size_t pos = log.find(line); pos != std::string::npos; pos = log.find(line, pos + 1)) {
        ++losers;
    }
    EXPECT_EQ(losers, static_cast<size_t>(kThreads - 1)) << log;
    for (const char *pText : texts) {
        EXPECT_STREQ(pText, "Connection timed out");
    }
    EXPECT_EQ(NuvErrno_Strerror(0), std::string());
}

// Without the hook the first calls of many threads still agree and leak nothing.
TEST(NuvErrnoTest, ManyThreadsFirstUse) {
    constexpr int kThreads = 16;
    // The threads spin on this flag until all have been started, which brings their first calls
    // close together.
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            while (!go.load(std::memory_order_acquire)) {
            }
            for (int err = 0; err < 300; ++err) {
                const char *pText = NuvErrno_Strerror(err);
                // Every number must give some text, known or not; only 11 is compared by content.
                // Misses are counted and asserted after the join.
                if (!pText || (err == 11 && strcmp(pText, "Try again") != 0)) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    go.store(true, std::memory_order_release);
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(PlatformErrnoTest, GetSetAndNegative) {
    __SPlatform_SetErrno(110);
    EXPECT_EQ(__SPlatform_GetErrno(), 110);
    EXPECT_EQ(errno, 110);
    EXPECT_EQ(__SPlatform_GetNegErrno(), -110);
    // A value that is already negative comes back unchanged, and 0 becomes -1, so the result is
    // below zero even when errno was never set.
    __SPlatform_SetErrno(-7);
    EXPECT_EQ(__SPlatform_GetNegErrno(), -7);
    __SPlatform_SetErrno(0);
    EXPECT_EQ(__SPlatform_GetNegErrno(), -1);
}

struct PredicateCase {
    int32_t (*isErr)(int32_t);
    int32_t (*isNeg)(int32_t);
    int32_t value;
};

// The Linux numbers are written out instead of the macros, so that a predicate tied to the wrong
// macro fails.
const PredicateCase kPredicates[] = {
    {__SPlatform_IsErrEagain, __SPlatform_IsNegEagain, 11},
    {__SPlatform_IsErrEconnaborted, __SPlatform_IsNegEconnaborted, 103},
    {__SPlatform_IsErrEproto, __SPlatform_IsNegEproto, 71},
    {__SPlatform_IsErrEtimeout, __SPlatform_IsNegEtimeout, 110},
    {__SPlatform_IsErrEpipe, __SPlatform_IsNegEpipe, 32},
    {__SPlatform_IsErrEintr, __SPlatform_IsNegEintr, 4},
    {__SPlatform_IsErrEbadmsg, __SPlatform_IsNegEbadmsg, 74},
    {__SPlatform_IsErrEinval, __SPlatform_IsNegEinval, 22},
    {__SPlatform_IsErrErange, __SPlatform_IsNegErange, 34},
    {__SPlatform_IsErrEnospc, __SPlatform_IsNegEnospc, 28},
    {__SPlatform_IsErrEnoent, __SPlatform_IsNegEnoent, 2},
    {__SPlatform_IsErrEnodata, __SPlatform_IsNegEnodata, 61},
    {__SPlatform_IsErrEexist, __SPlatform_IsNegEexist, 17},
};

// The two forms must not accept each other's sign. For 11, isErr takes 11 but neither -11 nor 12,
// and isNeg takes -11 but neither 11 nor 0.
TEST(PlatformErrnoTest, Predicates) {
    for (const auto &p : kPredicates) {
        EXPECT_EQ(p.isErr(p.value), 1) << p.value;
        EXPECT_EQ(p.isErr(-p.value), 0) << p.value;
        EXPECT_EQ(p.isErr(p.value + 1), 0) << p.value;
        EXPECT_EQ(p.isNeg(-p.value), 1) << p.value;
        EXPECT_EQ(p.isNeg(p.value), 0) << p.value;
        EXPECT_EQ(p.isNeg(0), 0) << p.value;
    }
}

// The walk the APIs' error-text lookups make over the global table.
const char *lookupGlobalError(int32_t errCode, int32_t *pIndex) {
    // Each row holds its own position as index. The all-zero end row has index 0, so it breaks
    // this condition at any later position; the check inside also stops at an empty end row whose
    // index was filled in. pIndex is written only on a match.
    for (int32_t i = 0; __NUV_ERRMSG_globalErrors[i].index == i; ++i) {
        const SErrMsg &row = __NUV_ERRMSG_globalErrors[i];
        if (row.msgSize == 0 && row.errCode == 0 && i > 0) {
            break;
        }
        if (row.errCode == errCode) {
            *pIndex = i;
            return row.msg;
        }
    }
    return nullptr;
}

TEST(GlobalErrorsTest, RowsAndLookup) {
    int32_t index = -1;
    EXPECT_STREQ(lookupGlobalError(25501, &index), "Failure");
    EXPECT_EQ(index, 1);
    EXPECT_STREQ(lookupGlobalError(0, &index), "Success");
    EXPECT_EQ(lookupGlobalError(25502, &index), nullptr);
    for (int32_t i = 0; i < 2; ++i) {
        const SErrMsg &row = __NUV_ERRMSG_globalErrors[i];
        // msgSize includes the terminator, 8 for "Success". errCode joins module and code: 255 *
        // 100 + 1 = 25501.
        EXPECT_EQ(row.msgSize, static_cast<int16_t>(strlen(row.msg) + 1));
        EXPECT_EQ(row.errCode, row.module * 100 + row.code);
    }
    const SErrMsg &last = __NUV_ERRMSG_globalErrors[NUV_ERRMSG_GLOBAL_ERROR_ROWS - 1];
    // The OR is 0 only if every one of these members is 0.
    EXPECT_EQ(last.index | last.module | last.code | last.errCode | last.msgSize | last.msg[0], 0);
    EXPECT_EQ(__NUV_ERRMSG_globalErrors[1].module, 255);
}

}  // namespace
