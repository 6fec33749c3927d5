#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "tester_util"

#include "common/tester_util.hpp"

#include "common/tester_stop.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "pev_api/pev_api_settings.h"
#include "util/nuv_cpu_bind.h"
#include "util/nuv_random.h"
#include "util/string_convert.h"

namespace {

template <typename T, int32_t (*fnParse)(const char *, T *)>
int32_t parseRanged(const char *pText, int64_t min, int64_t max, const char *pErrMsg, T *pOut) {
    T value = 0;
    if (!pText || fnParse(pText, &value) != 0 || static_cast<int64_t>(value) < min
            || static_cast<int64_t>(value) > max) {
        fprintf(stderr, pErrMsg, pText ? pText : "");
        return -22;
    }
    *pOut = value;
    return 0;
}

// Whole blanks of an option text.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

int32_t TesterUtil_ParseInt(const char *pText, int64_t min, int64_t max, const char *pErrMsg, int32_t *pOut) {
    return parseRanged<int32_t, SStr_Strtoi>(pText, min, max, pErrMsg, pOut);
}

int32_t TesterUtil_ParseInt64(const char *pText, int64_t min, int64_t max, const char *pErrMsg, int64_t *pOut) {
    return parseRanged<int64_t, SStr_Strtoll>(pText, min, max, pErrMsg, pOut);
}

int32_t TesterUtil_ApplySourceType(const char *pText) {
    int32_t sourceType = 0;
    if (TesterUtil_ParseInt(pText, 0, INT32_MAX, "ERROR: Invalid source type params!\n\n", &sourceType) != 0) {
        return -22;
    }
    // The value 1 names the client program, which the server knows as 33.
    __PevApi_SetSourceType(sourceType == 1 ? 33 : (sourceType & 0xFF));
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
    optind = 1;
    opterr = 1;
    int c = 0;
    int index = 0;
    while ((c = getopt_long(argc, argv, pShortOptions, pLongOptions, &index)) != -1) {
        int32_t ret = 0;
        if (c == 0) {
            ret = fnOption(0, pLongOptions[index].name);
            ret = ret == TESTER_OPTION_NOT_MINE ? 0 : ret;
        } else if (c == 'h') {
            fnUsage();
            return -22;
        } else {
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

FILE *TesterUtil_OpenOutput(const char *pPath, int32_t isNullStdout, const char *pMode) {
    if (!pPath || !*pPath) {
        return isNullStdout ? stdout : nullptr;
    }
    if (strcmp(pPath, "stdout") == 0) {
        return stdout;
    }
    if (strcmp(pPath, "stderr") == 0) {
        return stderr;
    }
    return fopen(pPath, pMode);
}

int32_t TesterUtil_ReplaceOutput(FILE **ppStream, const char *pArg) {
    TesterUtil_CloseOutput(*ppStream);
    *ppStream = TesterUtil_OpenOutput(pArg, 1, "w");
    if (!*ppStream) {
        const int err = errno;
        fprintf(stderr, "ERROR: Open output file failure! path[%s], error[%d - %s]\n\n", pArg, err, strerror(err));
        return -22;
    }
    return 0;
}

void TesterUtil_CloseOutput(FILE *pStream) {
    if (pStream && pStream != stdout && pStream != stderr) {
        fclose(pStream);
    }
}

int32_t TesterUtil_CopyPath(char *pBuf, size_t bufSize, const char *pPath) {
    const char *pStart = pPath ? pPath : "";
    while (isBlank(*pStart)) {
        ++pStart;
    }
    size_t len = strlen(pStart);
    while (len > 0 && isBlank(pStart[len - 1])) {
        --len;
    }
    if (len >= bufSize) {
        pBuf[0] = '\0';
        return -1;
    }
    memcpy(pBuf, pStart, len);
    pBuf[len] = '\0';
    return 0;
}

void TesterUtil_SleepMs(int64_t ms) {
    if (ms <= 0) {
        return;
    }
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void TesterUtil_SleepUs(int64_t us) {
    if (us > 0) {
        TesterStop_SleepMs(us > 1000 ? us / 1000 : 1);
    }
}

void TesterUtil_DelayStart(int64_t us) {
    if (us >= 0) {
        TesterUtil_SleepUs(us);
        return;
    }
    if (us >= -100) {
        (void) __SRandom_Random(100);
        TesterStop_SleepMs(1);
        return;
    }
    // Processes started together spread their start over the range in steps of 10 us.
    const int64_t steps = (-us) / 10;
    const int64_t delayUs = __SRandom_Random(steps) * 10 + 10;
    TesterStop_SleepMs(delayUs > 1000 ? delayUs / 1000 : 1);
}

struct timespec TesterUtil_Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

double TesterUtil_DiffUs(int64_t aSec, int64_t aNsec, int64_t bSec, int64_t bNsec) {
    return static_cast<double>(bSec - aSec) * 1e6 + static_cast<double>(bNsec - aNsec) / 1e3;
}

char *TesterUtil_FormatStamp(char *pBuf, const struct timespec *pTime) {
    const struct timespec now = pTime ? *pTime : TesterUtil_Now();
    const time_t shifted = now.tv_sec + 8 * 3600;
    struct tm tm;
    gmtime_r(&shifted, &tm);
    // The compiler cannot see the fields' ranges: format wide, keep what fits.
    char wide[96];
    snprintf(wide, sizeof(wide), "%d%02d%02d-%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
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
