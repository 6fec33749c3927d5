/*
 * Checks the path of a log line from call to appender: level and mode lookups, the level and mask
 * filters, the header text, the cut at the line's end, per-thread paths, errno and the UTC+8 clock
 * conversion. Tests that change levels or masks run in a child process and hand back a number, so
 * the settings stay out of later tests and the number tells which step failed. What was printed is
 * read back either from a capture of descriptor 2, where the default appender writes, or from
 * recording appenders put into the published set. Those must be installed before the line is
 * logged, since installing also empties the records.
 */
#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log/nuv_log.h"
#include "log/nuv_log_instance_internal.hpp"
#include "log/nuv_log_time.hpp"
#include "support/process_helpers.hpp"

using pev_test::FdCapture;
using pev_test::runInChild;

namespace {

// The index is not checked, so the value must be a row of the table. For the values the lookups
// return, row number and level are the same, which LookupsByNameAndValue asserts.
const SLogLevel *row(int value) {
    return &__NUV_slogLevels[value];
}

// Appender whose logger records the lines it receives, to watch the choice of appenders.
struct RecordingAppenders {
    // Both vectors grow by one entry per delivery, so the same index in each describes the same
    // line. They are shared without a lock, so only one thread at a time may log while these
    // appenders are installed.
    static inline std::vector<std::string> lines;
    static inline std::vector<std::string> paths;

    // Takes exactly len bytes rather than reading up to a terminator, so a test sees the length
    // the appender was given. A null path is stored as text because a std::string cannot be built
    // from a null pointer.
    static int32_t logger(SLogAppender *, const char *pPath, const SLogLevel *, const char *pMsg, int32_t len) {
        lines.emplace_back(pMsg, static_cast<size_t>(len));
        paths.emplace_back(pPath ? pPath : "<null>");
        return 0;
    }

    // Replaces the whole published set with one recording appender per kind, in the order given.
    // The list must fit the set's appender array, as the size is not checked here. Both ends of
    // the level range apply to every appender installed.
    static void install(std::initializer_list<uint8_t> kinds, int8_t minLevel = SLOG_LEVEL_TRACE,
            int8_t maxLevel = SLOG_LEVEL_FATAL) {
        auto &inst = pev::log::instance();
        // Lowered while the set is rewritten and raised again only once each appender is filled
        // in, so that the flag never vouches for a half-built set.
        inst.isInitialized = 0;
        auto &set = inst.published();
        set.appenderCount = 0;
        for (uint8_t kind : kinds) {
            SLogAppender &a = set.appenders[set.appenderCount++];
            memset(&a, 0, sizeof(a));
            a.pLogMode = &__NUV_slogModes[kind == SLOG_KIND_FILE ? SLOG_MODE_FILE : SLOG_MODE_CONSOLE];
            a.fnLogger = logger;
            a.kind = kind;
            a.minLogLevel = minLevel;
            a.maxLogLevel = maxLevel;
            // The count has already moved past this slot, hence the minus one: the first appender
            // gets /tmp/appender0.log and the second /tmp/appender1.log. Nothing is written there,
            // as the recording logger opens no file.
            snprintf(a.logFile, sizeof(a.logFile), "/tmp/appender%d.log", set.appenderCount - 1);
        }
        inst.isInitialized = 1;
        lines.clear();
        paths.clear();
    }
};

// Every test starts from the default appender, whichever test ran before it in this process.
class DefaultAppenderAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override { pev::log::instance().isInitialized = 0; }
};
// Exists only for its initializer, which registers the listener before the tests run. The comma
// operator discards Append's void result and yields true, giving the constant a value. The
// listener list takes ownership of the object, so it is not deleted here.
const bool _isDefaultRestored =
        (::testing::UnitTest::GetInstance()->listeners().Append(new DefaultAppenderAfterEachTest), true);

}  // namespace

TEST(LogLevel, LookupsByNameAndValue) {
    struct Case { const char *name; const char *expected; };
    // Names match whatever their case, and the bz_ spellings lead to the rows with the short
    // names. An unknown name and an empty one both give null instead of a default level.
    const Case kCases[] = {
        {"trace", "TRACE"}, {"Info", "INFO"}, {"bz_error", "BZERR"}, {"BZ_WARN", "BZWRN"},
        {"bz_info", "BZINF"}, {"none", "NONE"}, {"fatal", "FATAL"}, {"verbose", nullptr}, {"", nullptr},
    };
    for (const auto &c : kCases) {
        const SLogLevel *p = SLog_GetLogLevel(c.name);
        if (!c.expected) {
            EXPECT_EQ(p, nullptr) << c.name;
        } else {
            ASSERT_NE(p, nullptr) << c.name;
            EXPECT_STREQ(p->name, c.expected) << c.name;
            // Compares addresses, not contents: an alternative name must yield the very row its
            // level indexes, so callers may compare level pointers.
            EXPECT_EQ(p, &__NUV_slogLevels[p->level]) << "alternative names map back to rows 5..7";
        }
    }
    EXPECT_EQ(SLog_GetLogLevel(nullptr), nullptr);

    // Values outside the table are clamped to its ends: -1 and -128 give TRACE, 12 and 127 give
    // NONE. The two extremes are those of a signed 8-bit level.
    EXPECT_STREQ(SLog_GetLogLevelByValue(12)->name, "NONE");
    EXPECT_STREQ(SLog_GetLogLevelByValue(-1)->name, "TRACE");
    EXPECT_STREQ(SLog_GetLogLevelByValue(-128)->name, "TRACE");
    EXPECT_STREQ(SLog_GetLogLevelByValue(127)->name, "NONE");
    EXPECT_STREQ(SLog_GetLogLevelByValue(4)->name, "ERROR");
}

TEST(LogMode, LookupsAndKinds) {
    const SLogMode *pDaily = SLog_GetLogMode("file_daily");
    ASSERT_NE(pDaily, nullptr);
    EXPECT_EQ(pDaily->mode, SLOG_MODE_FILE_DAILY);
    EXPECT_EQ(SLog_IsFileLogAppender(pDaily), 1);
    EXPECT_EQ(SLog_IsAsyncLogAppender(pDaily), 0);
    const SLogMode *pAsync = SLog_GetLogMode("ASYNC_FILE");
    ASSERT_NE(pAsync, nullptr);
    EXPECT_EQ(SLog_IsFileLogAppender(pAsync), 1);
    EXPECT_EQ(SLog_IsAsyncLogAppender(pAsync), 1);
    EXPECT_EQ(SLog_IsFileLogAppender(SLog_GetLogMode("console_stdout")), 0);
    EXPECT_EQ(SLog_GetLogMode("SYSLOG"), nullptr);
    // Row i must hold mode i, because code such as RecordingAppenders::install indexes the table
    // by mode constant. Every row also needs a logger to call.
    for (int i = 0; i < SLOG_MODE_ROW_COUNT; ++i) {
        EXPECT_EQ(__NUV_slogModes[i].mode, i);
        EXPECT_NE(__NUV_slogModes[i].fnLogger, nullptr);
    }
}

// (thread minimum, process minimum, limit, line level) -> written or not. -1 leaves a setting alone.
TEST(LogFilter, LevelTable) {
    struct Case { int thread; int process; int limit; int line; bool written; };
    const Case kCases[] = {
        {-1, -1, -1, SLOG_LEVEL_TRACE, true},
        {-1, SLOG_LEVEL_ERROR, -1, SLOG_LEVEL_WARN, false},
        {-1, SLOG_LEVEL_ERROR, -1, SLOG_LEVEL_ERROR, true},
        {SLOG_LEVEL_DEBUG, SLOG_LEVEL_ERROR, -1, SLOG_LEVEL_DEBUG, true},   // thread level decides alone
        {SLOG_LEVEL_ERROR, SLOG_LEVEL_TRACE, -1, SLOG_LEVEL_WARN, false},
        {-1, SLOG_LEVEL_DEBUG, SLOG_LEVEL_WARN, SLOG_LEVEL_INFO, false},    // limit raises the process level
        {SLOG_LEVEL_DEBUG, -1, SLOG_LEVEL_WARN, SLOG_LEVEL_INFO, false},    // ... and a set thread level
        {SLOG_LEVEL_DEBUG, -1, SLOG_LEVEL_WARN, SLOG_LEVEL_WARN, true},
        {-1, SLOG_LEVEL_NONE, -1, SLOG_LEVEL_FATAL, false},
        {SLOG_LEVEL_FATAL, -1, -1, SLOG_LEVEL_BZERR, false},
    };
    for (const auto &c : kCases) {
        // Each case gets a fresh child, because levels once set would carry over into the next
        // case and -1 could no longer mean untouched.
        int status = runInChild([&] {
            if (c.thread >= 0) SLog_SetThreadMinLogLevel(row(c.thread));
            if (c.process >= 0) SLog_SetMinLogLevel(row(c.process));
            // Set last, so the cases show a limit raising levels that are already in place. With
            // process DEBUG and limit WARN, an INFO line is dropped although the process level
            // alone would let it through.
            if (c.limit >= 0) SLog_SetMinLevelLimit(row(c.limit));
            FdCapture err(2);
            _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, row(c.line), "probe-call");
            SLOG_LOG_MASKED(SLOG_MASK_NONE, c.line, "probe-macro");
            const std::string text = err.text();
            // One bit for each way of logging: 1 for the direct call, 2 for the macro. A written
            // line must give 3 and a dropped one 0, so 1 or 2 means that the macro's own filter
            // and the call's disagree.
            return (text.find("probe-call") != std::string::npos ? 1 : 0)
                    | (text.find("probe-macro") != std::string::npos ? 2 : 0);
        });
        EXPECT_EQ(status, c.written ? 3 : 0) << "thread " << c.thread << " process " << c.process << " limit "
                                             << c.limit << " line " << c.line;
    }
}

// The macros filter before they call; what they skip must be exactly what the call would drop,
// whichever thread changed the levels and whichever thread has a level of its own.
TEST(LogFilter, MacroFilterFollowsOtherThreads) {
    EXPECT_EQ(runInChild([] {
        // Logs through the macro, so it is the filter ahead of the call that is being tested. Each
        // use has its own capture and its own probe text, so an earlier line cannot be mistaken
        // for this one.
        auto written = [](const char *probe, int level) {
            FdCapture err(2);
            SLOG_LOG_MASKED(SLOG_MASK_NONE, level, "%s", probe);
            return err.text().find(probe) != std::string::npos;
        };
        auto onOtherThread = [](auto fn) {
            bool result = false;
            // Joined before returning, so a level set by the other thread is in place before this
            // thread logs its next probe. The join also makes it safe to read result without an
            // atomic.
            std::thread([&] { result = fn(); }).join();
            return result;
        };
        SLog_SetMinLogLevel(row(SLOG_LEVEL_ERROR));
        if (written("p1", SLOG_LEVEL_DEBUG)) return 1;
        onOtherThread([] { SLog_SetMinLogLevel(row(SLOG_LEVEL_DEBUG)); return true; });
        if (!written("p2", SLOG_LEVEL_DEBUG)) return 2;   // lowered elsewhere: seen at once
        onOtherThread([] { SLog_SetMinLogLevel(row(SLOG_LEVEL_WARN)); return true; });
        if (written("p3", SLOG_LEVEL_INFO)) return 3;     // raised elsewhere: seen at once
        // Another thread's own level lets its lines through, not this thread's.
        if (!onOtherThread([&] {
                SLog_SetThreadMinLogLevel(row(SLOG_LEVEL_TRACE));
                return written("p4", SLOG_LEVEL_DEBUG);
            })) return 4;
        // The process level is WARN by now, and the TRACE level belonged to the thread that has
        // just ended, so this DEBUG line must be dropped.
        if (written("p5", SLOG_LEVEL_DEBUG)) return 5;
        // This thread's own level wins over the process level, above and below it.
        SLog_SetThreadMinLogLevel(row(SLOG_LEVEL_FATAL));
        if (written("p6", SLOG_LEVEL_ERROR)) return 6;
        SLog_SetThreadMinLogLevel(row(SLOG_LEVEL_DEBUG));
        if (!written("p7", SLOG_LEVEL_DEBUG)) return 7;
        return 0;
    }), 0);
}

TEST(LogFilter, LimitAndGetters) {
    EXPECT_EQ(runInChild([] {
        SLog_SetMinLevelLimit(row(SLOG_LEVEL_WARN));
        SLog_SetMinLogLevel(row(SLOG_LEVEL_DEBUG));
        // A level set below the limit is raised to it: DEBUG is asked for under a limit of WARN,
        // and WARN is what the getter reports.
        if (SLog_GetMinLogLevel()->level != SLOG_LEVEL_WARN) return 1;
        if (SLog_GetMinLevelLimit()->level != SLOG_LEVEL_WARN) return 2;
        // Null removes the limit, which then reads as TRACE. The process level was raised when it
        // was set, not when it is read, so it stays at WARN.
        SLog_SetMinLevelLimit(nullptr);
        if (SLog_GetMinLevelLimit()->level != SLOG_LEVEL_TRACE) return 3;
        if (SLog_GetMinLogLevel()->level != SLOG_LEVEL_WARN) return 4;  // clearing changes nothing else
        SLog_SetThreadMinLogLevel(row(SLOG_LEVEL_ERROR));
        if (SLog_GetMinLogLevel()->level != SLOG_LEVEL_ERROR) return 5;  // the greater of the two
        return 0;
    }), 0);
}

TEST(LogFilter, IsLogLevelAble) {
    EXPECT_EQ(runInChild([] {
        // With no level set, the answer is no for TRACE and yes for DEBUG. This is not the filter
        // of the call itself, for the first row of LevelTable expects a TRACE line to be written
        // in that state.
        if (SLog_IsLogLevelAble(row(SLOG_LEVEL_TRACE)) != 0) return 1;
        if (SLog_IsLogLevelAble(row(SLOG_LEVEL_DEBUG)) != 1) return 2;
        SLog_SetMinLogLevel(row(SLOG_LEVEL_WARN));
        if (SLog_IsLogLevelAble(row(SLOG_LEVEL_INFO)) != 0) return 3;
        // The process level WARN would pass a WARN line, so a refusal now can only come from the
        // appender's range of ERROR to FATAL.
        RecordingAppenders::install({SLOG_KIND_FILE}, SLOG_LEVEL_ERROR, SLOG_LEVEL_FATAL);
        if (SLog_IsLogLevelAble(row(SLOG_LEVEL_WARN)) != 0) return 4;  // outside every appender's range
        if (SLog_IsLogLevelAble(row(SLOG_LEVEL_ERROR)) != 1) return 5;
        // With no appender there is nowhere to write, so even FATAL is refused.
        pev::log::instance().published().appenderCount = 0;
        if (SLog_IsLogLevelAble(row(SLOG_LEVEL_FATAL)) != 0) return 6;
        return 0;
    }), 0);
}

// (call mask, process mask, appender kind, level) -> delivered or not. The call's mask holds for
// every level, failures included: the foundation's lines stay off the console unless the program
// sets the process mask, which then holds for all.
TEST(LogMask, MaskTable) {
    // Bit 1 keeps a line from file appenders and bit 2 from console ones. A process mask of -1
    // means unset, and the call's mask counts; any other value replaces it. So call 2 with process
    // 0 reaches the console, while call 0 with process 2 does not.
    struct Case { int callMask; int processMask; uint8_t kind; bool delivered; int level = SLOG_LEVEL_INFO; };
    const Case kCases[] = {
        {0, -1, SLOG_KIND_CONSOLE, true},  {0, -1, SLOG_KIND_FILE, true},
        {2, -1, SLOG_KIND_CONSOLE, false}, {2, -1, SLOG_KIND_FILE, true},
        {1, -1, SLOG_KIND_FILE, false},    {1, -1, SLOG_KIND_CONSOLE, true},
        {2, 0, SLOG_KIND_CONSOLE, true},   {0, 2, SLOG_KIND_CONSOLE, false},
        {0, 0xFFFF, SLOG_KIND_FILE, false}, {3, -1, SLOG_KIND_FILE, false},
        {2, -1, SLOG_KIND_CONSOLE, false, SLOG_LEVEL_ERROR}, {2, -1, SLOG_KIND_CONSOLE, false, SLOG_LEVEL_BZERR},
        {2, -1, SLOG_KIND_CONSOLE, false, SLOG_LEVEL_FATAL}, {3, -1, SLOG_KIND_FILE, false, SLOG_LEVEL_ERROR},
        {2, -1, SLOG_KIND_FILE, true, SLOG_LEVEL_ERROR},     {2, 0, SLOG_KIND_CONSOLE, true, SLOG_LEVEL_ERROR},
        {2, -1, SLOG_KIND_CONSOLE, false, SLOG_LEVEL_WARN}, {2, -1, SLOG_KIND_CONSOLE, false, SLOG_LEVEL_BZWRN},
        {0, 2, SLOG_KIND_CONSOLE, false, SLOG_LEVEL_ERROR}, {0, 0xFFFF, SLOG_KIND_FILE, false, SLOG_LEVEL_FATAL},
    };
    for (const auto &c : kCases) {
        int status = runInChild([&] {
            SLog_SetLogMask(c.processMask);
            RecordingAppenders::install({c.kind});
            _SLog_LogImpl("t.c", 4, 1, "fn", c.callMask, row(c.level), "probe");
            // Only one appender is installed, so the number of recorded lines is 0 or 1 and serves
            // directly as the child's result.
            return static_cast<int>(RecordingAppenders::lines.size());
        });
        EXPECT_EQ(status, c.delivered ? 1 : 0) << "call " << c.callMask << " process " << c.processMask << " kind "
                                               << int(c.kind) << " level " << c.level;
    }
}

TEST(LogMask, SetterRules) {
    EXPECT_EQ(runInChild([] {
        if (SLog_GetLogMask() != -1) return 1;
        // Clearing a bit of an unset mask makes the mask explicit. The result 0 differs from -1:
        // it lets every line through whatever mask the call carries.
        SLog_DisableSpecifyMask(1);
        if (SLog_GetLogMask() != 0) return 2;  // unset or 0 becomes 0, never -1
        SLog_EnableSpecifyMask(2);
        if (SLog_GetLogMask() != 2) return 3;
        // The bits add up, 2 | 1 = 3, and the next step takes only bit 2 away again, leaving 1.
        SLog_EnableSpecifyMask(1);
        if (SLog_GetLogMask() != 3) return 4;
        SLog_DisableSpecifyMask(2);
        if (SLog_GetLogMask() != 1) return 5;
        SLog_EnableAllMask();
        if (SLog_GetLogMask() != 0xFFFF) return 6;
        SLog_ResetLogMask();
        if (SLog_GetLogMask() != -1) return 7;
        return 0;
    }), 0);
}

TEST(LogMask, DefaultConsoleAndFoundationLines) {
    EXPECT_EQ(runInChild([] {
        FdCapture err(2);
        _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, row(SLOG_LEVEL_TRACE), "api-line");
        _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_CONSOLE, row(SLOG_LEVEL_TRACE), "foundation-line");
        _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_CONSOLE, row(SLOG_LEVEL_ERROR), "foundation-error");
        std::string before = err.text();
        if (before.find("api-line") == std::string::npos) return 1;
        if (before.find("foundation-line") != std::string::npos) return 2;
        if (before.find("foundation-error") != std::string::npos) return 5;
        // Sets an explicit mask of no bits, which overrides the console bit carried by the call.
        // The same kind of line that was hidden above must now appear.
        SLog_DisableAllMask();
        _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_CONSOLE, row(SLOG_LEVEL_TRACE), "second-foundation");
        if (err.text().find("second-foundation") == std::string::npos) return 3;
        // The explicit mask now holds bit 2, so even a call with no mask of its own is kept off
        // the console.
        SLog_EnableSpecifyMask(2);
        _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, row(SLOG_LEVEL_TRACE), "hidden-api");
        if (err.text().find("hidden-api") != std::string::npos) return 4;
        return 0;
    }), 0);
}

TEST(LogLine, HeaderFormat) {
    FdCapture err(2);
    // The size argument counts the terminating zero, as sizeof does for a literal. That is why
    // "t.c" goes with 4 elsewhere and the calls with computed names pass strlen plus one.
    _SLog_LogImpl("/src/log/x.c", sizeof("/src/log/x.c"), 42, "SFoo_Bar", SLOG_MASK_NONE, row(SLOG_LEVEL_WARN),
            "value[%d]", 7);
    const std::string line = err.text();
    const std::regex header(R"(^\d{8}-\d{2}:\d{2}:\d{2}\.\d{3} WARN  \[ *\d+\] \(x\.c:42\) <\.SFoo_Bar> - value\[7\]\n$)");
    EXPECT_TRUE(std::regex_match(line, header)) << line;
    // The pattern above accepts any number padded with blanks; this pins it to the caller's
    // process id, right-aligned to five columns, so 42 would read [   42].
    char pid[16];
    snprintf(pid, sizeof(pid), "[%5u]", static_cast<unsigned>(getpid()));
    EXPECT_NE(line.find(pid), std::string::npos) << line;
}

// A thread's lines reuse the text of the second they fall in: the stamp of each line must still
// be the clock's at that line, the first line of a new second's included.
TEST(LogLine, StampFollowsTheClockFromSecondToSecond) {
    // Builds the first 18 characters of a stamp: eight date digits, a dash, eight characters of
    // time and the dot. The milliseconds are left out because the test cannot know them.
    auto secondText = [](int64_t seconds) {
        const pev::log::CivilTime ct = pev::log::toUtc8(seconds);
        char text[32];
        snprintf(text, sizeof(text), "%04d%02d%02d-%02d:%02d:%02d.", ct.year, ct.month, ct.day, ct.hour, ct.minute,
                ct.second);
        return std::string(text);
    };
    RecordingAppenders::install({SLOG_KIND_FILE});
    for (int n = 0; n < 6; ++n) {
        timeval before{};
        timeval after{};
        gettimeofday(&before, nullptr);
        _SLog_LogImpl("x.c", sizeof("x.c"), 1, "f", SLOG_MASK_NONE, row(SLOG_LEVEL_INFO), "n[%d]", n);
        gettimeofday(&after, nullptr);
        const std::string stamp = RecordingAppenders::lines.back().substr(0, 18);
        // The second may change during the call, so the stamp may match the clock read just before
        // or just after it.
        EXPECT_TRUE(stamp == secondText(before.tv_sec) || stamp == secondText(after.tv_sec)) << stamp;
        // Every other line is the first of a new second.
        if (n % 2 == 0) {
            usleep(static_cast<useconds_t>(1000000 - after.tv_usec + 1000));
        }
    }
}

// The header's process id is cached: a forked child must still print its own.
TEST(LogLine, ForkedChildPrintsItsOwnPid) {
    FdCapture err(2);
    // Logged before the fork so that the cached id is already filled in when the child inherits
    // it.
    _SLog_LogImpl("x.c", sizeof("x.c"), 1, "f", SLOG_MASK_NONE, row(SLOG_LEVEL_WARN), "parent");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _SLog_LogImpl("x.c", sizeof("x.c"), 1, "f", SLOG_MASK_NONE, row(SLOG_LEVEL_WARN), "child");
        // Leaves without running exit handlers or the rest of the test program, which belong to
        // the parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    _SLog_LogImpl("x.c", sizeof("x.c"), 1, "f", SLOG_MASK_NONE, row(SLOG_LEVEL_WARN), "parent again");
    const std::string text = err.text();
    // The line break is part of each message looked for, so "parent" cannot be satisfied by the
    // "parent again" line.
    for (const auto &[pid, message] : {std::pair{getpid(), "parent\n"}, std::pair{child, "child\n"},
                 std::pair{getpid(), "parent again\n"}}) {
        char expected[64];
        snprintf(expected, sizeof(expected), "[%5u] (x.c:1) <.f> - %s", static_cast<unsigned>(pid), message);
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
}

TEST(LogLine, PrintedFileNames) {
    struct Case { const char *file; const char *printed; };
    // A relative path is printed whole. An absolute one is cut after its last slash, but a leading
    // slash alone does not shorten /abc.c, and a slash at the very end does not count, so /a/b/
    // leaves b/ rather than nothing.
    const Case kCases[] = {
        {"/a/b/c.c", "(c.c:"}, {"a/b/c.c", "(a/b/c.c:"}, {"/abc.c", "(/abc.c:"}, {"/a/b/", "(b/:"},
    };
    for (const auto &c : kCases) {
        FdCapture err(2);
        _SLog_LogImpl(c.file, static_cast<int32_t>(strlen(c.file) + 1), 1, "f", SLOG_MASK_NONE,
                row(SLOG_LEVEL_INFO), "m");
        EXPECT_NE(err.text().find(c.printed), std::string::npos) << c.file << " -> " << err.text();
    }
}

TEST(LogLine, ThreadAndSystemNames) {
    EXPECT_EQ(runInChild([] {
        FdCapture err(2);
        // The names are written straight into their buffers, in a child so that they do not show
        // up in the headers other tests expect to be empty. The thread's name takes the place of
        // the system name, it is not added to it.
        snprintf(pev::log::logName(), pev::log::kLogNameSize, "sys");
        _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, row(SLOG_LEVEL_INFO), "a");
        snprintf(pev::log::threadLogName(), pev::log::kLogNameSize, "worker");
        _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, row(SLOG_LEVEL_INFO), "b");
        const std::string text = err.text();
        return (text.find("<sys.fn> - a") != std::string::npos ? 0 : 1)
                + (text.find("<worker.fn> - b") != std::string::npos ? 0 : 2);
    }), 0);
}

// The header is put together by hand: it must read exactly as the printf format would print it,
// cut at the line's end like the message, whatever the lengths and signs of its fields.
TEST(LogLine, HeaderReadsAsItsPrintfFormat) {
    // Longer than a whole line, so as a function or file name it fills the line before the message
    // is reached.
    const std::string longName(SLOG_MAX_LINE_SIZE + 100, 'f');
    struct Case { const char *file; int32_t line; const char *function; int level; const char *message; };
    // The cases cover both ends of the 32-bit line number, the lowest written as a subtraction
    // because its digits alone do not fit an int. Empty function and message texts are included
    // too.
    const Case kCases[] = {
        {"x.c", 0, "fn", SLOG_LEVEL_INFO, "m"},
        {"/a/b/c.c", -2147483647 - 1, "", 12, "%d"},
        {"x.c", 2147483647, "g", SLOG_LEVEL_BZWRN, ""},
        {"x.c", 7, longName.c_str(), SLOG_LEVEL_WARN, "never printed"},
        {longName.c_str(), 7, "fn", SLOG_LEVEL_ERROR, "x"},
    };
    constexpr size_t kStampLen = 21;  // "YYYYMMDD-hh:mm:ss.mmm"
    for (const Case &c : kCases) {
        RecordingAppenders::install({SLOG_KIND_FILE});
        // The message is the format itself, and the 5 is used only by the "%d" case; printf-style
        // formatting ignores surplus arguments.
        _SLog_LogImpl(c.file, static_cast<int32_t>(strlen(c.file) + 1), c.line, c.function, SLOG_MASK_NONE,
                row(c.level), c.message, 5);
        ASSERT_EQ(RecordingAppenders::lines.size(), 1u);
        const std::string &line = RecordingAppenders::lines[0];
        // Large enough for the longest name plus the rest of the header, so the reference text is
        // cut only by the explicit limit below and not by snprintf.
        std::vector<char> expected(3 * SLOG_MAX_LINE_SIZE);
        int n = snprintf(expected.data(), expected.size(), " %-5s [%5u] (%s:%d) <%s.%s> - ", row(c.level)->name,
                static_cast<unsigned>(getpid()), c.file[0] == '/' ? strrchr(c.file, '/') + 1 : c.file, c.line, "",
                c.function);
        n += snprintf(expected.data() + n, expected.size() - static_cast<size_t>(n), c.message, 5);
        // Room is left for the stamp and the line break: 21 + (SLOG_MAX_LINE_SIZE - 22) + 1 is
        // exactly SLOG_MAX_LINE_SIZE. The break is added after the cut, so a shortened line still
        // ends with one.
        const std::string want = std::string(expected.data(), std::min<size_t>(n, SLOG_MAX_LINE_SIZE - 1 - kStampLen))
                + "\n";
        ASSERT_GT(line.size(), kStampLen) << c.line;
        EXPECT_EQ(line.substr(kStampLen), want) << c.line << " " << strlen(c.file) << " " << strlen(c.function);
    }
}

TEST(LogLine, OverlongMessageIsCutToBuffer) {
    std::string big(3 * SLOG_MAX_LINE_SIZE, 'x');
    RecordingAppenders::install({SLOG_KIND_FILE});
    _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, row(SLOG_LEVEL_INFO), "%s", big.c_str());
    ASSERT_EQ(RecordingAppenders::lines.size(), 1u);
    const std::string &line = RecordingAppenders::lines[0];
    // The limit includes the line break, which replaces message text rather than coming on top of
    // it; the x just before it shows that the line was filled to the end.
    EXPECT_EQ(line.size(), static_cast<size_t>(SLOG_MAX_LINE_SIZE));
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line[line.size() - 2], 'x');
}

TEST(LogLine, ThreadPathReplacesAppenderFile) {
    RecordingAppenders::install({SLOG_KIND_FILE, SLOG_KIND_FILE});
    pev::log::ThreadLogPaths *pPaths = pev::log::threadLogPaths();
    ASSERT_NE(pPaths, nullptr);
    // Ties the thread's paths to the appender set now published, since entry i of the paths stands
    // for appender i of that set.
    pPaths->generation = pev::log::instance().published().generation;
    snprintf(pPaths->paths[1], pev::log::kLogPathSize, "/tmp/thread-own.log");
    _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, row(SLOG_LEVEL_INFO), "m");
    ASSERT_EQ(RecordingAppenders::paths.size(), 2u);
    EXPECT_EQ(RecordingAppenders::paths[0], "/tmp/appender0.log");
    EXPECT_EQ(RecordingAppenders::paths[1], "/tmp/thread-own.log");
    EXPECT_EQ(RecordingAppenders::lines[0], RecordingAppenders::lines[1]) << "formatted once, same bytes";
    // This thread goes on to run other tests, so its path is emptied here; an empty entry leaves
    // the appender's own file in use, as entry 0 showed.
    pPaths->paths[1][0] = '\0';
}

// A thread's own paths go with the thread (the leak check at exit sees any that stay).
TEST(LogLine, ThreadPathsEndWithTheirThread) {
    for (int i = 0; i < 4; ++i) {
        std::thread([] {
            pev::log::ThreadLogPaths *pPaths = pev::log::threadLogPaths();
            ASSERT_NE(pPaths, nullptr);
            // A second call in the same thread must return the same block, not allocate another.
            EXPECT_EQ(pev::log::threadLogPaths(), pPaths);
            snprintf(pPaths->paths[0], pev::log::kLogPathSize, "/tmp/thread-own.log");
        }).join();
    }
}

TEST(LogLine, ErrnoSurvives) {
    RecordingAppenders::install({SLOG_KIND_FILE});
    // Swaps in a logger that fails and sets errno. It captures nothing, which is what lets the
    // lambda convert to the plain function pointer stored in the appender.
    pev::log::instance().published().appenders[0].fnLogger = [](SLogAppender *, const char *, const SLogLevel *, const char *,
            int32_t) -> int32_t {
        errno = EIO;
        return -1;
    };
    // A nonzero errno at entry comes back after the call, whatever the appender did to it. With 0
    // at entry the appender's EIO stays visible.
    errno = ENOENT;
    _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, row(SLOG_LEVEL_INFO), "m");
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, row(SLOG_LEVEL_INFO), "m");
    EXPECT_EQ(errno, EIO) << "a zero errno is not restored";
}

TEST(LogSimpleness, EmptyPlaceAndFixedLevels) {
    struct Case { void (*fn)(const char *, ...); const char *level; };
    // INFO and WARN carry a trailing blank because the level is padded to five columns. These
    // functions take no place of call, so file and function print empty and the line number is 0.
    const Case kCases[] = {
        {_SLog_LogSimpleness, "TRACE"}, {_SLog_DebugSimplenessMasked, "DEBUG"}, {_SLog_InfoSimpleness, "INFO "},
        {_SLog_WarnSimpleness, "WARN "}, {_SLog_ErrorSimpleness, "ERROR"}, {_SLog_BzInfoSimpleness, "BZINF"},
        {_SLog_BzWarnSimplenessMasked, "BZWRN"}, {_SLog_BzErrorSimpleness, "BZERR"}, {_SLog_FatalSimpleness, "FATAL"},
    };
    for (const auto &c : kCases) {
        FdCapture err(2);
        c.fn("msg[%d]", 5);
        const std::string text = err.text();
        EXPECT_NE(text.find(std::string(" ") + c.level + " ["), std::string::npos) << text;
        EXPECT_NE(text.find("] (:0) <.> - msg[5]\n"), std::string::npos) << text;
    }
    FdCapture err(2);
    _SLog_LogFullSimpleness(row(SLOG_LEVEL_BZERR), "full");
    EXPECT_NE(err.text().find("BZERR"), std::string::npos);
}

TEST(LogSimpleness, Asserts) {
    FdCapture err(2);
    // A condition that holds must print nothing at all, not even a header.
    _SLog_AssertSimpleness(1, "fine %d", 1);
    EXPECT_EQ(err.text(), "");
    _SLog_AssertSimpleness(0, "broken %d", 2);
    EXPECT_NE(err.text().find("(nuv_log_instance:"), std::string::npos) << err.text();
    EXPECT_NE(err.text().find("[ERROR] ASSERT: FALSE - broken 2"), std::string::npos) << err.text();
    // The RV form returns the value it was given whether the condition fails (77) or holds (78),
    // so it can be used directly in a return statement.
    EXPECT_EQ(_SLog_AssertSimplenessRV(0, 77, "x"), 77);
    EXPECT_EQ(_SLog_AssertSimplenessRV(1, 78, "x"), 78);
}

TEST(LogTime, MatchesGmtimeShiftedByEightHours) {
    // The fixed seed gives the same instants on every run, so a failure can be repeated. None of
    // the instants is negative.
    std::mt19937_64 rng(20261216);
    // Chosen around boundaries: 57600 + 28800 = 86400, so 57599 and 57600 lie on either side of
    // midnight at UTC+8. The instant written as a subtraction is 1709136000, the start of the leap
    // day tested below.
    std::vector<int64_t> instants = {0, 59, 86399, 57599, 57600, 951782399, 951868799, 951868800,
            1709164800 - 8 * 3600, 4107542399, 2147483647, 4102444800LL + 86400 * 365};
    std::uniform_int_distribution<int64_t> dist(0, 253402300799LL / 2);
    for (int i = 0; i < 100000; ++i) {
        instants.push_back(dist(rng));
    }
    for (int64_t t : instants) {
        // UTC+8 is a fixed offset without daylight saving, so gmtime_r on the shifted instant
        // gives the reference without depending on the machine's time zone.
        time_t shifted = static_cast<time_t>(t + 8 * 3600);
        struct tm tm;
        gmtime_r(&shifted, &tm);
        const pev::log::CivilTime ct = pev::log::toUtc8(t);
        ASSERT_EQ(ct.year, tm.tm_year + 1900) << t;
        ASSERT_EQ(ct.month, tm.tm_mon + 1) << t;
        ASSERT_EQ(ct.day, tm.tm_mday) << t;
        ASSERT_EQ(ct.hour, tm.tm_hour) << t;
        ASSERT_EQ(ct.minute, tm.tm_min) << t;
        ASSERT_EQ(ct.second, tm.tm_sec) << t;
    }
}

TEST(LogTime, DayChangesAtSixteenUtc) {
    // 2024-02-28 15:59:59 UTC is 23:59:59 of the 28th at UTC+8; one second later the leap day begins.
    const pev::log::CivilTime before = pev::log::toUtc8(1709135999);
    const pev::log::CivilTime after = pev::log::toUtc8(1709136000);
    EXPECT_EQ(before.day, 28);
    EXPECT_EQ(before.hour, 23);
    EXPECT_EQ(after.month, 2);
    EXPECT_EQ(after.day, 29);
    EXPECT_EQ(after.hour, 0);
}

TEST(LogConcurrency, WholeLinesFromManyThreads) {
    FdCapture err(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Copies t, because the loop variable changes and goes away while the threads are still
        // running.
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, row(SLOG_LEVEL_INFO), "thread[%d] line[%d]", t, i);
            }
        });
    }
    for (auto &th : threads) th.join();
    const std::string text = err.text();
    const std::regex line(R"(^\d{8}-\d{2}:\d{2}:\d{2}\.\d{3} INFO  \[ *\d+\] \(t\.c:1\) <\.fn> - thread\[\d\] line\[\d+\]$)");
    size_t count = 0, pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // Text after the last line break would be a torn line and fails here. Two lines mixed
        // together fail the pattern, and a lost line shows in the count of 8 * 200 = 1600.
        ASSERT_NE(end, std::string::npos);
        ASSERT_TRUE(std::regex_match(text.substr(pos, end - pos), line)) << text.substr(pos, end - pos);
        ++count;
        pos = end + 1;
    }
    EXPECT_EQ(count, 8u * 200u);
}
