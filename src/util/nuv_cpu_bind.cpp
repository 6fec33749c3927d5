#include "util/nuv_cpu_bind.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "util/string_convert.h"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

constexpr int32_t kFormatBufSize = 256;

bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDelimiter(char c) {
    return c == ',' || isBlank(c);
}

// Splits the text at blanks and commas into at most maxFields non-empty fields and returns
// how many it found (maxFields when there are more).
int32_t splitCpuFields(std::string_view text, std::string_view *pFields, int32_t maxFields) {
    int32_t count = 0;
    size_t pos = 0;
    while (pos < text.size() && count < maxFields) {
        while (pos < text.size() && isDelimiter(text[pos])) {
            ++pos;
        }
        const size_t start = pos;
        while (pos < text.size() && !isDelimiter(text[pos])) {
            ++pos;
        }
        if (pos > start) {
            pFields[count++] = text.substr(start, pos - start);
        }
    }
    return count;
}

// A CPU number field, converted by the kit's strict integer rules.
bool parseCpuNo(std::string_view field, int32_t *pOut) {
    char buf[32];
    if (field.empty() || field.size() >= sizeof(buf)) {
        return false;
    }
    memcpy(buf, field.data(), field.size());
    buf[field.size()] = '\0';
    return SStr_Strtoi(buf, pOut) == 0;
}

int64_t currentTid() {
    return static_cast<int64_t>(syscall(SYS_gettid));
}

}  // namespace

extern "C" {

int32_t SCpu_GetCpusetCount(const SCpuSet *pCpuSet) {
    int32_t count = 0;
    while (pCpuSet && count < SCPU_MAX_CPUSET_COUNT && pCpuSet->cpuNo[count] != 0) {
        ++count;
    }
    return count;
}

int32_t SCpu_FormatCpuset(const SCpuSet *pCpuSet, char *pOutputBuf, int32_t bufSize) {
    if (unlikely(!pOutputBuf || bufSize <= 0)) {
        SLOG_ERROR("Invalid output buffer! pOutputBuf[%p], bufSize[%d]", static_cast<void *>(pOutputBuf), bufSize);
        return pev::fail(EINVAL);
    }
    pOutputBuf[0] = '\0';
    if (unlikely(!pCpuSet)) {
        SLOG_ERROR("Invalid params! pCpuSet[%p]", static_cast<const void *>(pCpuSet));
        return pev::fail(EINVAL);
    }

    const int32_t count = SCpu_GetCpusetCount(pCpuSet);
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t room = bufSize - used;
        const int32_t len = snprintf(pOutputBuf + used, static_cast<size_t>(room), i == 0 ? "%d" : ", %d",
                pCpuSet->cpuNo[i]);
        if (len >= room) {
            return i;
        }
        used += len;
    }
    return count;
}

int32_t SCpu_ParseCpusetValue(const char *pCfgValue, SCpuSet *pCpuSetBuf) {
    if (unlikely(!pCfgValue || !pCpuSetBuf)) {
        SLOG_ERROR("Invalid params! pCfgValue[%p], pCpuSetBuf[%p]", static_cast<const void *>(pCfgValue),
                static_cast<void *>(pCpuSetBuf));
        return pev::fail(EINVAL);
    }
    memset(pCpuSetBuf, 0, sizeof(SCpuSet));

    std::string_view text(pCfgValue, strnlen(pCfgValue, SCPU_MAX_CPUSET_TEXT + 1));
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    if (text.size() > SCPU_MAX_CPUSET_TEXT) {
        text = text.substr(0, SCPU_MAX_CPUSET_TEXT);
    }
    std::string_view fields[SCPU_MAX_CPUSET_COUNT + 1];
    const int32_t count = splitCpuFields(text, fields, SCPU_MAX_CPUSET_COUNT + 1);
    if (unlikely(count > SCPU_MAX_CPUSET_COUNT)) {
        SLOG_ERROR("Invalid cpuset string, too many field! count[%d], maxCount[%d], pCfgValue['%s']", count,
                SCPU_MAX_CPUSET_COUNT, pCfgValue);
        return pev::fail(EINVAL);
    }

    for (int32_t i = 0; i < count; ++i) {
        int32_t cpuNo = 0;
        if (unlikely(!parseCpuNo(fields[i], &cpuNo) || cpuNo < 1 || cpuNo > SCPU_MAX_CPU_NO)) {
            SLOG_ERROR("Invalid CPU No! index[%d], cpuNo[%d], range[1-%d], pCfgValue['%s']", i, cpuNo,
                    SCPU_MAX_CPU_NO, pCfgValue);
            memset(pCpuSetBuf, 0, sizeof(SCpuSet));
            return pev::fail(EINVAL);
        }
        pCpuSetBuf->cpuNo[i] = static_cast<uint16_t>(cpuNo);
    }
    return count;
}

int32_t SCpu_SetCpuAffinity(const SCpuSet *pCpuSet) {
    if (unlikely(!pCpuSet)) {
        SLOG_ERROR("Invalid params! pCpuSet[%p]", static_cast<const void *>(pCpuSet));
        return pev::fail(EINVAL);
    }
    char text[kFormatBufSize];
    SCpu_FormatCpuset(pCpuSet, text, sizeof(text));
    const int32_t count = SCpu_GetCpusetCount(pCpuSet);
    if (count == 0) {
        return 0;
    }

    // CPU_SETSIZE is 1024 bits, which covers every number a set may hold.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int32_t i = 0; i < count; ++i) {
        if (likely(pCpuSet->cpuNo[i] <= SCPU_MAX_CPU_NO)) {
            CPU_SET(pCpuSet->cpuNo[i] - 1U, &mask);
        }
    }
    if (unlikely(sched_setaffinity(0, sizeof(mask), &mask) != 0)) {
        const int32_t err = errno;
        SLOG_ERROR("Set CPU affinity failure, sched_setaffinity() error! pid[%u], tid[%lld], CPUSET['%s'], error[%d]",
                static_cast<unsigned>(getpid()), static_cast<long long>(currentTid()), text, err);
        errno = err;
        return -1;
    }
    SLOG_INFO("Set CPU affinity success! PID: [%u TID(%lld)]  ==>  CPUSET: ['%s']", static_cast<unsigned>(getpid()),
            static_cast<long long>(currentTid()), text);
    return count;
}

int32_t SCpu_SetCpuAffinityByStr(const char *pCpuSetStr) {
    SCpuSet cpuSet;
    int32_t ret = SCpu_ParseCpusetValue(pCpuSetStr, &cpuSet);
    if (unlikely(ret < 0)) {
        SLOG_ERROR("Parse CPUSET string failure! ret[%d], pCpuSetStr['%s']", ret, pCpuSetStr ? pCpuSetStr : "NULL");
        return ret;
    }
    ret = SCpu_SetCpuAffinity(&cpuSet);
    if (unlikely(ret < 0)) {
        SLOG_ERROR("Set CPU affinity failure! ret[%d], pCpuSetStr['%s']", ret, pCpuSetStr);
        return ret;
    }
    return 0;
}

}  // extern "C"
