#ifndef PEV_CONFIG_NUV_CFG_IMPL_PROPERTIES_H
#define PEV_CONFIG_NUV_CFG_IMPL_PROPERTIES_H

#include <stdint.h>
#include <stdio.h>
#include "util/export.h"
#include "config/nuv_cfg_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The properties format: flat "key = value" lines with the INI format's comments and includes;
 * "log.mode" here is the same key as mode in section log of an INI file.
 */
PEV_API int32_t SCFG_PROP_LoadFromFile(SCfgTable *pCfgTable, const char *pPath, int32_t opFlag);
PEV_API int32_t SCFG_PROP_LoadFromBuffer(SCfgTable *pCfgTable, const char *pCfgData, int32_t opFlag);
/* Every entry as "key = value" in insertion order. */
PEV_API int32_t SCFG_PROP_PrintConfiguration(SCfgTable *pCfgTable, FILE *fp);
/* Adds the entry right after the first entry sharing its longest prefix, else at the end. */
PEV_API int32_t SCFG_PROP_AddNewEntry(SCfgTable *pCfgTable, const char *pSection, const char *pKey,
        const char *pValue);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CONFIG_NUV_CFG_IMPL_PROPERTIES_H */
