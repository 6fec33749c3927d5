#ifndef PEV_CONFIG_NUV_CFG_IMPL_INI_H
#define PEV_CONFIG_NUV_CFG_IMPL_INI_H

#include <stdint.h>
#include <stdio.h>
#include "util/export.h"
#include "config/nuv_cfg_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The INI format: "[section]" headers, "key = value" lines stored as section + delimiter + key,
 * '#' comments, "!INCLUDE file" (required) and "!EXTERNS file" (optional) nested at most ten deep.
 * Included files always replace keys already present. The buffer form copies the text first.
 * 0 or a negative error; entries added before a failure stay.
 */
PEV_API int32_t SCFG_INI_LoadFromFile(SCfgTable *pCfgTable, const char *pPath, int32_t opFlag);
PEV_API int32_t SCFG_INI_LoadFromBuffer(SCfgTable *pCfgTable, const char *pCfgData, int32_t opFlag);
/* Sections in the order of their first appearance, each followed by its keys. */
PEV_API int32_t SCFG_INI_PrintConfiguration(SCfgTable *pCfgTable, FILE *fp);
/*
 * Adds key = value as the first entry of the section (recorded when new). Without a section the
 * key's own prefixes, longest first, name the section. In an arrayable table the entry belongs to
 * the section's first occurrence, the one its marker stands for.
 */
PEV_API int32_t SCFG_INI_AddNewEntry(SCfgTable *pCfgTable, const char *pSection, const char *pKey, const char *pValue);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CONFIG_NUV_CFG_IMPL_INI_H */
