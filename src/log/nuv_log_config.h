#ifndef PEV_LOG_NUV_LOG_CONFIG_H
#define PEV_LOG_NUV_LOG_CONFIG_H

#include <stdint.h>
#include "util/export.h"
#include "log/nuv_log_level.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room the loader gives itself when the caller passes a capacity of 0 or less. */
#define SLOGCFG_DEFAULT_CAPACITY    16
#define SLOGCFG_SECTION_NAME_SIZE   64

/* One appender section as read from the log configuration; texts are NUL-terminated and cut. */
typedef struct SLogConfigItem {
    char    name[64];           /* the section name */
    char    logMode[32];        /* "log.mode", resolved against the mode table at build time */
    char    minLevel[32];       /* level names, mapped to defaults at build time when unknown */
    char    maxLevel[32];
    char    logFile[256];       /* "log.file" unexpanded, so every build and thread expands it anew */
    int32_t maxFileLength;      /* bytes */
    int32_t maxBackupCount;
    int32_t asyncQueueSize;
    int32_t asyncQueueShmId;
} SLogConfigItem;

/*
 * Reads every appender section (one with "log.mode") of an INI file into items, and splits the
 * root category list (section rootSection, key rootCategoryField; NULL: "log" and
 * "log.root_category") into section names. *pItemCount and *pSectionCount carry the capacities
 * in (0 or less: 16) and the counts out; *pRootLevel is written only when the list begins with a
 * level name. Returns the item count or -22 (missing file name, unloadable file, bad category key).
 */
PEV_API int32_t SLogCfg_LoadAllConfigAndCategoryList(const char *pConfigFile, const char *pRootSection,
        const char *pRootCategoryField, SLogConfigItem *pItems, int32_t *pItemCount,
        char (*pSectionNames)[SLOGCFG_SECTION_NAME_SIZE], int32_t *pSectionCount, const SLogLevel **ppRootLevel);

/* Only the appender sections, at most maxItems (0 or less reads none); the count or -22. */
PEV_API int32_t SLogCfg_LoadAllConfig(const char *pConfigFile, SLogConfigItem *pItems, int32_t maxItems);

#ifdef __cplusplus
}
#endif
#endif /* PEV_LOG_NUV_LOG_CONFIG_H */
