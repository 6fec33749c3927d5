// What the sub-commands of the testers share: option values, output streams, pacing, clocks,
// wall-clock stamps and CPU binding. Each helper writes the option's own message on failure, so a
// sub-command's parser stays a table of cases.
#ifndef PEV_TESTER_COMMON_TESTER_UTIL_HPP
#define PEV_TESTER_COMMON_TESTER_UTIL_HPP

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

#include <getopt.h>

typedef void (*F_TESTER_USAGE_T)(void);

// Room of a wall-clock stamp "%d%02d%02d-%02d:%02d:%02d.%03d" and its NUL.
#define TESTER_STAMP_SIZE       22
// Longest -F path and -o path kept; a longer one is refused rather than cut to another file.
#define TESTER_MAX_PATH_LEN     255
// Longest working directory kept for joining relative paths to it.
#define TESTER_MAX_WORK_DIR_LEN 4095
// Longest -m text kept.
#define TESTER_MAX_MSG_LEN      1023

// A number within [min, max]; on failure the message goes to standard error (a "%s" in it gets
// the text) and the result is -22.
int32_t TesterUtil_ParseInt64(const char *pText, int64_t min, int64_t max, const char *pErrMsg, int64_t *pOut);

// The same for a value that ends up in a narrower field (a record's int8 clEnvId, a uint16 port):
// Field is that field's type, and a number it cannot hold is refused like any other value out of
// range, since stored it would silently turn into another one. *pOut may be wider than Field
// (an option variable whose -1 means "not given").
template <typename Field, typename Out>
int32_t TesterUtil_ParseNumber(const char *pText, int64_t min, int64_t max, const char *pErrMsg, Out *pOut) {
    typedef std::numeric_limits<Field> Limits;
    static_assert(std::is_integral_v<Field> && std::in_range<int64_t>(Limits::max()), "a field up to int64");
    static_assert(std::in_range<Out>(Limits::min()) && std::in_range<Out>(Limits::max()), "room for the field");
    int64_t value = 0;
    if (TesterUtil_ParseInt64(pText, std::max<int64_t>(min, Limits::min()), std::min<int64_t>(max, Limits::max()),
            pErrMsg, &value) != 0) {
        return -22;
    }
    *pOut = static_cast<Out>(value);
    return 0;
}
inline int32_t TesterUtil_ParseInt(const char *pText, int64_t min, int64_t max, const char *pErrMsg, int32_t *pOut) {
    return TesterUtil_ParseNumber<int32_t>(pText, min, max, pErrMsg, pOut);
}

// --source-type of both testers: the API's setter gets 33 for 1 (the client program), else the
// value, which travels in one byte of the log-on. -22 after the option's message.
int32_t TesterUtil_ApplySourceType(const char *pText, int32_t (*fnSetSourceType)(int32_t));
int32_t TesterUtil_ApplyDriverId(const char *pText, const char *pErrMsg);

// "ERROR: Invalid options! ('%c')", the usage, -22.
int32_t TesterUtil_InvalidOption(int c, F_TESTER_USAGE_T fnUsage);
// Arguments left after the options: their message and the usage, -22; none: 0.
int32_t TesterUtil_CheckLeftover(int argc, char **argv, F_TESTER_USAGE_T fnUsage);

// One option of a sub-command: getopt's result and argument (for a long-only option, c 0 and its
// name in place of the argument, the value in optarg); 0, -22 after its message, or
// TESTER_OPTION_NOT_MINE for an option the handler does not know.
#define TESTER_OPTION_NOT_MINE      1
typedef std::function<int32_t(int c, const char *pArg)> TesterOptionHandler;

// The option loop of every sub-command: -h prints the usage; unknown options and leftover
// arguments get their messages and the usage; a long-only option nobody knows is ignored.
// 0, or -22.
int32_t TesterUtil_ParseOptions(int32_t argc, char **argv, const char *pShortOptions,
        const struct option *pLongOptions, F_TESTER_USAGE_T fnUsage, const TesterOptionHandler &fnOption);

// The directory the user ran the program from, kept before the frame changes into the program's
// own directory: paths of the command line and a relative home (the variable that names it is
// made absolute here) mean what they meant where the user stands. Called once, first thing.
void TesterUtil_KeepStartWorkDir(void);
// A path of the command line without its surrounding blanks, a relative one joined to the
// directory kept above; a blank path stays empty. -1 when the result is longer than the room
// allows: cut short it would name another file.
int32_t TesterUtil_ResolvePath(char *pBuf, size_t bufSize, const char *pPath);

// An output argument that names a standard stream, in any letter case and surrounding blanks:
// 1 for "stdout", 2 for "stderr", 0 for anything else (NULL included).
int TesterUtil_StdStreamFd(const char *pArg);

// An output file that may be a FIFO, opened for writing with open's flags (O_WRONLY, O_CREAT and
// O_CLOEXEC added): one that has no reader yet is waited for until a reader comes, a stop is
// requested or isEnding (when given) is true, then -1 with errno ENXIO. A plain open would sit
// out the stop: the stop's signal handlers restart it. The descriptor does not block: it is
// written through TesterDataOutput (tester_output.hpp) or pev::writeOutputFd, which wait for a
// lagging reader in steps.
int TesterUtil_OpenOutputFd(const char *pPath, int flags, int mode, const std::function<bool()> &isEnding = {});
// The same as a stream, with fopen's mode "w" or "a"; its descriptor blocks, as stdio expects.
FILE *TesterUtil_OpenOutputStream(const char *pPath, const char *pMode, const std::function<bool()> &isEnding = {});
// Whether the open of an output failed with err because a stop came while it waited for a FIFO's
// reader: the run ends as asked, and no failure is to be reported.
bool TesterUtil_IsOpenStopped(int err);
// Whether a descriptor is a regular file: only such an output is worth reopening under its path,
// and closing a FIFO would be the end of its reader's input.
bool TesterUtil_IsRegularFd(int fd);

// An optional output argument: NULL or "stdout" standard output (when isNullStdout), "stderr",
// else the file (the path resolved as above) opened as TesterUtil_OpenOutputStream does. NULL
// with errno set when the file cannot be opened.
FILE *TesterUtil_OpenOutput(const char *pPath, int32_t isNullStdout, const char *pMode);
// -o of the order and query sub-commands: replaces *ppStream by the output the argument names;
// -22 after "ERROR: Open output file failure!" when the file cannot be opened.
int32_t TesterUtil_ReplaceOutput(FILE **ppStream, const char *pArg);
// Closes a stream the helper above opened (never the standard streams).
void TesterUtil_CloseOutput(FILE *pStream);

// Intervals in microseconds sleep as whole milliseconds, at least 1 ms; a stop request (see
// tester_stop.hpp) ends the sleep.
void TesterUtil_SleepUs(int64_t us);
// A plain sleep, also after a stop request: for the pauses of a run's clean end.
void TesterUtil_SleepMs(int64_t ms);
// The start delay of the order and cancel sub-commands (-D, microseconds; negative: random);
// a stop request ends it.
void TesterUtil_DelayStart(int64_t us);

// The monotonic clock in milliseconds, for waits and time-outs.
int64_t TesterUtil_MonotonicMs(void);
// The real-time clock; the difference b - a in microseconds.
struct timespec TesterUtil_Now(void);
double TesterUtil_DiffUs(int64_t aSec, int64_t aNsec, int64_t bSec, int64_t bNsec);
// The wall-clock stamp of the time (NULL: now) at UTC+8.
char *TesterUtil_FormatStamp(char *pBuf, const struct timespec *pTime);

// Binds the calling thread to the CPU set of "<key>[0]" or "<key>" of the tester's file; a
// failure is logged and ignored, as the tester runs unbound then.
void TesterUtil_BindCpuSet(const char *pCfgFile, const char *pBaseKey);

#endif  // PEV_TESTER_COMMON_TESTER_UTIL_HPP
