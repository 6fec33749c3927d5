/*
 * Turns CPU lists written as text, such as "1, 3 5", into an SCpuSet and binds the calling thread
 * to those CPUs. The text comes straight from the caller or from a configuration, where up to five
 * keys are tried in order before a default key, unless a flag switches binding off. The numbered
 * variants all pass through the five-key forms, which share one parser and one binding step. CPU
 * numbers count from 1, since a 0 ends the set. Negative results are failures, and 0 from the
 * configuration parser means there is nothing to bind.
 */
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
#include <memory>
#include <new>
#include <string_view>

#include "config/nuv_cfg_getters.h"
#include "config/nuv_cfg_internal.hpp"
#include "util/char_class.hpp"
#include "util/nuv_app_info.h"
#include "util/string_convert.h"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

using pev::isBlank;
using pev::cfg::orNull;

// Room for the set's text in log lines; a longer list is cut there only, as the binding works on
// the set itself.
constexpr int32_t kFormatBufSize = 256;
// Must match the number of keys listed in SCpu_ParseCpuAffinityCfg5, whose array is passed by
// reference with this exact size.
constexpr int32_t kCfgKeyCount = 5;
// Both key names are also spelled out in log messages below, which need the same change when a key
// is renamed.
constexpr const char *kEnableKey = "cpuset.enable";
constexpr const char *kDefaultKey = "cpuset.default";

bool isDelimiter(char c) {
    return c == ',' || isBlank(c);
}

// Splits the text at blanks and commas into at most maxFields non-empty fields and returns
// how many it found (maxFields when there are more).
int32_t splitCpuFields(std::string_view text, std::string_view *pFields, int32_t maxFields) {
    // The fields are views into the caller's text and are valid only as long as it is. Runs of
    // separators count as one: "1,,2 " gives "1" and "2".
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
        // Separators at the end of the text leave start at the end with nothing behind it, which
        // must not count as a field.
        if (pos > start) {
            pFields[count++] = text.substr(start, pos - start);
        }
    }
    return count;
}

// A CPU number field, converted by the kit's strict integer rules.
bool parseCpuNo(std::string_view field, int32_t *pOut) {
    // The conversion needs a terminated string and a view has no NUL, hence the copy. A field of
    // 32 or more characters is refused rather than cut, as a cut number would be a different one.
    char buf[32];
    if (field.empty() || field.size() >= sizeof(buf)) {
        return false;
    }
    memcpy(buf, field.data(), field.size());
    buf[field.size()] = '\0';
    return SStr_Strtoi(buf, pOut) == 0;
}

// Affinity belongs to a thread, so the log lines need the thread's id beside the process id.
int64_t currentTid() {
    return static_cast<int64_t>(syscall(SYS_gettid));
}

// NULL and "" both mark an unused key, which lets the shorter variants pass NULL for the keys they
// lack.
bool isKeyGiven(const char *pKey) {
    return pKey && *pKey;
}

// pWhich is "" for the enable flag and the caller's keys, "default " for the fallback key.
int32_t logCfgReadFailure(const SCfgInfo *pCfgInfo, const char *pWhich, const char *pKey, int32_t ret) {
    SLOG_ERROR("Parse %sCPU affinity config (%s) failure! ret[%d], __lastError[%d], __lastValue[%s]", pWhich, pKey,
            ret, pCfgInfo->__lastError, orNull(pCfgInfo->__lastValue));
    return ret;
}

// The value of the first given key that holds one; *ppFinalKey stays NULL when none does.
int32_t readFirstCpusetValue(SCfgInfo *pCfgInfo, const char *const (&keys)[kCfgKeyCount], const char **ppFinalKey,
        const char **ppValue) {
    // The order of the keys is their priority. A read error ends the search at once instead of
    // falling through to a key of lower priority.
    for (const char *pKey : keys) {
        if (!isKeyGiven(pKey)) {
            continue;
        }
        // With NULL as the default, a key that is absent can be told from one that holds a value.
        const int32_t ret = SCfg_GetString(pCfgInfo, pKey, nullptr, ppValue);
        if (unlikely(ret < 0)) {
            return logCfgReadFailure(pCfgInfo, "", pKey, ret);
        }
        if (*ppValue) {
            *ppFinalKey = pKey;
            return 0;
        }
    }

    const int32_t ret = SCfg_GetString(pCfgInfo, kDefaultKey, nullptr, ppValue);
    if (unlikely(ret < 0)) {
        return logCfgReadFailure(pCfgInfo, "default ", kDefaultKey, ret);
    }
    if (!*ppValue) {
        SLOG_DEBUG("Can not found CPU affinity config! key1[%s], key2[%s], key3[%s], key4[%s], key5[%s], "
                "default[cpuset.default]", orNull(keys[0]), orNull(keys[1]), orNull(keys[2]), orNull(keys[3]),
                orNull(keys[4]));
        // Success without a value: the caller recognises it by the final key that is still NULL.
        return 0;
    }
    SLOG_DEBUG("Use default CPU affinity config! key1[%s], key2[%s], key3[%s], key4[%s], key5[%s], "
            "default[cpuset.default], value[%s]", orNull(keys[0]), orNull(keys[1]), orNull(keys[2]),
            orNull(keys[3]), orNull(keys[4]), *ppValue);
    *ppFinalKey = kDefaultKey;
    return 0;
}

// Releases what the handle holds before freeing the handle itself. It may only own an initialised
// handle, which is why loadCpusetCfg hands one over only after success.
struct CfgReleaser {
    void operator()(SCfgInfo *pCfgInfo) const {
        SCfg_Release(pCfgInfo);
        delete pCfgInfo;
    }
};
// The handle is some 12 KiB: kept off the stack of threads that bind themselves at start.
using CfgHandle = std::unique_ptr<SCfgInfo, CfgReleaser>;

// Finds and loads the file into a new handle; the negative result of the failing step otherwise.
int32_t loadCpusetCfg(const char *pCfgFile, const char *pKey1, CfgHandle *pHandle) {
    char path[SENV_MAX_PATH_SIZE];
    if (unlikely(!SEnv_GetCfgFilePath(path, pCfgFile))) {
        SLOG_ERROR("Can not found config file! cfgFile[%s], APP_HOME[%s]", orNull(pCfgFile), SEnv_GetHome());
        return pev::fail(EINVAL);
    }
    // The nothrow form turns lack of memory into an error result, so no exception leaves the C
    // functions that call this.
    SCfgInfo *pCfgInfo = new (std::nothrow) SCfgInfo();
    int32_t ret = pCfgInfo ? SCfg_Initialize(pCfgInfo, path, SCFG_SOURCE_INI_FILE) : pev::fail(ENOMEM);
    if (unlikely(ret < 0)) {
        // A failed initialisation has already released the handle.
        delete pCfgInfo;
        SLOG_ERROR("Load config file failure! ret[%d], cfgFile[%s], key1[%s]", ret, path, orNull(pKey1));
        return ret;
    }
    // From here the caller's CfgHandle owns the configuration and releases it on every return
    // path.
    pHandle->reset(pCfgInfo);
    return 0;
}

}  // namespace

extern "C" {

// Counts up to the first 0 or to the capacity, so a full set needs no terminator. Entries behind a
// 0 are ignored: 3, 5, 0, 7 counts as 2. A NULL set counts as empty.
int32_t SCpu_GetCpusetCount(const SCpuSet *pCpuSet) {
    int32_t count = 0;
    while (pCpuSet && count < SCPU_MAX_CPUSET_COUNT && pCpuSet->cpuNo[count] != 0) {
        ++count;
    }
    return count;
}

// Returns how many numbers were written whole; a result below SCpu_GetCpusetCount means that the
// text was cut.
int32_t SCpu_FormatCpuset(const SCpuSet *pCpuSet, char *pOutputBuf, int32_t bufSize) {
    if (unlikely(!pOutputBuf || bufSize <= 0)) {
        SLOG_ERROR("Invalid output buffer! pOutputBuf[%p], bufSize[%d]", static_cast<void *>(pOutputBuf), bufSize);
        return pev::fail(EINVAL);
    }
    // Emptied before the set is checked, so the buffer is a valid string after a NULL or an empty
    // set too.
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
        // snprintf returns the length it wanted without the NUL, so a length equal to the room is
        // already cut. With 1, 2, 3 and 5 bytes, "1, 2" fills the buffer, the third number has
        // room 1, and the result is 2.
        if (len >= room) {
            return i;
        }
        used += len;
    }
    return count;
}

// Returns the number of CPUs stored, 0 for a text without fields. On failure the set is left
// empty, provided the pointers were valid.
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
    // One field more than a set can hold: the splitter stops at its limit, and the extra place
    // tells a list that just fits from one that is too long.
    std::string_view fields[SCPU_MAX_CPUSET_COUNT + 1];
    const int32_t count = splitCpuFields(text, fields, SCPU_MAX_CPUSET_COUNT + 1);
    if (unlikely(count > SCPU_MAX_CPUSET_COUNT)) {
        SLOG_ERROR("Invalid cpuset string, too many field! count[%d], maxCount[%d], pCfgValue['%s']", count,
                SCPU_MAX_CPUSET_COUNT, pCfgValue);
        return pev::fail(EINVAL);
    }

    for (int32_t i = 0; i < count; ++i) {
        int32_t cpuNo = 0;
        // A 0 has to be refused here, because stored in the set it would end the list and hide the
        // numbers behind it.
        if (unlikely(!parseCpuNo(fields[i], &cpuNo) || cpuNo < 1 || cpuNo > SCPU_MAX_CPU_NO)) {
            SLOG_ERROR("Invalid CPU No! index[%d], cpuNo[%d], range[1-%d], pCfgValue['%s']", i, cpuNo,
                    SCPU_MAX_CPU_NO, pCfgValue);
            // Numbers before the bad one are already stored: without clearing, "3,x" would leave a
            // set that binds to CPU 3.
            memset(pCpuSetBuf, 0, sizeof(SCpuSet));
            return pev::fail(EINVAL);
        }
        // Duplicates are kept and counted, so "2,2" returns 2 although both set the same bit of
        // the mask later.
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
    // An empty set leaves the thread's present affinity as it is; an empty mask would make the
    // system call fail.
    if (count == 0) {
        return 0;
    }

    // CPU_SETSIZE is 1024 bits, which covers every number a set may hold.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int32_t i = 0; i < count; ++i) {
        // A set filled by hand has not passed the parser's range check.
        if (likely(pCpuSet->cpuNo[i] <= SCPU_MAX_CPU_NO)) {
            // The kernel counts CPUs from 0: number 1 in the set is bit 0 of the mask.
            CPU_SET(pCpuSet->cpuNo[i] - 1U, &mask);
        }
    }
    // The 0 stands for the calling thread, not the whole process: threads already running keep
    // their mask, and those it creates later inherit the new one.
    if (unlikely(sched_setaffinity(0, sizeof(mask), &mask) != 0)) {
        // Saved at once because the logging may change errno, then restored so that the caller
        // sees the reason of the failed call.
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

// Returns 0 on success rather than the count, also for a text without any number, in which case
// nothing is bound.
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

int32_t SCpu_ParseCpuAffinityCfg5(SCfgInfo *pCfgInfo, const char *pKey1, const char *pKey2, const char *pKey3,
        const char *pKey4, const char *pKey5, SCpuSet *pCpuSet) {
    if (unlikely(!pCfgInfo || !pCpuSet)) {
        SLOG_ERROR("Invalid params! pCfgInfo[%p], pCpuSet[%p]", static_cast<void *>(pCfgInfo),
                static_cast<void *>(pCpuSet));
        return pev::fail(EINVAL);
    }
    // Cleared first, so that a caller who binds after a 0 binds nothing.
    memset(pCpuSet, 0, sizeof(SCpuSet));

    int32_t isEnabled = 1;
    // A missing flag counts as enabled; only an explicit false value switches the binding off.
    int32_t ret = SCfg_GetBoolean(pCfgInfo, kEnableKey, 1, &isEnabled);
    if (unlikely(ret < 0)) {
        return logCfgReadFailure(pCfgInfo, "", kEnableKey, ret);
    }
    if (!isEnabled) {
        SLOG_INFO("Disable CPU affinity config by 'cpuset.enable' flag!");
        return 0;
    }

    const char *const keys[kCfgKeyCount] = {pKey1, pKey2, pKey3, pKey4, pKey5};
    const char *pFinalKey = nullptr;
    const char *pValue = nullptr;
    ret = readFirstCpusetValue(pCfgInfo, keys, &pFinalKey, &pValue);
    // Covers a failed read and the case of no configured key, where ret is 0 and the cleared set
    // goes back.
    if (ret < 0 || !pFinalKey) {
        return ret;
    }

    ret = SCpu_ParseCpusetValue(pValue, pCpuSet);
    if (unlikely(ret < 0)) {
        SLOG_ERROR("Parse CPUSET string failure! ret[%d], pStrValue['%s']", ret, pValue);
        return ret;
    }
    SLOG_DEBUG("Parse CPU affinity config success! theFinalKey[%s], theValue['%s'], ret[%d]", pFinalKey, pValue,
            ret);
    // The number of CPUs, so a caller can tell a set to bind from the 0 of a disabled or absent
    // configuration.
    return ret;
}

// The unused keys are passed as NULL and skipped by the search, so the default key follows
// directly after the given ones.
int32_t SCpu_ParseCpuAffinityCfg(SCfgInfo *pCfgInfo, const char *pKey, SCpuSet *pCpuSet) {
    return SCpu_ParseCpuAffinityCfg5(pCfgInfo, pKey, nullptr, nullptr, nullptr, nullptr, pCpuSet);
}

int32_t SCpu_ParseCpuAffinityCfg2(SCfgInfo *pCfgInfo, const char *pKey1, const char *pKey2, SCpuSet *pCpuSet) {
    return SCpu_ParseCpuAffinityCfg5(pCfgInfo, pKey1, pKey2, nullptr, nullptr, nullptr, pCpuSet);
}

int32_t SCpu_ParseCpuAffinityCfg3(SCfgInfo *pCfgInfo, const char *pKey1, const char *pKey2, const char *pKey3,
        SCpuSet *pCpuSet) {
    return SCpu_ParseCpuAffinityCfg5(pCfgInfo, pKey1, pKey2, pKey3, nullptr, nullptr, pCpuSet);
}

int32_t SCpu_ParseCpuAffinityCfg4(SCfgInfo *pCfgInfo, const char *pKey1, const char *pKey2, const char *pKey3,
        const char *pKey4, SCpuSet *pCpuSet) {
    return SCpu_ParseCpuAffinityCfg5(pCfgInfo, pKey1, pKey2, pKey3, pKey4, nullptr, pCpuSet);
}

// Returns 0 when the thread was bound and also when binding is disabled or no key is configured. A
// file that cannot be found or loaded is a failure with the loader's own code; later failures are
// all -1.
int32_t SCpu_LoadAndSetCpuAffinity5(const char *pCfgFile, const char *pKey1, const char *pKey2, const char *pKey3,
        const char *pKey4, const char *pKey5) {
    CfgHandle cfg;
    int32_t ret = loadCpusetCfg(pCfgFile, pKey1, &cfg);
    if (unlikely(ret < 0)) {
        return ret;
    }

    SCpuSet cpuSet;
    ret = SCpu_ParseCpuAffinityCfg5(cfg.get(), pKey1, pKey2, pKey3, pKey4, pKey5, &cpuSet);
    // A 0 ends here as success, without calling the binding step.
    if (ret <= 0) {
        return ret < 0 ? -1 : 0;
    }
    ret = SCpu_SetCpuAffinity(&cpuSet);
    if (unlikely(ret < 0)) {
        SLOG_ERROR("Set CPU affinity failure! ret[%d], configFile[%s], key1[%s], key2[%s], key3[%s], key4[%s], "
                "key5[%s]", ret, pCfgFile, orNull(pKey1), orNull(pKey2), orNull(pKey3), orNull(pKey4),
                orNull(pKey5));
        return -1;
    }
    return 0;
}

// This and the following variants load the file anew on each call; a caller that binds several
// threads can parse once and pass the set to SCpu_SetCpuAffinity in each of them.
int32_t SCpu_LoadAndSetCpuAffinity(const char *pCfgFile, const char *pKey) {
    return SCpu_LoadAndSetCpuAffinity5(pCfgFile, pKey, nullptr, nullptr, nullptr, nullptr);
}

int32_t SCpu_LoadAndSetCpuAffinity2(const char *pCfgFile, const char *pKey1, const char *pKey2) {
    return SCpu_LoadAndSetCpuAffinity5(pCfgFile, pKey1, pKey2, nullptr, nullptr, nullptr);
}

int32_t SCpu_LoadAndSetCpuAffinity3(const char *pCfgFile, const char *pKey1, const char *pKey2, const char *pKey3) {
    return SCpu_LoadAndSetCpuAffinity5(pCfgFile, pKey1, pKey2, pKey3, nullptr, nullptr);
}

int32_t SCpu_LoadAndSetCpuAffinity4(const char *pCfgFile, const char *pKey1, const char *pKey2, const char *pKey3,
        const char *pKey4) {
    return SCpu_LoadAndSetCpuAffinity5(pCfgFile, pKey1, pKey2, pKey3, pKey4, nullptr);
}

}  // extern "C"
