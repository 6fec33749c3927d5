// A line's time stamp under a clock the test sets: the epoch's first seconds (a board without a
// real-time clock, a container with a frozen clock) and signal handlers whose lines fall in other
// seconds than the line they interrupt.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "log/nuv_log.h"
#include "log/nuv_log_instance_build.h"
#include "log/nuv_log_time.hpp"
#include "support/process_helpers.hpp"

namespace {

// The clock the log reads while set: seconds of the thread's lines, and the seconds of lines
// logged from a signal handler, which alternate between two.
std::atomic<bool> _isClockSet{false};
std::atomic<int64_t> _lineSecond{0};
std::atomic<int64_t> _handlerSecond{0};
volatile sig_atomic_t _isInHandler = 0;
std::atomic<int64_t> _handlerLines{0};

}  // namespace

// Every gettimeofday of this program, the log's among them, comes here.
extern "C" int gettimeofday(struct timeval *tv, void *) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    if (_isClockSet.load()) {
        tv->tv_sec = _isInHandler ? _handlerSecond.load() + _handlerLines.load() % 2 : _lineSecond.load();
        tv->tv_usec = 5000;
    }
    return 0;
}

namespace {

std::string secondText(int64_t seconds) {
    const pev::log::CivilTime ct = pev::log::toUtc8(seconds);
    char text[32];
    snprintf(text, sizeof(text), "%04d%02d%02d-%02d:%02d:%02d.", ct.year, ct.month, ct.day, ct.hour, ct.minute,
            ct.second);
    return text;
}

void logWarn(const char *pText) {
    _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_WARN], "%s", pText);
}

class LogStamp : public ::testing::Test {
protected:
    void TearDown() override { _isClockSet = false; }
};

}  // namespace

// The first line of a thread at second 0 and the lines after it, each in a fresh thread too.
TEST_F(LogStamp, EpochsFirstSecondsAreWhole) {
    const int64_t kSeconds[] = {0, 1, 0, 59, 1};
    pev_test::FdCapture err(2);
    _isClockSet = true;
    for (int fresh = 0; fresh < 2; ++fresh) {
        std::thread([&] {
            for (int64_t second : kSeconds) {
                _lineSecond = second;
                logWarn(("second " + std::to_string(second)).c_str());
                if (fresh == 1) {
                    break;
                }
            }
        }).join();
    }
    _isClockSet = false;
    const std::string text = err.text();
    EXPECT_EQ(text.find('\0'), std::string::npos);
    size_t at = 0;
    for (int fresh = 0; fresh < 2; ++fresh) {
        for (int64_t second : kSeconds) {
            const std::string expected = secondText(second) + "005 WARN ";
            const size_t found = text.find(expected, at);
            EXPECT_EQ(found, at) << "second " << second << " in\n" << text;
            at = text.find('\n', at) + 1;
            if (fresh == 1) {
                break;
            }
        }
    }
}

namespace {

constexpr int64_t kLineSecond = 1000000000;         // 2001-09-09
constexpr int64_t kHandlerSecond = 1700000000;      // 2023-11-15
std::atomic<int64_t> _mixedStamps{0};
std::atomic<int64_t> _threadLines{0};
char _lineStamp[32];

// Sees every line: the thread's own must carry its second whole, whatever a handler did meanwhile.
int32_t checkStamp(SLogAppender *, const char *, const SLogLevel *, const char *pMsg, int32_t msgLength) {
    if (_isInHandler) {
        return 0;
    }
    _threadLines.fetch_add(1, std::memory_order_relaxed);
    if (msgLength < 18 || memcmp(pMsg, _lineStamp, 18) != 0) {
        _mixedStamps.fetch_add(1, std::memory_order_relaxed);
    }
    return 0;
}

void logFromHandler(int) {
    _isInHandler = 1;
    logWarn("handler");
    _handlerLines.fetch_add(1, std::memory_order_relaxed);
    _isInHandler = 0;
}

}  // namespace

// A thread logs lines of one second while signals keep interrupting it, each handler logging a
// line of another second: some of them land while the thread copies its text of the second.
TEST_F(LogStamp, HandlerLinesOfOtherSecondsLeaveTheInterruptedStampWhole) {
    constexpr auto kFor = std::chrono::seconds(2);
    snprintf(_lineStamp, sizeof(_lineStamp), "%s", secondText(kLineSecond).c_str());
    SLogConfigItem item{};
    snprintf(item.name, sizeof(item.name), "console");
    snprintf(item.logMode, sizeof(item.logMode), "CONSOLE");
    const char names[1][SLOGCFG_SECTION_NAME_SIZE] = {"console"};
    ASSERT_EQ(SLog_BuildLogInstance(&item, 1, names, 1, "stamp", nullptr), 1);
    SLog_GetLogAppender(0)->fnLogger = checkStamp;
    struct sigaction action{};
    action.sa_handler = logFromHandler;
    action.sa_flags = SA_RESTART;
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
    _lineSecond = kLineSecond;
    _handlerSecond = kHandlerSecond;
    _isClockSet = true;

    std::atomic<bool> isStopping{false};
    std::thread logger([&] {
        while (!isStopping.load(std::memory_order_relaxed)) {
            logWarn("line");
        }
    });
    const auto end = std::chrono::steady_clock::now() + kFor;
    int64_t signals = 0;
    while (std::chrono::steady_clock::now() < end) {
        pthread_kill(logger.native_handle(), SIGUSR1);
        ++signals;
    }
    isStopping = true;
    logger.join();
    _isClockSet = false;
    signal(SIGUSR1, SIG_DFL);
    SLog_BuildLogInstance(&item, 1, names, 1, nullptr, nullptr);
    EXPECT_EQ(_mixedStamps.load(), 0) << "of " << _threadLines.load() << " lines, " << _handlerLines.load()
            << " handler lines, " << signals << " signals";
    EXPECT_GT(_handlerLines.load(), 0);
}
