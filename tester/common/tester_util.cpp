// Turns command-line text into checked values and open output streams, and supplies sleeps,
// clocks, time stamps and CPU binding. One loop reads the options and hands them to the caller's
// handler; a refused value ends it with -22. The directory kept at program start is the shared
// state: it has to be stored before the process changes directory and before a relative path is
// resolved. An output argument is first matched against the standard streams, then resolved,
// opened without blocking and turned into a blocking stream. Waits for a FIFO's reader and the
// microsecond sleeps end on a stop request, while the plain millisecond sleep runs its full time.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "tester_util"

#include "common/tester_util.hpp"

#include "common/tester_stop.hpp"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "pev_api/pev_api_settings.h"
#include "util/nuv_app_info.h"
#include "util/nuv_cpu_bind.h"
#include "util/nuv_random.h"
#include "util/output_fd.hpp"
#include "util/string_convert.h"

namespace {

// Whole blanks of an option text.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text without its surrounding blanks: its start, and its length in *pLen.
const char *trimmed(const char *pText, size_t *pLen) {
    const char *pStart = pText ? pText : "";
    while (isBlank(*pStart)) {
        ++pStart;
    }
    // Nothing is copied or cut: the result points into the caller's text, which may go on after
    // *pLen, so callers have to use the length.
    size_t len = strlen(pStart);
    while (len > 0 && isBlank(pStart[len - 1])) {
        --len;
    }
    *pLen = len;
    return pStart;
}

// Where the user stood when the program started; empty until kept (the in-process tests call the
// sub-commands without the frame, so their paths stay as given).
char __startWorkDir[TESTER_MAX_WORK_DIR_LEN + 1] = "";

}  // namespace

int32_t TesterUtil_ParseInt64(const char *pText, int64_t min, int64_t max, const char *pErrMsg, int64_t *pOut) {
    int64_t value = 0;
    // On failure *pOut keeps its old value. pErrMsg is itself the format, so a literal percent
    // sign in it has to be doubled.
    if (!pText || SStr_Strtoll(pText, &value) != 0 || value < min || value > max) {
        fprintf(stderr, pErrMsg, pText ? pText : "");
        return -22;
    }
    *pOut = value;
    return 0;
}

int32_t TesterUtil_ApplySourceType(const char *pText, int32_t (*fnSetSourceType)(int32_t)) {
    int32_t sourceType = 0;
    // INT64_MAX leaves the upper bound to the uint8_t field: 255 passes, 256 is refused.
    if (TesterUtil_ParseNumber<uint8_t>(pText, 0, INT64_MAX, "ERROR: Invalid source type params!\n\n",
            &sourceType) != 0) {
        return -22;
    }
    // The value 1 names the client program, which the server knows as 33.
    fnSetSourceType(sourceType == 1 ? 33 : sourceType);
    return 0;
}

int32_t TesterUtil_ApplyDriverId(const char *pText, const char *pErrMsg) {
    if (!pText || !*pText) {
        fprintf(stderr, "%s", pErrMsg);
        return -22;
    }
    PevApi_SetCustomizedDriverId(pText);
    return 0;
}

int32_t TesterUtil_InvalidOption(int c, F_TESTER_USAGE_T fnUsage) {
    fprintf(stderr, "ERROR: Invalid options! ('%c')\n\n", c);
    fnUsage();
    return -22;
}

int32_t TesterUtil_ParseOptions(int32_t argc, char **argv, const char *pShortOptions,
        const struct option *pLongOptions, F_TESTER_USAGE_T fnUsage, const TesterOptionHandler &fnOption) {
    // getopt keeps its position in globals; without this reset a second parse in the same process
    // would start where the first one ended.
    optind = 1;
    opterr = 1;
    int c = 0;
    int index = 0;
    while ((c = getopt_long(argc, argv, pShortOptions, pLongOptions, &index)) != -1) {
        int32_t ret = 0;
        if (c == 0) {
            // The name stands in for the argument here, so a handler needing the option's value
            // reads optarg.
            ret = fnOption(0, pLongOptions[index].name);
            ret = ret == TESTER_OPTION_NOT_MINE ? 0 : ret;
        } else if (c == 'h') {
            // Help returns -22 like an error, so the caller does not go on to run the sub-command.
            fnUsage();
            return -22;
        } else {
            // An option getopt itself rejects arrives as '?'; a handler that does not know it
            // leads to the usage below.
            ret = fnOption(c, optarg);
            if (ret == TESTER_OPTION_NOT_MINE) {
                return TesterUtil_InvalidOption(c, fnUsage);
            }
        }
        if (ret != 0) {
            return -22;
        }
    }
    return TesterUtil_CheckLeftover(argc, argv, fnUsage);
}

int32_t TesterUtil_CheckLeftover(int argc, char **argv, F_TESTER_USAGE_T fnUsage) {
    if (optind >= argc) {
        return 0;
    }
    fprintf(stderr, "ERROR: Invalid parameters!  ( ");
    for (int i = optind; i < argc; ++i) {
        fprintf(stderr, "'%s' ", argv[i]);
    }
    fprintf(stderr, ")\n\n");
    fnUsage();
    return -22;
}

void TesterUtil_KeepStartWorkDir(void) {
    // A directory longer than the buffer fails here too; the empty text then leaves relative paths
    // unjoined.
    if (!getcwd(__startWorkDir, sizeof(__startWorkDir))) {
        __startWorkDir[0] = '\0';
        return;
    }
    const char *pHomeVar = SEnv_GetAppHomeVar();
    const char *pHome = pHomeVar[0] ? getenv(pHomeVar) : nullptr;
    char home[TESTER_MAX_WORK_DIR_LEN + 1];
    // A home too long to join is left as given: the frame reports the home it cannot use.
    if (pHome && TesterUtil_ResolvePath(home, sizeof(home), pHome) == 0 && home[0] && strcmp(home, pHome) != 0) {
        setenv(pHomeVar, home, 1);
    }
}

int32_t TesterUtil_ResolvePath(char *pBuf, size_t bufSize, const char *pPath) {
    size_t len = 0;
    const char *pStart = trimmed(pPath, &len);
    const bool isJoined = len > 0 && pStart[0] != '/' && __startWorkDir[0];
    const int n = isJoined ? snprintf(pBuf, bufSize, "%s%s%.*s", __startWorkDir,
                                     strcmp(__startWorkDir, "/") == 0 ? "" : "/", static_cast<int>(len), pStart)
                           : snprintf(pBuf, bufSize, "%.*s", static_cast<int>(len), pStart);
    // snprintf returns the length the whole text needed, so a result equal to bufSize already
    // lacks room for the NUL.
    if (n < 0 || static_cast<size_t>(n) >= bufSize) {
        pBuf[0] = '\0';
        return -1;
    }
    return 0;
}

int TesterUtil_StdStreamFd(const char *pArg) {
    size_t len = 0;
    const char *pName = trimmed(pArg, &len);
    // The length is compared first because the text is not cut after its trimmed end: "stdout.log"
    // has length 10 and stays a file name.
    if (len == 6 && strncasecmp(pName, "stdout", 6) == 0) {
        return 1;
    }
    return len == 6 && strncasecmp(pName, "stderr", 6) == 0 ? 2 : 0;
}

FILE *TesterUtil_OpenOutput(const char *pPath, int32_t isNullStdout, const char *pMode) {
    const int fd = TesterUtil_StdStreamFd(pPath);
    if (fd != 0) {
        return fd == 1 ? stdout : stderr;
    }
    char path[TESTER_MAX_PATH_LEN + 1];
    if (TesterUtil_ResolvePath(path, sizeof(path), pPath) != 0) {
        // Resolving sets no errno, and callers report the failure from it.
        errno = ENAMETOOLONG;
        return nullptr;
    }
    if (!path[0]) {
        return isNullStdout ? stdout : nullptr;
    }
    return TesterUtil_OpenOutputStream(path, pMode);
}

int TesterUtil_OpenOutputFd(const char *pPath, int flags, int mode, const std::function<bool()> &isEnding) {
    return pev::openOutputFd(pPath, flags | O_WRONLY | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode),
            [&isEnding] { return TesterStop_IsRequested() || (isEnding && isEnding()); });
}

FILE *TesterUtil_OpenOutputStream(const char *pPath, const char *pMode, const std::function<bool()> &isEnding) {
    const bool isAppend = pMode[0] == 'a';
    const int fd = TesterUtil_OpenOutputFd(pPath, isAppend ? O_APPEND : O_TRUNC, 0666, isEnding);
    if (fd < 0) {
        return nullptr;
    }
    // With O_NONBLOCK left on, a full FIFO would make stdio's flush fail with EAGAIN instead of
    // waiting.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *pStream = fdopen(fd, isAppend ? "a" : "w");
    if (!pStream) {
        // close() may change errno, and the caller needs the reason fdopen failed.
        const int err = errno;
        close(fd);
        errno = err;
    }
    return pStream;
}

bool TesterUtil_IsOpenStopped(int err) {
    return err == ENXIO && TesterStop_IsRequested();
}

bool TesterUtil_IsRegularFd(int fd) {
    return pev::isRegularFd(fd);
}

int32_t TesterUtil_ReplaceOutput(FILE **ppStream, const char *pArg) {
    // Closing first flushes the old stream before the same path could be truncated. After a failed
    // open *ppStream is NULL, not the closed stream.
    TesterUtil_CloseOutput(*ppStream);
    *ppStream = TesterUtil_OpenOutput(pArg, 1, "w");
    if (!*ppStream) {
        const int err = errno;
        if (!TesterUtil_IsOpenStopped(err)) {
            fprintf(stderr, "ERROR: Open output file failure! path[%s], error[%d - %s]\n\n", pArg, err, strerror(err));
        }
        return -22;
    }
    return 0;
}

void TesterUtil_CloseOutput(FILE *pStream) {
    if (pStream && pStream != stdout && pStream != stderr) {
        fclose(pStream);
    }
}

void TesterUtil_SleepMs(int64_t ms) {
    if (ms <= 0) {
        return;
    }
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    // nanosleep stores the time left back into ts, so an interrupted sleep resumes with the rest
    // instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void TesterUtil_SleepUs(int64_t us) {
    if (us > 0) {
        // Fractions are dropped: 2999 us sleeps 2 ms, while 1 to 1000 us sleeps 1 ms.
        TesterStop_SleepMs(us > 1000 ? us / 1000 : 1);
    }
}

void TesterUtil_DelayStart(int64_t us) {
    if (us >= 0) {
        TesterUtil_SleepUs(us);
        return;
    }
    // A delay within 100 us would round up to 1 ms whatever was drawn, so the sleep is fixed.
    if (us >= -100) {
        (void) __SRandom_Random(100);
        TesterStop_SleepMs(1);
        return;
    }
    // Processes started together spread their start over the range in steps of 10 us.
    const int64_t steps = (-us) / 10;
    // For us = -50000 there are 5000 steps; a draw of 1234 gives 12350 us, slept as 12 ms.
    const int64_t delayUs = __SRandom_Random(steps) * 10 + 10;
    TesterStop_SleepMs(delayUs > 1000 ? delayUs / 1000 : 1);
}

int64_t TesterUtil_MonotonicMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct timespec TesterUtil_Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

double TesterUtil_DiffUs(int64_t aSec, int64_t aNsec, int64_t bSec, int64_t bNsec) {
    // Subtracting as integers keeps the nanoseconds exact before the conversion. A negative
    // nanosecond part is fine: 10 s 900000000 ns to 11 s 100000000 ns gives 1000000 - 800000 =
    // 200000 us.
    return static_cast<double>(bSec - aSec) * 1e6 + static_cast<double>(bNsec - aNsec) / 1e3;
}

char *TesterUtil_FormatStamp(char *pBuf, const struct timespec *pTime) {
    const struct timespec now = pTime ? *pTime : TesterUtil_Now();
    // Shifting by 28800 s and then formatting as UTC gives UTC+8 whatever time zone the machine
    // has.
    const time_t shifted = now.tv_sec + 8 * 3600;
    struct tm tm;
    gmtime_r(&shifted, &tm);
    // The compiler cannot see the fields' ranges: format wide, keep what fits.
    char wide[96];
    snprintf(wide, sizeof(wide), "%d%02d%02d-%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    // pBuf needs TESTER_STAMP_SIZE bytes: a four-digit year makes exactly 21 characters plus the
    // NUL.
    snprintf(pBuf, TESTER_STAMP_SIZE, "%.*s", TESTER_STAMP_SIZE - 1, wide);
    return pBuf;
}

void TesterUtil_BindCpuSet(const char *pCfgFile, const char *pBaseKey) {
    char indexedKey[128];
    snprintf(indexedKey, sizeof(indexedKey), "%s[%d]", pBaseKey, 0);
    if (SCpu_LoadAndSetCpuAffinity2(pCfgFile, indexedKey, pBaseKey) < 0) {
        SLOG_ERROR("设置CPU亲和性失败! (%s: [%s, %s])", pCfgFile, indexedKey, pBaseKey);
    }
}
