// What the sub-commands of the testers share: option values, output streams, pacing, clocks,
// wall-clock stamps and CPU binding. Each helper writes the option's own message on failure, so a
// sub-command's parser stays a table of cases.
#ifndef PEV_TESTER_COMMON_TESTER_UTIL_HPP
#define PEV_TESTER_COMMON_TESTER_UTIL_HPP

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>

#include <getopt.h>

typedef void (*F_TESTER_USAGE_T)(void);

// Room of a wall-clock stamp "%d%02d%02d-%02d:%02d:%02d.%03d" and its NUL.
#define TESTER_STAMP_SIZE       22
// Longest -F path and -o path kept; a longer one is refused rather than cut to another file.
#define TESTER_MAX_PATH_LEN     255
// Longest -m text kept.
#define TESTER_MAX_MSG_LEN      1023

// A 32-bit (or 64-bit) number within [min, max]; on failure the message goes to standard error
// (a "%s" in it gets the text) and the result is -22.
int32_t TesterUtil_ParseInt(const char *pText, int64_t min, int64_t max, const char *pErrMsg, int32_t *pOut);
int32_t TesterUtil_ParseInt64(const char *pText, int64_t min, int64_t max, const char *pErrMsg, int64_t *pOut);

// The options that every sub-command of the order tester shares. -22 after their message.
int32_t TesterUtil_ApplySourceType(const char *pText);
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

// An optional output argument: NULL or "stdout" standard output (when isNullStdout), "stderr",
// else the file opened with fopen's mode. NULL with errno set when the file cannot be opened.
FILE *TesterUtil_OpenOutput(const char *pPath, int32_t isNullStdout, const char *pMode);
// -o of the order and query sub-commands: replaces *ppStream by the output the argument names;
// -22 after "ERROR: Open output file failure!" when the file cannot be opened.
int32_t TesterUtil_ReplaceOutput(FILE **ppStream, const char *pArg);
// Closes a stream the helper above opened (never the standard streams).
void TesterUtil_CloseOutput(FILE *pStream);
// Copies a path without its surrounding blanks; -1 when it is longer than the room allows.
int32_t TesterUtil_CopyPath(char *pBuf, size_t bufSize, const char *pPath);

// Intervals in microseconds sleep as whole milliseconds, at least 1 ms; a stop request (see
// tester_stop.hpp) ends the sleep.
void TesterUtil_SleepUs(int64_t us);
// A plain sleep, also after a stop request: for the pauses of a run's clean end.
void TesterUtil_SleepMs(int64_t ms);
// The start delay of the order and cancel sub-commands (-D, microseconds; negative: random);
// a stop request ends it.
void TesterUtil_DelayStart(int64_t us);

// The real-time clock; the difference b - a in microseconds.
struct timespec TesterUtil_Now(void);
double TesterUtil_DiffUs(int64_t aSec, int64_t aNsec, int64_t bSec, int64_t bNsec);
// The wall-clock stamp of the time (NULL: now) at UTC+8.
char *TesterUtil_FormatStamp(char *pBuf, const struct timespec *pTime);

// Binds the calling thread to the CPU set of "<key>[0]" or "<key>" of the tester's file; a
// failure is logged and ignored, as the tester runs unbound then.
void TesterUtil_BindCpuSet(const char *pCfgFile, const char *pBaseKey);

#endif  // PEV_TESTER_COMMON_TESTER_UTIL_HPP
