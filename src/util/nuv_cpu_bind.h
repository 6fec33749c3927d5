#ifndef PEV_UTIL_NUV_CPU_BIND_H
#define PEV_UTIL_NUV_CPU_BIND_H

#include <stdint.h>
#include "util/export.h"
#include "config/nuv_configurator.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SCPU_MAX_CPUSET_COUNT   32
#define SCPU_MAX_CPU_NO         1024
/* Characters of a CPU-set text that are read; the rest is ignored. */
#define SCPU_MAX_CPUSET_TEXT    255

/*
 * CPUs a thread is bound to: one-based numbers (n selects the platform's CPU n - 1), each 1 to
 * 1024; the first 0 ends the list. Written in configuration as numbers separated by blanks
 * and/or commas, without ranges ("1, 3 5" and "1,3,5" are the same set).
 */
typedef struct SCpuSet {
    uint16_t    cpuNo[SCPU_MAX_CPUSET_COUNT];
} SCpuSet;
PEV_STATIC_ASSERT(sizeof(SCpuSet) == 64, "SCpuSet layout");

/* Number of CPUs before the first 0; 0 for NULL. */
PEV_API int32_t SCpu_GetCpusetCount(const SCpuSet *pCpuSet);
/* Writes "1, 3, 5" into pOutputBuf (always NUL-terminated); the count of numbers written
 * whole, or -22. An entry that does not fit is left cut at the end and ends the text. */
PEV_API int32_t SCpu_FormatCpuset(const SCpuSet *pCpuSet, char *pOutputBuf, int32_t bufSize);
/* Parses a CPU-set text into pCpuSetBuf (cleared first); the count (0 for an empty text) or -22. */
PEV_API int32_t SCpu_ParseCpusetValue(const char *pCfgValue, SCpuSet *pCpuSetBuf);
/* Binds the calling thread; the count bound, 0 for an empty set, -22 for NULL, -1 when refused. */
PEV_API int32_t SCpu_SetCpuAffinity(const SCpuSet *pCpuSet);
/* Parses and binds; 0 on success or for an empty text, else the failing step's result. */
PEV_API int32_t SCpu_SetCpuAffinityByStr(const char *pCpuSetStr);

/*
 * Reads a CPU set from configuration: nothing (0) when "cpuset.enable" (default true) is false;
 * otherwise the value of the first of the keys that holds one (NULL and empty keys are skipped),
 * else of "cpuset.default". Returns the count, 0 when nothing is configured (the set is then
 * empty), or the failing read's or parse's negative result.
 */
PEV_API int32_t SCpu_ParseCpuAffinityCfg(SCfgInfo *pCfgInfo, const char *pKey, SCpuSet *pCpuSet);
PEV_API int32_t SCpu_ParseCpuAffinityCfg2(SCfgInfo *pCfgInfo, const char *pKey1, const char *pKey2,
        SCpuSet *pCpuSet);
PEV_API int32_t SCpu_ParseCpuAffinityCfg3(SCfgInfo *pCfgInfo, const char *pKey1, const char *pKey2,
        const char *pKey3, SCpuSet *pCpuSet);
PEV_API int32_t SCpu_ParseCpuAffinityCfg4(SCfgInfo *pCfgInfo, const char *pKey1, const char *pKey2,
        const char *pKey3, const char *pKey4, SCpuSet *pCpuSet);
PEV_API int32_t SCpu_ParseCpuAffinityCfg5(SCfgInfo *pCfgInfo, const char *pKey1, const char *pKey2,
        const char *pKey3, const char *pKey4, const char *pKey5, SCpuSet *pCpuSet);

/*
 * Finds the configuration file (home, home/conf, the name itself), loads it as INI, reads the CPU
 * set as above and binds the calling thread. 0 when bound, disabled or nothing configured; -22
 * when the file is not found; the load's negative result; -1 on a bad CPU set or a refused binding.
 */
PEV_API int32_t SCpu_LoadAndSetCpuAffinity(const char *pCfgFile, const char *pKey);
PEV_API int32_t SCpu_LoadAndSetCpuAffinity2(const char *pCfgFile, const char *pKey1, const char *pKey2);
PEV_API int32_t SCpu_LoadAndSetCpuAffinity3(const char *pCfgFile, const char *pKey1, const char *pKey2,
        const char *pKey3);
PEV_API int32_t SCpu_LoadAndSetCpuAffinity4(const char *pCfgFile, const char *pKey1, const char *pKey2,
        const char *pKey3, const char *pKey4);
PEV_API int32_t SCpu_LoadAndSetCpuAffinity5(const char *pCfgFile, const char *pKey1, const char *pKey2,
        const char *pKey3, const char *pKey4, const char *pKey5);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_CPU_BIND_H */
