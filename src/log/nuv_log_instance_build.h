#ifndef PEV_LOG_NUV_LOG_INSTANCE_BUILD_H
#define PEV_LOG_NUV_LOG_INSTANCE_BUILD_H

#include <stdint.h>
#include <stdio.h>
#include "util/export.h"
#include "log/nuv_log_config.h"
#include "log/nuv_log_mode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Items kept by a build (the rest are dropped) and section names the configured start reads. */
#define SLOG_MAX_CONFIG_ITEMS       32

/*
 * Building the log instance from the log section of a configuration file. 1 on success; 0 with
 * errno set (2 an item that cannot be resolved, 22 nothing to build) and the default console
 * appender left in force.
 */
PEV_API int32_t SLog_InitLogger(const char *pConfigFile, const char *pRootSection, const char *pLogSystemName);
PEV_API int32_t SLog_InitLoggerExceptive(const char *pConfigFile, const char *pRootSection,
        const char *pRootCategoryField, const char *pLogSystemName);
/* Items in file order, at most 32; an item becomes an appender when a section name equals its name. */
PEV_API int32_t SLog_BuildLogInstance(const SLogConfigItem *pItems, int32_t itemCount,
        const char (*pSectionNames)[SLOGCFG_SECTION_NAME_SIZE], int32_t sectionCount, const char *pLogSystemName,
        const SLogLevel *pMinLevel);

/* Re-expand the file appenders' path templates for the process (or, Thread, for the caller). 1 or 0. */
PEV_API int32_t SLog_RebuildLogInstance(void);
PEV_API int32_t SLog_RebuildLogInstance2(const char *pLogSystemName);
PEV_API int32_t SLog_RebuildThreadInstance(void);
PEV_API int32_t SLog_RebuildThreadInstance2(const char *pThreadLogName);

/* Getters over the instance; they take no lock. */
PEV_API int32_t SLog_GetLogAppenderCount(void);
PEV_API SLogAppender *SLog_GetLogAppenderList(void);
PEV_API SLogAppender *SLog_GetLogAppender(int32_t index);
PEV_API SLogAppender *SLog_GetLogAppenderByName(const char *pName);
/* The path the calling thread writes the appender to. */
PEV_API const char *SLog_GetLogFile(const SLogAppender *pAppender);
PEV_API int32_t SLog_GetOriginalLogConfigItemsCount(void);
PEV_API const SLogConfigItem *SLog_GetOriginalLogConfigItem(int32_t index);
PEV_API void SLog_PrintLogInstanceInfo(FILE *fp);

#ifdef __cplusplus
}
#endif
#endif /* PEV_LOG_NUV_LOG_INSTANCE_BUILD_H */
